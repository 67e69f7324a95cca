/*
 * Builds an App against a fake GUI whose clock the test sets by hand, and checks what a start
 * leaves behind: theme, fonts, toasts and the deferred settings save. The fixture points the
 * config and cache environment variables at a temporary directory before make() creates the App,
 * and deletes that directory afterwards. Deadlines come out as the fake's time of 10.0 plus a
 * delay, so the tests compare them with fixed numbers.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/app.h"
#include "app/crash_report.h"

namespace nv {
namespace {

namespace fs = std::filesystem;

class FakeGui final : public GuiLink {
public:
    double time = 10.0;
    std::atomic<int> repaints{0};  // also from the Racket threads
    // Delays in seconds, not points in time: a save due at 10.4 shows up here as 0.4.
    std::vector<double> delayed;
    double now() const override { return time; }
    void request_repaint() override { ++repaints; }
    void request_repaint_after(double s) override { delayed.push_back(s); }
};

class AppConstruction : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes running side by side out of each other's directory.
        dir_ = (fs::temp_directory_path() / ("nv-app-" + std::to_string(::getpid()))).string();
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        ::setenv("NORVALEN_CONFIG_DIR", dir_.c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (dir_ + "/cache").c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("NORVALEN_CONFIG_DIR");
        ::unsetenv("XDG_CACHE_HOME");
        fs::remove_all(dir_);
    }
    std::unique_ptr<App> make() {
        CreationContext ctx;
        ctx.gui = &gui_;
        ctx.install_fonts = [this] { ++fonts_installed_; };
        return App::create(std::move(ctx), {}, dir_);
    }
    // The App gets a raw pointer to this member. Each test holds its App in a local variable, so
    // the App is gone before the fixture is.
    FakeGui gui_;
    int fonts_installed_ = 0;
    std::string dir_;
};

TEST_F(AppConstruction, FreshStartHasThemeFontsAndNoNotices) {
    auto app = make();
    EXPECT_EQ(fonts_installed_, 1);
    EXPECT_EQ(app->theme.name, "Ovrel One Dark");
    EXPECT_FALSE(app->themes.empty());
    EXPECT_TRUE(app->toasts.empty());
    EXPECT_EQ(app->next_document_id, 1u);
    EXPECT_FALSE(app->style_applied_for.has_value());
}

TEST_F(AppConstruction, UnseenCrashReportRaisesTheNotice) {
    fs::create_directories(app::crash_reports_dir(dir_));
    // The temporary stream closes at the end of the statement, so the report is on disk before the
    // App looks for it.
    std::ofstream(fs::path(app::crash_reports_dir(dir_)) / "crash-5.txt") << "x";
    auto app = make();
    ASSERT_EQ(app->toasts.size(), 1u);
    EXPECT_EQ(app->toasts[0].kind, ToastKind::Error);
    EXPECT_EQ(app->toasts[0].message,
              "Norvalen quit unexpectedly last time. A report was saved: choose Report a Problem\u2026 (\u2630 menu "
              "or Ctrl+Shift+P) to copy it and send it to us.");
    // The toast lasts 3.5 seconds from the fake clock's 10.0.
    EXPECT_DOUBLE_EQ(app->toasts[0].expires_at, 13.5);
    // Not marked seen by the start.
    EXPECT_EQ(app::unseen_crash_reports(dir_).size(), 1u);
}

TEST_F(AppConstruction, SetThemeFallsBackAndSchedulesTheSave) {
    auto app = make();
    // Filled with a dummy value so that the reset by set_theme can be seen below.
    app->style_applied_for = std::pair<std::string, float>{"x", 14.0f};
    app->set_theme("No Such Theme", true);
    EXPECT_EQ(app->theme.name, "Ovrel One Dark");
    EXPECT_EQ(app->settings.theme, "Ovrel One Dark");
    ASSERT_TRUE(app->settings_save_at.has_value());
    EXPECT_DOUBLE_EQ(*app->settings_save_at, 10.4);
    EXPECT_FALSE(app->style_applied_for.has_value());
    ASSERT_FALSE(gui_.delayed.empty());
    EXPECT_DOUBLE_EQ(gui_.delayed.back(), 0.4);
    // Saved at the deadline, not before.
    gui_.time = 10.3;
    app->logic(0);  // frame counts below 3 leave the once-per-run marker flag alone
    EXPECT_TRUE(app->settings_save_at.has_value());
    gui_.time = 10.4;
    app->logic(1);
    EXPECT_FALSE(app->settings_save_at.has_value());
    EXPECT_TRUE(fs::exists(fs::path(dir_) / "settings.json"));
}

}  // namespace
}  // namespace nv
