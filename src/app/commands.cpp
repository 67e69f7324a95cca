#include "app/commands.h"

#include <algorithm>
#include <iterator>
#include <array>

#include "app/images.h"
#include "config/settings.h"
#include "platform/fs.h"
#include "kit/icons.h"

namespace nv {

int Shortcut::modifier_count() const {
    return int(alt) + int(ctrl) + int(shift) + int(command || mac_cmd);
}

namespace commands {
namespace {

// Modifier bits for writing the table compactly.
enum : unsigned { kCmd = 1, kCtrl = 2, kAlt = 4, kShift = 8 };

constexpr std::optional<Shortcut> sc(unsigned mods, Key key) {
    Shortcut s;
    s.command = (mods & kCmd) != 0;
    s.ctrl = (mods & kCtrl) != 0;
    s.alt = (mods & kAlt) != 0;
    s.shift = (mods & kShift) != 0;
    s.key = key;
    return s;
}
constexpr std::optional<Shortcut> none = std::nullopt;

using C = Command;
using K = Key;
namespace ic = icons;

// Icons without a name in the icon list are given by code point.
constexpr std::array<CommandInfo, kCommandCount> kTable{{
    {"Run", "Racket", ic::kPlay, C::Run, sc(kCmd, K::R)},
    {"Break", "Racket", 0xE034, C::Break, sc(kCmd, K::Period)},
    {"Kill Program", "Racket", ic::kStop, C::Kill, sc(kCmd, K::K)},
    {"Step Through Program (Stepper)", "Racket", 0xF6FE, C::Stepper, sc(kCmd | kShift, K::E)},
    {"Visualize Program", "Racket", 0xE97A, C::Visualize, sc(kCmd | kShift, K::V)},
    {"Debug", "Racket", ic::kBug, C::Debug, sc(kCmd | kShift, K::D)},
    {"Check Syntax", "Racket", 0xF0BE, C::CheckSyntax, sc(kCmd | kShift, K::C)},
    {"Macro Stepper", "Racket", 0xE663, C::MacroStepper, sc(kCmd | kShift, K::M)},
    {"Run with Profiling", "Racket", 0xE9E4, C::Profile, none},
    {"Run with Test Coverage", "Racket", 0xF1C2, C::RunWithCoverage, none},
    {"Run Tests", "Racket", 0xEA4B, C::RunTests, sc(kCmd | kAlt, K::T)},
    {"Choose Language…", "Racket", 0xE80C, C::ChooseLanguage, sc(kCmd, K::L)},
    {"Search Racket Documentation…", "Racket", 0xEA19, C::SearchDocs, sc(kCmd | kShift, K::H)},
    {"Clear Interactions", "Racket", 0xF0FF, C::ClearInteractions, none},
    {"Insert λ", "Racket", 0xF866, C::InsertLambda, none},
    {"Insert Image…", "Racket", 0xEAF3, C::InsertImage, none},
    {"Comment Out with a Box", "Racket", 0xE24C, C::CommentOutWithBox, sc(kCmd | kAlt, K::Slash)},
    {"Comment Out with #;", "Racket", 0xE24C, C::CommentOutWithDatum, sc(kCmd | kAlt, K::Semicolon)},
    {"Reindent All", "Racket", 0xE236, C::ReindentAll, sc(kCmd, K::I)},
    {"Reindent with Style Guide", "Racket", 0xE663, C::ReindentWithStyleGuide, sc(kCmd | kShift, K::I)},
    {"Module Browser", "Racket", 0xE97A, C::ModuleBrowser, none},
    {"Create Executable…", "Racket", 0xEB9B, C::CreateExecutable, none},
    {"Install Package…", "Racket", 0xF569, C::InstallPackage, none},
    {"Update Package…", "Racket", 0xF569, C::UpdatePackage, none},
    {"Remove Package…", "Racket", 0xF569, C::RemovePackage, none},
    {"Report a Problem…", "App", ic::kBug, C::ReportProblem, none},
    {"Show Log", "Racket", 0xE26C, C::ShowLog, none},
    {"Show Installed Packages", "Racket", 0xF569, C::ShowPackages, none},
    {"Revert to Saved", "File", 0xE8B3, C::Revert, none},
    {"Save Interactions As…", "File", ic::kSave, C::SaveInteractions, none},
    {"Print…", "File", ic::kFile, C::Print, none},
    {"New File", "File", 0xE89C, C::NewFile, sc(kCmd, K::N)},
    {"New Folder…", "File", 0xE2CC, C::NewFolder, none},
    {"Open File…", "File", 0xEAF3, C::OpenFile, sc(kCmd, K::O)},
    {"Open Folder…", "File", ic::kFolderOpen, C::OpenFolder, sc(kCmd | kShift, K::O)},
    {"Save", "File", ic::kSave, C::Save, sc(kCmd, K::S)},
    {"Save As…", "File", ic::kSave, C::SaveAs, sc(kCmd | kShift, K::S)},
    {"Save All", "File", ic::kSave, C::SaveAll, sc(kCmd | kAlt, K::S)},
    {"Close Tab", "File", ic::kClose, C::CloseTab, sc(kCmd, K::W)},
    {"Reopen Closed Tab", "File", 0xE8B3, C::ReopenClosedTab, sc(kCmd | kShift, K::T)},
    {"Close Folder", "File", ic::kFolder, C::CloseFolder, none},
    {"Show in Explorer", "File", 0xE89E, C::RevealInFinder, none},
    {"Command Palette", "Go", 0xEAE7, C::Palette, sc(kCmd | kShift, K::P)},
    {"Go to File…", "Go", 0xEF7A, C::QuickOpen, sc(kCmd, K::P)},
    {"Go to Line…", "Go", 0xE242, C::GoToLine, sc(kCtrl, K::G)},
    {"Go to Definition in File…", "Go", 0xF866, C::GoToSymbol, sc(kCmd | kShift, K::Period)},
    {"Next Tab", "Go", ic::kChevronRight, C::NextTab, sc(kCtrl, K::Tab)},
    {"Previous Tab", "Go", 0xE5CB, C::PrevTab, sc(kCtrl | kShift, K::Tab)},
    {"Next Project Tab", "Go", ic::kChevronRight, C::NextProject, sc(kCtrl | kAlt, K::Tab)},
    {"Previous Project Tab", "Go", 0xE5CB, C::PrevProject, sc(kCtrl | kAlt | kShift, K::Tab)},
    {"Next Problem", "Go", 0xF8B6, C::NextProblem, sc(0, K::F8)},
    {"Toggle Left Panel", "View", 0xF716, C::ToggleLeftPanel, sc(kCmd, K::B)},
    {"Toggle Interactions Panel", "View", 0xF704, C::ToggleRightPanel, sc(kCmd, K::E)},
    {"Toggle Bottom Panel", "View", 0xF729, C::ToggleBottomPanel, sc(kCmd, K::J)},
    {"Show Files", "View", ic::kFolder, C::ShowFiles, none},
    {"Show Outline", "View", 0xE8DE, C::ShowOutline, none},
    {"Search in Project", "View", 0xF02F, C::ShowSearch, sc(kCmd | kShift, K::F)},
    {"Focus Definitions", "View", ic::kCode, C::FocusEditor, sc(kCmd, K::Num1)},
    {"Focus Interactions", "View", 0xEB8E, C::FocusInteractions, sc(kCmd, K::Num2)},
    {"New Terminal", "View", 0xEB8E, C::NewTerminal, sc(kCtrl, K::Backtick)},
    {"Move Interactions Below/Beside Definitions", "View", 0xE8D4, C::MoveInteractions, none},
    {"Zoom In", "View", 0xE8FF, C::ZoomIn, sc(kCmd, K::Equals)},
    {"Zoom Out", "View", 0xE900, C::ZoomOut, sc(kCmd, K::Minus)},
    {"Reset Zoom", "View", 0xE245, C::ZoomReset, sc(kCmd, K::Num0)},
    {"Select Theme…", "View", 0xE40A, C::SelectTheme, sc(kCmd | kShift, K::K)},
    {"Toggle Vim Mode", "Editor", 0xE312, C::ToggleVimMode, none},
    {"Toggle Rainbow Brackets", "View", 0xEAD1, C::ToggleRainbowBrackets, none},
    {"Toggle Binding Arrows", "View", 0xF1DF, C::ToggleBindingArrows, none},
    {"Settings", "App", ic::kSettings, C::Settings, sc(kCmd, K::Comma)},
    {"Keyboard Shortcuts", "App", 0xE312, C::KeyboardShortcuts, none},
    {"About Norvalen", "App", ic::kInfo, C::About, none},
    {"Check for Updates…", "App", 0xE627, C::CheckForUpdates, none},
    {"Restart to Update", "App", 0xF053, C::RestartToUpdate, none},
    {"What's New", "App", 0xE65F, C::WhatsNew, none},
}};

// Enumerator names, indexed by value.
constexpr std::array<std::string_view, kCommandCount> kNames{
    "NewFile", "NewFolder", "OpenFile", "OpenFolder", "Save", "SaveAs", "SaveAll", "CloseTab",
    "ReopenClosedTab", "CloseFolder", "RevealInFinder", "Palette", "QuickOpen", "GoToLine",
    "GoToSymbol", "NextTab", "PrevTab", "NextProject", "PrevProject", "NextProblem",
    "ToggleLeftPanel", "ToggleRightPanel", "ToggleBottomPanel", "ShowFiles", "ShowOutline",
    "ShowSearch", "FocusEditor", "FocusInteractions", "NewTerminal", "ZoomIn", "ZoomOut",
    "ZoomReset", "SelectTheme", "ToggleRainbowBrackets", "ToggleBindingArrows", "ToggleVimMode",
    "MoveInteractions", "Run", "Break", "Kill", "Stepper", "Visualize", "Debug", "CheckSyntax",
    "MacroStepper", "Profile", "RunWithCoverage", "ChooseLanguage", "SearchDocs",
    "ClearInteractions", "CreateExecutable", "InstallPackage", "UpdatePackage", "RemovePackage",
    "ShowPackages", "ShowLog", "ReportProblem", "Revert", "SaveInteractions", "Print",
    "ModuleBrowser", "RunTests", "InsertLambda", "InsertImage", "CommentOutWithBox",
    "CommentOutWithDatum", "ReindentAll", "ReindentWithStyleGuide", "Settings",
    "KeyboardShortcuts", "About", "CheckForUpdates", "RestartToUpdate", "WhatsNew",
};

// Position of each command's record in the table, indexed by value.
constexpr std::array<std::uint8_t, kCommandCount> kPosition = [] {
    std::array<std::uint8_t, kCommandCount> pos{};
    for (std::size_t i = 0; i < kTable.size(); ++i) pos[std::size_t(kTable[i].command)] = std::uint8_t(i);
    return pos;
}();

constexpr std::array<std::string_view, 38> kKeySymbols{
    "A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M", "N", "O", "P", "Q", "R", "S",
    "T", "U", "V", "W", "X", "Y", "Z", "0", "1", "2", ".", "/", ";", ",", "=", "-", "`", "Tab", "F8",
};
static_assert(kKeySymbols.size() == std::size_t(Key::F8) + 1);

}  // namespace

std::span<const CommandInfo> table() { return kTable; }

const CommandInfo& info(Command c) { return kTable[kPosition[std::size_t(c)]]; }

std::string_view name(Command c) { return kNames[std::size_t(c)]; }

std::optional<Command> from_name(std::string_view text) {
    for (const auto& rec : kTable)
        if (name(rec.command) == text) return rec.command;
    return std::nullopt;
}

std::optional<Command> from_name_or_label(std::string_view text) {
    if (auto c = from_name(text)) return c;
    for (const auto& rec : kTable)
        if (rec.label == text) return rec.command;
    return std::nullopt;
}

std::string shortcut_label(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    bool ctrl = false, alt = false, shift = false;
    std::size_t i = 0;
    while (i < text.size()) {
        const std::string_view rest = text.substr(i);
        if (rest.starts_with("\u2318") || rest.starts_with("\u2303")) {
            ctrl = true;
        } else if (rest.starts_with("\u2325")) {
            alt = true;
        } else if (rest.starts_with("\u21E7")) {
            shift = true;
        } else {
            if (ctrl) out += "Ctrl+";
            if (alt) out += "Alt+";
            if (shift) out += "Shift+";
            ctrl = alt = shift = false;
            // One character: a lead byte and its continuation bytes (a stray
            // byte counts as one character of its own).
            std::size_t n = 1;
            if ((static_cast<unsigned char>(rest[0]) & 0xC0) == 0xC0)
                while (n < rest.size() && n < 4 && (static_cast<unsigned char>(rest[n]) & 0xC0) == 0x80) ++n;
            out.append(rest.substr(0, n));
            i += n;
            continue;
        }
        i += 3;  // every glyph is three bytes long
    }
    return out;
}

std::string_view key_symbol(Key k) { return kKeySymbols[std::size_t(k)]; }

std::string format_shortcut(const Shortcut& s) {
    std::string text;
    if (s.ctrl) text += "\u2303";
    if (s.alt) text += "\u2325";
    if (s.shift) text += "\u21E7";
    if (s.command || s.mac_cmd) text += "\u2318";
    text += key_symbol(s.key);
    return shortcut_label(text);
}

std::vector<const CommandInfo*> shortcut_order() {
    std::vector<const CommandInfo*> out;
    for (const auto& rec : kTable)
        if (rec.shortcut) out.push_back(&rec);
    std::stable_sort(out.begin(), out.end(), [](const CommandInfo* a, const CommandInfo* b) {
        return a->shortcut->modifier_count() > b->shortcut->modifier_count();
    });
    return out;
}

bool shortcut_matches(const Shortcut& s, HeldModifiers held, Key key) {
    if (s.key != key) return false;
    const bool wants_ctrl = s.ctrl || s.command || s.mac_cmd;
    if (wants_ctrl != (held.ctrl || held.command)) return false;
    if (s.alt && !held.alt) return false;
    if (s.shift && !held.shift) return false;
    return true;
}

std::optional<Command> command_for_key(HeldModifiers held, Key key) {
    for (const CommandInfo* rec : shortcut_order())
        if (shortcut_matches(*rec->shortcut, held, key)) return rec->command;
    return std::nullopt;
}

WhatsNewGate whats_new_gate(Command c) {
    switch (c) {
        case Command::CloseTab:
            return WhatsNewGate::ClosePage;
        case Command::Palette:
        case Command::SelectTheme:
        case Command::ReportProblem:
        case Command::Settings:
        case Command::KeyboardShortcuts:
        case Command::About:
        case Command::CheckForUpdates:
        case Command::RestartToUpdate:
        case Command::WhatsNew:
            return WhatsNewGate::KeepPage;
        default:
            return WhatsNewGate::LeavePage;
    }
}

bool refused_when_read_only(Command c) {
    switch (c) {
        case Command::ChooseLanguage:
        case Command::InsertLambda:
        case Command::CommentOutWithBox:
        case Command::CommentOutWithDatum:
        case Command::ReindentAll:
        case Command::ReindentWithStyleGuide:  // it edits the text like the others
            return true;
        default:
            return false;
    }
}

bool is_racket_command(Command c) {
    switch (c) {
        case Command::Run:
        case Command::Break:
        case Command::Kill:
        case Command::Stepper:
        case Command::Visualize:
        case Command::Debug:
        case Command::CheckSyntax:
        case Command::MacroStepper:
        case Command::Profile:
        case Command::RunWithCoverage:
        case Command::ChooseLanguage:
        case Command::SearchDocs:
        case Command::ClearInteractions:
        case Command::CreateExecutable:
        case Command::InstallPackage:
        case Command::UpdatePackage:
        case Command::RemovePackage:
        case Command::ShowPackages:
        case Command::ShowLog:
        case Command::SaveInteractions:
        case Command::ModuleBrowser:
        case Command::RunTests:
            return true;
        default:
            return false;
    }
}

std::optional<std::size_t> cycle_index(std::size_t active, std::size_t count, bool forward) {
    if (count == 0) return std::nullopt;
    if (active >= count) active = 0;
    return forward ? (active + 1) % count : (active + count - 1) % count;
}

std::optional<std::pair<std::size_t, std::size_t>> next_problem(
    std::size_t caret, std::vector<std::pair<std::size_t, std::size_t>> ranges) {
    if (ranges.empty()) return std::nullopt;
    std::sort(ranges.begin(), ranges.end());
    for (const auto& r : ranges)
        if (r.first > caret) return r;
    return ranges.front();
}

std::optional<std::string> style_guide_notice(std::size_t left_as_is) {
    if (left_as_is == 0) return std::nullopt;
    const std::string forms = left_as_is == 1 ? "1 form" : std::to_string(left_as_is) + " forms";
    return "Left " + forms + " as they were: fix the unmatched brackets first.";
}

std::string_view vim_mode_notice(bool on) {
    return on ? "Vim mode on: Space shows the leader keys, : opens commands" : "Vim mode off";
}

std::size_t style_guide_width(const Settings& settings) {
    return settings.wrap_guide_column ? std::size_t(*settings.wrap_guide_column) : 102;
}

std::string image_read_notice(std::string_view shown_path) {
    return "Could not read " + std::string(shown_path) + " as an image.";
}

std::string print_failed_notice(std::string_view error) {
    return "Could not prepare printing: " + std::string(error);
}

Result<PngImage> read_image_file(const std::string& path) {
    auto bytes = platform::read_file(path);
    if (!bytes) return fail(image_read_notice(path));
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes->data());
    auto image = reload_images::from_image_bytes({data, bytes->size()});
    if (!image) return fail(image_read_notice(path));
    return std::move(*image);
}

namespace {
constexpr std::string_view kRacketExtensions[] = {"rkt", "rktl", "rktd", "scrbl", "ss", "scm"};
constexpr std::string_view kAllFiles[] = {"*"};
constexpr std::string_view kImageExtensions[] = {"png", "jpg", "jpeg", "gif", "bmp", "webp"};
constexpr FileFilter kOpenFilters[] = {{"Racket", kRacketExtensions}, {"All files", kAllFiles}};
constexpr FileFilter kImageFilter{"Images", kImageExtensions};
}  // namespace

std::span<const FileFilter> open_file_filters() { return kOpenFilters; }

const FileFilter& image_file_filter() { return kImageFilter; }

std::filesystem::path prompt_target_folder(const std::optional<std::filesystem::path>& document,
                                           const std::filesystem::path& project_root) {
    if (!document || !document->has_parent_path()) return project_root;
    const std::filesystem::path parent = document->parent_path().lexically_normal();
    const std::filesystem::path root = project_root.lexically_normal();
    auto p = parent.begin();
    for (auto r = root.begin(); r != root.end(); ++r, ++p) {
        if (r->empty() && std::next(r) == root.end()) break;  // trailing separator
        if (p == parent.end() || *p != *r) return project_root;
    }
    return document->parent_path();
}

}  // namespace commands

namespace app {

LanguageChoice default_language_choice(const Settings& settings) {
    LanguageChoice choice;
    choice.language = settings.usable_default_language();
    choice.settings = settings.default_language_settings.value_or(TeachingSettings::for_language(choice.language));
    return choice;
}

}  // namespace app

}  // namespace nv
