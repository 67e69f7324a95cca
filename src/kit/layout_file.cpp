/*
 * Carries ImGui's settings text between the current context and a file: load reads and remembers
 * it, and save writes only text that differs from what was last read or written.
 */
#include "kit/layout_file.h"

#include <imgui.h>

#include <fmt/format.h>

#include "platform/file_safety.h"
#include "platform/fs.h"

namespace nv::kit {

std::optional<std::string> LayoutFile::load() {
    if (path_.empty()) return std::nullopt;
    auto text = platform::read_config_file(path_);
    if (!text) {
        if (text.error().not_found()) return std::nullopt;
        refused_ = true;
        return fmt::format("Could not read {}: {}", path_, text.error().message);
    }
    ImGui::LoadIniSettingsFromMemory(text->data(), text->size());
    on_disk_ = std::move(*text);
    return std::nullopt;
}

void LayoutFile::save(bool now) {
    if (!ImGui::GetCurrentContext()) return;
    ImGuiIO& io = ImGui::GetIO();
    if (!now && !io.WantSaveIniSettings) return;
    // ImGui leaves this flag for the application to clear, so it is lowered even when no file is
    // kept.
    io.WantSaveIniSettings = false;
    if (path_.empty() || refused_) return;
    std::size_t size = 0;
    const char* data = ImGui::SaveIniSettingsToMemory(&size);
    std::string text(data ? data : "", data ? size : 0);
    // on_disk_ is empty until a load or write succeeds, and then equals no text, not even an empty
    // one.
    if (on_disk_ == text) return;
    // A failed write leaves the file as it was; the next change tries again.
    if (file_safety::write_atomic(path_, text)) on_disk_ = std::move(text);
}

}  // namespace nv::kit
