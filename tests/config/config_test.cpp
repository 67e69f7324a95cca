/*
 * Walks the search for the settings folder from its strongest source to its weakest: the
 * NORVALEN_CONFIG_DIR override, XDG_CONFIG_HOME, the home from the password database, and last a
 * folder private to the run. The cases share one process environment, so the nesting of the
 * ScopedEnv objects decides which sources are seen, and later steps take the stronger ones away.
 */
#include "config/config.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "config/recents.h"
#include "config/session.h"
#include "test_support.h"

namespace nv {
namespace {

using testing::ScopedEnv;

TEST(ConfigFolders, EnvironmentOverrideAndXdgFallbacks) {
    ScopedEnv home("HOME", "/home/u");
    ScopedEnv xdg("XDG_CONFIG_HOME", "/home/u/.xdg");
    ScopedEnv cache("XDG_CACHE_HOME", std::nullopt);
    {
        ScopedEnv cfg("NORVALEN_CONFIG_DIR", "/srv/cfg");
        EXPECT_EQ(config::config_dir(), "/srv/cfg");
        EXPECT_EQ(config::settings_path(), "/srv/cfg/settings.json");
        EXPECT_EQ(projects::session_path(), "/srv/cfg/session.json");
        EXPECT_EQ(projects::recent_path(), "/srv/cfg/recent.json");
        EXPECT_EQ(config::local_data_dir().value(), "/home/u/.cache/norvalen");  // not moved
    }
    {
        // An override that is set but empty still counts as set, so the file names become relative
        // to the working folder.
        ScopedEnv cfg("NORVALEN_CONFIG_DIR", "");
        EXPECT_EQ(config::config_dir(), "");
        EXPECT_EQ(config::settings_path(), "settings.json");
    }
    // An unset override and one that is not UTF-8 both fall through to XDG_CONFIG_HOME. The cast
    // gives both list elements the type const char*.
    for (const char* unset : {static_cast<const char*>(nullptr), "/bad\xFF"}) {
        ScopedEnv cfg("NORVALEN_CONFIG_DIR", unset ? std::optional<std::string>(unset) : std::nullopt);
        EXPECT_EQ(config::config_dir(), "/home/u/.xdg/norvalen");
    }
    ScopedEnv cfg("NORVALEN_CONFIG_DIR", std::nullopt);
    ScopedEnv no_home("HOME", std::nullopt);
    ScopedEnv no_xdg("XDG_CONFIG_HOME", std::nullopt);
    // Without a home the password database still knows one.
    EXPECT_TRUE(config::config_dir().ends_with("/norvalen"));
    EXPECT_TRUE(config::config_dir_kept());

    // With no home folder at all: never the start folder, but a private
    // folder of this run, the same all run long.
    const std::string run_only = config::config_dir_in(std::nullopt);
    EXPECT_TRUE(run_only.starts_with("/")) << run_only;
    EXPECT_EQ(config::config_dir_in(std::nullopt), run_only);
    const auto parent = std::filesystem::path(run_only).parent_path();
    ASSERT_TRUE(std::filesystem::is_directory(parent)) << run_only;
    EXPECT_EQ(std::filesystem::status(parent).permissions() & std::filesystem::perms::others_all,
              std::filesystem::perms::none);
    // This parent belongs to none of the scoped objects above, so the test removes it itself.
    std::filesystem::remove_all(parent);
}

}  // namespace
}  // namespace nv
