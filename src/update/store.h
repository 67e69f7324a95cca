#pragma once

// Where updates come from and where they are kept: the context the program
// builds once at start, the update folder with one folder per version, and
// the validation of an update downloaded earlier.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "platform/fd.h"
#include "update/verify.h"
#include "util/result.h"

namespace nv::update {

// The maker's server: the feed, the download page and the failure texts
// name it.
inline constexpr std::string_view kUpdateHost = "norvalen.ovrel.dev";
inline constexpr std::string_view kBuiltInFeed = "https://norvalen.ovrel.dev/version.json";
// The one download page, for the status bar's update button and About.
inline constexpr std::string_view kDownloadPage = "https://norvalen.ovrel.dev/download/linux";
// The executable's file name inside an update archive.
inline constexpr std::string_view kAppExeName = "norvalen";

// Everything the updater takes from its surroundings, fixed at start. The
// program builds one (`program_context`); a test builds its own with an
// ephemeral key.
struct Context {
    std::string exe;         // the running executable, as noted at start
    std::string update_dir;  // "update" in the config or local data folder
    std::string feed_url;
    bool feed_overridden = false;  // NORVALEN_UPDATE_FEED was set
    bool automation = false;       // NORVALEN_AUTOMATION was set
    std::string public_key{kReleaseKey};
    std::chrono::milliseconds first_wait{5000};
    std::chrono::milliseconds period{21'600'000};
};

// The program's own context: NORVALEN_CONFIG_DIR (else `local_data_dir`)
// holds the update folder; NORVALEN_UPDATE_FEED, when set, replaces the
// feed's address.
Context program_context(std::string exe, const std::string& local_data_dir);

// The version's folder in the update folder. Refused when the text is no
// version (so the name cannot leave the folder) or the folder is a link.
Result<std::string> version_dir(const Context& ctx, std::string_view version);

// A folder on the way up from `path` is a build folder: "target" holding a
// regular file CACHEDIR.TAG, or any folder holding CMakeCache.txt.
bool is_inside_build_dir(const std::string& path);

// The running executable lies in a build folder.
bool is_development_build(const Context& ctx);

// A downloaded archive that passed every check, open once: the descriptor
// that was hashed is the one to unpack (rewound to its start).
struct CachedArchive {
    std::string path;
    platform::Fd fd;
};

// Receipt present and for exactly this version, signature valid, archive a
// regular file (not a link) whose SHA-256 is the receipt's.
Result<CachedArchive> cached_update(const Context& ctx, std::string_view version);

}  // namespace nv::update
