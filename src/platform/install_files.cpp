/*
 * Creates, copies and starts program files, with copy_durably building on create_new_file for its
 * temporary file. The copy moves through open, write, mode, flush, close and rename in that order,
 * so the target's name switches to the new file only once its contents are complete.
 */
#include "platform/install_files.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "platform/process.h"

namespace nv::platform {

long process_id() { return static_cast<long>(::getpid()); }

IoResult<Fd> create_new_file(const std::string& path, unsigned mode) {
    // The process umask still applies to `mode` here.
    Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (!fd.valid()) return std::unexpected(last_error());
    return fd;
}

IoStatus rewind(const Fd& fd) {
    if (::lseek(fd.get(), 0, SEEK_SET) != 0) return std::unexpected(last_error());
    return {};
}

IoStatus set_mode(const std::string& path, unsigned mode) {
    if (::chmod(path.c_str(), mode) != 0) return std::unexpected(last_error());
    return {};
}

IoStatus copy_durably(const std::string& from, const std::string& to, unsigned mode) {
    auto src = open_regular_file(from, Links::follow);
    if (!src) return std::unexpected(src.error());
    std::string dir = containing_folder(to);
    std::string tmp;
    IoResult<Fd> out = std::unexpected(IoError{});
    // A leftover temporary file only costs one number; after 1000 taken names the last EEXIST is
    // returned.
    for (unsigned n = 0; n < 1000; ++n) {
        tmp = join(dir, fmt::format(".{}.norvalen-copy-{}-{}.tmp", file_name(to), process_id(), n));
        out = create_new_file(tmp, 0600);
        if (out || !out.error().already_exists()) break;
    }
    if (!out) return std::unexpected(out.error());
    auto failed = [&](IoError e) -> IoStatus {
        ::unlink(tmp.c_str());
        return std::unexpected(std::move(e));
    };
    char buf[1 << 16];
    for (;;) {
        ssize_t n = ::read(src->get(), buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return failed(last_error());
        if (n == 0) break;
        if (auto w = write_all(out->get(), std::string_view(buf, static_cast<std::size_t>(n))); !w)
            return failed(w.error());
    }
    // fchmod ignores the umask, and running before fsync it lets the flush cover the mode too.
    if (::fchmod(out->get(), mode) != 0 || ::fsync(out->get()) != 0) return failed(last_error());
    if (!out->close()) return failed(last_error());
    // The temporary file is in the target's own folder because rename cannot cross file systems.
    if (::rename(tmp.c_str(), to.c_str()) != 0) return failed(last_error());
    (void)sync_dir(dir);
    // A failed folder sync is not reported, since `to` has already been replaced by then.
    return {};
}

Status start_detached(const std::string& program, const std::vector<std::string>& args) {
    return spawn_unwaited(program, args);
}

}  // namespace nv::platform
