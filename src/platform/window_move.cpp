/*
 * Asks the window manager to move or lower a window, and reads drag messages that arrive from
 * other programs. For a move, the pointer position is queried, packed by move_request and handed
 * to send_move_resize, which gives up the pointer grab before it sends. No state is kept between
 * calls: the display comes in as an untyped pointer and stays the caller's to close. Success means
 * that a message was sent, not that a window manager acted on it.
 */
#include "platform/window_move.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
// Xlib names its int result "Status"; ours is the expected type.
#undef Status

namespace nv::platform {

MoveResizeRequest move_request(unsigned long window, long x_root, long y_root) {
    MoveResizeRequest r;
    r.window = window;
    r.x_root = x_root;
    r.y_root = y_root;
    return r;
}

// Also refuses a zero window on behalf of start_window_move, which checks only the display itself.
Status send_move_resize(void* display, const MoveResizeRequest& r) {
    auto* dpy = static_cast<Display*>(display);
    if (!dpy || !r.window) return std::unexpected(std::string("no X11 window to move"));
    const Atom type = XInternAtom(dpy, "_NET_WM_MOVERESIZE", False);
    if (type == None) return std::unexpected(std::string("the X server has no _NET_WM_MOVERESIZE atom"));
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = r.window;
    ev.xclient.message_type = type;
    // Format 32 makes Xlib take the data as five longs, which is why the request's fields are
    // long.
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = r.x_root;
    ev.xclient.data.l[1] = r.y_root;
    ev.xclient.data.l[2] = r.direction;
    ev.xclient.data.l[3] = r.button;
    ev.xclient.data.l[4] = r.source;
    // The press that started the drag holds an implicit grab: the window
    // manager cannot take the pointer while it lasts.
    XUngrabPointer(dpy, CurrentTime);
    // The two masks are the ones a window manager selects on the root window, so the event reaches
    // it. A zero result means Xlib could not encode the event.
    const Status sent = XSendEvent(dpy, DefaultRootWindow(dpy), False,
                                   SubstructureRedirectMask | SubstructureNotifyMask, &ev)
                            ? Status{}
                            : std::unexpected(std::string("the move request could not be sent"));
    // Xlib buffers requests; without the flush the message could wait until some later call
    // empties the buffer.
    XFlush(dpy);
    return sent;
}

Status start_window_move(void* display, unsigned long window) {
    auto* dpy = static_cast<Display*>(display);
    if (!dpy) return std::unexpected(std::string("no X11 display"));
    Window root_return = 0, child_return = 0;
    int x_root = 0, y_root = 0, x = 0, y = 0;
    unsigned int mask = 0;
    XQueryPointer(dpy, DefaultRootWindow(dpy), &root_return, &child_return, &x_root, &y_root, &x, &y, &mask);
    return send_move_resize(dpy, move_request(window, x_root, y_root));
}

Status keep_window_below(void* display, unsigned long window) {
    auto* dpy = static_cast<Display*>(display);
    if (!dpy || !window) return std::unexpected(std::string("no X11 window"));
    const Atom state = XInternAtom(dpy, "_NET_WM_STATE", False);
    const Atom below = XInternAtom(dpy, "_NET_WM_STATE_BELOW", False);
    // Appending keeps the states the property already lists. The property serves a window that is
    // not mapped yet, the message below one that is, so both are made.
    XChangeProperty(dpy, window, state, XA_ATOM, 32, PropModeAppend, reinterpret_cast<const unsigned char*>(&below), 1);
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = window;
    ev.xclient.message_type = state;
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = 1;  // _NET_WM_STATE_ADD
    ev.xclient.data.l[1] = static_cast<long>(below);
    ev.xclient.data.l[3] = 1;  // a normal application
    XSendEvent(dpy, DefaultRootWindow(dpy), False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
    XFlush(dpy);
    return {};
}

// XdndPosition repeats while the pointer moves, so one drag can give entered many times before a
// single left.
std::optional<DragOver> xdnd_drag_state(const void* xevent) {
    const auto* ev = static_cast<const XEvent*>(xevent);
    if (!ev || ev->type != ClientMessage || !ev->xclient.display) return std::nullopt;
    // The atoms exist once any drag source interned them; asking with
    // only_if_exists spares the server new ones.
    Display* dpy = ev->xclient.display;
    const Atom type = ev->xclient.message_type;
    auto is = [&](const char* name) {
        const Atom a = XInternAtom(dpy, name, True);
        return a != None && a == type;
    };
    if (is("XdndEnter") || is("XdndPosition")) return DragOver::entered;
    if (is("XdndLeave") || is("XdndDrop")) return DragOver::left;
    return std::nullopt;
}

}  // namespace nv::platform
