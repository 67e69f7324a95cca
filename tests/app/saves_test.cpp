/*
 * Runs a table of root and path pairs through saves::path_change_matters to pin down which file
 * system changes count for a project folder.
 */
#include "app/saves.h"

#include <gtest/gtest.h>

namespace nv {
namespace {

// Paths are compared component by component after empty and "." parts are dropped, so
// "/p//src/./a.rkt" is below "/p/" while "/pq/a.rkt" is not below "/p". A skipped folder is
// recognised directly under the root and deeper down.
TEST(PathChangeMatters, FiltersOutsidePathsIgnoredFoldersAndOwnTemporaryFiles) {
    const struct {
        const char* root;
        const char* path;
        bool matters;
    } cases[] = {
        {"/p", "/p", true},
        {"/p", "/p/", true},
        {"/p", "/p/src/a.rkt", true},
        {"/p/", "/p//src/./a.rkt", true},
        {"/p", "/pq/a.rkt", false},
        {"/p", "/", false},
        {"/p/src", "/p/a.rkt", false},
        {"/p", "/p/.git/index", false},
        {"/p", "/p/src/compiled/a_rkt.zo", false},
        {"/p", "/p/node_modules", false},
        {"/p", "/p/.a.rkt.norvalen-12-3.tmp", false},
        {"/p", "/p/x.norvalen-tmp", true},
        {"/p", "/p/.norvalen-rename-12-0", true},
        {"/p", "/p/a.tmp", true},
        {"/p/.git", "/p/.git/config", true},  // only the part below the root counts
        {"/p", "/p/\xFF.norvalen-1.tmp", false},
    };
    for (const auto& c : cases) EXPECT_EQ(saves::path_change_matters(c.root, c.path), c.matters) << c.root << " " << c.path;
}

}  // namespace
}  // namespace nv
