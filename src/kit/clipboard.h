#pragma once

// The system clipboard, the one path for every copy and paste: the window
// shell installs SDL's clipboard (and the X11 selection for pictures) at
// start-up and points Dear ImGui's own text fields at this path. Without a
// window (and in tests) the text stays in a store inside the process.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "kit/input.h"
#include "util/result.h"

struct ImGuiIO;

namespace nv::clipboard {

// Where the text is written and read; an unset side uses the in-process store.
struct Backend {
    std::function<void(const std::string&)> write;
    std::function<std::string()> read;
    // The encoded picture the clipboard offers; blocking, called off the UI
    // thread. Unset: the clipboard never holds a picture.
    std::function<Result<std::vector<std::uint8_t>>()> read_picture;
};

// Replaces the backend and returns the one it replaces (UI thread only).
Backend install(Backend backend);
// The clipboard of the SDL video subsystem, which must be up while it is in use.
Backend system_backend();
// Makes `io`'s clipboard functions use this path.
void connect(ImGuiIO& io);

void set_text(const std::string& text);
std::string text();

// Decoded pictures larger than this are refused.
inline constexpr std::uint64_t kMaxPictureBytes = 256ull << 20;

// A paste request (Ctrl+V): the clipboard's text when it has any, as a
// PasteEvent; otherwise the clipboard's picture is read and decoded off the
// UI thread, to arrive later through take_picture (one read at a time).
void paste(kit::EventList& events);
// Called from the reading thread once a picture read has ended.
void set_picture_waker(std::function<void()> wake);
// The picture read since the last call, if one arrived.
std::optional<kit::BitmapEvent> take_picture();
// Waits until no picture read is under way; false on time-out.
bool wait_for_picture_read(std::chrono::milliseconds limit);
// Straight RGBA turned into premultiplied RGBA, and back (0 < alpha < 255:
// c × 255 / alpha + 0.5, truncated, at most 255).
std::vector<std::uint8_t> premultiplied(std::vector<std::uint8_t> rgba);
std::vector<std::uint8_t> unpremultiplied(std::vector<std::uint8_t> rgba);

}  // namespace nv::clipboard
