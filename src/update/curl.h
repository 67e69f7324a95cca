#pragma once

// Downloads through the system's curl, by its fixed path and an argument
// vector: no shell, no search path.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace nv::update {

inline constexpr const char* kCurlPath = "/usr/bin/curl";

// "Norvalen/<version> (<platform key>)".
std::string user_agent();

// curl's arguments (after the program name). An https URL limits the
// transfer and every redirect to https.
std::vector<std::string> curl_arguments(std::string_view url, const std::string& output, int max_seconds);

// The first line of a process's error output that is not blank, trimmed.
std::optional<std::string> first_line(std::string_view bytes);

// "curl exited with exit code: 22"; codes with the top bit set in hex.
std::string curl_exit_text(unsigned code);

// Fetches `url` into `output` within `max_seconds`. On failure curl's own
// first error line, else its exit status.
Status download_with_curl(std::string_view url, const std::string& output, int max_seconds);

}  // namespace nv::update
