/*
 * Checks two path rules of the sidebar, the name shown for an entry and the folders it may be
 * dropped into, on plain strings that need not exist on disk.
 */
#include "app/sidebar_paths.h"

#include <gtest/gtest.h>

namespace nv {
namespace {

// Trailing slashes and "." are skipped to find the last named part. ".." is no name, so the whole
// path is shown instead.
TEST(SidebarPaths, DisplayName) {
    const std::pair<const char*, const char*> cases[] = {
        {"/p/a/file.rkt", "file.rkt"}, {"/p/a/", "a"},   {"/p/a/.", "a"}, {"/", "/"},
        {"/p/..", "/p/.."},            {"name", "name"}, {"", ""},
    };
    for (const auto& [path, want] : cases) EXPECT_EQ(sidebar::path_display_name(path), want) << path;
    // A byte that is not valid UTF-8 is shown as U+FFFD, the three bytes EF BF BD.
    EXPECT_EQ(sidebar::path_display_name("/p/bad\xff.rkt"), "bad\xEF\xBF\xBD.rkt");
    EXPECT_EQ(sidebar::path_display_name("/p\xff/.."), "/p\xEF\xBF\xBD/..");
}

// A drop is refused onto the entry itself, into anything below it and into its present parent,
// where nothing would move. Comparison is by component, so "/P/a/bc" is not inside "/P/a/b".
TEST(SidebarPaths, DropRule) {
    struct Case {
        const char* from;
        const char* into;
        bool allowed;
    };
    const Case cases[] = {
        {"/P/a/b", "/P/a/b", false},     // onto itself
        {"/P/a/b", "/P/a/b/c", false},   // inside itself
        {"/P/a/b", "/P//a/./b/c", false},
        {"/P/a/b", "/P/a", false},       // already there
        {"/P/a/b", "/P/a/", false},
        {"/P/a/b", "/P/a/d", true},
        {"/P/a/b", "/P", true},
        {"/P/a/b", "/P/a/bc", true},     // a longer name is not inside
        {"/P/x", "/P", false},
        {"/P/x", "/P/y", true},
        {"/", "/P", false},              // everything lies inside the root
        {"x", "/P", true},
        {"x", "", false},                // "x" lies in the relative start
        {"x", "x/y", false},
    };
    for (const auto& c : cases) EXPECT_EQ(sidebar::drop_allowed(c.from, c.into), c.allowed) << c.from << " -> " << c.into;
}

}  // namespace
}  // namespace nv
