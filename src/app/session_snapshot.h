#pragma once

// What the next start restores: the project tabs with their files, the
// active tab, the dock layout and the zoom factors. The frame logic writes
// session.json once the snapshot has changed and then stayed the same for
// 0.75 s; the save hook writes it every 30 s and at exit. Neither writes
// while an automation run is present. App::collect_session and
// App::save_session (the one write) are declared in app.h.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "config/layout.h"
#include "config/session.h"

namespace nv {

class App;

// The App's session bookkeeping.
struct SessionBookkeeping {
    // JSON text of the last snapshot written; empty at start.
    std::string written_json;
    // A changed snapshot waiting to settle, with the GUI time it was first
    // seen.
    std::optional<std::string> pending_json;
    double pending_since = 0.0;
    // GUI time of the last check.
    double check_time = 0.0;
    bool save_failed = false;
};

namespace session {

inline constexpr double kCheckInterval = 0.25;
inline constexpr double kSettleTime = 0.75;

// The layout to save: every Terminal item removed from the three docks and
// each dock's active index lowered to its last remaining item (0 when none
// remains).
Layout layout_without_terminals(const Layout& layout);

// The saved file list of one tab and the active index into it. `paths`
// holds one optional path per document in tab order; documents without a
// file, and paths that cannot be written (not UTF-8), are left out, and
// the active index names the active document's entry in that list (for an
// untitled active document, the nearest file document before it, else 0).
struct TabFiles {
    std::vector<std::string> files;
    std::uint64_t active = 0;
};
TabFiles tab_files(const std::vector<std::optional<std::string>>& paths, std::uint64_t active);

// Frame-logic step: when no automation run is present, no write failed and
// 0.25 s have passed since the last check, compares the snapshot with the
// one written and writes it once it has settled.
void tick(App& app);

}  // namespace session
}  // namespace nv
