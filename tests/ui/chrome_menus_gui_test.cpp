// The editor's Open Tabs list and the recent-projects menu in the real
// window around the App, in a dark and a light theme: each opened by a click
// on its button, with the pointer over a row that is not the current one.
// The frames are kept as screenshots.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>

#include "config/recents.h"
#include "editor_view/chrome_style.h"
#include "kit/menu.h"
#include "kit/region.h"
#include "kit/region_lookup.h"
#include "kit/shell.h"
#include "ui/app_window.h"
#include "ui/main_menu.h"
#include "ui/tab_strip.h"

namespace nv {
namespace {

namespace fs = std::filesystem;

// Indexed by theme_. The test's last loop names the pictures by the same order, dark at 0 and
// light at 1, so a swap here would mislabel them.
constexpr const char* kThemes[] = {"Ovrel One Dark", "One Light"};
// Region ids are taken inside this window. The lookups of drawn regions, the open checks and the
// close in step() share it, as an id taken under another name would not match.
constexpr const char* kRoot = "##norvalen-root";

// Filled by MenusProbe while the shell runs and read by the test afterwards. The arrays are
// indexed by theme. The start value 99 differs from the expected 1, so a phase that was not
// reached fails the check.
struct MenuShots {
    kit::CapturedFrame open_tabs[2], recent[2];
    std::size_t active_after[2] = {99, 99};
    std::string failure;
};

// Wraps the real window and drives it as a small state machine, one step() after each drawn frame.
// Phase 0 sets the theme and opens the files, 1 clicks a menu's button, 2 points at a row, 3 asks
// for a picture, and 4 waits for it and closes the menu. Phases 1 to 4 run for both menus before
// the theme changes. Input goes through the synthetic event queue, so its effect shows in a later
// frame and each phase has to wait for it.
class MenusProbe final : public kit::ShellApp {
public:
    // `shots` is kept by reference and must outlive the shell; the test owns it on its stack
    // around run_shell.
    MenusProbe(kit::ShellCreation& c, std::vector<std::string> files, MenuShots& shots)
        : inner_(c, {}, ""), files_(std::move(files)), shots_(shots) {}
    void raw_input(const kit::FrameInfo& i) override { inner_.raw_input(i); }
    void logic(const kit::FrameInfo& i) override { inner_.logic(i); }
    // The App draws first, so step() looks at the regions and menus of the frame just built.
    void ui(const kit::FrameInfo& i) override {
        inner_.ui(i);
        step();
        // Counts frames over the whole run, not per phase. A condition that stays false thus ends
        // in a message naming the phase instead of a hang.
        if (++frames_ > 3000) {
            shots_.failure = "timed out in phase " + std::to_string(phase_) + " of menu " + std::to_string(menu_) +
                             " in theme " + std::to_string(theme_);
            kit::Shell::current()->quit();
        }
        // The phases advance by frames, so another one is requested even when no input arrives.
        inner_.gui().repaint().request_after(0.02);
    }
    kit::Rgba clear_color() const override { return inner_.clear_color(); }

private:
    App& app() { return inner_.app(); }
    kit::GuiContext& gui() { return inner_.gui(); }
    auto& synthetic() { return gui().events().synthetic(); }

    // The move comes first so that the press finds the pointer already at `p`.
    void click(ImVec2 p) {
        synthetic().push(kit::PointerMoveEvent{p});
        synthetic().push(kit::PointerButtonEvent{p, 0, true});
        synthetic().push(kit::PointerButtonEvent{p, 0, false});
    }
    // Keeps the rounded point in target_, so that pointer_arrived() can compare exactly: 130.5
    // becomes 130 both in the event and in the target.
    void point_at(ImVec2 p) {
        target_ = ImVec2(std::floor(p.x), std::floor(p.y));  // ImGui keeps the pointer on whole points
        p = target_;
        synthetic().push(kit::PointerMoveEvent{p});
    }
    bool pointer_arrived() {
        const ImVec2 m = ImGui::GetIO().MousePos;
        return !synthetic().has_pending() && m.x == target_.x && m.y == target_.y;
    }
    // The callback runs after this call has returned, so `into` has to stay alive until then; it
    // refers to an element of shots_.
    void capture(kit::CapturedFrame& into) {
        kit::Shell::current()->capture_next_frame([&into](kit::CapturedFrame f) { into = std::move(f); });
    }
    static bool is_open(kit::GuiContext& gui, std::string_view id) {
        return kit::menu::is_open(gui, kit::region::id_in_window(kRoot, id));
    }

    // Where a region was drawn in the last frame, once it stays put (the
    // docks slide open at the start).
    std::optional<kit::Rect> settled(std::string_view name) {
        // The first call for a name cannot succeed, as there is no earlier rectangle to compare
        // with. It takes two calls in a row with the same four edges.
        const kit::Rect* r = kit::region::last_drawn(gui(), kit::region::id_in_window(kRoot, name));
        std::optional<kit::Rect>& before = last_[std::string(name)];
        const bool same = r && before && r->min.x == before->min.x && r->min.y == before->min.y &&
                          r->max.x == before->max.x && r->max.y == before->max.y;
        // Stored even when the answer is no, so the next call compares with the newest place. A
        // region that was not drawn clears the entry and the count starts again.
        before = r ? std::optional(*r) : std::nullopt;
        return same ? before : std::nullopt;
    }
    // Clicks the button of a menu once it stays put; it anchors the menu.
    bool click_when_settled(std::string_view name) {
        const std::optional<kit::Rect> r = settled(name);
        if (!r) return false;
        anchor_ = *r;
        click(ImVec2((r->min.x + r->max.x) / 2, (r->min.y + r->max.y) / 2));
        return true;
    }
    // The centre of `row` of a menu of `model` hanging from `anchor`.
    ImVec2 row_centre(const kit::Rect& anchor, const kit::menu::Model& model, float width, std::size_t row) {
        // Repeats the App's own placement: the same style, minimum width, anchor and screen give
        // the box the menu is drawn in. The rows above are taken as equally high, so row 2 has its
        // centre at the padding plus 2.5 row heights below the top.
        kit::menu::Style s = menu_style(app().theme);
        s.min_width = width;
        const kit::Rect screen{{0, 0}, ImGui::GetIO().DisplaySize};
        const kit::Rect box = kit::menu::place_below(anchor, kit::menu::measure(gui().fonts(), model, s), screen);
        return ImVec2((box.min.x + box.max.x) / 2, box.min.y + s.padding + s.row_height * (static_cast<float>(row) + 0.5f));
    }

    // The two menus: the button that opens each, its popup's id and width,
    // the row pointed at, and the rows as drawn.
    struct Menu {
        std::string_view button, popup;
        float width;
        std::size_t row;
    };
    // Rows count from 0 and include headings. In the recent-projects menu row 0 is the heading, so
    // row 2 is the second project.
    static constexpr Menu kMenus[] = {
        {chrome::kOpenTabsButtonId, "editor-tab-open-tabs", 260, 0},
        {"project-tab-new", chrome::kRecentMenuId, chrome::kRecentMenuWidth, 2},
    };
    // Rebuilds the rows from the App's current state for measuring. The icon callback may return
    // an empty texture because this model is not drawn.
    kit::menu::Model model_of(std::size_t menu) {
        if (menu == 0)
            return chrome::tabs::open_tabs_model(app().documents, app().active,
                                                 [](const file_icons::SvgIcon&) { return ImTextureID{}; });
        return chrome::recent_projects_menu_model(
                   chrome::collect_recent_projects(app().recents.projects, chrome::open_project_roots(app()),
                                                   chrome::kRecentMenuLimit),
                   projects::now_seconds())
            .model;
    }
    kit::CapturedFrame& shot_of(std::size_t menu) {
        return menu == 0 ? shots_.open_tabs[theme_] : shots_.recent[theme_];
    }

    void step() {
        if (phase_ == 0) {
            app().set_theme(kThemes[theme_], false);
            // The documents stay open between the themes, so the second round must not open them
            // again.
            if (app().documents.empty())
                for (const std::string& f : files_) app().open_file(f);
            ++phase_;
            return;
        }
        // Holds back the later phases until each file has its document; tab 1 is set active below
        // and has to exist.
        if (app().documents.size() != files_.size()) return;
        const Menu& m = kMenus[menu_];
        switch (phase_) {
            case 1:
                // Set again on each frame of the wait, so it also overrides the tab that opening
                // the files made active.
                if (menu_ == 0) app().active = 1;  // a tab in the middle, neither first nor last opened
                if (click_when_settled(m.button)) ++phase_;
                return;
            case 2:
                if (!is_open(gui(), m.popup)) return;
                point_at(row_centre(anchor_, model_of(menu_), m.width, m.row));
                ++phase_;
                return;
            case 3:
                if (!pointer_arrived()) return;
                // Asked for only once the pointer has arrived, so that the picture shows the row
                // under it.
                capture(shot_of(menu_));
                ++phase_;
                return;
            case 4:
                // The callback fills the picture later; a width of 0 means it has not come yet.
                if (shot_of(menu_).width == 0) return;
                // Read while the pointer still rests on row 0. If pointing alone chose a tab, this
                // would no longer be 1.
                if (menu_ == 0) shots_.active_after[theme_] = app().active;
                kit::menu::close(gui(), kit::region::id_in_window(kRoot, m.popup));
                phase_ = 1;
                // After the first menu phase 1 starts again with the second one. After the second,
                // both counters return to 0 for the next theme.
                if (++menu_ < std::size(kMenus)) return;
                menu_ = 0;
                phase_ = 0;
                if (++theme_ == 2) kit::Shell::current()->quit();
                return;
        }
    }

    ui::AppWindow inner_;
    std::vector<std::string> files_;
    MenuShots& shots_;
    ImVec2 target_{-1, -1};
    kit::Rect anchor_;  // the button of the menu being shown
    std::map<std::string, std::optional<kit::Rect>> last_;
    int phase_ = 0, theme_ = 0, frames_ = 0;
    std::size_t menu_ = 0;
};

TEST(GuiChromeMenus, OpenTabsAndRecentProjectsInDarkAndLightThemes) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
    // The process id keeps runs going on at the same time out of each other's folders.
    const fs::path dir = fs::temp_directory_path() / ("nv-chrome-menus-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "cfg");
    std::vector<std::string> files;
    for (const char* name : {"main.rkt", "notes.md", "guide.scrbl"}) {
        files.push_back((dir / "work" / name).string());
        fs::create_directories(dir / "work");
        std::ofstream(files.back()) << "#lang racket\n";
    }
    // Three recent projects, opened a minute, two hours and three days ago.
    const std::uint64_t now = projects::now_seconds();
    Recents recents;
    for (const auto& [name, age] : {std::pair{"game", 90}, std::pair{"website", 7200}, std::pair{"notes", 3 * 86400}}) {
        fs::create_directories(dir / "projects" / name);
        recents.projects.push_back({(dir / "projects" / name).string(), now - age});
    }
    // Written before the shell starts, into the folder that NORVALEN_CONFIG_DIR names during the
    // run.
    recents.save_to((dir / "cfg" / "recent.json").string());
    ::setenv("NORVALEN_CONFIG_DIR", (dir / "cfg").c_str(), 1);
    kit::WindowOptions o;
    o.backend = kit::Backend::Software;
    o.width = 1100;
    o.height = 640;
    MenuShots shots;
    auto st = kit::run_shell(o, kit::default_font_definitions(),
                            [&](kit::ShellCreation& c) { return std::make_unique<MenusProbe>(c, files, shots); });
    ::unsetenv("NORVALEN_CONFIG_DIR");
    // Cleaned up before the first ASSERT, which would leave the test at once and skip it.
    fs::remove_all(dir);
    ASSERT_TRUE(st) << st.error();
    EXPECT_EQ(shots.failure, "");
    const fs::path out = fs::path(NV_BINARY_DIR) / "screenshots";
    fs::create_directories(out);
    for (int t = 0; t < 2; ++t) {
        EXPECT_EQ(shots.active_after[t], 1u) << "pointing at a row chooses nothing";
        const std::string theme = t == 0 ? "dark" : "light";
        for (const auto& [name, shot] : {std::pair{"open-tabs-" + theme + ".png", &shots.open_tabs[t]},
                                         std::pair{"recent-projects-" + theme + ".png", &shots.recent[t]}}) {
            // Stops before an empty picture is written to disk.
            ASSERT_GT(shot->width, 0) << name;
            EXPECT_TRUE(kit::write_png((out / name).string(), *shot));
            // Optional second copy. The folder must exist already, as copy_file does not create
            // it; overwriting lets a repeated run replace its pictures.
            if (const char* keep = std::getenv("NV_GUI_KEEP_SHOTS"))
                fs::copy_file(out / name, fs::path(keep) / name, fs::copy_options::overwrite_existing);
        }
    }
}

}  // namespace
}  // namespace nv
