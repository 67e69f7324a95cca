#include "kit/region_lookup.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <string>

#include "kit/region.h"

namespace nv::kit::region {

uint32_t id_in_window(std::string_view window, std::string_view label, uint32_t salt) {
    const std::string name(window);
    const ImGuiWindow* w = ImGui::FindWindowByName(name.c_str());
    if (!w) return 0;
    // A window's ids are seeded with its own id.
    ImGui::PushOverrideID(w->ID);
    const uint32_t out = id(label, salt);
    ImGui::PopID();
    return out;
}

}  // namespace nv::kit::region
