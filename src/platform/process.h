#pragma once

// Child processes with piped standard streams. Every descriptor this module
// opens is close-on-exec, so no pipe end leaks into another child; the three
// ends a child needs are put in place only in that child.

#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/fd.h"
#include "util/result.h"

namespace nv::platform {

// Line reading through a fixed read buffer.
class LineReader {
public:
    explicit LineReader(Fd fd, std::size_t buffer_size = 8192);

    // Clears `line`, then appends bytes up to and including the next line
    // feed, but never more than `max` bytes. Returns the number of bytes
    // appended; 0 means end of stream.
    Result<std::size_t> read_line(std::string& line, std::size_t max);

private:
    Fd fd_;
    std::vector<char> buffer_;
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
};

struct ProcessCommand {
    std::string program;
    std::vector<std::string> args;
    std::optional<std::string> working_dir;
    // Variables set in the child over the inherited environment.
    std::vector<std::pair<std::string, std::string>> env;
    // The Windows launch flag asking for no console window; nothing to do
    // here, kept so a command means the same on every platform.
    bool no_window = true;
};

// A started child. The pid is reaped at most once, and once reaped it is
// never signalled again, so a reused pid cannot be hit.
class ChildProcess {
public:
    ChildProcess() = default;
    explicit ChildProcess(int pid) : pid_(pid) {}
    // A child that the child reaper started (process_group.h), below a
    // keeper of its own: its raw wait status arrives on `exit_status`, and
    // the keeper, told on `keeper`, ends it and everything it started. The
    // keeper also ends them once `keeper` closes.
    ChildProcess(int pid, Fd exit_status, Fd keeper)
        : pid_(pid), exit_status_(std::move(exit_status)), keeper_(std::move(keeper)) {}
    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    // An unreaped child is reaped in the background so it leaves no zombie.
    ~ChildProcess();

    int pid() const { return pid_; }
    bool reaped() const { return reaped_; }
    // Polls without waiting: true while running.
    Result<bool> running();
    // SIGKILL (its whole group when it leads one) unless reaped. No error
    // for ESRCH. A keeper's child: its keeper kills what is left of its
    // tree, also once the child itself has ended and been reaped.
    Status kill();
    // Waits for the end; returns the raw wait status.
    Result<int> wait();

private:
    // Reaps in the background what is still running (see the destructor).
    void let_go();
    // Takes the wait status the reaper sent, waiting for it when `block`.
    // False while none has come.
    bool take_reported_status(bool block);

    int pid_ = -1;
    bool reaped_ = false;
    int status_ = 0;
    Fd exit_status_;
    Fd keeper_;
};

struct SpawnedProcess {
    ChildProcess child;
    Fd stdin_write;
    Fd stdout_read;
    Fd stderr_read;
};

// Starts the command with three new pipes as its standard streams. SIGPIPE
// is ignored process-wide from the first call on, so a write to a dead
// child fails with EPIPE instead of killing the program.
Result<SpawnedProcess> spawn_piped(const ProcessCommand& command);

// Makes writes to closed pipes fail with EPIPE instead of raising SIGPIPE.
void ignore_sigpipe();

// Starts the command with a new pipe as its standard input; its standard
// output and error are this process's own.
struct InputPipedProcess {
    ChildProcess child;
    Fd stdin_write;
};
Result<InputPipedProcess> spawn_with_input(const ProcessCommand& command);

// How a child run to its end went: its exit code (or the signal that ended
// it) and everything it wrote to standard error.
struct CapturedRun {
    int exit_code = 0;  // valid when signal is 0
    int signal = 0;
    std::string error_output;
};

// Runs the command to its end with standard input and output on /dev/null
// and standard error captured (at most `max_error_bytes` kept).
Result<CapturedRun> run_capturing_errors(const ProcessCommand& command, std::size_t max_error_bytes = 1 << 16);

// Starts `program` by its path with `args` (after its name), inheriting the
// environment, working folder and standard streams; does not wait for it.
Status spawn_unwaited(const std::string& program, const std::vector<std::string>& args);

// SIGKILL to a child by pid, for a child owned by another thread. The caller
// makes sure the owner has not reaped it yet (a reaped pid may be reused).
void kill_unreaped(int pid);

// Lets another thread end a child that a waiting thread owns: the owner
// registers the child between its start and its reaping, and stop() kills
// it then, or at once when it starts later.
class ChildWatch {
public:
    void stop();
    // The owner's side. Returns false when stop() came first, so the child
    // is to be killed by the owner.
    bool watch(int pid);
    void unwatch();

private:
    std::mutex mutex_;
    int pid_ = -1;
    bool stopped_ = false;
};

// The inherited environment ("NAME=value" entries) with `vars` replacing or
// adding entries.
std::vector<std::string> merged_environment(const std::vector<std::pair<std::string, std::string>>& vars);

// The argument vector of a command: the program, then its arguments.
std::vector<std::string> command_line(const std::string& program, const std::vector<std::string>& args);

// The null-terminated array of C strings that exec takes, over strings it
// owns; it stays put, so the pointers stay valid.
class ExecArray {
public:
    explicit ExecArray(std::vector<std::string> items);
    ExecArray(const ExecArray&) = delete;
    ExecArray& operator=(const ExecArray&) = delete;

    char* const* get() const { return pointers_.data(); }

private:
    std::vector<std::string> items_;
    std::vector<char*> pointers_;
};

}  // namespace nv::platform
