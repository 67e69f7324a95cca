// The Debugger, Profiler, Tests and Log panels: their rules without a
// window, then whole frames of the panels of a headless App.

#include <gtest/gtest.h>
#include <imgui.h>

#include "app/breakpoints.h"
#include "app/debugger.h"
#include "app/runner_events.h"
#include "app_frame_fixture.h"
#include "kit/painter.h"
#include "ui/debugger_panel.h"
#include "ui/log_panel.h"
#include "ui/profiler_panel.h"
#include "ui/racket_panels.h"
#include "ui/tests_panel.h"

namespace nv {
namespace {

using namespace racket_ui;

// The first tests call the panels' rule functions directly with plain values. The InstrumentPanels
// tests then work on an App with one new file: they seed the active document or the report, run
// the code, and read the state back. There panel() draws one panel in one complete frame, and
// click() builds a press from two such frames. Tests that call ImGui::NewFrame themselves must end
// with ImGui::Render, because they go round the begin_frame and end_frame pair.
TEST(DebuggerRules, ButtonsFollowThePauseAndTheRun) {
    struct Case {
        bool paused, running;
        bool stepping, pause;
        const char* label;
    };
    // Paused wins over running: with both set, stepping is enabled, Pause is not, and the label is
    // "Paused". Pause needs a run that is not paused, and with neither flag set no action is
    // enabled.
    for (const Case& c : {Case{true, true, true, false, "Paused"}, Case{true, false, true, false, "Paused"},
                          Case{false, true, false, true, "Running"}, Case{false, false, false, false, "Finished"}}) {
        for (DebugAction a : {DebugAction::continue_, DebugAction::step_over, DebugAction::step_into,
                              DebugAction::step_out})
            EXPECT_EQ(debug_action_enabled(a, c.paused, c.running), c.stepping) << c.label;
        EXPECT_EQ(debug_action_enabled(DebugAction::pause, c.paused, c.running), c.pause) << c.label;
        EXPECT_EQ(debugger_state_label(c.paused, c.running), c.label);
    }
    EXPECT_STREQ(kDebugButtons[0].label, "Continue");
    EXPECT_STREQ(kDebugButtons[1].label, "Pause");
    EXPECT_EQ(kDebugButtons[2].action, DebugAction::step_over);
}

// The total defaults to 0 because the ordering tests depend on self times alone.
ProfileNode node(std::string name, double self, double total = 0) {
    ProfileNode n;
    n.name = std::move(name);
    n.self_ms = self;
    n.total_ms = total;
    return n;
}

TEST(ProfilerRules, TotalsRoundAndEqualSelfTimesKeepTheirOrder) {
    // The total is rounded to whole milliseconds, 12.6 to 13 and 0.4 to 0, while the text for a
    // single time keeps one decimal, 12.64 to 12.6.
    EXPECT_EQ(profile_total_label(12.6), "Total 13 ms");
    EXPECT_EQ(profile_total_label(0.4), "Total 0 ms");
    EXPECT_EQ(profile_ms_text(12.64), "12.6 ms");
    ProfileReport r;
    r.nodes = {node("a", 1), node("b", 5), node("c", 1), node("d", 5)};
    std::vector<std::string> order;
    // Rows come largest self time first, so the two 5s (b, d) precede the two 1s (a, c), each pair
    // in report order. They are pointers to nodes, which lets the sort leave r.nodes as it was.
    for (const ProfileNode* n : profile_rows(r)) order.push_back(n->name);
    EXPECT_EQ(order, (std::vector<std::string>{"b", "d", "a", "c"}));
    EXPECT_EQ(r.nodes[0].name, "a") << "the report itself keeps its order";
    // A zero total must give no value rather than a division. Otherwise the fraction is self over
    // total, capped at 1: 30 of 20 would be 1.5 and becomes 1, and 5 of 20 is 0.25.
    EXPECT_FALSE(profile_bar_fraction(3, 0)) << "no total, no bar";
    EXPECT_EQ(profile_bar_fraction(30, 20), 1.0f) << "a self time past the total fills the row";
    EXPECT_EQ(profile_bar_fraction(5, 20), 0.25f);
}

TEST(LogRules, CountLevelsAndColours) {
    EXPECT_EQ(log_count_label(1), "1 messages");
    EXPECT_EQ(log_level_text("fatal"), "FATAL");
    Theme t;
    // The three colours differ so that reading the wrong theme field fails; "fatal" has no colour
    // of its own and shares the error one.
    t.warning = Color::rgb(1, 2, 3);
    t.error = Color::rgb(4, 5, 6);
    t.text_muted = Color::rgb(7, 8, 9);
    EXPECT_EQ(log_level_color(t, "fatal"), t.error);
    EXPECT_EQ(log_level_color(t, "error"), t.error);
    EXPECT_EQ(log_level_color(t, "warning"), t.warning);
    EXPECT_EQ(log_level_color(t, "info"), t.text_muted);
}

TEST(DebugModules, OnlyRacketSourcesTravelWithADebugRun) {
    // The last extension decides, and case does not matter, as E.RKT shows.
    for (const char* p : {"/p/a.rkt", "/p/b.ss", "/p/c.scm", "/p/d.rktl", "/p/E.RKT"})
        EXPECT_TRUE(is_racket_source_path(p)) << p;
    // Near misses: a name without a dot, the extension on a directory, and .rkt followed by
    // another extension.
    for (const char* p : {"/p/server.log", "/p/rkt", "/p.rkt/readme", "/p/a.rkt.bak", "/p/notes.txt"})
        EXPECT_FALSE(is_racket_source_path(p)) << p;
}

TEST(TestsRules, CoverageButtonNamesTheMarks) {
    EXPECT_EQ(coverage_button_label(false), "Run with test coverage");
    EXPECT_EQ(coverage_button_label(true), "Re-run with coverage");
}

// The panels drawn alone into a rectangle of a headless App.
class InstrumentPanels : public testing::AppFrameFixture {
protected:
    void SetUp() override {
        open_window("instrument-panels", ImVec2(900, 700));
        app_->new_file();
    }
    // The default pointer lies outside rect_, so a plain call hovers nothing. The painter draws
    // into ImGui's foreground list and therefore has to be made between begin_frame and end_frame.
    void panel(PanelItem::Kind kind, ImVec2 pointer = {-1, -1}, bool down = false) {
        begin_frame(pointer, down);
        kit::Painter painter(ImGui::GetForegroundDrawList(), &gui_.fonts());
        show_panel(*app_, gui_, painter, rect_, PanelItem{kind, 0});
        end_frame();
    }
    // The first frame brings the pointer over the target with the button up, so the second one
    // sees the button go down. No release follows, so a control tested this way has to act on the
    // press.
    void click(PanelItem::Kind kind, ImVec2 at) {
        panel(kind, at, false);
        panel(kind, at, true);
    }
    OpenDocument& doc() { return app_->documents[app_->active]; }
    // The panel starts at the origin, so panel and window coordinates agree. clear_at_ comes to
    // (575, 19) and has to change with this width of 600.
    const kit::Rect rect_{{0, 0}, {600, 500}};
    // The Clear button: the right end of the toolbar row.
    const ImVec2 clear_at_{600 - 10 - 15, 4 + 15};
};

TEST_F(InstrumentPanels, ClearDropsTheReportAndTheTestMarksInOneFrame) {
    TestReport report;
    report.total = 2;
    report.passed = 1;
    report.failures.push_back(TestFailure{"expected 3", Srcloc{}});
    // The report belongs to the document's racket state and the marks to its editor, so one Clear
    // has to empty two separate places.
    doc().racket.last_tests = report;
    doc().editor.test_results.push_back(TestResult{"expected 3", 0, 1, true});
    panel(PanelItem::Kind::Tests);
    panel(PanelItem::Kind::Tests);
    click(PanelItem::Kind::Tests, clear_at_);
    EXPECT_FALSE(doc().racket.last_tests);
    EXPECT_TRUE(doc().editor.test_results.empty());
}

TEST_F(InstrumentPanels, LogClearEmptiesTheDocumentsLog) {
    doc().racket.log = {LogRecord{"warning", std::nullopt, "careful"}, LogRecord{"error", "db", "broken"}};
    panel(PanelItem::Kind::Log);
    panel(PanelItem::Kind::Log);
    click(PanelItem::Kind::Log, clear_at_);
    EXPECT_TRUE(doc().racket.log.empty());
}

TEST_F(InstrumentPanels, TheCoverageRequestIsTakenOnce) {
    ImGui::NewFrame();  // region ids need a window
    EXPECT_FALSE(take_run_coverage(gui_));
    // The request travels from raise to take through gui_, and the first take uses it up.
    raise_run_coverage(gui_);
    EXPECT_EQ(take_run_coverage(gui_), true);
    EXPECT_FALSE(take_run_coverage(gui_)) << "one click, one run";
    ImGui::Render();
}

TEST_F(InstrumentPanels, AProfileOf350NodesShows200Rows) {
    // Self times rise, then a run of ties: the rows are the 200 largest,
    // and ties keep the report's order.
    ProfileReport report;
    // f0 to f299 get self times 0 to 299, and f300 to f349 all get 500.
    for (int i = 0; i < 350; ++i) report.nodes.push_back(node("f" + std::to_string(i), i < 300 ? i : 500));
    const std::vector<const ProfileNode*> rows = profile_rows(report);
    ASSERT_EQ(rows.size(), 200u);
    // The 50 ties fill rows 0 to 49 in report order. The other 150 rows run downwards from f299,
    // so the last is f(299 - 149) = f150.
    EXPECT_EQ(rows[0]->name, "f300");
    EXPECT_EQ(rows[49]->name, "f349");
    EXPECT_EQ(rows[50]->name, "f299");
    EXPECT_EQ(rows[199]->name, "f150");
    float height = 0;
    ImGui::NewFrame();
    kit::Painter painter(ImGui::GetForegroundDrawList(), &gui_.fonts());
    profiler_row(gui_, painter, rect_, 0, rows, 1000, app_->theme, height);
    ImGui::Render();
    // The height counts every row, 200 * 26 = 5200, although rect_ is only 500 high.
    EXPECT_EQ(height, 200 * 26);
}

TEST_F(InstrumentPanels, AFramePastTheEndPutsTheCaretAtTheEnd) {
    doc().editor.document.buffer.set_text("(+ 1 2)");
    Srcloc loc;
    // The text has 7 characters, so position 500 is clamped to offset 7, just after the closing
    // bracket.
    loc.pos = 500;
    go_to_frame(*app_, app_->active, loc);
    EXPECT_EQ(doc().editor.document.buffer.selection.head(), 7u);
    EXPECT_FALSE(debug_paused(*app_)) << "nothing is being debugged";
    // With no debug run, the debugger's document falls back to the active one.
    EXPECT_EQ(debugger_document(*app_), app_->active);
}

TEST_F(InstrumentPanels, AGutterClickTogglesItsLineWithoutARunner) {
    doc().editor.document.buffer.set_text("(define x 1)\n  (+ x 1)\n");
    toggle_breakpoint(*app_, app_->active, 1);
    // Line numbers count from 0 here: the first line takes 13 characters with its newline, and two
    // spaces follow, giving 13 + 2 = 15.
    EXPECT_EQ(breakpoint_positions(doc().editor), std::vector<std::uint64_t>{15}) << "its first non-blank character";
    // The breakpoint is stored as a character position but found again by its line, so the second
    // toggle removes it.
    toggle_breakpoint(*app_, app_->active, 1);
    EXPECT_TRUE(doc().editor.breakpoints.empty());
}

}  // namespace
}  // namespace nv
