/*
 * Tests ignore matching from three sides. Fixed tables pin single globs and the parsing of a rule
 * file; random repositories then compare workspace::walk with git check-ignore; a hand-made linked
 * work tree checks how the git folders are found. The random test writes one set of rule files and
 * environment variables that both git and the walker read, so a difference between the two file
 * sets points at matching or rule precedence. It is skipped where git does not run.
 */
#include "workspace/ignore.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <set>
#include <sstream>

#include "temp_tree.h"
#include "workspace/walker.h"
#include "workspace/workspace.h"

namespace nv {
namespace {

TEST(Glob, Table) {
    struct Case {
        const char* pattern;
        const char* text;
        bool match;
    };
    const Case cases[] = {
        {"*.log", "a.log", true},      {"*.log", "d/a.log", false},   {"a?c", "abc", true},
        {"a?c", "a/c", false},         {"**/foo", "foo", true},       {"**/foo", "a/b/foo", true},
        {"foo/**", "foo/a/b", true},   {"foo/**", "foo", false},      {"a/**/b", "a/b", true},
        {"a/**/b", "a/x/y/b", true},   {"a**b", "a/b", false},        {"a**b", "axxb", true},
        {"[a-c]x", "bx", true},        {"[!a-c]x", "bx", false},      {"[^a-c]x", "dx", true},
        {"[]]", "]", true},            {"[[:digit:]]z", "7z", true},  {"[[:bogus:]]", "a", false},
        {"\\*", "*", true},            {"\\*", "a", false},           {"a/*", "a/b/c", false},
        {"*/b", "a/b", true},          {"[a", "[a", false},           {"", "", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ignore::glob_match(c.pattern, c.text), c.match) << c.pattern << " ~ " << c.text;
}

TEST(IgnoreRules, ParsingTable) {
    auto rules = IgnoreRules::parse(
        "\xEF\xBB\xBF# comment\n*.log\r\n!keep.log\nbuild/\n/top\n\\#hash\n\\!bang\nspace\\ \ntrail  \n");
    struct Case {
        const char* path;
        bool is_dir;
        IgnoreMatch m;
    };
    // The last matching rule wins: d/keep.log hits "*.log" and then "!keep.log", which gives keep.
    // That differs from none, where no rule applied. "build/" needs is_dir, and the slash in
    // "/top" ties it to the top folder, so d/top is none.
    const Case cases[] = {
        {"x.log", false, IgnoreMatch::ignore},    {"d/keep.log", false, IgnoreMatch::keep},
        {"build", true, IgnoreMatch::ignore},     {"build", false, IgnoreMatch::none},
        {"top", false, IgnoreMatch::ignore},      {"d/top", false, IgnoreMatch::none},
        {"#hash", false, IgnoreMatch::ignore},    {"!bang", false, IgnoreMatch::ignore},
        {"space ", false, IgnoreMatch::ignore},   {"trail", false, IgnoreMatch::ignore},
        {"# comment", false, IgnoreMatch::none},
    };
    for (const auto& c : cases) EXPECT_EQ(rules.match(c.path, c.is_dir), c.m) << c.path;
}

// Generated trees with nested ignore files, checked against git itself.
class GitOracle : public ::testing::Test {
protected:
    static int sh(const std::string& cmd) { return std::system(cmd.c_str()); }
};

TEST_F(GitOracle, WalkAgreesWithCheckIgnore) {
    if (sh("git --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "git is not installed";
    const char* patterns[] = {
        "*.log",     "!keep.log", "/build",  "build/",   "**/tmp",      "d1/**/x.txt", "doc/*.txt", "*.[ch]",
        "a?.rkt",    "!d0/",      "Foo*",    "/d0/d1/",  "**/d2/*.txt", "!*.c",        "x.txt",     "d2",
        "!important.txt",         "tmp/",    "# note",   "/*.rkt",      "**/doc/**",   "!doc/",     "e*/",
        "!x.txt",    "d0/*",      "[!a]*.h", "trail   ", "sub/**/",     "d1/*",        "!*/",        "!*.rkt",
    };
    const char* files[] = {"a.rkt", "ab.rkt", "x.txt", "keep.log", "y.log", "Foo.c", "b.h", "important.txt",
                           "build", "tmp", "z.rkt"};
    const char* dirs[] = {"d0", "d1", "d2", "doc", "tmp", "build", "sub", "e1"};
    for (unsigned seed = 1; seed <= 30; ++seed) {
        // mt19937 yields the same numbers on every platform, and taking them modulo n avoids the
        // library-specific standard distributions, so a reported seed rebuilds the same tree.
        std::mt19937 rng(seed);
        auto pick = [&](std::size_t n) { return std::size_t(rng() % n); };
        test::TempTree t;
        std::string repo = t.path("repo");
        ASSERT_EQ(sh("git init -q " + repo), 0);
        // Folders up to three levels, files in each, ignore files in some.
        std::vector<std::string> folders{""};
        // These are 14 attempts, not 14 folders: a parent with two slashes is already at level
        // three and is passed over, and a repeated path is dropped.
        for (int i = 0; i < 14; ++i) {
            std::string parent = folders[pick(folders.size())];
            if (std::count(parent.begin(), parent.end(), '/') >= 2) continue;
            std::string f = (parent.empty() ? "" : parent + "/") + dirs[pick(std::size(dirs))];
            if (std::find(folders.begin(), folders.end(), f) == folders.end()) folders.push_back(f);
        }
        auto rules = [&] {
            std::string text;
            for (std::size_t k = 0, n = 1 + pick(4); k < n; ++k) text += std::string(patterns[pick(std::size(patterns))]) + "\n";
            return text;
        };
        std::set<std::string> all;
        for (const auto& f : folders) {
            std::string base = f.empty() ? "" : f + "/";
            for (std::size_t k = 0, n = 2 + pick(5); k < n; ++k) {
                std::string rel = base + files[pick(std::size(files))];
                // "build" and "tmp" occur in both name lists, and one path cannot be a folder and
                // a file at once.
                if (std::find(folders.begin(), folders.end(), rel) != folders.end()) continue;
                t.file("repo/" + rel);
                all.insert(rel);
            }
            if (pick(2) == 0) {
                t.file("repo/" + base + ".gitignore", rules());
                all.insert(base + ".gitignore");
            }
        }
        t.file("repo/.git/info/exclude", rules());
        t.file("home/excludes", rules());
        t.file("home/config", "[core]\n\texcludesFile = " + t.path("home/excludes") + "\n");
        // Must be in place before git starts and last through the walk, so that both read the same
        // global excludes and not those of the machine.
        test::ScopedEnv env{{"HOME", t.path("home")},
                            {"XDG_CONFIG_HOME", t.path("home/xdg")},
                            {"GIT_CONFIG_GLOBAL", t.path("home/config")},
                            {"GIT_CONFIG_NOSYSTEM", "1"}};

        {
            // The inner scope closes the stream, so the whole list is on disk before git reads it.
            std::ofstream list(t.path("list"));
            for (const auto& p : all) list << p << "\n";
        }
        // The exit status is not tested, because check-ignore returns 1 when none of the paths is
        // ignored, a valid outcome here.
        sh("git -C " + repo + " check-ignore --no-index --stdin < " + t.path("list") + " > " + t.path("ignored"));
        std::set<std::string> expected = all;
        {
            std::ifstream in(t.path("ignored"));
            for (std::string line; std::getline(in, line);) expected.erase(line);
        }

        std::set<std::string> got;
        WalkOptions opt;
        // Git reads the global excludes file on its own; the walker has to be told to.
        opt.git_global_excludes = true;
        opt.filter = workspace::keep_index_entry;
        workspace::walk(repo, opt, [&](const WalkItem& item) {
            if (item.type == platform::EntryType::file) got.insert(item.path.substr(repo.size() + 1));
            return true;
        });
        // "missing" is a file git keeps and the walk dropped, "extra" the reverse. ADD_FAILURE
        // does not end the test, so the full difference is shown and the later seeds still run.
        if (got != expected) {
            std::ostringstream dump;
            for (const auto& f : folders) {
                std::ifstream in(repo + "/" + (f.empty() ? "" : f + "/") + ".gitignore");
                if (in) dump << "[" << f << "/.gitignore]\n" << in.rdbuf();
            }
            dump << "[exclude]\n" << std::ifstream(repo + "/.git/info/exclude").rdbuf();
            dump << "[global]\n" << std::ifstream(t.path("home/excludes")).rdbuf();
            ADD_FAILURE() << "seed " << seed << "\n" << dump.str();
            for (const auto& p : expected)
                if (!got.contains(p)) ADD_FAILURE() << "missing " << p;
            for (const auto& p : got)
                if (!expected.contains(p)) ADD_FAILURE() << "extra " << p;
        }
    }
}

TEST(GitTree, LinkedWorkTreeFindsCommonExclude) {
    test::TempTree t;
    t.file("main/.git/HEAD", "ref: refs/heads/main\n");
    t.file("main/.git/worktrees/w/commondir", "../..\n");
    t.file("w/.git", "gitdir: " + t.path("main/.git/worktrees/w") + "\n");
    auto tree = ignore::find_git_tree(t.path("w"));
    ASSERT_TRUE(tree);
    EXPECT_EQ(tree->top, t.path("w"));
    EXPECT_EQ(tree->git_dir, t.path("main/.git/worktrees/w"));
    // The relative path in commondir is appended to git_dir as text, without resolving the "..".
    EXPECT_EQ(tree->common_dir, t.path("main/.git/worktrees/w") + "/../..");
    EXPECT_FALSE(ignore::git_tree_at(t.root()));
}

}  // namespace
}  // namespace nv
