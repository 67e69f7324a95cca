/*
 * Checks the bytes sent to a program for keys, pastes, mouse buttons and the wheel. The encoders
 * are plain functions that take modifiers, cursor mode and report format as arguments, so no
 * terminal is set up. Wheel input goes through two stages: fractions of a line are gathered into
 * whole steps, with the remainder handed back for the caller's next call, and whole steps then
 * become mouse reports or arrow keys.
 */
#include "terminal/input_encoding.h"

#include <cstdint>
#include <algorithm>
#include <limits>

#include <gtest/gtest.h>

namespace nv::terminal {
namespace {

constexpr KeyMods kNone{};
constexpr KeyMods kShift{.shift = true};
constexpr KeyMods kCtrl{.ctrl = true};
constexpr KeyMods kAlt{.alt = true};
constexpr KeyMods kCtrlAlt{.alt = true, .ctrl = true};
constexpr KeyMods kCtrlShift{.ctrl = true, .shift = true};
constexpr KeyMods kAltShift{.alt = true, .shift = true};
constexpr KeyMods kAll{.alt = true, .ctrl = true, .shift = true};

TEST(InputEncoding, KeysTable) {
    struct Case {
        Key key;
        KeyMods mods;
        bool app_cursor;
        std::optional<std::string> bytes;
    };
    // Modified keys carry 1 plus shift 1, alt 2 and ctrl 4: shift gives 2, ctrl 5, all three 8. A
    // modified arrow uses the CSI form even in application cursor mode. An empty optional means no
    // bytes come from here, as for a plain letter.
    const Case cases[] = {
        {Key::Up, kNone, false, "\x1b[A"},
        {Key::Up, kNone, true, "\x1bOA"},
        {Key::Up, kShift, false, "\x1b[1;2A"},
        {Key::Up, kShift, true, "\x1b[1;2A"},
        {Key::Up, kAll, false, "\x1b[1;8A"},
        {Key::F5, kNone, false, "\x1b[15~"},
        {Key::F5, kCtrl, false, "\x1b[15;5~"},
        {Key::F1, kNone, false, "\x1bOP"},
        {Key::F13, kNone, false, std::nullopt},
        {Key::C, kCtrl, false, "\x03"},
        {Key::C, kCtrlAlt, false, "\x1b\x03"},
        {Key::C, kCtrlShift, false, "\x03"},
        {Key::D2, kCtrl, false, std::string(1, '\0')},
        {Key::Space, kCtrl, false, std::string(1, '\0')},
        {Key::D8, kCtrl, false, "\x7f"},
        {Key::D0, kCtrl, false, std::nullopt},
        {Key::B, kAlt, false, "\x1b" "b"},
        {Key::B, kAltShift, false, "\x1b" "B"},
        {Key::D1, kAltShift, false, "\x1b!"},
        {Key::Space, kAlt, false, std::nullopt},
        {Key::Tab, kShift, false, "\x1b[Z"},
        {Key::Tab, kCtrlShift, false, "\x1b[Z"},
        {Key::Tab, kAlt, false, "\x1b\t"},
        {Key::Backspace, kCtrl, false, "\x08"},
        {Key::Escape, kAll, false, "\x1b"},
        {Key::Enter, kShift, false, "\r"},
        {Key::A, kNone, false, std::nullopt},
        {Key::A, KeyMods{.command = true}, false, std::nullopt},
        {Key::Delete, kShift, false, "\x1b[3;2~"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(key_to_bytes(c.key, c.mods, c.app_cursor), c.bytes) << static_cast<int>(c.key);
}

TEST(InputEncoding, PasteIsJoinedAndDisarmed) {
    EXPECT_EQ(paste_bytes("a\r\nb", false), "a\rb");
    EXPECT_EQ(paste_bytes("x\ny", false), "x\ry");
    EXPECT_EQ(paste_bytes("", true), "\x1b[200~\x1b[201~");
    // The pasted escape becomes U+241B, a visible symbol, so the text cannot end the bracketed
    // paste early; only the last end marker is real.
    EXPECT_EQ(paste_bytes("a\x1b[201~b", true), "\x1b[200~a\xe2\x90\x9b[201~b\x1b[201~");
    // Tab stays, delete becomes U+2421, and both 0x01 and the C1 control U+0085 become U+FFFD.
    EXPECT_EQ(sanitize_paste("\t\x7f\x01\xc2\x85z"), "\t\xe2\x90\xa1\xef\xbf\xbd\xef\xbf\xbdz");
}

TEST(InputEncoding, MouseReports) {
    EXPECT_EQ(mouse_report(true, 0, 0, 0, true, kNone), "\x1b[<0;1;1M");
    EXPECT_EQ(mouse_report(true, 0, 0, 0, false, kNone), "\x1b[<0;1;1m");
    // The old format sends 32 plus the button and 33 plus each zero-based coordinate. A release is
    // button 3, hence 35.
    EXPECT_EQ(mouse_report(false, 0, 0, 0, true, kNone), std::string("\x1b[M") + char(32) + char(33) + char(33));
    EXPECT_EQ(mouse_report(false, 0, 0, 0, false, kNone), std::string("\x1b[M") + char(35) + char(33) + char(33));
    // Column 223 would need byte 256, so there is no report; 222 gives 255, the last that fits.
    EXPECT_EQ(mouse_report(false, 0, 223, 0, true, kNone), "");
    EXPECT_EQ(static_cast<unsigned char>(mouse_report(false, 0, 222, 0, true, kNone)[4]), 255u);
    // Shift adds 4 and ctrl 16, so button 0 becomes 20.
    EXPECT_EQ(mouse_report(true, 0, 4, 5, true, kCtrlShift), "\x1b[<20;5;6M");
}

TEST(InputEncoding, WheelIsBoundedWhateverTheDelta) {
    // 0.4 of a line three times makes one whole step and keeps the rest.
    float acc = 0;
    std::int64_t steps = 0;
    for (int k = 0; k < 3; ++k) {
        // The running sums are 0.4, 0.8 and 1.2; the last yields one step and leaves 0.2.
        auto w = take_wheel_steps(acc + 0.4f);
        steps += w.steps;
        acc = w.remainder;
    }
    EXPECT_EQ(steps, 1);
    EXPECT_NEAR(acc, 0.2f, 1e-5);
    // 25 lines of wheel are 10 reports at most.
    auto reports = wheel_reports(25, true, 0, 0, kNone);
    EXPECT_EQ(std::count(reports.begin(), reports.end(), 'M'), 10);
    EXPECT_EQ(reports.substr(0, 10), "\x1b[<64;1;1M");
    EXPECT_EQ(wheel_reports(-1, true, 0, 0, kNone), "\x1b[<65;1;1M");
    // On the alternate screen 3 lines are 3 arrows; a huge delta at most 10 × rows.
    EXPECT_EQ(alternate_scroll_bytes(3, 24, false), "\x1b[A\x1b[A\x1b[A");
    EXPECT_EQ(alternate_scroll_bytes(-1, 24, true), "\x1bOB");
    // The cap is 10 × 24 = 240 arrows of 3 bytes. The minimum value has no positive counterpart,
    // so it tests how the magnitude is taken.
    for (std::int64_t huge : {std::int64_t{1} << 31, std::numeric_limits<std::int64_t>::min()})
        EXPECT_EQ(alternate_scroll_bytes(huge, 24, false).size(), 3u * 240) << huge;
    // Infinity has no integer value and must give no steps.
    EXPECT_EQ(take_wheel_steps(std::numeric_limits<float>::infinity()).steps, 0);
}

}  // namespace
}  // namespace nv::terminal
