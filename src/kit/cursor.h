#pragma once

#include <cstdint>
#include <span>
#include <vector>

struct SDL_Cursor;

namespace nv::kit {

// ResizeHorizontal and ResizeVertical: the arrows over splitters; NoDrop:
// a drag over a place that refuses it.
enum class CursorShape : uint8_t { Default, IBeam, Hand, Grab, ResizeHorizontal, ResizeVertical, NoDrop };
inline constexpr int kCursorShapeCount = 7;

// The pointer shape the views asked for during one frame. The last request
// wins, so a view drawn over another decides; a frame without one shows the
// default arrow.
class CursorRequest {
public:
    void want(CursorShape s) { shape_ = s; }
    CursorShape current() const { return shape_; }
    // The frame's shape, resetting the request for the next frame.
    CursorShape take() {
        CursorShape s = shape_;
        shape_ = CursorShape::Default;
        return s;
    }

private:
    CursorShape shape_ = CursorShape::Default;
};

// A two-colour cursor image in SDL's layout: rows of width/8 bytes, most
// significant bit first; a mask bit makes the pixel opaque, a data bit black.
struct CursorBitmap {
    int width = 0, height = 0, hot_x = 0, hot_y = 0;
    std::vector<uint8_t> data, mask;
};

namespace cursor {

// Encodes rows drawn with 'X' (black), '.' (white) and ' ' (transparent);
// the width is rounded up to a multiple of 8.
CursorBitmap encode_bitmap(std::span<const char* const> rows, int hot_x, int hot_y);
// The closed hand shown while something is being dragged.
CursorBitmap grab_bitmap();

}  // namespace cursor

// The SDL cursors of the shapes, created on first use (SDL video must be
// up) and set only when the shape changes.
class CursorSet {
public:
    CursorSet() = default;
    CursorSet(const CursorSet&) = delete;
    CursorSet& operator=(const CursorSet&) = delete;
    ~CursorSet() { release(); }

    void apply(CursorShape shape);
    // Frees the cursors; call before SDL shuts down.
    void release();

private:
    SDL_Cursor* cursors_[kCursorShapeCount] = {};
    int applied_ = -1;
};

}  // namespace nv::kit
