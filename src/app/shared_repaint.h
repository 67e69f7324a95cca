#pragma once

// Repaint requests for threads that may outlive the App (a detached index,
// search, compile or update thread still running when the window closes):
// their handles go quiet once the owner is gone, so no thread ever calls
// into a GUI link that has been destroyed.

#include <memory>
#include <mutex>

#include "racket/transport.h"
#include "workspace/workspace.h"

namespace nv {

class GuiLink;

class SharedRepaint {
public:
    explicit SharedRepaint(GuiLink* gui);
    ~SharedRepaint();
    SharedRepaint(const SharedRepaint&) = delete;
    SharedRepaint& operator=(const SharedRepaint&) = delete;
    // Callable from any thread, also after the owner has gone.
    Repaint handle() const;
    // The same, with the delayed request as well.
    Repainter repainter() const;

private:
    struct Link {
        std::mutex mutex;
        GuiLink* gui = nullptr;
    };
    std::shared_ptr<Link> link_;
};

}  // namespace nv
