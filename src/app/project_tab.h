#pragma once

// One project tab: a folder (or none) and its own documents. While it is
// current its Workspace and documents live in the App; the entry keeps them
// only while the tab is inactive.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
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

// The process-wide tab-id counter: one more than the last id given.
std::uint64_t next_project_tab_id();

}  // namespace nv
