#include "kit/clipboard.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <string>
#include <vector>

namespace nv {
namespace {

// Every write and read goes to the installed backend; without one the text
// stays in the process, and restoring the replaced backend brings it back.
TEST(Clipboard, OnePathThroughTheInstalledBackend) {
    clipboard::set_text("kept");
    EXPECT_EQ(clipboard::text(), "kept");

    std::vector<std::string> written;
    clipboard::Backend previous = clipboard::install({
        [&](const std::string& t) { written.push_back(t); },
        [] { return std::string("from the system"); },
    });
    clipboard::set_text("copied");
    EXPECT_EQ(written, std::vector<std::string>{"copied"});
    EXPECT_EQ(clipboard::text(), "from the system");

    // Dear ImGui's own text fields take the same path once connected.
    ImGuiContext* ctx = ImGui::CreateContext();
    clipboard::connect(ImGui::GetIO());
    ImGui::SetClipboardText("from a field");
    EXPECT_EQ(std::string(ImGui::GetClipboardText()), "from the system");
    ImGui::DestroyContext(ctx);
    EXPECT_EQ(written, (std::vector<std::string>{"copied", "from a field"}));

    clipboard::install(std::move(previous));
    EXPECT_EQ(clipboard::text(), "kept");
}

}  // namespace
}  // namespace nv
