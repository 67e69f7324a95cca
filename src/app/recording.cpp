/*
 * Turns captured frames into a still image or into a video piped through ffmpeg. For a recording,
 * next_request hands out callbacks that put timed frames into a bounded queue, and the writer
 * thread turns each time into a frame number, repeats the previous frame over gaps and passes raw
 * pixels to the encoder. Closing the channel is the normal end signal: the last frame is written,
 * ffmpeg's input is closed, ffmpeg is reaped and `ended` is set. Giving up instead kills ffmpeg by
 * the pid that the two sides share under a mutex.
 */
#include "app/recording.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <string_view>

#include <fmt/format.h>

#include "platform/process.h"

namespace nv::automation {

namespace {

namespace fs = std::filesystem;

std::uint64_t clamp_to_u64(double v) {
    // Casting a NaN or an out-of-range double to an integer is undefined. NaN needs its own test,
    // since it fails both comparisons and would reach the cast.
    if (std::isnan(v) || v <= 0) return 0;
    // 2^64 is the first double beyond the range.
    if (v >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(v);
}

void stderr_line(const std::string& line) {
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
}

}  // namespace

// 0.25 seconds is 7.5 frames and gives 8.
std::uint64_t frames_wanted(double seconds) { return clamp_to_u64(std::round(seconds * kRecordingFps)); }

// Frame n covers the times from n/30 up to, but not including, (n+1)/30, so 0.05 s gives 1.5 and
// lands on frame 1.
std::uint64_t frame_index(double t) { return clamp_to_u64(std::trunc(t * kRecordingFps)); }

void unpremultiply(std::vector<std::uint8_t>& rgba) {
    for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
        const std::uint8_t a = rgba[i + 3];
        // With alpha 0 there is no colour to recover and the division would fail; with 255 the
        // values are already straight.
        if (a == 0 || a == 255) continue;
        const float scale = 255.0f / static_cast<float>(a);
        for (std::size_t c = 0; c < 3; ++c) {
            // With alpha 128, a channel of 64 becomes 64 x 1.9921875 + 0.5 = 128. The cap on the
            // next line catches a channel larger than its alpha.
            const float v = static_cast<float>(rgba[i + c]) * scale + 0.5f;
            rgba[i + c] = static_cast<std::uint8_t>(std::min(255.0f, std::max(0.0f, v)));
        }
    }
}

void save_screenshot(const std::string& path, const std::shared_ptr<std::atomic<bool>>& done,
                     const std::function<void()>& repaint, const FramePtr& frame) {
    // The captured frame is shared and const, so the in-place conversion works on a copy. A null
    // frame leaves the image empty and still goes through the write and its report.
    kit::CapturedFrame image;
    if (frame) image = *frame;
    unpremultiply(image.rgba);
    std::error_code ec;
    const fs::path parent = fs::path(path).parent_path();
    if (!parent.empty()) fs::create_directories(parent, ec);  // a failure shows in the write
    if (auto st = kit::write_image(path, image); st)
        stderr_line(fmt::format("automation: saved {}", path));
    else
        stderr_line(fmt::format("automation: screenshot failed: {}", st.error()));
    // Set on failure too, so a step waiting for it goes on, and only after the write, so a saved
    // file is complete by then.
    if (done) done->store(true);
    if (repaint) repaint();
}

// Raw video has no header, so the pixel format, size and rate must stand before the input. The
// rate is written out here and must match kRecordingFps. With yuv420p, libx264 needs an even width
// and height.
std::vector<std::string> ffmpeg_arguments(int width, int height, const std::string& path) {
    return {"-loglevel", "error", "-y", "-f", "rawvideo", "-pix_fmt", "rgba", "-s",
            fmt::format("{}x{}", width, height), "-r", "30", "-i", "-", "-c:v", "libx264", "-preset", "slow",
            "-crf", "18", "-pix_fmt", "yuv420p", "-movflags", "+faststart", path};
}

struct WriterState::Encoder {
    platform::ChildProcess child;
    platform::Fd input;
};

// Defined here because the header only declares Encoder, and the unique_ptr needs the complete
// type to destroy it.
WriterState::WriterState() = default;
WriterState::~WriterState() = default;
WriterState::WriterState(WriterState&&) noexcept = default;

bool write_frame(WriterState& state, const kit::CapturedFrame& frame) {
    // A failed start is remembered, so ffmpeg is not launched again for every later frame.
    if (state.failed) return false;
    if (!state.encoder) {
        platform::ProcessCommand cmd;
        cmd.program = "ffmpeg";
        // The first frame fixes the size. The raw stream carries no sizes, so later frames must
        // have the same one.
        cmd.args = ffmpeg_arguments(frame.width, frame.height, state.path);
        cmd.no_window = false;
        auto spawned = platform::spawn_with_input(cmd);
        if (!spawned) {
            state.failed = true;
            stderr_line(fmt::format("automation: recording failed: could not start ffmpeg: {}", spawned.error()));
            return false;
        }
        state.encoder = std::make_unique<WriterState::Encoder>();
        state.encoder->child = std::move(spawned->child);
        state.encoder->input = std::move(spawned->stdin_write);
        if (state.control) state.control->set_pid(state.encoder->child.pid());
    }
    // A negative size counts as zero instead of wrapping to a huge one, and the smaller of this
    // and the buffer's length is sent, so nothing is read past the pixels.
    const std::size_t bytes = static_cast<std::size_t>(std::max(0, frame.width)) *
                              static_cast<std::size_t>(std::max(0, frame.height)) * 4;
    const std::size_t n = std::min(bytes, frame.rgba.size());
    // A write error (ffmpeg gone) is ignored; the summary still comes.
    (void)state.encoder->input.write_all(
        std::string_view(reinterpret_cast<const char*>(frame.rgba.data()), n));
    return true;
}

void recording_thread(Receiver<FrameMessage> receiver, std::string path, std::shared_ptr<WriterControl> control) {
    WriterState state;
    state.path = std::move(path);
    state.control = control;
    // Ends when every sender is gone: the recording's own and the copies held by capture
    // callbacks.
    while (auto message = receiver.recv()) {
        const std::uint64_t index = frame_index(message->time);
        // With frame 0 held and frame 3 arriving, frame 0 is written three times, as frames 0, 1
        // and 2, and frame 3 is held in turn.
        if (state.held) {
            // A gap left by a frame that never came repeats the previous one;
            // a frame that comes late or twice writes nothing.
            while (state.frames_written < index && write_frame(state, *state.held)) ++state.frames_written;
            state.held.reset();
        } else {
            // The first frame only sets the starting number; nothing is written for the frames
            // before it.
            state.frames_written = index;
        }
        state.held = std::move(message->frame);
    }
    // The last frame has no successor to show how long it lasts, so it is written once.
    if (state.held && write_frame(state, *state.held)) ++state.frames_written;
    state.held.reset();
    if (state.encoder) {
        // Must come before the wait: ffmpeg finishes only at the end of its input, so the two
        // would otherwise wait for each other.
        state.encoder->input.close();  // end of stream
        (void)state.encoder->child.wait();
        // Cleared right after the reap: pids are handed out again only after
        // the whole pid range went round, far longer than this window.
        if (control) control->set_pid(0);
        stderr_line(fmt::format("automation: recorded {} ({} frames)", state.path, state.frames_written));
        state.encoder.reset();
    }
    if (control) control->ended.store(true);
}

void send_frame(const Sender<FrameMessage>& sender, double time, const FramePtr& frame, double limit) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::duration<double>(limit);
    FrameMessage message{time, frame};
    while (true) {
        // The message is kept for another try; it holds a shared pointer, not pixels. A frame
        // given up at the deadline becomes a gap, which the writer fills with the previous frame.
        auto refused = sender.try_send(message);
        if (!refused || *refused == SendError::disconnected) return;
        // The queue is full: the encoder is behind. Wait, but not for ever.
        if (Clock::now() >= deadline) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

Result<std::unique_ptr<Recording>> Recording::start(std::string path, double seconds, double now, double real_now) {
    auto rec = std::unique_ptr<Recording>(new Recording());
    rec->path_ = path;
    rec->seconds_ = seconds;
    rec->start_time_ = now;
    rec->started_real_ = real_now;
    rec->frames_wanted_ = automation::frames_wanted(seconds);
    rec->control_ = std::make_shared<WriterControl>();
    auto [sender, receiver] = make_channel<FrameMessage>(kFrameQueue);
    try {
        // The thread shares ownership of the control block, so it can go on using it after the
        // Recording is destroyed.
        rec->writer_ = std::thread(recording_thread, std::move(receiver), std::move(path), rec->control_);
    } catch (const std::system_error& e) {
        return fail(fmt::format("could not start the recording thread: {}", e.what()));
    }
    rec->sender_ = std::move(sender);
    return rec;
}

Recording::~Recording() {
    sender_.reset();
    // Not joinable means already joined or never started. Destroying a joinable std::thread would
    // end the program, so it is joined or detached below, and joined only when that cannot block
    // on ffmpeg.
    if (!writer_.joinable()) return;
    if (control_->ended.load()) writer_.join();
    else writer_.detach();  // abandoned: it ends once ffmpeg is gone
}

Recording::Request Recording::next_request() {
    const std::uint64_t n = frames_requested_++;
    Request r;
    // Computed from the frame number rather than by adding up steps, so rounding errors do not
    // accumulate.
    r.clock = start_time_ + static_cast<double>(n) / kRecordingFps;
    // Half a frame in, so that the writer's rounding down lands on frame n.
    const double frame_time = static_cast<double>(n) / kRecordingFps + 1.0 / (2 * kRecordingFps);
    // Needs the sender, so no request may follow close_sender or abandon. Each callback holds its
    // own copy, which keeps the channel open until the last one is gone. For frame 2 the time is
    // 2.5/30, which the writer turns back into 2.
    r.callback = [sender = *sender_, frame_time](FramePtr frame) { send_frame(sender, frame_time, frame); };
    return r;
}

bool Recording::writer_ended() {
    if (!control_->ended.load()) return false;
    // `ended` is the thread's last step, so the join is brief; the test allows repeated calls.
    if (writer_.joinable()) writer_.join();
    return true;
}

void Recording::abandon() {
    sender_.reset();
    // Held across the kill, so the writer cannot clear the pid between its reading and its use.
    std::lock_guard lock(control_->mutex);
    platform::kill_unreaped(control_->ffmpeg_pid);
}

}  // namespace nv::automation
