/*
 * Checks how the folder lookups answer to the environment and to what is already on disk. Each
 * test sets the variables through a scoped helper that puts the old values back, so the tests do
 * not depend on the user's own settings or on each other.
 */
#include "platform/folders.h"

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace nv {
namespace {

struct Env {
    Env(const char* name, const char* value) : name(name) {
        // The value is copied because setenv may invalidate the pointer from getenv. An empty
        // optional means the variable was unset, which differs from set to "".
        if (const char* old = std::getenv(name)) saved = old;
        value ? ::setenv(name, value, 1) : ::unsetenv(name);
    }
    ~Env() { saved ? ::setenv(name, saved->c_str(), 1) : ::unsetenv(name); }
    const char* name;
    std::optional<std::string> saved;
};

TEST(Folders, XdgFoldersFallBackToHome) {
    Env home("HOME", "/home/u");
    {
        Env c("XDG_CONFIG_HOME", "/x/config");
        Env k("XDG_CACHE_HOME", "/x/cache");
        EXPECT_EQ(platform::config_home(), "/x/config");
        EXPECT_EQ(platform::cache_home(), "/x/cache");
    }
    // Null unsets the variable; the others are empty, relative or not valid UTF-8.
    for (const char* ignored : {static_cast<const char*>(nullptr), "", "relative/dir", "/bad\xFF"}) {
        Env c("XDG_CONFIG_HOME", ignored);
        Env k("XDG_CACHE_HOME", ignored);
        EXPECT_EQ(platform::config_home(), "/home/u/.config");
        EXPECT_EQ(platform::cache_home(), "/home/u/.cache");
    }
    EXPECT_EQ(platform::home_dir(), "/home/u");
}

TEST(Folders, PrivateTempFolderIsCreatedPrivateAndCheckedBeforeUse) {
    char tmpl[] = "/tmp/nv-folders-XXXXXX";
    const std::string base = ::mkdtemp(tmpl);
    Env tmp("TMPDIR", base.c_str());
    const std::string expected = base + "/norvalen-" + std::to_string(::getuid());

    EXPECT_EQ(platform::private_temp_dir().value(), expected);
    struct stat st {};
    ASSERT_EQ(::stat(expected.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_TRUE(platform::private_temp_dir());  // existing and fine

    ::chmod(expected.c_str(), 0777);  // opened up by someone: refused
    EXPECT_FALSE(platform::private_temp_dir());
    ::rmdir(expected.c_str());

    std::filesystem::create_directory(base + "/elsewhere");
    ::chmod((base + "/elsewhere").c_str(), 0700);
    // The link leads to a folder with mode 0700 owned by this user, so only the link itself can be
    // the reason for the refusal.
    std::filesystem::create_directory_symlink(base + "/elsewhere", expected);  // a planted link: refused
    EXPECT_FALSE(platform::private_temp_dir());
    std::filesystem::remove_all(base);
}

}  // namespace
}  // namespace nv
