/*
 * Runs the file-safety calls against real files in a throwaway folder and then looks at what is
 * left on disk: contents, modes, inodes and the exact list of names. The fixture makes a new
 * folder for each test that uses it, so a full listing of that folder also exposes a leftover
 * temporary. Failures that need a lower file-size limit or fewer rights are provoked in a forked
 * child, which reports back through its exit code alone. The tests for save names and backup
 * records work on strings and touch no files.
 */
#include "platform/file_safety.h"
#include "platform/in_place_write.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <signal.h>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace nv {
namespace {

namespace fs = std::filesystem;

class FileSafety : public ::testing::Test {
protected:
    FileSafety() {
        char tmpl[] = "/tmp/nv-file-safety-XXXXXX";
        dir = ::mkdtemp(tmpl);
    }
    // The mode is put back first because removing entries needs write permission on the folder,
    // and a test may have taken it away. Both calls take an error_code, so that a failed cleanup
    // cannot throw out of the destructor.
    ~FileSafety() override {
        std::error_code ec;
        fs::permissions(dir, fs::perms::owner_all, ec);
        fs::remove_all(dir, ec);
    }
    std::string file(const std::string& name) const { return dir + "/" + name; }
    // A file that cannot be opened reads as "", the same as an empty one, so an expected "" does
    // not prove that the file exists.
    static std::string read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    // An existing file is truncated and keeps its inode and mode. The stream is a temporary, so it
    // is flushed and closed before the next statement looks at the file.
    static void write(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
        // The directory iterator gives no fixed order. Names with a leading dot are listed too,
        // which is how a forgotten temporary shows up.
        std::sort(out.begin(), out.end());
        return out;
    }
    // Runs fn in a child; as root the child becomes "nobody" so that file
    // modes apply to it. Returns the child's exit code.
    static int in_child(const std::function<int()>& fn, bool drop_root) {
        // The child leaves through _exit, so it runs no exit handlers and never returns into the
        // test runner. An EXPECT inside fn would not reach the parent, so fn must put its verdict
        // in its return value.
        pid_t pid = ::fork();
        if (pid == 0) {
            // The group has to change first: once the user id is dropped, the process no longer
            // has the right to change its group. Code 99 tells the caller that the drop failed, so
            // fn must not return it.
            if (drop_root && ::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(99);
            ::_exit(fn());
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        // 98 stands for a child that did not exit by itself, for example one ended by a signal.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 98;
    }
    std::string dir;
};

TEST_F(FileSafety, WritesNewAndExistingFilesKeepingTheMode) {
    const std::string target = file("a.json");
    ASSERT_TRUE(file_safety::write_atomic(target, ""));
    EXPECT_EQ(read(target), "");
    struct stat st {};
    ::stat(target.c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0600u);  // private unless the target said otherwise

    ::chmod(target.c_str(), 0640);
    ASSERT_TRUE(file_safety::write_atomic(target, "new bytes"));
    EXPECT_EQ(read(target), "new bytes");
    ::stat(target.c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    // The listing shows that the replacement left no temporary beside the target.
    EXPECT_EQ(names(), std::vector<std::string>{"a.json"});

    // A target its owner may not read is replaced by one the owner can read,
    // so the next start reads what was written.
    for (mode_t mode : {0000u, 0200u, 0044u}) {
        ::chmod(target.c_str(), mode);
        ASSERT_TRUE(file_safety::write_atomic(target, "readable"));
        ::stat(target.c_str(), &st);
        // The owner's read bit is added and the other bits stay: 0000 becomes 0400, 0200 becomes
        // 0600 and 0044 becomes 0444.
        EXPECT_EQ(st.st_mode & 0777, mode | 0400u) << std::oct << mode;
    }
}

TEST_F(FileSafety, StepsPastTakenTemporaryNames) {
    const std::string target = file("b.txt");
    // The counter is process-wide and small in a test process: every name it
    // can reach soon is taken, and the writer must step past them all.
    const std::string prefix = fmt::format(".b.txt.norvalen-{}-", ::getpid());
    // Numbers 0 to 299 are taken, so the test holds as long as the writer's counter is still below
    // 300 when it starts.
    for (int n = 0; n < 300; ++n) write(file(prefix + std::to_string(n) + ".tmp"), "stray");
    ASSERT_TRUE(file_safety::write_atomic(target, "after clash"));
    EXPECT_EQ(read(target), "after clash");
    EXPECT_EQ(read(file(prefix + "0.tmp")), "stray");
    // 300 strays and the target make 301: no stray was removed and the writer's own temporary is
    // gone.
    EXPECT_EQ(names().size(), 301u);
}

TEST_F(FileSafety, AReadOnlyFolderLeavesTargetAndFolderUnchanged) {
    const std::string target = file("c.json");
    write(target, "old");
    ::chmod(target.c_str(), 0644);
    ::chmod(dir.c_str(), 0555);
    // Mode 0555 lets the child reach the target but create nothing beside it. The child returns 0
    // when the write is refused and 1 when it succeeds, so the expected code below is 0.
    const int code = in_child(
        [&] {
            auto r = file_safety::write_atomic(target, "new");
            return r ? 1 : 0;
        },
        true);
    ::chmod(dir.c_str(), 0700);
    // Root ignores file modes, so without the drop the folder would not be read-only for the
    // child. The folder's mode is already restored when the test is skipped here.
    if (code == 99) GTEST_SKIP() << "cannot drop root privileges here";
    EXPECT_EQ(code, 0);
    EXPECT_EQ(read(target), "old");
    EXPECT_EQ(names(), std::vector<std::string>{"c.json"});
}

TEST_F(FileSafety, AFailingWriteRemovesTheTemporaryFile) {
    const std::string target = file("d.json");
    write(target, "old contents");
    // A file-size limit makes the write fail part-way, as a full disk would.
    const int code = in_child(
        [&] {
            ::signal(SIGXFSZ, SIG_IGN);
            // 100000 bytes cannot fit under 4096. With SIGXFSZ ignored, the write returns an error
            // instead of the signal ending the child, and the limit dies with the child, leaving
            // the other tests alone.
            rlimit lim{4096, 4096};
            if (::setrlimit(RLIMIT_FSIZE, &lim) != 0) return 2;
            auto r = file_safety::write_atomic(target, std::string(100000, 'x'));
            return r ? 1 : 0;
        },
        false);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(read(target), "old contents");
    EXPECT_EQ(names(), std::vector<std::string>{"d.json"});
}

TEST_F(FileSafety, FingerprintEqualsSha256sum) {
    std::string data;
    // 7919 is odd, so each run of 256 bytes holds every byte value once, NUL and newline included:
    // i = 1 gives 239, i = 2 gives 222. The largest product is about 519 million and fits an int.
    for (int i = 0; i < 65536; ++i) data += static_cast<char>((i * 7919) & 0xFF);
    // The sizes are 65536, 0 and 131076 bytes; the last is not a multiple of the first.
    const std::pair<std::string, std::string> files[] = {
        {"exact", data}, {"empty", ""}, {"bigger", data + data + "tail"}};
    for (const auto& [name, bytes] : files) {
        write(file(name), bytes);
        auto fp = file_safety::file_fingerprint(file(name));
        ASSERT_TRUE(fp) << name;
        FILE* p = ::popen(("sha256sum " + file(name)).c_str(), "r");
        ASSERT_NE(p, nullptr);
        // sha256sum prints 64 hex digits before the file name. The 65th byte stays zero and ends
        // the string.
        char out[65] = {};
        ASSERT_EQ(std::fread(out, 1, 64, p), 64u);
        ::pclose(p);
        EXPECT_EQ(fp->hex(), std::string(out)) << name;
    }
    EXPECT_EQ(file_safety::file_fingerprint(file("exact")).value(), file_safety::file_fingerprint(file("exact")).value());
    EXPECT_NE(file_safety::file_fingerprint(file("exact")).value(), file_safety::file_fingerprint(file("empty")).value());
}

TEST_F(FileSafety, FingerprintOfMissingFoldersAndLinks) {
    // Two layers are checked: the call succeeds, but the optional inside is empty.
    // file_fingerprint treats the same missing file as an error.
    auto missing = file_safety::fingerprint_if_exists(file("none"));
    ASSERT_TRUE(missing);
    EXPECT_FALSE(missing->has_value());
    EXPECT_FALSE(file_safety::file_fingerprint(file("none")).error().message.empty());

    fs::create_directory(file("sub"));
    write(file("real"), "x");
    fs::create_symlink(file("real"), file("link"));
    // A FIFO is refused at once, not waited on for a writer.
    ASSERT_EQ(::mkfifo(file("pipe").c_str(), 0600), 0);
    // The link points to a readable regular file, so its refusal shows that links are not
    // followed.
    for (const char* name : {"sub", "link", "pipe"}) {
        auto r = file_safety::fingerprint_if_exists(file(name));
        ASSERT_FALSE(r) << name;
        EXPECT_EQ(r.error().message, "Not a regular file") << name;
    }
}

TEST_F(FileSafety, RenamesNeverReplace) {
    write(file("a.rkt"), "A");
    write(file("b.rkt"), "B");
    // Both files exist, so the refusal must leave both as they were, not just the target.
    auto r = file_safety::safe_rename(file("a.rkt"), file("b.rkt"));
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().already_exists());
    EXPECT_EQ(read(file("a.rkt")), "A");
    EXPECT_EQ(read(file("b.rkt")), "B");

    EXPECT_TRUE(file_safety::safe_rename(file("a.rkt"), dir + "//./a.rkt/"));  // the same path: nothing to do
    ASSERT_TRUE(file_safety::safe_rename(file("a.rkt"), file("A.rkt")));
    EXPECT_EQ(read(file("A.rkt")), "A");
    EXPECT_FALSE(fs::exists(file("a.rkt")));

    fs::create_directory(file("folder"));
    ASSERT_TRUE(file_safety::safe_rename(file("folder"), file("moved")));
    EXPECT_TRUE(fs::is_directory(file("moved")));

    // The explicit length 3 keeps the NUL and the "y"; built from the literal alone, the string
    // would end at "x".
    auto nul = file_safety::safe_rename(std::string("x\0y", 3), file("z"));
    ASSERT_FALSE(nul);
    EXPECT_EQ(nul.error().message, "Path contains NUL");

    // Just the last component counts, not the folder in front of it, and case matters: the rename
    // above left "A.rkt" and no "a.rkt". "/" has no last component and so matches nothing.
    EXPECT_TRUE(file_safety::dir_has_entry_named(dir, "/elsewhere/A.rkt").value());
    EXPECT_FALSE(file_safety::dir_has_entry_named(dir, "/elsewhere/a.rkt").value());
    EXPECT_FALSE(file_safety::dir_has_entry_named(dir, "/").value());
}

// The private name starts with a dot, while the conflict copy is visible and ends in the target's
// extension again. A bare name gets "./" in front, and the byte FF, which is not valid UTF-8,
// turns into the replacement character EF BF BD.
TEST(SaveFiles, PrivateAndConflictNamesSitBesideTheTarget) {
    struct Case {
        const char* target;
        const char* private_file;
        const char* conflict_copy;
    } cases[] = {
        {"/x/b.rkt", "/x/.b.rkt.norvalen-save-7-3.tmp", "/x/b.rkt.norvalen-conflict-2.rkt"},
        {"/b.rkt", "/.b.rkt.norvalen-save-7-3.tmp", "/b.rkt.norvalen-conflict-2.rkt"},
        {"b.rkt", "./.b.rkt.norvalen-save-7-3.tmp", "./b.rkt.norvalen-conflict-2.rkt"},
        {"/x/\xFF.rkt", "/x/.\xEF\xBF\xBD.rkt.norvalen-save-7-3.tmp", "/x/\xEF\xBF\xBD.rkt.norvalen-conflict-2.rkt"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(file_safety::private_save_path(c.target, 7, 3), c.private_file) << c.target;
        EXPECT_EQ(file_safety::conflict_copy_path(c.target, 2), c.conflict_copy) << c.target;
    }
}

TEST_F(FileSafety, PrivateFileTakesTheTargetsPlaceOnlyAsAllowed) {
    const std::string target = file("b.rkt");
    auto created = file_safety::create_private_file(target);
    ASSERT_TRUE(created);
    // The path is copied out now because the object is moved into fill_private_file below.
    const std::string priv = created->path;
    struct stat st {};
    ASSERT_EQ(::stat(priv.c_str(), &st), 0);
    // The mask 07777 also covers the set-id and sticky bits, which must be clear.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    ASSERT_TRUE(file_safety::fill_private_file(std::move(*created), "mine"));

    // Someone else's file at the target's name is kept.
    write(target, "theirs");
    ::chmod(target.c_str(), 0640);
    ASSERT_TRUE(file_safety::take_target_mode(priv, target));
    ASSERT_EQ(::stat(priv.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    // A refused move has to leave the private file where it is: the conflict copy below is made
    // from it.
    auto refused = file_safety::move_into_place(priv, target, file_safety::Placement::only_if_absent);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().already_exists());
    EXPECT_EQ(read(target), "theirs");

    // Conflict copies step past the names already taken.
    write(file("b.rkt.norvalen-conflict-0.rkt"), "older copy");
    EXPECT_EQ(file_safety::move_to_conflict_copy(priv, target).value(), file("b.rkt.norvalen-conflict-1.rkt"));
    EXPECT_EQ(read(file("b.rkt.norvalen-conflict-1.rkt")), "mine");

    auto again = file_safety::reserve_private_file(target);
    ASSERT_TRUE(again);
    write(*again, "new");
    ASSERT_TRUE(file_safety::move_into_place(*again, target, file_safety::Placement::replace_target));
    EXPECT_EQ(read(target), "new");
    // The private files were moved, not copied, so neither of their names remains.
    EXPECT_EQ(names(), (std::vector<std::string>{"b.rkt", "b.rkt.norvalen-conflict-0.rkt",
                                                 "b.rkt.norvalen-conflict-1.rkt"}));
}

TEST_F(FileSafety, SweepRemovesOnlyTemporariesOfDeadProcesses) {
    // A child that has ended and been waited for yields a process id that was real and is now
    // free. Before the wait it would be a zombie, whose id still counts as taken.
    pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    const long dead = child, alive = ::getpid();
    const std::vector<std::string> stale = {fmt::format(".b.rkt.norvalen-save-{}-3.tmp", dead),
                                            fmt::format(".settings.json.norvalen-{}-0.tmp", dead)};
    // Each name misses one condition: its process is alive, the leading dot is missing, "x" is not
    // a number, or it is no temporary at all.
    const std::vector<std::string> kept = {fmt::format(".b.rkt.norvalen-save-{}-4.tmp", alive),
                                           fmt::format("b.rkt.norvalen-save-{}-3.tmp", dead),
                                           fmt::format(".b.rkt.norvalen-save-{}-x.tmp", dead),
                                           "b.rkt.norvalen-conflict-0.rkt", "b.rkt"};
    for (const auto& n : stale) write(file(n), "x");
    for (const auto& n : kept) write(file(n), "x");
    // The name fits and the process is dead, but this is a folder, so it stays and is not counted
    // in the 2.
    fs::create_directory(file(fmt::format(".d.norvalen-save-{}-1.tmp", dead)));

    EXPECT_EQ(file_safety::sweep_stale_temporaries(dir), 2u);
    auto expected = kept;
    expected.push_back(fmt::format(".d.norvalen-save-{}-1.tmp", dead));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names(), expected);
}

TEST_F(FileSafety, InPlaceWriteKeepsTheFileAndLeavesNoBackup) {
    const std::string target = file("a.rkt"), link = file("b.rkt"), source = file("new");
    const std::string backups = file("config/save-backups");
    // The old text has 33 bytes and the new one 3, so a write that forgot to shorten the file
    // would leave a visible tail.
    write(target, "old and longer than the new bytes");
    ASSERT_EQ(::link(target.c_str(), link.c_str()), 0);
    write(source, "new");
    struct stat before {};
    ::stat(target.c_str(), &before);
    // A missing target has no identity to lose. The existing one has a second hard link, which a
    // rename would leave pointing at the old bytes.
    EXPECT_FALSE(file_safety::rename_would_change_identity(target, target + ".missing"));
    EXPECT_TRUE(file_safety::rename_would_change_identity(source, target));

    ASSERT_TRUE(file_safety::write_in_place(source, target, backups));
    EXPECT_EQ(read(link), "new");
    struct stat after {};
    ::stat(target.c_str(), &after);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_nlink, 2u);
    EXPECT_TRUE(fs::is_empty(backups));
    // The backup folder is the program's own: only its user may look in.
    struct stat folder {};
    ::stat(backups.c_str(), &folder);
    EXPECT_EQ(folder.st_mode & 0777, 0700u);

    // A write that fails part-way (a file-size limit, as a full disk would)
    // puts the old bytes back and drops the backup.
    write(source, std::string(100000, 'x'));
    const int code = in_child(
        [&] {
            ::signal(SIGXFSZ, SIG_IGN);
            // The backup of the 3 bytes now in the target can still be written under this limit,
            // but the 100000 new bytes cannot, so the failure comes after the backup is made.
            rlimit lim{4096, 4096};
            if (::setrlimit(RLIMIT_FSIZE, &lim) != 0) return 2;
            return file_safety::write_in_place(source, target, backups) ? 1 : 0;
        },
        false);
    EXPECT_EQ(code, 0);
    // "new" is the old content here, left by the first write.
    EXPECT_EQ(read(link), "new");
    EXPECT_TRUE(fs::is_empty(backups));
}

TEST(SaveBackups, RecordsNameTheirFileAndRefuseTruncation) {
    const std::string odd = "/tmp/a\nb.rkt";
    // The length 18 is 4 bytes up to the first newline plus 14 for the second line. NUL, newlines
    // and a line with a length in it must all come back unchanged.
    const std::string bytes = std::string("x\0y\npath-bytes: 3\n", 18);
    auto back = file_safety::parse_save_backup(file_safety::format_save_backup(odd, bytes));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->target, odd);
    EXPECT_EQ(back->old_bytes, bytes);
    const std::string whole = file_safety::format_save_backup("/a.rkt", "old");
    // Every proper prefix is tried, from the empty string to the record without its last byte.
    for (std::size_t cut = 0; cut < whole.size(); ++cut)
        EXPECT_FALSE(file_safety::parse_save_backup(whole.substr(0, cut))) << cut;
    EXPECT_FALSE(file_safety::parse_save_backup("not a backup"));
}

}  // namespace
}  // namespace nv
