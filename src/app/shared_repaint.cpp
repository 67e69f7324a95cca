/*
 * Hands out repaint callbacks that share ownership of a mutex and a GUI pointer. The destructor
 * clears the pointer under that mutex, and each callback tests it under the same lock before
 * calling.
 */
#include "app/shared_repaint.h"

#include "app/app.h"

namespace nv {

SharedRepaint::SharedRepaint(GuiLink* gui) : link_(std::make_shared<Link>()) { link_->gui = gui; }

SharedRepaint::~SharedRepaint() {
    // Waits for a request in progress: after this no thread reaches the link.
    std::lock_guard lock(link_->mutex);
    link_->gui = nullptr;
}

Repaint SharedRepaint::handle() const {
    // The captured shared_ptr keeps the mutex alive after the owner is destroyed.
    return [link = link_] {
        std::lock_guard lock(link->mutex);
        if (link->gui) link->gui->request_repaint();
    };
}

Repainter SharedRepaint::repainter() const {
    Repainter r;
    r.repaint = handle();
    r.repaint_after = [link = link_](std::chrono::milliseconds d) {
        std::lock_guard lock(link->mutex);
        if (link->gui) link->gui->request_repaint_after(static_cast<double>(d.count()) / 1000.0);
    };
    return r;
}

}  // namespace nv
