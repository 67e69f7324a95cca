// A saving process killed at random moments never leaves a torn file: the
// target holds the complete old or new bytes, and the temporaries it left
// are swept by the next start.

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <random>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <fmt/format.h>

#include "platform/in_place_write.h"
#include "save_test_fixture.h"

namespace nv {
namespace {

using namespace save_test;

// Two different documents of about 1 MB.
std::string big_text(char tag) {
    std::string out = "#lang racket\n";
    for (int i = 0; out.size() < (1u << 20); ++i) out += fmt::format("(define v{}{} \"{}\")\n", tag, i, i * 7);
    return out;
}

// The saving child: started by the test below through the test binary
// itself, it saves the document over and over, alternating its two texts,
// and writes one byte to the pipe once the loop runs.
TEST(SaveCrashChild, SaveInALoop) {
    const char* target = std::getenv("NV_SAVE_CRASH_TARGET");
    const char* ready = std::getenv("NV_SAVE_CRASH_READY_FD");
    if (!target || !ready) GTEST_SKIP() << "runs only as the child of SaveCrash";
    CreationContext ctx;
    auto app = App::create(std::move(ctx), {}, std::getenv("NORVALEN_CONFIG_DIR"));
    const std::string texts[2] = {big_text('a'), big_text('b')};
    app->documents.push_back(OpenDocument{.editor = EditorView(texts[0], 1), .path = std::string(target), .id = 1});
    const std::size_t index = app->documents.size() - 1;
    OpenDocument& doc = app->documents[index];
    doc.load_fingerprint = file_safety::file_fingerprint(target).value();
    const int fd = std::atoi(ready);
    for (unsigned i = 1;; ++i) {
        doc.editor.document.buffer.set_text(texts[i % 2]);
        if (app->save_document(index, false, SaveMode::Save) != SaveOutcome::Done) std::_Exit(3);
        if (i == 1 && ::write(fd, "r", 1) != 1) std::_Exit(4);
    }
}

// Kills a saving child at random moments, `rounds` times. A target with a
// second hard link is written in place: a kill in the middle may leave it
// torn, but then a backup in the configuration folder names it and holds
// its complete old bytes, which the check puts back as a user would.
void kill_savers(bool hard_linked, int rounds) {
    char cfg_tmpl[] = "/tmp/nv-save-crash-cfg-XXXXXX";
    char dir_tmpl[] = "/tmp/nv-save-crash-XXXXXX";
    const std::string cfg = ::mkdtemp(cfg_tmpl);
    const std::string dir = fs::canonical(::mkdtemp(dir_tmpl)).string();
    const std::string target = dir + "/doc.rkt";
    const std::string backups = cfg + "/save-backups";
    const std::string a = big_text('a'), b = big_text('b');
    write_file(target, a);
    if (hard_linked) {
        ASSERT_EQ(::link(target.c_str(), (dir + "/link.rkt").c_str()), 0);
    }
    int restored = 0;

    const unsigned seed = std::random_device{}();
    std::mt19937 rng(seed);
    SCOPED_TRACE(fmt::format("seed {}", seed));
    int saw_a = 0, saw_b = 0, left_behind = 0;
    for (int round = 0; round < rounds; ++round) {
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const std::string fd_text = std::to_string(ready[1]);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(ready[0]);
            ::setenv("NV_SAVE_CRASH_TARGET", target.c_str(), 1);
            ::setenv("NV_SAVE_CRASH_READY_FD", fd_text.c_str(), 1);
            ::setenv("NORVALEN_CONFIG_DIR", cfg.c_str(), 1);
            ::execl("/proc/self/exe", "test_app", "--gtest_filter=SaveCrashChild.SaveInALoop", nullptr);
            std::_Exit(127);
        }
        ::close(ready[1]);
        char byte = 0;
        const bool started = ::read(ready[0], &byte, 1) == 1;
        ::close(ready[0]);
        if (started) {
            // Anywhere within the next few saves.
            std::uniform_int_distribution<int> pause(0, 40000);
            ::usleep(static_cast<useconds_t>(pause(rng)));
        }
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(started) << "the saving child ended early, status " << status;
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;

        std::string now = read_file(target);
        std::vector<std::string> kept;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(backups, ec))
            if (e.path().string().ends_with(".backup")) kept.push_back(e.path().string());
        if (now != a && now != b) {
            // Killed while the file was rewritten: its backup is complete.
            ASSERT_EQ(kept.size(), 1u) << "round " << round;
            auto backup = file_safety::parse_save_backup(read_file(kept[0]));
            ASSERT_TRUE(backup) << kept[0];
            EXPECT_EQ(backup->target, target);
            ASSERT_TRUE(backup->old_bytes == a || backup->old_bytes == b) << "round " << round;
            write_file(target, backup->old_bytes);
            now = read_file(target);
            ++restored;
        }
        // A backup beside a whole file (killed before or after the rewrite)
        // is stale.
        for (const auto& k : kept) fs::remove(k);
        ASSERT_TRUE(now == a || now == b) << "round " << round << ": torn file of " << now.size() << " bytes";
        (now == a ? saw_a : saw_b)++;
        for (const auto& e : fs::directory_iterator(dir))
            if (e.path().filename().string().find(".norvalen-") != std::string::npos) ++left_behind;
        if (hard_linked) {
            EXPECT_EQ(fs::hard_link_count(target), 2u);
            EXPECT_EQ(read_file(dir + "/link.rkt"), now);
        }
    }
    // The next start sweeps what the killed processes left beside the file.
    file_safety::sweep_stale_temporaries(dir);
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(dir)) left.push_back(e.path().filename().string());
    std::sort(left.begin(), left.end());
    const std::vector<std::string> expected_left =
        hard_linked ? std::vector<std::string>{"doc.rkt", "link.rkt"} : std::vector<std::string>{"doc.rkt"};
    EXPECT_EQ(left, expected_left);
    std::printf("old bytes %d times, new bytes %d times, %d put back from a backup; %d temporaries seen after kills\n",
                saw_a, saw_b, restored, left_behind);
    std::error_code ec;
    fs::remove_all(dir, ec);
    fs::remove_all(cfg, ec);
}

TEST(SaveCrash, KilledSaverLeavesOldOrNewBytesAndNoTemporaries) { kill_savers(false, 100); }

TEST(SaveCrash, KilledInPlaceSaverLeavesTheOldBytesInABackupThatNamesTheFile) { kill_savers(true, 60); }

}  // namespace
}  // namespace nv
