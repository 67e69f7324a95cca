/*
 * Implements the owning descriptor wrapper on top of close, read and the shared write loop,
 * turning errno values into error texts.
 */
#include "platform/fd.h"

#include "platform/fs.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

#include <fmt/format.h>

namespace nv::platform {

std::string os_error_text(int code) { return fmt::format("{} (os error {})", std::strerror(code), code); }

Fd& Fd::operator=(Fd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
}

Fd::~Fd() { reset(); }

void Fd::reset(int fd) {
    // Handing in the descriptor already held must not close it.
    if (fd_ >= 0 && fd_ != fd) ::close(fd_);
    fd_ = fd;
}

bool Fd::close() {
    if (fd_ < 0) return true;
    // The field is cleared first, so even a failed close is not tried again on a number another
    // thread may have reused.
    return ::close(std::exchange(fd_, -1)) == 0;
}

Result<std::size_t> Fd::read(char* data, std::size_t size) const {
    for (;;) {
        ssize_t n = ::read(fd_, data, size);
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) return fail(os_error_text(errno));
    }
}

Status Fd::write_all(std::string_view data) const {
    if (auto written = platform::write_all(fd_, data); !written) return fail(os_error_text(written.error().code));
    return {};
}

}  // namespace nv::platform
