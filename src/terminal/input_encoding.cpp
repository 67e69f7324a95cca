/*
 * Turns keys, pasted text and mouse or wheel movement into the bytes a terminal program reads as
 * input. key_to_bytes picks the sequence for a key and leaves most of the formatting to csi_key,
 * ss3_key and csi_tilde_key, with ctrl_key_byte and alt_key_char supplying single characters.
 * paste_bytes joins line ends, has sanitize_paste replace control characters, then adds the
 * bracket markers. take_wheel_steps splits whole steps from a fraction; wheel_reports and
 * alternate_scroll_bytes turn signed counts into repeated sequences. No state is held here: cursor
 * mode and the wheel remainder are the caller's.
 */
#include "terminal/input_encoding.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "util/utf8.h"

namespace nv::terminal {

namespace {

constexpr char kEsc = '\x1b';

// Shift adds 1, Alt 2 and Ctrl 4 to a base of 1, so Ctrl+Shift gives 6. The command modifier has
// no part in it.
int modifier_param(KeyMods m) { return 1 + (m.shift ? 1 : 0) + (m.alt ? 2 : 0) + (m.ctrl ? 4 : 0); }

// Relies on Key listing A to Z in order without gaps, as the offset arithmetic below does; the
// same goes for D0 to D9 and F5 to F12.
bool is_letter(Key k) { return k >= Key::A && k <= Key::Z; }
bool is_digit(Key k) { return k >= Key::D0 && k <= Key::D9; }

// Decodes one UTF-8 character; a broken byte reads as U+FFFD.
char32_t next_char(std::string_view s, std::size_t& i) {
    // Requires i < s.size(). Every path advances i by at least one, which is what ends the loop in
    // sanitize_paste.
    auto b = static_cast<unsigned char>(s[i]);
    int len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    if (len == 0 || i + static_cast<std::size_t>(len) > s.size()) {
        ++i;
        return 0xFFFD;
    }
    // Keeps the payload bits of the lead byte. For E2 82 AC that is 2, then 2 * 64 + 2 = 130, then
    // 130 * 64 + 44 = 8364, which is U+20AC.
    char32_t c = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
    for (int k = 1; k < len; ++k) {
        auto cb = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
        if ((cb & 0xC0) != 0x80) {
            // Only the lead byte is consumed, so the byte that broke the sequence is read afresh;
            // an ESC after a broken lead is still seen as ESC.
            ++i;
            return 0xFFFD;
        }
        c = (c << 6) | (cb & 0x3F);
    }
    i += static_cast<std::size_t>(len);
    return c;
}

}  // namespace

// m is 0 for no modifiers, otherwise a modifier_param value. Cursor mode matters only without
// modifiers: Up is ESC O A or ESC [ A, but Ctrl+Up is ESC [1;5A in both modes.
std::string csi_key(int m, bool application_cursor, char letter) {
    if (m == 0) return application_cursor ? fmt::format("\x1bO{}", letter) : fmt::format("\x1b[{}", letter);
    return fmt::format("\x1b[1;{}{}", m, letter);
}

std::string ss3_key(int m, char letter) {
    return m == 0 ? fmt::format("\x1bO{}", letter) : fmt::format("\x1b[1;{}{}", m, letter);
}

// The modifier follows the key number: Delete is ESC [3~ and Ctrl+Delete is ESC [3;5~.
std::string csi_tilde_key(int m, int number) {
    return m == 0 ? fmt::format("\x1b[{}~", number) : fmt::format("\x1b[{};{}~", number, m);
}

std::optional<char> alt_key_char(Key key, bool shift) {
    if (is_letter(key)) {
        char c = static_cast<char>('a' + (static_cast<int>(key) - static_cast<int>(Key::A)));
        return shift ? static_cast<char>(c - 'a' + 'A') : c;
    }
    if (is_digit(key)) {
        int d = static_cast<int>(key) - static_cast<int>(Key::D0);
        // Indexed by the digit itself, on a US layout: 0 gives ) and 1 gives !.
        constexpr const char* kShifted = ")!@#$%^&*(";
        return shift ? kShifted[d] : static_cast<char>('0' + d);
    }
    switch (key) {
        case Key::Comma: return shift ? '<' : ',';
        case Key::Backslash: return shift ? '|' : '\\';
        case Key::Slash: return shift ? '?' : '/';
        case Key::OpenBracket: return shift ? '{' : '[';
        case Key::CloseBracket: return shift ? '}' : ']';
        case Key::Backtick: return shift ? '~' : '`';
        case Key::Minus: return shift ? '_' : '-';
        case Key::Period: return shift ? '>' : '.';
        case Key::Equals: return shift ? '+' : '=';
        case Key::Semicolon: return shift ? ':' : ';';
        case Key::Quote: return shift ? '"' : '\'';
        default: return std::nullopt;
    }
}

std::optional<char> ctrl_key_byte(Key key) {
    if (is_letter(key)) return static_cast<char>(1 + (static_cast<int>(key) - static_cast<int>(Key::A)));
    switch (key) {
        case Key::OpenBracket: return '\x1b';
        case Key::Backslash: return '\x1c';
        case Key::CloseBracket: return '\x1d';
        case Key::Slash: return '\x1f';
        case Key::Minus: return '\x1f';
        // NUL is a real result here, so callers must test the optional and not the character.
        case Key::D2: return '\x00';
        case Key::D3: return '\x1b';
        case Key::D4: return '\x1c';
        case Key::D5: return '\x1d';
        case Key::D6: return '\x1e';
        case Key::D7: return '\x1f';
        case Key::D8: return '\x7f';
        default: return std::nullopt;
    }
}

// nullopt means there are no bytes for this combination, as with any command shortcut or a letter
// pressed alone or with Shift.
std::optional<std::string> key_to_bytes(Key key, KeyMods mods, bool application_cursor) {
    if (mods.command) return std::nullopt;
    const bool any = mods.alt || mods.ctrl || mods.shift;
    // Stays 0 without modifiers, since modifier_param would return 1 and the helpers take only 0
    // as unmodified.
    const int m = any ? modifier_param(mods) : 0;
    auto alt_prefixed = [&](std::string bytes) { return mods.alt ? std::string(1, kEsc) + bytes : bytes; };
    switch (key) {
        case Key::Up: return any ? fmt::format("\x1b[1;{}A", m) : csi_key(0, application_cursor, 'A');
        case Key::Down: return any ? fmt::format("\x1b[1;{}B", m) : csi_key(0, application_cursor, 'B');
        case Key::Right: return any ? fmt::format("\x1b[1;{}C", m) : csi_key(0, application_cursor, 'C');
        case Key::Left: return any ? fmt::format("\x1b[1;{}D", m) : csi_key(0, application_cursor, 'D');
        case Key::Home: return any ? fmt::format("\x1b[1;{}H", m) : csi_key(0, application_cursor, 'H');
        case Key::End: return any ? fmt::format("\x1b[1;{}F", m) : csi_key(0, application_cursor, 'F');
        case Key::Insert: return csi_tilde_key(m, 2);
        case Key::Delete: return csi_tilde_key(m, 3);
        case Key::PageUp: return csi_tilde_key(m, 5);
        case Key::PageDown: return csi_tilde_key(m, 6);
        case Key::F1: return ss3_key(m, 'P');
        case Key::F2: return ss3_key(m, 'Q');
        case Key::F3: return ss3_key(m, 'R');
        case Key::F4: return ss3_key(m, 'S');
        case Key::F5: case Key::F6: case Key::F7: case Key::F8:
        case Key::F9: case Key::F10: case Key::F11: case Key::F12: {
            // A table because the numbers skip 16 and 22: F5 is 15, F6 is 17, F11 is 23.
            constexpr int kNumbers[] = {15, 17, 18, 19, 20, 21, 23, 24};
            return csi_tilde_key(m, kNumbers[static_cast<int>(key) - static_cast<int>(Key::F5)]);
        }
        case Key::Escape: return std::string(1, kEsc);
        case Key::Tab:
            // Shift decides alone here; Alt or Ctrl held with it changes nothing.
            if (mods.shift) return std::string("\x1b[Z");
            return alt_prefixed("\t");
        case Key::Backspace: return alt_prefixed(mods.ctrl ? "\x08" : "\x7f");
        case Key::Enter: return alt_prefixed("\r");
        case Key::Space:
            // Built by count, because a "\0" literal would convert to an empty string.
            if (mods.ctrl) return alt_prefixed(std::string(1, '\0'));
            return std::nullopt;
        default: break;
    }
    if (!any) return std::nullopt;
    // Tested before Alt so that both can combine: Ctrl+Alt+C is ESC followed by 0x03. Shift is
    // ignored on this path.
    if (mods.ctrl) {
        auto b = ctrl_key_byte(key);
        if (!b) return std::nullopt;
        return alt_prefixed(std::string(1, *b));
    }
    if (mods.alt) {
        auto c = alt_key_char(key, mods.shift);
        if (!c) return std::nullopt;
        return std::string{kEsc, *c};
    }
    return std::nullopt;
}

std::string sanitize_paste(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        char32_t c = next_char(text, i);
        // A line feed becomes the carriage return that Enter sends. ESC and DEL turn into visible
        // symbols and other controls into U+FFFD, so the text cannot contain the ESC [201~ that
        // closes a bracketed paste.
        if (c == '\n') c = '\r';
        else if (c == '\t' || c == '\r') {}
        else if (c == 0x1b) c = 0x241B;
        else if (c == 0x7f) c = 0x2421;
        else if (c < 0x20 || (c >= 0x80 && c <= 0x9f)) c = 0xFFFD;
        utf8::append(out, c);
    }
    return out;
}

std::string paste_bytes(std::string_view text, bool bracketed) {
    std::string joined;
    joined.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // CR LF has to become one CR before sanitizing, which maps LF to CR as well and would
        // otherwise send two line ends.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            joined += '\r';
            ++i;
        } else {
            joined += text[i];
        }
    }
    std::string clean = sanitize_paste(joined);
    // The markers go on last, since sanitize_paste would replace their ESC.
    return bracketed ? "\x1b[200~" + clean + "\x1b[201~" : clean;
}

// column and line count from zero; both report forms send them from one.
std::string mouse_report(bool sgr, int code, std::uint32_t column, std::uint32_t line, bool pressed, KeyMods mods) {
    code += (mods.shift ? 4 : 0) + (mods.alt ? 8 : 0) + (mods.ctrl ? 16 : 0);
    if (sgr) return fmt::format("\x1b[<{};{};{}{}", code, column + 1, line + 1, pressed ? 'M' : 'm');
    // The older form puts each coordinate in one byte as 33 + value, so 222 gives 255, the largest
    // that fits. Beyond it the report is empty.
    if (column > 222 || line > 222) return {};
    // A release in this form does not name the button: the low two bits are set to 3. The SGR form
    // keeps the code and ends in m instead.
    int button = pressed ? code : (code | 3);
    return std::string{kEsc, '[', 'M', static_cast<char>(32 + button), static_cast<char>(33 + column),
                       static_cast<char>(33 + line)};
}

WheelSteps take_wheel_steps(float accumulator) {
    if (!std::isfinite(accumulator)) return {};
    // Truncation is toward zero, so the remainder keeps the sign: 2.75 gives 2 and 0.75, -1.5
    // gives -1 and -0.5.
    float whole = std::trunc(accumulator);
    // Just under the int64 maximum of about 9.22e18; casting a float outside that range would be
    // undefined.
    constexpr float kLimit = 9.0e18f;
    whole = std::clamp(whole, -kLimit, kLimit);
    return {static_cast<std::int64_t>(whole), accumulator - whole};
}

std::string alternate_scroll_bytes(std::int64_t lines, int rows, bool application_cursor) {
    if (lines == 0) return {};
    // The magnitude in 64 bits: INT64_MIN has no positive counterpart.
    std::uint64_t magnitude = lines < 0 ? 0 - static_cast<std::uint64_t>(lines) : static_cast<std::uint64_t>(lines);
    // Bounds the output for huge counts: 24 rows allow at most 240 arrow keys, and rows below 1
    // count as 1.
    std::uint64_t cap = 10 * static_cast<std::uint64_t>(std::max(rows, 1));
    std::uint64_t count = std::min(magnitude, cap);
    std::string one = csi_key(0, application_cursor, lines > 0 ? 'A' : 'B');
    std::string out;
    out.reserve(one.size() * count);
    for (std::uint64_t k = 0; k < count; ++k) out += one;
    return out;
}

std::string wheel_reports(std::int64_t steps, bool sgr, std::uint32_t column, std::uint32_t line, KeyMods mods) {
    int code = steps > 0 ? 64 : 65;
    std::uint64_t magnitude = steps < 0 ? 0 - static_cast<std::uint64_t>(steps) : static_cast<std::uint64_t>(steps);
    std::string out;
    // At most ten reports a call, the rest being dropped. Zero steps give an empty string,
    // although code is then 65.
    for (std::uint64_t k = 0; k < std::min<std::uint64_t>(magnitude, 10); ++k)
        out += mouse_report(sgr, code, column, line, true, mods);
    return out;
}

}  // namespace nv::terminal
