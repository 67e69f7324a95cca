// A saving process killed at random moments never leaves a torn file: the
// target holds the complete old or new bytes, and the temporaries it left
// are swept by the next start.

#include <csignal>
#include <cstdlib>
#include <random>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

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

TEST(SaveCrash, KilledSaverLeavesOldOrNewBytesAndNoTemporaries) {
    char cfg_tmpl[] = "/tmp/nv-save-crash-cfg-XXXXXX";
    char dir_tmpl[] = "/tmp/nv-save-crash-XXXXXX";
    const std::string cfg = ::mkdtemp(cfg_tmpl);
    const std::string dir = fs::canonical(::mkdtemp(dir_tmpl)).string();
    const std::string target = dir + "/doc.rkt";
    const std::string a = big_text('a'), b = big_text('b');
    write_file(target, a);

    const unsigned seed = std::random_device{}();
    std::mt19937 rng(seed);
    SCOPED_TRACE(fmt::format("seed {}", seed));
    int saw_a = 0, saw_b = 0, left_behind = 0;
    for (int round = 0; round < 100; ++round) {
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

        const std::string now = read_file(target);
        ASSERT_TRUE(now == a || now == b) << "round " << round << ": torn file of " << now.size() << " bytes";
        (now == a ? saw_a : saw_b)++;
        for (const auto& e : fs::directory_iterator(dir))
            if (e.path().filename().string().find(".norvalen-") != std::string::npos) ++left_behind;
    }
    // The next start sweeps what the killed processes left beside the file.
    file_safety::sweep_stale_temporaries(dir);
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(dir)) left.push_back(e.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"doc.rkt"});
    std::printf("old bytes %d times, new bytes %d times; %d temporaries seen after kills\n", saw_a, saw_b,
                left_behind);
    std::error_code ec;
    fs::remove_all(dir, ec);
    fs::remove_all(cfg, ec);
}

}  // namespace
}  // namespace nv
