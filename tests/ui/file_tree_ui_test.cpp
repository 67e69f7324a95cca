// The Files panel in headless window frames over a temp project: a click
// on a folder row expands it and one on a file row opens the file; Enter
// on the focused row acts like a click; a press that drags a file row onto
// a folder row moves the file on disk and opens nothing.

#include <gtest/gtest.h>
#include <imgui.h>

#include <SDL2/SDL_keycode.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/app.h"
#include "app_frame_fixture.h"
#include "ui/app_window.h"
#include "ui/frame_ui.h"
#include "ui/sidebar.h"

namespace nv {
namespace {

namespace fs = std::filesystem;

// Rows are 26 points high from y = 118 in the left dock: row n's centre.
constexpr float row_y(int n) { return 131.0f + 26.0f * static_cast<float>(n); }

class FilesPanel : public testing::AppFrameFixture {
protected:
    void SetUp() override {
        open_window("files-ui", ImVec2(1480, 940), [](const fs::path& root) {
            fs::create_directories(root / "proj/lib");
            std::ofstream(root / "proj/lib/util.rkt") << "#lang racket\n";
            std::ofstream(root / "proj/main.rkt") << "#lang racket\n";
            std::ofstream(root / "proj/other.rkt") << "other\n";
            ::setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
        });
        app_->open_project((root_ / "proj").string());
        for (int i = 0; i < 3; ++i) frame();
    }
    void TearDown() override {
        AppFrameFixture::TearDown();
        ::unsetenv("XDG_CACHE_HOME");
    }
    void frame(ImVec2 pointer = {-1, -1}, bool down = false, std::optional<int> key = std::nullopt) {
        if (key) gui_.events().push(kit::KeyEvent{*key, {}, true, false});
        AppFrameFixture::frame(pointer, down);
    }
    void click(ImVec2 at) {
        frame(at);
        frame(at, true);
        frame(at);
        frame(at);
    }
    std::vector<std::string> rows() {
        std::vector<std::string> out;
        if (app_->workspace && app_->workspace->tree_rows)
            for (const TreeRow& r : *app_->workspace->tree_rows) out.push_back(r.entry.name);
        return out;
    }
    std::string path(const std::string& rel) const { return (root_ / "proj" / rel).string(); }

};

TEST_F(FilesPanel, ClicksExpandFoldersAndOpenFiles) {
    ASSERT_EQ(rows(), (std::vector<std::string>{"lib", "main.rkt", "other.rkt"}));
    click(ImVec2(60, row_y(0)));
    EXPECT_EQ(rows(), (std::vector<std::string>{"lib", "util.rkt", "main.rkt", "other.rkt"}));
    click(ImVec2(60, row_y(2)));
    ASSERT_EQ(app_->documents.size(), 1u);
    EXPECT_EQ(app_->documents[0].path, fs::canonical(path("main.rkt")).string());
    // A second click activates the same tab.
    click(ImVec2(60, row_y(2)));
    EXPECT_EQ(app_->documents.size(), 1u);
    // Enter on the focused folder row collapses it, as a click would.
    frame(ImVec2(60, row_y(0)));
    frame(ImVec2(60, row_y(0)), true);
    frame(ImVec2(300, 600));  // released away from the row: no click
    EXPECT_EQ(rows().size(), 4u);
    frame(ImVec2(300, 600), false, SDLK_RETURN);
    frame();
    EXPECT_EQ(rows(), (std::vector<std::string>{"lib", "main.rkt", "other.rkt"}));
}

TEST_F(FilesPanel, DraggingAFileRowOntoAFolderRowMovesIt) {
    const ImVec2 from(60, row_y(2)), onto(70, row_y(0));
    frame(from);
    frame(from, true);
    for (int i = 1; i <= 8; ++i)
        frame(ImVec2(from.x + (onto.x - from.x) * i / 8, from.y + (onto.y - from.y) * i / 8), true);
    frame(onto, false);
    frame();
    EXPECT_TRUE(fs::exists(path("lib/other.rkt")));
    EXPECT_FALSE(fs::exists(path("other.rkt")));
    EXPECT_TRUE(app_->documents.empty() || !app_->documents[0].path);
    EXPECT_TRUE(app_->toasts.empty()) << app_->toasts.front().message;
    // The moved file shows at its new place, its folder expanded.
    EXPECT_EQ(rows(), (std::vector<std::string>{"lib", "other.rkt", "util.rkt", "main.rkt"}));
}

// The rows a list shows, also when the Files body is shorter than its
// header (a negative height) or scrolled past its end.
TEST(FilesRows, TheVisibleRangeStaysWithinTheRows) {
    struct Case {
        float scroll, height;
        std::size_t count, first, last;
    } cases[] = {
        {0, 100, 10, 0, 4},      {30, 100, 10, 1, 5},  {0, 1000, 10, 0, 10}, {500, 100, 10, 10, 10},
        {0, -200, 10, 0, 0},     {-50, 60, 10, 0, 3},  {0, 0, 10, 0, 0},     {0, 100, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const sidebar::RowRange r = sidebar::visible_rows(c.scroll, c.height, 26.0f, c.count);
        EXPECT_EQ(r.first, c.first) << c.scroll << " " << c.height;
        EXPECT_EQ(r.last, c.last) << c.scroll << " " << c.height;
    }
}

}  // namespace
}  // namespace nv
