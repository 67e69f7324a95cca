/*
 * Checks how the steps of a recorded program run are put into English: phrases for forms, lines
 * for evaluations, the form a call leaves waiting, the headline and lines of a step, and the way a
 * recording ends. A Program pairs source text with a recording and turns quoted pieces of that
 * text into the offsets that steps, frames and evaluations carry. The tests build steps by hand
 * from these, pass them to the explain functions and compare the flattened text. Since
 * explanations are looked up by offset, the pieces quoted in a test must match its program text
 * exactly, spaces included.
 */
#include <gtest/gtest.h>

#include <memory>

#include "util/utf8.h"
#include "visualizer/explain.h"

namespace nv::visualizer {
namespace {

using explain::pieces_text;

// The value is held as its printed text plus a kind tag, so expected strings repeat the spelling
// given here.
VizRef num(const char* v) { return VizPrimRef{v, "num"}; }
VizRef boolean(const char* v) { return VizPrimRef{v, "bool"}; }
VizRef fn(const char* v) { return VizPrimRef{v, "fn"}; }

// Program text and the offsets of pieces of it.
struct Program {
    VizRecording rec;
    std::string text;
    // The recording gets the text before a test takes any offset, because explanations are read
    // back from the recording and not from the text member.
    explicit Program(std::string source) : text(std::move(source)) { set_source_text(rec, text); }
    // Gives the offset of an occurrence of the piece, counted from nth = 0, in characters and not
    // bytes. In "(f x)\n(g (f x))" the piece "(f x)" is at 0 for nth 0 and at 9 for nth 1.
    std::uint64_t at(std::string_view piece, std::size_t nth = 0) const {
        std::size_t p = text.find(piece);
        while (nth-- > 0) p = text.find(piece, p + 1);
        // EXPECT_NE doesn't stop the test, so a mistyped piece is reported with its text and the
        // test runs on with an offset that covers the whole program.
        EXPECT_NE(p, std::string::npos) << piece;
        return utf8::count_chars(std::string_view(text).substr(0, p));
    }
    std::uint64_t span(std::string_view piece) const { return utf8::count_chars(piece); }
    // Builds a frame whose call site is the given occurrence of the site text. When the same call
    // appears twice, nth decides which surrounding form counts as waiting, so it must be the
    // occurrence the test means.
    SharedVizFrame frame(const char* name, std::string_view site, std::vector<VizNamed> vars, std::uint64_t nargs,
                         bool replaced = false, std::vector<VizEval> done = {}, std::size_t nth = 0) const {
        return std::make_shared<const VizFrame>(
            VizFrame{name, std::move(vars), replaced, nargs, at(site, nth), span(site), std::move(done)});
    }
    // Position and length together tie the evaluation to its form, and the value is what that form
    // gave. The arguments are the evaluated ones, which may differ from what the source shows.
    VizEval eval(std::string_view form, std::vector<VizRef> args, VizRef value, std::size_t nth = 0) const {
        return VizEval{at(form, nth), span(form), std::move(args), std::move(value)};
    }
    // Without code the step keeps its default position and span, which stands for a step with no
    // source range. Callers fill in name, value, frames and the rest afterwards.
    VizStep step(const char* kind, std::string_view code = {}, std::size_t nth = 0) const {
        VizStep s;
        s.kind = kind;
        if (!code.empty()) {
            s.pos = at(code, nth);
            s.span = span(code);
        }
        return s;
    }
    // Takes the path that a full explanation uses: the reader gets its text from the recording, so
    // a test can change rec between calls and see the effect.
    Explanation explain(const VizStep& s) const { return explain::explain_step(rec, s, explain::recording_reader(rec)); }
};

std::vector<std::string> texts(const std::vector<ExplainLine>& lines) {
    std::vector<std::string> out;
    for (const auto& l : lines) out.push_back(pieces_text(l));
    return out;
}

// Forms with known operators become words, and the others stay as written. The posn fields
// registered first are what make (make-posn 3 4), (posn? p) and (posn-x p) readable; foo isn't
// registered, so (make-foo 3 4) comes back unchanged, as does (prime? x), which looks like a type
// test but names no known type.
TEST(VizPhrases, FormsReadAsWords) {
    Program p("");
    p.rec.struct_fields["posn"] = {"x", "y"};
    const VizStep s = p.step("call");
    const SourceReader reader = explain::recording_reader(p.rec);
    const auto cx = explain::make_context(p.rec, s, reader);
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"(- n 1)", "n - 1"},
        {"(- n)", "minus n"},
        {"(-)", "(-)"},
        {"(+ a b c)", "a + b + c"},
        {"(< a b)", "a < b"},
        {"(string<? a b)", "a alphabetically before b"},
        {"(equal? a b)", "a equal to b"},
        {"(make-posn 3 4)", "a new posn"},
        {"(make-foo 3 4)", "(make-foo 3 4)"},
        {"(posn? p)", "p is a posn"},
        {"(number? x)", "x is a number"},
        {"(prime? x)", "(prime? x)"},
        {"(not (= x 0))", "not (x = 0)"},
        {"(posn-x p)", "p's x"},
        {"(first (rest lst))", "the first item of the rest of lst"},
        {"(cons x empty)", "x in front of empty"},
        {"(add1 (sub1 k))", "k - 1 + 1"},
        {"(length l)", "the length of l"},
        {"(random 10)", "a random number below 10"},
        {"((f) 1)", "((f) 1)"},
    };
    // The words are flattened from nested pieces, so inner forms are described first: (add1 (sub1
    // k)) turns (sub1 k) into "k - 1" and then adds " + 1".
    for (const auto& [form, words] : cases) {
        std::size_t i = 0;
        const auto node = sexp::parse_datum(utf8::decode(form), i);
        ASSERT_TRUE(node);
        EXPECT_EQ(pieces_text(explain::describe_value(cx, *node)), words) << form;
    }

    // Atoms: literals are values, anything else a name.
    const std::vector<std::tuple<const char*, bool, std::string>> atoms = {
        {"-5", true, "-5"},     {".5", true, ".5"},        {"inf", true, "inf"},     {"+1e10", true, "+1e10"},
        {"x", false, "x"},      {"-", false, "-"},         {"+", false, "+"},        {"1e", true, "1e"},
        {"e5", false, "e5"},    {"true", true, "#true"},   {"#f", true, "#false"},   {"null", true, "empty"},
        {"'sym", true, "'sym"}, {"\"s\"", true, "\"s\""},
    };
    // The edge cases are signs and exponents: "-" and "+" alone are names while "-5" is a value,
    // and "1e" counts as a value though "e5" doesn't. Some spellings are also normalised, as
    // "null" is to "empty".
    for (const auto& [atom, is_value, text] : atoms) {
        std::size_t i = 0;
        const auto node = sexp::parse_datum(utf8::decode(atom), i);
        const auto phrase = explain::describe_value(cx, *node);
        // An atom must give exactly one piece, and the assertion has to stop the test otherwise
        // because phrase[0] is read next.
        ASSERT_EQ(phrase.size(), 1u) << atom;
        EXPECT_EQ(std::holds_alternative<piece::Value>(phrase[0]), is_value) << atom;
        EXPECT_EQ(explain::piece_text(phrase[0]), text) << atom;
    }
    // The context was made before this flag is set, yet the spelling is expected to change from
    // "#true" to "true", so a context has to follow the recording's current settings.
    p.rec.as_ids = true;
    std::size_t i = 0;
    EXPECT_EQ(pieces_text(explain::describe_value(cx, *sexp::parse_datum(U"#true", i))), "true");

    // Commas separate the items except before the last, which gets "and" with no comma in front.
    // Two items need no comma, and an empty list gives an empty phrase.
    EXPECT_EQ(pieces_text(explain::join_and({{piece::Plain{"a"}}, {piece::Plain{"b"}}, {piece::Plain{"c"}}})),
              "a, b and c");
    EXPECT_EQ(pieces_text(explain::join_and({{piece::Plain{"a"}}, {piece::Plain{"b"}}})), "a and b");
    EXPECT_TRUE(explain::join_and({}).empty());
}

// One step holds five evaluations that are split over three kinds of line. Plain calls go to
// eval_lines, while the constructor and the random pick are left out there and get lines of their
// own.
TEST(VizPhrases, EvaluationConstructorAndRandomLines) {
    Program p("(f x y) (make-posn a b) (random   10) (sqr z) (posn-y q)");
    p.rec.struct_fields["posn"] = {"x", "y"};
    VizObject posn;
    posn.id = 9;
    posn.k = "struct";
    posn.name = "posn";
    posn.fields = {{"x", num("3")}, {"y", num("4")}};
    // The key 9 must match the id in VizObjectRef{9} below, since the field values 3 and 4 in the
    // constructor line come from this stored object.
    p.rec.history[9].push_back({0, posn});
    VizStep s = p.step("return");
    s.evals = {p.eval("(f x y)", {num("1"), num("2")}, num("3")),
               p.eval("(make-posn a b)", {num("3"), num("4")}, VizObjectRef{9}),
               p.eval("(random   10)", {num("10")}, num("7")),
               p.eval("(sqr z)", {num("3")}, num("9")),
               p.eval("(posn-y q)", {VizObjectRef{9}}, num("4"))};
    const SourceReader reader = explain::recording_reader(p.rec);
    const auto cx = explain::make_context(p.rec, s, reader);
    // Arguments are filled in with their values, so (f x y) with 1 and 2 reads "(f 1 2) is 3". For
    // (posn-y q) the argument is an object, and the line keeps the source's name: "q's y is 4".
    EXPECT_EQ(texts(explain::eval_lines(cx, std::nullopt)),
              (std::vector<std::string>{"(f 1 2) is 3", "(sqr 3) is 9", "q's y is 4"}));
    // The second argument is a position and a length to leave out; here it matches (sqr z), so
    // that line goes and the other two stay in order.
    EXPECT_EQ(texts(explain::eval_lines(cx, std::pair{p.at("(sqr z)"), p.span("(sqr z)")})),
              (std::vector<std::string>{"(f 1 2) is 3", "q's y is 4"}));
    EXPECT_EQ(texts(explain::constructor_lines(cx, std::nullopt)),
              (std::vector<std::string>{"It builds a new posn with x 3 and y 4"}));
    // With a value that isn't the object built, no constructor line is given, though the same
    // evaluations gave one for nullopt.
    EXPECT_TRUE(explain::constructor_lines(cx, num("3")).empty());
    const auto random = explain::random_lines(cx);
    ASSERT_EQ(random.size(), 1u);
    // The source has three spaces in (random   10), but the quote holds one, so the form is
    // written afresh and not copied from the text.
    EXPECT_EQ(random[0].front(), ExplainPiece(piece::Quote{"(random 10)"}));
    EXPECT_EQ(pieces_text(random[0]), "(random 10) picked 7");
}

// Finds the form around a call site that can't finish until the call returns, and fills in what is
// known by then. The third argument is true where the new frame has a caller's frame beneath it
// and false where it stands alone or there is no frame.
TEST(VizWaiting, TheFormLeftWaitingForACall) {
    Program p("(define (fact n) (if (= n 0) 1 (* n (fact (- n 1)))))\n"
              "(+ (f 1) (g 2))\n"
              "(define (h x) (cond [else (+ 1 (f x))] [(k x) (f x)]))\n"
              "(define y (f 2))\n(fact 5) (h 1)\n");
    VizStep s = p.step("call");
    // fact 5 calls fact 4: the multiplication waits with n filled in.
    s.frames = {p.frame("fact", "(fact 5)", {{"n", num("5")}}, 1), p.frame("fact", "(fact (- n 1))", {}, 1)};
    // The call site (fact (- n 1)) sits inside (* n ...). The caller's frame gives n as 5, which
    // becomes a Value, and the call itself becomes the Gap. The surrounding if isn't part of the
    // result.
    const auto fact = explain::waiting_segments(p.rec, s, true, 0);
    ASSERT_TRUE(fact);
    EXPECT_EQ(*fact, (std::vector<PendingSegment>{segment::Text{"(* "}, segment::Value{"5"}, segment::Text{" "},
                                                  segment::Gap{}, segment::Text{")"}}));
    EXPECT_EQ(explain::segments_text(*fact), "(* 5 \u2022\u2022\u2022)");

    // At the top level, (f 1) already gave 10 when (g 2) is called.
    s.frames = {p.frame("g", "(g 2)", {}, 1)};
    // Position and length are those of (f 1) in the program, which is how its finished value 10
    // comes to replace it in (+ (f 1) (g 2)).
    s.top_done = {VizEval{p.at("(f 1)"), p.span("(f 1)"), {}, num("10")}};
    EXPECT_EQ(explain::segments_text(*explain::waiting_segments(p.rec, s, false, 0)), "(+ 10 \u2022\u2022\u2022)");
    s.frames = {p.frame("f", "(f 1)", {}, 1)};
    // The step is reused, so the earlier result has to be cleared. With (f 1) now the running
    // call, (g 2) has no value yet and stays as source text after the gap.
    s.top_done = {};
    EXPECT_EQ(explain::segments_text(*explain::waiting_segments(p.rec, s, false, 0)), "(+ \u2022\u2022\u2022 (g 2))");

    // Square brackets end the walk outwards.
    s.frames = {p.frame("h", "(h 1)", {{"x", num("1")}}, 1), p.frame("f", "(f x)", {}, 1)};
    // The first (f x) in the text is the one inside (+ 1 ...), with the cond clause's bracket
    // outside it. The second one, a clause's direct answer, is used below for the opposite result.
    EXPECT_EQ(explain::segments_text(*explain::waiting_segments(p.rec, s, true, 0)), "(+ 1 \u2022\u2022\u2022)");

    // Nothing waits around: a cond answer, an if branch, a define's value,
    // a frame without a call site or with one that matches no form.
    const std::vector<SharedVizFrame> none = {
        p.frame("f", "(f x)", {}, 1, false, {}, 1),
        p.frame("fact", "(* n (fact (- n 1)))", {}, 1),
        p.frame("f", "(f 2)", {}, 1),
        std::make_shared<const VizFrame>(VizFrame{"f", {}, false, 0, std::nullopt, 0, {}}),
        std::make_shared<const VizFrame>(VizFrame{"f", {}, false, 0, p.at("(f 1)") + 1, 3, {}}),
    };
    // The cases come in the order the comment above names them. In the last, the offset is moved
    // one character past the bracket with length 3, so the range covers "f 1" and no complete
    // form.
    for (const auto& f : none) {
        // The frame for h gives each case a caller, so an empty result comes from the call site
        // and not from a missing frame.
        s.frames = {p.frame("h", "(h 1)", {}, 1), f};
        EXPECT_FALSE(explain::waiting_segments(p.rec, s, true, 0)) << f->name << " " << f->pos.value_or(0);
    }
    // A top-level datum is itself no waiting form.
    s.frames = {p.frame("f", "(+ (f 1) (g 2))", {}, 0)};
    EXPECT_FALSE(explain::waiting_segments(p.rec, s, false, 0));
    s.frames = {};
    EXPECT_FALSE(explain::waiting_segments(p.rec, s, false, 0));
}

// Argument lines combine the value in the new frame with the source text of the argument at the
// call site, and the waiting line is added where a form surrounds the call.
TEST(VizExplain, CallsNameTheirArgumentsAndWhatWaits) {
    Program p("(define (fact n) (if (= n 0) 1 (* n (fact (- n 1)))))\n(fact 5)\n(f x)\n(f 3)\n(g (f x))\n");
    VizStep s = p.step("call", "(fact (- n 1))");
    s.name = "fact";
    // The two frames hold different values of n: 5 from the caller fills (* 5 •••), and 4 from the
    // new call is the argument reported. The words "n - 1" come from the source of the call.
    s.frames = {p.frame("fact", "(fact 5)", {{"n", num("5")}}, 1), p.frame("fact", "(fact (- n 1))", {{"n", num("4")}}, 1)};
    auto ex = p.explain(s);
    EXPECT_EQ(ex.code, "(fact (- n 1))");
    EXPECT_EQ(pieces_text(ex.headline), "fact calls itself");
    EXPECT_EQ(texts(ex.lines), (std::vector<std::string>{"n is 4, which was n - 1 in the previous call",
                                                         "When it returns, fact goes on with (* 5 \u2022\u2022\u2022)"}));
    EXPECT_EQ(explain::step_summary(s, ex), "n = 4");

    // From the top level: a plain name equal to the parameter, or a literal,
    // needs no more words.
    VizStep same = p.step("call", "(f x)");
    same.name = "f";
    // The parameter and the argument are both written x, so "which is x" would add nothing. This
    // (f x) stands alone at the top level, so no waiting line follows either.
    same.frames = {p.frame("f", "(f x)", {{"x", num("3")}}, 1)};
    EXPECT_EQ(texts(p.explain(same).lines), (std::vector<std::string>{"x is 3"}));
    VizStep literal = p.step("call", "(f 3)");
    literal.name = "f";
    literal.frames = {p.frame("f", "(f 3)", {{"n", num("3")}}, 1)};
    ex = p.explain(literal);
    EXPECT_EQ(pieces_text(ex.headline), "The program calls f");
    EXPECT_EQ(texts(ex.lines), (std::vector<std::string>{"n is 3"}));
    // Waiting at the top level.
    VizStep inner = p.step("call", "(f x)", 1);
    inner.name = "f";
    inner.frames = {p.frame("f", "(f x)", {{"y", num("1")}}, 1, false, {}, 1)};
    EXPECT_EQ(texts(p.explain(inner).lines),
              (std::vector<std::string>{"y is 1, which is x",
                                        "When it returns, the top level goes on with (g \u2022\u2022\u2022)"}));

    // A tail call of another function takes over; nothing waits.
    VizStep tail = p.step("call", "(f x)");
    tail.name = "f";
    // The true on g's frame marks it as replaced, which turns the waiting line into the tail-call
    // line. With no variables in f's frame there are no argument lines, and so no summary.
    tail.frames = {p.frame("g", "(g (f x))", {}, 0, true), p.frame("f", "(f x)", {}, 0)};
    ex = p.explain(tail);
    EXPECT_EQ(pieces_text(ex.headline), "g calls f");
    EXPECT_EQ(texts(ex.lines), (std::vector<std::string>{"A tail call: it takes over from g, which would only pass its result on"}));
    EXPECT_FALSE(explain::step_summary(tail, ex));
    tail.name = "g";
    // Both frames are now called g, and the repeated name is what changes the wording from taking
    // over another function to the new call taking the old one's place.
    tail.frames = {p.frame("g", "(g (f x))", {}, 0, true), p.frame("g", "(f x)", {}, 0)};
    ex = p.explain(tail);
    EXPECT_EQ(pieces_text(ex.headline), "g calls itself again (a tail call)");
    EXPECT_EQ(texts(ex.lines), (std::vector<std::string>{
                                   "A tail call: the new call takes the old one's place, since the old one would only "
                                   "pass its result on"}));

    // No name: an anonymous function.
    VizStep anon = p.step("call");
    anon.frames = {p.frame("\u03bb", "(f 3)", {}, 0)};
    // The step's own name is left unset; the headline still reads λ, the name its frame carries.
    EXPECT_EQ(pieces_text(p.explain(anon).headline), "The program calls \u03bb");
}

// A question's headline puts the test in words with its answer, and the lines give the values of
// its variables and the branch that follows. The branch wording depends on the form around the
// test in the source: if, cond or neither.
TEST(VizExplain, QuestionsAskInWordsAndSayWhereTheyLead) {
    Program p("(if (< x 5) a b)\n(cond [(zero? n) 1] [(f n) 2])\n(and (= 1 1)) (f 3)");
    VizStep q = p.step("question", "(< x 5)");
    q.value = boolean("#true");
    q.frames = {p.frame("f", "(f 3)", {{"x", num("3")}}, 1)};
    auto ex = p.explain(q);
    // The size is asserted before pieces are picked by index. Checking single pieces shows what
    // the flattened text hides: x is a Name, 5 a Value and the closing word an Answer.
    ASSERT_EQ(ex.headline.size(), 7u);
    EXPECT_EQ(ex.headline[1], ExplainPiece(piece::Name{"x"}));
    EXPECT_EQ(ex.headline[3], ExplainPiece(piece::Value{"5"}));
    EXPECT_EQ(ex.headline[6], ExplainPiece(piece::Answer{true}));
    EXPECT_EQ(pieces_text(ex.headline), "Is x less than 5?  Yes");
    EXPECT_EQ(texts(ex.lines), (std::vector<std::string>{"Here x is 3", "So if takes its then-branch"}));
    EXPECT_EQ(explain::step_summary(q, ex), "x is 3  \u2192 Yes");
    // The kind is still bool but the spelling has no "#"; it must count as a no just like
    // "#false", which sends the if to its else-branch.
    q.value = boolean("false");
    EXPECT_EQ(texts(p.explain(q).lines), (std::vector<std::string>{"Here x is 3", "So if takes its else-branch"}));

    // A cond test; the value comes from the step's evaluations.
    VizStep c = p.step("question", "(zero? n)");
    c.value = boolean("#false");
    // There is no frame here, so n can't be found among variables. The evaluation covers the
    // single character n inside (zero? n), and its value 2 gives "Here n is 2".
    c.evals = {VizEval{p.at("n) 1]"), 1, {}, num("2")}};
    ex = p.explain(c);
    EXPECT_EQ(pieces_text(ex.headline), "Is n zero?  No");
    EXPECT_EQ(texts(ex.lines), (std::vector<std::string>{"Here n is 2", "So cond moves on to the next clause"}));
    VizStep other = p.step("question", "(f n)");
    // A value that isn't a boolean counts as true, so 7 answers yes and cond uses this clause.
    other.value = num("7");
    EXPECT_EQ(pieces_text(p.explain(other).headline), "Is (f n) true?  Yes");
    EXPECT_EQ(texts(p.explain(other).lines), (std::vector<std::string>{"So cond uses this clause's answer"}));

    // An object as the answer: no answer, no branch, no summary.
    other.value = VizObjectRef{4};
    ex = p.explain(other);
    EXPECT_EQ(pieces_text(ex.headline), "Is (f n) true?");
    EXPECT_TRUE(ex.lines.empty());
    EXPECT_FALSE(explain::step_summary(other, ex));
    // At the start of the program there is less to read before it; inside
    // an `and` nothing branches.
    Program start("(< 1 2)");
    VizStep first = start.step("question", "(< 1 2)");
    first.value = boolean("#true");
    ex = start.explain(first);
    EXPECT_EQ(pieces_text(ex.headline), "Is 1 less than 2?  Yes");
    EXPECT_TRUE(ex.lines.empty());
    EXPECT_EQ(explain::step_summary(first, ex), "\u2192 Yes");
    VizStep in_and = p.step("question", "(= 1 1)");
    in_and.value = boolean("#true");
    EXPECT_TRUE(p.explain(in_and).lines.empty());
    // With no source range there is no test to put in words, so a general headline stands in.
    EXPECT_EQ(pieces_text(p.explain(p.step("question")).headline), "A question");
}

// Goes through the remaining kinds of step: define, set, return, end and one that is unknown.
TEST(VizExplain, DefinitionsResultsAndTheEnd) {
    Program p("(define x 5) (define (f a) a) (define (g a) a) (f 1)");
    VizStep d = p.step("define", "(define x 5)");
    d.name = "x";
    // The step carries just the name; the value 5 in "x is 5" is looked up under that name in the
    // globals.
    d.globals = {{"x", num("5")}};
    auto ex = p.explain(d);
    EXPECT_EQ(pieces_text(ex.headline), "Defining x");
    EXPECT_EQ(texts(ex.lines), (std::vector<std::string>{"x is 5"}));
    VizStep fg = p.step("define");
    // Several definitions share one step, with their names joined by a comma and a space. The
    // globals also hold x, but the headline covers the names listed, and as both are functions it
    // says so.
    fg.name = "f, g";
    fg.globals = {{"x", num("5")}, {"f", fn("f")}, {"g", fn("g")}};
    ex = p.explain(fg);
    EXPECT_EQ(pieces_text(ex.headline), "Defining the functions f and g");
    EXPECT_EQ(texts(ex.lines), (std::vector<std::string>{"A function's body runs each time it's called"}));
    fg.name = "f";
    EXPECT_EQ(pieces_text(p.explain(fg).headline), "Defining the function f");

    VizStep set = p.step("set");
    set.name = "x";
    // The step has no globals, so looking up x finds no value and the line says "nothing".
    EXPECT_EQ(texts(p.explain(set).lines), (std::vector<std::string>{"x is now nothing"}));
    VizStep ret = p.step("return");
    ret.name = "f";
    ret.value = num("120");
    // The returning frame is the only one, so control goes back to the top level.
    ret.frames = {p.frame("f", "(f 1)", {}, 1)};
    ex = p.explain(ret);
    EXPECT_EQ(pieces_text(ex.headline), "f returns 120");
    EXPECT_EQ(texts(ex.lines), (std::vector<std::string>{"Back to the top level"}));
    EXPECT_EQ(explain::step_summary(ret, ex), "\u2192 returns 120");

    VizStep end = p.step("end");
    end.index = 3;
    EXPECT_TRUE(p.explain(end).lines.empty());
    // The result is chosen by comparing with the end step's index 3: the entry at 3 gives 2, and
    // the later entry at 4 is passed over. Before these were added, the end step had no lines.
    p.rec.results = {{1, num("1")}, {3, num("2")}, {4, num("3")}};
    ex = p.explain(end);
    EXPECT_EQ(pieces_text(ex.headline), "The program finished");
    EXPECT_EQ(texts(ex.lines), (std::vector<std::string>{"Its result is 2"}));
    end.failed = true;
    // The recorded results are still there, but a failed run doesn't show them and points to the
    // message instead.
    EXPECT_EQ(texts(p.explain(end).lines), (std::vector<std::string>{"See the Interactions panel for the message"}));
    // A kind with no wording of its own is used as the headline unchanged.
    EXPECT_EQ(pieces_text(p.explain(p.step("odd")).headline), "odd");
}

TEST(VizExplain, QuotesTheRecordedTextNotTheEditedDocument) {
    Program p("(f 1)");
    VizStep s = p.step("call", "(f 1)");
    s.frames = {p.frame("f", "(f 1)", {{"n", num("1")}}, 1)};
    EXPECT_EQ(p.explain(s).code, "(f 1)");
    // A range past the end of the text reads what there is.
    s.span = 50;
    EXPECT_EQ(p.explain(s).code, "(f 1)");
    // The start itself now lies past the end, so the code is empty instead of an error.
    s.pos = 99;
    EXPECT_EQ(p.explain(s).code, "");
}

// Ending a recording marks it finished, keeps the message and, where one is needed, adds an "end"
// step. The cases differ in whether that step is already there, is ruled out by truncation, or has
// no earlier step to build on.
TEST(VizEnding, ARunCutShortEndsItsRecordingAndSaysHow) {
    // A recording the runner left open: a definition, then a call that
    // never returned.
    auto open_recording = [] {
        auto p = std::make_unique<Program>("(define x 5)\n(f x)");
        VizStep define = p->step("define", "(define x 5)");
        define.name = "x";
        define.globals = {{"x", num("5")}, {"f", fn("f")}};
        record_step(p->rec, define);
        VizStep call = p->step("call", "(f x)");
        call.name = "f";
        // Repeating the globals lets the last step before the cut show what was defined, which the
        // added end step is then expected to carry on.
        call.globals = define.globals;
        call.frames = VizFrames(std::vector{p->frame("f", "(f x)", {{"y", num("5")}}, 1)});
        record_step(p->rec, call);
        return p;
    };

    auto killed = open_recording();
    end_recording(killed->rec, "Program killed.");
    ASSERT_EQ(killed->rec.steps.size(), 3u);
    // This refers to an element of the steps vector, so no step may be recorded into killed while
    // it is in use.
    const VizStep& end = killed->rec.steps.back();
    EXPECT_EQ(end.kind, "end");
    EXPECT_EQ(end.index, 2u);
    // The added step takes its globals from the last recorded one but has no frames, so the depth
    // stored for it is 0 although the call to f was still open.
    EXPECT_EQ(end.globals, killed->rec.steps[1].globals);
    EXPECT_TRUE(end.frames.to_vector().empty());
    EXPECT_EQ(killed->rec.depths.back(), 0u);
    EXPECT_TRUE(killed->rec.finished);
    // The message replaces the usual "The program finished" on the end step; the check after it
    // shows that an earlier step keeps its own headline.
    EXPECT_EQ(pieces_text(killed->explain(end).headline), "Program killed.");
    EXPECT_EQ(pieces_text(killed->explain(killed->rec.steps[1]).headline), "The program calls f");

    // The runner sent its own "end" step before the exit: no second one.
    auto exited = open_recording();
    VizStep own = exited->step("end");
    own.failed = false;
    record_step(exited->rec, own);
    // The recording is already finished with three steps, so ending it again must leave the count
    // at three and change just the message shown.
    exited->rec.finished = true;
    end_recording(exited->rec, "Program exited with code 7.");
    ASSERT_EQ(exited->rec.steps.size(), 3u);
    EXPECT_EQ(pieces_text(exited->explain(exited->rec.steps.back()).headline), "Program exited with code 7.");

    // Cut at the step limit, it has no "end" step to add; with no step at
    // all, it only ends.
    auto truncated = open_recording();
    // Set before the recording is ended, since end_recording decides from it whether to add a
    // step; the count stays at two.
    truncated->rec.truncated = true;
    end_recording(truncated->rec, "Program killed.");
    EXPECT_EQ(truncated->rec.steps.size(), 2u);
    EXPECT_TRUE(truncated->rec.finished);
    Program empty("");
    end_recording(empty.rec, "The program has ended.");
    // With no last step to take globals from, nothing is added, but the finished mark and the
    // message are still set.
    EXPECT_TRUE(empty.rec.steps.empty());
    EXPECT_TRUE(empty.rec.finished);
    EXPECT_EQ(empty.rec.ending, "The program has ended.");
}

}  // namespace
}  // namespace nv::visualizer
