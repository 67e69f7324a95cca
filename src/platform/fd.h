#pragma once

// The program's one holder of a file descriptor: move-only, closed when
// dropped, so no error path can leak one.

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "util/result.h"

namespace nv::platform {

// "<message> (os error <n>)".
std::string os_error_text(int code);

class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept;
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd();

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // Gives up ownership: the caller closes the descriptor.
    int release() { return std::exchange(fd_, -1); }
    // Closes the held descriptor (if any) and holds `fd` instead.
    void reset(int fd = -1);
    // Closes now. False when close(2) failed (errno says why): after a
    // write, that can be the first report of a full disk.
    bool close();

    // Reads at most `size` bytes; 0 at end of stream. Retries interrupted
    // reads.
    Result<std::size_t> read(char* data, std::size_t size) const;
    // Writes all bytes, retrying short and interrupted writes.
    Status write_all(std::string_view data) const;

private:
    int fd_ = -1;
};

}  // namespace nv::platform
