/*
 * Checks how a child's standard error is reduced to a bounded list of lines. collect pushes bytes
 * through a real pipe into the collector, which fills a StderrTail and has a ChildHolder at hand
 * to kill the child when the stream is bad. The last test uses StderrTail alone, to show how
 * trimming treats failure texts.
 */
#include <fcntl.h>
#include <unistd.h>

#include <thread>

#include <gtest/gtest.h>

#include "racket/transport.h"

namespace nv {
namespace {

// Runs the collector over the bytes as a child's standard error.
std::vector<std::string> collect(const std::string& bytes, ChildHolder* holder_out = nullptr) {
    int fds[2];
    // Close-on-exec keeps a spawned process from inheriting the write end, which would hold back
    // the end of the stream.
    EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    // A pipe holds a limited number of bytes, so a long text written on this thread would block
    // before the collector could read. The Fd closes the write end when the thread finishes, and
    // that ends the collector's loop.
    std::thread writer([&] {
        platform::Fd w(fds[1]);
        (void)w.write_all(bytes);
    });
    auto tail = std::make_shared<StderrTail>();
    auto holder = std::make_shared<ChildHolder>();
    // The child is lent to the shared holder and moved back after the run, so the caller can see
    // what became of it.
    if (holder_out) holder->child = std::move(holder_out->child);
    transport::stderr_collector_thread(tail, holder, platform::Fd(fds[0]));
    writer.join();
    if (holder_out) holder_out->child = std::move(holder->child);
    return tail->snapshot();
}

TEST(StderrTail, CollectorTable) {
    const std::string size_text = "Racket protocol message exceeded its size limit";
    std::string lines201;
    std::vector<std::string> last200;
    for (int i = 1; i <= 201; ++i) {
        lines201 += "line " + std::to_string(i) + "\n";
        if (i > 1) last200.push_back("line " + std::to_string(i));
    }
    // The limit of 16,384 bytes includes the line feed. A failure text replaces the bad line and
    // ends the collection, so "more" and "later" do not appear. In the row cut inside a character,
    // byte 16,385 is the first half of a two-byte character, and the encoding error wins over the
    // size error.
    struct {
        const char* name;
        std::string bytes;
        std::vector<std::string> expected;
    } cases[] = {
        {"201 lines keep the last 200", lines201, last200},
        {"16,384 bytes with the line feed", std::string(16'383, 'a') + "\n", {std::string(16'383, 'a')}},
        {"16,385 bytes with the line feed", std::string(16'384, 'a') + "\nmore\n", {size_text}},
        {"last line without line feed", "x\n" + std::string(16'384, 'b'), {"x", std::string(16'384, 'b')}},
        {"last line one byte too long", std::string(16'385, 'b'), {size_text}},
        {"trailing blanks and carriage return", "a b  \r\n", {"a b"}},
        {"lone carriage return", "\r\n", {""}},
        {"blank lines kept empty", "\n   \n\t\n", {"", "", ""}},
        {"Unicode white space", "x\xE3\x80\x80\xC2\xA0\xE2\x80\x89\n \xC2\xA0y\n", {"x", " \xC2\xA0y"}},
        {"not UTF-8", "ok\n\xFF\xFE\nlater\n", {"ok", "stream did not contain valid UTF-8"}},
        {"cut inside a character", std::string(16'384, 'c') + "\xC3\xA9\n", {"stream did not contain valid UTF-8"}},
        {"empty stream", "", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(collect(c.bytes), c.expected) << c.name;
}

TEST(StderrTail, FailureKillsTheChild) {
    platform::ProcessCommand sleeper{"/bin/sleep", {"100"}, std::nullopt, {}, true};
    auto started = platform::spawn_piped(sleeper);
    ASSERT_TRUE(started) << started.error();
    ChildHolder holder;
    holder.child = std::move(started->child);
    collect("\xFF\n", &holder);
    // The sleep would last 100 s, so a reaped child here means that it was killed and waited for.
    EXPECT_TRUE(holder.child.reaped());
}

TEST(StderrTail, TrimmingKeepsFailureTexts) {
    StderrTail tail;
    for (int i = 1; i <= 201; ++i) tail.push_stream_line("l" + std::to_string(i));
    tail.push_failure("failed");
    auto lines = tail.snapshot();
    // 200 stream lines, l2 to l201, plus the failure text, which does not push out a line.
    ASSERT_EQ(lines.size(), 201u);
    EXPECT_EQ(lines.front(), "l2");
    EXPECT_EQ(lines.back(), "failed");
    // Lines that still arrive after the failure do not grow the tail, and
    // the failure text stays.
    for (int i = 0; i < 500; ++i) tail.push_stream_line("late");
    lines = tail.snapshot();
    // Now the failure text and 199 late lines. Trimming removed older stream lines around the
    // failure, which has thus moved to the front.
    EXPECT_EQ(lines.size(), 200u);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "failed"), 1);
    EXPECT_EQ(lines.back(), "late");
    EXPECT_EQ(tail.joined().substr(0, 7), "failed\n");
}

}  // namespace
}  // namespace nv
