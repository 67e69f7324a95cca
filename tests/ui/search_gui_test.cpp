// The Search and Outline panels in the real window around the App: a query
// typed into the Search panel lists the project's hits, a click on a hit on
// a line starting "é; " selects exactly the match (so typed text replaces
// exactly it), and the Outline lists the file's definitions. The frames are
// kept as screenshots.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "kit/shell.h"
#include "ui/app_window.h"
#include "ui/dock_panel.h"
#include "ui/frame_ui.h"
#include "ui/search_panel.h"

namespace nv {
namespace {

namespace fs = std::filesystem;

// Drives the app in a shell window through a script of numbered phases, each waiting for a state
// or a few frames before it acts. SearchProbe wraps the AppWindow; ui() first hands over the text
// queued by the last step, then draws, then calls step(). The phases go from opening the project
// through typing the query, clicking a hit and typing over the selection to showing the Outline,
// so a later phase relies on what the earlier ones left behind. Findings go to SearchShots, which
// the test owns and compares after run_shell() returns.
struct SearchShots {
    kit::CapturedFrame results, outline;
    std::string query;
    std::size_t hits = 0;
    std::optional<SelectionRange> selected;
    std::uint64_t expected_start = 0;
    std::string edited_line;
    std::string failure;
};

class SearchProbe final : public kit::ShellApp {
public:
    SearchProbe(kit::ShellCreation& c, std::string folder, SearchShots& shots)
        : inner_(c, {}, ""), folder_(std::move(folder)), shots_(shots) {}
    void raw_input(const kit::FrameInfo& i) override { inner_.raw_input(i); }
    void logic(const kit::FrameInfo& i) override { inner_.logic(i); }
    void ui(const kit::FrameInfo& i) override {
        // Text queued last frame reaches this frame's widgets.
        for (kit::InputEvent& e : queued_) inner_.gui().events().push(std::move(e));
        queued_.clear();
        inner_.ui(i);
        step();
        if (++frames_ > 1500) {
            // A phase whose condition stays false would wait forever, so the run ends here and the
            // message tells where it stuck; the test expects it to be empty.
            shots_.failure = "timed out in phase " + std::to_string(phase_) + " query \"" + app().search_query +
                             "\" awaiting " + std::to_string(app().search_awaiting) + " hits " +
                             std::to_string(app().search_results.size());
            kit::Shell::current()->quit();
        }
        inner_.gui().repaint().request_after(0.02);
    }
    kit::Rgba clear_color() const override { return inner_.clear_color(); }

private:
    App& app() { return inner_.app(); }
    auto& synthetic() { return inner_.gui().events().synthetic(); }

    void click(ImVec2 p) {
        synthetic().push(kit::PointerMoveEvent{p});
        synthetic().push(kit::PointerButtonEvent{p, 0, true});
        synthetic().push(kit::PointerButtonEvent{p, 0, false});
    }
    void capture(kit::CapturedFrame& into) {
        kit::Shell::current()->capture_next_frame([&into](kit::CapturedFrame f) { into = std::move(f); });
    }
    // The middle of the first hit row: below the query field, the count
    // line and the first file heading.
    ImVec2 first_hit() {
        Layout l = app().layout;
        // Uses the end positions of the dock animation, 1 for open and 0 for closed, so the point
        // is right once the docks have stopped moving.
        const ui::frame::DockAnimation anim{l.left.open ? 1.0f : 0.0f, l.right.open ? 1.0f : 0.0f,
                                            l.bottom.open ? 1.0f : 0.0f};
        const auto frame = ui::frame::compute_window_layout(ImGui::GetIO().DisplaySize, l, anim);
        // Needs the left dock to be open; phase 1 has shown the Search panel by the time this is
        // called.
        const kit::Rect card = frame.left->card;
        kit::TextFormat count;
        count.size = 12;
        auto g = inner_.gui().labels().get(inner_.gui().fonts(), kit::LayoutJob::simple("0", count));
        const float y = card.min.y + sidebar::kDockHeader + 6 + 30 + 8 + g->size.y + 4 + sidebar::kSearchHeadingRow +
                        sidebar::kSearchHitRow / 2;
        return ImVec2(card.min.x + 6 + 80, y);
    }
    // The pointer goes into the app's document list, so it is used at once and not kept across
    // frames. The slash in the suffix keeps out names that merely end in a.rkt.
    OpenDocument* doc_a() {
        for (OpenDocument& d : app().documents)
            if (d.path && d.path->ends_with("/a.rkt")) return &d;
        return nullptr;
    }

    void step() {
        // Counted before the switch, so the first frame of a phase is 1: a wait for less than 4
        // acts on the fourth frame.
        ++in_phase_;
        auto next = [&] { ++phase_, in_phase_ = 0; };
        switch (phase_) {
            case 0:
                if (in_phase_ < 3) return;
                app().open_project(folder_);
                app().open_file(folder_ + "/a.rkt");
                return next();
            case 1:  // after the editor took the focus it was given on opening
                if (in_phase_ < 5) return;
                app().run_command(Command::ShowSearch);
                return next();
            case 2:  // the index is published and the field has the focus
                // Typed text goes to the focused widget, so the query is held back until the field
                // has the focus.
                if (app().workspace && app().workspace->index_revision() >= 1 &&
                    inner_.gui().has_focus(sidebar::search_field_id()) && in_phase_ > 10) {
                    queued_.push_back(kit::TextEvent{"needle"});
                    next();
                }
                return;
            case 3:
                // A finished search shows as three things together: the full query stored, no
                // answer outstanding and hits present. The frame wait lets the list be drawn
                // before the picture is taken.
                if (app().search_query == "needle" && !app().search_awaiting && !app().search_results.empty() &&
                    in_phase_ > 5) {
                    shots_.query = app().search_query;
                    shots_.hits = app().search_results.size();
                    capture(shots_.results);
                    next();
                }
                return;
            case 4:
                if (in_phase_ < 4) return;
                click(first_hit());
                return next();
            case 5:
                if (in_phase_ < 4) return;
                if (OpenDocument* d = doc_a()) {
                    shots_.selected = d->editor.document.buffer.selection.primary_range();
                    shots_.expected_start = d->editor.document.buffer.line_to_char(5) + 3;
                }
                // Typed over the selection after it was recorded above; typing first would have
                // changed what is read.
                queued_.push_back(kit::TextEvent{"XY"});
                return next();
            case 6:
                if (in_phase_ < 4) return;
                if (OpenDocument* d = doc_a()) {
                    const Buffer& b = d->editor.document.buffer;
                    const std::string text = b.text();
                    // These are byte offsets into the UTF-8 text, unlike the character offsets of
                    // the selection. The marker occurs once in a.rkt, and the line is cut before
                    // its newline.
                    const std::size_t from = text.find("é; ");
                    shots_.edited_line = from == std::string::npos ? "" : text.substr(from, text.find('\n', from) - from);
                    d->editor.select_range(b.line_to_char(1) + 3, b.line_to_char(1) + 3);
                }
                app().layout.reveal_panel(PanelItem{PanelItem::Kind::Outline}, DockSide::Left);
                synthetic().push(kit::PointerMoveEvent{ImVec2(700, 500)});  // no hovered row in the shot
                return next();
            case 7:
                if (in_phase_ == 12) capture(shots_.outline);
                if (in_phase_ == 16) kit::Shell::current()->quit();
                return;
        }
    }

    ui::AppWindow inner_;
    std::string folder_;
    SearchShots& shots_;
    std::vector<kit::InputEvent> queued_;
    int phase_ = 0, in_phase_ = 0, frames_ = 0;
};

TEST(GuiSearch, HitSelectsExactlyTheMatchAndOutlineLists) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
    const fs::path dir = fs::temp_directory_path() / ("nv-search-gui-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    // The settings folder lies beside proj, so nothing the app writes there can turn up as a hit.
    fs::create_directories(dir / "cfg");
    fs::create_directories(dir / "proj/lib");
    std::ofstream(dir / "proj/a.rkt") << "#lang racket\n"
                                         "(define (area w h)\n"
                                         "  (* w h))\n"
                                         "(define-syntax-rule (twice e) (begin e e))\n"
                                         "(struct point (x y))\n"
                                         "é; needle one\n"
                                         "(module+ test\n"
                                         "  (define sample 3)\n"
                                         "  (check-equal? (area 2 3) 6))\n";
    // Two hits here, one in the notes and one in a.rkt make the four expected below.
    std::ofstream(dir / "proj/lib/b.rkt") << "é; needle two\n  (list 'needle \"three\")\n";
    std::ofstream(dir / "proj/notes.md") << "a needle in the notes\n";
    const std::string folder = fs::canonical(dir / "proj").string();
    ::setenv("NORVALEN_CONFIG_DIR", (dir / "cfg").c_str(), 1);
    kit::WindowOptions o;
    o.backend = kit::Backend::Software;
    o.width = 1100;
    o.height = 640;
    SearchShots shots;
    auto st = kit::run_shell(o, kit::default_font_definitions(),
                            [&](kit::ShellCreation& c) { return std::make_unique<SearchProbe>(c, folder, shots); });
    ::unsetenv("NORVALEN_CONFIG_DIR");
    fs::remove_all(dir);
    ASSERT_TRUE(st) << st.error();
    EXPECT_EQ(shots.failure, "");
    EXPECT_EQ(shots.query, "needle");
    EXPECT_EQ(shots.hits, 4u);
    ASSERT_TRUE(shots.selected);
    EXPECT_EQ(shots.selected->anchor, shots.expected_start);
    // The match is the 6 characters of "needle".
    EXPECT_EQ(shots.selected->head, shots.expected_start + 6);
    EXPECT_EQ(shots.edited_line, "é; XY one");
    ASSERT_GT(shots.results.width, 0);
    ASSERT_GT(shots.outline.width, 0);
    const fs::path out = fs::path(NV_BINARY_DIR) / "screenshots";
    fs::create_directories(out);
    // std::pair turns the names into const char*, so two literals of different length still give
    // one element type, as the braced list needs.
    for (const auto& [name, shot] :
         {std::pair{"search-results.png", &shots.results}, std::pair{"outline-panel.png", &shots.outline}}) {
        EXPECT_TRUE(kit::write_png((out / name).string(), *shot));
        // The folder named by the variable has to exist already; overwrite_existing lets a
        // repeated run replace its earlier pictures.
        if (const char* keep = std::getenv("NV_GUI_KEEP_SHOTS"))
            fs::copy_file(out / name, fs::path(keep) / name, fs::copy_options::overwrite_existing);
    }
}

}  // namespace
}  // namespace nv
