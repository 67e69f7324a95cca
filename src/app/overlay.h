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

namespace nv {

enum class PaletteMode : std::uint8_t { Commands, Files, GoToLine, Symbols, Themes };

struct PaletteState {
    PaletteMode mode = PaletteMode::Commands;
    std::string query;
    // The highlighted row; none until the list is shown.
    std::optional<std::size_t> selected;
    // The theme to go back to when a theme picker is cancelled.
    std::optional<std::string> restore_theme;

    bool operator==(const PaletteState&) const = default;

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
};

enum class SettingsPage : std::uint8_t { Appearance, Editor, Racket, Terminal };

// What Enter in a one-line prompt does, with the path it works on.
enum class PromptKind : std::uint8_t { NewFile, NewFolder, RenamePath };

struct TextPrompt {
    PromptKind kind = PromptKind::NewFile;
    std::string title;
    std::string placeholder;
    // The folder a new entry goes into, or the path being renamed.
    std::string path;
    std::string text;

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
struct LanguageDialog {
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

namespace sidebar {

// The "New File" prompt for a folder.
inline TextPrompt new_file_prompt(std::string folder) {
    return TextPrompt{PromptKind::NewFile, "New File", "name.rkt", std::move(folder), {}};
}
// The "New Folder" prompt for a folder.
inline TextPrompt new_folder_prompt(std::string folder) {
    return TextPrompt{PromptKind::NewFolder, "New Folder", "folder name", std::move(folder), {}};
}

}  // namespace sidebar

}  // namespace nv
