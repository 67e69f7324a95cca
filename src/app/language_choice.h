#pragma once

// The Choose Language dialog as data: the languages it lists and how they
// are grouped, the options each teaching level offers, the known teachpacks,
// switching between languages with the settings left behind remembered, and
// what opening and OK do to the App. The drawing is ui/language_dialog.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/overlay.h"
#include "racket/lang.h"

namespace nv {
class App;
}

namespace nv::language_dialog {

using State = overlays::LanguageDialog;

// The notice when OK meets a read-only tab.
inline constexpr std::string_view kReadOnlyNotice = "Language not changed: this tab is read-only.";
// The notice when the command finds no document.
inline constexpr std::string_view kNoDocumentNotice = "Open a Racket file first";

// The name and the one-line description shown in the list and on top of
// the details pane.
std::string_view display_name(Language lang);
std::string_view description(Language lang);

// The HtDP and DeinProgramm levels: the only ones with options.
bool is_teaching(Language lang);

struct LanguageGroup {
    std::string_view heading;
    std::string_view subheading;  // empty for none
    std::span<const Language> languages;
};
// The list's groups in display order.
std::span<const LanguageGroup> groups();

// The radio label of a printing style.
std::string_view label(PrintingStyle style);
// The printing styles a teaching level offers, in display order; empty for
// the other languages.
std::span<const PrintingStyle> printing_style_choices(Language lang);

// The fraction radio shown selected for a style: none for the two "-e"
// styles a file header can bring, which only a click replaces.
std::optional<FractionStyle> shown_fraction(FractionStyle style);

// The on/off options below the output syntax, besides "Case sensitive".
enum class Switch : std::uint8_t { ShowSharing, InsertNewlines, TrueFalseEmpty, Tracing };
std::string_view label(Switch s);
// The switches a teaching level shows, in display order.
std::span<const Switch> switches(Language lang);
bool& flag(TeachingSettings& settings, Switch s);

// Whether the algebraic stepper supports the level (the hint under the
// teachpacks).
bool shows_stepper_hint(Language lang);

struct TeachpackEntry {
    std::string_view name;
    std::string_view lib;  // the library form stored in the settings and headers
};
// The known teachpacks in menu order.
std::span<const TeachpackEntry> teachpack_table();
// The entries of `table`, in order, whose library form is not in `present`.
std::vector<TeachpackEntry> collect_unlisted(std::span<const TeachpackEntry> table,
                                             const std::vector<std::string>& present);
// The known name of a stored teachpack, else the stored text itself.
std::string_view teachpack_display_name(std::string_view lib);

// The state when the dialog opens on a document in `lang` with `settings`:
// that language remembered with the document's settings.
State open_state(Language lang, const TeachingSettings& settings);

// Leaves the current language for `to`: the settings left behind are
// remembered, and `to` gets its remembered settings or its defaults.
// Choosing the current language changes nothing.
void switch_language(State& state, Language to);

// "Revert to Language Defaults": the current settings only; what was
// remembered stays.
void revert(State& state);

// The outcome of a frame from what the dialog reported and the two keys:
// Escape cancels, and Enter accepts after it, so Enter wins. True is OK.
std::optional<bool> outcome_after_keys(std::optional<bool> dialog, bool escape, bool enter);

// The ChooseLanguage command: the dialog on the active document, replacing
// any overlay; with no document, a notice instead.
void open(App& app);

// OK: the choice becomes the default of new documents and is applied to
// the active document. A read-only tab keeps its language and the settings
// stay as they were; the user is told so.
void accept(App& app, State state);

}  // namespace nv::language_dialog
