/*
 * Compares the JSON lines built for the runner, the stepper and the server with their exact
 * expected text, so the order of keys, the escapes and the choice between null and a left-out key
 * are all fixed here. The tests build command values and pass them to transport functions that
 * return one line each; no process is started.
 */
#include <gtest/gtest.h>

#include "racket/commands.h"

namespace nv {
namespace {

namespace rc = runner_command;
namespace sr = server_request;

TEST(Commands, RunnerLines) {
    rc::Run bare;
    bare.source = "(display 1)";
    rc::Run full;
    full.path = "/p/a b.rkt";
    // Mixes what JSON must escape (line feed, tab, quote, backslash, byte 1) with é, which goes
    // out unescaped as UTF-8.
    full.source = "#lang racket\n\t\"q\"\\ \x01 é";
    full.offset = 3;
    full.language = {RunLanguage::Kind::toplevel, "r5rs"};
    full.options.instrument = Instrument::debug;
    full.options.submodules = {"main", "test"};
    full.options.memory_limit_mb = 128;
    full.options.breakpoints = {4, 9};
    full.options.print_width = 60;
    full.options.trace = true;
    // Given with b before a and expected with a first: the keys of this value come out sorted,
    // while the command's own keys keep a fixed order.
    full.options.teaching = wire::Json::parse(R"j({"b":1,"a":[true]})j");
    full.options.debug_modules = {{"/p/m.rkt", "x", 0, {}}, {"/p/n.rkt", "y", 2, {7}}};
    // These keys are sorted as text, not as numbers, so 1000000 comes before 983040 because '1' is
    // less than '9'.
    full.options.images = {{"983040", "AAA="}, {"1000000", "BBB="}};
    struct {
        RunnerCommand cmd;
        const char* line;
    } cases[] = {
        {bare, R"j({"cmd":"run","path":null,"source":"(display 1)","offset":0,"language":{"kind":"module"},)j"
               R"j("options":{"instrument":"none","submodules":[],"memory_limit_mb":null,"breakpoints":[],"print_width":80,"trace":false}})j"},
        {full, R"j({"cmd":"run","path":"/p/a b.rkt","source":"#lang racket\n\t\"q\"\\ \u0001 é","offset":3,)j"
               R"j("language":{"kind":"toplevel","init":"r5rs"},"options":{"instrument":"debug","submodules":["main","test"],)j"
               R"j("memory_limit_mb":128,"breakpoints":[4,9],"print_width":60,"trace":true,"teaching":{"a":[true],"b":1},)j"
               R"j("debug_modules":[{"path":"/p/m.rkt","source":"x","offset":0,"breakpoints":[]},)j"
               R"j({"path":"/p/n.rkt","source":"y","offset":2,"breakpoints":[7]}],"images":{"1000000":"BBB=","983040":"AAA="}}})j"},
        {rc::Eval{12, "(+ 1 2)"}, R"j({"cmd":"eval","id":12,"source":"(+ 1 2)"})j"},
        {rc::Input{"a\r\n"}, R"j({"cmd":"input","text":"a\r\n"})j"},
        {rc::InputEof{}, R"j({"cmd":"input-eof"})j"},
        {rc::Break{}, R"j({"cmd":"break"})j"},
        {rc::Debug{DebugAction::pause}, R"j({"cmd":"debug","action":"pause"})j"},
        {rc::Debug{DebugAction::continue_}, R"j({"cmd":"debug","action":"continue"})j"},
        {rc::Debug{DebugAction::step_out}, R"j({"cmd":"debug","action":"step-out"})j"},
        {rc::Breakpoints{{}, std::nullopt}, R"j({"cmd":"breakpoints","positions":[]})j"},
        {rc::Breakpoints{{1, 2}, "/x.rkt"}, R"j({"cmd":"breakpoints","positions":[1,2],"path":"/x.rkt"})j"},
        {rc::Complete{0, "ca"}, R"j({"cmd":"complete","id":0,"prefix":"ca"})j"},
        {rc::MemoryContinue{}, R"j({"cmd":"memory-continue","limit_mb":null})j"},
        {rc::MemoryContinue{512}, R"j({"cmd":"memory-continue","limit_mb":512})j"},
    };
    // The rows show two ways to treat an unset value. A run's path and both memory limits are
    // written as null, while teaching, debug_modules, images and the path of a breakpoints command
    // are left out.
    for (const auto& c : cases) EXPECT_EQ(transport::runner_command_json(c.cmd), c.line);
}

TEST(Commands, StepperLines) {
    stepper_command::Step step;
    step.source = "(+ 1 2)";
    step.level = "beginner";
    step.settings = wire::Json::parse(R"j({"case_sensitive":true})j");
    step.teachpacks = {"(lib \"image.rkt\" \"teachpack\" \"2htdp\")"};
    step.width = 72;
    // With no name, images or memory limit set, those keys are absent, but the unset path is still
    // written as null.
    EXPECT_EQ(transport::stepper_command_json(step),
              R"j({"cmd":"step","path":null,"source":"(+ 1 2)","level":"beginner","settings":{"case_sensitive":true},)j"
              R"j("teachpacks":["(lib \"image.rkt\" \"teachpack\" \"2htdp\")"],"width":72})j");
    step.path = "/d/f.rkt";
    step.images = {{"983040", "QQ=="}};
    EXPECT_EQ(transport::stepper_command_json(step),
              R"j({"cmd":"step","path":"/d/f.rkt","source":"(+ 1 2)","level":"beginner","settings":{"case_sensitive":true},)j"
              R"j("teachpacks":["(lib \"image.rkt\" \"teachpack\" \"2htdp\")"],"width":72,"images":{"983040":"QQ=="}})j");
    // Path and images are taken away again, which brings back the null path and drops the images
    // key. The name then stands between path and source. Unlike in a run's options, the memory
    // limit appears only when it is set.
    step.path.reset();
    step.images.clear();
    step.name = "Untitled 2";
    step.memory_limit_mb = 256;
    EXPECT_EQ(transport::stepper_command_json(step),
              R"j({"cmd":"step","path":null,"name":"Untitled 2","source":"(+ 1 2)","level":"beginner",)j"
              R"j("settings":{"case_sensitive":true},"teachpacks":["(lib \"image.rkt\" \"teachpack\" \"2htdp\")"],)j"
              R"j("width":72,"memory_limit_mb":256})j");
    EXPECT_EQ(transport::stepper_command_json(stepper_command::More{}), R"j({"cmd":"more"})j");
}

TEST(Commands, ServerEnvelopeAndCancel) {
    struct {
        ServerRequest request;
        const char* line;
    } cases[] = {
        {{sr::CheckSyntax{std::nullopt, "x", 0, {}}}, R"j({"id":12,"cmd":"check-syntax","path":null,"source":"x","offset":0})j"},
        {{sr::CheckSyntax{"/a.rkt", "x", 5, {{"983041", "Zg=="}}}},
         R"j({"id":12,"cmd":"check-syntax","path":"/a.rkt","source":"x","offset":5,"images":{"983041":"Zg=="}})j"},
        {{sr::Bluebox{"/a.rkt", "(car x)", 0, 1, std::nullopt}},
         R"j({"id":12,"cmd":"bluebox","path":"/a.rkt","source":"(car x)","offset":0,"pos":1,"name":null})j"},
        {{sr::Bluebox{std::nullopt, "(car x)", 0, std::nullopt, "car"}},
         R"j({"id":12,"cmd":"bluebox","path":null,"source":"(car x)","offset":0,"pos":null,"name":"car"})j"},
        {{sr::BlueboxCached{3, 40}}, R"j({"id":12,"cmd":"bluebox-cached","cache_id":3,"pos":40})j"},
        {{sr::DocsSearch{"map", 50}}, R"j({"id":12,"cmd":"docs-search","query":"map","limit":50})j"},
        {{sr::Completions{"racket/base"}}, R"j({"id":12,"cmd":"completions","language":"racket/base"})j"},
        {{sr::MacroSteps{std::nullopt, "s", 0, 80, "standard", {}}},
         R"j({"id":12,"cmd":"macro-steps","path":null,"source":"s","offset":0,"width":80,"policy":"standard"})j"},
        {{sr::ModuleGraph{"/m.rkt", "s", true}},
         R"j({"id":12,"cmd":"module-graph","path":"/m.rkt","source":"s","include_libs":true})j"},
        {{sr::JumpTarget{"/j.rkt", "f"}}, R"j({"id":12,"cmd":"jump-target","path":"/j.rkt","name":"f"})j"},
        {{sr::WxmeRead{"/w.rkt"}}, R"j({"id":12,"cmd":"wxme-read","path":"/w.rkt"})j"},
        {{sr::WxmeWrite{"/w.rkt", "t", {}}}, R"j({"id":12,"cmd":"wxme-write","path":"/w.rkt","text":"t","images":{}})j"},
    };
    // Each request gets id 12, which comes first in the line. An empty images map is left out of
    // check-syntax but written as {} in wxme-write, and bluebox writes both pos and name even when
    // one is null.
    for (const auto& c : cases) EXPECT_EQ(transport::server_envelope_json(ServerEnvelope{12, c.request}), c.line);
    // The largest 64-bit unsigned value must keep its exact digits; through a double it would
    // become 18446744073709551616. The cancel line puts cmd before id, the other way round from
    // the envelope.
    EXPECT_EQ(transport::cancel_json(CancelRequest{"cancel", 18446744073709551615u}),
              R"j({"cmd":"cancel","id":18446744073709551615})j");
}

TEST(Commands, InvalidUtf8IsReplacedNotPassedOn) {
    // The byte FF starts no UTF-8 character and becomes U+FFFD, the bytes EF BF BD, while 7F goes
    // through unescaped. The literals are split before b because b is a hex digit and would be
    // read as part of the escape.
    EXPECT_EQ(transport::runner_command_json(rc::Input{"a\xff" "b\x7f"}), "{\"cmd\":\"input\",\"text\":\"a\xEF\xBF\xBD" "b\x7f\"}");
}

}  // namespace
}  // namespace nv
