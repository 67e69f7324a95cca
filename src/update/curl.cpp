/*
 * Downloads a URL to a file by running curl as a child process and turns the outcome into a
 * Status. download_with_curl builds the arguments, runs the process and, on failure, looks for a
 * message in the error output, then at the signal, then at the exit code.
 */
#include "update/curl.h"

#include <fmt/format.h>

#include "platform/process.h"
#include "update/verify.h"
#include "util/utf8.h"
#include "util/version.h"

namespace nv::update {
namespace {

// Unicode White_Space in UTF-8, at the start of `s`: its length, or 0.
std::size_t white_space_at(std::string_view s) {
    if (s.empty()) return 0;
    auto c = static_cast<unsigned char>(s[0]);
    if (c == ' ' || (c >= 0x09 && c <= 0x0d)) return 1;
    static constexpr std::string_view multi[] = {
        "\xc2\x85", "\xc2\xa0", "\xe1\x9a\x80", "\xe2\x80\xa8", "\xe2\x80\xa9", "\xe2\x80\xaf",
        "\xe2\x81\x9f", "\xe3\x80\x80",
    };
    for (auto m : multi)
        if (s.starts_with(m)) return m.size();
    // U+2000 to U+200A
    if (s.size() >= 3 && c == 0xe2 && static_cast<unsigned char>(s[1]) == 0x80 &&
        static_cast<unsigned char>(s[2]) >= 0x80 && static_cast<unsigned char>(s[2]) <= 0x8a)
        return 3;
    return 0;
}

// Tries the last one, two and three bytes. The match must fill the whole suffix, so a multi-byte
// space is found only at its full length.
std::size_t white_space_before(std::string_view s) {
    for (std::size_t len = 1; len <= 3 && len <= s.size(); ++len)
        if (white_space_at(s.substr(s.size() - len)) == len) return len;
    return 0;
}

std::string_view trim_unicode(std::string_view s) {
    while (auto n = white_space_at(s)) s.remove_prefix(n);
    while (auto n = white_space_before(s)) s.remove_suffix(n);
    return s;
}

}  // namespace

std::string user_agent() { return fmt::format("Norvalen/{} ({})", kVersion, kPlatformKey); }

std::vector<std::string> curl_arguments(std::string_view url, const std::string& output, int max_seconds) {
    std::vector<std::string> args;
    // Holds both the first request and its redirects to https when the URL itself is https.
    if (url.size() >= 8 && url.starts_with("https://")) args = {"--proto", "=https", "--proto-redir", "=https"};
    // -f turns HTTP errors into a failing exit code. -S keeps error messages despite the silent
    // -s, and first_line depends on them.
    for (const char* a : {"-fsSL", "--retry", "2", "--connect-timeout", "20", "--max-time"}) args.emplace_back(a);
    args.push_back(std::to_string(max_seconds));
    args.insert(args.end(), {"-A", user_agent(), "-o", output, std::string(url)});
    return args;
}

std::optional<std::string> first_line(std::string_view bytes) {
    // Invalid UTF-8 is decoded and encoded again, since the trimming matches UTF-8 sequences.
    std::string text = utf8::valid(bytes) ? std::string(bytes) : utf8::encode(utf8::decode(bytes));
    std::string_view rest = text;
    while (!rest.empty()) {
        auto nl = rest.find('\n');
        auto line = rest.substr(0, nl);
        if (line.ends_with('\r')) line.remove_suffix(1);
        // Returns a copy, because the view points into the local `text`.
        if (auto t = trim_unicode(line); !t.empty()) return std::string(t);
        if (nl == std::string_view::npos) break;
        rest.remove_prefix(nl + 1);
    }
    return std::nullopt;
}

std::string curl_exit_text(unsigned code) {
    // Codes with the top bit set, negative as signed values, read better in hex: -1 shows as
    // 0xffffffff.
    if (code & 0x80000000u) return fmt::format("curl exited with exit code: {:#x}", code);
    return fmt::format("curl exited with exit code: {}", code);
}

Status download_with_curl(std::string_view url, const std::string& output, int max_seconds) {
    platform::ProcessCommand cmd{kCurlPath, curl_arguments(url, output, max_seconds)};
    auto run = platform::run_capturing_errors(cmd);
    if (!run) return fail(run.error());
    if (run->signal == 0 && run->exit_code == 0) return {};
    // Blank output yields no line and falls through to the signal or exit code.
    if (auto line = first_line(run->error_output)) return fail(*line);
    if (run->signal) return fail(fmt::format("curl was stopped by signal {}", run->signal));
    return fail(curl_exit_text(static_cast<unsigned>(run->exit_code)));
}

}  // namespace nv::update
