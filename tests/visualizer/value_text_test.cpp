/*
 * Checks how recorded values are turned into text, in full and in the short form used in
 * sentences. Objects are mostly put straight into a recording's history as versions of step 0, and
 * references are then printed by looking them up there. Three things can shorten the text: the
 * nesting depth, the character budget, and a recorded length greater than the number of items
 * held. Descriptions of linked structs also need what record_step learns about link fields, so
 * that test records a real step.
 */
#include <gtest/gtest.h>

#include "util/utf8.h"
#include "visualizer/recording.h"

namespace nv::visualizer {
namespace {

VizRef num(std::string v) { return VizPrimRef{std::move(v), "num"}; }
VizRef empty_list(const char* text = "'()") { return VizPrimRef{text, "empty"}; }
VizRef ref(std::uint64_t id) { return VizObjectRef{id}; }

// Objects placed straight into the history, all as of step 0.
struct Heap {
    VizRecording rec;
    // Adds a version and does not replace one, so putting the same id twice would leave two
    // versions for step 0.
    void put(VizObject o) { rec.history[o.id].push_back({0, std::move(o)}); }
    void cons(std::uint64_t id, VizRef first, VizRef rest) {
        VizObject o;
        o.id = id;
        o.k = "cons";
        o.first = std::move(first);
        o.rest = std::move(rest);
        put(std::move(o));
    }
    // A proper list of the numbers 1..n in cells id, id+1, ...
    VizRef list_of(std::uint64_t id, int n) {
        // For id 1 and n = 3 this makes cells 1, 2 and 3, where cell 1 points to cell 2 and cell 3
        // ends in the empty list. The list takes n ids in a row, so tests must keep their other
        // ids clear of that range.
        for (int i = n; i >= 1; --i)
            cons(id + i - 1, num(std::to_string(i)), i == n ? empty_list() : ref(id + i));
        return ref(id);
    }
    // The default budget is large enough that most tests see only the limits on depth and
    // structure.
    std::string print(const VizRef& v, unsigned budget = 1000) const {
        std::string out;
        rec.print_value(v, 0, 0, out, budget);
        return out;
    }
};

VizObject object(std::uint64_t id, const char* k) {
    VizObject o;
    o.id = id;
    o.k = k;
    return o;
}

TEST(VizValueText, PrintsInTheTeachingNotation) {
    Heap h;
    h.list_of(1, 3);
    h.cons(10, num("1"), num("2"));
    h.list_of(100, 60);
    h.put(object(200, "vector"));
    VizObject box = object(201, "box");
    box.items = {num("5")};
    h.put(box);
    VizObject posn = object(202, "struct");
    posn.name = "posn";
    posn.fields = {{"x", num("3")}, {"y", num("4")}};
    h.put(posn);
    VizObject anon = object(203, "struct");
    anon.fields = {{"a", num("1")}};
    h.put(anon);
    // Five lists, each holding the next as its only item.
    for (std::uint64_t i = 0; i < 5; ++i) h.cons(300 + i, i == 4 ? num("9") : ref(301 + i), empty_list("empty"));
    h.put(object(400, "image"));
    VizObject other = object(401, "other");
    other.text = "#<procedure>";
    h.put(other);
    h.put(object(402, "other"));

    // Nesting is cut after four levels, both for lists within lists and for the 60-cell list,
    // which is written as nested conses. An id with no history and an object of kind other without
    // text both print as an ellipsis, and a struct without a name is written as make-struct.
    const std::vector<std::pair<VizRef, std::string>> cases = {
        {empty_list("'()"), "empty"},
        {empty_list("empty"), "empty"},
        {ref(1), "(list 1 2 3)"},
        {ref(10), "(cons 1 2)"},
        {ref(100), "(cons 1 (cons 2 (cons 3 (cons 4 \u2026))))"},
        {ref(200), "(vector)"},
        {ref(201), "(box 5)"},
        {ref(202), "(make-posn 3 4)"},
        {ref(203), "(make-struct 1)"},
        {ref(300), "(list (list (list (list \u2026))))"},
        {ref(400), "an image"},
        {ref(401), "#<procedure>"},
        {ref(402), "\u2026"},
        {ref(999), "\u2026"},
    };
    for (const auto& [v, text] : cases) EXPECT_EQ(h.print(v), text) << text;
}

TEST(VizValueText, CyclesPrintAsBackReferencesAndMutablePairsAsMcons) {
    Heap h;
    // (shared ([x (cons 1 (cons 2 x))]) x)
    h.cons(1, num("1"), ref(2));
    h.cons(2, num("2"), ref(1));
    // A list whose tail runs back to its second cell.
    h.cons(10, num("1"), ref(11));
    h.cons(11, num("2"), ref(12));
    h.cons(12, num("3"), ref(11));
    VizObject box = object(20, "box");
    box.items = {ref(20)};
    h.put(box);
    // A list holding the box it is in.
    VizObject outer = object(30, "box");
    outer.items = {ref(31)};
    h.put(outer);
    h.cons(31, ref(30), empty_list());
    // The same list twice is shared, not a cycle.
    h.list_of(40, 1);
    // Cell 41 and cell 42 both hold list 40 as their first item. It is met twice but never inside
    // itself, so it must print in full both times.
    h.cons(41, ref(40), ref(42));
    h.cons(42, ref(40), empty_list());
    auto mcons = [&](std::uint64_t id, VizRef first, VizRef rest) {
        h.cons(id, std::move(first), std::move(rest));
        // The name is set on the version just stored, so this has to follow the call to cons. The
        // kind stays cons, and only the name marks the pair as mutable.
        h.rec.history[id].back().object.name = "mcons";
    };
    mcons(50, num("1"), num("2"));
    mcons(51, num("1"), ref(52));
    mcons(52, num("2"), empty_list());
    h.cons(53, num("0"), ref(51));

    // The label goes on the object the cycle returns to, not on the one printing began with: from
    // cell 10 it is put on cell 11. A chain with a cycle or a mutable pair in it is written pair
    // by pair, never as a list.
    const std::vector<std::pair<VizRef, std::string>> cases = {
        {ref(1), "#0=(cons 1 (cons 2 #0#))"},
        {ref(10), "(cons 1 #0=(cons 2 (cons 3 #0#)))"},
        {ref(20), "#0=(box #0#)"},
        {ref(30), "#0=(box (list #0#))"},
        {ref(41), "(list (list 1) (list 1))"},
        {ref(50), "(mcons 1 2)"},
        {ref(51), "(mcons 1 (mcons 2 empty))"},
        {ref(53), "(cons 0 (mcons 1 (mcons 2 empty)))"},
    };
    for (const auto& [v, text] : cases) EXPECT_EQ(h.print(v), text) << text;
    // The short form in sentences, cut at 22 characters, stays whole.
    EXPECT_EQ(h.rec.describe_ref(ref(1), 0), "#0=(cons 1 (cons 2 #0#))");
}

TEST(VizValueText, TheBudgetLimitsTheWholeOutput) {
    Heap h;
    for (int i = 9; i >= 0; --i) h.cons(i, num("10000"), i == 9 ? empty_list() : ref(i + 1));
    // After the first number 11 characters are out, still under 12, so a second one is written.
    // That makes 17, and an ellipsis stands for the remaining eight.
    EXPECT_EQ(h.print(ref(0), 12), "(list 10000 10000 \u2026)");

    // Cut only when more than 12 characters past the budget.
    VizObject t34 = object(50, "other");
    // These are 34 characters but 35 bytes, exactly 12 past a budget of 22. Counting bytes would
    // cut the text. The next object has one character more and is cut to 22 plus the ellipsis.
    t34.text = std::string(33, 'a') + "\u00e9";
    h.put(t34);
    VizObject t35 = object(51, "other");
    t35.text = std::string(34, 'a') + "\u00e9";
    h.put(t35);
    EXPECT_EQ(h.rec.value_text(ref(50), 0, 22), *t34.text);
    EXPECT_EQ(h.rec.value_text(ref(51), 0, 22), std::string(22, 'a') + "\u2026");
}

TEST(VizValueText, CutVectorsAndHashesCountWhatTheyHold) {
    Heap h;
    VizObject vec = object(1, "vector");
    for (int i = 0; i < 60; ++i) vec.items.push_back(num("0"));
    // The recorded length is greater than the 60 items held, as for a vector stored only in part.
    // The length is what descriptions report.
    vec.len = 100;
    h.put(vec);
    VizObject small = object(2, "vector");
    small.items = {num("1"), num("2")};
    small.len = 2;
    h.put(small);
    VizObject hash = object(3, "hash");
    for (int i = 0; i < 60; ++i) hash.pairs.emplace_back(num(std::to_string(i)), num("0"));
    hash.len = 100;
    h.put(hash);

    EXPECT_EQ(h.rec.describe_ref(ref(1), 0), "a vector of 100");
    // Sixty short items fit well inside the budget of 1000, so the ellipsis here comes from the
    // recorded length and not from running out of room.
    EXPECT_TRUE(h.print(ref(1)).ends_with(" 0 \u2026)"));
    EXPECT_EQ(h.print(ref(2)), "(vector 1 2)");
    EXPECT_EQ(h.rec.describe_ref(ref(2), 0), "a vector of 2");
    EXPECT_EQ(h.print(ref(3)), "a hash table of 100 entries");
    EXPECT_EQ(h.rec.describe_ref(ref(3), 0), "a hash table");
}

TEST(VizValueText, DescriptionsForSentences) {
    VizRecording rec;
    // A chain node 7 -> node 8 -> #false teaches that "next" links nodes.
    VizStep s;
    s.kind = "define";
    VizObject tail = object(2, "struct");
    tail.name = "node";
    tail.fields = {{"val", num("8")}, {"next", VizPrimRef{"#false", "bool"}}};
    VizObject head = object(1, "struct");
    head.name = "node";
    head.fields = {{"val", num("7")}, {"next", ref(2)}};
    VizObject posn = object(3, "struct");
    posn.name = "posn";
    posn.fields = {{"x", num("3")}, {"y", num("4")}, {"z", num("5")}};
    VizObject list = object(4, "cons");
    list.first = VizPrimRef{"\"a long string of text here\"", "str"};
    list.rest = empty_list();
    s.objects = {tail, head, posn, list, object(5, "box"), object(6, "image")};
    // Goes through record_step, unlike the other tests, because that is where next is learnt to be
    // a link field of node.
    record_step(rec, std::move(s));

    // The link field is left out, so only the node's own value is shown.
    EXPECT_EQ(rec.describe_ref(ref(1), 0), "node 7");
    // Only the first two fields are shown; z is dropped without a mark.
    EXPECT_EQ(rec.describe_ref(ref(3), 0), "posn 3 4");
    // The full text has 35 characters, one more than the 34 let through, so it is cut after 22 and
    // loses its closing quote and bracket.
    EXPECT_EQ(rec.describe_ref(ref(4), 0), "(list \"a long string o\u2026");
    EXPECT_EQ(rec.describe_ref(ref(5), 0), "a box");
    EXPECT_EQ(rec.describe_ref(ref(6), 0), "an image");
    EXPECT_EQ(rec.describe_ref(ref(77), 0), "\u2026");
    EXPECT_EQ(rec.describe_ref(empty_list(), 0), "empty");
    EXPECT_EQ(describe_fields(rec, {{"a", num("1")}, {"b", ref(5)}}, 0), (std::vector<std::string>{"1", "a box"}));
}

TEST(VizValueText, NodeTextUsesRoundBracketsAndSingleSpaces) {
    // The input mixes bracket shapes, runs of spaces and a newline. The text is rebuilt from the
    // nodes and not copied from the source, so all of these come out in one form.
    const auto items = sexp::parse_all(utf8::decode("[a  (b   c)] {x\n 'y}"));
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(sexp::node_text(items[0]), "(a (b c))");
    EXPECT_EQ(sexp::node_text(items[1]), "(x 'y)");
}

}  // namespace
}  // namespace nv::visualizer
