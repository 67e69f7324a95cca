#include "app/project_tab.h"

#include <atomic>

namespace nv {

namespace {
std::atomic<std::uint64_t> last_tab_id{0};
}  // namespace

std::uint64_t next_project_tab_id() { return last_tab_id.fetch_add(1) + 1; }

ProjectTab ProjectTab::empty() {
    ProjectTab tab;
    tab.id = next_project_tab_id();
    return tab;
}

}  // namespace nv
