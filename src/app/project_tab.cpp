/*
 * Gives project tabs their ids and display names, and readies a parked tab's documents for
 * background checks when it comes back.
 */
#include "app/project_tab.h"

#include <atomic>
#include <string_view>

#include "util/utf8.h"

namespace nv {

namespace {
std::atomic<std::uint64_t> last_tab_id{0};
}  // namespace

// fetch_add returns the value before the addition, so the first id is 1 and 0, the default in
// ProjectTab, is not handed out.
std::uint64_t next_project_tab_id() { return last_tab_id.fetch_add(1) + 1; }

std::string project_tab_name(const std::optional<std::string>& root) {
    if (!root) return "Untitled";
    std::string_view path = *root;
    while (path.size() > 1 && (path.back() == '/' || path.back() == '\\')) path.remove_suffix(1);
    // Either slash separates: "/home/proj/" gives "proj". "C:\" is stripped to "C:", which the
    // next test turns back into the whole root.
    const size_t cut = path.find_last_of("/\\");
    std::string_view name = cut == std::string_view::npos ? path : path.substr(cut + 1);
    // A root without a last component ("/", "C:\\") shows whole.
    if (name.empty() || (name.size() == 2 && name[1] == ':')) return utf8::encode(utf8::decode(*root));
    return utf8::encode(utf8::decode(name));
}

void resume_checks(std::vector<OpenDocument>& documents, bool online_check) {
    for (OpenDocument& d : documents) {
        d.racket.check_in_flight.reset();
        if (online_check && d.racket.check_version != d.editor.document.buffer.revision) d.racket.check_deadline = 0.0;
    }
}

ProjectTab ProjectTab::empty() {
    ProjectTab tab;
    tab.id = next_project_tab_id();
    return tab;
}

}  // namespace nv
