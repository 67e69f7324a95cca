#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#undef Status
#undef None

#include <cstdlib>

#include "platform/window_move.h"

namespace nv::platform {
namespace {

// Needs an X server (run under Xvfb by the platform_x11_under_xvfb test).
class X11Window : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY") || !(dpy_ = XOpenDisplay(nullptr))) GTEST_SKIP() << "no X display";
        win_ = XCreateSimpleWindow(dpy_, DefaultRootWindow(dpy_), 0, 0, 100, 100, 0, 0, 0);
    }
    void TearDown() override {
        if (dpy_) {
            XDestroyWindow(dpy_, win_);
            XCloseDisplay(dpy_);
        }
    }
    XEvent client_message(const char* type) {
        XEvent ev{};
        ev.xclient.type = ClientMessage;
        ev.xclient.display = dpy_;
        ev.xclient.window = win_;
        ev.xclient.message_type = XInternAtom(dpy_, type, False);
        ev.xclient.format = 32;
        return ev;
    }
    Display* dpy_ = nullptr;
    Window win_ = 0;
};

// A drag of files is over the window from XdndEnter (and each
// XdndPosition) until XdndLeave or XdndDrop; other messages say nothing.
TEST_F(X11Window, XdndMessagesTellWhetherFilesAreDraggedOver) {
    struct Case {
        const char* type;
        std::optional<DragOver> state;
    } cases[] = {{"XdndEnter", DragOver::entered},
                 {"XdndPosition", DragOver::entered},
                 {"XdndLeave", DragOver::left},
                 {"XdndDrop", DragOver::left},
                 {"WM_PROTOCOLS", std::nullopt}};
    for (const Case& c : cases) {
        XEvent ev = client_message(c.type);
        EXPECT_EQ(xdnd_drag_state(&ev), c.state) << c.type;
    }
    XEvent motion{};
    motion.type = MotionNotify;
    EXPECT_EQ(xdnd_drag_state(&motion), std::nullopt);
    EXPECT_EQ(xdnd_drag_state(nullptr), std::nullopt);
}

// The window carries _NET_WM_STATE_BELOW (and the window manager, were
// there one, was asked for it).
TEST_F(X11Window, KeptBelow) {
    ASSERT_TRUE(keep_window_below(dpy_, win_));
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    ASSERT_EQ(XGetWindowProperty(dpy_, win_, XInternAtom(dpy_, "_NET_WM_STATE", False), 0, 16, False, XA_ATOM, &type,
                                 &format, &count, &after, &data),
              0);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(reinterpret_cast<Atom*>(data)[0], XInternAtom(dpy_, "_NET_WM_STATE_BELOW", False));
    XFree(data);
    EXPECT_FALSE(keep_window_below(dpy_, 0));
}

}  // namespace
}  // namespace nv::platform
