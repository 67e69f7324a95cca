#pragma once

// Path helpers the sidebar views share: the short name messages quote for a
// file or folder, and whether a dragged entry may be dropped into a folder.

#include <string>
#include <string_view>

namespace nv::sidebar {

// The last component, or the whole path for "/" and paths ending in "..";
// bytes that are not UTF-8 become U+FFFD.
std::string path_display_name(std::string_view path);

// False when `into` is `from` or lies inside it, or is the folder `from`
// already lies in. Paths compare by components: repeated slashes and "."
// do not count.
bool drop_allowed(std::string_view from, std::string_view into);

}  // namespace nv::sidebar
