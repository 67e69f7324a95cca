#pragma once

// The user's preferences, stored in settings.json.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "racket/lang.h"
#include "theme/color.h"
#include "util/json.h"
#include "util/result.h"

namespace nv {

enum class CursorShape : std::uint8_t { Bar, Block, Underline };
enum class IndentStyle : std::uint8_t { Highlights, Lines, Off };

std::string_view to_string(CursorShape s);
std::string_view to_string(IndentStyle s);

struct Settings {
    std::string theme = "Ovrel One Dark";
    float buffer_font_size = 16.0f;
    float ui_font_size = 14.0f;
    float terminal_font_size = 15.0f;
    float line_height = 1.6f;
    CursorShape cursor_shape = CursorShape::Bar;
    bool cursor_blink = true;
    bool smooth_caret = true;
    bool test_results_in_editor = true;
    bool vim_mode = false;
    bool relative_line_numbers = true;
    float cursor_width = 2.0f;
    std::optional<std::string> cursor_color;
    bool rainbow_brackets = true;
    std::vector<std::string> rainbow_colors;
    bool bracket_pair_highlight = true;
    IndentStyle indent_style = IndentStyle::Highlights;
    bool rainbow_indent_guides = true;
    bool show_line_numbers = true;
    bool highlight_active_line = true;
    std::optional<std::uint64_t> wrap_guide_column = 102;
    bool autosave = false;
    std::uint64_t autosave_delay_ms = 1000;
    bool show_tab_bar = true;
    bool auto_close_brackets = true;
    bool match_closing_brackets = true;
    bool online_check_syntax = true;
    bool show_binding_arrows = false;
    bool auto_complete = false;
    bool stepper_count_finish = true;
    bool stepper_include_tests = true;
    bool stepper_functional_focus = false;
    bool stepper_after_only = false;
    bool stepper_selection_only = false;
    std::optional<std::string> racket_path;
    std::optional<std::uint64_t> memory_limit_mb = 256;
    std::optional<std::string> shell;
    bool restore_session = true;
    bool check_for_updates = true;
    std::string default_language = "module";
    std::optional<TeachingSettings> default_language_settings;

    bool operator==(const Settings&) const = default;

    static constexpr std::string_view expecting = "struct Settings";
    static constexpr std::size_t key_count = 41;

    static Settings default_settings() { return Settings{}; }

    // Object form (unknown keys skipped, missing keys defaulted, null for an
    // optional key meaning absent) or array form (keys in declaration order,
    // at most 41). A member of the wrong form fails the whole reading.
    static Result<Settings> from_json_value(const json::Value& value);

    // The record's own JSON text: all 41 keys in declaration order, two-space
    // indentation, 32-bit floats in their shortest form. A non-finite number
    // is written as null.
    std::string serialize() const;

    // The same keys and values as a document (members in byte order).
    json::Value serialize_to_value() const;

    // Writes settings.json in the configuration folder, merging over the
    // file on disk (see recovery::save_merged).
    static Status save(const Settings& settings);
    static Status save_to(const std::string& path, const Settings& settings);
    // As save, but writes only the keys whose values differ from
    // `baseline`, what this process last read or wrote: another instance
    // sharing the folder may have changed the others since. A missing file
    // is written in full.
    static Status save_changes(const Settings& settings, const Settings& baseline);
    static Status save_changes_to(const std::string& path, const Settings& settings, const Settings& baseline);

    // The caret colour, when `cursor_color` is a colour text.
    std::optional<Color> cursor_color_value() const;
    // The colours of `rainbow_colors` that parse; empty means the theme's.
    std::vector<Color> rainbow_color_values() const;

    // Values made safe for use: font sizes, line height and caret width
    // within sane bounds, an autosave delay of at least 100 ms, the language
    // id known. The stored record keeps what the user wrote.
    float usable_buffer_font_size() const;
    float usable_ui_font_size() const;
    float usable_terminal_font_size() const;
    float usable_line_height() const;
    float usable_cursor_width() const;
    std::uint64_t usable_autosave_delay_ms() const;
    Language usable_default_language() const;
};

}  // namespace nv
