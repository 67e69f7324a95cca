/*
 * Tests what the file tree shows: the order of names, the entries a folder listing leaves out, the
 * rows built from expanded folders, and which changed paths concern the tree. The listing tests
 * build real folders and compare whole lists, so order and filtering are checked together. The
 * workspace test walks one Workspace through reveal and collapse, each step starting from the
 * expanded set the previous one left.
 */
#include "workspace/listing.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "temp_tree.h"
#include "workspace/workspace.h"

namespace nv {
namespace {

using workspace::compare_names_natural;

TEST(NaturalOrder, Table) {
    struct Case {
        const char* a;
        const char* b;
        int expected;  // sign of a <=> b
    };
    // A longer run of digits sorts later, leading zeros included: "a007" comes after "a10" because
    // three digits outnumber two, although seven is less than ten. Case is folded for ASCII only,
    // so "Readme" equals "readme" but the two forms of "é" differ. "_x" sorts before both "apple"
    // and "Apple", which holds when letters fold to lower case.
    const Case cases[] = {
        {"file9", "file10", -1},  {"a2b", "a10b", -1},   {"2.9", "2.10", -1},  {"a", "B", -1},
        {"Readme", "readme", 0},  {"\xC3\x89", "\xC3\xA9", -1},                   {"a01", "a1", 1},
        {"a007", "a10", 1},       {"abc", "abcd", -1},   {"", "", 0},          {"x1", "xa", -1},
        {"_x", "apple", -1},      {"_x", "Apple", -1},   {"x10y2", "x10y10", -1}, {"010", "10", 1},
        {"a\xFF", "a\xFE", 0},  // both invalid bytes read as U+FFFD
    };
    for (const auto& c : cases) {
        auto r = compare_names_natural(c.a, c.b);
        int sign = r < 0 ? -1 : r > 0 ? 1 : 0;
        EXPECT_EQ(sign, c.expected) << c.a << " vs " << c.b;
        // The swapped call must give the opposite sign, which sorting depends on.
        auto back = compare_names_natural(c.b, c.a);
        EXPECT_EQ(back < 0 ? -1 : back > 0 ? 1 : 0, -c.expected) << c.b << " vs " << c.a;
    }
}

TEST(IgnoredNames, ExactMatchesOnly) {
    for (const char* n : {".git", ".zed", ".idea", "target", ".vscode", ".claude", "compiled", ".DS_Store",
                          ".norvalen", "node_modules"})
        EXPECT_TRUE(workspace::is_ignored_dir_name(n)) << n;
    for (const char* n : {"Target", "targets", ".git2", "node_modules/", "", "compiled.rkt", ".GIT"})
        EXPECT_FALSE(workspace::is_ignored_dir_name(n)) << n;
}

// The added "/" lets one comparison of strings check name, order and kind of entry.
std::vector<std::string> names(const std::vector<FolderEntry>& v) {
    std::vector<std::string> out;
    for (const auto& e : v) out.push_back(e.name + (e.is_dir ? "/" : ""));
    return out;
}

TEST(FolderListing, OrderIgnoredNamesLinksAndSpecialFiles) {
    test::TempTree t;
    t.dir("src");
    t.dir("Tools");
    t.dir("node_modules");
    t.dir("target");
    // Needs a file system that tells case apart, since "target" already exists. Only the
    // lower-case one is hidden.
    t.dir("Target");
    t.file(".gitignore");
    t.file("README.md");
    // A plain file here, yet left out of the result: the ignored names apply to files as well as
    // folders.
    t.file("compiled");
    t.file(".DS_Store");
    t.file("file10");
    t.file("file9");
    std::filesystem::create_directory_symlink(t.path("src"), t.path("link"));
    ASSERT_EQ(::mkfifo(t.path("pipe").c_str(), 0600), 0);
    auto list = workspace::list_folder(t.root());
    // Folders come first, then the rest, each group in natural order. The link to a folder carries
    // no "/" and sorts among the files; the pipe is dropped.
    EXPECT_EQ(names(list), (std::vector<std::string>{"src/", "Target/", "Tools/", ".gitignore", "file9", "file10",
                                                     "link", "README.md"}));
    EXPECT_EQ(list[0].path, t.path("src"));
}

TEST(FolderListing, GitRulesOfParentsApplyButNotGlobalExcludes) {
    test::TempTree t;
    ASSERT_EQ(std::system(("git init -q " + t.root()).c_str()), 0);
    t.file(".gitignore", "*.log\n/sub/skip.txt\n");
    t.file("sub/.ignore", "hidden-by-dot-ignore\n");
    t.file("sub/a.log");
    t.file("sub/skip.txt");
    t.file("sub/keep.txt");
    t.file("sub/hidden-by-dot-ignore");
    t.file("sub/global.tmp");
    t.file("xdg/git/ignore", "*.tmp\n");
    // With an empty global config, git's default excludes file is $XDG_CONFIG_HOME/git/ignore. It
    // holds "*.tmp", so global.tmp staying in the list shows that the file was not applied.
    test::ScopedEnv env{{"XDG_CONFIG_HOME", t.path("xdg")}, {"GIT_CONFIG_GLOBAL", "/dev/null"}};
    EXPECT_EQ(names(workspace::list_folder(t.path("sub"))),
              (std::vector<std::string>{".ignore", "global.tmp", "keep.txt"}));
}

TEST(FolderListing, GitRulesNeedAWorkTree) {
    test::TempTree t;
    t.file(".gitignore", "*.log\n");
    t.file(".ignore", "*.bak\n");
    t.file("a.log");
    t.file("b.bak");
    // Without a .git the "*.log" rule has no effect, while .ignore works in any folder and hides
    // b.bak.
    EXPECT_EQ(names(workspace::list_folder(t.root())), (std::vector<std::string>{".gitignore", ".ignore", "a.log"}));
}

TEST(FolderListing, MissingFolderOrFileIsEmpty) {
    test::TempTree t;
    t.file("f");
    // A failed read looks the same to the caller as an empty folder.
    EXPECT_TRUE(workspace::list_folder(t.path("nope")).empty());
    EXPECT_TRUE(workspace::list_folder(t.path("f")).empty());
}

TEST(WorkspaceTree, RowsRevealAndCollapse) {
    test::TempTree t;
    t.file("src/a/b.rkt");
    t.file("src/z.rkt");
    t.file("main.rkt");
    Workspace ws = Workspace::open(t.root(), {});
    std::vector<TreeRow> rows;
    ws.collect_tree_rows(ws.root, 0, rows);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].entry.name, "src");
    EXPECT_FALSE(rows[0].expanded);

    // Puts an empty row list in place so that the next check can see reveal_path discard it.
    ws.tree_rows.emplace();
    ws.reveal_path(t.path("src/a/b.rkt"));
    EXPECT_FALSE(ws.tree_rows);
    EXPECT_TRUE(ws.is_expanded(t.path("src/a")));
    EXPECT_TRUE(ws.is_expanded(t.path("src")));
    // Only the folders above the revealed path are expanded, not the path itself.
    EXPECT_FALSE(ws.is_expanded(t.path("src/a/b.rkt")));
    // collect_tree_rows appends, so the vector has to be emptied before it is used again.
    rows.clear();
    ws.collect_tree_rows(ws.root, 0, rows);
    std::vector<std::pair<std::string, unsigned>> got;
    for (const auto& r : rows) got.emplace_back(r.entry.name, r.depth);
    EXPECT_EQ(got, (std::vector<std::pair<std::string, unsigned>>{
                       {"src", 0}, {"a", 1}, {"b.rkt", 2}, {"z.rkt", 1}, {"main.rkt", 0}}));

    auto before = ws.expanded;
    ws.tree_rows.emplace();
    ws.reveal_path("/elsewhere/x/y.rkt");
    // A path outside the root expands nothing, yet the stored rows are still dropped.
    EXPECT_EQ(ws.expanded, before);
    EXPECT_FALSE(ws.tree_rows);

    ws.collapse_all();
    EXPECT_EQ(ws.expanded.size(), 1u);
    rows.clear();
    ws.expanded.clear();  // root's items are rows even when root is not expanded
    ws.collect_tree_rows(ws.root, 0, rows);
    EXPECT_EQ(rows.size(), 2u);
}

TEST(WorkspaceTree, PathChangeMatters) {
    struct Case {
        const char* path;
        bool matters;
    };
    // The root must match as whole path parts, so "/pq/a" is outside "/p", while doubled slashes
    // and "." do not matter. Ignored names count at any depth. A temporary name needs its full
    // shape: "a.norvalen-x" still matters.
    const Case cases[] = {
        {"/p", true},           {"/p/a.rkt", true},          {"/p//src/./a", true},
        {"/pq/a", false},       {"/other/a", false},         {"/p/node_modules/x", false},
        {"/p/a/.git/HEAD", false}, {"/p/.a.rkt.norvalen-12-0.tmp", false}, {"/p/a.norvalen-x", true},
    };
    for (const auto& c : cases) EXPECT_EQ(workspace::path_change_matters("/p", c.path), c.matters) << c.path;
}

}  // namespace
}  // namespace nv
