#pragma once

// Screenshots and screen recordings of automation runs. Both rest on the
// window shell's frame capture. A recording renders on a synthetic clock of
// 30 frames per second and pipes the frames into an ffmpeg child on a writer
// thread of its own.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "racket/channel.h"
#include "kit/shell.h"
#include "util/result.h"

namespace nv::automation {

// A captured frame, shared by reference from the capture to the writer.
using FramePtr = std::shared_ptr<const kit::CapturedFrame>;
using CaptureCallback = std::function<void(FramePtr)>;

inline constexpr double kRecordingFps = 30.0;
inline constexpr std::size_t kFrameQueue = 4;

// seconds x 30, rounded half away from zero; negative and NaN give 0 and
// values beyond the 64-bit range the largest value.
std::uint64_t frames_wanted(double seconds);
// The integer part of t x 30 with the same limits.
std::uint64_t frame_index(double t);

// Straight alpha from premultiplied alpha, in place: a channel c of a pixel
// with 0 < a < 255 becomes c x (255 / a) + 0.5 truncated, at most 255.
void unpremultiply(std::vector<std::uint8_t>& rgba);

// The capture callback of a `screenshot` step: writes the image (the format
// from the path's extension, the parent folders created), reports the
// outcome on standard error, sets `done` and asks for a repaint.
void save_screenshot(const std::string& path, const std::shared_ptr<std::atomic<bool>>& done,
                     const std::function<void()>& repaint, const FramePtr& frame);

struct FrameMessage {
    double time = 0;
    FramePtr frame;
};

// The ffmpeg argument list (program name excluded) for frames of the given
// size written to `path`.
std::vector<std::string> ffmpeg_arguments(int width, int height, const std::string& path);

// What the writer thread shares with the runner: the ffmpeg child's pid, so a
// recording that runs out of time can stop an encoder that no longer reads.
struct WriterControl {
    // Set while ffmpeg runs, cleared once it is reaped.
    std::mutex mutex;
    int ffmpeg_pid = 0;
    std::atomic<bool> ended{false};
    void set_pid(int pid) {
        std::lock_guard lock(mutex);
        ffmpeg_pid = pid;
    }
};

// The writer thread's state: the ffmpeg child, the frame held back until the
// next one shows how often it is to be written, and the frames written.
struct WriterState {
    std::string path;
    struct Encoder;
    std::unique_ptr<Encoder> encoder;  // started by the first write
    bool failed = false;               // ffmpeg could not be started
    FramePtr held;
    std::uint64_t frames_written = 0;
    std::shared_ptr<WriterControl> control;

    WriterState();
    ~WriterState();
    WriterState(WriterState&&) noexcept;
};

// Writes one frame to ffmpeg, starting it on the first call; write errors
// are ignored. False when ffmpeg could not be started.
bool write_frame(WriterState& state, const kit::CapturedFrame& frame);

// The writer thread's body: receives until the channel closes, fills frames
// that never arrived with the previous one, then ends ffmpeg and reports.
void recording_thread(Receiver<FrameMessage> receiver, std::string path, std::shared_ptr<WriterControl> control);

// Sends one frame, waiting while the queue is full, but never longer than
// `limit` seconds; a closed channel is ignored.
void send_frame(const Sender<FrameMessage>& sender, double time, const FramePtr& frame, double limit = 60.0);

// A `record` step in progress, held by the run.
class Recording {
public:
    // Starts the writer thread. `now` is the GUI time of the step, `real_now`
    // the real clock.
    static Result<std::unique_ptr<Recording>> start(std::string path, double seconds, double now, double real_now);
    ~Recording();

    const std::string& path() const { return path_; }
    double start_time() const { return start_time_; }
    double started_real() const { return started_real_; }
    double seconds() const { return seconds_; }
    std::uint64_t frames_wanted() const { return frames_wanted_; }
    std::uint64_t frames_requested() const { return frames_requested_; }
    bool requesting() const { return frames_requested_ < frames_wanted_; }

    // The next frame to request: its synthetic clock time and the callback
    // that sends the captured frame to the writer.
    struct Request {
        double clock = 0;
        CaptureCallback callback;
    };
    Request next_request();
    // Drops the runner's sender; the channel closes with the last callback.
    void close_sender() { sender_.reset(); }
    // Whether the writer thread has ended (then joined).
    bool writer_ended();
    // Gives up: stops ffmpeg and lets the writer thread end on its own.
    void abandon();

private:
    Recording() = default;
    std::string path_;
    double seconds_ = 0, start_time_ = 0, started_real_ = 0;
    std::uint64_t frames_wanted_ = 0, frames_requested_ = 0;
    std::optional<Sender<FrameMessage>> sender_;
    std::thread writer_;
    std::shared_ptr<WriterControl> control_;
};

}  // namespace nv::automation
