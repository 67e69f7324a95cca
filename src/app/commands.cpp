/*
 * Answers questions about commands without carrying any out: finding one by name, label or key
 * press, writing its shortcut, sorting commands into groups, and working out values their handlers
 * need. Look-ups walk table() in its order; a key press goes through shortcut_order and
 * shortcut_matches to the first fit. Apart from read_image_file, which reads from disk, the
 * functions compute their results from arguments and constant data.
 */
#include "app/commands.h"

#include <algorithm>
#include <iterator>
#include <array>

#include "app/images.h"
#include "config/settings.h"
#include "platform/fs.h"

namespace nv {

int Shortcut::modifier_count() const {
    return int(alt) + int(ctrl) + int(shift) + int(command || mac_cmd);
}

namespace commands {
namespace {

// Indexed by the value of Key, so the order must be that of the enumeration. The assertion below
// compares only the size (F8 is 37, hence 38), not the order.
constexpr std::array<std::string_view, 38> kKeySymbols{
    "A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M", "N", "O", "P", "Q", "R", "S",
    "T", "U", "V", "W", "X", "Y", "Z", "0", "1", "2", ".", "/", ";", ",", "=", "-", "`", "Tab", "F8",
};
static_assert(kKeySymbols.size() == std::size_t(Key::F8) + 1);

}  // namespace

std::string_view name(Command c) { return info(c).name; }

std::optional<Command> from_name(std::string_view text) {
    for (const auto& rec : table())
        if (rec.name == text) return rec.command;
    return std::nullopt;
}

std::optional<Command> from_name_or_label(std::string_view text) {
    // Names are tried over the whole table first, so a label that equals another command's name
    // never wins.
    if (auto c = from_name(text)) return c;
    for (const auto& rec : table())
        if (rec.label == text) return rec.command;
    return std::nullopt;
}

// Modifier glyphs only set flags; the next other character writes the flags out in fixed order and
// clears them. So ⇧⌘P becomes Ctrl+Shift+P, and a ⌘ at the end of the text leaves nothing.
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
            // Both top bits set mark a lead byte, and 10 in the top bits a continuation byte. For
            // é (C3 A9) n grows to 2; the limit of 4 is the longest UTF-8 sequence.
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
    // Control and command both end up as Ctrl+, written once even when both are set.
    if (s.command || s.mac_cmd) text += "\u2318";
    text += key_symbol(s.key);
    return shortcut_label(text);
}

std::vector<const CommandInfo*> shortcut_order() {
    // The pointers refer to rows of table() and copy nothing, so they rely on the table staying in
    // place.
    std::vector<const CommandInfo*> out;
    for (const auto& rec : table())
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

// A command not listed here leaves the page, so a new one that should keep it active needs its own
// case.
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

// New commands are allowed by default; one that edits the text has to be added here to be refused.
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
    // Adding count before subtracting keeps the unsigned value from wrapping below zero: from 0 of
    // 3 entries, backward gives (0 + 3 - 1) % 3 = 2.
    return forward ? (active + 1) % count : (active + count - 1) % count;
}

std::optional<std::pair<std::size_t, std::size_t>> next_problem(
    std::size_t caret, std::vector<std::pair<std::size_t, std::size_t>> ranges) {
    if (ranges.empty()) return std::nullopt;
    // Sorts the function's own copy. With ranges (5, 9) and (12, 14), a caret at 5 picks (12, 14),
    // since a start at the caret does not count, and a caret at 20 wraps round to (5, 9).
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

Result<PngImage> read_image_file(const std::string& path) {
    auto bytes = platform::read_file(path);
    if (!bytes) return fail(image_read_notice(path));
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes->data());
    auto image = images::from_image_bytes({data, bytes->size()});
    if (!image) return fail(image_read_notice(path));
    return std::move(*image);
}

namespace {
// These arrays have static storage because FileFilter and the span from open_file_filters only
// point at them.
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
    // Normalising removes . and .. by text alone, without following symbolic links. Comparing
    // whole components keeps /a/bc from counting as inside /a/b.
    const std::filesystem::path parent = document->parent_path().lexically_normal();
    const std::filesystem::path root = project_root.lexically_normal();
    auto p = parent.begin();
    for (auto r = root.begin(); r != root.end(); ++r, ++p) {
        // A root written /a/b/ ends in an empty component that the parent path need not have;
        // without this exit it would fail the comparison below.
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
    // Uses the language chosen on the line above for the fallback, so the two assignments must
    // keep this order.
    choice.settings = settings.default_language_settings.value_or(TeachingSettings::for_language(choice.language));
    return choice;
}

}  // namespace app

}  // namespace nv
