#pragma once

// Finding an installed font file for characters the program's own fonts
// lack (scripts such as Devanagari), through fontconfig, with the Debian
// package paths as a last resort.

#include <optional>
#include <string>
#include <string_view>

namespace nv::platform {

// A font file (and face index) whose character map holds every char of
// `chars`; none when no installed font does.
struct FontFile {
    std::string path;
    int face_index = 0;
    bool operator==(const FontFile&) const = default;
};
std::optional<FontFile> font_file_covering(std::u32string_view chars);

}  // namespace nv::platform
