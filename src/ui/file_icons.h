#pragma once

// File and folder icons: the built-in Material icon theme (its mapping
// tables and SVG files, embedded at build time) and the lookups that give
// every file or folder name an icon. Callers show an icon as the image
// "bytes://material/<name>" with the SVG text as its bytes.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "kit/context.h"
#include "util/result.h"

namespace nv::file_icons {

// One embedded icon; both views point into static data.
struct SvgIcon {
    std::string_view name;  // e.g. "racket.svg"
    std::string_view svg;
    bool operator==(const SvgIcon&) const = default;
};

struct DirIcons {
    std::string collapsed;
    std::string expanded;
};

struct StringHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
template <class V>
using StringMap = std::unordered_map<std::string, V, StringHash, std::equal_to<>>;

// The theme as read from the icon-theme JSON (the first theme of the file).
struct ThemeJson {
    StringMap<std::string> file_icons;  // icon key -> icon path
    DirIcons directory_icons;
    StringMap<DirIcons> named_directory_icons;
    StringMap<std::string> file_suffixes;  // "rkt", "d.ts" -> icon key
    StringMap<std::string> file_stems;     // file name or stem -> icon key
};

// Reads an icon-theme family and keeps its first theme. A record key given
// twice, a missing field or a wrong type is an error; unknown keys are
// skipped, and in a map the later of two equal keys wins.
Result<ThemeJson> parse_theme(std::string_view json);

// The built-in theme, parsed on first use (thread-safe); a fault in the
// built-in text ends the program.
const ThemeJson& builtin_theme();

// The "bytes://" URI prefix of the icons.
inline constexpr std::string_view kUriPrefix = "bytes://material/";
std::string icon_uri(const SvgIcon& icon);

// The embedded icon named by the part of `path` after its last "/".
std::optional<SvgIcon> builtin_svg(std::string_view path);
std::optional<SvgIcon> icon_by_key(std::string_view key);
// Never fails: unknown names get "file.svg".
SvgIcon icon_for_file(std::string_view name);
SvgIcon icon_for_folder(std::string_view name, bool expanded);

// The icon's texture for a square of up to `side` points (decoded once at
// 32 points or more), registering its bytes on first use; null when it
// cannot be drawn (no renderer, a bad image).
ImTextureID texture(kit::GuiContext& gui, const SvgIcon& icon, float side);

// The number of embedded icons.
std::size_t builtin_count();

}  // namespace nv::file_icons
