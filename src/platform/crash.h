#pragma once

// Crash handling: a terminate handler and fatal-signal handlers (SEGV, ABRT,
// BUS, FPE, ILL) that write a report file and then let the process die as it
// would have. The signal path does only async-signal-safe work: the report
// header is formatted in advance, the rest is copied byte by byte.

#include <cstdint>
#include <string>
#include <string_view>

namespace nv::platform {

// The program's own record of thread names, readable from a signal handler.
// `set_thread_name` registers through it.
void register_thread_name(std::string_view name);
// The calling thread's registered name; "main" for the unnamed main thread,
// "unnamed" for any other unnamed thread.
const char* current_thread_name();

// The text that starts every crash report (no trailing line feed). Safe to
// call from any thread at any time; the old text stays readable.
void set_crash_header(std::string header);

// Installs the handlers once; reports go into `reports_dir`, created when a
// report is written.
void install_crash_handlers(std::string reports_dir);

// Seconds since 1970 (0 for a clock before it). Async-signal-safe.
int64_t unix_seconds_now();

// Creates "crash-<secs>.txt" in `dir`, or, when that name is taken,
// "crash-<secs>-2.txt", "-3" … so that two reports within one second never
// overwrite each other. Returns the open descriptor (or -1) and fills `path`
// (capacity `cap`). Async-signal-safe; creates `dir` with its parents if missing.
int create_report_file(const char* dir, int64_t secs, char* path, size_t cap);

// Writes a complete crash report for a failure described by `description`
// (used by the terminate handler; allocates, so not for signal context).
void write_crash_report(std::string_view description);

}  // namespace nv::platform
