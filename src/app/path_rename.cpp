#include "app/path_rename.h"

#include <sys/stat.h>

#include <map>

#include "app/app.h"
#include "app/projects.h"
#include "platform/dir.h"
#include "platform/fs.h"
#include "workspace/workspace.h"

namespace nv::path_rename {

namespace {

// The number of leading components of `path` that `base` covers, or none.
std::optional<std::size_t> covered(std::string_view path, std::string_view base) {
    auto p = platform::path_components(path);
    auto b = platform::path_components(base);
    if (b.empty() || b.size() > p.size()) return std::nullopt;
    for (std::size_t i = 0; i < b.size(); ++i)
        if (p[i] != b[i]) return std::nullopt;
    return b.size();
}

}  // namespace

bool is_under(std::string_view path, std::string_view base) { return covered(path, base).has_value(); }

std::optional<std::string> rebase(std::string_view path, std::string_view old_base, std::string_view new_base) {
    auto n = covered(path, old_base);
    if (!n) return std::nullopt;
    auto p = platform::path_components(path);
    std::string out(new_base);
    for (std::size_t i = *n; i < p.size(); ++i) {
        if (out.empty() || out.back() != '/') out += '/';
        out += p[i];
    }
    return out;
}

std::string rebase_or_keep(std::string_view path, std::string_view old_base, std::string_view new_base) {
    if (auto r = rebase(path, old_base, new_base)) return *r;
    return std::string(path);
}

}  // namespace nv::path_rename

namespace nv {

IoStatus App::apply_rename(const std::string& from, const std::string& to) {
    // The source's own attributes, not those of a link's target.
    struct stat st{};
    if (::lstat(from.c_str(), &st) != 0) return std::unexpected(platform::last_error());
    // Paths are stored canonical, so the base is too.
    std::string old_base = platform::canonical_path(from).value_or(from);
    // Never replaces an existing entry.
    if (auto r = file_safety::safe_rename(from, to); !r) return r;
    // Moving a link moves no file that a path names.
    if (S_ISLNK(st.st_mode)) {
        if (workspace) workspace->refresh();
        return {};
    }
    std::string new_base = platform::canonical_path(to).value_or(to);
    auto move = [&](std::optional<std::string>& path) {
        if (path) path = path_rename::rebase_or_keep(*path, old_base, new_base);
    };
    // The other project tabs: documents, then a moved root with a fresh
    // workspace (which starts inactive, as every parked workspace).
    for (std::size_t i = 0; i < project_tabs.size(); ++i) {
        if (i == current_project) continue;
        ProjectTab& tab = project_tabs[i];
        for (auto& d : tab.documents) move(d.path);
        if (tab.root && path_rename::is_under(*tab.root, old_base)) {
            tab.root = path_rename::rebase_or_keep(*tab.root, old_base, new_base);
            tab.workspace = Workspace::open(*tab.root, projects::repainter_for(*this));
            tab.workspace->set_active(false);
        }
    }
    // The current documents keep everything but their path.
    for (auto& d : documents) move(d.path);
    // Zoom levels follow their files.
    std::map<std::string, float> moved_zooms;
    for (auto& [path, zoom] : zooms) moved_zooms[path_rename::rebase_or_keep(path, old_base, new_base)] = zoom;
    zooms = std::move(moved_zooms);
    // Moved folders stay expanded at their new place.
    if (workspace) {
        std::vector<std::string> moved;
        for (auto it = workspace->expanded.begin(); it != workspace->expanded.end();) {
            if (auto r = path_rename::rebase(*it, old_base, new_base)) {
                moved.push_back(workspace::path_key(*r));
                it = workspace->expanded.erase(it);
            } else {
                ++it;
            }
        }
        for (auto& k : moved) workspace->expanded.insert(std::move(k));
        workspace->refresh();
    }
    return {};
}

}  // namespace nv
