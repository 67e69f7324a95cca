#pragma once

// The palette's rows: for each mode, which list they come from, how the
// query filters it, and how many are shown. Pure logic over the app's data.

#include <cstdint>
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
    const Buffer* outline_buffer = nullptr;  // the outline's text, for line numbers
    std::span<const ThemeEntry> themes;
    // The folder has more files than `index` holds.
    bool index_truncated = false;
};

// The line under the field when quick open lists nothing and the folder's
// index was cut; none otherwise.
std::optional<std::string> empty_state_text(PaletteMode mode, std::size_t rows, const Sources& src);

// "Racket: Run": the text a command is matched by.
std::string command_text(const CommandInfo& info);

// A path outside a project as the palette shows and matches it: below the
// home folder, "~/" and the rest (the recent projects' own rule).
std::string display_path(std::string_view path, const std::optional<std::string>& home);

// The line row of a go-to-line query ("42" or "+42"); none for anything
// else, for 0, and for numbers past 64 bits.
std::optional<palette_rows::Line> line_row(std::string_view query);

// The label of a theme's source kind (0, 1, 2).
std::string_view theme_source_label(std::uint8_t source);

// The rows for the state's effective mode and query; in quick open the
// state's cache is used when nothing changed, else refreshed. Clamps
// `selected` to the rows.
std::vector<PaletteRow> build_rows(PaletteState& state, const Sources& src);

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
