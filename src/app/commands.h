#pragma once

// The named actions of the application: the command enumeration, the rows
// of the command table, look-ups, shortcut texts and the pure decisions that
// carrying out a command depends on. The table itself, one row per command
// with its handler, is in dispatcher.cpp beside the handlers.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "racket/lang.h"
#include "util/png_image.h"
#include "util/result.h"

namespace nv {

class App;
struct Settings;

// Values 0 to 73; the enumerator names are also the names commands are
// looked up by.
enum class Command : std::uint8_t {
    NewFile, NewFolder, OpenFile, OpenFolder, Save, SaveAs, SaveAll, CloseTab, ReopenClosedTab,
    CloseFolder, RevealInFinder, Palette, QuickOpen, GoToLine, GoToSymbol, NextTab, PrevTab,
    NextProject, PrevProject, NextProblem, ToggleLeftPanel, ToggleRightPanel, ToggleBottomPanel,
    ShowFiles, ShowOutline, ShowSearch, FocusEditor, FocusInteractions, NewTerminal, ZoomIn,
    ZoomOut, ZoomReset, SelectTheme, ToggleRainbowBrackets, ToggleBindingArrows, ToggleVimMode,
    MoveInteractions, Run, Break, Kill, Stepper, Visualize, Debug, CheckSyntax, MacroStepper,
    Profile, RunWithCoverage, ChooseLanguage, SearchDocs, ClearInteractions, CreateExecutable,
    InstallPackage, UpdatePackage, RemovePackage, ShowPackages, ShowLog, ReportProblem, Revert,
    SaveInteractions, Print, ModuleBrowser, RunTests, InsertLambda, InsertImage,
    CommentOutWithBox, CommentOutWithDatum, ReindentAll, ReindentWithStyleGuide, Settings,
    KeyboardShortcuts, About, CheckForUpdates, RestartToUpdate, WhatsNew,
};

inline constexpr std::size_t kCommandCount = 74;

// The logical keys that default shortcuts use.
enum class Key : std::uint8_t {
    A, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z,
    Num0, Num1, Num2, Period, Slash, Semicolon, Comma, Equals, Minus, Backtick, Tab, F8,
};

// A keyboard shortcut: the toolkit's five modifier flags and one key.
// `command` is the platform's shortcut modifier (Control here); `mac_cmd`
// is never set by the default table.
struct Shortcut {
    bool alt = false;
    bool ctrl = false;
    bool shift = false;
    bool mac_cmd = false;
    bool command = false;
    Key key = Key::A;

    bool operator==(const Shortcut&) const = default;
    // alt + ctrl + shift, plus one when command or mac_cmd is set.
    int modifier_count() const;
};

// Modifiers held with a key press.
struct HeldModifiers {
    bool alt = false;
    bool ctrl = false;
    bool shift = false;
    bool command = false;
};

// Carries out a command on the App.
using CommandHandler = void (*)(App&);

// Everything about one command: one row of the table.
struct CommandInfo {
    Command command;
    std::string_view name;  // the enumerator's name, which commands are looked up by
    std::string_view label;
    std::string_view menu;  // "Racket", "App", "File", "Go", "View" or "Editor"
    char32_t icon;          // code point in the icon font
    std::optional<Shortcut> shortcut;
    // None for the Racket commands, which the Racket tool panels carry out.
    CommandHandler run;
};

// What a command does to an active What's New page before it runs.
enum class WhatsNewGate : std::uint8_t {
    ClosePage,  // closes the page and the command does nothing else
    KeepPage,   // runs with the page left active
    LeavePage,  // makes the page inactive (its tab stays), then runs
};

namespace commands {

// The 74 rows, every command once, in menu order.
std::span<const CommandInfo> table();
// The row of one command.
const CommandInfo& info(Command c);
// The enumerator name ("NewFile", "ReindentWithStyleGuide").
std::string_view name(Command c);

// First row in table order whose command name equals `text` exactly,
// letter case included.
std::optional<Command> from_name(std::string_view text);
// The same, also accepting a row's label (for automation scripts).
std::optional<Command> from_name_or_label(std::string_view text);

// Rewrites the macOS glyphs ⌘ ⌃ ⌥ ⇧ into "Ctrl+", "Alt+", "Shift+" in that
// fixed order before the next character; glyphs that end the text vanish.
std::string shortcut_label(std::string_view text);

// How a key is written in a shortcut text ("R", ".", "Tab", "F8").
std::string_view key_symbol(Key k);
// The glyphs ⌃ ⌥ ⇧ ⌘ of the set modifiers and the key's symbol, passed
// through `shortcut_label` ("Ctrl+Shift+P").
std::string format_shortcut(const Shortcut& s);

// The rows with a shortcut, most modifiers first, table order kept among
// equals: the order in which shortcuts are tried, so that Cmd+Shift+P wins
// over Cmd+P.
std::vector<const CommandInfo*> shortcut_order();
// Whether a key press fits a shortcut: the key is the same, Control (either
// flag) is held exactly when the shortcut asks for it, and Alt and Shift are
// held where asked. An extra Alt or Shift is tolerated, which is why
// shortcuts are tried in `shortcut_order`.
bool shortcut_matches(const Shortcut& s, HeldModifiers held, Key key);
// The command of the first shortcut in `shortcut_order` that fits.
std::optional<Command> command_for_key(HeldModifiers held, Key key);

// The What's New page's treatment of a command.
WhatsNewGate whats_new_gate(Command c);
// Commands that do nothing on a read-only active document. (Image insertion
// makes the same test itself, before its dialog.)
bool refused_when_read_only(Command c);
// Commands carried out by the Racket tool panels.
bool is_racket_command(Command c);

// The index after (forward) or before `active` among `count` entries, wrapping;
// none when there are no entries. An out-of-range `active` counts as 0.
std::optional<std::size_t> cycle_index(std::size_t active, std::size_t count, bool forward);

// The diagnostic range the next-problem jump selects: the first by (start,
// end) whose start lies after the caret, else the first; none without any.
std::optional<std::pair<std::size_t, std::size_t>> next_problem(
    std::size_t caret, std::vector<std::pair<std::size_t, std::size_t>> ranges);

// The notice after reindenting with the style guide when `left_as_is` forms
// were left alone; none when every form was reindented.
std::optional<std::string> style_guide_notice(std::size_t left_as_is);
// The notice after toggling Vim mode to `on`.
std::string_view vim_mode_notice(bool on);
// The line width of the style-guide reindent: the wrap guide column, else 102.
std::size_t style_guide_width(const Settings& settings);

// Notices the dispatcher raises.
inline constexpr std::string_view kOpenFolderFirstNotice = "Open a folder first, then make folders in it";
inline constexpr std::string_view kCheckingForUpdatesNotice = "Checking for updates…";
inline constexpr std::string_view kUpdateChecksOffNotice = "Update checks are off in this run.";
inline constexpr std::string_view kNoUpdateReadyNotice =
    "No update is ready to install. Choose Check for Updates… to look for one.";
inline constexpr std::string_view kProblemReportCopiedNotice =
    "Problem report copied (version, system and the latest crash report). Paste it into a message, with what "
    "you were doing.";
// "Could not read {path} as an image." (the decoder's reason is not shown).
std::string image_read_notice(std::string_view shown_path);

// The picture file chosen for insertion, read whole and converted; the
// error is the notice to raise, naming `path` as given.
Result<PngImage> read_image_file(const std::string& path);

// A filter of the native file dialogs: its name and extensions ("*" alone
// for every file).
struct FileFilter {
    std::string_view name;
    std::span<const std::string_view> extensions;
};
// "Racket" and "All files", for opening files.
std::span<const FileFilter> open_file_filters();
// "Images", for inserting a picture.
const FileFilter& image_file_filter();

// The folder a new file or folder prompt targets: the folder holding the
// active document when it lies inside the project root (whole components),
// else the project root.
std::filesystem::path prompt_target_folder(const std::optional<std::filesystem::path>& document,
                                           const std::filesystem::path& project_root);

}  // namespace commands

namespace app {

// The language and output settings a new document starts with.
struct LanguageChoice {
    Language language = Language::Module;
    TeachingSettings settings;
};
LanguageChoice default_language_choice(const Settings& settings);

}  // namespace app

}  // namespace nv
