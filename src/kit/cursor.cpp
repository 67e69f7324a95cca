/*
 * Turns shapes into SDL cursors: most come from the system, the closed hand from character rows
 * packed into data and mask bits. CursorSet::apply creates a cursor at its first use, caches it
 * under the shape's enum value and remembers which one is set. release frees them all and forgets
 * the set one, so a later apply starts afresh.
 */
#include "kit/cursor.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>

namespace nv::kit {

namespace cursor {

CursorBitmap encode_bitmap(std::span<const char* const> rows, int hot_x, int hot_y) {
    CursorBitmap b;
    size_t widest = 0;
    for (const char* r : rows) widest = std::max(widest, std::strlen(r));
    // Rounds up to whole bytes: a widest row of 9 gives stride 2 and width 16, the extra columns
    // staying transparent.
    int stride = static_cast<int>((widest + 7) / 8);
    b.width = stride * 8;
    b.height = static_cast<int>(rows.size());
    b.hot_x = hot_x;
    b.hot_y = hot_y;
    b.data.assign(static_cast<size_t>(stride) * b.height, 0);
    b.mask.assign(b.data.size(), 0);
    for (int y = 0; y < b.height; ++y) {
        const char* r = rows[y];
        for (int x = 0; r[x] != '\0'; ++x) {
            size_t byte = static_cast<size_t>(y) * stride + x / 8;
            // The leftmost pixel is the top bit: x = 10 falls in the row's byte 1 as 0x80 >> 2 =
            // 0x20.
            auto bit = static_cast<uint8_t>(0x80 >> (x % 8));
            // White needs its mask bit with the data bit left clear; black sets both.
            if (r[x] == 'X' || r[x] == '.') b.mask[byte] |= bit;
            if (r[x] == 'X') b.data[byte] |= bit;
        }
    }
    return b;
}

CursorBitmap grab_bitmap() {
    static constexpr const char* kRows[] = {
        "                ",
        "                ",
        "                ",
        "    XX XX XX    ",
        "   X..X..X..XX  ",
        "   X........X.X ",
        "    X..........X",
        "   XX..........X",
        "  X.X..........X",
        "  X............X",
        "   X...........X",
        "   X..........X ",
        "    X.........X ",
        "     X.......X  ",
        "      X......X  ",
        "      X......X  ",
    };
    return encode_bitmap(kRows, 8, 8);
}

}  // namespace cursor

namespace {

SDL_Cursor* create(CursorShape shape) {
    switch (shape) {
        case CursorShape::Default: return SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_ARROW);
        case CursorShape::IBeam: return SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_IBEAM);
        case CursorShape::Hand: return SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_HAND);
        case CursorShape::Grab: {
            CursorBitmap b = cursor::grab_bitmap();
            if (SDL_Cursor* c = SDL_CreateCursor(b.data.data(), b.mask.data(), b.width, b.height, b.hot_x, b.hot_y))
                return c;
            // If SDL cannot make the bitmap cursor, the system's four-way arrow stands in.
            return SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_SIZEALL);
        }
        case CursorShape::ResizeHorizontal: return SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_SIZEWE);
        case CursorShape::ResizeVertical: return SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_SIZENS);
        case CursorShape::NoDrop: return SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_NO);
    }
    return nullptr;
}

}  // namespace

void CursorSet::apply(CursorShape shape) {
    int i = static_cast<int>(shape);
    if (i == applied_) return;
    if (!cursors_[i]) cursors_[i] = create(shape);
    // A display without the shape keeps the cursor it has.
    if (!cursors_[i]) return;
    SDL_SetCursor(cursors_[i]);
    // Reached only once a cursor exists, so a shape that could not be created is tried again at
    // the next apply.
    applied_ = i;
}

void CursorSet::release() {
    for (auto*& c : cursors_) {
        if (c) SDL_FreeCursor(c);
        c = nullptr;
    }
    applied_ = -1;
}

}  // namespace nv::kit
