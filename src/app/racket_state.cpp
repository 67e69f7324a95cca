#include "app/racket_state.h"

#include "app/app.h"

namespace nv {

RacketDocState::RacketDocState(std::uint64_t id)
    : document_id(id), input("", app::editor_gui_id("repl-input", id)) {}

SharedRepaint::SharedRepaint(GuiLink* gui) : link_(std::make_shared<Link>()) { link_->gui = gui; }

SharedRepaint::~SharedRepaint() {
    std::lock_guard lock(link_->mutex);
    link_->gui = nullptr;
}

Repaint SharedRepaint::handle() const {
    return [link = link_] {
        std::lock_guard lock(link->mutex);
        if (link->gui) link->gui->request_repaint();
    };
}

}  // namespace nv
