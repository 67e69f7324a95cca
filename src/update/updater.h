#pragma once

// The updater: the status it shares with the user interface, the start-up
// housekeeping, the "updates" thread that checks the feed and downloads,
// and the installation at exit.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "update/store.h"
#include "util/repaint_gate.h"

namespace nv::update {

struct Idle { bool operator==(const Idle&) const = default; };
struct Checking { bool operator==(const Checking&) const = default; };
struct UpToDate { bool operator==(const UpToDate&) const = default; };
// A newer version that is not downloaded; `note` says why.
struct Available {
    std::string version, note;
    bool operator==(const Available&) const = default;
};
struct Downloading {
    std::string version;
    bool operator==(const Downloading&) const = default;
};
// Downloaded, checked and recorded: installed at exit.
struct Ready {
    std::string version;
    bool operator==(const Ready&) const = default;
};
// The check failed before a version could be compared.
struct Failed {
    std::string message;
    bool operator==(const Failed&) const = default;
};

using UpdateStatus = std::variant<Idle, Checking, UpToDate, Available, Downloading, Ready, Failed>;

// What the "updates" thread and the user interface share. The two locks are
// never held together, nor across file, network or process work.
struct Shared {
    explicit Shared(Context c) : ctx(std::move(c)) {}
    const Context ctx;
    // Asks the window for a frame; may be called from any thread. Cleared
    // when the window's handle goes, which the thread may outlive.
    RepaintGate repaint;
    std::mutex status_lock;
    UpdateStatus status;
    std::mutex change_lock;
    // 2: nothing new; 0: changed by an automatic check; 1: by a requested one.
    std::uint8_t change = 2;
    // The check in progress was asked for; the thread's own.
    bool requested = false;
    // Automatic checks wanted; rewritten from the setting every frame.
    std::atomic<bool> automatic{false};

    UpdateStatus status_copy();
};

// Check-now messages: an unbounded queue of empty messages that closes
// when its last sender goes.
class Requests {
public:
    enum class Wait { message, timeout, closed };
    void send();
    void close();
    Wait wait_for(std::chrono::milliseconds timeout);
    bool receiver_gone() const;
    void drop_receiver();

private:
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::size_t pending_ = 0;
    bool closed_ = false;
    bool receiver_gone_ = false;
};

// The sending end; the queue closes when the last copy goes.
class Sender {
public:
    explicit Sender(std::shared_ptr<Requests> r) : requests_(std::move(r)) {}
    ~Sender() { requests_->close(); }
    Sender(const Sender&) = delete;
    Sender& operator=(const Sender&) = delete;
    // False when the thread is gone.
    bool send();

private:
    std::shared_ptr<Requests> requests_;
};

// The App's handle.
struct Handle {
    std::shared_ptr<Sender> tx;  // absent when update checks are off in this run
    std::shared_ptr<Shared> shared;

    bool request_check() const { return tx && tx->send(); }
    // Once per change: the status and whether a requested check made it.
    std::optional<std::pair<UpdateStatus, bool>> take_status_change() const;
    // The version of a Ready status.
    std::optional<std::string> ready_version() const;
};

// Start-up: the old executable's removal, the cached versions, the thread.
// Never fails.
Handle start(Context ctx, bool automatic, std::function<void()> repaint);

void set_status(Shared& shared, UpdateStatus status);

// One check as the thread runs it (exposed for tests).
void run_check(Shared& shared);

// The note of an installation that failed at the last exit (version,
// message); deleted once read.
std::optional<std::pair<std::string, std::string>> take_failure_note(const Context& ctx);

// At exit: installs a Ready update; with `relaunch` starts the new version.
// True only when the new version was installed and started.
bool install_on_exit(Shared& shared, bool relaunch);

// Starts the executable again (no arguments); errors ignored.
void relaunch(const Context& ctx);

// Deletes the old executable, retrying while it is still in use.
void cleanup_old_exe(const std::string& path, int attempts = 120,
                     std::chrono::milliseconds pause = std::chrono::milliseconds(500));

}  // namespace nv::update
