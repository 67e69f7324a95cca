#include "platform/fs.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <linux/fs.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "platform/fd.h"
#include "platform/memory.h"

namespace nv {

bool IoError::not_found() const { return code == ENOENT; }
bool IoError::already_exists() const { return code == EEXIST; }

}  // namespace nv

namespace nv::platform {
namespace {

// Folders and everything else that is not a regular file are refused
// before any byte is read.
std::optional<IoError> refusal_for(mode_t mode) {
    if (S_ISDIR(mode)) return make_error(EISDIR);
    if (!S_ISREG(mode)) return not_regular_file();
    return std::nullopt;
}

}  // namespace

IoError make_error(int code) { return IoError{code, std::strerror(code)}; }
IoError last_error() { return make_error(errno); }
IoError not_regular_file() { return IoError{0, "Not a regular file"}; }

IoResult<Fd> open_regular_file(const std::string& path, Links links) {
    // Examining the path first keeps FIFOs and devices from ever being
    // opened (opening some of them has effects); O_NONBLOCK and the fstat
    // cover a swap between the two.
    struct stat st {};
    const int examined = links == Links::follow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
    if (examined != 0) return std::unexpected(last_error());
    if (auto refused = refusal_for(st.st_mode)) return std::unexpected(*refused);
    const int no_follow = links == Links::refuse ? O_NOFOLLOW : 0;
    Fd f(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | no_follow));
    if (!f.valid()) {
        // ENXIO: a socket, or a device without its driver; ELOOP under
        // O_NOFOLLOW: the path became a symbolic link.
        if (errno == ENXIO || (errno == ELOOP && links == Links::refuse)) return std::unexpected(not_regular_file());
        return std::unexpected(last_error());
    }
    if (::fstat(f.get(), &st) != 0) return std::unexpected(last_error());
    if (auto refused = refusal_for(st.st_mode)) return std::unexpected(*refused);
    // O_NONBLOCK was only there so that open() could not wait for a FIFO's
    // writer; file systems that honour it for reads (network, FUSE) would
    // otherwise fail a slow read with EAGAIN.
    const int flags = ::fcntl(f.get(), F_GETFL);
    if (flags < 0 || ::fcntl(f.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return std::unexpected(last_error());
    return f;
}

namespace {

// The file's size is looked at first, so that one over the limit costs no
// read at all.
IoResult<std::string> read_capped(const std::string& path, Links links, std::size_t max_bytes) {
    auto f = open_regular_file(path, links);
    if (!f) return std::unexpected(f.error());
    struct stat st {};
    if (::fstat(f->get(), &st) != 0) return std::unexpected(last_error());
    if (static_cast<std::uint64_t>(st.st_size) > max_bytes) return std::unexpected(make_error(EFBIG));
    return read_all(f->get(), max_bytes);
}

}  // namespace

IoResult<std::string> read_file(const std::string& path) {
    return read_capped(path, Links::follow, std::numeric_limits<std::size_t>::max());
}

IoResult<std::string> read_regular_file(const std::string& path, std::size_t max_bytes) {
    return read_capped(path, Links::refuse, max_bytes);
}

IoResult<std::string> read_config_file(const std::string& path) {
    auto text = read_capped(path, Links::follow, kMaxConfigFileBytes);
    if (!text && text.error().code == EFBIG)
        return std::unexpected(IoError{EFBIG, fmt::format("File too large (over {} MiB)", kMaxConfigFileBytes >> 20)});
    return text;
}

IoResult<std::string> read_all(int fd, std::size_t max_bytes) {
    constexpr std::size_t kChunk = 65536;
    std::string out;
    // A file's size is known: its bytes go into one buffer (on huge pages
    // when large), with room for the last, empty read.
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
        out.reserve(std::min<std::size_t>(static_cast<std::size_t>(st.st_size), max_bytes) + kChunk);
        prefer_huge_pages(out.data(), out.capacity());
    }
    for (;;) {
        const std::size_t had = out.size();
        ssize_t n = 0;
        // No zero-filling of the room the read is about to overwrite.
        out.resize_and_overwrite(had + kChunk, [&](char* p, std::size_t) {
            n = ::read(fd, p + had, kChunk);
            return had + static_cast<std::size_t>(std::max<ssize_t>(n, 0));
        });
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(last_error());
        }
        if (n == 0) return out;
        if (out.size() > max_bytes) return std::unexpected(make_error(EFBIG));
    }
}

bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

int stat_errno(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? 0 : errno;
}

bool is_directory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_executable_file(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

IoStatus create_dirs(const std::string& path) {
    if (path.empty()) return {};
    std::string cur;
    std::size_t i = 0;
    while (i <= path.size()) {
        std::size_t j = path.find('/', i);
        if (j == std::string::npos) j = path.size();
        cur = path.substr(0, j);
        i = j + 1;
        if (cur.empty() || cur == "." || cur == "..") continue;
        if (::mkdir(cur.c_str(), 0777) != 0 && errno != EEXIST) return std::unexpected(last_error());
    }
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::unexpected(last_error());
    if (!S_ISDIR(st.st_mode)) return std::unexpected(make_error(ENOTDIR));
    return {};
}

IoStatus write_all(int fd, std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(last_error());
        }
        done += static_cast<std::size_t>(n);
    }
    return {};
}

IoStatus sync_dir(const std::string& dir) {
    Fd f(::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!f.valid()) return std::unexpected(last_error());
    if (::fsync(f.get()) != 0) return std::unexpected(last_error());
    return {};
}

IoStatus rename_no_replace(const std::string& from, const std::string& to) {
    if (::syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
    int err = errno;
    if (err != EINVAL && err != ENOSYS) return std::unexpected(make_error(err));
    // File systems without RENAME_NOREPLACE: a hard link fails when the
    // target exists, then the old name is dropped. (Folders cannot be linked;
    // they get the plain error.)
    if (::link(from.c_str(), to.c_str()) != 0) return std::unexpected(make_error(errno == EPERM ? err : errno));
    if (::unlink(from.c_str()) != 0) return std::unexpected(last_error());
    return {};
}

std::string join(std::string_view base, std::string_view name) {
    std::string out(base);
    if (!out.empty() && !out.ends_with('/')) out += '/';
    out += name;
    return out;
}

std::string parent_path(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    auto p = path.rfind('/');
    if (p == std::string_view::npos) return {};
    if (p == 0) return "/";
    return std::string(path.substr(0, p));
}

std::string containing_folder(std::string_view path) {
    std::string parent = parent_path(path);
    return parent.empty() ? std::string(".") : parent;
}

std::vector<std::string_view> path_components(std::string_view p) {
    std::vector<std::string_view> out;
    if (p.starts_with('/')) out.push_back("/");
    std::size_t i = 0;
    while (i < p.size()) {
        std::size_t j = p.find('/', i);
        if (j == std::string_view::npos) j = p.size();
        std::string_view c = p.substr(i, j - i);
        if (!c.empty() && !(c == "." && !out.empty())) out.push_back(c);
        i = j + 1;
    }
    return out;
}

bool same_path(std::string_view a, std::string_view b) { return path_components(a) == path_components(b); }

std::string file_name(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    if (path == "/") return {};
    auto p = path.rfind('/');
    return std::string(p == std::string_view::npos ? path : path.substr(p + 1));
}

}  // namespace nv::platform
