/*
 * Follows the embedded Racket scripts from their hash, which names the install folder, through
 * writing them there to compiling them with raco. Writing is tested on its own, since its errors
 * come back directly, while an install compiles in the background and its outcome is polled
 * through compile_status. Each test that writes files works in its own TempDir. Ownership and
 * permission cases depend on the user: one needs root to give a folder away, another starts as
 * root and runs this program again as nobody.
 */
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "racket/backend_scripts.h"
#include "racket/locator.h"

namespace nv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using racket::BackendScript;

// Binary mode keeps the bytes exact for comparison. A file that cannot be opened gives an empty
// string, so it shows up as a mismatch and not as an error.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class TempDir {
public:
    TempDir() {
        std::string tmpl = (fs::temp_directory_path() / "nv-scripts-XXXXXX").string();
        // A constructor cannot use ASSERT_NE, which returns from the function, so a failure here
        // is recorded and the code runs on.
        EXPECT_NE(::mkdtemp(tmpl.data()), nullptr);
        path = tmpl;
        // Reachable by another user in the tests that run as one.
        ::chmod(path.c_str(), 0755);
    }
    ~TempDir() {
        // The error_code overload reports failures without throwing a filesystem_error out of the
        // destructor.
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    std::string path;
};

// Tells whether a file was written between two looks: replacing it by rename changes the inode,
// and rewriting it in place changes the mtime, down to nanoseconds.
struct FileStamp {
    ino_t inode = 0;
    timespec mtime{};
    bool operator==(const FileStamp& o) const {
        return inode == o.inode && mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec;
    }
};

FileStamp stamp(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return {st.st_ino, st.st_mtim};
}

// Polls until the status is no longer Compiling. After 180 seconds it returns Compiling as it
// stands, so the caller's check fails and the test does not hang.
CompileStatus wait_settled(const RacketBackend& backend) {
    const auto deadline = std::chrono::steady_clock::now() + 180s;
    for (;;) {
        CompileStatus status = backend.compile_status();
        if (!std::holds_alternative<compile::Compiling>(status) || std::chrono::steady_clock::now() > deadline)
            return status;
        std::this_thread::sleep_for(50ms);
    }
}

// Any other status records a test failure and gives empty text, so the caller's later checks still
// run without a null pointer.
std::string failure_text(const CompileStatus& status) {
    const auto* failed = std::get_if<compile::Failed>(&status);
    EXPECT_NE(failed, nullptr) << "not Failed";
    return failed ? failed->message : "";
}

const std::string kRacket = "/usr/bin/racket";

TEST(BackendScripts, FnvVectorsAndFolderNames) {
    // Empty text mixes in no byte, so its hash is the starting value itself.
    const std::pair<std::string, std::uint64_t> vectors[] = {
        {"", 0xcbf29ce484222325ull}, {"a", 0xaf63dc4c8601ec8cull}, {"foobar", 0x85944171f73967e8ull}};
    for (const auto& [text, hash] : vectors) EXPECT_EQ(racket::fnv1a64(text), hash) << text;
    // The second argument continues an earlier hash, so parts can be hashed one after another
    // without joining them first.
    EXPECT_EQ(racket::fnv1a64("bar", racket::fnv1a64("foo")), racket::fnv1a64("foobar"));

    // The number is padded to 16 hex digits: 0xab becomes fourteen zeros and then ab.
    EXPECT_EQ(racket::scripts_folder_name(0xab), "racket-00000000000000ab");
    EXPECT_EQ(racket::scripts_folder_name(0x85944171f73967e8ull), "racket-85944171f73967e8");

    // No separators between the parts; the path as UTF-8, invalid bytes as
    // U+FFFD.
    const BackendScript two[] = {{"a.rkt", "x"}, {"b.rkt", "y"}};
    EXPECT_EQ(racket::scripts_hash(two, "/r"), racket::fnv1a64("a.rktxb.rkty/r"));
    // With no scripts only the path is hashed. The two bytes of a valid é go in unchanged, while
    // the lone 0xff in the next check becomes three bytes.
    EXPECT_EQ(racket::scripts_hash({}, "/opt/Racket \xc3\xa9/racket"), racket::fnv1a64("/opt/Racket \xc3\xa9/racket"));
    EXPECT_EQ(racket::scripts_hash({}, "/r\xff"), racket::fnv1a64("/r\xef\xbf\xbd"));
    // The racket path is part of the hash, so two rackets with the same scripts get separate
    // folders.
    EXPECT_NE(racket::scripts_hash(racket::backend_scripts(), "/usr/bin/racket"),
              racket::scripts_hash(racket::backend_scripts(), "/usr/local/bin/racket"));
}

// The order is checked as well as the contents, and later tests rely on it: they take index 0 for
// common.rkt and index 4 for teaching.rkt.
TEST(BackendScripts, EmbedsTheSixScriptsOfTheSourceTree) {
    const std::vector<std::string> names = {"common.rkt",    "runner.rkt",   "stepper.rkt",
                                            "visualize.rkt", "teaching.rkt", "server.rkt"};
    const auto scripts = racket::backend_scripts();
    ASSERT_EQ(scripts.size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(scripts[i].name, names[i]);
        EXPECT_EQ(scripts[i].text, slurp(std::string(NV_SOURCE_DIR) + "/backend/" + names[i])) << names[i];
    }
}

TEST(BackendScripts, InstallsPrivatelyAndRewritesOnlyWhatDiffers) {
    TempDir data;
    // Neither cache nor the folder in it exists yet, so the installation has to create the parents
    // too.
    const std::string nested = data.path + "/cache/norvalen";
    auto folder = racket::write_backend_scripts(kRacket, nested, racket::backend_scripts());
    ASSERT_TRUE(folder.has_value()) << folder.error();
    EXPECT_EQ(*folder, nested + "/" + racket::scripts_folder_name(racket::scripts_hash(racket::backend_scripts(), kRacket)));
    struct stat st {};
    ASSERT_EQ(::stat(folder->c_str(), &st), 0);
    // The mask drops the file type and keeps the permission, setuid, setgid and sticky bits, so
    // the mode must be exactly 0700.
    EXPECT_EQ(st.st_mode & 07777, 0700u);

    std::map<std::string, FileStamp> before;
    for (const BackendScript& s : racket::backend_scripts()) {
        const std::string path = *folder + "/" + std::string(s.name);
        EXPECT_EQ(slurp(path), s.text);
        before[path] = stamp(path);
    }

    // A second installation reads everything and writes nothing.
    std::this_thread::sleep_for(20ms);
    // The pause before this call gives any rewrite a later mtime, which makes an unchanged stamp
    // good evidence that nothing was written.
    ASSERT_TRUE(racket::write_backend_scripts(kRacket, nested, racket::backend_scripts()).has_value());
    for (const auto& [path, was] : before) EXPECT_EQ(stamp(path), was) << path;

    // A hand-edited script is restored; the others stay as they were.
    const std::string edited = *folder + "/teaching.rkt";
    std::ofstream(edited, std::ios::app) << "(oops)";
    // Stamped again after the edit, so a difference found below comes from the restore and not
    // from the edit itself.
    before[edited] = stamp(edited);
    ASSERT_TRUE(racket::write_backend_scripts(kRacket, nested, racket::backend_scripts()).has_value());
    EXPECT_EQ(slurp(edited), racket::backend_scripts()[4].text);
    for (const auto& [path, was] : before) {
        if (path == edited)
            EXPECT_NE(stamp(path), was);
        else
            EXPECT_EQ(stamp(path), was) << path;
    }

    // Another racket gets its own folder; the first one stays.
    auto other = racket::write_backend_scripts("/opt/racket/bin/racket", nested, racket::backend_scripts());
    ASSERT_TRUE(other.has_value());
    EXPECT_NE(*other, *folder);
    EXPECT_TRUE(fs::exists(*folder + "/server.rkt"));
}

TEST(BackendScripts, RefusesFoldersOthersControl) {
    TempDir data;
    const std::string name = racket::scripts_folder_name(racket::scripts_hash(racket::backend_scripts(), kRacket));
    const std::string folder = data.path + "/" + name;
    const std::string expected = folder + " is not a private folder of this user";
    const auto install = [&] { return racket::write_backend_scripts(kRacket, data.path, racket::backend_scripts()); };

    // The umask affects the mode a new folder gets, so each case sets its mode with chmod.
    fs::create_directory(folder);
    ::chmod(folder.c_str(), 0770);
    // 0770 lets the group write, and 0702 below lets others write but not the group, so each of
    // the two write bits must be enough for a refusal. 0755 has neither and passes.
    EXPECT_EQ(install(), Result<std::string>(fail(expected)));
    ::chmod(folder.c_str(), 0702);
    EXPECT_EQ(install(), Result<std::string>(fail(expected)));
    ::chmod(folder.c_str(), 0755);  // readable by others is fine
    EXPECT_EQ(install(), Result<std::string>(folder));

    // The accepted installation filled the folder, so it needs remove_all. The refused cases after
    // it leave just a link or an empty file, which a plain remove takes away.
    fs::remove_all(folder);
    fs::create_directory(data.path + "/elsewhere");
    // The link and its target both belong to this user, so the refusal shows that a link is not
    // accepted in place of the folder.
    fs::create_directory_symlink(data.path + "/elsewhere", folder);
    EXPECT_EQ(install(), Result<std::string>(fail(expected)));
    // Nothing may have been written through the link before the refusal.
    EXPECT_FALSE(fs::exists(data.path + "/elsewhere/common.rkt"));

    fs::remove(folder);
    std::ofstream(folder) << "";
    EXPECT_EQ(install(), Result<std::string>(fail(expected)));

    fs::remove(folder);
    fs::create_directory(folder);
    ::chmod(folder.c_str(), 0700);
    // The checks above have already run by now; without root the test ends as skipped, with only
    // the owner case left out.
    if (::geteuid() != 0) GTEST_SKIP() << "giving the folder to another user needs root";
    ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
    // The mode is still 0700 and root could write here anyway, so only the foreign owner can cause
    // this refusal.
    EXPECT_EQ(install(), Result<std::string>(fail(expected)));
    EXPECT_FALSE(fs::exists(folder + "/common.rkt"));
}

TEST(BackendScripts, CompilesInTheBackground) {
    TempDir data;
    int repaints = 0;
    std::mutex mu;
    // The repaint callback takes the lock because the compile, and so the call, may run on another
    // thread than the test body.
    auto backend = racket::install_backend_scripts(kRacket, Repaint([&] {
                                                       std::lock_guard lock(mu);
                                                       ++repaints;
                                                   }),
                                                   data.path);
    ASSERT_TRUE(backend.has_value()) << backend.error();
    EXPECT_EQ((*backend)->racket_path, kRacket);
    EXPECT_EQ(wait_settled(**backend), CompileStatus(compile::Ready{}));
    for (const BackendScript& s : racket::backend_scripts()) {
        // Cuts the four characters of ".rkt": common.rkt becomes common, and raco's output for it
        // is compiled/common_rkt.zo.
        std::string stem(s.name.substr(0, s.name.size() - 4));
        EXPECT_TRUE(fs::is_regular_file((*backend)->scripts_dir + "/compiled/" + stem + "_rkt.zo")) << stem;
    }
    // The status can settle a moment before the callback has run, so this waits for the repaint
    // and also leaves time for an unwanted second one.
    std::this_thread::sleep_for(50ms);
    std::lock_guard lock(mu);
    EXPECT_EQ(repaints, 1);
}

TEST(BackendScripts, FailuresKeepRacosTextOrTheSystemError) {
    TempDir data;
    std::vector<BackendScript> broken(racket::backend_scripts().begin(), racket::backend_scripts().end());
    // The define is never closed, so reading common.rkt fails.
    broken[0].text = "#lang racket/base\n(define (f x)\n";
    auto backend = racket::install_backend_scripts(kRacket, std::nullopt, data.path, broken);
    // The install still succeeds, since it answers for writing the scripts; the compile error
    // arrives later through compile_status.
    ASSERT_TRUE(backend.has_value()) << backend.error();
    const std::string message = failure_text(wait_settled(**backend));
    EXPECT_THAT(message, ::testing::HasSubstr("common.rkt"));
    EXPECT_THAT(message, ::testing::HasSubstr("read-syntax"));
    // Trimming again changes nothing, so the stored message was already trimmed.
    EXPECT_EQ(message, racket::trimmed_text(message));

    RacketBackend missing{"/nonexistent/racket", data.path, std::nullopt};
    // Called directly, the compile has settled when it returns, so the status is read without
    // polling.
    racket::compile_backend_scripts(missing);
    EXPECT_THAT(failure_text(missing.compile_status()), ::testing::HasSubstr("No such file or directory"));

    // Each pair is an exit code and the output. The code alone decides: 1 with blank output is
    // Failed with an empty message, 1 with "  oops\n" is Failed with "oops", and 0 is Ready
    // whatever was printed.
    const std::pair<int, std::string> outcomes[] = {{1, " \n\t "}, {1, "  oops\n"}, {0, "warning\n"}};
    EXPECT_EQ(racket::compile_outcome(outcomes[0].first, outcomes[0].second), CompileStatus(compile::Failed{""}));
    EXPECT_EQ(racket::compile_outcome(outcomes[1].first, outcomes[1].second), CompileStatus(compile::Failed{"oops"}));
    EXPECT_EQ(racket::compile_outcome(outcomes[2].first, outcomes[2].second), CompileStatus(compile::Ready{}));
}

// Root may write anywhere, so the cases that need a folder this user cannot
// write run this test program again as "nobody" (NV_AS_NOBODY names the case
// and its folder).
std::pair<int, std::string> rerun_as_nobody(const std::string& test, const std::string& arg) {
    // Resolved here because the new process needs a real path; /proc/self/exe inside the command
    // would name whichever program reads it.
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    const std::string command = "runuser -u nobody -- env NV_AS_NOBODY='" + arg + "' '" + self +
                                "' --gtest_filter=" + test + " 2>&1";
    std::string out;
    FILE* f = ::popen(command.c_str(), "r");
    if (!f) return {-1, "popen failed"};
    char buf[512];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, f)) out.append(buf, n);
    int status = ::pclose(f);
    // A child ended by a signal has no exit code and gives -1, as a failed popen does, so neither
    // can pass for success.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

TEST(BackendScriptsAsOtherUser, UnwritableFolders) {
    // This test plays both roles. The variable is set only in the rerun, so this branch must come
    // before the root check, which would make nobody skip.
    if (const char* arg = std::getenv("NV_AS_NOBODY")) {
        const std::string folder = arg;
        // A folder it cannot create.
        auto refused = racket::install_backend_scripts(kRacket, std::nullopt, folder + "/locked/norvalen");
        ASSERT_FALSE(refused.has_value());
        EXPECT_THAT(refused.error(), ::testing::HasSubstr("Permission denied"));
        // Installed scripts (by their owner) in a folder it cannot write:
        // raco cannot make "compiled".
        RacketBackend backend{kRacket, folder + "/installed", std::nullopt};
        // Compiles without installing first, because the scripts are already in place and this
        // user could not write them.
        racket::compile_backend_scripts(backend);
        const std::string message = failure_text(backend.compile_status());
        EXPECT_THAT(message, ::testing::StartsWith("make-directory: cannot make directory"));
        EXPECT_THAT(message, ::testing::HasSubstr("Permission denied"));
        EXPECT_EQ(message, racket::trimmed_text(message));
        // The parent sees these checks through the exit code, which is nonzero when one of them
        // fails.
        return;
    }
    if (::geteuid() != 0) GTEST_SKIP() << "runs as root, then as nobody";
    if (std::system("command -v runuser >/dev/null") != 0) GTEST_SKIP() << "runuser is not installed";
    TempDir data;
    // Owned by root with mode 0755, so nobody can enter it but not create anything inside.
    fs::create_directory(data.path + "/locked");
    ::chmod((data.path + "/locked").c_str(), 0755);
    for (const BackendScript& s : racket::backend_scripts()) {
        fs::create_directories(data.path + "/installed");
        // Written by hand and not through write_backend_scripts, whose 0700 folder nobody could
        // not enter; the case needs scripts that can be read in a folder that cannot be written.
        std::ofstream(data.path + "/installed/" + std::string(s.name), std::ios::binary) << s.text;
    }
    ::chmod((data.path + "/installed").c_str(), 0755);
    auto [status, output] = rerun_as_nobody("BackendScriptsAsOtherUser.UnwritableFolders", data.path);
    // The child's output is attached, since its own failure messages appear nowhere else.
    EXPECT_EQ(status, 0) << output;
}

}  // namespace
}  // namespace nv
