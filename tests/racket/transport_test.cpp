/*
 * Drives child processes through the transport layer: commands go in over the child's standard
 * input and events come back through a channel. Many cases script the child by sending Racket
 * source with eval and reading the outcome with next. The SharedRunner cases reuse one process, so
 * each reads every event it caused before it ends, or the next case would find the leftovers.
 * Cases that kill, flood or end a child start their own, and the last case needs no process and
 * fills a channel by hand. Some helpers and cases read /proc and so depend on Linux.
 */
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sodium.h>

#include "helpers.h"
#include "util/utf8.h"

namespace nv {
namespace {

using namespace std::chrono_literals;
using test::eval;
using test::next;

// Returns 64 hex digits. The buffer has 32 * 2 + 1 = 65 places because sodium_bin2hex also writes
// the terminating zero that the conversion to std::string needs.
std::string sha256_hex(std::string_view data) {
    unsigned char h[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(h, reinterpret_cast<const unsigned char*>(data.data()), data.size());
    char hex[crypto_hash_sha256_BYTES * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, h, sizeof h);
    return hex;
}

// A wrong event type records a failure and yields an empty Output, so the calling test goes on to
// its own comparison instead of dereferencing null. Otherwise the reference points into e, which
// has to outlive it.
const run_event::Output& as_output(const RunEvent& e) {
    static run_event::Output none;
    auto* o = std::get_if<run_event::Output>(&e);
    EXPECT_NE(o, nullptr) << fmt_debug(e);
    return o ? *o : none;
}

// Discards events until Terminated arrives. If next gives nothing before that, the placeholder
// makes the caller's comparison fail with a readable value.
std::string terminated_tail(RunnerProcess& p) {
    for (;;) {
        auto e = next(p);
        if (!e) return "<no end-of-output message>";
        if (auto* t = std::get_if<run_event::Terminated>(&*e)) return t->stderr_text;
    }
}

// Signal 0 delivers nothing and only checks that the pid exists. A killed child that was not
// waited for still exists as a zombie, so false for a child of ours means it was reaped too.
bool pid_alive(int pid) { return ::kill(pid, 0) == 0; }

long rss_kib() {
    std::ifstream in("/proc/self/statm");
    long size = 0, resident = 0;
    in >> size >> resident;
    // statm counts pages: 500 resident pages of 4096 bytes give 500 * 4 = 2000 KiB.
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Bytes the child wrote to its standard output that nobody has read yet: our
// end of that pipe is the descriptor naming the same pipe as the child's 1.
int unread_output(RunnerProcess& p) {
    int pid;
    {
        std::lock_guard lock(p.parts().child->mutex);
        pid = p.parts().child->child.pid();
    }
    std::error_code ec;
    // On Linux the link of a pipe descriptor names the pipe itself, as in pipe:[1234], so equal
    // links in two processes mean the same pipe. Once the child is gone the read fails and the
    // result is -1.
    const auto pipe = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/fd/1", ec);
    if (ec) return -1;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
        std::error_code e;
        if (std::filesystem::read_symlink(entry.path(), e) != pipe || e) continue;
        int n = 0;
        // FIONREAD reports the waiting bytes without consuming them, so polling does not disturb
        // the reader thread.
        if (::ioctl(std::stoi(entry.path().filename().string()), FIONREAD, &n) == 0) return n;
    }
    return -1;
}

TEST(BackendCommand, LangAndWorkingFolder) {
    const char* saved = std::getenv("LANG");
    // Copied, because the setenv calls below may invalidate the pointer that getenv returned.
    std::optional<std::string> keep = saved ? std::optional<std::string>(saved) : std::nullopt;
    struct Case {
        std::optional<std::string> lang;
        std::string expected;
    } cases[] = {{std::nullopt, "en_US.UTF-8"}, {"", ""}, {"de_DE.UTF-8", "de_DE.UTF-8"}, {"x\xff", "en_US.UTF-8"}};
    // LANG is the one variable the command sets. Unset gives en_US.UTF-8, and so does "x\xff",
    // since the byte 0xFF cannot occur in UTF-8; de_DE.UTF-8 goes through unchanged.
    for (const auto& c : cases) {
        if (c.lang) setenv("LANG", c.lang->c_str(), 1);
        else unsetenv("LANG");
        auto cmd = transport::backend_command("racket", "s.rkt", std::nullopt);
        ASSERT_EQ(cmd.env.size(), 1u);
        EXPECT_EQ(cmd.env[0].first, "LANG");
        EXPECT_EQ(cmd.env[0].second, c.expected);
    }
    if (keep) setenv("LANG", keep->c_str(), 1);
    else unsetenv("LANG");

    auto cmd = transport::backend_command("racket", "s.rkt", std::string(NV_SOURCE_DIR));
    EXPECT_EQ(cmd.program, "racket");
    EXPECT_EQ(cmd.args, std::vector<std::string>{"s.rkt"});
    EXPECT_EQ(cmd.working_dir, std::string(NV_SOURCE_DIR));
    // The folder is kept only if it is an existing directory: a regular file and a missing path
    // both leave working_dir unset.
    EXPECT_FALSE(transport::backend_command("racket", "s", std::string(NV_SOURCE_DIR) + "/CMakeLists.txt").working_dir);
    EXPECT_FALSE(transport::backend_command("racket", "s", std::string("/no/such/folder")).working_dir);
}

TEST(Spawn, ChildInheritsOnlyItsThreeStreams) {
    // The pipe ends held for one child must not reach the next one.
    platform::ProcessCommand sleeper{"/bin/sleep", {"5"}, std::nullopt, {}, true};
    // This child sleeps so that our ends of its pipes are still open at the second spawn, the
    // moment at which they could be inherited.
    auto first = platform::spawn_piped(sleeper);
    ASSERT_TRUE(first) << first.error();
    std::vector<std::string> ours = {std::to_string(first->stdin_write.get()), std::to_string(first->stdout_read.get()),
                                     std::to_string(first->stderr_read.get())};
    // ls lists the descriptors it received and also the one it opened to read the directory, so
    // the check below asks for a superset of 0, 1 and 2.
    platform::ProcessCommand cmd{"/bin/sh", {"-c", "ls /proc/self/fd"}, std::nullopt, {}, true};
    auto child = platform::spawn_piped(cmd);
    ASSERT_TRUE(child) << child.error();
    child->stdin_write.close();
    platform::LineReader out(std::move(child->stdout_read));
    std::string line;
    std::vector<std::string> listed;
    while (*out.read_line(line, 4096) > 0) listed.push_back(line.substr(0, line.size() - 1));
    EXPECT_THAT(listed, testing::IsSupersetOf({"0", "1", "2"}));
    for (const auto& fd : ours) EXPECT_THAT(listed, testing::Not(testing::Contains(fd)));
    EXPECT_TRUE(child->child.wait());
    EXPECT_TRUE(first->child.kill());
    EXPECT_TRUE(first->child.wait());
    EXPECT_TRUE(first->child.kill());  // reaped: not signalled again, no error
    EXPECT_FALSE(*first->child.running());
}

// The failure comes back from spawn_runner itself, not later as an event; error 2 is ENOENT.
TEST(Spawn, MissingProgramIsAnOsError) {
    auto [tx, rx] = make_channel<RunEvent>(16);
    auto parts = transport::spawn_runner(transport::backend_command("/no/such/racket", "x.rkt", std::nullopt),
                                         std::move(tx), std::nullopt);
    ASSERT_FALSE(parts);
    EXPECT_THAT(parts.error(), testing::HasSubstr("(os error 2)"));
}

// One shared runner for the cases that leave it running.
class SharedRunner : public testing::Test {
protected:
    // Runs once before the first case of the suite, so racket is launched a single time for all of
    // them.
    static void SetUpTestSuite() { runner_ = new RunnerProcess(test::start_runner()); }
    static void TearDownTestSuite() {
        delete runner_;
        runner_ = nullptr;
    }
    static RunnerProcess& runner() { return *runner_; }
    static RunnerProcess* runner_;
};
RunnerProcess* SharedRunner::runner_ = nullptr;

TEST_F(SharedRunner, PipeThreadsAreNamed) {
    // Each thread names itself as it starts; give them a moment.
    std::vector<std::string> names;
    // Up to 100 tries 20 ms apart, about two seconds. The list is rebuilt on each try, so the
    // final expectation sees the latest threads.
    for (int tries = 0; tries < 100; ++tries) {
        names.clear();
        for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
            std::ifstream comm(task.path() / "comm");
            std::string name;
            std::getline(comm, name);
            names.push_back(name);
        }
        auto has = [&](const char* n) { return std::count(names.begin(), names.end(), n) > 0; };
        if (has("racket-stdin") && has("racket-stderr") && has("racket-stdout")) break;
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_THAT(names, testing::IsSupersetOf({"racket-stdin", "racket-stderr", "racket-stdout"}));
}

TEST_F(SharedRunner, CommandSizeLimitBothSides) {
    // 4,194,303 bytes of JSON text travel as one line of 4,194,304 bytes.
    const std::string frame = R"({"cmd":"input","text":""})";
    // The empty frame has 25 characters, which leaves 4,194,278 for the text. The letter a needs
    // no escaping, so text and JSON grow alike.
    std::string text(4'194'303 - frame.size(), 'a');
    std::string json = transport::runner_command_json(runner_command::Input{text});
    ASSERT_EQ(json.size(), 4'194'303u);
    ASSERT_TRUE(runner().send_runner_command(runner_command::Input{text}));
    auto e = next(runner());
    ASSERT_TRUE(e);
    // The runner answers with the length of the line it got, its SHA-256 and the first twelve
    // characters of the text, so a short reply proves that the whole command arrived intact.
    EXPECT_EQ(as_output(*e).text, fmt::format("4194303 {} aaaaaaaaaaaa", sha256_hex(json)));

    // One more letter makes 4,194,304 bytes of JSON, and 4,194,305 with the line feed. The send
    // itself refuses it, so there is no reply to read.
    auto refused = runner().send_runner_command(runner_command::Input{text + "a"});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Racket command exceeded its size limit");

    // A line of 4,194,304 bytes with its line feed comes back whole.
    const std::string ev_frame = R"({"ev":"output","stream":"out","text":""})";
    // This frame has 40 characters, which leaves 4,194,263 for the text.
    std::size_t n = 4'194'303 - ev_frame.size();
    eval(runner(), fmt::format(R"((emit (string-append "{{\"ev\":\"output\",\"stream\":\"out\",\"text\":\"" (make-string {} #\b) "\"}}")))", n));
    e = next(runner());
    ASSERT_TRUE(e);
    EXPECT_EQ(as_output(*e).text, std::string(n, 'b'));
}

TEST_F(SharedRunner, MalformedMessageIsReportedAndSkipped) {
    // Valid JSON that is no runner event, 300 characters long with some
    // outside ASCII: one diagnostic quoting exactly its first 200.
    std::string long_text;
    for (int i = 0; i < 150; ++i) long_text += "\xC3\xA9x";  // "éx" * 150
    testing::internal::CaptureStderr();
    // Ready follows the bad line in the same output, so its arrival shows that reading went on and
    // that the diagnostic was written before the capture ends.
    eval(runner(), fmt::format(R"((begin (emit "{{\"ev\":\"exit\",\"code\":\"{}\"}}") (ready 5)))", long_text));
    auto e = next(runner());
    std::string diag = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(e);
    ASSERT_TRUE(std::holds_alternative<run_event::Ready>(*e)) << fmt_debug(*e);
    EXPECT_EQ(std::get<run_event::Ready>(*e).id, 5u);
    std::string line = fmt::format(R"({{"ev":"exit","code":"{}"}})", long_text);
    std::string prefix = "halvex: ignoring malformed message from racket (";
    ASSERT_EQ(diag.rfind(prefix, 0), 0u) << diag;
    EXPECT_EQ(std::count(diag.begin(), diag.end(), '\n'), 1);
    std::string quoted = diag.substr(diag.find("): ") + 3);
    // The cut counts characters, not bytes: 21 ASCII characters open the line and 179 follow, 90
    // of them é with two bytes each, so the first 200 characters take 290 bytes.
    EXPECT_EQ(quoted, line.substr(0, utf8::byte_offset(line, 200)) + "\n");
}

TEST_F(SharedRunner, BlankLinesAndLastLineWithoutLineFeedAreHandled) {
    // Blank lines, whether empty or made of spaces, tabs or a carriage return, must yield no
    // event. The JSON line after them carries trailing spaces and CR LF, which must not spoil it.
    eval(runner(), R"((begin (emit-raw #"\n   \n\r\n\t \r\n{\"ev\":\"memory\",\"mb\":1}  \r\n") (ready 6)))");
    auto e = next(runner());
    ASSERT_TRUE(e);
    EXPECT_EQ(std::get<run_event::Memory>(*e).mb, 1u);
    e = next(runner());
    ASSERT_TRUE(e);
    EXPECT_EQ(std::get<run_event::Ready>(*e).id, 6u);
}

TEST_F(SharedRunner, ChunkedFiveMegabyteValueIsReassembled) {
    // The script builds a 5 MB value of its own, writes it in chunks and
    // also its SHA-256; the assembled message must be the same value.
    eval(runner(), R"((let* ([items (for/list ([i 120000]) (hasheq 'ev "x" 'i i 'name (format "item-~a-é-\n" i)))]
                                 [text (jsexpr->string (hasheq 'ev "completions" 'id 9 'items (map jsexpr->string items)))])
                            (emit-chunked text)
                            (emit-json (hasheq 'ev "log" 'level "warning" 'message (number->string (string-length text))))))");
    auto e = next(runner(), 60s);
    ASSERT_TRUE(e);
    auto* c = std::get_if<run_event::Completions>(&*e);
    ASSERT_NE(c, nullptr) << fmt_debug(*e).substr(0, 300);
    EXPECT_EQ(c->id, 9u);
    ASSERT_EQ(c->items.size(), 120000u);
    std::size_t total = 0;
    // Parses a sample only: a step of 7919 picks sixteen items from 0 to 118,785 and so spans the
    // whole list. Each item is a string that itself holds JSON.
    for (std::size_t i = 0; i < c->items.size(); i += 7919) {
        auto item = wire::parse_json(c->items[i]);
        ASSERT_TRUE(item);
        EXPECT_EQ((*item)["i"], i);
        EXPECT_EQ((*item)["name"], fmt::format("item-{}-é-\n", i));
    }
    for (const auto& s : c->items) total += s.size();
    EXPECT_GT(total, 5'000'000u);
    // The log message sent after the chunks shows that plain lines are read again, and taking it
    // leaves the shared channel empty.
    e = next(runner());
    ASSERT_TRUE(e);
    EXPECT_TRUE(std::holds_alternative<run_event::Log>(*e));
}

TEST_F(SharedRunner, QueueRefusesSeventeenthWaitingLineAndDeliversTheRestInOrder) {
    // The script sleeps without reading; the pipe and then the queue fill.
    eval(runner(), "(sleep 2)");
    // Each line is larger than a default Linux pipe of 65,536 bytes, so the writer blocks inside
    // an unread one and the queue behind it fills after a few sends.
    std::string pad(200'000, 'p');
    int sent = 0;
    std::string error;
    for (int i = 0; i < 100; ++i) {
        auto s = runner().send_runner_command(runner_command::Input{fmt::format("line-{:04} {}", i, pad)});
        if (!s) {
            error = s.error();
            break;
        }
        ++sent;
    }
    EXPECT_EQ(error, "Racket command queue unavailable: sending on a full channel");
    // 16 waiting, one being written, at most one more inside the pipe.
    EXPECT_GE(sent, 17);
    EXPECT_LE(sent, 19);
    // After its sleep the script answers each accepted line. A reply ends in the first twelve
    // characters of the text, such as "line-0000 pp", which checks the order and leaves the shared
    // runner with nothing pending.
    for (int i = 0; i < sent; ++i) {
        auto e = next(runner());
        ASSERT_TRUE(e);
        EXPECT_THAT(as_output(*e).text, testing::EndsWith(fmt::format(" line-{:04} pp", i)));
    }
}

TEST(Reader, OverlongLineKillsTheChildWithTheSizeText) {
    auto p = test::start_runner();
    const std::string ev_frame = R"({"ev":"output","stream":"out","text":""})";
    // One byte over the limit: 4,194,264 letters and the 40 characters of the frame make 4,194,304
    // bytes, and the line feed adds one.
    std::size_t n = 4'194'304 - ev_frame.size();
    // The long sleep keeps the child from ending by itself, so a prompt Terminated means that it
    // was killed.
    eval(p, fmt::format(R"((begin (emit-err "before\n") (emit (string-append "{{\"ev\":\"output\",\"stream\":\"out\",\"text\":\"" (make-string {} #\b) "\"}}")) (sleep 1000)))", n));
    std::string tail = terminated_tail(p);
    EXPECT_EQ(tail, "before\nRacket protocol message exceeded its size limit");
    EXPECT_FALSE(p.is_running());
}

TEST(Reader, BareWordKillsTheChildAndTheTailCarriesIt) {
    auto p = test::start_runner();
    // in-range stops before 202, so 201 error lines are written. The pause gives them time to be
    // read before the bare word gets the child killed; without it the tail could be short.
    eval(p, R"((begin (for ([i (in-range 1 202)]) (emit-err (format "err ~a\n" i)))
                     (sleep 0.3) (emit "{\"ev\":\"resumed\"}") (emit "hello") (sleep 1000)))");
    auto e = next(p);
    ASSERT_TRUE(e);
    EXPECT_TRUE(std::holds_alternative<run_event::Resumed>(*e));
    std::string tail = terminated_tail(p);
    std::vector<std::string> lines;
    for (std::size_t a = 0;;) {
        auto b = tail.find('\n', a);
        lines.push_back(tail.substr(a, b - a));
        if (b == std::string::npos) break;
        a = b + 1;
    }
    ASSERT_EQ(lines.size(), 201u);
    EXPECT_EQ(lines.front(), "err 2");
    EXPECT_EQ(lines[199], "err 201");
    EXPECT_THAT(lines.back(), testing::StartsWith("invalid Racket protocol: "));
    EXPECT_FALSE(p.is_running());
    EXPECT_FALSE(next(p, 1s));  // nothing after the end-of-output message
}

TEST(Reader, ServerRepliesAndEndOfOutput) {
    // Declared before the process so that it outlives it, because the repaint callback holds a
    // reference. Being atomic, it can be counted up from a thread other than the test's.
    std::atomic<int> repaints = 0;
    auto p = test::start<RawResponse>("play.rkt", &transport::spawn_server, [&] { ++repaints; });
    testing::internal::CaptureStderr();
    eval(p, R"((begin (emit "{\"id\":7}") (emit "{\"ok\":true,\"id\":7,\"extra\":[1]}")
                     (emit "{\"id\":8,\"ok\":false,\"error\":null}")
                     (emit-chunked "{\"id\":9,\"ok\":false,\"error\":\"cancelled\"}" 10)))");
    auto a = next(p);
    auto b = next(p);
    auto c = next(p);
    std::string diag = testing::internal::GetCapturedStderr();
    EXPECT_THAT(diag, testing::StartsWith("halvex: ignoring malformed message from racket (missing field `ok`): {\"id\":7}"));
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(a->id, wire::Json(7));
    EXPECT_TRUE(a->ok);
    EXPECT_TRUE(a->result.is_null());
    EXPECT_FALSE(a->error);
    EXPECT_FALSE(a->stderr_text);
    EXPECT_FALSE(b->ok);
    EXPECT_FALSE(b->error);
    EXPECT_EQ(c->error, "cancelled");
    ASSERT_TRUE(p.send_runner_command(runner_command::InputEof{}));  // not read: the script goes on
    p.parts().stdin_queue.reset();  // end of its input: it exits by itself
    auto end = next(p);
    ASSERT_TRUE(end);
    // The text is present though empty, while reply a had none at all: its presence marks the end
    // message.
    EXPECT_EQ(end->stderr_text, "");
    EXPECT_FALSE(end->id);
    EXPECT_FALSE(end->ok);
    EXPECT_GE(repaints.load(), 3);
    EXPECT_FALSE(p.is_running());
    // The queue was given up above, hence "stdin closed". A queue whose writer has ended is
    // refused with another text, which the next case checks.
    auto refused = p.send_runner_command(runner_command::Break{});
    EXPECT_EQ(refused.error(), "stdin closed");
}

TEST(Reader, EveryEventTagInOrderThenTerminated) {
    auto p = test::start_runner("all_events.rkt");
    std::vector<std::size_t> kinds;
    for (;;) {
        auto e = next(p);
        ASSERT_TRUE(e);
        // The index in the variant stands for the event type. The script sends the types in the
        // order in which the variant declares them, so adding or moving one means changing the
        // script and the count of 20 as well.
        kinds.push_back(e->index());
        if (std::holds_alternative<run_event::Terminated>(*e)) {
            EXPECT_EQ(std::get<run_event::Terminated>(*e).stderr_text, "done");
            // Ended by itself while the handle still holds its input.
            EXPECT_FALSE(p.is_running());
            break;
        }
    }
    std::vector<std::size_t> expected(20);
    for (std::size_t i = 0; i < 20; ++i) expected[i] = i;
    EXPECT_EQ(kinds, expected);

    // Writing to the exited child fails on the pipe (no SIGPIPE kills us);
    // the writer thread ends and later sends are refused.
    std::string error;
    // The first sends may still be accepted, since the closed pipe is noticed only on writing. Up
    // to 200 sends 5 ms apart allow about a second for that.
    for (int i = 0; i < 200 && error.empty(); ++i) {
        auto s = p.send_runner_command(runner_command::Input{"x"});
        if (!s) error = s.error();
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_EQ(error, "Racket command queue unavailable: sending on a disconnected channel");
}

TEST(Lifecycle, DroppingTheHandleKillsASleepingChildQuickly) {
    auto p = test::start_runner();
    eval(p, "(sleep 1000)");
    int pid;
    {
        std::lock_guard lock(p.parts().child->mutex);
        pid = p.parts().child->child.pid();
    }
    EXPECT_TRUE(p.is_running());
    // The inner block limits the life of the moved handle, so the interval covers its destructor;
    // the time is recorded as a test property.
    auto t0 = std::chrono::steady_clock::now();
    { RunnerProcess dropped = std::move(p); }
    auto took = std::chrono::steady_clock::now() - t0;
    EXPECT_FALSE(pid_alive(pid));  // killed and reaped
    RecordProperty("drop_ms", std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
}

TEST(Lifecycle, FloodWhileNotDrainingStaysBounded) {
    auto p = test::start_runner();
    long before = rss_kib();
    eval(p, R"((for ([i 100000]) (emit (format "{\"ev\":\"memory\",\"mb\":~a}" i))))");
    // The reader is blocked on the full channel once the pipe behind it
    // fills up: the child can write no more.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    // 60 KiB is just under the 64 KiB of a default pipe, so reaching it shows that bytes are no
    // longer taken out. A result of -1 counts as not yet full.
    while (unread_output(p) < 60 * 1024 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    ASSERT_GE(unread_output(p), 60 * 1024) << "the reader went on reading";
    long during = rss_kib();
    EXPECT_LT(during - before, 20 * 1024) << "kB grown while not draining";
    // All 100,000 messages then arrive in order: holding the reader back delays them but loses
    // none.
    for (std::uint64_t i = 0; i < 100000; ++i) {
        auto e = next(p);
        ASSERT_TRUE(e);
        ASSERT_EQ(std::get<run_event::Memory>(*e).mb, i);
    }
    // Dropping the handle while the reader may wait on a full channel.
    eval(p, R"((for ([i 100]) (emit "{\"ev\":\"resumed\"}")))");
    // Gives the channel time to fill before p is destroyed at the end of the case; its destructor
    // has to return even if the reader is blocked.
    std::this_thread::sleep_for(300ms);
}

TEST(Stepper, StartSendsStepAndDrainTakesAtMost128) {
    auto backend = test::fixture_backend();
    std::atomic<int> repaints = 0;
    backend.repaint = [&] { ++repaints; };
    stepper_command::Step request;
    request.path = std::string(NV_SOURCE_DIR) + "/tests/racket/fixtures/doc.rkt";
    request.source = "(+ 1 2)";
    request.level = "beginner";
    auto p = transport::start_stepper(backend, request);
    ASSERT_TRUE(p) << p.error();
    // stepper.rkt answers with 300 "paused" events then "finished".
    // A loaded machine can take seconds to start racket: the deadline is
    // only there so a broken stepper cannot hang the suite.
    std::vector<StepperEvent> all;
    auto deadline = std::chrono::steady_clock::now() + 120s;
    while (all.size() < 302 && std::chrono::steady_clock::now() < deadline) {
        auto batch = transport::drain_stepper_events(*p);
        EXPECT_LE(batch.size(), 128u);
        for (auto& e : batch) all.push_back(std::move(e));
        std::this_thread::sleep_for(20ms);
    }
    ASSERT_EQ(all.size(), 302u);
    EXPECT_EQ(std::get<stepper_event::Paused>(all[0]).count, 0u);
    EXPECT_EQ(std::get<stepper_event::Finished>(all[300]).count, 300u);
    // The fixture reports the folder it runs in and the request it received; the folder is the one
    // that holds request.path.
    EXPECT_EQ(std::get<stepper_event::Terminated>(all[301]).stderr_text,
              std::string(NV_SOURCE_DIR) + "/tests/racket/fixtures/\nstep beginner (+ 1 2)");
    EXPECT_GT(repaints.load(), 0);
}

TEST(Stepper, WithoutPathRunsHereAndRefusedStartLeavesNothing) {
    auto backend = test::fixture_backend();
    stepper_command::Step request;
    request.source = "x";
    request.level = "module";
    auto p = transport::start_stepper(backend, request);
    ASSERT_TRUE(p) << p.error();
    std::string tail;
    for (;;) {
        auto e = p->events().recv_for(30s);
        ASSERT_TRUE(e);
        if (auto* t = std::get_if<stepper_event::Terminated>(&*e)) {
            tail = t->stderr_text;
            break;
        }
    }
    EXPECT_EQ(tail, std::filesystem::current_path().string() + "/\nstep module x");

    // 4,200,000 letters exceed the 4,194,303 bytes allowed for a command. The step is sent as part
    // of starting, so its refusal is the result of start_stepper.
    request.source = std::string(4'200'000, 'x');
    auto refused = transport::start_stepper(backend, request);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Racket command exceeded its size limit");
}

}  // namespace
}  // namespace nv

namespace nv {
namespace {

TEST(Stepper, DrainTakesWhatWaitsAndAsksRepaintOnlyWhenMoreWait) {
    int repaints = 0;
    // Room for 200 events, so the 130 sends below do not block although nothing is drained
    // meanwhile.
    auto [tx, rx] = make_channel<StepperEvent>(200);
    ProcessParts parts;
    parts.repaint = [&] { ++repaints; };
    StepperProcess p(std::move(parts), std::move(rx));
    EXPECT_TRUE(transport::drain_stepper_events(p).empty());
    EXPECT_EQ(repaints, 0);
    for (std::uint64_t i = 0; i < 130; ++i) ASSERT_TRUE(tx.send(stepper_event::Paused{i}));
    // Takes 0 to 127 and leaves two waiting, hence one repaint request so that they are fetched
    // later. The second drain empties the channel and asks for nothing.
    auto first = transport::drain_stepper_events(p);
    ASSERT_EQ(first.size(), 128u);
    EXPECT_EQ(std::get<stepper_event::Paused>(first[127]).count, 127u);
    EXPECT_EQ(repaints, 1);
    EXPECT_EQ(transport::drain_stepper_events(p).size(), 2u);
    EXPECT_EQ(repaints, 1);
}

}  // namespace
}  // namespace nv
