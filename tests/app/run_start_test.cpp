/*
 * Checks how a document becomes a run command and what starting that run does to the application.
 * The request tests need no process: they build the request from a document and compare its fields
 * or its JSON line. The start tests use real racket processes, including the spare one kept ready
 * so that a run need not wait for a launch. Starting a run takes the spare, replaces the
 * document's earlier runner and resets what that run left behind; output arrives later, while
 * frames are processed.
 */
#include <gtest/gtest.h>

#include <signal.h>

#include <memory>

#include "app/run_start.h"
#include "app/runner_events.h"
#include "racket/metadata_header.h"
#include "util/utf8.h"
#include "racket_run_fixture.h"

namespace nv {
namespace {

using racket_ui::build_run_request;

// Builds a document without an application around it. The teaching settings are derived from the
// language, so the two agree as the header and the teaching options need.
OpenDocument document(std::string_view text, Language lang = Language::Module,
                      std::optional<std::string> path = std::string("/w/prog.rkt")) {
    OpenDocument doc{EditorView(text, 1)};
    doc.path = std::move(path);
    doc.language = lang;
    doc.teaching_settings = TeachingSettings::for_language(lang);
    return doc;
}

TEST(RunRequest, ModuleLineInItsKeyOrder) {
    OpenDocument doc = document("#lang racket\n  (displayln 1)\n\n");
    doc.editor.breakpoints = {1, 3};
    const auto run = build_run_request(doc, Instrument::errortrace, 64, {});
    EXPECT_EQ(transport::runner_command_json(run),
              R"({"cmd":"run","path":"/w/prog.rkt","source":"#lang racket\n  (displayln 1)\n\n","offset":0,)"
              R"("language":{"kind":"module"},"options":{"instrument":"errortrace","submodules":["main","test"],)"
              R"("memory_limit_mb":64,"breakpoints":[15,30],"print_width":80,"trace":false}})");
}

TEST(RunRequest, TeachingHeaderOffsetTeachingOptionsAndImagesInByteOrder) {
    // Each image stands in the text as one private-use character, which is also its key in the
    // document's image map.
    const std::u32string chars = U"(list \U000F0000 \U000FFFFD)";
    std::string text;
    for (char32_t c : chars) text += utf8::encode(std::u32string_view(&c, 1));
    OpenDocument doc = document(text, Language::Beginner);
    doc.teaching_settings.tracing = true;
    auto picture = [](std::string b64) { return PngImage{nullptr, std::make_shared<const std::string>(b64), 1, 1}; };
    doc.editor.document.images = {{0xF0000, picture("QUFB")}, {0xFFFFD, picture("QkJC")}};

    const auto run = build_run_request(doc, Instrument::coverage, std::nullopt, {});
    const auto [source, offset] = lang::with_metadata_header_counted(Language::Beginner, doc.teaching_settings,
                                                                     doc.path, text);
    // A teaching language gets a header put before its text. Without this check an empty header
    // would let the comparisons below pass while proving nothing about the offset.
    ASSERT_GT(offset, 0u);
    EXPECT_EQ(run.source, source);
    EXPECT_EQ(run.offset, offset);
    EXPECT_TRUE(run.options.trace);
    ASSERT_TRUE(run.options.teaching.has_value());
    EXPECT_EQ((*run.options.teaching)["level"], "beginner");
    const std::string line = transport::runner_command_json(run);
    const auto at = [&](std::string_view key) { return line.find(key); };
    EXPECT_LT(at(R"("instrument":"coverage")"), at(R"("submodules")"));
    EXPECT_LT(at(R"("submodules")"), at(R"("memory_limit_mb":null)"));
    EXPECT_LT(at(R"("memory_limit_mb")"), at(R"("breakpoints":[])"));
    EXPECT_LT(at(R"("breakpoints")"), at(R"("print_width":80)"));
    EXPECT_LT(at(R"("print_width")"), at(R"("trace":true)"));
    EXPECT_LT(at(R"("trace")"), at(R"("teaching":{)"));
    // The keys are the character codes in decimal, ordered as strings: 1048573 comes before 983040
    // because 1 sorts before 9, though the number is larger.
    EXPECT_NE(line.find(R"("images":{"1048573":"QkJC","983040":"QUFB"}})"), std::string::npos) << line;
}

TEST(RunRequest, LanguagesAndBannerNames) {
    struct Case {
        Language lang;
        std::string_view text;
        RunLanguage::Kind kind;
        std::string init, banner;
    };
    // A module's banner name comes from its #lang line, or is Racket when there is none. R5RS and
    // Pretty Big run at top level and name a library to start from; the teaching languages run as
    // modules and carry teaching options instead.
    const std::vector<Case> cases = {
        {Language::Module, "#lang racket\n", RunLanguage::Kind::module, "", "racket"},
        {Language::Module, "(+ 1 2)", RunLanguage::Kind::module, "", "Racket"},
        {Language::R5rs, "(+ 1 2)", RunLanguage::Kind::toplevel, "r5rs", "R5RS"},
        {Language::PrettyBig, "(+ 1 2)", RunLanguage::Kind::toplevel, "lang/plt-pretty-big", "Pretty Big"},
        {Language::IntermediateLambda, "", RunLanguage::Kind::module, "", "Intermediate Student with lambda"},
        {Language::SdpBeginner, "", RunLanguage::Kind::module, "", "Schreibe Dein Programm! - Anfänger"},
    };
    for (const Case& c : cases) {
        OpenDocument doc = document(c.text, c.lang, std::nullopt);
        const auto run = build_run_request(doc, Instrument::errortrace, 256, {});
        EXPECT_EQ(run.language.kind, c.kind) << c.banner;
        EXPECT_EQ(run.language.init, c.init);
        EXPECT_FALSE(run.path.has_value());
        EXPECT_EQ(racket_ui::banner_language_name(doc), c.banner);
        EXPECT_EQ(run.options.teaching.has_value(), c.lang == Language::IntermediateLambda || c.lang == Language::SdpBeginner);
    }
    EXPECT_EQ(racket_ui::welcome_banner("8.7", "racket"), "Welcome to Racket 8.7\nLanguage: racket");
    // An unknown version leaves its place empty, and the blank before it stays.
    EXPECT_EQ(racket_ui::welcome_banner(std::nullopt, "R5RS"), "Welcome to Racket \nLanguage: R5RS");
}

class StartRun : public testing::RacketRunFixture {};

TEST_F(StartRun, WithoutRacketOneNoticeAndNothingElse) {
    App& app = make({file("p.rkt", "#lang racket\n1\n")});
    app.settings.racket_path = root_ + "/no-such-racket";
    // Kept to show that a run that cannot start does not open the interactions panel either.
    const Layout before = app.layout;
    racket_ui::start_run(app, 0, Instrument::errortrace);
    EXPECT_EQ(toast_texts(), (std::vector<std::string>{std::string(racket_ui::kRacketNotFoundNotice)}));
    EXPECT_FALSE(app.documents[0].racket.runner.has_value());
    EXPECT_FALSE(app.documents[0].racket.running);
    EXPECT_TRUE(app.documents[0].racket.transcript.empty());
    EXPECT_EQ(app.layout, before);
}

TEST_F(StartRun, TwoRunsKillTheFirstAndTakeTheSpare) {
    App& app = make_with_file("p.rkt", "#lang racket\n(displayln \"hi\")\n");
    OpenDocument& doc = app.documents[0];
    // One mark and one diagnostic should go with the new run and the others stay. The
    // hide_while_editing flag tells the diagnostics apart: the one from a check outlives the start
    // of a run.
    doc.editor.marks = {Mark{0, 1, 0}, Mark{2, 3, 1}};
    doc.editor.diagnostics = {Diagnostic{.message = "run", .hide_while_editing = false},
                              Diagnostic{.message = "check", .hide_while_editing = true}};
    ASSERT_TRUE(app.racket.spare_runner.has_value());
    const int spare_pid = process_pid(*app.racket.spare_runner);
    racket_ui::start_run(app, 0, Instrument::errortrace);
    ASSERT_TRUE(doc.racket.runner.has_value());
    // The same process id shows that the waiting spare became the document's runner and no other
    // process was launched for it.
    EXPECT_EQ(runner_pid(*doc.racket.runner), spare_pid);
    EXPECT_TRUE(doc.racket.running);
    EXPECT_TRUE(doc.racket.definitions_running);
    // At this point no frame has been processed, so the banner is the only entry.
    ASSERT_EQ(doc.racket.transcript.size(), 1u);
    EXPECT_EQ(std::get<transcript::Banner>(doc.racket.transcript[0]).text, "Welcome to Racket 8.7\nLanguage: racket");
    EXPECT_EQ(doc.editor.marks, (std::vector<Mark>{Mark{2, 3, 1}}));
    ASSERT_EQ(doc.editor.diagnostics.size(), 1u);
    EXPECT_EQ(doc.editor.diagnostics[0].message, "check");
    EXPECT_TRUE(doc.editor.focus_requested);
    const auto where = app.layout.find_panel(PanelItem{PanelItem::Kind::Interactions});
    ASSERT_TRUE(where.has_value());
    EXPECT_TRUE(app.layout.dock_at(where->first).open);
    // The panel is brought to the front of its dock, while the focus request above stays with the
    // editor.
    EXPECT_EQ(app.layout.dock_at(where->first).active, where->second);

    // A new spare is already there when the call returns, so a second run straight after the first
    // can take one too.
    ASSERT_TRUE(app.racket.spare_runner.has_value());
    const int second_spare = process_pid(*app.racket.spare_runner);
    EXPECT_NE(second_spare, spare_pid);
    DocRunner& first = *doc.racket.runner;
    auto first_tail = first.process().stderr_tail();
    racket_ui::start_run(app, 0, Instrument::errortrace);
    EXPECT_EQ(runner_pid(*doc.racket.runner), second_spare);
    // Signal 0 sends nothing and only asks whether the process exists. A child that has ended but
    // was not yet waited for would still count as existing, so -1 means it was reaped as well.
    EXPECT_EQ(::kill(spare_pid, 0), -1);  // the first program is gone
    ASSERT_TRUE(app.racket.spare_runner.has_value());
    EXPECT_NE(process_pid(*app.racket.spare_runner), second_spare);
    // Replacing a running program is normal and is not reported to the user.
    EXPECT_TRUE(app.toasts.empty());

    ASSERT_TRUE(frames_until(app, [&] { return !doc.racket.running; }));
    bool saw_hi = false;
    for (const auto& e : doc.racket.transcript)
        if (const auto* t = std::get_if<transcript::Text>(&e); t && t->text == "hi\n") saw_hi = true;
    EXPECT_TRUE(saw_hi);
}

TEST_F(StartRun, ADeadSpareIsReplacedByAFreshRunner) {
    App& app = make_with_file("p.rkt", "#lang racket\n(displayln \"fresh\")\n");
    OpenDocument& doc = app.documents[0];
    ASSERT_TRUE(app.racket.spare_runner.has_value());
    const int dead = process_pid(*app.racket.spare_runner);
    // The spare stays in its slot though its process has ended, so the start has to notice this
    // and not rely on the slot being filled.
    app.racket.spare_runner->shutdown();
    racket_ui::start_run(app, 0, Instrument::errortrace);
    ASSERT_TRUE(doc.racket.runner.has_value());
    EXPECT_NE(runner_pid(*doc.racket.runner), dead);
    ASSERT_TRUE(frames_until(app, [&] { return !doc.racket.running; }));
    bool printed = false;
    for (const auto& e : doc.racket.transcript)
        if (const auto* t = std::get_if<transcript::Text>(&e); t && t->text == "fresh\n") printed = true;
    // A different process id alone would not show that the new runner works; its output does.
    EXPECT_TRUE(printed);
}

TEST_F(StartRun, AnOversizedProgramLeavesNoRunnerAndNoRunFlags) {
    App& app = make_with_file("p.rkt", "#lang racket\n");
    OpenDocument& doc = app.documents[0];
    // Five mebibytes of text push the command over its size limit, so it is refused before any
    // program runs.
    doc.editor.document.buffer.set_text("#lang racket\n" + std::string(5 << 20, 'x'));
    // Pretends that a run is under way, waiting for input and paused over memory, so that the
    // checks below show the failed start clearing each of these.
    doc.racket.running = doc.racket.definitions_running = doc.racket.waiting_for_input = true;
    doc.racket.memory_pause = std::pair<std::uint64_t, std::uint64_t>{300, 256};
    doc.racket.transcript.push_back(transcript::Notice{"before"});
    racket_ui::start_run(app, 0, Instrument::errortrace);
    EXPECT_EQ(toast_texts(), (std::vector<std::string>{"Could not run: Racket command exceeded its size limit"}));
    EXPECT_FALSE(doc.racket.runner.has_value());
    EXPECT_FALSE(doc.racket.running);
    EXPECT_FALSE(doc.racket.definitions_running);
    EXPECT_FALSE(doc.racket.waiting_for_input);
    EXPECT_FALSE(doc.racket.memory_pause.has_value());
    // What the last run showed stays.
    ASSERT_EQ(doc.racket.transcript.size(), 1u);
}

}  // namespace
}  // namespace nv
