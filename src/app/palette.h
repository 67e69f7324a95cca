#pragma once

// The palette's rows: for each mode, which list they come from, how the
// query filters it, and how many are shown. Pure logic over the app's data.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/commands.h"
#include "app/overlay.h"
#include "editor/buffer.h"
#include "editor/outline.h"
#include "kit/color.h"
#include "kit/text.h"
#include "theme/loader.h"

namespace nv::palette {

inline constexpr std::size_t kRecentRows = 12;
inline constexpr std::size_t kQuickOpenRows = 80;

// What the rows are built from, taken fresh each frame.
struct Sources {
    std::span<const CommandInfo> commands;
    std::vector<std::string> recent_paths;  // newest first
    std::optional<std::string> root;        // the open project's folder
    std::shared_ptr<const std::vector<std::string>> index;  // relative paths
    std::uint64_t index_stamp = 0;
    std::optional<std::string> home;        // for display_path
    std::span<const OutlineItem> outline;
    std::span<const ThemeEntry> themes;
    // The folder has more files than `index` holds.
    bool index_truncated = false;
};

// The line under the field when the list is empty (none when it is not):
// why, for the effective mode and query.
std::optional<std::string> empty_state_text(PaletteMode mode, std::size_t rows, std::string_view query,
                                            const Sources& src);

// "Racket: Run": the text a command is matched by.
std::string command_text(const CommandInfo& info);

// A recent file as the palette shows and matches it while no project is
// open: below the home folder, "~/" and the rest (the recent projects' own
// rule).
std::string display_path(std::string_view path, const std::optional<std::string>& home);

// The text a File row shows and was matched against: with a project open,
// the path relative to its folder when inside it and the whole path when not;
// with none, display_path.
std::string file_row_text(std::string_view path, const Sources& src);

// The line row of a go-to-line query ("42" or "+42"); none for anything
// else, for 0, and for numbers past 64 bits.
std::optional<palette_rows::Line> line_row(std::string_view query);

// The label of a theme's source kind (0, 1, 2).
std::string_view theme_source_label(std::uint8_t source);

// The rows for the state's effective mode and query; in quick open the
// state's cache is used when nothing changed, else refreshed. Clamps
// `selected` to the rows.
std::vector<PaletteRow> build_rows(PaletteState& state, const Sources& src);

// The palette's width in a window `window_width` wide: 620, or 40 less
// than the window when that is narrower.
float palette_width(float window_width);

// A file row's shown path split for its label: the name starts at
// `name_start`; the folder part is [0, folder_end), without the separator
// before the name (empty when there is none).
struct FileRowLabel {
    std::u32string chars;
    std::size_t name_start = 0;
    std::size_t folder_end = 0;
};
FileRowLabel file_row_label(std::string_view displayed);

// The label of a file row: the name at 14 points, then two spaces, "…" when
// `left_out` leading folder characters are left out, and the rest of the
// folder at 12.5 in the placeholder colour. Characters at `positions`
// (sorted, counted in code points of `chars`) are semibold in the accent.
kit::LayoutJob row_label_job(const std::vector<std::uint32_t>& positions, std::u32string_view chars, const Theme& theme,
                             std::size_t name_start, std::size_t folder_end, kit::Rgba row_color, std::size_t left_out);

// The fewest leading folder characters to leave out so that the label
// `fits`; the whole folder when even that does not fit.
std::size_t folder_chars_left_out(std::size_t folder_length, const std::function<bool(std::size_t)>& fits);

}  // namespace nv::palette

namespace nv {
class App;
}

namespace nv::palette {

// The app's lists for this frame's rows (the outline is held by `keep`).
Sources sources_for(App& app, std::shared_ptr<const std::vector<OutlineItem>>& keep);

// Acts on a chosen row: runs the command, opens the file, moves the caret
// to the line (clamped to the document) or the definition, or keeps the
// theme for good. The palette is closed before, so a command may open
// another overlay.
void choose(App& app, const PaletteRow& row);

// The palette was dismissed: a theme picker switches back.
void dismiss(App& app, const PaletteState& state);

// While the theme picker highlights a row, that theme is shown.
void preview_theme(App& app, const PaletteRow& row);

}  // namespace nv::palette
