// The problems of a recorded Check Syntax reply in the real window around
// the App: the counter over the editor, its popup, and the Problems panel of
// the bottom dock; a click on the popup's row selects the problem's range.
// The frames are kept as screenshots.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "../app/recorded_replies.h"
#include "kit/shell.h"
#include "ui/app_window.h"
#include "ui/central_area.h"
#include "ui/frame_ui.h"
#include "ui/problems.h"
#include "ui/problems_counter.h"

namespace nv {
namespace {

namespace fs = std::filesystem;

// Runs the whole app in a shell window and drives it with a script counted in frames.
// ProblemsProbe passes the shell's calls on to the AppWindow it wraps, and after each ui() call
// step() does what is due at that frame: deliver the reply, click the counter, click the popup's
// row, open the panel, quit. Clicks are synthetic pointer events at positions worked out from the
// layout. What the script sees goes into ProblemShots, which the test owns and checks after
// run_shell() has returned.
struct ProblemShots {
    kit::CapturedFrame popup, panel;
    std::size_t problems = 0;
    std::optional<SelectionRange> selected;
};

class ProblemsProbe final : public kit::ShellApp {
public:
    ProblemsProbe(kit::ShellCreation& c, std::string file, ProblemShots& shots)
        : inner_(c, {std::move(file)}, ""), shots_(shots) {}
    void raw_input(const kit::FrameInfo& i) override { inner_.raw_input(i); }
    void logic(const kit::FrameInfo& i) override { inner_.logic(i); }
    void ui(const kit::FrameInfo& i) override {
        inner_.ui(i);
        step(i);
        // Bounds the run: if no document opens, step() cannot reach its own quit, and the test
        // then fails on the unset selection.
        if (i.completed_frames > 2000) kit::Shell::current()->quit();
        // Asks for another frame soon, since the script counts frames and an idle window may
        // otherwise draw none.
        inner_.gui().repaint().request_after(0.02);
    }
    kit::Rgba clear_color() const override { return inner_.clear_color(); }

private:
    App& app() { return inner_.app(); }
    EditorView& editor() { return app().documents.front().editor; }

    void click(ImVec2 p) {
        auto& s = inner_.gui().events().synthetic();
        s.push(kit::PointerMoveEvent{p});
        s.push(kit::PointerButtonEvent{p, 0, true});
        s.push(kit::PointerButtonEvent{p, 0, false});
    }
    void capture(kit::CapturedFrame& into) {
        // The frame arrives later through the callback, so the target must outlive this call; it
        // is a field of the test's ProblemShots.
        kit::Shell::current()->capture_next_frame([&into](kit::CapturedFrame f) { into = std::move(f); });
    }
    kit::Rect counter() {
        Layout l = app().layout;
        // The side docks are taken as fully open and the bottom one as closed; both clicks come
        // before frame 26 reveals a bottom panel.
        const auto frame = ui::frame::compute_window_layout(ImGui::GetIO().DisplaySize, l, {1, 1, 0});
        const kit::Rect er = central::editor_rect(frame.central);
        const auto list = problems::collect_for_document(editor());
        // The width depends on the laid-out count label, so it is measured. at(0) throws when
        // there is no label, hence the check for a found problem before both calls of counter().
        const auto counts = problems::chip_count_labels(
            inner_.gui(), problems::kind_chips(list, std::array{problems::ProblemKind::Error}, app().theme));
        return central::counter_rect(er, 10 + 18 + counts.at(0)->size.x + 10);
    }

    void step(const kit::FrameInfo& i) {
        if (app().documents.empty()) return;
        if (!opened_) opened_ = i.completed_frames;
        // Counted from the first frame with a document, so slow opening does not shift the script.
        // The gaps between the steps let the app handle one before the next.
        const std::uint64_t f = i.completed_frames - *opened_;
        if (f == 3) {
            if (auto reply = testing::recorded_reply("unbound")) testing::deliver_check_syntax(app(), app().documents.front(), *reply);
            shots_.problems = problems::collect_for_document(editor()).size();
        }
        if (f == 6 && shots_.problems > 0) {
            const kit::Rect c = counter();
            click(ImVec2((c.min.x + c.max.x) / 2, (c.min.y + c.max.y) / 2));
        }
        if (f == 14) capture(shots_.popup);
        if (f == 18 && shots_.problems > 0) {
            const kit::Rect c = counter();
            // The point is 48 below the counter's bottom edge (4 + 4 + 26 + 14) and 150 left of
            // its right edge.
            click(ImVec2(c.max.x - 150, c.max.y + 4 + 4 + 26 + 14));
        }
        if (f == 26) {
            shots_.selected = editor().document.buffer.selection.primary_range();
            app().layout.reveal_panel(PanelItem{PanelItem::Kind::Problems}, DockSide::Bottom);
        }
        if (f == 50) capture(shots_.panel);
        if (f == 54) kit::Shell::current()->quit();
    }

    ui::AppWindow inner_;
    ProblemShots& shots_;
    std::optional<std::uint64_t> opened_;
};

TEST(GuiProblems, CounterPopupAndPanelFromARecordedReply) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
    const fs::path dir = fs::temp_directory_path() / ("nv-problems-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "cfg");
    const std::string file = (dir / "unbound.rkt").string();
    fs::copy_file(testing::check_syntax_fixture("unbound.rkt"), file);
    ::setenv("NORVALEN_CONFIG_DIR", (dir / "cfg").c_str(), 1);
    kit::WindowOptions o;
    o.backend = kit::Backend::Software;
    o.width = 1100;
    o.height = 640;
    ProblemShots shots;
    auto st = kit::run_shell(o, kit::default_font_definitions(),
                            [&](kit::ShellCreation& c) { return std::make_unique<ProblemsProbe>(c, file, shots); });
    ::unsetenv("NORVALEN_CONFIG_DIR");
    // Removed before the first assertion, since a failing ASSERT returns at once and would leave
    // the folder behind.
    fs::remove_all(dir);
    ASSERT_TRUE(st) << st.error();
    EXPECT_EQ(shots.problems, 1u);
    ASSERT_TRUE(shots.selected);
    EXPECT_EQ(shots.selected->anchor, 63u);
    EXPECT_EQ(shots.selected->head, 68u);
    ASSERT_GT(shots.popup.width, 0);
    ASSERT_GT(shots.panel.width, 0);
    const fs::path out = fs::path(NV_BINARY_DIR) / "screenshots";
    fs::create_directories(out);
    for (const auto& [name, shot] : {std::pair{"problems-popup.png", &shots.popup}, std::pair{"problems-panel.png", &shots.panel}}) {
        EXPECT_TRUE(kit::write_png((out / name).string(), *shot));
        if (const char* keep = std::getenv("NV_GUI_KEEP_SHOTS"))
            fs::copy_file(out / name, fs::path(keep) / name, fs::copy_options::overwrite_existing);
    }
}

}  // namespace
}  // namespace nv
