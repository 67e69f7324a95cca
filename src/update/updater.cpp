/*
 * Checks for updates on a background thread and installs a finished download when the program
 * exits. start looks through the cached versions and spawns check_thread, which sleeps on Requests
 * until a request or its timer and then lets run_check fetch the feed, verify the offer and
 * download it. Progress passes through Shared: set_status stores a state, flags the change and
 * asks for a repaint, and Handle reads copies. A Ready version stays in the update folder until
 * install_on_exit puts it in place.
 */
#include "update/updater.h"

#include <cstdio>
#include <filesystem>
#include <system_error>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "platform/file_safety.h"
#include "platform/fs.h"
#include "platform/install_files.h"
#include "platform/thread.h"
#include "update/curl.h"
#include "update/install.h"
#include "update/semver.h"
#include "util/utf8.h"
#include "util/version.h"

namespace nv::update {

namespace fs = std::filesystem;

UpdateStatus Shared::status_copy() {
    std::lock_guard lock(status_lock);
    return status;
}

// Requests are counted, so two sends before the thread wakes give two messages. The lock is
// released before notifying, so the woken thread need not wait for it.
void Requests::send() {
    {
        std::lock_guard lock(mutex_);
        ++pending_;
    }
    cv_.notify_one();
}

void Requests::close() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    cv_.notify_all();
}

// The predicate absorbs spurious wake-ups. Pending requests win over closing: after two sends and
// a close, two calls return message and the third returns closed.
Requests::Wait Requests::wait_for(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    cv_.wait_for(lock, timeout, [&] { return pending_ > 0 || closed_; });
    if (pending_ > 0) {
        --pending_;
        return Wait::message;
    }
    return closed_ ? Wait::closed : Wait::timeout;
}

bool Requests::receiver_gone() const {
    std::lock_guard lock(mutex_);
    return receiver_gone_;
}

// start calls this when the thread could not be spawned; Sender::send then returns false instead
// of queueing a request nobody would take.
void Requests::drop_receiver() {
    std::lock_guard lock(mutex_);
    receiver_gone_ = true;
}

bool Sender::send() {
    if (requests_->receiver_gone()) return false;
    requests_->send();
    return true;
}

// The flag is 0 for a change from an automatic check, 1 for a requested one and 2 for nothing new.
// Taking it resets it, so several changes between two calls are reported once, with the latest
// status. The two locks are taken one after the other, so the status can be newer than the flag;
// the next call then reports it again.
std::optional<std::pair<UpdateStatus, bool>> Handle::take_status_change() const {
    std::uint8_t change;
    {
        std::lock_guard lock(shared->change_lock);
        change = std::exchange(shared->change, 2);
    }
    if (change == 2) return std::nullopt;
    return std::pair{shared->status_copy(), change == 1};
}

std::optional<std::string> Handle::ready_version() const {
    auto s = shared->status_copy();
    if (auto* r = std::get_if<Ready>(&s)) return r->version;
    return std::nullopt;
}

// The status is stored before the flag, so a reader that sees the flag finds this status or a
// later one. The repaint comes last, with both locks released, so whatever it wakes finds the
// change in place.
void set_status(Shared& shared, UpdateStatus status) {
    {
        std::lock_guard lock(shared.status_lock);
        shared.status = std::move(status);
    }
    bool requested = shared.requested;
    {
        std::lock_guard lock(shared.change_lock);
        shared.change = requested ? 1 : 0;
    }
    shared.repaint.request();
}

namespace {

void remove_entry(const fs::path& p) {
    std::error_code ec;
    // remove_all takes a link away, never what it points to.
    fs::remove_all(p, ec);
}

// The start-up scan: keeps the newest valid cached version newer than this
// one and the failure note; removes everything else.
std::optional<std::string> scan_cached(const Context& ctx) {
    std::error_code ec;
    fs::directory_iterator it(ctx.update_dir, ec);
    if (ec) return std::nullopt;
    // The names are collected first because the loop below deletes from the folder being listed.
    std::vector<fs::path> entries;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        entries.push_back(it->path());
    }
    std::optional<std::string> best;
    for (const auto& p : entries) {
        std::string raw = p.filename().string();
        std::string name = utf8::valid(raw) ? raw : utf8::encode(utf8::decode(raw));
        if (name == "failed") continue;
        // This also clears leftovers that are no version at all, such as a feed-123.json from a
        // run that was killed.
        if (!is_newer_version(name, kVersion) || !cached_update(ctx, name)) {
            remove_entry(p);
            continue;
        }
        // One version survives at most: of 1.3.0 and 1.4.0, both valid, 1.3.0 goes whichever is
        // listed first. Of two with equal rank, the first listed stays.
        if (!best) {
            best = name;
        } else if (is_newer_version(name, *best)) {
            if (auto old = version_dir(ctx, *best)) remove_entry(*old);
            best = name;
        } else {
            remove_entry(p);
        }
    }
    return best;
}

void check_failure(Shared& shared, const std::string& error) {
    std::fprintf(stderr, "update: check failed: %s\n", error.c_str());
    std::fflush(stderr);
    set_status(shared, Failed{fmt::format("Couldn't reach {} ({}).", kUpdateHost, error)});
}

// The whole update folder goes, so no partial archive is left behind. The status falls back to
// Available, not Failed, because the newer version is still known.
void download_failure(Shared& shared, const std::string& version, const std::string& error) {
    std::fprintf(stderr, "update: download failed: %s\n", error.c_str());
    std::fflush(stderr);
    std::error_code ec;
    fs::remove_all(shared.ctx.update_dir, ec);
    set_status(shared, Available{version, fmt::format("The download didn't finish ({}).", error)});
}

// The download of a verified offer, to Ready or a download failure.
void download(Shared& shared, const std::string& version, const Asset& offer) {
    const Context& ctx = shared.ctx;
    set_status(shared, Downloading{version});
    if (auto ok = verify_update(version, offer, ctx.public_key); !ok)
        return download_failure(shared, version, ok.error());
    auto dir = version_dir(ctx, version);
    if (!dir) return download_failure(shared, version, dir.error());
    std::error_code ec;
    // Starting from an empty folder keeps an old receipt from standing beside a new archive.
    fs::remove_all(*dir, ec);
    ec.clear();
    fs::create_directories(*dir, ec);
    if (ec) return download_failure(shared, version, platform::make_error(ec.value()).message);
    std::string zip = platform::join(*dir, "update.zip");
    // Half an hour at most, against 30 seconds for the feed.
    if (auto got = download_with_curl(offer.url, zip, 1800); !got) return download_failure(shared, version, got.error());
    auto digest = sha256_file(zip);
    if (!digest) return download_failure(shared, version, digest.error());
    if (*digest != offer.sha256) return download_failure(shared, version, "the file didn't match its signed checksum");
    // The receipt is written last, as the mark of a complete download. If the program stops before
    // this, cached_update fails for the folder and the next scan removes it.
    Receipt receipt{version, offer};
    if (auto w = file_safety::write_atomic(platform::join(*dir, "receipt.json"), receipt.to_json()); !w)
        return download_failure(shared, version, w.error().message);
    set_status(shared, Ready{version});
}

// The thread is detached, so it shares ownership of both objects and they outlive the Handle if
// need be. With the default times the first automatic check comes after 5 seconds and later ones 6
// hours after the previous wait began or check ended.
void check_thread(std::shared_ptr<Requests> requests, std::shared_ptr<Shared> shared) {
    auto wait = shared->ctx.first_wait;
    for (;;) {
        auto got = requests->wait_for(wait);
        if (got == Requests::Wait::closed) return;
        bool requested = got == Requests::Wait::message;
        if (!requested) {
            wait = shared->ctx.period;
            // The setting is read at each timeout, so turning it back on takes effect when the
            // current period ends, without a new thread.
            if (!shared->automatic.load(std::memory_order_relaxed)) continue;
        }
        // Must precede the set_status calls below, which copy it into the change flag.
        shared->requested = requested;
        auto now = shared->status_copy();
        if (std::holds_alternative<Downloading>(now) || std::holds_alternative<Ready>(now)) {
            // Publishing the same status again gives the person who asked an answer; a timer tick
            // stays silent.
            if (requested) set_status(*shared, std::move(now));
            continue;
        }
        run_check(*shared);
        wait = shared->ctx.period;
    }
}

}  // namespace

void run_check(Shared& shared) {
    const Context& ctx = shared.ctx;
    set_status(shared, Checking{});
    std::error_code ec;
    fs::create_directories(ctx.update_dir, ec);
    if (ec) return check_failure(shared, platform::make_error(ec.value()).message);
    // The process id keeps two running instances from writing to the same feed file.
    std::string feed_file = platform::join(ctx.update_dir, fmt::format("feed-{}.json", platform::process_id()));
    auto got = download_with_curl(ctx.feed_url, feed_file, 30);
    // The feed file goes whatever happened; it may hold a partial body.
    auto text = platform::read_regular_file(feed_file, 1 << 20);
    fs::remove(feed_file, ec);
    // The download's error is reported ahead of the read error, which would usually just be its
    // consequence.
    if (!got) return check_failure(shared, got.error());
    if (!text) return check_failure(shared, text.error().message);
    if (!utf8::valid(*text)) return check_failure(shared, "the feed is not valid UTF-8");
    auto feed = read_feed(*text);
    if (!feed) return check_failure(shared, "bad feed: " + feed.error());
    // An equal, older or unparsable feed version ends here as UpToDate.
    if (!is_newer_version(feed->version, kVersion)) return set_status(shared, UpToDate{});
    auto offer = feed->downloads.find(std::string(kPlatformKey));
    if (offer == feed->downloads.end())
        return set_status(shared, Available{feed->version,
                                            "The update for this system isn't ready to install automatically yet."});
    // The signature and the app's folder are checked before the download, so an archive that could
    // not be accepted or installed is not fetched. In both cases the version is still shown as
    // Available, with the reason.
    if (auto ok = verify_update(feed->version, offer->second, ctx.public_key); !ok)
        return set_status(shared, Available{feed->version, ok.error()});
    if (auto app = app_folder(ctx); !app) return set_status(shared, Available{feed->version, app.error()});
    download(shared, feed->version, offer->second);
}

Handle start(Context ctx, bool automatic, std::function<void()> repaint) {
    auto shared = std::make_shared<Shared>(std::move(ctx));
    shared->repaint.open(std::move(repaint));
    shared->automatic.store(automatic);
    const Context& c = shared->ctx;
    if (!c.exe.empty()) {
        std::string old = old_exe_path(c.exe);
        std::error_code ec;
        // Runs on its own thread because cleanup_old_exe may sleep between attempts. The link
        // itself is tested, so a dangling one is cleaned up too.
        if (fs::exists(fs::symlink_status(old, ec)))
            (void)platform::spawn_detached_thread("update-cleanup", 256 << 10, [old] { cleanup_old_exe(old); });
    }
    // Under automation with the built-in feed nothing is scanned or fetched. The sender is null in
    // this handle, so it must be tested before use.
    if (c.automation && !c.feed_overridden) return Handle{nullptr, shared};
    // Done before the thread starts, so its first look already finds Ready and does not download
    // again. The status is written directly rather than through set_status, so no change is
    // reported for it.
    if (auto best = scan_cached(c)) {
        std::lock_guard lock(shared->status_lock);
        shared->status = Ready{*best};
    }
    auto requests = std::make_shared<Requests>();
    auto started = platform::spawn_detached_thread("updates", 1 << 20,
                                                   [requests, shared] { check_thread(requests, shared); });
    if (!started) requests->drop_receiver();
    return Handle{std::make_shared<Sender>(requests), shared};
}

// A readable note is deleted as it is taken, so a failure is reported once. scan_cached leaves the
// note alone, so this may be called before or after start.
std::optional<std::pair<std::string, std::string>> take_failure_note(const Context& ctx) {
    std::string path = platform::join(ctx.update_dir, "failed");
    auto text = platform::read_regular_file(path, 1 << 20);
    if (!text || !utf8::valid(*text)) return std::nullopt;
    std::error_code ec;
    fs::remove(path, ec);
    std::vector<std::string> lines;
    std::string_view rest = *text;
    // "1.2.0\ndisk full\n" gives two lines, the final break adding no empty third. A carriage
    // return is dropped only in front of a line break.
    while (!rest.empty()) {
        auto nl = rest.find('\n');
        auto line = rest.substr(0, nl);
        if (nl != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        lines.emplace_back(line);
        if (nl == std::string_view::npos) break;
        rest.remove_prefix(nl + 1);
    }
    if (lines.empty()) return std::nullopt;
    return std::pair{lines[0], lines.size() > 1 ? lines[1] : std::string("unknown error")};
}

// True means that a new process was started, not that the installation worked: a successful one
// without relaunch_after also returns false.
bool install_on_exit(Shared& shared, bool relaunch_after) {
    auto status = shared.status_copy();
    auto* ready = std::get_if<Ready>(&status);
    if (!ready) return false;
    auto exe = install_version(shared.ctx, ready->version);
    if (!exe) {
        note_install_failure(shared.ctx, ready->version, exe.error());
        return false;
    }
    std::error_code ec;
    // Reached only after success; on failure note_install_failure has already emptied the folder
    // and left its note there.
    fs::remove_all(shared.ctx.update_dir, ec);
    if (!relaunch_after) return false;
    return platform::start_detached(*exe, {}).has_value();
}

void relaunch(const Context& ctx) {
    if (!ctx.exe.empty()) (void)platform::start_detached(ctx.exe, {});
}

// Stops once the file is removed, is already gone or can't be examined. Otherwise it sleeps and
// tries again, blocking for up to attempts times pause, and leaves the file if the last attempt
// fails too.
void cleanup_old_exe(const std::string& path, int attempts, std::chrono::milliseconds pause) {
    for (int i = 0; i < attempts; ++i) {
        std::error_code ec;
        if (fs::remove(path, ec) && !ec) return;
        if (!fs::exists(fs::symlink_status(path, ec)) || ec) return;
        std::this_thread::sleep_for(pause);
    }
}

}  // namespace nv::update
