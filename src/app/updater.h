#pragma once

// The App's handle on automatic updates. The work lives in update/: the
// "updates" thread checks the feed, downloads and verifies in the
// background and publishes its status through the shared record; this
// handle is what the frame logic, the commands, the status bar and the exit
// hook use of it.

#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "update/semver.h"
#include "update/updater.h"

namespace nv {

namespace updater {

using update::Available;
using update::Checking;
using update::Downloading;
using update::Failed;
using update::Idle;
using update::Ready;
using Status = update::UpdateStatus;
using update::UpToDate;

}  // namespace updater

class Updater {
public:
    // Without a thread: nothing is ever checked (headless runs and tests).
    Updater();
    explicit Updater(update::Handle handle) : handle_(std::move(handle)) {}
    Updater(Updater&&) = default;
    Updater& operator=(Updater&&) = default;
    // The thread may outlive the window: it asks for no frame after this.
    ~Updater();

    // Copied from the check_for_updates setting on every frame.
    void set_automatic(bool on) { handle_.shared->automatic.store(on, std::memory_order_relaxed); }
    bool automatic() const { return handle_.shared->automatic.load(std::memory_order_relaxed); }

    // Once per change of the status: a copy of it and whether the user
    // asked for the check; nothing while it is unchanged.
    std::optional<std::pair<updater::Status, bool>> take_status_change() { return handle_.take_status_change(); }
    // Asks the thread for a check now; false when there is no thread.
    bool check_now() { return handle_.request_check(); }
    // The downloaded version while the status is Ready.
    std::optional<std::string> ready_version() const { return handle_.ready_version(); }
    // Publishes a status as the thread does; `requested` marks it as the
    // answer to a request.
    void publish(updater::Status status, bool requested);

    update::Shared& shared() { return *handle_.shared; }
    const update::Context& context() const { return handle_.shared->ctx; }

private:
    update::Handle handle_;
};

namespace updater {

// The program's update context: the executable noted at start, the update
// folder, the feed and the release key.
update::Context program_context();
// The updater of this run. With `run_checks` false no thread starts and
// nothing on disk is touched.
Updater start(bool check_for_updates, bool run_checks, std::function<void()> repaint);
// The running program lies inside a build tree.
bool is_development_build();
// The note of an installation that failed at the last exit (version,
// reason), deleted once read.
std::optional<std::pair<std::string, std::string>> take_failure_note(Updater& updater);
// Installs a downloaded update at exit; with `restart`, starts the new
// version. True only when it started.
bool install_on_exit(Updater& updater, bool restart);
// Starts the program again (the path noted at start).
void relaunch(Updater& updater);

}  // namespace updater
}  // namespace nv
