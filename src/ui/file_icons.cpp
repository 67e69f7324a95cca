#include "ui/file_icons.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "kit/image_cache.h"

namespace nv::file_icons {

namespace {

// One document outline with a folded corner stands for every file kind.
constexpr std::string_view kDocumentSvg =
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24">)"
    R"(<path fill="#90a4ae" d="M6 2h8l6 6v12a2 2 0 0 1-2 2H6a2 2 0 0 1-2-2V4a2 2 0 0 1 2-2z"/>)"
    R"(<path fill="#cfd8dc" d="M14 2v6h6z"/></svg>)";

bool ends_with_any(std::string_view name, std::initializer_list<std::string_view> exts) {
    for (std::string_view e : exts)
        if (name.size() > e.size() && name.ends_with(e)) return true;
    return false;
}

}  // namespace

FileIcon icon_for_file(std::string_view file_name) {
    if (ends_with_any(file_name, {".rkt", ".rktl", ".rktd", ".scm", ".ss", ".scrbl"})) return {"racket", kDocumentSvg};
    if (ends_with_any(file_name, {".md", ".txt"})) return {"document", kDocumentSvg};
    return {"file", kDocumentSvg};
}

ImTextureID texture(kit::GuiContext& gui, const FileIcon& icon, float side) {
    ImageCache& cache = gui.images();
    const std::string uri = "bytes://material/" + icon.name;
    auto id = cache.find(uri);
    if (!id) {
        auto added = cache.add(uri, std::vector<std::uint8_t>(icon.svg.begin(), icon.svg.end()));
        if (!added) return nullptr;
        id = *added;
    }
    // One decode per icon serves every size it is drawn at (16 in tabs, 15 in
    // the status bar): the cache keeps a single size per image.
    const float scale = ImGui::GetIO().DisplayFramebufferScale.y > 0 ? ImGui::GetIO().DisplayFramebufferScale.y : 1.0f;
    const auto px = static_cast<std::uint32_t>(std::lround(std::max(side, 32.0f) * std::max(scale, 1.0f)));
    auto tex = cache.texture(*id, px, px);
    return tex ? static_cast<ImTextureID>(*tex) : nullptr;
}

}  // namespace nv::file_icons
