#pragma once

// Moving a window with the pointer on X11: the window manager does the move
// when asked with an EWMH _NET_WM_MOVERESIZE client message on the root
// window (the way a system frame's own title bar starts it). Without a
// window manager nothing moves.

#include <cstdint>
#include <optional>

#include "util/result.h"

namespace nv::platform {

// The client message's five data words.
struct MoveResizeRequest {
    unsigned long window = 0;
    long x_root = 0, y_root = 0;
    long direction = 8;  // _NET_WM_MOVERESIZE_MOVE
    long button = 1;     // the primary button
    long source = 1;     // a normal application
};

MoveResizeRequest move_request(unsigned long window, long x_root, long y_root);

// Releases the pointer grab (the window manager must take it) and sends the
// request to the root window of `display` (an Xlib Display*). The pointer
// position is read from the server.
Status start_window_move(void* display, unsigned long window);
// The same with a given request (tests).
Status send_move_resize(void* display, const MoveResizeRequest& request);

// Puts a window on the level below all others, for windows that must not
// cover the user's (an automation run's): EWMH _NET_WM_STATE_BELOW is added
// to its _NET_WM_STATE and asked of the window manager, which owns that
// property once the window is mapped.
Status keep_window_below(void* display, unsigned long window);

// A drag of files over the window, read from the XDND client messages a
// drag source sends (an Xlib XEvent*): XdndEnter and XdndPosition mean files
// are over the window, XdndLeave and XdndDrop that they are not any more.
// Anything else is none.
enum class DragOver { entered, left };
std::optional<DragOver> xdnd_drag_state(const void* xevent);

}  // namespace nv::platform
