#include "platform/file_safety.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <fmt/format.h>
#include <sodium.h>

#include "util/utf8.h"

namespace nv {

std::string FileFingerprint::hex() const {
    std::string out;
    out.reserve(64);
    for (auto b : digest) out += fmt::format("{:02x}", b);
    return out;
}

}  // namespace nv

namespace nv::file_safety {
namespace {

std::atomic<std::uint64_t> temp_counter{0};

IoError other_error(std::string text) { return IoError{0, std::move(text)}; }

struct Fd {
    int fd = -1;
    ~Fd() { reset(); }
    int reset() {
        int r = 0;
        if (fd >= 0) r = ::close(fd);
        fd = -1;
        return r;
    }
};

using platform::same_path;

std::optional<std::string> canonical(const std::string& p) {
    char buf[PATH_MAX];
    if (!::realpath(p.c_str(), buf)) return std::nullopt;
    return std::string(buf);
}

}  // namespace

IoStatus write_atomic(const std::string& path, std::string_view bytes) {
    std::string parent = platform::parent_path(path);
    const std::string dir = parent.empty() ? std::string(".") : std::move(parent);
    std::string name = platform::file_name(path);
    if (!utf8::valid(name)) name = utf8::encode(utf8::decode(name));

    std::string temp;
    Fd f;
    for (;;) {
        const std::uint64_t n = temp_counter.fetch_add(1);
        temp = fmt::format("{}/.{}.norvalen-{}-{}.tmp", dir == "/" ? "" : dir, name, ::getpid(), n);
        f.fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (f.fd >= 0) break;
        if (errno == EEXIST) continue;
        return std::unexpected(platform::last_error());
    }

    auto fail_and_clean = [&](IoError e) -> IoStatus {
        f.reset();
        ::unlink(temp.c_str());
        return std::unexpected(std::move(e));
    };

    if (auto w = platform::write_all(f.fd, bytes); !w) return fail_and_clean(w.error());
    // The target's mode goes onto the temporary file before the rename, so
    // the file is never visible under its name with other permissions.
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        if (::fchmod(f.fd, st.st_mode & 07777) != 0) return fail_and_clean(platform::last_error());
    }
    if (::fsync(f.fd) != 0) return fail_and_clean(platform::last_error());
    if (f.reset() != 0) {
        f.fd = -1;
        return fail_and_clean(platform::last_error());
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) return fail_and_clean(platform::last_error());
    // The new contents are in place; flushing the folder only makes the
    // rename itself durable, so a failure here does not undo the write.
    (void)platform::sync_dir(dir);
    return {};
}

IoResult<FileFingerprint> file_fingerprint(const std::string& path) {
    Fd f{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW)};
    if (f.fd < 0) {
        if (errno == ELOOP) return std::unexpected(other_error("Not a regular file"));
        return std::unexpected(platform::last_error());
    }
    struct stat st {};
    if (::fstat(f.fd, &st) != 0) return std::unexpected(platform::last_error());
    if (!S_ISREG(st.st_mode)) return std::unexpected(other_error("Not a regular file"));
    if (sodium_init() < 0) return std::unexpected(other_error("Could not start the SHA-256 library"));
    crypto_hash_sha256_state state;
    crypto_hash_sha256_init(&state);
    std::vector<unsigned char> buf(65536);
    for (;;) {
        ssize_t n = ::read(f.fd, buf.data(), buf.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(platform::last_error());
        }
        if (n == 0) break;
        crypto_hash_sha256_update(&state, buf.data(), static_cast<unsigned long long>(n));
    }
    FileFingerprint fp;
    crypto_hash_sha256_final(&state, fp.digest.data());
    return fp;
}

IoResult<std::optional<FileFingerprint>> fingerprint_if_exists(const std::string& path) {
    auto r = file_fingerprint(path);
    if (r) return std::optional<FileFingerprint>(*r);
    if (r.error().not_found()) return std::optional<FileFingerprint>();
    return std::unexpected(r.error());
}

IoStatus rename_no_replace(const std::string& from, const std::string& to) {
    return platform::rename_no_replace(from, to);
}

IoResult<bool> dir_has_entry_named(const std::string& folder, const std::string& path) {
    const std::string name = platform::file_name(path);
    if (name.empty() || name == "." || name == "..") return false;
    DIR* d = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!d) return std::unexpected(platform::last_error());
    bool found = false;
    while (dirent* e = ::readdir(d)) {
        if (name == e->d_name) {
            found = true;
            break;
        }
    }
    ::closedir(d);
    return found;
}

IoStatus safe_rename(const std::string& from, const std::string& to) {
    if (from.find('\0') != std::string::npos || to.find('\0') != std::string::npos) {
        IoError e{EINVAL, "Path contains NUL"};
        return std::unexpected(e);
    }
    if (same_path(from, to)) return {};

    const std::string from_dir = platform::parent_path(from);
    const std::string to_dir = platform::parent_path(to);
    bool case_only = same_path(from_dir, to_dir);
    if (case_only) {
        auto cf = canonical(from);
        auto ct = canonical(to);
        case_only = cf && ct && same_path(*cf, *ct);
    }
    if (case_only) {
        struct stat st {};
        case_only = ::stat(to.c_str(), &st) == 0;
    }
    if (case_only) {
        auto listed = dir_has_entry_named(to_dir.empty() ? "." : to_dir, to);
        if (!listed) return std::unexpected(listed.error());
        case_only = !*listed;
    }
    if (!case_only) return rename_no_replace(from, to);

    const std::string dir = from_dir.empty() ? "." : from_dir;
    std::string temp;
    bool moved = false;
    for (int attempt = 0; attempt < 1000; ++attempt) {
        temp = fmt::format("{}/.norvalen-rename-{}-{}", dir == "/" ? "" : dir, ::getpid(), attempt);
        auto r = rename_no_replace(from, temp);
        if (r) {
            moved = true;
            break;
        }
        if (!r.error().already_exists()) return r;
    }
    if (!moved) return std::unexpected(other_error("Could not allocate a temporary rename path"));
    auto r = rename_no_replace(temp, to);
    if (r) return {};
    const IoError e1 = r.error();
    auto back = rename_no_replace(temp, from);
    if (back) return std::unexpected(e1);
    return std::unexpected(other_error(
        fmt::format("{}; original preserved at {} (rollback failed: {})", e1.message, temp, back.error().message)));
}

}  // namespace nv::file_safety
