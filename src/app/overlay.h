#pragma once

// The one modal overlay the window shows above everything else, as data:
// the palette, the confirmations, the settings pages, the language dialog,
// the one-line prompts and the About dialog. Drawing them is the overlay
// layer's; commands only choose which one is shown.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "racket/lang.h"
#include "util/fuzzy.h"

namespace nv {

enum class PaletteMode : std::uint8_t { Commands, Files, GoToLine, Symbols, Themes };

namespace palette_rows {

struct Command {
    std::size_t command = 0;  // index into the command table
    std::vector<std::uint32_t> positions;  // matched chars of command_text
    bool operator==(const Command&) const = default;
};
struct File {
    std::string path;  // absolute, or a recent file as stored
    std::vector<std::uint32_t> positions;  // matched chars of the shown text
    bool operator==(const File&) const = default;
};
struct Symbol {
    std::string name;
    std::uint64_t position = 0;  // the defined name's char offset
    std::uint8_t kind = 0;
    std::uint64_t line = 0;  // of the name, counted from 0
    std::vector<std::uint32_t> positions;  // matched chars of the name
    bool operator==(const Symbol&) const = default;
};
struct Theme {
    std::string name;
    std::string source;  // "Built-in", "From Zed" or "User"
    std::vector<std::uint32_t> positions;  // matched chars of the name
    bool operator==(const Theme&) const = default;
};
struct Line {
    std::uint64_t line = 0;  // counted from 0
    bool operator==(const Line&) const = default;
};

}  // namespace palette_rows

using PaletteRow = std::variant<palette_rows::Command, palette_rows::File, palette_rows::Symbol,
                                palette_rows::Theme, palette_rows::Line>;

// The quick-open rows of the last filtering and what they were built from.
struct QuickOpenCache {
    std::string query;
    std::vector<std::string> recent_paths;
    std::optional<std::string> root;
    std::uint64_t index_stamp = 0;
    std::vector<PaletteRow> rows;
};

struct PaletteState {
    PaletteMode mode = PaletteMode::Commands;
    std::string query;
    // Made once per palette; its scratch memory serves every frame.
    fuzzy::Matcher matcher;
    // The theme to go back to when a theme picker is cancelled.
    std::optional<std::string> restore_theme;
    std::optional<QuickOpenCache> quick_open_cache;
    std::size_t selected = 0;
    // The input takes the keyboard focus on the first frame.
    bool focus_pending = true;

    // The matcher and the cache are working memory, not state.
    bool operator==(const PaletteState& o) const {
        return mode == o.mode && query == o.query && restore_theme == o.restore_theme && selected == o.selected &&
               focus_pending == o.focus_pending;
    }

    static PaletteState open(PaletteMode mode, std::string query = {}) {
        PaletteState s;
        s.mode = mode;
        s.query = std::move(query);
        return s;
    }
    // The theme list, restoring `current_theme` when cancelled.
    static PaletteState theme_picker(std::string current_theme) {
        PaletteState s = open(PaletteMode::Themes);
        s.restore_theme = std::move(current_theme);
        return s;
    }

    // The mode and query this frame works with: in the two general modes a
    // leading ":", "@" or ">" picks go to line, symbols or commands; the
    // rest is trimmed.
    std::pair<PaletteMode, std::string> parse_query() const;
};

enum class SettingsPage : std::uint8_t { Appearance, Editor, Racket, Terminal };

// What Enter in a one-line prompt does.
enum class PromptKind : std::uint8_t {
    RenameSymbol,
    NewFile,
    NewFolder,
    RenamePath,
    InstallPackage,
    UpdatePackage,
    RemovePackage,
};

struct TextPrompt {
    PromptKind kind = PromptKind::NewFile;
    std::string title;
    std::string placeholder;
    // NewFile and NewFolder: the folder the entry goes into; RenamePath: the
    // path being renamed.
    std::string path;
    std::string input;
    // The field takes the keyboard focus on the first frame.
    bool focus_pending = true;
    // RenameSymbol: the identifier, its occurrences as char ranges, and the
    // document and revision they were found in, so a changed buffer is refused.
    std::string old_name;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
    std::uint64_t document_id = 0;
    std::uint64_t revision = 0;

    bool operator==(const TextPrompt&) const = default;
};

namespace overlays {

struct None {
    bool operator==(const None&) const = default;
};
struct CloseTabConfirm {
    std::uint64_t document_id = 0;
    bool quit_afterwards = false;
    bool operator==(const CloseTabConfirm&) const = default;
};
struct QuitConfirm {
    bool operator==(const QuitConfirm&) const = default;
};
struct CloseFolderConfirm {
    bool operator==(const CloseFolderConfirm&) const = default;
};
struct Settings {
    SettingsPage page = SettingsPage::Appearance;
    bool operator==(const Settings&) const = default;
};
// The Choose Language dialog's working state; nothing of it reaches the
// document or the settings before OK.
struct LanguageDialog {
    // The options being edited: always those of `language`.
    TeachingSettings settings;
    // The settings each language had when the user left it during this
    // opening, one pair per language, in the order first stored.
    std::vector<std::pair<Language, TeachingSettings>> remembered;
    Language language = Language::Module;
    bool operator==(const LanguageDialog&) const = default;
};
struct About {
    bool operator==(const About&) const = default;
};

}  // namespace overlays

// Assigning a new alternative drops the overlay shown before.
using Overlay = std::variant<overlays::None, PaletteState, overlays::CloseTabConfirm, overlays::QuitConfirm,
                             overlays::CloseFolderConfirm, overlays::Settings, overlays::LanguageDialog, TextPrompt,
                             overlays::About>;

inline bool overlay_is_none(const Overlay& o) { return std::holds_alternative<overlays::None>(o); }
// One of the three unsaved-changes confirmations.
inline bool overlay_is_confirmation(const Overlay& o) {
    return std::holds_alternative<overlays::CloseTabConfirm>(o) || std::holds_alternative<overlays::QuitConfirm>(o) ||
           std::holds_alternative<overlays::CloseFolderConfirm>(o);
}

namespace sidebar {

// The "New File" prompt for a folder.
inline TextPrompt new_file_prompt(std::string folder) {
    return TextPrompt{.kind = PromptKind::NewFile, .title = "New File", .placeholder = "name.rkt", .path = std::move(folder)};
}
// The "New Folder" prompt for a folder.
inline TextPrompt new_folder_prompt(std::string folder) {
    return TextPrompt{
        .kind = PromptKind::NewFolder, .title = "New Folder", .placeholder = "folder name", .path = std::move(folder)};
}

}  // namespace sidebar

}  // namespace nv
