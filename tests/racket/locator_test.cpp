/*
 * Builds throwaway folder trees with fake `racket` scripts and checks how a setting, a PATH, a
 * home folder and install parents lead to one executable. The surroundings are passed in as a
 * `SearchEnv`: `candidate_dirs` turns it into an ordered folder list, and `find_racket` uses such
 * a search only when no setting is given. Version keys order the install folders, and `raco_path`
 * and `probe_version` then work from the path that was found. The last test looks at the real
 * machine instead and needs Racket installed there.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "racket/locator.h"

namespace nv {
namespace {

namespace fs = std::filesystem;
using racket::SearchEnv;

// A temporary tree of folders and fake executables.
class Tree {
public:
    // `mkdtemp` replaces the X's inside the buffer it is given, so the buffer must be writable and
    // `root_` may be copied from it only after the call.
    Tree() {
        std::string tmpl = (fs::temp_directory_path() / "nv-locator-XXXXXX").string();
        EXPECT_NE(::mkdtemp(tmpl.data()), nullptr);
        root_ = tmpl;
    }
    // The `error_code` overload keeps a failed removal from throwing out of the destructor.
    ~Tree() {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    // Only joins the names and creates nothing, so it can also name a file that must be missing.
    std::string path(const std::string& rel) const { return root_ + "/" + rel; }
    std::string dir(const std::string& rel) const {
        fs::create_directories(path(rel));
        return path(rel);
    }
    // A shell script at `rel`, executable unless said otherwise.
    std::string program(const std::string& rel, const std::string& body = "exit 0", bool executable = true) const {
        // An `ofstream` does not create missing parent folders.
        fs::create_directories(fs::path(path(rel)).parent_path());
        // The stream is a temporary and closes at the end of this statement. The script is
        // therefore complete before its mode is set, and no open write handle is left that could
        // make Linux refuse to run it.
        std::ofstream(path(rel)) << "#!/bin/sh\n" << body << "\n";
        ::chmod(path(rel).c_str(), executable ? 0755 : 0644);
        return path(rel);
    }

private:
    std::string root_;
};

// A search that sees only the tree: the fixed folders of the machine come
// after these, so tests look at the candidate list or at tree results.
SearchEnv env_of(std::optional<std::string> path, std::optional<std::string> home = std::nullopt,
                 std::vector<std::string> parents = {}) {
    return SearchEnv{std::move(path), std::move(home), std::move(parents)};
}

TEST(RacketLocator, SettingDecidesAlone) {
    Tree t;
    const std::string in_path = t.program("path/racket");
    const std::string only_bin = t.program("only-bin/bin/racket");
    const std::string both = t.program("both/racket");
    // A second program below `both` makes the order of the two probes visible.
    t.program("both/bin/racket");
    const std::string renamed = t.program("copy/my-racket-copy");
    const std::string home_racket = t.program("home/tools/racket");
    const SearchEnv env = env_of(t.path("path"), t.path("home"));

    struct Case {
        std::optional<std::string> setting;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {std::nullopt, in_path},
        {" \t\u3000", in_path},                      // only blanks: the search runs
        {t.path("missing"), std::nullopt},           // no fall-back to PATH
        {t.path("only-bin"), only_bin},              // folder/bin/racket
        {t.path("both"), both},                      // folder/racket before folder/bin
        {"  " + renamed + "\n", renamed},            // any executable file, trimmed
        {"~/tools/racket", home_racket},             // the profile folder
        {t.path("both/bin"), t.path("both/bin/racket")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(racket::find_racket(c.setting, env), c.expected) << c.setting.value_or("<none>");

    // Without a profile folder, "~/tools/racket" is probed as written.
    EXPECT_EQ(racket::find_racket("~/tools/racket", env_of(t.path("path"))), std::nullopt);
}

TEST(RacketLocator, CandidateOrderAndDuplicates) {
    Tree t;
    const std::string parent = t.dir("apps");
    t.dir("apps/Racket 8.9");
    // Next to 8.9 this tells number order from text order: as text, "8.10" would sort below "8.9".
    t.dir("apps/Racket 8.10");
    t.dir("apps/Racket-backup");
    t.dir("apps/racket-8.11.1");
    t.dir("apps/RACKET 9");
    t.dir("apps/other");
    const std::string opt = t.dir("opt");
    t.dir("opt/racket-8.11");

    const auto dirs = racket::candidate_dirs(env_of("/usr/bin:" + t.path("p"), t.path("h"), {parent, opt}));
    // Installs of both parents are merged before sorting, so 8.11 from `opt` lands between 8.11.1
    // and 8.10 from `apps`. Each install gives its bin folder first and then itself.
    // `Racket-backup` has no version and goes last, while `RACKET 9` and `other` fail the name
    // test and are absent. Folders need not exist to be listed: `p` and `h` are never created.
    const std::vector<std::string> expected = {
        "/usr/bin",  // at its PATH position only
        t.path("p"),
        "/opt/homebrew/bin",
        "/usr/local/bin",
        "/snap/bin",
        t.path("h") + "/.local/bin",
        t.path("h") + "/racket/bin",
        parent + "/racket-8.11.1/bin",
        parent + "/racket-8.11.1",
        opt + "/racket-8.11/bin",
        opt + "/racket-8.11",
        parent + "/Racket 8.10/bin",
        parent + "/Racket 8.10",
        parent + "/Racket 8.9/bin",
        parent + "/Racket 8.9",
        parent + "/Racket-backup/bin",
        parent + "/Racket-backup",
    };
    EXPECT_EQ(dirs, expected);
}

TEST(RacketLocator, NewestInstallWinsBinFirst) {
    Tree t;
    const std::string parent = t.dir("pf");
    t.program("pf/Racket 8.9/bin/racket");
    const std::string top = t.program("pf/Racket 8.10/racket");
    const std::string top_bin = t.program("pf/Racket 8.10/bin/racket");
    // Keeps only folders below the tree; otherwise a Racket installed on the machine in one of the
    // fixed folders, which are listed earlier, would be found first.
    const auto search = [&] {
        std::vector<std::string> dirs;
        for (const std::string& d : racket::candidate_dirs(env_of(std::nullopt, std::nullopt, {parent})))
            if (d.starts_with(parent)) dirs.push_back(d);
        return racket::find_racket_in_dirs(dirs);
    };
    EXPECT_EQ(search(), top_bin);
    // The emptied bin folder stays in place, so the search has to pass over it to the program
    // beside it.
    fs::remove(top_bin);
    EXPECT_EQ(search(), top);
    fs::remove(top);
    EXPECT_EQ(search(), t.path("pf/Racket 8.9/bin/racket"));
}

TEST(RacketLocator, RelativePathEntriesAreSkippedARelativeSettingIsProbed) {
    Tree t;
    const std::string start = t.dir("start");
    const std::string planted = t.program("start/racket", "touch ran");
    t.program("start/rel/racket", "touch ran");
    t.program("noexec/racket", "exit 0", false);
    // A folder with the right name must not be taken for the program.
    t.dir("dir-named/racket");
    const std::string good = t.program("good/racket");

    // In a PATH an empty entry traditionally means the working folder, so the leading, doubled and
    // trailing colons are relative entries just like `.` and `rel`. The relative home folder must
    // add nothing either.
    const auto dirs = racket::candidate_dirs(
        env_of("::.:rel:" + t.path("noexec") + ":" + t.path("dir-named") + "::" + t.path("good") + ":", "relative-home"));
    for (const std::string& d : dirs) EXPECT_TRUE(d.starts_with('/')) << d;
    // `noexec` is still listed, since the file's mode matters only when the folders are probed.
    EXPECT_EQ(dirs.front(), t.path("noexec"));

    // The working folder belongs to the whole process. The results are therefore stored first and
    // the folder is put back before they are compared and before the tree is deleted.
    const fs::path before = fs::current_path();
    fs::current_path(start);
    const auto found = racket::find_racket(std::nullopt, env_of(":.:rel:" + t.path("noexec") + ":" + t.path("good")));
    // A relative setting is the user's own choice: taken from the working
    // folder (relative PATH entries are not).
    const auto by_setting = racket::find_racket("racket", env_of(t.path("good")));
    const auto by_folder = racket::find_racket("rel", env_of(t.path("good")));
    const auto by_tilde = racket::find_racket("~/racket", env_of(t.path("good")));
    // Comes after `by_tilde`, which needs this folder to be missing. Only a shell expands `~`, so
    // this creates a folder with that very name.
    fs::create_directory("~");
    t.program("start/~/racket");
    const auto by_literal_tilde = racket::find_racket("~/racket", env_of(t.path("good")));
    fs::current_path(before);
    EXPECT_EQ(found, good);
    EXPECT_NE(found, planted);
    // The setting was relative, yet the answer is an absolute path and stays valid once the
    // working folder changes.
    EXPECT_EQ(by_setting, planted);
    EXPECT_EQ(by_folder, t.path("start/rel/racket"));
    EXPECT_EQ(by_tilde, std::nullopt);
    EXPECT_EQ(by_literal_tilde, t.path("start/~/racket"));
}

TEST(RacketLocator, VersionKeysAndOrder) {
    // Each run of digits is one number and any other character separates. 4294967295 is the
    // largest value of 32 bits and is kept; a longer run is dropped, not clamped, so
    // `racket-99999999999.2` gives just 2.
    const std::pair<std::string, std::vector<std::uint32_t>> keys[] = {
        {"Racket 8.10", {8, 10}},
        {"racket-8.11.1", {8, 11, 1}},
        {"Racket", {}},
        {"racket-99999999999.2", {2}},  // past 32 bits: left out
        {"r4294967295x1", {4294967295u, 1}},
    };
    for (const auto& [name, key] : keys) EXPECT_EQ(racket::version_sort_key(name), key) << name;

    // True means that the first path sorts before the second, newest first. With an equal start
    // the longer key wins, as 8.11.1 does over 8.11. Two names without a version do not fall back
    // to the alphabet, so `Racket-a` is not put before `Racket-b`.
    const std::tuple<std::string, std::string, bool> order[] = {
        {"/p/Racket 8.10", "/p/Racket 8.9", true},
        {"/p/Racket 8.9", "/p/Racket 8.10", false},
        {"/p/racket-8.11.1", "/p/racket-8.11", true},
        {"/p/Racket", "/p/Racket 8.9", false},
        {"/p/Racket 8.9", "/p/Racket", true},
        {"/p/Racket-a", "/p/Racket-b", false},
        {"/p/Racket 8.9", "/p/Racket\xff 9", true},  // a name that is not UTF-8 has no key
    };
    for (const auto& [a, b, before] : order) EXPECT_EQ(racket::compare_paths_by_version(a, b), before) << a << " / " << b;

    // Two spellings of the start are accepted, `Racket` and `racket`; this is not a comparison
    // that ignores case.
    const std::pair<std::string, bool> names[] = {
        {"/x/Racket", true}, {"/x/racket-8.7", true}, {"/x/RACKET", false},
        {"/x/racke", false}, {"/x/Racket\xff", false}, {"/x/myracket", false},
    };
    for (const auto& [name, ok] : names) EXPECT_EQ(racket::is_racket_dir_name(name), ok) << name;
}

TEST(RacketLocator, RacoBesideRacket) {
    Tree t;
    const std::string with = t.program("a/racket");
    const std::string raco = t.program("a/raco");
    const std::string without = t.program("b/racket");
    // `c` holds a raco without the execute bit and no racket at all.
    t.program("c/raco", "exit 0", false);
    EXPECT_EQ(racket::raco_path(with), raco);
    EXPECT_EQ(racket::raco_path(without), std::nullopt);
    EXPECT_EQ(racket::raco_path(t.path("c/racket")), std::nullopt);
}

TEST(RacketLocator, VersionProbeOutputs) {
    Tree t;
    // The probe runs each program and reads its standard output alone, trimmed. Blank output, a
    // byte that is not UTF-8 (octal 377) and a program that cannot be started all give no version
    // instead of an error.
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {t.program("line/racket", "printf '8.17\\n'"), "8.17"},
        {t.program("spaces/racket", "printf ' \\t8.17 \\r\\n'; exit 3"), "8.17"},  // the status is not read
        {t.program("silent/racket", "echo only-stderr >&2"), std::nullopt},
        {t.program("blank/racket", "printf '  \\n'"), std::nullopt},
        {t.program("binary/racket", "printf '8\\377'"), std::nullopt},
        {t.path("missing/racket"), std::nullopt},
    };
    for (const auto& [program, version] : cases) EXPECT_EQ(racket::probe_version(program), version) << program;
}

TEST(RacketLocator, ThisMachinesRacket) {
    // Without a `SearchEnv` the real surroundings are searched. The test holds only where Racket
    // 8.7 is in /usr/bin and no other Racket comes earlier in the search.
    const auto found = racket::find_racket(std::nullopt);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(*found, "/usr/bin/racket");
    EXPECT_EQ(racket::probe_version(*found), "8.7");
    EXPECT_EQ(racket::raco_path(*found), "/usr/bin/raco");
}

}  // namespace
}  // namespace nv
