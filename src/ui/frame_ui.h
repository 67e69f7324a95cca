#pragma once

// The window's per-frame arrangement: title bar, status bar, the three docks
// with their splitters, the central card, notices, dropped files and frame
// statistics. The geometry and the decisions are plain functions so they can
// be checked without a window; `ui::draw_frame` draws with them.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.h"
#include "app/commands.h"
#include "app/toast.h"
#include "config/layout.h"
#include "theme/theme.h"
#include "ui/chrome_colors.h"
#include "kit/context.h"
#include "kit/input.h"
#include "kit/painter.h"

namespace nv::ui {

// The whole window, every drawn frame; `frame_cpu_seconds` is the shell's
// CPU time of the previous frame.
void draw_frame(App& app, kit::GuiContext& gui, double frame_cpu_seconds);

}  // namespace nv::ui

namespace nv::ui::frame {

inline constexpr float kTitleBarHeight = 46.0f;
inline constexpr float kStatusBarHeight = 32.0f;
inline constexpr float kSideInset = 6.0f;   // horizontal inset of the working region
inline constexpr float kGap = 6.0f;         // splitter strip between cards
inline constexpr float kCardRadius = 10.0f;
inline constexpr float kCardOutline = 1.0f;
inline constexpr double kDockAnimSeconds = 0.16;

// Cubic ease-out of an animation value in 0..1.
float ease_out_cubic(float t);

// Dock size limits for a working region `width` wide and a middle region
// `height` high. The left and right sizes are stored back clamped; the bottom
// one is only limited when drawn.
float clamp_left_size(float size, float width);
float clamp_right_size(float size, float width);
float bottom_draw_height(float size, float height);

// Raw animation values t (0..1) of the docks this frame.
struct DockAnimation {
    float left = 0, right = 0, bottom = 0;
};

struct DockCard {
    kit::Rect card;      // where the card is painted (may reach past the clip)
    kit::Rect clip;      // the part of the window it may occupy
    kit::Rect splitter;  // its splitter strip
};

struct WindowLayout {
    kit::Rect window, title_bar, status_bar, middle, working;
    std::optional<DockCard> left, right, bottom, below;
    kit::Rect central;
};

// The rectangles of the frame for a window of `size` points. Rewrites the
// left and right dock sizes of `layout` to their clamped values.
WindowLayout compute_window_layout(ImVec2 size, Layout& layout, const DockAnimation& anim);

// Which views hold the keyboard focus when shortcuts are matched.
struct ShortcutFocus {
    bool terminal = false;    // a terminal view has focus: only the palette shortcut applies
    bool vim_editor = false;  // the active editor has Vim state and focus: Ctrl goes to the editor
};

// The logical key of an SDL key code, when a default shortcut can use it.
std::optional<Key> shortcut_key(int sdl_key);

// Matches the unconsumed key presses of the frame against the command
// shortcuts (most modifiers first), consumes every press that matched and
// returns the commands to run, each once, in shortcut order. Run after the
// views, so that a key a view handled never also triggers a command.
std::vector<Command> dispatch_shortcuts(kit::EventList& events, const ShortcutFocus& focus);

// True when the frame's input holds a press of Escape (consumed or not).
bool escape_pressed(const kit::EventList& events);

// Notices: the rectangles of the stack, newest at the bottom, from 16 left
// of the window's right edge and 48 above its bottom (just above the status
// bar). `heights` are the notices' heights oldest first; the result is in the
// same order.
inline constexpr float kToastWidth = 420.0f + 28.0f;  // a 420-wide row and 14 left and right
std::vector<kit::Rect> toast_stack(const kit::Rect& window, const std::vector<float>& heights);

// A notice's glyph (of the filled icon font) and its colour, by kind.
struct ToastIcon {
    char32_t glyph;
    Color color;
};
ToastIcon toast_icon(ToastKind kind, const Theme& theme);

// Frame statistics (FrameStats, app.h) over windows of at least two seconds.

// "1.5ms", "16.666667ms", "2s", "0ns": the largest unit in which the value
// is at least 1, with the digits that matter.
std::string format_duration(FrameStats::Duration d);

// Adds one frame's measurements; returns the "frame stats: …" line (with its
// line break) when the window is complete, and then starts a new window.
std::optional<std::string> record_frame(FrameStats& w, FrameStats::Clock::time_point m,
                                        FrameStats::Duration ui_time, float cpu_seconds, uint32_t scrolls,
                                        float atlas_fill);

// What to do with one item dropped on the window.
enum class DropAction : uint8_t { OpenProject, OpenFile, Skip };
DropAction drop_action(const std::string& path);

}  // namespace nv::ui::frame

namespace nv::app {

// One splitter strip between cards: the resize arrows and a handle bar in
// `color` while hovered or dragged; returns this frame's drag distance along
// its axis (x for a vertical strip, y for a horizontal one).
float draw_splitter(Color color, kit::GuiContext& gui, kit::Painter& painter, const kit::Rect& strip,
                    std::string_view name, bool vertical);

// Drops the expired notices, then draws the rest stacked upwards from the
// bottom right of `window`, newest at the bottom, and schedules a repaint for
// each one's expiry.
void draw_toasts(kit::GuiContext& gui, std::vector<Toast>& toasts, const Theme& theme, const ChromeColors& chrome,
                 double now, const kit::Rect& window);

// "Drop to open" over the window while files are dragged over it.
void drop_overlay(kit::GuiContext& gui, const Theme& theme, ImVec2 window);

}  // namespace nv::app
