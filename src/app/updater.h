#pragma once

// The App's handle on automatic updates. This build has no update thread:
// the handle keeps the shared record an update thread publishes through, so
// that the frame logic and the status bar need no special case, and nothing
// is ever checked or downloaded.

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace nv {

namespace updater {

// The states of the update thread, one type each.
struct Idle { bool operator==(const Idle&) const = default; };
struct Checking { bool operator==(const Checking&) const = default; };
struct UpToDate { bool operator==(const UpToDate&) const = default; };
struct Available {
    std::string version, note;
    bool operator==(const Available&) const = default;
};
struct Downloading {
    std::string version;
    bool operator==(const Downloading&) const = default;
};
struct Ready {
    std::string version;
    bool operator==(const Ready&) const = default;
};
struct Failed {
    std::string message;
    bool operator==(const Failed&) const = default;
};

using Status = std::variant<Idle, Checking, UpToDate, Available, Downloading, Ready, Failed>;

// What the update thread and the UI share.
struct Shared {
    // Read by the thread whenever its periodic timer fires.
    std::atomic<bool> automatic_checks{false};
    std::mutex mutex;
    Status status;
    // Set by each change of the status until the UI takes it.
    bool changed = false;
    // The change results from a check the user asked for.
    bool requested = false;
};

}  // namespace updater

class Updater {
public:
    Updater() : shared_(std::make_shared<updater::Shared>()) {}

    std::shared_ptr<updater::Shared> shared() const { return shared_; }

    // Once per change of the status: a copy of it and whether the user
    // asked for the check; nothing while it is unchanged.
    std::optional<std::pair<updater::Status, bool>> take_status_change();
    // Asks the thread for a check now; false when there is no thread.
    bool check_now();
    // The downloaded version while the status is Ready.
    std::optional<std::string> ready_version() const;
    // The thread's side: publishes a new status.
    void publish(updater::Status status, bool requested);

private:
    std::shared_ptr<updater::Shared> shared_;
};

namespace updater {

// The updater of this run; `check_for_updates` seeds the automatic flag.
Updater start(bool check_for_updates);
// The running program lies inside a build tree (a folder above it holds
// CMakeCache.txt).
bool is_development_build();
// Semantic version precedence, a leading "v" ignored; false when either
// text is not a version.
bool is_newer_version(std::string_view a, std::string_view b);
// The note of an installation that failed at the last exit (version,
// reason), deleted once read. Without an update thread there is none.
std::optional<std::pair<std::string, std::string>> take_failure_note(Updater& updater);
// Installs a downloaded update; nothing is ever downloaded here.
bool install_on_exit(Updater& updater, bool restart);

}  // namespace updater
}  // namespace nv
