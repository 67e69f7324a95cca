#pragma once

// The settings panel: its navigation column, the four pages of labelled
// rows, the on/off switch every page uses, and the overlay layer's hosting
// of the panel. Controls write the App's Settings in the frame of the edit;
// the host compares the record around the frame and schedules the save.
// The texts and rules the pages show are pure functions, tested headlessly.

#include <imgui.h>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.h"
#include "kit/context.h"
#include "kit/widgets.h"
#include "theme/theme.h"

namespace nv::settings_view {

// Panel geometry for a window of `window` points.
ImVec2 panel_size(ImVec2 window);
// The scrolling content area of a panel occupying `panel`.
kit::Rect content_rect(const kit::Rect& panel);
// The width the pages lay out at (room left for the scroll bar).
inline float page_width(const kit::Rect& content) { return content.width() - 8; }
// The label column of a row `available` points wide.
inline float label_column_width(float available) { return available - 200 > 160 ? available - 200 : 160; }

// The switch's knob centre x and track colour at animation position t.
float switch_knob_x(const kit::Rect& track, float t);
Color switch_track_color(Color pressed, Color accent, float t);
// The track of a switch that is off: the theme's pressed colour, drawn
// toward the text colour until it stands 3:1 against the dialog background.
Color switch_off_color(const Theme& theme);

// The printf format of a size drag field: "%.0f px" for 16, "%.1f px" for
// 16.5, "%.2f px" for 16.25 (at most `decimals`), so "16.00 px" never shows.
std::string size_format(float value, int decimals, std::string_view unit);
// The Theme section's note, naming the folder it reads theme files from.
std::string theme_folder_note(std::string_view themes_folder);

// "256 MB", "1.5 GB", "No limit".
std::string memory_text(std::optional<std::uint64_t> megabytes);
inline constexpr std::array<std::optional<std::uint64_t>, 6> kMemoryChoices = {128, 256, 512, 1024, 2048, std::nullopt};
std::string_view stepper_view_text(bool after_only);
// "Off" or the column.
std::string wrap_guide_text(std::optional<std::uint64_t> column);
inline constexpr std::array<std::optional<std::uint64_t>, 5> kWrapGuideChoices = {std::nullopt, 80, 100, 102, 120};

// "#RRGGBB" of the unmultiplied colour; alpha is not kept.
std::string hex_color_text(Color c);
std::vector<std::string> colors_to_hex(std::span<const Color> colors);
// Same length and pairwise equal after ASCII lower-casing.
bool strings_eq_ignore_ascii_case(std::span<const std::string> a, std::span<const std::string> b);

struct RainbowPreset {
    std::string_view name;
    std::vector<std::string> colors;
};
const std::vector<RainbowPreset>& rainbow_preset_table();
// Width of a preset button whose name is `text_width` wide.
inline float preset_button_width(std::size_t colors, float text_width) {
    return 9.0f * static_cast<float>(colors) + 18 + text_width + 8;
}
// The row of each of the buttons `widths` wide, `gap` apart, in rows
// `available` wide: as few rows as greedy filling needs, their lengths
// evened out so no button is left alone on the last one. A button wider than
// a row has one to itself.
std::vector<std::size_t> balanced_rows(std::span<const float> widths, float available, float gap);

// The bracket colour list as the editor shows it: the setting's colours
// that parse, or the theme's when the setting is empty.
struct ColorList {
    std::vector<Color> colors;
    bool removable = false;  // the "✕" buttons are shown
    bool can_add() const { return colors.size() <= 7; }
};
ColorList color_list(std::span<const std::string> setting, const Theme& theme);
// What the user did to the list this frame.
struct ColorListEdit {
    std::vector<std::pair<std::size_t, Color>> recolored;
    std::optional<std::size_t> removed;
    bool added = false;
    bool any() const { return !recolored.empty() || removed || added; }
};
// The new setting after `edit`, or none when nothing changed.
std::optional<std::vector<std::string>> apply_color_list_edit(ColorList list, const ColorListEdit& edit, Color accent);

// "Racket executable" and "Shell": the stored form of what is typed,
// trimmed at both ends; white space alone clears it.
std::optional<std::string> stored_path_text(std::string_view typed);
// The autosave delay drag value's float written back to the setting.
std::uint64_t autosave_delay_from(double value);

// The theme names of the loaded list, in list order.
std::vector<std::string> theme_names(const ThemeList& themes);
// Three cards and two gaps of 12 across `available`.
inline float theme_card_width(float available) { return static_cast<float>(static_cast<int>((available - 24) / 3)); }

// A 36 x 20 switch bound to `on`; a click flips it. True in the frame it flipped.
bool toggle_switch(kit::Ui& ui, const Theme& theme, bool& on);

// One labelled row at the ImGui cursor of the current page. `control` draws
// right to left from the right edge: it is given the strip's centre line and
// the x its next widget ends at, and returns the x the one after ends at.
struct ControlArea {
    float right = 0;
    float center_y = 0;
    // Moves the ImGui cursor so that an item of `size` ends at `right`,
    // centred on the strip, and advances `right` past it and a gap.
    void place(ImVec2 size, float gap = 8);
};
using ControlFn = std::function<void(ControlArea&)>;
void setting_row(kit::GuiContext& gui, const Theme& theme, std::string_view label, std::string_view help,
                 const ControlFn& control);

// What one frame of the panel receives.
struct FrameInputs {
    ImVec2 size;
    Color divider, hover, selected;
    Color text, text_accent, icon;
    SettingsPage& page;
    App& app;
    bool& close;
};
// The panel at the current ImGui window's origin.
void show(kit::GuiContext& gui, FrameInputs in);
void page_body(kit::GuiContext& gui, const kit::Rect& content, SettingsPage page, App& app);
void appearance_page(kit::GuiContext& gui, App& app);
void editor_page(kit::GuiContext& gui, App& app);
void racket_page(kit::GuiContext& gui, App& app);
void terminal_page(kit::GuiContext& gui, App& app);

// The overlay layer's settings branch: scrim, panel, keys, change detection.
void host(App& app, kit::GuiContext& gui, ImVec2 window);

}  // namespace nv::settings_view
