#pragma once

// Pictures on the X11 CLIPBOARD selection, read over a connection and a
// hidden window of their own: the owner is asked for its TARGETS, then for
// the first picture type among them that the program's codec reads, with
// large transfers in INCR chunks. Reading blocks until the owner answers or
// the deadline passes: call it off the UI thread.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "util/result.h"

namespace nv::x11_clipboard {

// Picture types asked for, in order of preference.
inline constexpr const char* kPictureTypes[] = {"image/png", "image/bmp", "image/jpeg", "image/gif", "image/webp"};
inline constexpr std::size_t kMaxPictureBytes = 64u << 20;
inline constexpr std::chrono::milliseconds kDeadline{2000};

struct Picture {
    std::string type;  // one of kPictureTypes
    std::vector<std::uint8_t> bytes;
};

// The picture the CLIPBOARD owner offers. Fails without a display, without
// an owner or a picture type, past the deadline, or when the picture would
// exceed `max_bytes`.
Result<Picture> read_picture(std::chrono::milliseconds deadline = kDeadline,
                             std::size_t max_bytes = kMaxPictureBytes);

}  // namespace nv::x11_clipboard
