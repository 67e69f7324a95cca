// Pictures read from the X11 CLIPBOARD selection of another program (xclip
// as the owner). Needs an X display: skipped without one (the window tests
// run it under Xvfb).

#include "platform/x11_clipboard.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <X11/Xlib.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace nv {
namespace {

const char* kPicture = "/usr/share/racket/pkgs/draw-doc/scribblings/draw/fire.png";

std::vector<std::uint8_t> file_bytes(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The window owning the CLIPBOARD selection now (None when nobody does).
Window clipboard_owner(Display* display) {
    return XGetSelectionOwner(display, XInternAtom(display, "CLIPBOARD", False));
}

// xclip owning the clipboard with `type` content from `path` until stopped.
class Owner {
public:
    Owner(const std::string& type, const std::string& path) {
        Display* display = XOpenDisplay(nullptr);
        const Window before = display ? clipboard_owner(display) : None;
        std::vector<std::string> args{"xclip", "-quiet", "-selection", "clipboard", "-t", type, "-i", path};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
        if (posix_spawnp(&pid_, "xclip", &fa, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&fa);
        // xclip takes the selection some time after it starts: wait until a
        // new owner holds it (a loaded machine can take seconds).
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (display && pid_ > 0 && std::chrono::steady_clock::now() < deadline) {
            const Window now = clipboard_owner(display);
            if (now != None && now != before) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (display) XCloseDisplay(display);
    }
    ~Owner() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    bool started() const { return pid_ > 0; }

private:
    pid_t pid_ = -1;
};

class X11Clipboard : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
    }
};

TEST_F(X11Clipboard, ReadsThePictureAnotherProgramOffers) {
    Owner owner("image/png", kPicture);
    ASSERT_TRUE(owner.started());
    auto picture = x11_clipboard::read_picture();
    ASSERT_TRUE(picture) << picture.error();
    EXPECT_EQ(picture->type, "image/png");
    EXPECT_EQ(picture->bytes, file_bytes(kPicture));
    // Past the byte cap: refused.
    auto capped = x11_clipboard::read_picture(x11_clipboard::kDeadline, 100);
    ASSERT_FALSE(capped);
    EXPECT_EQ(capped.error(), "The clipboard's picture is too large.");
}

TEST_F(X11Clipboard, TextIsNoPicture) {
    const std::string text = ::testing::TempDir() + "/clip.txt";
    std::ofstream(text) << "just words";
    Owner owner("UTF8_STRING", text);
    ASSERT_TRUE(owner.started());
    auto picture = x11_clipboard::read_picture();
    ASSERT_FALSE(picture);
    EXPECT_EQ(picture.error(), "The clipboard holds no picture.");
}

}  // namespace
}  // namespace nv
