// Screenshots and the recording writer, with a stand-in ffmpeg on PATH that
// keeps its arguments and the bytes it is sent.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <thread>

#include <stdlib.h>

#include "app/recording.h"
#include "kit/image_codec.h"

namespace nv {
namespace {

namespace fs = std::filesystem;
using namespace automation;

// Both functions work at 30 frames a second but round differently: frames_wanted to the nearest
// whole frame, frame_index down to the frame that the time falls in.
TEST(RecordingTest, FrameCountsAndIndices) {
    const double nan = std::nan("");
    const auto max = std::numeric_limits<std::uint64_t>::max();
    struct Case {
        double in;
        std::uint64_t wanted, index;
    };
    // A time of 0.049 is 1.47 frames and gives 1 for both, while 89.5 frames give a count of 90
    // but index 89. Negative times and NaN give 0, and a time too large for 64 bits gives the
    // maximum, because converting such a double to an integer directly is undefined.
    const Case cases[] = {
        {3.0, 90, 90},      {0.0, 0, 0},      {1.0 / 60, 1, 0},  // half a frame rounds away from zero
        {0.049, 1, 1},      {-1.0, 0, 0},     {nan, 0, 0},
        {1e300, max, max},  {89.0 / 30 + 1.0 / 60, 90, 89},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(frames_wanted(c.in), c.wanted) << c.in;
        EXPECT_EQ(frame_index(c.in), c.index) << c.in;
    }
}

// Colours are divided by alpha and rounded: 64 * 255 / 128 is 127.5 and becomes 128, and 1 * 255 /
// 100 becomes 3. A colour above its alpha, 200 at alpha 100, would give 510 and is held at 255.
// Alpha 0 has no quotient, so those bytes stay as they are.
TEST(RecordingTest, UnpremultiplyLeavesOpaqueAndClearPixels) {
    std::vector<std::uint8_t> px = {64, 64, 64, 128, 10, 20, 30, 255, 5, 6, 7, 0, 200, 1, 0, 100};
    unpremultiply(px);
    EXPECT_EQ(px, (std::vector<std::uint8_t>{128, 128, 128, 128, 10, 20, 30, 255, 5, 6, 7, 0, 255, 3, 0, 100}));
}

// Every test gets its own temporary folder. PATH belongs to the whole process, so TearDown puts it
// back; otherwise later tests would go on looking for ffmpeg in a deleted folder.
class RecordingFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X characters in place, so the string must be
        // writable and is read only after the call.
        std::string templ = (fs::temp_directory_path() / "nv-recording-XXXXXX").string();
        ASSERT_NE(::mkdtemp(templ.data()), nullptr);
        dir_ = templ;
        // getenv gives null for an unset variable, which must not reach the string.
        old_path_ = std::getenv("PATH") ? std::getenv("PATH") : "";
    }
    void TearDown() override {
        ::setenv("PATH", old_path_.c_str(), 1);
        fs::remove_all(dir_);
    }
    // Puts a stand-in ffmpeg first on PATH.
    void fake_ffmpeg() {
        const fs::path bin = dir_ / "bin";
        fs::create_directories(bin);
        // The script finds its own folder through $0, writes one argument per line to args and
        // copies its input to frames.raw; a later run overwrites both. The temporary stream closes
        // the file at the end of this statement, which matters because a file still open for
        // writing cannot be executed on Linux.
        std::ofstream(bin / "ffmpeg") << "#!/bin/sh\n"
                                         "d=$(dirname \"$0\")\n"
                                         "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$d/args\"\n"
                                         "cat > \"$d/frames.raw\"\n";
        fs::permissions(bin / "ffmpeg", fs::perms::owner_all);
        ::setenv("PATH", (bin.string() + ":" + old_path_).c_str(), 1);
    }
    // A file that cannot be opened reads as an empty string.
    std::string slurp(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    fs::path dir_;
    std::string old_path_;
};

// Four pixels of four bytes make 16 equal bytes, so one byte is enough to recognise the frame in
// the written output.
FramePtr frame_of(std::uint8_t shade) {
    auto f = std::make_shared<kit::CapturedFrame>();
    f->width = 2;
    f->height = 2;
    f->rgba.assign(16, shade);
    return f;
}

TEST_F(RecordingFilesTest, ScreenshotWritesStraightAlphaIntoANewFolder) {
    auto frame = std::make_shared<kit::CapturedFrame>();
    frame->width = 1;
    frame->height = 1;
    frame->rgba = {64, 64, 64, 128};
    const std::string path = (dir_ / "a" / "b" / "shot.png").string();
    auto done = std::make_shared<std::atomic<bool>>(false);
    int repaints = 0;
    testing::internal::CaptureStderr();
    save_screenshot(path, done, [&] { ++repaints; }, frame);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "automation: saved " + path + "\n");
    EXPECT_TRUE(done->load());
    EXPECT_EQ(repaints, 1);
    const std::string bytes = slurp(path);
    auto decoded = image_codec::decode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_EQ(decoded->rgba, (std::vector<std::uint8_t>{128, 128, 128, 128}));
    EXPECT_EQ(frame->rgba[0], 64);  // the shared frame is left alone

    // Cleared so that the failing save has to set it again. The empty repaint callback is accepted
    // as well.
    done->store(false);
    const std::string odd = (dir_ / "shot.nosuchformat").string();
    testing::internal::CaptureStderr();
    save_screenshot(odd, done, {}, frame);
    EXPECT_TRUE(testing::internal::GetCapturedStderr().starts_with("automation: screenshot failed: "));
    EXPECT_TRUE(done->load());  // set either way, so the run goes on
    EXPECT_FALSE(fs::exists(odd));
}

TEST_F(RecordingFilesTest, WriterFillsALostFrameWithThePreviousOne) {
    fake_ffmpeg();
    const std::string out = (dir_ / "v.mp4").string();
    // Runs the writer over frames sent at these indices (half a frame in,
    // as the runner sends them); returns the shades written, in order.
    auto record = [&](std::vector<int> indices) {
        // The writer takes the receiving end, and the test keeps the sending end to close it
        // later.
        auto [tx, rx] = make_channel<FrameMessage>(kFrameQueue);
        auto control = std::make_shared<WriterControl>();
        std::thread writer(recording_thread, std::move(rx), out, control);
        int shade = 10;
        // Each message gets the next shade, which tells afterwards which one was written. The half
        // frame keeps rounding errors away from a frame border: index 3 is sent as 3.5 frames and
        // rounds down to 3.
        for (int n : indices) send_frame(tx, n / 30.0 + 1.0 / 60, frame_of(static_cast<std::uint8_t>(shade++)));
        // Closing the channel is what ends the writer, so it must come before the join, which
        // would otherwise wait forever.
        tx.reset();
        writer.join();
        EXPECT_TRUE(control->ended.load());
        const std::string bytes = slurp(dir_ / "bin" / "frames.raw");
        std::vector<int> shades;
        for (std::size_t i = 0; i + 16 <= bytes.size(); i += 16) shades.push_back(static_cast<unsigned char>(bytes[i]));
        EXPECT_EQ(bytes.size() % 16, 0u);
        return shades;
    };
    // One capture covers both runs. In the second, shades 10 and 11 both have index 0 and the
    // later one wins, so 10 is not written.
    testing::internal::CaptureStderr();
    // Frame 2 is lost: frame 1 is written twice.
    EXPECT_EQ(record({0, 1, 3}), (std::vector<int>{10, 11, 11, 12}));
    // A frame that comes twice writes nothing more.
    EXPECT_EQ(record({0, 0, 1}), (std::vector<int>{11, 12}));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "automation: recorded " + out + " (4 frames)\nautomation: recorded " + out + " (2 frames)\n");

    // The args file holds the last run only, one argument per line, so the expected text is joined
    // in the same way.
    std::string want;
    for (const auto& a : ffmpeg_arguments(2, 2, out)) want += a + "\n";
    EXPECT_EQ(slurp(dir_ / "bin" / "args"), want);
    EXPECT_NE(want.find("-s\n2x2\n"), std::string::npos);
}

TEST_F(RecordingFilesTest, WriterWithoutFramesStartsNoFfmpeg) {
    fake_ffmpeg();
    auto [tx, rx] = make_channel<FrameMessage>(kFrameQueue);
    testing::internal::CaptureStderr();
    std::thread writer(recording_thread, std::move(rx), (dir_ / "v.mp4").string(), nullptr);
    tx.reset();
    writer.join();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(fs::exists(dir_ / "bin" / "args"));
}

TEST_F(RecordingFilesTest, MissingFfmpegIsReportedOnceAndTheWriterEnds) {
    fs::create_directories(dir_ / "empty");
    ::setenv("PATH", (dir_ / "empty").c_str(), 1);
    auto [tx, rx] = make_channel<FrameMessage>(kFrameQueue);
    auto control = std::make_shared<WriterControl>();
    testing::internal::CaptureStderr();
    std::thread writer(recording_thread, std::move(rx), (dir_ / "v.mp4").string(), control);
    // The writer may already have ended while these are sent; sending to a closed channel returns
    // without blocking.
    for (int n = 0; n < 6; ++n) send_frame(tx, n / 30.0 + 1.0 / 60, frame_of(1));
    tx.reset();
    writer.join();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(err.starts_with("automation: recording failed: could not start ffmpeg: ")) << err;
    // The first line break is also the last character.
    EXPECT_EQ(err.find('\n'), err.size() - 1) << err;  // one line, no summary
    EXPECT_TRUE(control->ended.load());
}

TEST(RecordingSendTest, AFullQueueWaitsOnlyUntilItsLimit) {
    auto [tx, rx] = make_channel<FrameMessage>(kFrameQueue);
    for (std::size_t i = 0; i < kFrameQueue; ++i) send_frame(tx, i, frame_of(0));
    send_frame(tx, 99, frame_of(0), 0.05);  // nobody reads: gives up, the frame dropped
    // The queued frames come back in order, and the next read finds nothing: the frame at 99 was
    // dropped without pushing out an older one.
    for (std::size_t i = 0; i < kFrameQueue; ++i) EXPECT_EQ(rx.try_recv()->time, static_cast<double>(i));
    EXPECT_FALSE(rx.try_recv());
    rx.reset();
    send_frame(tx, 0, frame_of(0));  // a closed channel is ignored at once
}

}  // namespace
}  // namespace nv
