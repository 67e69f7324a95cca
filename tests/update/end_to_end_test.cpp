/*
 * Runs the install of an update from a cached download to a replaced program, with real files in a
 * temporary folder. cache() writes an archive and a signed receipt, install() marks version 1.0.0
 * ready and calls install_on_exit, and the tests then look at the executable, its ".old" copy, the
 * update folder and the "failed" note. Shell scripts stand in for the program, and a marker file
 * shows that one was started. The tests at the end take single steps: moving a file into place,
 * unpacking under a size limit and finding the executable.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <sys/stat.h>

#include "platform/install_files.h"
#include "update/install.h"
#include "update/updater.h"
#include "update_support.h"

namespace nv::update {
namespace {

namespace fs = std::filesystem;
using test::Entry;
using test::TestKey;

// A temporary app folder with a stand-in executable, an update folder and
// an ephemeral release key.
class UpdateEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        ctx.exe = dir / "app/norvalen";
        ctx.update_dir = dir / "update";
        ctx.feed_url = "https://127.0.0.1/none";
        ctx.feed_overridden = true;
        ctx.public_key = key.public_b64();
        test::write_bytes(ctx.exe, kOld);
        fs::permissions(ctx.exe, fs::perms::owner_all);
    }

    // The new stand-in: writes a marker when it runs.
    std::string new_program() const {
        return "#!/bin/sh\necho started > '" + (dir / "marker") + "'\n";
    }

    // A downloaded, recorded update of version 1.0.0 holding `archive`,
    // signed by `signer`.
    void cache(const std::string& archive, const TestKey& signer) {
        std::string d = ctx.update_dir + "/1.0.0";
        test::write_bytes(d + "/update.zip", archive);
        // The signature is made over the version, the address and the archive's SHA-256, so a test
        // can spoil one of the checks and leave the others whole.
        Receipt r{"1.0.0", signer.signed_asset("1.0.0", "https://e/a.zip", test::sha256_hex(archive))};
        test::write_bytes(d + "/receipt.json", r.to_json());
    }
    void cache(const std::string& archive) { cache(archive, key); }

    bool install(bool relaunch) {
        Shared shared(ctx);
        shared.status = Ready{"1.0.0"};
        // The result tells whether the new program was started, not whether the install worked:
        // install(false) gives false on success too. The files and the note tell the two apart.
        return install_on_exit(shared, relaunch);
    }

    std::string note() const { return test::read_bytes(ctx.update_dir + "/failed"); }

    // Exits without writing a marker, so a marker shows that the other script ran.
    static constexpr const char* kOld = "#!/bin/sh\nexit 0\n";
    test::TempDir dir;
    TestKey key;
    Context ctx;
};

TEST_F(UpdateEndToEnd, HostileOrDamagedUpdatesFailAndLeaveTheProgram) {
    const std::string good = test::make_archive({{Entry::file, "norvalen", new_program()}});
    std::string tampered = good;
    tampered[tampered.size() / 2] ^= 0x55;
    TestKey other;
    const std::string big_payload(200000, 'p');
    const std::string complete = test::make_archive({{Entry::file, "payload", big_payload}, {Entry::file, "norvalen", "x"}});
    const std::string truncated = complete.substr(0, complete.size() / 2);

    const struct {
        const char* name;
        std::function<void()> prepare;
        // Compared as the start of the note's second line, so more detail may follow it.
        std::string message;
    } cases[] = {
        {"tampered archive", [&] {
             cache(good);
             // The receipt still belongs to the first archive, so its signature holds and the
             // checksum is what fails.
             test::write_bytes(ctx.update_dir + "/1.0.0/update.zip", tampered);
         }, "Cached update checksum mismatch"},
        {"wrong signature", [&] { cache(good, other); }, "The update is not signed by the trusted release key"},
        {"truncated download", [&] { cache(truncated); }, "the download can't be unpacked"},
        {"../ entry", [&] {
             cache(test::make_archive({{Entry::file, "norvalen", "x"}, {Entry::file, "../escaped", "x"}}));
         }, "the download holds an unsafe entry: ../escaped"},
        {"nested ../ entry", [&] {
             cache(test::make_archive({{Entry::file, "a/../../escaped", "x"}, {Entry::file, "norvalen", "x"}}));
         }, "the download holds an unsafe entry: a/../../escaped"},
        {"absolute entry", [&] {
             cache(test::make_archive({{Entry::file, "norvalen", "x"}, {Entry::file, (dir / "abs"), "x"}}));
         }, "the download holds an unsafe entry: " + (dir / "abs")},
        {"symlink entry", [&] {
             cache(test::make_archive({{Entry::symlink, "lib", dir.path}, {Entry::file, "norvalen", "x"}}));
         }, "the download holds an unsafe entry: lib"},
        {"symlinked executable", [&] {
             cache(test::make_archive({{Entry::file, "real", new_program()}, {Entry::symlink, "norvalen", "real"}}));
         }, "the download holds an unsafe entry: norvalen"},
        {"hard link in a tar", [&] {
             // The last argument picks a tar over a zip, since the tar format can hold hard links
             // and fifos.
             cache(test::make_archive({{Entry::file, "real", "x"}, {Entry::hardlink, "norvalen", "real"}}, false));
         }, "the download holds an unsafe entry: norvalen"},
        {"fifo in a tar", [&] {
             cache(test::make_archive({{Entry::fifo, "pipe", ""}, {Entry::file, "norvalen", "x"}}, false));
         }, "the download holds an unsafe entry: pipe"},
        {"missing executable", [&] {
             // Neither counts: the name has to match in case, and the second file lies four
             // folders deep, past the reach of the search.
             cache(test::make_archive({{Entry::file, "Norvalen", "x"}, {Entry::file, "a/b/c/d/norvalen", "x"}}));
         }, "no norvalen in the download"},
        {"executable is a folder", [&] {
             cache(test::make_archive({{Entry::dir, "norvalen/", ""}, {Entry::file, "norvalen/x", "x"}}));
         }, "no norvalen in the download"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ec;
        // Clears the note and download of the case before, so each case is judged by its own note.
        fs::remove_all(ctx.update_dir, ec);
        c.prepare();
        EXPECT_FALSE(install(false));
        EXPECT_EQ(test::read_bytes(ctx.exe), kOld);
        EXPECT_FALSE(fs::exists(ctx.exe + ".old"));
        EXPECT_FALSE(fs::exists(dir / "escaped"));
        EXPECT_FALSE(fs::exists(dir / "abs"));
        std::string n = note();
        EXPECT_TRUE(n.starts_with("1.0.0\n" + c.message)) << n;
        EXPECT_TRUE(n.ends_with("\n"));
        // The download is gone; only the note stays.
        std::vector<std::string> left;
        for (const auto& e : fs::directory_iterator(ctx.update_dir)) left.push_back(e.path().filename().string());
        EXPECT_EQ(left, std::vector<std::string>{"failed"});
    }
}

TEST_F(UpdateEndToEnd, GoodUpdateReplacesTheProgram) {
    // A top-level executable wins over one in a folder listed first.
    cache(test::make_archive({{Entry::file, "sub/norvalen", "deeper"}, {Entry::file, "norvalen", new_program()},
                              {Entry::file, "README", "hi"}}));
    EXPECT_FALSE(install(false));  // installed, nothing started
    EXPECT_EQ(test::read_bytes(ctx.exe), new_program());
    EXPECT_EQ(test::read_bytes(ctx.exe + ".old"), kOld);
    EXPECT_FALSE(fs::exists(ctx.update_dir));
    // lstat does not follow links, so a symlink in the program's place would fail the check.
    struct stat st{};
    ASSERT_EQ(::lstat(ctx.exe.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    // The mask keeps the setuid, setgid and sticky bits in the comparison, so they must be clear.
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    EXPECT_FALSE(fs::exists(dir / "marker"));

    // The next start deletes ".old".
    Context next = ctx;
    next.automation = true;
    next.feed_overridden = false;
    auto handle = start(next, false, nullptr);
    // Polled, as the deletion need not be done when start() returns; handle stays alive meanwhile.
    EXPECT_TRUE(test::eventually([&] { return !fs::exists(ctx.exe + ".old"); }));
    EXPECT_EQ(test::read_bytes(ctx.exe), new_program());
}

TEST_F(UpdateEndToEnd, RestartStartsTheNewVersion) {
    cache(test::make_archive({{Entry::dir, "norvalen-1.0.0/", ""},
                              {Entry::file, "norvalen-1.0.0/norvalen", new_program()}}));
    EXPECT_TRUE(install(true));
    // Another process writes the marker, so it is polled, and by content, since the file can exist
    // before its line is in it.
    EXPECT_TRUE(test::eventually([&] { return test::read_bytes(dir / "marker") == "started\n"; }));
    EXPECT_EQ(test::read_bytes(ctx.exe + ".old"), kOld);
}

TEST_F(UpdateEndToEnd, FailedRestartRelaunchesTheOldProgram) {
    cache(test::make_archive({{Entry::file, "norvalen", new_program()}}));
    // Overwritten after cache() signed the first archive, so the checksum no longer matches.
    test::write_bytes(ctx.update_dir + "/1.0.0/update.zip", "changed");
    // The old stand-in writes the marker this time.
    test::write_bytes(ctx.exe, new_program());
    EXPECT_FALSE(install(true));
    EXPECT_EQ(note(), "1.0.0\nCached update checksum mismatch\n");
    // install_on_exit returned without starting anything; the program still in place is started by
    // this separate call.
    relaunch(ctx);
    EXPECT_TRUE(test::eventually([&] { return fs::exists(dir / "marker"); }));
}

TEST_F(UpdateEndToEnd, LeftOverOldIsReplaced) {
    test::write_bytes(ctx.exe + ".old", "from an earlier update");
    cache(test::make_archive({{Entry::file, "norvalen", new_program()}}));
    install(false);
    EXPECT_EQ(test::read_bytes(ctx.exe + ".old"), kOld);
    EXPECT_EQ(test::read_bytes(ctx.exe), new_program());
}

TEST_F(UpdateEndToEnd, NothingReadyTouchesNothing) {
    cache(test::make_archive({{Entry::file, "norvalen", new_program()}}));
    Shared shared(ctx);
    // status is left as the constructor set it, so a full cached download alone is not enough to
    // install.
    EXPECT_FALSE(install_on_exit(shared, true));
    EXPECT_EQ(test::read_bytes(ctx.exe), kOld);
    EXPECT_TRUE(fs::exists(ctx.update_dir + "/1.0.0/update.zip"));
    EXPECT_FALSE(fs::exists(ctx.update_dir + "/failed"));
}

TEST_F(UpdateEndToEnd, ReadOnlyAppFolderFailsBeforeTouchingIt) {
    cache(test::make_archive({{Entry::file, "norvalen", new_program()}}));
    auto folder = test::read_only_folder(dir / "app");
    // The helper may hand back another folder than the one asked for; the program path is then
    // pointed at a file in that folder.
    if (folder != dir / "app") ctx.exe = folder + "/" + test::first_file(folder);
    EXPECT_FALSE(install(false));
    // Write permission is given back so that the folder's files can be deleted again.
    fs::permissions(dir / "app", fs::perms::owner_all);
    EXPECT_EQ(note(), fmt::format("1.0.0\nNorvalen can't write to {}, so it can't replace itself.\n", folder));
    EXPECT_EQ(test::read_bytes(dir / "app/norvalen"), kOld);
}

TEST(MoveIntoPlace, CopiesAcrossFileSystemsWithoutWritingInPlace) {
    test::TempDir dir;
    // /dev/shm is another file system on most machines: rename fails there.
    std::string src = "/dev/shm/nv-update-move-" + std::to_string(::getpid());
    // The path holds the process id, so test runs at the same time don't share the file.
    test::write_bytes(src, "new");
    test::write_bytes(dir / "target", "old");
    // A second name of the target keeps the old bytes: the target was
    // replaced, not written into.
    fs::create_hard_link(dir / "target", dir / "second");
    ASSERT_TRUE(move_into_place(src, dir / "target"));
    EXPECT_EQ(test::read_bytes(dir / "target"), "new");
    EXPECT_EQ(test::read_bytes(dir / "second"), "old");
    std::error_code ec;
    // The move may already have taken the source away, so the error is ignored.
    fs::remove(src, ec);
    // The copy itself: a new file renamed over, mode set, no temporary left.
    test::write_bytes(dir / "from", "copied");
    ASSERT_TRUE(platform::copy_durably(dir / "from", dir / "target", 0755));
    EXPECT_EQ(test::read_bytes(dir / "target"), "copied");
    EXPECT_EQ(fs::status(dir / "target").permissions(), static_cast<fs::perms>(0755));
    // The three are target, second and from; a leftover temporary would make four.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 3);
    auto missing = move_into_place(dir / "none", dir / "target");
    ASSERT_FALSE(missing);
    EXPECT_EQ(test::read_bytes(dir / "target"), "copied");
}

TEST(UnpackArchive, CapsTheUnpackedSize) {
    test::TempDir dir;
    const std::vector<Entry> entries = {{Entry::file, "norvalen", std::string(600, 'a')},
                                        {Entry::file, "lib/data", std::string(600, 'b')}};
    for (bool zip : {true, false}) {
        test::write_bytes(dir / "a", test::make_archive(entries, zip));
        auto fd = platform::open_regular_file(dir / "a", platform::Links::refuse);
        ASSERT_TRUE(fd);
        fs::create_directories(dir / "small");
        // Each file is 600 bytes: the first fits under 1000, the second brings the total to 1200
        // and the whole unpack fails, leaving nothing behind. Exactly 1200 is allowed below, so a
        // total equal to the limit still passes.
        EXPECT_EQ(test::error_of(unpack_archive(*fd, dir / "small", 1000)), "the download unpacks to more than 1000 bytes");
        EXPECT_TRUE(fs::is_empty(dir / "small"));
        // The failed pass read from the same descriptor, so reading has to start over.
        ASSERT_TRUE(platform::rewind(*fd));
        fs::create_directories(dir / "enough");
        ASSERT_TRUE(unpack_archive(*fd, dir / "enough", 1200));
        EXPECT_EQ(test::read_bytes(dir / "enough/lib/data"), std::string(600, 'b'));
        fs::remove_all(dir / "small");
        fs::remove_all(dir / "enough");
    }
}

TEST(FindAppExe, FilesFirstThenFoldersDownToThree) {
    test::TempDir dir;
    test::write_bytes(dir / "a/b/c/norvalen", "3");
    test::write_bytes(dir / "x/b/c/d/norvalen", "4");
    test::write_bytes(dir / "NORVALEN", "case");
    // a/b/c is three folders down and just within the limit; x/b/c/d is four. With a limit of 2
    // neither is reached, and NORVALEN does not match, as case counts.
    EXPECT_EQ(find_app_exe(dir.path, 3), dir / "a/b/c/norvalen");
    EXPECT_EQ(find_app_exe(dir.path, 2), std::nullopt);
    fs::create_directories(dir / "l");
    fs::create_directory_symlink(dir / "a", dir / "l/link");
    // Through the link the file would be at link/b/c, three folders down and within the limit, so
    // the empty result shows that linked folders are not entered.
    EXPECT_EQ(find_app_exe(dir / "l", 3), std::nullopt);
    EXPECT_EQ(old_exe_path("/opt/n/norvalen"), "/opt/n/norvalen.old");
}

}  // namespace
}  // namespace nv::update
