/*
 * Runs racket scripts as child processes and carries lines between them and the program. Spawning
 * a script starts three detached threads: one writes queued commands to its input, one keeps the
 * tail of its standard error, and one turns its output lines into typed events on a channel. The
 * threads share the child and the tail through shared pointers, so these outlive the owner's
 * `ProcessParts` while a thread still needs them. A stream's end or failure becomes a final event
 * with the tail's text, unless the receiver has gone.
 */
#include "racket/transport.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/process_group.h"
#include "platform/thread.h"
#include "racket/chunk.h"
#include "racket/run_event_reader.h"
#include "util/utf8.h"

namespace nv {

using platform::Fd;
using wire::Json;

platform::ProcessCommand RacketBackend::script_command(std::string_view script,
                                                       const std::optional<std::string>& working_dir) const {
    std::string path = (std::filesystem::path(scripts_dir) / std::string(script)).string();
    return transport::backend_command(racket_path, path, working_dir);
}

// Returns a copy made under the lock, so the caller can use it while another thread sets a new
// status.
CompileStatus RacketBackend::compile_status() const {
    std::lock_guard lock(compile_mutex);
    return compile_state;
}

void RacketBackend::set_compile_status(CompileStatus status) {
    std::lock_guard lock(compile_mutex);
    compile_state = std::move(status);
}

Result<RawResponse> RawResponse::deserialize(Json v) {
    // `stderr_text` is left out of the table on purpose of its role: only `server_end` sets it, so
    // a JSON reply cannot be taken for the end of output.
    static const wire::Field<RawResponse> fields[] = {
        NV_WIRE_FIELD(RawResponse, id, wire::read_optional<wire::read_any>, optional),
        NV_WIRE_FIELD(RawResponse, ok, wire::read_bool, required),
        NV_WIRE_FIELD(RawResponse, result, wire::read_any, defaulted),
        NV_WIRE_FIELD(RawResponse, error, wire::read_optional<wire::read_text>, defaulted),
    };
    return wire::read_record<RawResponse>(v, "RawResponse", fields);
}

void StderrTail::push_stream_line(std::string text) {
    std::lock_guard lock(mutex);
    // Old stream lines go first; failure texts stay.
    while (lines.size() >= transport_limits::tail_lines) {
        auto it = std::find_if(lines.begin(), lines.end(), [](const Line& l) { return !l.failure; });
        // With only failure texts left there is nothing to drop, so the new line is added even
        // though the count passes the limit.
        if (it == lines.end()) break;
        lines.erase(it);
    }
    lines.push_back({std::move(text), false});
}

// Skips the limit, so the reason for a failure is kept however much output the script wrote.
void StderrTail::push_failure(std::string text) {
    std::lock_guard lock(mutex);
    lines.push_back({std::move(text), true});
}

std::vector<std::string> StderrTail::snapshot() {
    std::lock_guard lock(mutex);
    std::vector<std::string> out;
    out.reserve(lines.size());
    for (const auto& l : lines) out.push_back(l.text);
    return out;
}

std::string StderrTail::joined() {
    // Works on a copy, so the lock is not held while the text is put together.
    auto lines = snapshot();
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i) out.push_back('\n');
        out += lines[i];
    }
    return out;
}

namespace transport {

platform::ProcessCommand backend_command(const std::string& racket, const std::string& script,
                                         const std::optional<std::string>& working_dir) {
    platform::ProcessCommand c;
    c.program = racket;
    c.args = {script};
    c.no_window = true;
    struct stat st;
    // A folder that is missing or is not a directory is left out, so the command carries no
    // working directory instead of one that cannot be entered.
    if (working_dir && ::stat(working_dir->c_str(), &st) == 0 && S_ISDIR(st.st_mode)) c.working_dir = working_dir;
    const char* lang = std::getenv("LANG");
    // An unset `LANG`, or one whose bytes are not UTF-8, is replaced; any other value, such as
    // "C", is passed on unchanged.
    c.env.emplace_back("LANG", lang && utf8::valid(lang) ? std::string(lang) : std::string("en_US.UTF-8"));
    return c;
}

namespace {

bool ends_with(const std::string& s, std::string_view suffix) {
    return s.size() >= suffix.size() && std::string_view(s).substr(s.size() - suffix.size()) == suffix;
}

// Kills before waiting, so the wait does not depend on the script finishing by itself. The lock is
// held throughout, which makes `is_running` wait until the child is gone. The results are dropped
// because the child may have ended already.
void kill_and_wait(ChildHolder& holder) {
    std::lock_guard lock(holder.mutex);
    (void)holder.child.kill();
    (void)holder.child.wait();
}

void write_diagnostic(const std::string& error, const std::string& line) {
    // The message is built whole and written in one call, so that output from another thread does
    // not fall in the middle of it.
    std::string text = "halvex: ignoring malformed message from racket (" + error + "): ";
    text.append(line, 0, utf8::byte_offset(line, 200));
    text.push_back('\n');
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

// The next line of a pipe, trimmed at its end: false at the end of the
// stream; an error when reading fails, the bytes are not UTF-8 or the line
// is longer than `max`.
Result<bool> read_checked_line(platform::LineReader& reader, std::string& line, std::size_t max) {
    // Asks for one more than the limit, to tell a line that just fits from one that is too long:
    // with a limit of 100, a count of 101 is refused.
    auto n = reader.read_line(line, max + 1);
    if (!n) return fail(n.error());
    // The count decides the end of the stream, not the text: a blank line has a count above zero
    // and returns true with an empty string.
    if (*n == 0) return false;
    if (!utf8::valid(line)) return fail("stream did not contain valid UTF-8");
    if (*n > max) return fail("Racket protocol message exceeded its size limit");
    trim_end_whitespace(line);
    return true;
}

// The body shared by the three output readers; `read` turns JSON into a message and `end` builds
// the last one. A broken stream or chunk ends the loop and kills the child, while a complete
// message that `read` refuses is only reported and skipped. On every path but a closed channel,
// the end message is sent last and once.
template <class M, class Read>
void reader_loop(Fd pipe, Sender<M> events, std::shared_ptr<StderrTail> tail, std::shared_ptr<ChildHolder> child,
                 std::optional<Repaint> repaint, Read read, M (*end)(std::string)) {
    platform::LineReader reader(std::move(pipe));
    std::string line;
    ChunkAssembler assembler;
    std::optional<std::string> failure;
    for (;;) {
        auto got = read_checked_line(reader, line, transport_limits::line_max);
        if (!got) {
            failure = got.error();
            break;
        }
        if (!*got) break;
        if (line.empty()) continue;
        LineOutcome outcome = assembler.push_line(line);
        // The assembler holds a part of a longer message; it takes further lines before there is a
        // value to read.
        if (outcome.kind == LineOutcome::Kind::pending) continue;
        if (outcome.kind == LineOutcome::Kind::failed) {
            failure = "invalid Racket protocol: " + outcome.text;
            break;
        }
        auto message = read(std::move(outcome.value));
        if (!message) {
            write_diagnostic(message.error(), line);
            continue;
        }
        if (!events.send(std::move(*message))) return;  // the owner is gone
        if (repaint && *repaint) (*repaint)();
    }
    // The failure goes into the tail before `joined` is called below, so the end message includes
    // it. A plain end of stream does not kill the child here.
    if (failure) {
        tail->push_failure(std::move(*failure));
        kill_and_wait(*child);
    }
    // Standard error is read by another thread; the pause gives it time to store the last lines
    // before the tail is copied. It is a delay, not a join, so later lines are not in the end
    // message.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    (void)events.send(end(tail->joined()));
    if (repaint && *repaint) (*repaint)();
}

RawResponse server_end(std::string tail) {
    RawResponse r;
    r.stderr_text = std::move(tail);
    return r;
}

template <class M>
using ReaderBody = void (*)(Fd, Sender<M>, std::shared_ptr<StderrTail>, std::shared_ptr<ChildHolder>,
                            std::optional<Repaint>);

// Starts the child and its three threads, and returns the handles the owner needs. `M` is the
// event type and `reader` the thread body that produces it; the rest is the same for all scripts.
template <class M>
Result<ProcessParts> spawn(platform::ProcessCommand command, Sender<M> events, std::optional<Repaint> repaint,
                           ReaderBody<M> reader, std::size_t queue_capacity = transport_limits::queue_capacity) {
    // The scripts run the user's code, which may start programs of its own:
    // ending a script's process ends them too.
    auto started = platform::spawn_piped_in_own_group(command);
    if (!started) return fail(started.error());
    ProcessParts parts;
    parts.stderr_tail = std::make_shared<StderrTail>();
    parts.child = std::make_shared<ChildHolder>();
    parts.child->child = std::move(started->child);
    // The sending end stays with the owner and the receiving end moves to the writer thread, so
    // dropping the sender is how the owner tells that thread to finish.
    auto [tx, rx] = make_channel<std::string>(queue_capacity);
    auto st = platform::spawn_detached_thread(
        "racket-stdin", transport_limits::thread_stack,
        [rx = std::move(rx), fd = std::move(started->stdin_write)]() mutable {
            stdin_writer_thread(std::move(rx), std::move(fd));
        });
    if (!st) return fail(st.error());
    st = platform::spawn_detached_thread(
        "racket-stderr", transport_limits::thread_stack,
        [tail = parts.stderr_tail, child = parts.child, fd = std::move(started->stderr_read)]() mutable {
            stderr_collector_thread(std::move(tail), std::move(child), std::move(fd));
        });
    if (!st) return fail(st.error());
    // The event sender moves into this thread, so the channel closes when the reader ends.
    // `repaint` is copied, since `parts` takes the original further down.
    st = platform::spawn_detached_thread(
        "racket-stdout", transport_limits::thread_stack,
        [reader, fd = std::move(started->stdout_read), events = std::move(events), tail = parts.stderr_tail,
         child = parts.child, repaint]() mutable {
            reader(std::move(fd), std::move(events), std::move(tail), std::move(child), std::move(repaint));
        });
    if (!st) return fail(st.error());
    parts.stdin_queue = std::move(tx);
    parts.repaint = std::move(repaint);
    return parts;
}

}  // namespace

// Removes Unicode white space as well as ASCII, one character per round, until the last character
// is something else: "{} \r" loses the return, then the space, and stops at the brace. The text
// must be valid UTF-8, which `read_checked_line` checks first.
void trim_end_whitespace(std::string& s) {
    static constexpr std::string_view multi[] = {
        "\xC2\x85", "\xC2\xA0", "\xE1\x9A\x80", "\xE2\x80\xA8", "\xE2\x80\xA9",
        "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80"};
    for (;;) {
        if (s.empty()) return;
        unsigned char c = static_cast<unsigned char>(s.back());
        if (c == ' ' || (c >= 0x09 && c <= 0x0D)) {
            s.pop_back();
            continue;
        }
        // Any other ASCII character ends the trimming at once, so an ordinary line never reaches
        // the multi-byte comparisons.
        if (c < 0x80) return;
        bool cut = false;
        for (auto m : multi)
            if (ends_with(s, m)) {
                s.resize(s.size() - m.size());
                cut = true;
                break;
            }
        // U+2000 to U+200A
        if (!cut && s.size() >= 3 && static_cast<unsigned char>(s[s.size() - 3]) == 0xE2 &&
            static_cast<unsigned char>(s[s.size() - 2]) == 0x80 && c >= 0x80 && c <= 0x8A) {
            // The three bytes form one character and go together, so the string remains valid
            // UTF-8.
            s.resize(s.size() - 3);
            cut = true;
        }
        if (!cut) return;
    }
}

void stdin_writer_thread(Receiver<std::string> lines, Fd pipe) {
    // `recv` gives nothing once the sender is dropped, which ends the loop; a failed write ends it
    // too.
    while (auto line = lines.recv()) {
        if (!pipe.write_all(*line)) break;
    }
    // Dropping the receiver first makes later sends fail, so commands do not gather in a queue
    // that nobody reads. Closing the pipe then lets the script see the end of its input.
    lines.reset();
    pipe.close();
}

// Keeps blank lines, unlike the output readers. It sends no event itself: after a failure it kills
// the child, and the output reader reports the end, with the failure text if it is in the tail by
// then.
void stderr_collector_thread(std::shared_ptr<StderrTail> tail, std::shared_ptr<ChildHolder> child, Fd pipe) {
    platform::LineReader reader(std::move(pipe));
    std::string line;
    std::optional<std::string> failure;
    for (;;) {
        auto got = read_checked_line(reader, line, transport_limits::stderr_line_max);
        if (!got) {
            failure = got.error();
            break;
        }
        if (!*got) break;
        tail->push_stream_line(line);
    }
    if (failure) {
        tail->push_failure(std::move(*failure));
        kill_and_wait(*child);
    }
}

void server_reader_thread(Fd pipe, Sender<RawResponse> events, std::shared_ptr<StderrTail> tail,
                          std::shared_ptr<ChildHolder> child, std::optional<Repaint> repaint) {
    reader_loop<RawResponse>(std::move(pipe), std::move(events), std::move(tail), std::move(child),
                             std::move(repaint), &RawResponse::deserialize, &server_end);
}

void runner_reader_thread(Fd pipe, Sender<RunEvent> events, std::shared_ptr<StderrTail> tail,
                          std::shared_ptr<ChildHolder> child, std::optional<Repaint> repaint) {
    // Lives for the whole loop, so the reader can carry state from one message to the next. The
    // lambda refers to it, which holds because `reader_loop` returns before it goes out of scope.
    RunEventReader events_read;
    reader_loop<RunEvent>(std::move(pipe), std::move(events), std::move(tail), std::move(child), std::move(repaint),
                          [&events_read](Json v) { return events_read.read(std::move(v)); }, &run_event::terminated);
}

void stepper_reader_thread(Fd pipe, Sender<StepperEvent> events, std::shared_ptr<StderrTail> tail,
                           std::shared_ptr<ChildHolder> child, std::optional<Repaint> repaint) {
    reader_loop<StepperEvent>(std::move(pipe), std::move(events), std::move(tail), std::move(child),
                              std::move(repaint), &stepper_event::deserialize, &stepper_event::terminated);
}

// The server's input queue has its own capacity; the runner and the stepper use the default.
Result<ProcessParts> spawn_server(platform::ProcessCommand command, Sender<RawResponse> events,
                                  std::optional<Repaint> repaint) {
    return spawn<RawResponse>(std::move(command), std::move(events), std::move(repaint), &server_reader_thread,
                              transport_limits::server_queue_capacity);
}

Result<ProcessParts> spawn_runner(platform::ProcessCommand command, Sender<RunEvent> events,
                                  std::optional<Repaint> repaint) {
    return spawn<RunEvent>(std::move(command), std::move(events), std::move(repaint), &runner_reader_thread);
}

Result<ProcessParts> spawn_stepper(platform::ProcessCommand command, Sender<StepperEvent> events,
                                   std::optional<Repaint> repaint) {
    return spawn<StepperEvent>(std::move(command), std::move(events), std::move(repaint), &stepper_reader_thread);
}

bool is_running(ProcessParts& parts) {
    // After a shutdown the child is not asked again. Below, an error from the query counts as not
    // running.
    if (parts.shut_down || !parts.child) return false;
    std::lock_guard lock(parts.child->mutex);
    auto r = parts.child->child.running();
    return r && *r;
}

// May be called more than once: the flag makes later calls return at once. The queue is dropped
// first so that no new command is accepted, then the child is killed and waited for, which can
// block the caller briefly.
void shutdown(ProcessParts& parts) {
    if (parts.shut_down) return;
    parts.shut_down = true;
    parts.stdin_queue.reset();
    if (parts.child) kill_and_wait(*parts.child);
}

Status queue_line(const ProcessParts& parts, std::string json) {
    if (!parts.stdin_queue) return fail("stdin closed");
    // `>=` leaves room for the newline added below: with a limit of 100, 99 bytes are accepted and
    // go out as 100.
    if (json.size() >= transport_limits::command_max) return fail(std::string(transport::command_too_large_text));
    json.push_back('\n');
    // `try_send` reports a full or closed queue as an error, so the caller is not held up by a
    // script that reads slowly.
    if (auto e = parts.stdin_queue->try_send(json))
        return fail(std::string("Racket command queue unavailable: ") + send_error_text(*e));
    return {};
}

Result<StepperProcess> start_stepper(const RacketBackend& backend, const stepper_command::Step& step) {
    std::optional<std::string> folder;
    if (step.path) {
        // The stepper runs in the program's own folder: "/a/b.rkt" gives "/a". A bare "b.rkt" has
        // no parent, so no folder is set.
        auto parent = std::filesystem::path(*step.path).parent_path();
        if (!parent.empty()) folder = parent.string();
    }
    auto [tx, rx] = make_channel<StepperEvent>(transport_limits::event_capacity);
    auto command = backend.script_command("stepper.rkt", folder);
    auto parts = spawn_stepper(std::move(command), std::move(tx), backend.repaint);
    if (!parts) return fail(parts.error());
    // Owns the process and the event receiver before the first command goes out, so both are
    // already in one object if sending fails.
    StepperProcess process(std::move(*parts), std::move(rx));
    if (auto sent = process.send_stepper_command(step); !sent) return fail(sent.error());
    return process;
}

std::vector<StepperEvent> drain_stepper_events(StepperProcess& process) {
    std::vector<StepperEvent> out;
    // Takes at most 128 events per call, so a burst cannot hold up the caller: 300 waiting events
    // take three calls, of 128, 128 and 44.
    while (out.size() < 128) {
        auto e = process.events().try_recv();
        if (!e) break;
        out.push_back(std::move(*e));
    }
    // Events left over need another call, and the reader may have no more output to ask for a
    // repaint with, so it is asked for here.
    if (process.events().has_waiting() && process.parts().repaint && *process.parts().repaint)
        (*process.parts().repaint)();
    return out;
}

}  // namespace transport
}  // namespace nv
