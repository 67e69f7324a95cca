// Moving entries to the freedesktop trash under a private XDG_DATA_HOME:
// files and folders land in Trash/files with their .trashinfo; a refused
// move leaves the entry where it was and says why.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/trash.h"

namespace nv::platform {
namespace {

namespace fs = std::filesystem;

// GIO reads XDG_DATA_HOME once per process, so every case shares one.
class Trash : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string tmpl = (fs::temp_directory_path() / "nv-trash-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        base_ = new std::string(tmpl);
        ::setenv("XDG_DATA_HOME", (*base_ + "/data").c_str(), 1);
    }
    static void TearDownTestSuite() {
        std::error_code ec;
        fs::remove_all(*base_, ec);
        delete base_;
    }
    static std::string path(const std::string& name) { return *base_ + "/" + name; }
    static std::string trashed(const std::string& name) { return *base_ + "/data/Trash/files/" + name; }
    static std::string info(const std::string& name) {
        std::ifstream in(*base_ + "/data/Trash/info/" + name + ".trashinfo");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static inline std::string* base_ = nullptr;
};

TEST_F(Trash, FileAndFolderLandInTheTrashWithTheirInfo) {
    std::ofstream(path("a.rkt")) << "#lang racket\n";
    fs::create_directories(path("dir/inner"));
    std::ofstream(path("dir/inner/b.rkt")) << "x";

    ASSERT_TRUE(move_to_trash(path("a.rkt")));
    ASSERT_TRUE(move_to_trash(path("dir")));

    EXPECT_FALSE(fs::exists(path("a.rkt")));
    EXPECT_FALSE(fs::exists(path("dir")));
    EXPECT_TRUE(fs::exists(trashed("a.rkt")));
    EXPECT_TRUE(fs::exists(trashed("dir/inner/b.rkt")));
    EXPECT_NE(info("a.rkt").find("Path="), std::string::npos);
    EXPECT_NE(info("dir").find("DeletionDate="), std::string::npos);
}

TEST_F(Trash, RefusedMovesKeepTheEntryAndGiveTheReason) {
    // A missing entry, and one on a system mount the trash does not serve.
    auto missing = move_to_trash(path("never-made.rkt"));
    ASSERT_FALSE(missing);
    EXPECT_FALSE(missing.error().empty());

    if (!fs::is_directory("/dev/shm")) GTEST_SKIP() << "no /dev/shm";
    const std::string shm = "/dev/shm/nv-trash-" + std::to_string(::getpid());
    std::ofstream(shm) << "keep me";
    auto refused = move_to_trash(shm);
    const bool kept = fs::exists(shm);
    fs::remove(shm);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().find("not supported"), std::string::npos) << refused.error();
    EXPECT_TRUE(kept);
}

}  // namespace
}  // namespace nv::platform
