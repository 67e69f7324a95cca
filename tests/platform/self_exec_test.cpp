#include "platform/self_exec.h"

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "platform/process.h"

namespace nv {
namespace {

namespace fs = std::filesystem;

std::string read_text(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Run in a copy of this test program: notes its path, renames itself aside
// as an update does, and writes what it would start again.
TEST(SelfExec, PathNotedAtStartSurvivesARenameAside) {
    if (const char* out = std::getenv("NV_SELF_EXEC_OUT")) {
        platform::remember_executable();
        auto exe = platform::current_executable();
        ASSERT_TRUE(exe);
        fs::rename(*exe, *exe + ".old");
        std::ofstream(out) << *platform::current_executable() << "\n"
                           << fs::read_symlink("/proc/self/exe").string() << "\n";
        return;
    }
    char tmpl[] = "/tmp/nv-self-exec-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl, copy = dir + "/program", out = dir + "/out";
    fs::copy_file("/proc/self/exe", copy);
    fs::permissions(copy, fs::perms::owner_all);
    auto run = platform::run_capturing_errors(platform::ProcessCommand{
        copy, {"--gtest_filter=SelfExec.PathNotedAtStartSurvivesARenameAside"}, std::nullopt,
        {{"NV_SELF_EXEC_OUT", out}}});
    ASSERT_TRUE(run) << run.error();
    EXPECT_EQ(run->exit_code, 0) << run->error_output;
    // The running program's link follows the rename; the noted path does not.
    EXPECT_EQ(read_text(out), copy + "\n" + copy + ".old\n");
    fs::remove_all(dir);
}

}  // namespace
}  // namespace nv
