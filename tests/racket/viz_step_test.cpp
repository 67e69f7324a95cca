/*
 * Feeds single lines of runner output through ChunkAssembler and RunEventReader and checks the
 * visualizer steps that come out, by their fmt_debug text, their error text or the frames they
 * hold. The event reader remembers frames from one step to the next, so where a case keeps one
 * Reader the order of its lines matters; expect_reads takes a new one for each line. The last two
 * cases build frames and steps directly and test equality and defines_functions without any JSON.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "racket/chunk.h"
#include "racket/run_event.h"
#include "racket/run_event_reader.h"
#include "racket/viz_step.h"

namespace nv {
namespace {

using testing::HasSubstr;
using wire::Json;

// One runner line through the frame rebuild and the event reader, as the
// reader thread takes it.
struct Reader {
    // Both members carry state between lines: chunks holds a message that is still being put
    // together, events the frames that a later step may keep through frame_prefix.
    ChunkAssembler chunks;
    RunEventReader events;

    // Only a complete message reaches the event reader. Any other outcome of push_line becomes an
    // error that starts with "protocol: ", which tells a broken line from a message with bad
    // fields.
    Result<RunEvent> line(const std::string& text) {
        auto outcome = chunks.push_line(text);
        if (outcome.kind != LineOutcome::Kind::message) return fail("protocol: " + outcome.text);
        return events.read(std::move(outcome.value));
    }
    // Narrows line to steps, so another kind of event is an error here. The step is moved out
    // because the event is local and ends with this call.
    Result<VizStep> step(const std::string& text) {
        auto e = line(text);
        if (!e) return fail(e.error());
        auto* s = std::get_if<run_event::VizStepEvent>(&*e);
        if (!s) return fail("not a step");
        return std::move(*s->step);
    }
};

// A line reads to an event whose trace contains `expect`, or, when it
// starts with "!", fails with an error that contains the rest.
void expect_reads(const std::string& line, const std::string& expect) {
    // A new reader for each line, so neither kept frames nor a half-built message pass from one
    // case to the next.
    Reader r;
    auto e = r.line(line);
    if (expect.starts_with("!")) {
        // A failed assertion returns from this helper alone, so the table loop that called it
        // still goes through its remaining cases.
        ASSERT_FALSE(e) << line;
        EXPECT_THAT(e.error(), HasSubstr(expect.substr(1))) << line;
    } else {
        ASSERT_TRUE(e) << line << ": " << e.error();
        EXPECT_THAT(fmt_debug(*e), HasSubstr(expect)) << line;
    }
}

// The whole text is compared, so a field added to the trace has to be added here too, with the
// value it takes when its key is absent.
TEST(VizStepRecords, BareStepTakesEveryDefault) {
    Reader r;
    auto e = r.line(R"({"ev":"viz-step","frames":[]})");
    ASSERT_TRUE(e) << e.error();
    EXPECT_EQ(fmt_debug(*e),
              "VizStep(VizStep { index: 0, kind: \"\", pos: None, span: 0, name: None, value: None, failed: None, "
              "globals: [], frames: [], objects: [], evals: [], output: \"\", top_done: [] })");
}

TEST(VizStepRecords, TraceGolden) {
    Reader r;
    // Covers the shapes a value can take: {"ref":2} reads as an Object, an object with v and k as
    // a Prim, and a pair such as ["x",{...}] as a named value. The objects line uses the delimiter
    // j because the )" in its text would end a plain raw string.
    auto e = r.line(
        R"({"ev":"viz-step","index":3,"kind":"call","pos":12,"span":5,"name":"f","frame_prefix":0,)"
        R"("globals":[["f",{"v":"f","k":"fn"}]],)"
        R"("frames":[{"name":"f","vars":[["x",{"v":"3","k":"num"}]],"replaced":false,"nargs":1,"pos":12,"span":5,)"
        R"("done":[{"pos":14,"span":1,"value":{"ref":2}}]}],)"
        R"j("objects":[{"id":2,"k":"cons","first":{"v":"1","k":"num"},"rest":{"v":"'()","k":"empty"}}],)j"
        R"("evals":[{"pos":null,"span":0,"args":[{"v":"\"a\"","k":"str"}],"value":{"v":"#true","k":"bool"}}],)"
        R"("output":"hi\n","top_done":[]})");
    ASSERT_TRUE(e) << e.error();
    EXPECT_EQ(fmt_debug(*e),
              "VizStep(VizStep { index: 3, kind: \"call\", pos: Some(12), span: 5, name: Some(\"f\"), value: None, "
              "failed: None, globals: [(\"f\", Prim { v: \"f\", k: \"fn\" })], "
              "frames: [VizFrame { name: \"f\", vars: [(\"x\", Prim { v: \"3\", k: \"num\" })], replaced: false, "
              "nargs: 1, pos: Some(12), span: 5, done: [VizEval { pos: Some(14), span: 1, args: [], "
              "value: Some(Object { id: 2 }) }] }], "
              "objects: [VizObject { id: 2, k: \"cons\", name: None, first: Some(Prim { v: \"1\", k: \"num\" }), "
              "rest: Some(Prim { v: \"'()\", k: \"empty\" }), fields: [], items: [], len: None, pairs: [], png: None, "
              "width: 0, height: 0, text: None }], "
              "evals: [VizEval { pos: None, span: 0, args: [Prim { v: \"\\\"a\\\"\", k: \"str\" }], "
              "value: Some(Prim { v: \"#true\", k: \"bool\" }) }], output: \"hi\\n\", top_done: [] })");
}

TEST(VizStepRecords, FieldRules) {
    struct Case {
        const char* body;  // the step's keys after "frames":[], or a whole line
        const char* expect;  // substring of the trace, or "!" and of the error
    };
    // Null is accepted for failed, name and pos but refused for span. With both ref and v present,
    // ref wins. Numbers are held to their width: 18446744073709551615, the largest u64, passes as
    // an id, while 4294967296 is one over the largest u32 and fails as a width. Unknown keys are
    // passed over, and objects and evals may also come as arrays in field order.
    const Case cases[] = {
        {R"("failed":null)", "failed: None"},
        {R"("failed":true,"kind":"end")", "failed: Some(true)"},
        {R"("name":null,"pos":null)", "pos: None, span: 0, name: None"},
        {R"("value":{"ref":4,"v":"1","k":"num"})", "value: Some(Object { id: 4 })"},
        {R"("value":{"v":"1"})", "!data did not match any variant of untagged enum VizRef"},
        {R"("value":7)", "!data did not match any variant of untagged enum VizRef"},
        {R"("index":"3")", "!invalid type: string \"3\", expected u64"},
        {R"("index":-1)", "!expected u64"},
        {R"("index":1.5)", "!expected u64"},
        {R"("span":null)", "!expected u64"},
        {R"("objects":[{"id":18446744073709551615}])", "id: 18446744073709551615"},
        {R"("objects":[{"id":1,"width":4294967296}])", "!expected u32"},
        {R"("objects":[{"id":1,"height":4294967295}])", "height: 4294967295"},
        {R"("objects":[{"id":1,"k":"hash","pairs":[[{"v":"1","k":"num"}]]}])", "!invalid length 1, expected a tuple of size 2"},
        {R"("objects":[{"id":1,"k":"struct","fields":[["a",{"v":"1","k":"num"},3]]}])", "!invalid length 3"},
        {R"("objects":[[5,"box",null,null,null,[],[{"ref":1}]]])", "id: 5, k: \"box\""},
        {R"("objects":"none")", "!invalid type: string \"none\", expected a sequence"},
        {R"("globals":[{"x":1}])", "!expected a tuple of size 2"},
        {R"("evals":[{"args":[{"ref":1}],"frame_prefix":3,"extra":{}}])", "args: [Object { id: 1 }]"},
        {R"("top_done":[[null,2,[],{"v":"x","k":"sym"}]])", "top_done: [VizEval { pos: None, span: 2"},
        {R"("unknown":[1,{"a":null}],"output":"o")", "output: \"o\""},
        {R"("objects":[5])", "!invalid type: integer `5`, expected struct VizObject"},
    };
    // The body completes the object, so the first case reads
    // {"ev":"viz-step","frames":[],"failed":null}.
    for (const Case& c : cases) expect_reads(std::string(R"({"ev":"viz-step","frames":[],)") + c.body + "}", c.expect);
}

TEST(VizStepRecords, FramesInArrayForm) {
    struct Case {
        const char* frames;
        const char* expect;
    };
    // The array gives the seven fields in the order of the trace. Those missing at the end take
    // their defaults, as in ["f"], and an eighth element is an error. Null is not the same as a
    // missing key: replaced is false when absent but refuses null.
    const Case cases[] = {
        {R"([["f"]])", "VizFrame { name: \"f\", vars: [], replaced: false, nargs: 0, pos: None, span: 0, done: [] }"},
        {R"([["f",[],true,0,null,0,[]]])", "replaced: true"},
        {R"([["f",[],false,0,null,0,[],9]])", "!invalid length 8, expected fewer elements in array"},
        {R"([{"name":"g","replaced":null}])", "!invalid type: null, expected a boolean"},
        {R"([7])", "!expected struct VizFrame"},
    };
    for (const Case& c : cases) expect_reads(std::string(R"({"ev":"viz-step","frames":)") + c.frames + "}", c.expect);
}

TEST(VizStepRecords, DroppedStepStillCountsForTheNextPrefix) {
    Reader r;
    ASSERT_TRUE(r.step(R"({"ev":"viz-step","index":0,"frames":[{"name":"main"}]})"));
    // Dropped by the reader, but its frames are the ones the writer kept.
    auto bad = r.step(R"({"ev":"viz-step","index":"1","frame_prefix":1,"frames":[{"name":"f"}]})");
    // The index is a string, so the step fails, yet the remembered list becomes main, f. The next
    // step keeps both and adds g, three in all; had the failed step been forgotten, a prefix of 2
    // would reach past the single frame main.
    EXPECT_FALSE(bad);
    auto next = r.step(R"({"ev":"viz-step","index":2,"frame_prefix":2,"frames":[{"name":"g"}]})");
    ASSERT_TRUE(next) << next.error();
    ASSERT_EQ(next->frames.size(), 3u);
    EXPECT_EQ(next->frames[0]->name, "main");
    EXPECT_EQ(next->frames[1]->name, "f");
    EXPECT_EQ(next->frames[2]->name, "g");
}

// Kept frames are the very frames decoded for an earlier step: never read
// again, and a malformed one fails every step that keeps it.
TEST(VizStepRecords, KeptFramesAreSharedNotDecodedAgain) {
    Reader r;
    auto first = r.step(R"({"ev":"viz-step","frames":[{"name":"main"},{"name":"f"}]})");
    ASSERT_TRUE(first) << first.error();
    auto second = r.step(R"({"ev":"viz-step","frame_prefix":1,"frames":[{"name":"g"},{"name":"h"}]})");
    ASSERT_TRUE(second) << second.error();
    ASSERT_EQ(second->frames.size(), 3u);
    // Comparing addresses instead of contents shows that main was not decoded a second time.
    EXPECT_EQ(second->frames[0].get(), first->frames[0].get());
    EXPECT_EQ(second->frames[2]->name, "h");
    auto third = r.step(R"({"ev":"viz-step","frame_prefix":3,"frames":[]})");
    ASSERT_TRUE(third) << third.error();
    EXPECT_EQ(third->frames, second->frames);

    // The list is now main and a malformed frame. Keeping two includes the malformed one and
    // fails; keeping one goes back to main alone, so steps can be read again.
    auto bad = r.step(R"({"ev":"viz-step","frame_prefix":1,"frames":[{"name":7}]})");
    EXPECT_FALSE(bad);
    auto keeps_bad = r.step(R"({"ev":"viz-step","frame_prefix":2,"frames":[]})");
    ASSERT_FALSE(keeps_bad);
    EXPECT_THAT(keeps_bad.error(), HasSubstr("a kept visualizer frame was malformed"));
    auto past_bad = r.step(R"({"ev":"viz-step","frame_prefix":1,"frames":[{"name":"k"}]})");
    ASSERT_TRUE(past_bad) << past_bad.error();
    EXPECT_EQ(past_bad->frames[0].get(), first->frames[0].get());

    ASSERT_TRUE(r.line(R"({"ev":"viz-start","max_steps":10})"));
    // Without frame_prefix nothing is kept and main is decoded anew. The old frame is still owned
    // by first, so its address cannot have been reused.
    auto fresh = r.step(R"({"ev":"viz-step","frames":[{"name":"main"}]})");
    ASSERT_TRUE(fresh) << fresh.error();
    EXPECT_NE(fresh->frames[0].get(), first->frames[0].get());
}

TEST(VizStepRecords, EqualityIsFieldByField) {
    // The values are positional: name, vars, replaced, nargs, pos, span and done.
    VizFrame a{"f", {{"x", VizPrimRef{"1", "num"}}}, false, 1, 4, 3, {VizEval{4, 1, {}, VizObjectRef{2}}}};
    VizFrame b = a;
    EXPECT_EQ(a, b);
    // This change sits inside a nested list, so the comparison has to go through done down to the
    // value. Afterwards b is copied from a again, so that pos is the one difference tested.
    b.done[0].value = VizPrimRef{"2", "num"};
    EXPECT_NE(a, b);
    b = a;
    b.pos.reset();
    EXPECT_NE(a, b);
    EXPECT_NE(VizRef(VizObjectRef{1}), VizRef(VizPrimRef{"1", "num"}));
    EXPECT_EQ(VizRef(VizPrimRef{"1", "num"}), VizRef(VizPrimRef{"1", "num"}));
    // The same v with another k is a different value.
    EXPECT_NE(VizRef(VizPrimRef{"1", "num"}), VizRef(VizPrimRef{"1", "other"}));
}

TEST(VizStepRecords, DefinesFunctions) {
    auto step = [](const char* name, std::vector<VizNamed> globals) {
        VizStep s;
        s.kind = "define";
        s.name = name;
        s.globals = std::move(globals);
        return s;
    };
    VizNamed f{"f", VizPrimRef{"f", "fn"}}, g{"g", VizPrimRef{"g", "fn"}}, x{"x", VizPrimRef{"5", "num"}};
    // The name may list several names separated by a comma and a space, and each needs a global
    // whose k is fn. In "f, g" the extra global x does no harm, while "f, x" fails because x is a
    // num.
    EXPECT_TRUE(step("f", {f}).defines_functions());
    EXPECT_TRUE(step("f, g", {x, f, g}).defines_functions());
    EXPECT_FALSE(step("f, x", {f, x}).defines_functions());
    EXPECT_FALSE(step("f", {}).defines_functions());
    // Name and globals equal those of the first case, so the result turns on the kind alone, which
    // has to be define.
    VizStep call = step("f", {f});
    call.kind = "call";
    EXPECT_FALSE(call.defines_functions());
}

}  // namespace
}  // namespace nv
