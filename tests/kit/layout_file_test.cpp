#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "kit/layout_file.h"
#include "platform/file_safety.h"
#include "platform/fs.h"

namespace nv::kit {
namespace {

struct LayoutFileTest : testing::Test {
    std::string dir;
    ImGuiContext* ctx = nullptr;
    void SetUp() override {
        char tmpl[] = "/tmp/nv-layout-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        ctx = ImGui::CreateContext();
        ImGui::GetIO().IniFilename = nullptr;
    }
    void TearDown() override {
        ImGui::DestroyContext(ctx);
        std::system(("rm -rf '" + dir + "'").c_str());
    }
    std::string read(const std::string& name) { return platform::read_file(dir + "/" + name).value_or("(unreadable)"); }
};

constexpr const char* kWindow = "[Window][Palette]\nPos=60,60\nSize=400,300\nCollapsed=0\n\n";

// The file's windows reach ImGui; saving writes its settings back only when
// they changed, through a temporary file renamed over the target.
TEST_F(LayoutFileTest, ReadsAndWritesTheSettings) {
    const std::string path = dir + "/imgui.ini";
    ASSERT_TRUE(file_safety::write_atomic(path, kWindow));
    LayoutFile file(path);
    EXPECT_EQ(file.load(), std::nullopt);
    ImGuiWindowSettings* w = ImGui::FindWindowSettings(ImHashStr("Palette"));
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->Size.x, 400);

    struct stat before {};
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    file.save(true);  // unchanged: not written
    struct stat same {};
    ASSERT_EQ(stat(path.c_str(), &same), 0);
    EXPECT_EQ(same.st_ino, before.st_ino);

    w->Size = ImVec2ih(500, 320);
    ImGui::GetIO().WantSaveIniSettings = true;
    file.save();
    EXPECT_FALSE(ImGui::GetIO().WantSaveIniSettings);
    EXPECT_NE(read("imgui.ini").find("Size=500,320"), std::string::npos) << read("imgui.ini");
    struct stat after {};
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino);  // renamed into place
}

// A FIFO (or folder) under the name is refused at once with the reason,
// and is never written over; a missing file is simply no layout.
TEST_F(LayoutFileTest, RefusesWhatIsNotARegularFile) {
    const std::string fifo = dir + "/imgui.ini";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    LayoutFile file(fifo);
    EXPECT_EQ(file.load(), "Could not read " + fifo + ": Not a regular file");
    ImGui::GetIO().WantSaveIniSettings = true;
    file.save();
    file.save(true);
    struct stat st {};
    ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));

    // Far larger than any layout: not read (a long wait at start), and not
    // cut down to the few lines of a fresh layout either.
    const std::string huge = dir + "/huge.ini";
    ASSERT_TRUE(file_safety::write_atomic(huge, kWindow));
    ASSERT_EQ(truncate(huge.c_str(), static_cast<off_t>(platform::kMaxConfigFileBytes + 1)), 0);  // sparse
    LayoutFile large(huge);
    EXPECT_EQ(large.load(), "Could not read " + huge + ": File too large (over 16 MiB)");
    EXPECT_EQ(ImGui::FindWindowSettings(ImHashStr("Palette")), nullptr);
    ImGui::GetIO().WantSaveIniSettings = true;
    large.save();
    large.save(true);
    ASSERT_EQ(lstat(huge.c_str(), &st), 0);
    EXPECT_EQ(static_cast<std::size_t>(st.st_size), platform::kMaxConfigFileBytes + 1);

    LayoutFile missing(dir + "/none.ini");
    EXPECT_EQ(missing.load(), std::nullopt);
    ImGui::SetNextWindowSize(ImVec2(10, 10));
    missing.save(true);
    EXPECT_TRUE(platform::exists(dir + "/none.ini"));
}

}  // namespace
}  // namespace nv::kit
