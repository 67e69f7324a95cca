#pragma once

// Keeping every place that names a file or folder pointing at it after it
// was renamed or moved (App::apply_rename lives in path_rename.cpp).

#include <optional>
#include <string>
#include <string_view>

namespace nv::path_rename {

// Whether `base` is a leading run of whole components of `path` ("/a/src"
// lies under "/a/src" and "/a", not under "/a/sr").
bool is_under(std::string_view path, std::string_view base);

// The path moved along with `old_base`: `new_base` when it is the base
// itself, else `new_base` joined with the rest after the base. None when
// the path does not lie under the old base.
std::optional<std::string> rebase(std::string_view path, std::string_view old_base, std::string_view new_base);

// rebase, or the path unchanged when it lies elsewhere.
std::string rebase_or_keep(std::string_view path, std::string_view old_base, std::string_view new_base);

}  // namespace nv::path_rename
