#pragma once

// The terminal tabs of the docks: each one's shell session and the GUI
// identity of its view. App::new_terminal (zoom_dock.cpp) opens them.

#include <cstdint>
#include <vector>

#include "terminal/terminal.h"

namespace nv {

// One terminal tab: its session, its id (from next_document_id), the GUI
// identity of its view (tested for keyboard focus) and whether it takes the
// keyboard focus when its panel is next drawn.
struct TerminalTab {
    TerminalSession session;
    std::uint64_t id = 0;
    std::uint32_t view_id = 0;
    bool focus_requested = false;
};

struct Terminals {
    std::vector<TerminalTab> tabs;
};

}  // namespace nv
