/*
 * Builds the header that identifies the program in its reports, writes failed-start reports, and
 * tracks which reports the user has not yet seen. The crash handlers get their header ahead of
 * time, so the Racket version is cached under a lock and the header is handed over again when that
 * version changes. Reports are found by listing one folder under the configuration directory. A
 * ".seen" file there acts as a bookmark: its modification time, not its content, separates old
 * reports from new ones.
 */
#include "app/crash_report.h"

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <system_error>

#include <unistd.h>

#include "app/renderer.h"
#include "platform/crash.h"
#include "platform/file_safety.h"
#include "platform/fs.h"
#include "util/utf8.h"
#include "util/version.h"

namespace nv::app {

namespace fs = std::filesystem;

namespace {

bool is_report_name(const std::string& name) { return name.size() >= 6 && name.starts_with("crash-"); }

struct Report {
    fs::path path;
    fs::file_time_type mtime;
};

// The result is in directory order, which is unspecified, so callers sort or search it themselves.
// A folder that is missing or cannot be read gives an empty list.
std::vector<Report> list_reports(const std::string& config_dir) {
    std::vector<Report> out;
    std::error_code ec;
    fs::directory_iterator it(crash_reports_dir(config_dir), ec), end;
    if (ec) return out;
    for (; it != end; it.increment(ec)) {
        if (ec) break;
        if (!is_report_name(it->path().filename().string())) continue;
        std::error_code e2;
        auto t = fs::last_write_time(it->path(), e2);
        // A file can disappear between being listed and being examined; it is skipped so the other
        // reports still come through.
        if (e2) continue;
        out.push_back({it->path(), t});
    }
    return out;
}

}  // namespace

std::string crash_reports_dir(const std::string& config_dir) { return (fs::path(config_dir) / "crash-reports").string(); }

std::string report_header(const std::optional<std::string>& racket_version) {
    std::string adapter(renderer::adapter_description());
    if (adapter.empty()) adapter = "not started";
    auto in_use = renderer::in_use().value_or(RendererChoice::Default);
    return std::string("Norvalen ") + kVersion + " on linux x86_64 (Racket " + racket_version.value_or("not found") +
           ")\nGraphics: " + adapter + " [" + std::string(renderer::label(in_use)) + "]";
}

namespace {

std::mutex g_version_lock;
std::optional<std::string> g_racket_version;

}  // namespace

void refresh_crash_header() {
    std::optional<std::string> version;
    {
        // Only the copy is made under the lock; building the header and handing it to the platform
        // happen after its release.
        std::lock_guard lock(g_version_lock);
        version = g_racket_version;
    }
    platform::set_crash_header(report_header(version));
}

void note_crash_racket_version(const std::string& version) {
    {
        // This scope must end before refresh_crash_header runs, because that function takes the
        // same non-recursive mutex. An unchanged version returns early and leaves the current
        // header in place.
        std::lock_guard lock(g_version_lock);
        if (g_racket_version == version) return;
        g_racket_version = version;
    }
    refresh_crash_header();
}

std::string write_start_failure_report(const std::string& config_dir, const std::string& error) {
    std::string dir = crash_reports_dir(config_dir);
    std::error_code ec;
    fs::create_directories(dir, ec);
    int64_t secs = platform::unix_seconds_now();
    char path[4096];
    int fd = platform::create_report_file(dir.c_str(), secs, path, sizeof path);
    std::string text = report_header(std::nullopt) + "\nTime: " + std::to_string(secs) +
                       " (Unix)\n\nCould not start: " + error + "\n";
    if (fd < 0) return (fs::path(dir) / ("crash-" + std::to_string(secs) + ".txt")).string();
    size_t off = 0;
    // One write may accept fewer bytes than it was given, so the loop resumes at the first
    // unwritten byte until the text is out or a write makes no progress.
    while (off < text.size()) {
        ssize_t w = ::write(fd, text.data() + off, text.size() - off);
        if (w <= 0) break;
        off += static_cast<size_t>(w);
    }
    ::close(fd);
    return path;
}

std::vector<std::string> unseen_crash_reports(const std::string& config_dir) {
    std::error_code ec;
    auto seen = fs::last_write_time(fs::path(crash_reports_dir(config_dir)) / ".seen", ec);
    bool has_seen = !ec;
    auto reports = list_reports(config_dir);
    // Without a ".seen" file every report counts as unseen. A time equal to the bookmark counts as
    // seen: with ".seen" at 100, reports at 90 and 100 are dropped and one at 105 stays.
    std::erase_if(reports, [&](const Report& r) { return has_seen && r.mtime <= seen; });
    std::sort(reports.begin(), reports.end(), [](const Report& a, const Report& b) {
        return a.mtime != b.mtime ? a.mtime < b.mtime : a.path < b.path;
    });
    std::vector<std::string> out;
    for (auto& r : reports) out.push_back(r.path.string());
    return out;
}

std::optional<std::string> latest_crash_report(const std::string& config_dir) {
    auto reports = list_reports(config_dir);
    if (reports.empty()) return std::nullopt;
    // Uses the same order as unseen_crash_reports, path breaking ties in time, so both agree on
    // which report is newest.
    auto best = std::max_element(reports.begin(), reports.end(), [](const Report& a, const Report& b) {
        return a.mtime != b.mtime ? a.mtime < b.mtime : a.path < b.path;
    });
    return best->path.string();
}

std::string build_problem_report(const std::string& config_dir, const std::optional<std::string>& racket_version) {
    std::string text = report_header(racket_version) + "\n\nWhat happened (please describe):\n\n\n";
    if (auto latest = latest_crash_report(config_dir)) {
        text += "Latest crash report (" + *latest + "):\n";
        // Any name starting "crash-" counts, so the entry may be a FIFO or
        // something huge that was never a report: such a one adds nothing.
        if (auto report = platform::read_config_file(*latest); report && utf8::valid(*report)) text += *report;
    }
    return text;
}

void mark_crash_reports_seen(const std::string& config_dir) {
    std::error_code ec;
    // The folder may not exist before the first crash, and the bookmark needs it to be written
    // into.
    fs::create_directories(crash_reports_dir(config_dir), ec);
    (void)file_safety::write_atomic((fs::path(crash_reports_dir(config_dir)) / ".seen").string(), "");
}

}  // namespace nv::app
