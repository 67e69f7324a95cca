#pragma once

// One project tab: a folder (or none) and its own documents. While it is
// current its Workspace and documents live in the App; the entry keeps them
// only while the tab is inactive.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/open_document.h"
#include "workspace/workspace.h"

namespace nv {

struct ProjectTab {
    std::uint64_t id = 0;
    std::optional<std::string> root;
    std::optional<Workspace> workspace;
    std::vector<OpenDocument> documents;
    std::size_t active = 0;

    // A tab with no folder and no documents, with the next tab id.
    static ProjectTab empty();
};

// What the project tab bar draws for one tab.
struct ProjectTabSummary {
    std::string name;  // the root's last component, the whole root for a drive root, or "Untitled"
    std::optional<std::string> root;
    std::uint64_t id = 0;
    bool unsaved = false;
};

// What the tab bar was asked during one frame; carried out after the row is
// drawn. Close and activate name the tab by id, so a move in the same frame
// cannot redirect them to another tab.
struct ProjectTabRequests {
    std::optional<std::uint64_t> activate;
    std::optional<std::uint64_t> close;
    std::optional<std::pair<std::size_t, std::size_t>> move;  // source, target index
    std::optional<std::string> reveal;
    enum class WhatsNew : std::uint8_t { None, Show, Close };
    WhatsNew whats_new = WhatsNew::None;
};

// A tab coming back: what its documents had in flight at the language
// server is forgotten (a restart while it was parked may have lost it), and
// every document whose text differs from its last checked one is due for
// its background check at once when `online_check` is on.
void resume_checks(std::vector<OpenDocument>& documents, bool online_check);

// The name a tab shows for its root (none: "Untitled").
std::string project_tab_name(const std::optional<std::string>& root);

// The process-wide tab-id counter: one more than the last id given.
std::uint64_t next_project_tab_id();

}  // namespace nv
