// The real program and the real window shell under an X server (the ctest
// entry runs these on a private X server; without a display they are skipped).

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string_view>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <SDL.h>

#include "app/toast.h"
#include "editor_view/find.h"
#include "theme/loader.h"
#include "ui/app_window.h"
#include "ui/frame_ui.h"
#include "kit/icons.h"
#include "kit/painter.h"
#include "kit/shell.h"
#include "util/utf8.h"
#include "platform/window_move.h"

#include <X11/Xlib.h>
// Xlib macros that clash with names of the program.
#undef Status
#undef Success
#undef None
#undef Bool
#undef True
#undef False

// Tests the editor from outside and from inside. The outside tests spawn the built binary with a
// chosen environment and judge it by its window, exit status, standard error and the files it
// leaves in its config directory. The inside tests run the window shell in the test process with a
// probe that acts at set frame numbers, captures frames and hands its findings to the test once
// the shell has returned. One more test speaks to the X server directly. Windows are looked up by
// title alone, so a test that opened one on the shared display waits for it to vanish before going
// on.
extern char** environ;

namespace nv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kProgram = std::string(NV_BINARY_DIR) + "/norvalen";

// A file that is missing or cannot be opened yields an empty string, so a check on the contents
// fails as an ordinary expectation.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Runs a command and returns its standard output.
std::string run_output(const std::string& cmd) {
    std::string out;
    // popen hands the command to the shell, which is why callers can use redirects, `cd` and
    // variable prefixes. The exit status is dropped, and a command that cannot be started looks
    // the same as one that printed nothing.
    if (FILE* f = ::popen(cmd.c_str(), "r")) {
        char buf[512];
        while (size_t n = std::fread(buf, 1, sizeof buf, f)) out.append(buf, n);
        ::pclose(f);
    }
    return out;
}

// The caller owns both members: the process has to be waited for, and the descriptor closed either
// directly or through read_all.
struct Child {
    pid_t pid = -1;
    int err_fd = -1;  // read end of the child's standard error
};

// Starts the program with `env` over the environment (a value of nullptr
// removes the variable).
Child start(const std::vector<std::pair<std::string, const char*>>& env, const std::vector<std::string>& args = {}) {
    // The new environment is the inherited one without the overridden names, followed by the
    // overrides, so an overridden name never appears twice.
    std::vector<std::string> vars;
    for (char** e = environ; *e; ++e) {
        std::string kv(*e);
        bool drop = false;
        // The "=" keeps the match to whole names: "DISPLAY" drops "DISPLAY=:0" but would keep
        // "DISPLAYS=2".
        for (auto& [k, v] : env) drop |= kv.starts_with(k + "=");
        if (!drop) vars.push_back(kv);
    }
    // Only nullptr leaves a variable out. An empty string still adds it, as "DISPLAY=", and the
    // tests rely on that difference.
    for (auto& [k, v] : env)
        if (v) vars.push_back(k + "=" + v);
    // The pointers refer to the strings inside `vars`, so they are taken only once that vector has
    // stopped growing. The arguments below follow the same order, and both lists need the closing
    // nullptr.
    std::vector<char*> envp;
    for (auto& v : vars) envp.push_back(v.data());
    envp.push_back(nullptr);
    std::vector<std::string> argv_s{kProgram};
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argv_s) argv.push_back(a.data());
    argv.push_back(nullptr);
    int fds[2];
    // Both ends close on exec, so the child does not inherit them as extra descriptors. The dup2
    // action below gives it the write end as descriptor 2, and that copy stays open.
    if (::pipe2(fds, O_CLOEXEC) != 0) return {};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 2);
    Child c;
    // The pid is reset on failure so that callers can test for a positive value. The parent then
    // closes its own write end, without which a reader would never see the end of the output.
    if (::posix_spawn(&c.pid, kProgram.c_str(), &fa, nullptr, argv.data(), envp.data()) != 0) c.pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    ::close(fds[1]);
    c.err_fd = fds[0];
    return c;
}

// Blocks until every holder of the write end has closed it, so it is called after the child has
// ended or been killed. It also closes `fd`, which the caller must not close again.
std::string read_all(int fd) {
    std::string out;
    char buf[512];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    ::close(fd);
    return out;
}

// Polls `cond` every 100 ms and returns as soon as it holds. Conditions pass their findings out
// through captured references, so after a success these hold the values of the last look.
template <class F>
bool wait_for(F cond, std::chrono::milliseconds limit = 90s) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (cond()) return true;
        std::this_thread::sleep_for(100ms);
    }
    // One last look after the deadline catches a change that came during the final sleep, and
    // means `cond` runs at least once even with a limit of zero.
    return cond();
}

// The pid and the size of the program's window, from the X server.
struct WindowSeen {
    // The initial values stand for "not seen": zero sizes for no window, and -1 for a window whose
    // process id could not be read.
    int width = 0, height = 0;
    pid_t pid = -1;
};

// `display` names another X display than the test's own.
WindowSeen find_window(const std::string& display = "") {
    WindowSeen w;
    const std::string on = display.empty() ? "" : "DISPLAY=" + display + " ";
    std::string info = run_output(on + "xwininfo -name Norvalen 2>/dev/null");
    // Reads the number after `key`: "Width: 1480" gives 1480, and a missing key gives 0. The
    // search is case-sensitive, so the "Border width" line is not mistaken for "Width: ".
    auto num = [&](const char* key) {
        auto p = info.find(key);
        return p == std::string::npos ? 0 : std::atoi(info.c_str() + p + std::strlen(key));
    };
    w.width = num("Width: ");
    w.height = num("Height: ");
    auto idp = info.find("Window id: ");
    if (idp != std::string::npos) {
        // "Window id: " is 11 characters long, so the id runs from there to the next space.
        std::string id = info.substr(idp + 11, info.find(' ', idp + 11) - idp - 11);
        // This is a second request to the server, so the size can be known while the pid is still
        // -1. Tests that need both wait for both.
        std::string prop = run_output(on + "xprop -id " + id + " _NET_WM_PID 2>/dev/null");
        auto eq = prop.find("= ");
        if (eq != std::string::npos) w.pid = std::atoi(prop.c_str() + eq + 2);
    }
    return w;
}

class Gui : public ::testing::Test {
protected:
    // The directory name holds the pid so that test processes running side by side do not share
    // one. It is only cleared here, not created; a test that needs it to exist makes it itself.
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
        dir_ = (fs::temp_directory_path() / ("nv-gui-" + std::to_string(::getpid()))).string();
        fs::remove_all(dir_);
    }
    void TearDown() override {
        // `dir_` is still empty when the test was skipped for want of a display.
        if (!dir_.empty()) fs::remove_all(dir_);
    }
    // Asks a child to end and blocks until it has. The guard matters because kill treats 0 and
    // negative values as process groups, and -1 as every process it may signal. It suits only
    // direct children, since waitpid cannot wait for others.
    void stop(pid_t pid) {
        if (pid <= 0) return;
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
    }
    std::string dir_;
};

TEST_F(Gui, EachRendererOpensTheWindowAndClearsTheMarker) {
    for (const char* r : {"default", "opengl", "software"}) {
        SCOPED_TRACE(r);
        // Each renderer starts without a config directory, so a marker or saved choice from the
        // previous round cannot steer it.
        fs::remove_all(dir_);
        Child c = start({{"NORVALEN_CONFIG_DIR", dir_.c_str()}, {"NORVALEN_RENDERER", r}});
        ASSERT_GT(c.pid, 0);
        WindowSeen w;
        // The process id is read in a second look at the window, which a
        // window recreated in between can miss: wait for both.
        bool shown = wait_for([&] {
            w = find_window();
            return w.width > 0 && w.pid > 0;
        });
        if (!shown) {
            int status = 0;
            // With WNOHANG, waitpid returns 0 while the child runs and its pid once it has ended.
            // In the second case the child is already reaped, so it is killed and waited for only
            // in the first. Either way it is gone before its standard error is read to the end.
            bool ended = ::waitpid(c.pid, &status, WNOHANG) == c.pid;
            if (!ended) ::kill(c.pid, SIGKILL), ::waitpid(c.pid, &status, 0);
            ADD_FAILURE() << "no window; the program " << (ended ? "had ended" : "was still running")
                          << " (status " << status << "), its standard error:\n" << read_all(c.err_fd);
            continue;
        }
        if (w.pid != c.pid) {
            // A failed start relaunched itself into the next renderer.
            if (w.pid > 0) ::kill(w.pid, SIGKILL);
            stop(c.pid);
            ADD_FAILURE() << "the window belongs to " << w.pid << ", not " << c.pid
                          << "; standard error:\n" << read_all(c.err_fd);
            // The next round searches by the same title and would otherwise find this window.
            wait_for([] { return find_window().width == 0; }, 5s);
            continue;
        }
        EXPECT_EQ(w.width, 1480);
        EXPECT_EQ(w.height, 940);
        // The marker may outlive the first sight of the window, so its removal is polled for, not
        // checked once.
        EXPECT_TRUE(wait_for([&] { return !fs::exists(fs::path(dir_) / "starting"); }));
        EXPECT_FALSE(fs::exists(fs::path(dir_) / "renderer"));  // an override is not saved
        if (std::string_view(r) == "software") {
            // The renderer for machines whose OpenGL fails loads no OpenGL
            // driver, not even to see whether it could present faster.
            std::ifstream maps("/proc/" + std::to_string(c.pid) + "/maps");
            // The list of mapped libraries exists only while the process lives, so it is read
            // before the stop.
            const std::string mapped{std::istreambuf_iterator<char>(maps), {}};
            EXPECT_EQ(mapped.find("_dri.so"), std::string::npos);
            EXPECT_EQ(mapped.find("libGLX_"), std::string::npos);
        }
        stop(c.pid);
        ::close(c.err_fd);
        wait_for([] { return find_window().width == 0; }, 5s);
    }
}

TEST_F(Gui, Dx12RelaunchesIntoOpenGl) {
    Child c = start({{"NORVALEN_CONFIG_DIR", dir_.c_str()}, {"NORVALEN_RENDERER", "dx12"}});
    // WIFEXITED rejects -1, whose low bits are set, so a waitpid that fails cannot pass for a
    // clean exit.
    int status = -1;
    ::waitpid(c.pid, &status, 0);
    // The first process hands over to a new one and exits with 0. The choice is saved, and the
    // window found below must carry a different pid.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(slurp(fs::path(dir_) / "renderer").starts_with("opengl\n"));
    WindowSeen w;
    EXPECT_TRUE(wait_for([&] {
        w = find_window();
        return w.width > 0 && w.pid > 0;
    }));
    EXPECT_EQ(w.width, 1480);
    EXPECT_NE(w.pid, c.pid);
    EXPECT_TRUE(wait_for([&] { return !fs::exists(fs::path(dir_) / "starting"); }));
    if (w.pid > 0) ::kill(w.pid, SIGTERM);  // the relaunched copy is not our child
    ::close(c.err_fd);
    wait_for([] { return find_window().width == 0; }, 5s);
}

// A display that turns the first connection away (here: its server comes up
// a moment later) is asked again, so the start neither fails nor falls back.
TEST_F(Gui, ADisplayThatComesUpLateIsWaitedFor) {
    // Gives a display number from 600 to 899, away from the low ones in common use: pid 12345
    // leaves 45 and so ":645".
    const std::string display = ":" + std::to_string(600 + ::getpid() % 300);
    // Clearing WAYLAND_DISPLAY leaves the late X display as the one named to the child. The server
    // below is started without an authority file, so XAUTHORITY is dropped as well.
    Child c = start({{"NORVALEN_CONFIG_DIR", dir_.c_str()}, {"NORVALEN_RENDERER", "software"},
                     {"DISPLAY", display.c_str()}, {"XAUTHORITY", nullptr}, {"WAYLAND_DISPLAY", nullptr}});
    ASSERT_GT(c.pid, 0);
    // The head start lets the child meet a display that has no server yet. Started together, the
    // server might be ready first and the test would prove nothing.
    std::this_thread::sleep_for(300ms);
    std::vector<std::string> argv_s{"Xvfb", display, "-screen", "0", "1920x1080x24", "-nolisten", "tcp"};
    std::vector<char*> argv;
    for (auto& a : argv_s) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t server = -1;
    ASSERT_EQ(::posix_spawnp(&server, "Xvfb", nullptr, nullptr, argv.data(), environ), 0);
    WindowSeen w;
    EXPECT_TRUE(wait_for([&] {
        w = find_window(display);
        return w.width > 0 && w.pid > 0;
    }, 30s));
    // The same pid shows that the program waited without relaunching itself, and the absent
    // "renderer" file shows that no fallback was saved.
    EXPECT_EQ(w.pid, c.pid);
    EXPECT_FALSE(fs::exists(fs::path(dir_) / "renderer"));
    stop(c.pid);
    // A different pid would be a relaunched copy, which `stop` does not reach.
    if (w.pid > 0 && w.pid != c.pid) ::kill(w.pid, SIGKILL);
    ::kill(server, SIGTERM);
    ::waitpid(server, nullptr, 0);
    ::close(c.err_fd);
}

// No display at all, unnamed or refusing every connection: one line, a
// failed status, no relaunch through the other renderers and no setting
// changed. A renderer that fails on a display that exists still falls back.
TEST_F(Gui, WithoutADisplayOneLineAndNothingChanged) {
    // An empty runtime directory keeps the program from finding a Wayland socket under its default
    // name. It lies beside `dir_`, because `dir_` is removed in every round, and so it needs its
    // own removal at the end.
    const std::string runtime = dir_ + "-runtime";
    fs::create_directories(runtime);
    const std::string refusing = ":" + std::to_string(600 + ::getpid() % 300);
    // A null `display` unsets the variable and an empty one sets it to nothing. A null `error`
    // means that the full text is not compared, only the checks shared by all cases.
    struct Case {
        const char* display;
        const char* error;
    };
    const Case cases[] = {
        {nullptr, "norvalen: no display: DISPLAY and WAYLAND_DISPLAY are not set\n"},
        {"", "norvalen: no display: DISPLAY and WAYLAND_DISPLAY are not set\n"},
        {refusing.c_str(), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.display ? c.display : "unset");
        fs::remove_all(dir_);
        Child child = start({{"NORVALEN_CONFIG_DIR", dir_.c_str()}, {"DISPLAY", c.display},
                             {"WAYLAND_DISPLAY", nullptr}, {"XDG_RUNTIME_DIR", runtime.c_str()}});
        int status = -1;
        ::waitpid(child.pid, &status, 0);
        const std::string err = read_all(child.err_fd);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
        if (c.error) {
            EXPECT_EQ(err, c.error);
        }
        // The first and last occurrence being the same proves that the line appears exactly once.
        // Both would also be equal if it were absent, hence the separate check against npos.
        const auto line = err.rfind("norvalen: no display: ");
        EXPECT_NE(line, std::string::npos) << err;
        EXPECT_EQ(err.find("norvalen: no display: "), line) << err;
        EXPECT_EQ(err.find("could not start"), std::string::npos) << err;
        EXPECT_FALSE(fs::exists(fs::path(dir_) / "renderer"));
        EXPECT_FALSE(fs::exists(fs::path(dir_) / "starting"));
    }
    fs::remove_all(runtime);
}

TEST_F(Gui, HelpPrintsTheUsage) {
    // The directory must exist for the `cd` to succeed. As the command runs inside it and the
    // config path lies below it, finding it empty afterwards shows that neither a stray file nor a
    // config directory was made.
    fs::create_directories(dir_);
    const std::string out =
        run_output("cd " + dir_ + " && env -u DISPLAY NORVALEN_CONFIG_DIR=" + dir_ + "/cfg " + kProgram + " --help");
    EXPECT_TRUE(out.starts_with("usage: norvalen ")) << out;
    EXPECT_NE(out.find("--version"), std::string::npos);
    EXPECT_TRUE(fs::is_empty(dir_));
    // A second run, because run_output does not report the exit status.
    EXPECT_EQ(std::system((kProgram + " --help >/dev/null").c_str()), 0);
}

TEST_F(Gui, VersionPrintsOnlyTheVersion) {
    fs::create_directories(dir_);
    std::string out = run_output("cd " + dir_ + " && NORVALEN_CONFIG_DIR=" + dir_ + "/cfg " + kProgram + " --version");
    // The comparison is exact, line end included, so this text has to change together with the
    // program's version.
    EXPECT_EQ(out, "1.0.0-beta.16\n");
    EXPECT_TRUE(fs::is_empty(dir_));
}

// The first frames of the shell with the program's fonts: the theme's
// background, text in every family, icons and a notice, written to a PNG
// for a person to look at.
class Showcase final : public kit::ShellApp {
public:
    Showcase(kit::ShellCreation& c, std::string png) : gui_(*c.gui), png_(std::move(png)) {
        ui::install_fonts(gui_);
        // The theme is looked up without a real theme folder, so the picture does not depend on
        // themes installed on the machine.
        auto list = theme::load_all_themes("/nonexistent");
        theme_ = theme::find_theme(list, "Ovrel One Dark");
        chrome_ = ChromeColors::from_theme(theme_);
        toasts::push(toasts_, "Check Syntax: no errors", ToastKind::Success, 0.0);
        toasts::push(toasts_, "Norvalen quit unexpectedly last time.", ToastKind::Error, 0.0);
    }
    void logic(const kit::FrameInfo&) override {}
    // Paints from back to front and moves `y` down as it goes: six font samples from 60 to 230 in
    // steps of 34, two icon rows at 264 and 304, and the italic line at 344.
    void ui(const kit::FrameInfo& info) override {
        ImVec2 display = ImGui::GetIO().DisplaySize;
        auto p = kit::Painter::for_layer(kit::Layer::Background, &gui_.fonts());
        p.rect_filled(kit::Rect{{0, 0}, display}, 0, ui::rgba(chrome_.window_fill));
        p.rect_filled(kit::Rect{{40, 40}, {900, 560}}, 10, ui::rgba(chrome_.editor_fill));
        float y = 60;
        for (const char* fam : {"proportional", "medium", "semibold", "monospace", "mono-medium", "monospace-bold"}) {
            kit::TextFormat f;
            f.family = fam;
            f.size = 20;
            f.color = ui::rgba(theme_.text);
            p.text({60, y}, std::string(fam) + ": The quick brown fox (λ x) → #t ≤ ∀", f);
            y += 34;
        }
        std::string icons;
        // All icons are joined into one UTF-8 string, so a single text call per family shows the
        // whole set.
        for (char32_t cp : icons::kAll) utf8::append(icons, cp);
        for (const char* fam : {"icons", "icons-filled"}) {
            kit::TextFormat f;
            f.family = fam;
            f.size = 24;
            f.color = ui::rgba(theme_.text_accent);
            p.text({60, y}, icons, f);
            y += 40;
        }
        kit::TextFormat it;
        it.family = "monospace";
        it.size = 18;
        it.italics = true;
        it.underline = true;
        it.color = ui::rgba(theme_.text_muted);
        p.text({60, y}, "italic and underlined code", it);
        app::draw_toasts(gui_, toasts_, theme_, chrome_, info.time, kit::Rect{{0, 0}, display});
        // The equality makes this a single request. The callback stores the frame before it quits,
        // since nothing is drawn after that.
        if (info.completed_frames == 3) {
            kit::Shell::current()->capture_next_frame([this](kit::CapturedFrame f) {
                frame_ = std::move(f);
                kit::Shell::current()->quit();
            });
        }
    }
    kit::Rgba clear_color() const override { return ui::rgba(chrome_.window_fill); }
    kit::CapturedFrame frame_;
    // Where the destructor puts the captured frame. The target must outlive the shell, and with
    // nullptr the frame is dropped.
    kit::CapturedFrame* out = nullptr;
    ~Showcase() override {
        if (out) *out = std::move(frame_);
    }

private:
    kit::GuiContext& gui_;
    std::string png_;
    Theme theme_;
    ChromeColors chrome_;
    std::vector<Toast> toasts_;
};

TEST_F(Gui, FirstFramesScreenshot) {
    kit::WindowOptions o;
    o.backend = kit::Backend::Software;
    o.width = 1000;
    o.height = 640;
    kit::CapturedFrame frame;
    std::string png = std::string(NV_BINARY_DIR) + "/screenshots/first-frames.png";
    fs::create_directories(fs::path(png).parent_path());
    auto st = kit::run_shell(o, kit::default_font_definitions(), [&](kit::ShellCreation& c) {
        auto s = std::make_unique<Showcase>(c, png);
        // `frame` is filled when the shell destroys the app, so it is read only after run_shell
        // has returned.
        s->out = &frame;
        return s;
    });
    ASSERT_TRUE(st) << st.error();
    // The pixel offsets below assume rows of 1000 pixels, so a wrong size has to end the test
    // here.
    ASSERT_EQ(frame.width, 1000);
    ASSERT_EQ(frame.height, 640);
    ASSERT_TRUE(kit::write_png(png, frame));
    // The corner shows the window fill of the theme.
    auto list = theme::load_all_themes("/nonexistent");
    Color fill = ChromeColors::from_theme(theme::find_theme(list, "Ovrel One Dark")).window_fill;
    EXPECT_EQ(frame.rgba[0], fill.r);
    EXPECT_EQ(frame.rgba[1], fill.g);
    EXPECT_EQ(frame.rgba[2], fill.b);
    // Text was drawn: some pixels in the text area differ from the fill.
    int differing = 0;
    for (int x = 60; x < 800; ++x) {
        // Four bytes per pixel, row by row: x = 60 in row 70 starts at (70 * 1000 + 60) * 4 =
        // 280240. Row 70 crosses the first sample, drawn from y = 60 at size 20. The reference
        // pixel (50, 50) lies inside the panel, clear of its rounded corner and of the text, and
        // only the red bytes are compared.
        const uint8_t* px = &frame.rgba[(70 * 1000 + x) * 4];
        differing += px[0] != frame.rgba[(50 * 1000 + 50) * 4];
    }
    EXPECT_GT(differing, 20);
}

}  // namespace
}  // namespace nv

namespace nv {
namespace {

TEST_F(Gui, AutomationScriptSizeAndParseError) {
    fs::create_directories(dir_);
    std::string good = dir_ + "/good.json", bad = dir_ + "/bad.json";
    // The temporary stream closes at the end of the statement, so the script is complete on disk
    // before the program starts.
    std::ofstream(good) << R"({"steps": [], "window": [800, 600]})";
    std::ofstream(bad) << R"({"steps": [)";
    std::string cfg = dir_ + "/cfg";

    Child c = start({{"NORVALEN_CONFIG_DIR", cfg.c_str()}, {"NORVALEN_RENDERER", "software"},
                     {"NORVALEN_AUTOMATION", good.c_str()}});
    WindowSeen w;
    EXPECT_TRUE(wait_for([&] {
        w = find_window();
        return w.width > 0;
    }));
    EXPECT_EQ(w.width, 800);
    EXPECT_EQ(w.height, 600);
    // The second start shares this config directory, so the marker has to be gone before the stop.
    // Left behind, it would spoil the check that a malformed script leaves none.
    EXPECT_TRUE(wait_for([&] { return !fs::exists(fs::path(cfg) / "starting"); }));
    stop(c.pid);
    ::close(c.err_fd);
    wait_for([] { return find_window().width == 0; }, 5s);

    // A malformed script: exit code 2, the error line, and no marker left
    // behind to push the next start onto a worse renderer.
    Child b = start({{"NORVALEN_CONFIG_DIR", cfg.c_str()}, {"NORVALEN_AUTOMATION", bad.c_str()}});
    int status = -1;
    ::waitpid(b.pid, &status, 0);
    std::string err = read_all(b.err_fd);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2);
    EXPECT_NE(err.find("automation script error: "), std::string::npos) << err;
    EXPECT_FALSE(fs::exists(fs::path(cfg) / "starting"));
    EXPECT_FALSE(fs::exists(fs::path(cfg) / "renderer"));
}

}  // namespace
}  // namespace nv

namespace nv {
namespace {

// The real window with the App: a file dropped on it (an SDL drop event, as
// the window system delivers it) opens in a tab. The frame with its tab is
// kept as a screenshot.
struct DropSeen {
    std::vector<std::optional<std::string>> paths;
    kit::CapturedFrame frame;
};

// Passes every callback on to the real window and acts after its ui call. The drop is sent at
// frame 3, the first frame with a document is noted, and the capture is requested three frames
// later: a document first seen at frame 7 is captured from frame 10.
class DropProbe final : public kit::ShellApp {
public:
    DropProbe(kit::ShellCreation& c, std::string dropped, DropSeen& seen)
        : inner_(c, {}, ""), dropped_(std::move(dropped)), seen_(seen) {}
    void raw_input(const kit::FrameInfo& i) override { inner_.raw_input(i); }
    void logic(const kit::FrameInfo& i) override { inner_.logic(i); }
    void ui(const kit::FrameInfo& i) override {
        inner_.ui(i);
        if (i.completed_frames == 3) {
            SDL_Event e{};
            e.type = SDL_DROPFILE;
            // The receiver of a drop event frees the name with SDL_free, so it must come from
            // SDL's own allocator.
            e.drop.file = SDL_strdup(dropped_.c_str());
            SDL_PushEvent(&e);
        }
        if (!opened_at_ && !inner_.app().documents.empty()) opened_at_ = i.completed_frames;
        if (opened_at_ && i.completed_frames == *opened_at_ + 3) {
            seen_.paths.clear();
            for (const auto& d : inner_.app().documents) seen_.paths.push_back(d.path);
            kit::Shell::current()->capture_next_frame([this](kit::CapturedFrame f) {
                seen_.frame = std::move(f);
                kit::Shell::current()->quit();
            });
        }
        // Gives up if the file never opens, so that the test fails on its empty results and does
        // not hang.
        if (i.completed_frames > 600) kit::Shell::current()->quit();
        gui_repaint();
    }
    kit::Rgba clear_color() const override { return inner_.clear_color(); }

private:
    // Keeps frames coming when nothing else asks for one; the steps above count frames and would
    // otherwise stall.
    void gui_repaint() { inner_.gui().repaint().request_after(0.02); }
    ui::AppWindow inner_;
    std::string dropped_;
    DropSeen& seen_;
    std::optional<uint64_t> opened_at_;
};

TEST_F(Gui, DroppedFileOpensInATab) {
    fs::create_directories(dir_ + "/cfg");
    std::string file = dir_ + "/dropped.rkt";
    std::ofstream(file) << "#lang racket\n(define (greet name) (string-append \"hello \" name))\n";
    ::setenv("NORVALEN_CONFIG_DIR", (dir_ + "/cfg").c_str(), 1);
    kit::WindowOptions o;
    o.backend = kit::Backend::Software;
    DropSeen seen;
    auto st = kit::run_shell(o, kit::default_font_definitions(),
                            [&](kit::ShellCreation& c) { return std::make_unique<DropProbe>(c, file, seen); });
    ::unsetenv("NORVALEN_CONFIG_DIR");
    // The variable has been cleared before this point, because a failed ASSERT leaves the function
    // at once and would let the setting leak into later tests.
    ASSERT_TRUE(st) << st.error();
    ASSERT_EQ(seen.paths.size(), 1u);
    EXPECT_EQ(seen.paths[0], file);
    ASSERT_GT(seen.frame.width, 0);
    std::string png = std::string(NV_BINARY_DIR) + "/screenshots/dropped-file.png";
    fs::create_directories(fs::path(png).parent_path());
    EXPECT_TRUE(kit::write_png(png, seen.frame));
}

}  // namespace
}  // namespace nv

namespace nv {
namespace {

// The real window with the App and a document: the find panel at its second
// of five matches, then the completion list of a local name, each kept as a
// screenshot.
struct PopupShots {
    kit::CapturedFrame find, completion;
    std::string counter;
    std::vector<std::string> rows;
};

// Drops a file as DropProbe does, but then follows a schedule counted from the frame in which the
// document appeared.
class PopupProbe final : public kit::ShellApp {
public:
    PopupProbe(kit::ShellCreation& c, std::string file, PopupShots& shots)
        : inner_(c, {}, ""), file_(std::move(file)), shots_(shots) {}
    void raw_input(const kit::FrameInfo& i) override { inner_.raw_input(i); }
    void logic(const kit::FrameInfo& i) override { inner_.logic(i); }
    void ui(const kit::FrameInfo& i) override {
        inner_.ui(i);
        const uint64_t f = i.completed_frames;
        if (f == 3) {
            SDL_Event e{};
            e.type = SDL_DROPFILE;
            e.drop.file = SDL_strdup(file_.c_str());
            SDL_PushEvent(&e);
        }
        if (!opened_at_ && !inner_.app().documents.empty()) opened_at_ = f;
        if (opened_at_) step(f - *opened_at_);
        if (f > 900) kit::Shell::current()->quit();
        inner_.gui().repaint().request_after(0.02);
    }
    kit::Rgba clear_color() const override { return inner_.clear_color(); }

private:
    // `n` is 0 in the frame where the document was first seen. The find panel opens at 3 and is
    // captured at 8, and the completion list opens at 14 and is captured at 18. The gaps leave
    // frames for each change to be drawn, and closing the panel at 10 keeps it out of the second
    // picture.
    void step(uint64_t n) {
        // An element 0 exists because `step` is called only after a document has been seen.
        EditorView& v = inner_.app().documents[0].editor;
        if (n == 3) {
            v.select_range(0, 0);
            v.open_find(false);
            v.find_query = "name";
            // From the start of the text, the first call reaches match 1 and the second match 2,
            // hence the "2 of 5" that the test expects.
            v.goto_find_match(true);
            v.goto_find_match(true);
        }
        if (n == 8) {
            // Read in the frame that requests the capture, so that counter and picture describe
            // the same state.
            shots_.counter = find::counter_text(v.find_matches, v.find_current);
            kit::Shell::current()->capture_next_frame([this](kit::CapturedFrame fr) { shots_.find = std::move(fr); });
        }
        if (n == 10) v.close_find();
        if (n == 14) {
            // The text ends in "(gre" without a line break, so its end is right behind the prefix
            // to complete.
            const uint64_t end = v.document.buffer.len_chars();
            v.select_range(end, end);
            v.update_completions(false);
        }
        if (n == 18) {
            // Without a list the rows stay empty, and the test stops at its size check before it
            // indexes them.
            if (v.completion)
                for (const CompletionRow& r : v.completion->rows) shots_.rows.push_back(r.text);
            kit::Shell::current()->capture_next_frame([this](kit::CapturedFrame fr) {
                shots_.completion = std::move(fr);
                kit::Shell::current()->quit();
            });
        }
    }
    ui::AppWindow inner_;
    std::string file_;
    PopupShots& shots_;
    std::optional<uint64_t> opened_at_;
};

TEST_F(Gui, FindPanelAndCompletionPopupScreenshots) {
    fs::create_directories(dir_ + "/cfg");
    std::string file = dir_ + "/greet.rkt";
    // "name" occurs twice in each of the first two definitions and once in the third, five times
    // in all. Of the defined functions, `greet` and `greeting` begin with "gre" and `shout` does
    // not.
    std::ofstream(file) << "#lang racket\n"
                           "(define (greet name) (string-append \"hello \" name))\n"
                           "(define (greeting name) (greet name))\n"
                           "(define (shout who) (string-upcase (greet name)))\n"
                           "(gre";
    ::setenv("NORVALEN_CONFIG_DIR", (dir_ + "/cfg").c_str(), 1);
    kit::WindowOptions o;
    o.backend = kit::Backend::Software;
    PopupShots shots;
    auto st = kit::run_shell(o, kit::default_font_definitions(),
                            [&](kit::ShellCreation& c) { return std::make_unique<PopupProbe>(c, file, shots); });
    ::unsetenv("NORVALEN_CONFIG_DIR");
    ASSERT_TRUE(st) << st.error();
    EXPECT_EQ(shots.counter, "2 of 5");
    ASSERT_GE(shots.rows.size(), 2u);
    EXPECT_EQ(shots.rows[0], "greet");
    EXPECT_EQ(shots.rows[1], "greeting");
    ASSERT_GT(shots.find.width, 0);
    ASSERT_GT(shots.completion.width, 0);
    const std::string dir = std::string(NV_BINARY_DIR) + "/screenshots";
    fs::create_directories(dir);
    EXPECT_TRUE(kit::write_png(dir + "/find-panel.png", shots.find));
    EXPECT_TRUE(kit::write_png(dir + "/completion-popup.png", shots.completion));
}


// Without a window manager nothing moves the window: the test stands in for
// one, holding the root's substructure redirect, and reads the request that
// a title-bar drag sends.
TEST_F(Gui, TitleBarDragSendsTheMoveRequestToTheRoot) {
    // Two connections play two clients: `wm` listens as the window manager and `app` owns the
    // window and sends the request.
    Display* wm = XOpenDisplay(nullptr);
    Display* app = XOpenDisplay(nullptr);
    ASSERT_TRUE(wm && app);
    // X grants the substructure redirect to one client at a time, so no window manager may be
    // running. The sync makes sure the selection is in force before the other connection sends
    // anything.
    XSelectInput(wm, DefaultRootWindow(wm), SubstructureRedirectMask | SubstructureNotifyMask);
    XSync(wm, 0);
    Window w = XCreateSimpleWindow(app, DefaultRootWindow(app), 0, 0, 100, 60, 0, 0, 0);
    XSync(app, 0);
    ASSERT_TRUE(platform::send_move_resize(app, platform::move_request(w, 321, 45)));
    // Atoms belong to the server, not to a connection, so this value matches the one in a message
    // sent through `app`.
    const Atom type = XInternAtom(wm, "_NET_WM_MOVERESIZE", 0);
    bool seen = false;
    // Looks up to 200 times with 10 ms between, about two seconds. XPending guards XNextEvent,
    // which would block on an empty queue.
    for (int i = 0; i < 200 && !seen; ++i) {
        while (XPending(wm)) {
            XEvent ev;
            XNextEvent(wm, &ev);
            // The selection also reports other events, such as the creation of the window above,
            // and these are skipped.
            if (ev.type != ClientMessage || ev.xclient.message_type != type) continue;
            seen = true;
            EXPECT_EQ(ev.xclient.window, w);
            EXPECT_EQ(ev.xclient.format, 32);
            EXPECT_EQ(ev.xclient.data.l[0], 321);
            EXPECT_EQ(ev.xclient.data.l[1], 45);
            EXPECT_EQ(ev.xclient.data.l[2], 8) << "_NET_WM_MOVERESIZE_MOVE";
            EXPECT_EQ(ev.xclient.data.l[3], 1) << "the primary button";
            EXPECT_EQ(ev.xclient.data.l[4], 1) << "a normal application";
        }
        if (!seen) std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(seen);
    // A missing display or window is an error, not a crash.
    EXPECT_FALSE(platform::send_move_resize(nullptr, platform::move_request(w, 0, 0)));
    EXPECT_FALSE(platform::send_move_resize(app, platform::move_request(0, 0, 0)));
    XDestroyWindow(app, w);
    XCloseDisplay(app);
    XCloseDisplay(wm);
}

}  // namespace
}  // namespace nv
