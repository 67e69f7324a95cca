/*
 * Decides whether a reported location and a document name the same file, trying the cheap
 * comparison of spellings first and canonical paths from the disk second.
 */
#include "app/srcloc_match.h"

#include <algorithm>

#include "platform/dir.h"
#include "platform/fs.h"

namespace nv::racket_ui {

namespace {

std::string forward_slashes(std::string path) {
    std::ranges::replace(path, '\\', '/');
    return path;
}

bool equal_as_paths(const std::string& a, const std::string& b) {
    return a == b || platform::same_path(forward_slashes(a), forward_slashes(b));
}

}  // namespace

std::optional<std::string> srcloc_file(const Srcloc& loc, const std::optional<std::string>& base_folder) {
    if (!loc.path) return std::nullopt;
    std::string path = forward_slashes(*loc.path);
    // Tested after the slashes are turned, so a path that began with a backslash counts as
    // absolute and is not joined.
    if (!path.starts_with('/') && base_folder) path = platform::join(*base_folder, path);
    return path;
}

bool srcloc_in_document(const Srcloc& loc, const std::optional<std::string>& document_path) {
    if (!loc.path) return true;
    if (!document_path) return false;
    if (equal_as_paths(*loc.path, *document_path)) return true;
    const auto file = srcloc_file(loc, platform::containing_folder(*document_path));
    const auto resolved = platform::canonical_path(*file);
    // A location that cannot be resolved matches nothing, while the document's own path falls back
    // to its given spelling.
    if (!resolved) return false;
    const std::string document = platform::canonical_path(*document_path).value_or(*document_path);
    return equal_as_paths(*resolved, document);
}

bool srcloc_in_document(const OpenDocument& doc, const Srcloc& loc) { return srcloc_in_document(loc, doc.path); }

}  // namespace nv::racket_ui
