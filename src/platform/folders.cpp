/*
 * Turns environment variables and the password database into per-user folder paths, and creates
 * the folders that must be private. Each value taken from outside passes a UTF-8 check before it
 * is returned, and an unusable one counts as absent, so lookups fall through to the next source.
 * The lookups only compute paths; the two private-folder functions touch the disk and report
 * failures as messages.
 */
#include "platform/folders.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "platform/fs.h"
#include "util/utf8.h"

namespace nv::platform {
namespace {

std::optional<std::string> absolute_env(const char* name) {
    auto v = env_text(name);
    // The XDG rules ignore relative values.
    if (v && v->starts_with('/')) return v;
    return std::nullopt;
}

}  // namespace

std::optional<std::string> env_text(const char* name) {
    const char* v = std::getenv(name);
    if (!v) return std::nullopt;
    std::string s(v);
    if (!utf8::valid(s)) return std::nullopt;
    return s;
}

std::optional<std::string> home_dir() {
    // An empty HOME counts as unset, so the result is never an empty string.
    if (auto h = env_text("HOME"); h && !h->empty()) return h;
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir && *pw->pw_dir) {
        std::string s(pw->pw_dir);
        if (utf8::valid(s)) return s;
    }
    return std::nullopt;
}

std::optional<std::string> working_dir() {
    std::string buf(4096, '\0');
    while (::getcwd(buf.data(), buf.size()) == nullptr) {
        // Only ERANGE, a buffer too small, is worth a retry. Sizes double from 4096, and the last
        // one tried is 2 MiB.
        if (errno != ERANGE || buf.size() > (1u << 20)) return std::nullopt;
        buf.resize(buf.size() * 2);
    }
    buf.resize(std::strlen(buf.c_str()));
    if (!utf8::valid(buf)) return std::nullopt;
    return buf;
}

std::optional<std::string> config_home() {
    if (auto v = absolute_env("XDG_CONFIG_HOME")) return v;
    if (auto h = home_dir()) return join(*h, ".config");
    return std::nullopt;
}

std::optional<std::string> cache_home() {
    if (auto v = absolute_env("XDG_CACHE_HOME")) return v;
    if (auto h = home_dir()) return join(*h, ".cache");
    return std::nullopt;
}

Result<std::string> private_temp_dir() {
    std::string base = absolute_env("TMPDIR").value_or("/tmp");
    const uid_t uid = ::getuid();
    const std::string dir = join(base, fmt::format("norvalen-{}", uid));
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        return fail(fmt::format("Could not create {}: {}", dir, std::strerror(errno)));
    // An existing folder gets the same check as a new one. lstat does not follow a link, so a link
    // to a folder fails S_ISDIR.
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0) return fail(fmt::format("Could not inspect {}: {}", dir, std::strerror(errno)));
    if (!S_ISDIR(st.st_mode) || st.st_uid != uid || (st.st_mode & 077) != 0)
        return fail(fmt::format("{} is not a private folder of this user", dir));
    return dir;
}

Status make_private_dir(const std::string& dir) {
    // For a bare relative name the parent is empty, which create_dirs accepts without doing
    // anything.
    if (auto parents = create_dirs(parent_path(dir)); !parents)
        return fail(fmt::format("Could not create {}: {}", parent_path(dir), parents.error().message));
    if (::mkdir(dir.c_str(), 0700) == 0) {
        // An odd umask may have taken the owner's own bits away.
        ::chmod(dir.c_str(), 0700);
        return {};
    }
    if (errno != EEXIST) return fail(fmt::format("Could not create {}: {}", dir, std::strerror(errno)));
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0) return fail(fmt::format("Could not inspect {}: {}", dir, std::strerror(errno)));
    // Mask 022 rejects write access only: mode 0755 passes here but fails the 077 test in
    // private_temp_dir.
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 022) != 0)
        return fail(fmt::format("{} is not a private folder of this user", dir));
    return {};
}

}  // namespace nv::platform
