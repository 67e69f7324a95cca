#pragma once

// What the user does in a terminal panel, as the bytes an xterm-compatible
// program expects: keys that produce no text, modified keys, pastes, mouse
// and wheel reports. Plain typed text is sent as UTF-8 by the panel.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace nv::terminal {

// The keys the encoding knows, by their toolkit meaning.
enum class Key : std::uint8_t {
    Up, Down, Left, Right, Home, End, Insert, Delete, PageUp, PageDown,
    F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12, F13, // F13 and beyond send nothing
    Escape, Tab, Backspace, Enter, Space,
    Copy, Cut, Paste,
    Colon, Comma, Backslash, Slash, Pipe, Question, Exclamation, OpenBracket, CloseBracket,
    OpenCurly, CloseCurly, Backtick, Minus, Period, Plus, Equals, Semicolon, Quote,
    D0, D1, D2, D3, D4, D5, D6, D7, D8, D9,
    A, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z,
};

struct KeyMods {
    bool alt = false, ctrl = false, shift = false, command = false;
};

std::string csi_key(int m, bool application_cursor, char letter);
std::string ss3_key(int m, char letter);
std::string csi_tilde_key(int m, int number);
std::optional<char> alt_key_char(Key key, bool shift);
std::optional<char> ctrl_key_byte(Key key);
std::optional<std::string> key_to_bytes(Key key, KeyMods mods, bool application_cursor);

// Controls in pasted text are made harmless, so a paste can never end
// bracketed paste or run a command by itself.
std::string sanitize_paste(std::string_view text);
std::string paste_bytes(std::string_view text, bool bracketed);

// One mouse report; empty when the legacy encoding cannot express the cell.
std::string mouse_report(bool sgr, int code, std::uint32_t column, std::uint32_t line, bool pressed, KeyMods mods);

// Wheel steps: whole steps taken from an accumulator of fractional lines.
struct WheelSteps {
    std::int64_t steps = 0;
    float remainder = 0;
};
WheelSteps take_wheel_steps(float accumulator);

// Arrow keys for a wheel turn on the alternate screen (mode 1007): |lines|
// taken in 64 bits, at most 10 × rows per event; the rest is dropped.
std::string alternate_scroll_bytes(std::int64_t lines, int rows, bool application_cursor);
// Mouse-wheel reports: one per step, at most 10 per event.
std::string wheel_reports(std::int64_t steps, bool sgr, std::uint32_t column, std::uint32_t line, KeyMods mods);

}  // namespace nv::terminal
