/*
 * Feeds small JSON texts to the record readers of the racket module and checks what comes out: a
 * readable summary of the value, or a message naming the first thing wrong. Thin adapters turn
 * each reader into one common function type, so that a shared loop can run tables of input and
 * expected text for records with quite different types. The tables pin the wire rules that recur
 * across records: object and array forms, which fields may be left out, how null is treated, and
 * exact wording of errors. No Racket process is needed, since every input is a literal or built
 * from literals.
 */
#include <functional>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "racket/check_syntax.h"
#include "racket/run_event.h"
#include "racket/server_replies.h"
#include "racket/stepper_event.h"
#include "racket/transport.h"

namespace nv {
namespace {

using wire::Json;
using Reader = std::function<Result<std::string>(Json&)>;

// Adapts a typed reader to the common signature by keeping its error text as it is and turning a
// read value into its debug text. The tables can then check field values, defaults and the chosen
// variant by searching that text, without comparing the records themselves.
template <class T, class F>
Reader debug_reader(F f) {
    // The reader is captured by value, because the returned function outlives this call and its
    // parameter.
    return [f](Json& v) -> Result<std::string> {
        auto r = f(v);
        if (!r) return fail(r.error());
        return fmt_debug(*r);
    };
}

// For records without a text form: "ok" when read.
template <class F>
Reader ok_reader(F f) {
    // A case through this adapter proves only that the input was accepted, not what was stored.
    // Field values need a reader with its own summary, as the ones written inside the tests below
    // have.
    return [f](Json& v) -> Result<std::string> {
        auto r = f(v);
        if (!r) return fail(r.error());
        return std::string("ok");
    };
}

// One table row. The leading "!" picks the failure branch in run and is cut off before the
// comparison, so a value whose text itself starts with "!" can't be expected through this type.
struct Case {
    const char* json;
    // A read value's text form must contain it; "!" + text: the error must.
    std::string expect;
};

// Both outcomes are checked by substring, so a row names only the part that matters: "line:
// Some(3), col: None" leaves the other fields of a Srcloc unchecked, and an empty expectation
// would accept any value that was read. Each message carries the record name and the JSON, which
// is how a failing row is found in a long table.
void run(const char* what, const Reader& read, std::initializer_list<Case> cases) {
    for (const auto& c : cases) {
        // Parsed anew for each row, as some readers move out of the value they are given. For the
        // same reason the messages print the source text and not v.
        Json v = Json::parse(c.json);
        auto r = read(v);
        if (c.expect.starts_with("!")) {
            // A failed ASSERT returns from run alone: the remaining rows of this table are
            // skipped, but the calling test goes on to its next table. The streamed *r is
            // evaluated only when the assertion fails, which is just when r holds a value; the
            // success branch uses r.error() in the same way.
            ASSERT_FALSE(r.has_value()) << what << " " << c.json << " read as " << *r;
            EXPECT_THAT(r.error(), testing::HasSubstr(c.expect.substr(1))) << what << " " << c.json;
        } else {
            ASSERT_TRUE(r.has_value()) << what << " " << c.json << ": " << r.error();
            EXPECT_THAT(*r, testing::HasSubstr(c.expect)) << what << " " << c.json;
        }
    }
}

TEST(SharedRecords, Table) {
    // In object form every field may be absent or null and unknown keys are ignored, but the array
    // form needs exactly five entries, with null for an unknown one. Four entries give the "with 5
    // elements" error and six give "invalid length 6". The numbers are u32: 4294967295 is the
    // largest accepted, one more fails, and 3.0 is refused although it is whole.
    run("Srcloc", debug_reader<Srcloc>(Srcloc::deserialize), {
        {R"({"path":null,"line":3,"col":0,"pos":41,"span":5})", "path: None, line: Some(3), col: Some(0), pos: Some(41), span: Some(5)"},
        {R"({})", "Srcloc { path: None, line: None, col: None, pos: None, span: None }"},
        {R"({"line":3,"name":"x"})", "line: Some(3), col: None"},
        {R"([null,1,0,0,3])", "path: None, line: Some(1), col: Some(0), pos: Some(0), span: Some(3)"},
        {R"([null,null,null,null,null])", "path: None, line: None"},
        {R"({"line":4294967295})", "line: Some(4294967295)"},
        {R"({"pos":0})", "pos: Some(0)"},
        {R"([null,1,0,0])", "!struct Srcloc with 5 elements"},
        {R"([null,1,0,0,3,4])", "!invalid length 6"},
        {R"({"line":4294967296})", "!u32"},
        {R"({"line":-1})", "!u32"},
        {R"({"line":3.0})", "!invalid type: floating point"},
        {R"({"line":"3"})", "!invalid type: string"},
        {R"("a.rkt")", "!struct Srcloc"},
    });
    // Unlike Srcloc, both fields are required here, so a missing one is an error and not None. A
    // span of 0 is a valid value.
    run("SrcSpan", debug_reader<SrcSpan>(SrcSpan::deserialize), {
        {R"({"pos":7,"span":0})", "SrcSpan { pos: 7, span: 0 }"},
        {R"({"pos":7})", "!missing field `span`"},
        {R"([1])", "!struct SrcSpan with 2 elements"},
        {R"(true)", "!struct SrcSpan"},
    });
    // The png text is kept as it came: reading does not decode it, so text that isn't base64
    // passes. A null height is a type error, distinct from the "missing field" error for an absent
    // one.
    run("ImageData", debug_reader<ImageData>(ImageData::deserialize), {
        {R"(["not base64 at all",1,1])", "png: \"not base64 at all\", width: 1, height: 1"},
        {R"({"png":"AA==","width":1})", "!missing field `height`"},
        {R"({"png":"AA==","width":1,"height":null})", "!invalid type: null"},
        {R"([1,2])", "!struct ImageData with 3 elements"},
    });
    // Nothing in the JSON tags the variant, so the shape decides. A string under "text" wins even
    // when image fields are there too; with "text":5 the text form doesn't fit and the same object
    // is read as an image. When neither fits, the error names Segment as a whole and not a field.
    run("Segment", debug_reader<Segment>(wire::read_segment), {
        {R"({"text":"a","png":"AA==","width":1,"height":1})", "Segment::Text { text: \"a\" }"},
        {R"({"text":5,"png":"AA==","width":1,"height":1})", "Segment::Image(ImageData"},
        {R"(["AA==",2,3])", "Segment::Image"},
        {R"({"text":null})", "!Segment"},
        {R"("a")", "!Segment"},
    });
    // Again chosen by shape, with the numeric "ref" tried ahead of the "v" and "k" pair.
    // {"ref":7,"v":"1","k":"num"} is therefore Object 7, while "ref":"7" is no id and the same
    // object falls through to Prim. A ref of -1 without the pair fits neither form.
    run("VizRef", debug_reader<VizRef>(wire::read_viz_ref), {
        {R"({"ref":7})", "Object { id: 7 }"},
        {R"({"ref":7,"v":"1","k":"num"})", "Object { id: 7 }"},
        {R"({"ref":"7","v":"1","k":"num"})", "Prim { v: \"1\", k: \"num\" }"},
        {R"({"v":"…","k":"more"})", "k: \"more\""},
        {R"({"v":"1"})", "!VizRef"},
        {R"({"ref":-1})", "!VizRef"},
        {R"([7])", "!VizRef"},
    });
    // The element reader is a template argument of the list reader. One bad element fails the
    // whole list with that element's error: the 5 after a good {} gives the Srcloc message.
    run("Srcloc list", ok_reader(wire::read_list<Srcloc::deserialize>), {
        {R"([{},{"line":1}])", "ok"},
        {R"([{},5])", "!struct Srcloc"},
    });
}

TEST(RawResponse, Table) {
    // The summary prints the id with dump, which keeps JSON quotes, so the string id "x" shows as
    // id="x" and can't be mistaken for a number. An absent result prints as null, just as a null
    // one would, so the table can't tell those two apart.
    Reader read = [](Json& v) -> Result<std::string> {
        auto r = RawResponse::deserialize(std::move(v));
        if (!r) return fail(r.error());
        return fmt::format("id={} ok={} result={} error={}", r->id ? r->id->dump() : "none", r->ok, r->result.dump(),
                           r->error.value_or("none"));
    };
    // Only ok is required in object form, and a null id or error counts as absent. The array form
    // may stop after ok: [1,true] leaves result and error at their defaults, [1] is too short and
    // five entries are too many. A failed response need not carry an error text.
    run("RawResponse", read, {
        {R"({"id":7,"ok":true})", "id=7 ok=true result=null error=none"},
        {R"({"ok":true,"id":7,"extra":1})", "id=7 ok=true result=null error=none"},
        {R"({"id":8,"ok":false,"error":null})", "id=8 ok=false result=null error=none"},
        {R"({"id":null,"ok":false,"error":"cancelled"})", "id=none ok=false result=null error=cancelled"},
        {R"({"id":"x","ok":true,"result":[1,{"a":2}]})", "id=\"x\" ok=true result=[1,{\"a\":2}]"},
        {R"([1,true])", "id=1 ok=true result=null"},
        {R"([1,false,null,"e"])", "error=e"},
        {R"([1])", "!struct RawResponse with 4 elements"},
        {R"([1,true,null,null,5])", "!invalid length 5"},
        {R"({"id":7})", "!missing field `ok`"},
        {R"({"id":7,"ok":1})", "!a boolean"},
        {R"({"id":7,"ok":false,"error":3})", "!a string"},
        {R"(7)", "!struct RawResponse"},
    });
}

// Shared by the two run event tables. The event reader takes its JSON by move, so v must not be
// used again after this call.
Reader run_event_reader() {
    return [](Json& v) -> Result<std::string> {
        auto r = run_event::deserialize(std::move(v));
        if (!r) return fail(r.error());
        return fmt_debug(*r);
    };
}

TEST(RunEvents, Table) {
    // The tag is "ev" in object form and the first entry in array form. Extra keys are ignored in
    // an object, but an extra entry in an array is an error, as {"ev":"resumed","x":1} and
    // ["resumed",1] show. A stream can be given by name, by index (1 is Err, 3 is out of range) or
    // as a map with one key whose value is null or empty. Names are case-sensitive, and
    // "terminated" is not accepted from the wire although the client has an event of that type.
    run("RunEvent", run_event_reader(), {
        {R"({"ev":"resumed","x":1})", "Resumed"},
        {R"({"ev":"resumed"})", "Resumed"},
        {R"(["resumed",1])", "!invalid length"},
        {R"(["input-wanted"])", "InputWanted"},
        {R"({"ev":"ready"})", "Ready { id: None }"},
        {R"({"ev":"ready","id":null})", "Ready { id: None }"},
        {R"({"ev":"ready","id":7})", "Ready { id: Some(7) }"},
        {R"({"ev":"ready","id":-1})", "!u64"},
        {R"({"ev":"exit","code":-1})", "Exit { code: -1 }"},
        {R"({"ev":"exit","code":2147483648})", "!i32"},
        {R"({"ev":"exit","code":3.0})", "!floating point"},
        {R"(["exit",3])", "Exit { code: 3 }"},
        {R"({"ev":"output","stream":"trace","text":"x"})", "Output { stream: Trace, text: \"x\", image: None }"},
        {R"({"ev":"output","stream":1,"text":"x"})", "stream: Err"},
        {R"({"ev":"output","stream":{"err":null},"text":"x"})", "stream: Err"},
        {R"({"ev":"output","stream":{"out":{}},"text":"x"})", "stream: Out"},
        {R"({"ev":"output","stream":"ERR","text":"x"})", "!unknown variant `ERR`"},
        {R"({"ev":"output","stream":3,"text":"x"})", "!invalid value"},
        {R"({"ev":"output","stream":{},"text":"x"})", "!map with a single key"},
        {R"({"ev":"output","stream":{"out":null,"err":null},"text":"x"})", "!map with a single key"},
        {R"({"ev":"output","stream":-1,"text":"x"})", "!string or map"},
        {R"({"ev":"output","stream":"out","image":{"png":"AA==","width":1,"height":1}})", "!missing field `text`"},
        {R"({"ev":"output","stream":"out","text":"","image":["AA==",1,2]})", "image: Some(ImageData"},
        {R"({"ev":"value","segments":[],"text":""})", "Value { text: \"\", segments: [] }"},
        // The runner sends no text: it is made from the segments.
        {R"({"ev":"value","segments":[]})", "Value { text: \"\", segments: [] }"},
        {R"({"ev":"value","segments":[{"text":"a"},{"png":"x","width":1,"height":2}]})", "Value { text: \"a[image]\""},
        {R"({"ev":"viz-start","max_steps":1500})", "VizStart { max_steps: 1500, as_ids: false }"},
        {R"({"ev":"viz-start","max_steps":1500,"as_ids":null})", "!a boolean"},
        {R"(["viz-start",1500])", "as_ids: false"},
        {R"(["viz-start",1500,true])", "as_ids: true"},
        {R"({"ev":"viz-end","steps":3})", "!missing field `truncated`"},
        {R"({"ev":"viz-step","index":0,"frames":[]})", "VizStep(VizStep { index: 0, kind: \"\", pos: None"},
        {R"({"ev":"coverage","covered":[[0,5]],"uncovered":[]})", "Coverage { covered: [(0, 5)], uncovered: [] }"},
        {R"({"ev":"coverage","covered":[[0]],"uncovered":[]})", "!a tuple of size 2"},
        {R"({"ev":"coverage","covered":[[0,5,1]],"uncovered":[]})", "!invalid length 3"},
        {R"({"ev":"coverage","covered":[{"a":0,"b":5}],"uncovered":[]})", "!a tuple of size 2"},
        {R"({"ev":"Started","racket_version":"8.15","language":"module"})", "!unknown variant `Started`"},
        {R"({"ev":"log","level":"warning","message":"m"})", "Log { level: \"warning\", topic: None, message: \"m\" }"},
        {R"({"ev":"log","level":"warning","message":"m","topic":"gc"})", "topic: Some(\"gc\")"},
        {R"({"ev":"memory","mb":-1})", "!u64"},
        {R"({"ev":"memory","mb":0})", "Memory { mb: 0 }"},
        {R"({"ev":"memory","mb":5,"extra":[1,2]})", "Memory { mb: 5 }"},
        {R"({"ev":"memory-limit","mb":5,"limit":4})", "MemoryLimit { mb: 5, limit: 4 }"},
        {R"({"ev":"completions","id":0,"items":["a",1]})", "!a string"},
        {R"({"ev":14,"code":0})", "!variant identifier"},
        {R"({"code":0})", "!missing field `ev`"},
        {R"([])", "!missing field `ev`"},
        {R"("exit")", "!a runner event"},
        {R"({"ev":"terminated"})", "!unknown variant"},
    });
}

TEST(RunEventPayloads, Table) {
    // These rows go one level down, into the records that events carry. A nested error comes back
    // as the error of the whole event: a callee of -1 deep in a profile node gives the u64
    // message. Null is accepted for a node's srcloc but refused for those of test failures and
    // debug frames, where {} is the way to say that nothing is known. Counts are not compared with
    // each other, so 2 passed of 1 total is read.
    run("payload", run_event_reader(), {
        {R"({"ev":"error","message":"m","kind":"runtime","srclocs":[],"stack":[]})",
         "Error(ErrorReport { message: \"m\", kind: Runtime, srclocs: [], stack: [] })"},
        {R"({"ev":"error","message":"m","kind":"runtime","srclocs":[]})", "!missing field `stack`"},
        {R"({"ev":"error","message":"m","kind":"Runtime","srclocs":[],"stack":[]})", "!unknown variant `Runtime`"},
        {R"({"ev":"error","message":"m","kind":{"break":null},"srclocs":[],"stack":[]})", "kind: Break"},
        {R"({"ev":"error","message":"m","kind":{"break":{}},"srclocs":[],"stack":[]})", "kind: Break"},
        {R"({"ev":"error","message":"m","kind":{"break":1},"srclocs":[],"stack":[]})", "!unit variant"},
        {R"({"ev":"error","message":"m","kind":{},"srclocs":[],"stack":[]})", "!map with a single key"},
        {R"({"ev":"error","message":"m","kind":{"read":null,"syntax":null},"srclocs":[],"stack":[]})", "!map with a single key"},
        {R"({"ev":"error","message":"m","kind":5,"srclocs":[],"stack":[]})", "!string or map"},
        {R"({"ev":"error","message":"m","kind":"read","srclocs":[],"stack":[{"name":null,"path":"a.rkt","line":3,"depth":2}]})",
         "StackFrame { name: None, srcloc: Srcloc { path: Some(\"a.rkt\"), line: Some(3), col: None, pos: None, span: None } }"},
        {R"({"ev":"error","message":"m","kind":"read","srclocs":[],"stack":[["f"]]})", "!struct StackFrame"},
        {R"(["error","m","syntax",[],[]])", "kind: Syntax"},
        {R"(["error","m","syntax",[]])", "!struct ErrorReport with 4 elements"},
        {R"({"ev":"tests","passed":-1,"total":1,"text":"","failures":[]})", "!u64"},
        {R"({"ev":"tests","passed":2.0,"total":1,"text":"","failures":[]})", "!floating point"},
        {R"({"ev":"tests","passed":2,"total":1,"text":"t","failures":[{"message":"x","srcloc":{"line":1}}]})",
         "Tests(TestReport { passed: 2, total: 1"},
        {R"({"ev":"tests","passed":0,"total":1,"text":"t","failures":[{"message":"x","srcloc":null}]})", "!struct Srcloc"},
        {R"({"ev":"tests","passed":0,"total":1,"text":"t","failures":[["x"]]})", "!struct TestFailure with 2 elements"},
        {R"({"ev":"profile","total_ms":5,"nodes":[]})", "Profile(ProfileReport { total_ms: 5, nodes: [] })"},
        {R"({"ev":"profile","total_ms":5,"nodes":[{"name":"f","srcloc":null,"self_ms":1,"total_ms":2,"callers":[7],"callees":[]}]})",
         "srcloc: None, self_ms: 1, total_ms: 2, callers: [7]"},
        {R"({"ev":"profile","total_ms":5,"nodes":[["f",null,1,2,[]]]})", "!struct ProfileNode with 6 elements"},
        {R"({"ev":"profile","total_ms":5,"nodes":[["f",null,1,2,[],[-1]]]})", "!u64"},
        {R"({"ev":"paused","srcloc":{},"locals":[],"stack":[]})", "result: None"},
        {R"({"ev":"paused","srcloc":{},"locals":[],"stack":[],"result":null})", "result: None"},
        {R"({"ev":"paused","srcloc":{},"locals":[{"name":"x","value":"1"}],"stack":[{"name":"[f]","srcloc":{}}],"result":"3"})",
         "locals: [Local { name: \"x\", value: \"1\" }], stack: [DebugFrame { name: \"[f]\""},
        {R"(["paused",{},[],[]])", "!struct PausedState with 4 elements"},
        {R"({"ev":"paused","srcloc":{},"locals":[],"stack":[{"name":"f","srcloc":null}]})", "!struct Srcloc"},
        {R"({"ev":"paused","srcloc":{},"locals":[["x"]],"stack":[]})", "!struct Local with 2 elements"},
        {R"({"ev":"paused","srcloc":{},"locals":[],"stack":[["x"]]})", "!struct DebugFrame with 2 elements"},
    });
}

// Builds its summary by hand, showing sizes for the before and after lists and not their contents.
// The highlights inside them are thus tested for being readable, not for their values.
Reader stepper_reader() {
    return [](Json& v) -> Result<std::string> {
        auto r = stepper_event::deserialize(std::move(v));
        if (!r) return fail(r.error());
        // The visitor must return the same type from every branch, hence the explicit std::string:
        // some branches yield a formatted string and the last one a literal.
        return std::visit(
            [](const auto& e) -> std::string {
                using T = std::decay_t<decltype(e)>;
                // The branches are picked at compile time, since fields such as count exist only
                // in some alternatives. The last else takes every type not named before it, so a
                // new alternative would be reported as "Terminated" until it gets a branch of its
                // own.
                if constexpr (std::is_same_v<T, Step>)
                    return fmt::format("Step {} {} before={} after={} bsrc={} asrc={} images={}", e.index, e.kind,
                                       e.before.size(), e.after.size(), e.before_src ? fmt_debug(*e.before_src) : "none",
                                       e.after_src ? fmt_debug(*e.after_src) : "none", wire::debug(e.images));
                else if constexpr (std::is_same_v<T, stepper_event::StepError>)
                    return "StepError " + e.message;
                else if constexpr (std::is_same_v<T, stepper_event::Error>)
                    return "Error " + e.message;
                else if constexpr (std::is_same_v<T, stepper_event::Paused>)
                    return fmt::format("Paused {}", e.count);
                else if constexpr (std::is_same_v<T, stepper_event::Finished>)
                    return fmt::format("Finished {}", e.count);
                else
                    return "Terminated";
            },
            *r);
    };
}

TEST(StepperEvents, Table) {
    // A step's index covers all of u64, up to 18446744073709551615. In an object, images may be
    // left out but not be null, while the array form takes null in that place and reads it as
    // empty. The array form of a step needs all seven entries after the tag, so stopping after the
    // two lists is an error even though the rest is optional in an object.
    run("StepperEvent", stepper_reader(), {
        {R"({"ev":"paused","count":500})", "Paused 500"},
        {R"({"ev":"finished","count":0})", "Finished 0"},
        {R"({"ev":"step","index":0,"kind":"k","before":[],"after":[],"before_src":null})", "bsrc=none asrc=none images={}"},
        {R"({"ev":"step","index":0,"kind":"k","before":[],"after":[],"images":null})", "!a map"},
        {R"({"ev":"step","index":0,"kind":"k","before":[],"after":[],"images":{"983040":"QQ=="}})", "images={\"983040\": \"QQ==\"}"},
        {R"({"ev":"step","index":0,"kind":"k","before":[],"after":[],"images":{"983040":1}})", "!a string"},
        {R"({"ev":"step","index":0,"before":[],"after":[]})", "!missing field `kind`"},
        {R"({"ev":"step","index":0,"kind":"k","before":[]})", "!missing field `after`"},
        {R"({"ev":"step-error","index":0,"before":[]})", "!missing field `message`"},
        {R"({"ev":"step-error","index":1,"before":[{"text":"[f]","highlights":[[0,3]]}],"message":"boom"})", "StepError boom"},
        {R"({"ev":"error","message":"m","other":1})", "Error m"},
        {R"({"ev":"Step"})", "!unknown variant `Step`"},
        {R"({"ev":"terminated"})", "!unknown variant"},
        {R"({"ev":"step","index":18446744073709551615,"kind":"k","before":[{"text":"a","highlights":[]}],"after":[{"text":"b","highlights":[[0,1],[1,1]]}]})",
         "Step 18446744073709551615 k before=1 after=1"},
        {R"({"ev":"step","index":-1,"kind":"k","before":[],"after":[]})", "!u64"},
        {R"({"ev":"step","index":1.5,"kind":"k","before":[],"after":[]})", "!floating point"},
        {R"({"ev":"step","index":0,"kind":"k","before":[{"text":"a","highlights":[[0]]}],"after":[]})", "!a tuple of size 2"},
        {R"({"ev":"step","index":0,"kind":"k","before":[{"text":"a","highlights":[[0,1,2]]}],"after":[]})", "!invalid length 3"},
        {R"({"ev":"step","index":0,"kind":"k","before":[5],"after":[]})", "!struct StepExpr"},
        {R"({"ev":"step","index":0,"kind":"k","before":[["a"]],"after":[]})", "!struct StepExpr with 2 elements"},
        {R"(["finished",3])", "Finished 3"},
        {R"(["finished"])", "!struct variant StepperEvent::Finished with 1 elements"},
        {R"(["finished",3,4])", "!invalid length 2"},
        {R"([])", "!missing field `ev`"},
        {R"(["step",0,"k",[],[],null,null])", "images={}"},
        {R"(["step",0,"k",[],[]])", "!struct Step with 7 elements"},
        {R"(5)", "!StepperEvent"},
    });
}

TEST(CheckSyntaxRecords, Table) {
    // The nine required lists as a bare run of members without braces, so that a case can put
    // cache_id in front or cut one list out. The code that cuts relies on this exact spelling,
    // with no spaces.
    const std::string lists = R"("arrows":[],"tooltips":[],"colors":[],"unused_requires":[],"docs":[],"jumps":[],"definitions":[],"require_opens":[],"errors":[])";
    Reader read = [](Json& v) -> Result<std::string> {
        auto r = CheckSyntaxResult::deserialize(v);
        if (!r) return fail(r.error());
        return fmt::format("cache_id={}", r->cache_id ? std::to_string(*r->cache_id) : "none");
    };
    // Pairs of owned strings are used in place of Case, whose json is a plain pointer: the texts
    // built here are temporaries and would be gone by the time the loop below reads them. A vector
    // also lets the missing-list cases be added at run time.
    std::vector<std::pair<std::string, std::string>> cases = {
        {"{" + lists + "}", "cache_id=none"},
        {R"({"cache_id":null,)" + lists + "}", "cache_id=none"},
        {R"({"cache_id":7,"extra":{"x":1},)" + lists + "}", "cache_id=7"},
        {R"({"cache_id":-1,)" + lists + "}", "!u64"},
        {R"({"cache_id":7.0,)" + lists + "}", "!floating point"},
        {R"([null,[],[],[],[],[],[],[],[],[]])", "cache_id=none"},
        {R"([null,[],[],[],[],[],[],[],[]])", "!struct CheckSyntaxResult with 10 elements"},
        {"[]", "!struct CheckSyntaxResult with 10 elements"},
        {R"("x")", "!struct CheckSyntaxResult"},
    };
    // Each list is required.
    for (std::string key : {"arrows", "tooltips", "colors", "unused_requires", "docs", "jumps", "definitions",
                            "require_opens", "errors"}) {
        std::string without = lists;
        // The text removed is the key plus five characters: two quotes, a colon and two brackets.
        // For arrows that is 6 + 5 = 11, the length of "arrows":[].
        auto at = without.find("\"" + key + "\":[]");
        without.erase(at, key.size() + 5);
        // The cut leaves one comma too many, and where it is depends on the key: at the end for
        // errors, at the front for arrows, doubled for a list in between. Only one of the three
        // repairs applies to a given key, and without it Json::parse would be given malformed
        // text, so the missing field would never be reached.
        if (without.ends_with(",")) without.pop_back();
        if (without.starts_with(",")) without.erase(0, 1);
        auto dup = without.find(",,");
        if (dup != std::string::npos) without.erase(dup, 1);
        cases.push_back({"{" + without + "}", "!missing field `" + key + "`"});
    }
    // Follows the same "!" convention as run, but a successful summary must be equal and not just
    // contain the text. This keeps "cache_id=7" from matching a longer number such as 70.
    for (const auto& [json, expect] : cases) {
        Json v = Json::parse(json);
        auto r = read(v);
        if (expect.starts_with("!")) {
            ASSERT_FALSE(r) << json;
            EXPECT_THAT(r.error(), testing::HasSubstr(expect.substr(1))) << json;
        } else {
            ASSERT_TRUE(r) << json << ": " << r.error();
            EXPECT_EQ(*r, expect);
        }
    }
    // Field numbers follow the order of the array form: cache_id is 0 and the nine lists are 1 to
    // 9. The value 10, one past the last field, stands for an unknown name, and matching is
    // case-sensitive, so "Errors" gets it.
    EXPECT_EQ(CheckSyntaxResult::field_from_str("errors"), 9u);
    EXPECT_EQ(CheckSyntaxResult::field_from_str("cache_id"), 0u);
    EXPECT_EQ(CheckSyntaxResult::field_from_str("Errors"), 10u);

    // The same arrow in both forms. Comparing the two results shows that array entries land in the
    // right fields, which a row that only says "ok" could not show for swapped from and to.
    Json obj = Json::parse(R"({"from":[0,6],"to":[20,26],"kind":"lexical","actual":true})");
    Json arr = Json::parse(R"([[0,6],[20,26],"lexical",true])");
    auto a = check_syntax::read_arrow(obj);
    auto b = check_syntax::read_arrow(arr);
    // Both results must hold a value before they are dereferenced below.
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->from, b->from);
    EXPECT_EQ(a->to, (wire::Pair{20, 26}));
    EXPECT_EQ(a->kind, b->kind);

    // Here kind is a unit variant: a name, or a map with one key and a null value, so {"tail":0}
    // fails. The unknown-variant message lists the accepted names and is matched in full once.
    // Ranges are arrays of exactly two numbers; an object with start and end is refused, and an
    // empty range such as [6,6] is fine.
    run("Arrow", ok_reader(check_syntax::read_arrow), {
        {R"({"from":[0,6],"to":[6,6],"kind":{"tail":null},"actual":true})", "ok"},
        {R"({"from":[0,6],"to":[6,6],"kind":{"tail":0},"actual":true})", "!unit variant"},
        {R"({"from":[0,6],"to":[6,6],"kind":"Tail","actual":true})", "!unknown variant `Tail`, expected one of `lexical`, `imported` or `tail`"},
        {R"({"from":[0,6],"to":[6,6],"kind":"free","actual":true})", "!unknown variant `free`"},
        {R"({"from":[0,6],"to":[6,6],"kind":{},"actual":true})", "!map with a single key"},
        {R"({"from":[0,6],"to":[6,6],"kind":null,"actual":true})", "!string or map"},
        {R"({"from":[0],"to":[6,6],"kind":"tail","actual":true})", "!a tuple of size 2"},
        {R"({"from":[0,1,2],"to":[6,6],"kind":"tail","actual":true})", "!invalid length 3"},
        {R"({"from":{"start":0,"end":1},"to":[6,6],"kind":"tail","actual":true})", "!a tuple of size 2"},
        {R"({"from":[0,6],"to":[6,6],"kind":"tail","actual":1})", "!a boolean"},
        {R"([[0,6],[6,6],"tail"])", "!struct Arrow with 4 elements"},
    });
    // Prints "-" for an absent path or anchor, so the table can see that an omitted key and an
    // explicit null end up the same.
    auto doc = [](Json& v) -> Result<std::string> {
        auto r = check_syntax::read_doc_entry(v);
        if (!r) return fail(r.error());
        return fmt::format("{} {} {}", r->label, r->path.value_or("-"), r->anchor.value_or("-"));
    };
    run("DocEntry", doc, {
        {R"({"start":0,"end":3,"label":"L","tag":[1]})", "L - -"},
        {R"([0,3,"L",null,null])", "L - -"},
        {R"([0,3,"L","p",null])", "L p -"},
        {R"([0,3,"L",null])", "!struct DocEntry with 5 elements"},
    });
    auto jump = [](Json& v) -> Result<std::string> {
        auto r = check_syntax::read_jump(v);
        if (!r) return fail(r.error());
        return fmt::format("{} {}", r->path.value_or("-"), r->id);
    };
    // The path is optional but has its own place in the array, ahead of the id: [0,1,null,"f"]
    // must yield the id "f" and no path.
    run("Jump", jump, {{R"([0,1,null,"f"])", "- f"}, {R"({"start":0,"end":1,"id":"g"})", "- g"}});
    // Null is refused for a tooltip's text, which is a required string, while the next table
    // accepts it for the path of a RequireOpen.
    run("Tooltip", ok_reader(check_syntax::read_tooltip), {{R"({"start":0,"end":1,"text":null})", "!invalid type: null"}});
    run("RequireOpen", ok_reader(check_syntax::read_require_open), {{R"({"start":0,"end":1,"path":null})", "ok"}});
    run("SyntaxError", ok_reader(check_syntax::read_syntax_error), {
        {R"({"message":"m","srclocs":[]})", "ok"},
        {R"({"message":"m"})", "!missing field `srclocs`"},
    });
    run("Definition", ok_reader(check_syntax::read_definition), {{R"([5,2,"x"])", "ok"}, {R"([5,2])", "!struct Definition with 3 elements"}});
    run("ColorRange", ok_reader(check_syntax::read_color_range), {{R"({"start":1,"end":2,"style":"unused-identifier"})", "ok"}});
}

TEST(ServerReplyRecords, Table) {
    auto link = [](Json& v) -> Result<std::string> {
        auto r = DocLink::deserialize(v);
        if (!r) return fail(r.error());
        return r->path + " " + r->anchor.value_or("-");
    };
    run("DocLink", link, {
        {R"({"path":"p"})", "p -"},
        {R"({"path":"p","anchor":null})", "p -"},
        {R"(["p",null])", "p -"},
        {R"(["p"])", "!struct DocLink with 2 elements"},
        {R"({"anchor":"a"})", "!missing field `path`"},
        {R"(1)", "!struct DocLink"},
    });
    // Two levels have to be told apart: r fails when the JSON is malformed, and *r is empty when
    // the reply was a valid null. The error check must come first, as *r may be used only after
    // it.
    auto box = [](Json& v) -> Result<std::string> {
        auto r = server_replies::read_bluebox_reply(v);
        if (!r) return fail(r.error());
        if (!*r) return std::string("none");
        return fmt::format("{} lines, doc {}", (*r)->lines.size(), (*r)->doc ? (*r)->doc->path : "-");
    };
    // The embedded doc can be absent, null, or a link in either form, so an array link inside an
    // object bluebox is read too. Forms may be mixed between nesting levels.
    run("Bluebox", box, {
        {R"(null)", "none"},
        {R"({"lines":["a"],"kind":"procedure"})", "1 lines, doc -"},
        {R"({"lines":[],"kind":"procedure","doc":null})", "0 lines, doc -"},
        {R"({"lines":[],"kind":"procedure","doc":["x.html","a"]})", "doc x.html"},
        {R"({"lines":[]})", "!missing field `kind`"},
        {R"([[],"k"])", "!struct Bluebox with 3 elements"},
    });
    // The outermost value must be an array; a single hit as a bare object gives the "a sequence"
    // error. Array hits need all five entries, with null for the last two when unknown, whereas
    // object hits may leave those out.
    run("DocsHit list", ok_reader(server_replies::read_docs_hits), {
        {R"([{"name":"map","libs":["racket/base"],"kind":"procedure"}])", "ok"},
        {R"([["map",[],"procedure",null,null]])", "ok"},
        {R"([["map",[],"procedure",null]])", "!struct DocsHit with 5 elements"},
        {R"([{"name":"map","libs":[1],"kind":"procedure"}])", "!a string"},
        {R"({"name":"map"})", "!a sequence"},
    });
    // Both foci lists are required even when empty. Each focus is an array of two numbers, so
    // neither [1] nor an object with two members is taken for one.
    run("MacroStep list", ok_reader(server_replies::read_macro_steps), {
        {R"([{"type":"t","name":"n","before":"b","after":"a","foci_before":[],"foci_after":[]}])", "ok"},
        {R"([{"type":"t","name":"n","before":"b","after":"a","foci_before":[]}])", "!missing field `foci_after`"},
        {R"([{"type":"t","name":"n","before":"b","after":"a","foci_before":[[1]],"foci_after":[]}])", "!a tuple of size 2"},
        {R"([{"type":"t","name":"n","before":"b","after":"a","foci_before":[{"s":1,"e":2}],"foci_after":[]}])", "!a tuple of size 2"},
        {R"([["t","n","b","a",[]]])", "!struct MacroStep with 6 elements"},
    });
    // The edge [0,5] is accepted beside a single node: the reader does not compare edge numbers
    // with the node list, so code that indexes nodes by them can't take their range from a
    // successful read.
    run("ModuleGraph", ok_reader(ModuleGraph::deserialize), {
        {R"({"nodes":[{"path":null,"label":"x","lib":false}],"edges":[[0,5]]})", "ok"},
        {R"({"nodes":[[null,"x",true]],"edges":[]})", "ok"},
        {R"({"nodes":[{"path":"a","label":"x","lib":0}],"edges":[]})", "!a boolean"},
        {R"({"nodes":[[null,"x"]],"edges":[]})", "!struct GraphNode with 3 elements"},
        {R"([[]])", "!struct ModuleGraph with 2 elements"},
    });
    // A null reply is a valid answer, as with the bluebox. Otherwise all three numbers are
    // required, and header_length may be 0.
    run("JumpTarget", ok_reader(server_replies::read_jump_target_reply), {
        {R"(null)", "ok"},
        {R"({"pos":1,"header_length":0,"line":1})", "ok"},
        {R"({"pos":1,"header_length":0,"line":-1})", "!u64"},
        {R"({"pos":1,"header_length":0,"line":2.5})", "!floating point"},
        {R"({"pos":1,"line":1})", "!missing field `header_length`"},
        {R"([1,0])", "!struct JumpTarget with 3 elements"},
    });
    auto wx = [](Json& v) -> Result<std::string> {
        auto r = WxmeFile::deserialize(v);
        if (!r) return fail(r.error());
        return fmt::format("text={} images={} comments={} unsupported={}", r->text, wire::debug(r->images), r->comments,
                           r->unsupported.size());
    };
    // Every field has a default here, so {} and [] both give an empty file, and the array may stop
    // after any entry: ["t"] sets the text alone. Defaults cover absence only; an explicit null
    // for text or images is an error, and so is a fifth entry.
    run("WxmeFile", wx, {
        {R"({})", "text= images={} comments=0 unsupported=0"},
        {R"([])", "text= images={} comments=0 unsupported=0"},
        {R"(["t"])", "text=t images={} comments=0"},
        {R"(["t",{"x":"AA=="},2,["image"]])", "text=t images={\"x\": \"AA==\"} comments=2 unsupported=1"},
        {R"(["t",{},0,[],5])", "!invalid length 5"},
        {R"({"images":null})", "!a map"},
        {R"({"images":[]})", "!a map"},
        {R"({"images":{"983040":1}})", "!a string"},
        {R"({"text":null})", "!invalid type: null"},
        {R"(true)", "!struct WxmeFile"},
    });
}

}  // namespace
}  // namespace nv
