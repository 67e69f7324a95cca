#pragma once

// The icon of a file by its name, as an image the kit draws: a name among
// the program's icons and its SVG text, registered as "bytes://material/"
// followed by the name.

#include <string>
#include <string_view>

#include "kit/context.h"

namespace nv::file_icons {

struct FileIcon {
    std::string name;
    std::string_view svg;
};

FileIcon icon_for_file(std::string_view file_name);

// The icon's texture for a square of up to `side` points (decoded once at
// 32 points or more), registering its bytes on
// first use; null when it cannot be drawn (no renderer, a bad image).
ImTextureID texture(kit::GuiContext& gui, const FileIcon& icon, float side);

}  // namespace nv::file_icons
