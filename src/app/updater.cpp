/*
 * Connects the App's handle to the update code. start() wraps the handle of a started updater, or
 * returns an Updater over a blank record when the context has no update folder. That empty folder
 * is also what take_failure_note tests, while relaunch goes by the executable path.
 */
#include "app/updater.h"

#include <cstdlib>

#include "config/config.h"
#include "platform/self_exec.h"

namespace nv {

// The record exists even without a thread, so the accessors can dereference it unchecked.
Updater::Updater() : handle_{nullptr, std::make_shared<update::Shared>(update::Context{})} {}

Updater::~Updater() {
    // A moved-from Updater has no record left to close.
    if (handle_.shared) handle_.shared->repaint.close();
}

void Updater::publish(updater::Status status, bool requested) {
    handle_.shared->requested = requested;
    update::set_status(*handle_.shared, std::move(status));
}

namespace updater {

update::Context program_context() {
    auto exe = platform::current_executable();
    auto local = config::local_data_dir();
    // A path that could not be found is passed on as an empty string.
    auto ctx = update::program_context(exe ? *exe : std::string(), local ? *local : std::string());
    // Without any folder to keep updates in there is nothing to do.
    if (!local && !std::getenv("NORVALEN_CONFIG_DIR")) ctx.update_dir.clear();
    return ctx;
}

Updater start(bool check_for_updates, bool run_checks, std::function<void()> repaint) {
    auto ctx = run_checks ? program_context() : update::Context{};
    if (ctx.update_dir.empty()) {
        Updater u;
        u.set_automatic(check_for_updates);
        return u;
    }
    return Updater(update::start(std::move(ctx), check_for_updates, std::move(repaint)));
}

bool is_development_build() { return update::is_development_build(program_context()); }

std::optional<std::pair<std::string, std::string>> take_failure_note(Updater& updater) {
    if (updater.context().update_dir.empty()) return std::nullopt;
    return update::take_failure_note(updater.context());
}

bool install_on_exit(Updater& updater, bool restart) { return update::install_on_exit(updater.shared(), restart); }

void relaunch(Updater& updater) {
    // The blank context has no path, so the platform starts the program instead.
    if (updater.context().exe.empty()) {
        (void)platform::start_self({}, {});
        return;
    }
    update::relaunch(updater.context());
}

}  // namespace updater
}  // namespace nv
