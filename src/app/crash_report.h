#pragma once

// Crash reports, failed-start reports and the problem report the user sends.

#include <optional>
#include <string>
#include <vector>

namespace nv::app {

// "crash-reports" in the configuration folder.
std::string crash_reports_dir(const std::string& config_dir);

// The two header lines (no final line feed): program, system and Racket
// version ("not found" when none), then the graphics adapter and renderer.
std::string report_header(const std::optional<std::string>& racket_version);

// Hands the crash handlers the current header (call after the renderer or
// adapter cells change).
void refresh_crash_header();
// The Racket version that crash reports name from now on (they say "not
// found" until it is known); refreshes the header.
void note_crash_racket_version(const std::string& version);

// Writes the failed-start report; returns its path.
std::string write_start_failure_report(const std::string& config_dir, const std::string& error);

// Unseen reports (modified after ".seen"), oldest first.
std::vector<std::string> unseen_crash_reports(const std::string& config_dir);
std::optional<std::string> latest_crash_report(const std::string& config_dir);
std::string build_problem_report(const std::string& config_dir, const std::optional<std::string>& racket_version);
void mark_crash_reports_seen(const std::string& config_dir);

inline constexpr const char* kCrashNotice =
    "Norvalen quit unexpectedly last time. A report was saved: choose Report a Problem\u2026 (\u2630 menu or "
    "\u21e7\u2318P) to copy it and send it to us.";

}  // namespace nv::app
