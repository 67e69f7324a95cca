#pragma once

// Racket child processes: the command that starts a backend script, the
// process handle with its three pipe threads ("racket-stdin",
// "racket-stderr", "racket-stdout"), the line queue commands go through,
// the reader that turns output lines into messages, and the kept tail of
// the child's standard error.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/process.h"
#include "racket/channel.h"
#include "racket/commands.h"
#include "racket/run_event.h"
#include "racket/stepper_event.h"

namespace nv {

// Asks the window to repaint; callable from any thread.
using Repaint = std::function<void()>;

// Where precompiling the backend scripts stands: it moves once, from
// Compiling to Ready or Failed, and stays there for the run.
namespace compile {
struct Compiling {
    bool operator==(const Compiling&) const = default;
};
struct Ready {
    bool operator==(const Ready&) const = default;
};
struct Failed {
    std::string message;  // raco's standard error, trimmed, or the start error
    bool operator==(const Failed&) const = default;
};
}  // namespace compile
using CompileStatus = std::variant<compile::Compiling, compile::Ready, compile::Failed>;

// The installed backend of this run, shared by the application, every
// process start and the precompiling thread. Only the compile status
// changes after creation, behind its lock.
struct RacketBackend {
    std::string racket_path;
    std::string scripts_dir;
    std::optional<Repaint> repaint;

    // A copy of the status, taken under the lock.
    CompileStatus compile_status() const;
    void set_compile_status(CompileStatus status);

    platform::ProcessCommand script_command(std::string_view script,
                                            const std::optional<std::string>& working_dir) const;

    // Ends a `raco make` still running: the program's children end with it.
    void stop_compiling() { compile_watch.stop(); }

    mutable std::mutex compile_mutex{};
    CompileStatus compile_state = compile::Compiling{};
    platform::ChildWatch compile_watch{};
};

// One language-server reply; `stderr_text` only on the end-of-output
// message.
struct RawResponse {
    std::optional<wire::Json> id;
    bool ok = false;
    wire::Json result;
    std::optional<std::string> error;
    std::optional<std::string> stderr_text;

    static Result<RawResponse> deserialize(wire::Json v);
};

namespace transport_limits {
inline constexpr std::size_t queue_capacity = 16;
// The language server's input queue: the client's whole budget of 32
// pending requests with a cancel behind each, twice over, so that a burst
// of editor requests in one frame never finds the queue full.
inline constexpr std::size_t server_queue_capacity = 128;
inline constexpr std::size_t event_capacity = 16;
inline constexpr std::size_t tail_lines = 200;
inline constexpr std::size_t stderr_line_max = 16'384;
inline constexpr std::size_t line_max = 4'194'304;  // counting the line feed
inline constexpr std::size_t command_max = 4'194'304;
inline constexpr std::size_t thread_stack = 2u << 20;
}  // namespace transport_limits

namespace transport {
// What sending a command longer than `command_max` fails with.
inline constexpr std::string_view command_too_large_text = "Racket command exceeded its size limit";
}  // namespace transport

// The last lines of a child's standard error. Failure texts appended by the
// pipe threads are kept when old lines are trimmed.
struct StderrTail {
    struct Line {
        std::string text;
        bool failure = false;
    };
    std::mutex mutex;
    std::deque<Line> lines;

    void push_stream_line(std::string text);
    void push_failure(std::string text);
    std::vector<std::string> snapshot();
    std::string joined();  // lines with "\n" between them
};

struct ChildHolder {
    std::mutex mutex;
    platform::ChildProcess child;
};

// What a spawn makes; the starter adds the event receiver.
struct ProcessParts {
    std::shared_ptr<ChildHolder> child;
    std::optional<Sender<std::string>> stdin_queue;
    std::shared_ptr<StderrTail> stderr_tail;
    std::optional<Repaint> repaint;
    bool shut_down = false;
};

namespace transport {

platform::ProcessCommand backend_command(const std::string& racket, const std::string& script,
                                         const std::optional<std::string>& working_dir);

Result<ProcessParts> spawn_server(platform::ProcessCommand command, Sender<RawResponse> events,
                                  std::optional<Repaint> repaint);
Result<ProcessParts> spawn_runner(platform::ProcessCommand command, Sender<RunEvent> events,
                                  std::optional<Repaint> repaint);
Result<ProcessParts> spawn_stepper(platform::ProcessCommand command, Sender<StepperEvent> events,
                                   std::optional<Repaint> repaint);

void stdin_writer_thread(Receiver<std::string> lines, platform::Fd pipe);
void stderr_collector_thread(std::shared_ptr<StderrTail> tail, std::shared_ptr<ChildHolder> child,
                             platform::Fd pipe);
void server_reader_thread(platform::Fd pipe, Sender<RawResponse> events, std::shared_ptr<StderrTail> tail,
                          std::shared_ptr<ChildHolder> child, std::optional<Repaint> repaint);
void runner_reader_thread(platform::Fd pipe, Sender<RunEvent> events, std::shared_ptr<StderrTail> tail,
                          std::shared_ptr<ChildHolder> child, std::optional<Repaint> repaint);
void stepper_reader_thread(platform::Fd pipe, Sender<StepperEvent> events, std::shared_ptr<StderrTail> tail,
                           std::shared_ptr<ChildHolder> child, std::optional<Repaint> repaint);

// Removes trailing Unicode white space (CR and LF included).
void trim_end_whitespace(std::string& text);

bool is_running(ProcessParts& parts);
void shutdown(ProcessParts& parts);
// Queues one JSON text as a line; the failure texts are the send's.
Status queue_line(const ProcessParts& parts, std::string json);

}  // namespace transport

// The owned handle of one backend child; dropping it stops the child.
template <class M>
class RacketProcess {
public:
    RacketProcess(ProcessParts parts, Receiver<M> events) : parts_(std::move(parts)), events_(std::move(events)) {}
    RacketProcess(RacketProcess&& o) noexcept = default;
    RacketProcess& operator=(RacketProcess&& o) noexcept {
        if (this != &o) {
            release();
            parts_ = std::move(o.parts_);
            events_ = std::move(o.events_);
        }
        return *this;
    }
    ~RacketProcess() { release(); }

    bool is_running() { return transport::is_running(parts_); }
    void shutdown() { transport::shutdown(parts_); }

    Status send_cancel(const CancelRequest& c) const { return transport::queue_line(parts_, transport::cancel_json(c)); }
    Status send_server_request(const ServerEnvelope& e) const {
        return transport::queue_line(parts_, transport::server_envelope_json(e));
    }
    Status send_runner_command(const RunnerCommand& c) const {
        return transport::queue_line(parts_, transport::runner_command_json(c));
    }
    Status send_stepper_command(const StepperCommand& c) const {
        return transport::queue_line(parts_, transport::stepper_command_json(c));
    }

    Receiver<M>& events() { return events_; }
    const std::shared_ptr<StderrTail>& stderr_tail() const { return parts_.stderr_tail; }
    ProcessParts& parts() { return parts_; }

private:
    void release() {
        if (!parts_.child) return;
        transport::shutdown(parts_);
        parts_.child.reset();
        parts_.stdin_queue.reset();
        parts_.stderr_tail.reset();
        parts_.repaint.reset();
        events_.reset();
    }

    ProcessParts parts_;
    Receiver<M> events_;
};

using ServerProcess = RacketProcess<RawResponse>;
using RunnerProcess = RacketProcess<RunEvent>;
using StepperProcess = RacketProcess<StepperEvent>;

namespace transport {
// Starts "stepper.rkt" in the document's folder and sends its "step".
Result<StepperProcess> start_stepper(const RacketBackend& backend, const stepper_command::Step& step);
// Up to 128 waiting events, never waiting; asks a repaint when more wait.
std::vector<StepperEvent> drain_stepper_events(StepperProcess& process);
}  // namespace transport

}  // namespace nv
