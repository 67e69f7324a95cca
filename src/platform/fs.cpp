#include "platform/fs.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <linux/fs.h>
#include <vector>

namespace nv {

bool IoError::not_found() const { return code == ENOENT; }
bool IoError::already_exists() const { return code == EEXIST; }

}  // namespace nv

namespace nv::platform {
namespace {

// Closes the descriptor when it goes out of scope.
struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

IoError make_error(int code) { return IoError{code, std::strerror(code)}; }
IoError last_error() { return make_error(errno); }

IoResult<std::string> read_file(const std::string& path) {
    Fd f{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (f.fd < 0) return std::unexpected(last_error());
    struct stat st {};
    if (::fstat(f.fd, &st) != 0) return std::unexpected(last_error());
    if (S_ISDIR(st.st_mode)) return std::unexpected(make_error(EISDIR));
    std::string out;
    if (S_ISREG(st.st_mode) && st.st_size > 0) out.reserve(static_cast<std::size_t>(st.st_size));
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(f.fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(last_error());
        }
        if (n == 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
}

bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

int stat_errno(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? 0 : errno;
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
    Fd f{::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (f.fd < 0) return std::unexpected(last_error());
    if (::fsync(f.fd) != 0) return std::unexpected(last_error());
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

std::string parent_path(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    auto p = path.rfind('/');
    if (p == std::string_view::npos) return {};
    if (p == 0) return "/";
    return std::string(path.substr(0, p));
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
