/*
 * Keeps the dialog's choices in constant tables and picks from them by language, so the spans
 * handed out refer to static storage. A dialog run starts with open, which copies the active
 * document's language and settings into a state. switch_language and revert then change only that
 * state, moving settings in and out of its remembered list. Nothing reaches the application
 * settings or the document until accept, which stores the choice, schedules the settings write and
 * passes the choice on to racket_ui.
 */
#include "app/language_choice.h"

#include <algorithm>
#include <array>
#include <utility>

#include "app/app.h"
#include "app/racket_ui.h"
#include "racket/metadata_header.h"

namespace nv::language_dialog {

namespace {

struct Texts {
    std::string_view name, description;
};

// Indexed by the numeric value of Language, so the rows must keep the enum's order. A misplaced
// row still compiles but shows the wrong name and description.
constexpr std::array<Texts, 11> kTexts = {{
    {"The Racket Language", "Start your program with #lang to choose a dialect, for example #lang racket"},
    {"Beginning Student", "define, cond, structs, constants, and primitives"},
    {"Beginning Student with List Abbreviations", "Beginner, with list style printing in the REPL"},
    {"Intermediate Student", "Beginner plus lexical scope"},
    {"Intermediate Student with lambda", "Intermediate plus higher-order functions"},
    {"Advanced Student", "Intermediate plus lambda and mutation"},
    {"Schreibe Dein Programm! - Anfänger", "Definitions, conditionals, records, and signatures"},
    {"Schreibe Dein Programm!", "Anfänger plus higher-order functions and lists"},
    {"Schreibe Dein Programm! - fortgeschritten", "Plus quote, symbols, and mutation"},
    {"R5RS", "Scheme as described by the Revised5 Report"},
    {"Pretty Big", "Racket plus the HtDP teachpacks (legacy)"},
}};

using L = Language;
// This array and the three after it are named constants because LanguageGroup stores only a span,
// which needs storage that outlives it.
constexpr std::array<Language, 1> kRacket = {L::Module};
constexpr std::array<Language, 5> kHtdp = {L::Beginner, L::BeginnerAbbr, L::Intermediate, L::IntermediateLambda,
                                           L::Advanced};
constexpr std::array<Language, 3> kSdp = {L::SdpBeginner, L::SdpVanilla, L::SdpAdvanced};
constexpr std::array<Language, 2> kLegacy = {L::R5rs, L::PrettyBig};

constexpr std::array<LanguageGroup, 4> kGroups = {{
    {"The Racket Language", "", kRacket},
    {"Teaching Languages", "How to Design Programs", kHtdp},
    {"Teaching Languages", "DeinProgramm", kSdp},
    {"Other Languages", "Legacy Languages", kLegacy},
}};

using P = PrintingStyle;
// Beginner lacks Quasiquote, and the DeinProgramm levels lack Print. TradWrite is in none of these
// lists, although label() has a text for it.
constexpr std::array<PrintingStyle, 3> kBeginnerStyles = {P::Constructor, P::Write, P::Print};
constexpr std::array<PrintingStyle, 4> kHtdpStyles = {P::Constructor, P::Quasiquote, P::Write, P::Print};
constexpr std::array<PrintingStyle, 3> kSdpStyles = {P::Constructor, P::Quasiquote, P::Write};

using S = Switch;
constexpr std::array<Switch, 3> kBeginnerSwitches = {S::InsertNewlines, S::TrueFalseEmpty, S::Tracing};
constexpr std::array<Switch, 4> kIntermediateSwitches = {S::ShowSharing, S::InsertNewlines, S::TrueFalseEmpty,
                                                         S::Tracing};
constexpr std::array<Switch, 2> kSdpSwitches = {S::ShowSharing, S::InsertNewlines};

// The library forms are the ones other tools write into file headers, so
// they stay as they are even where a collection has moved.
constexpr std::array<TeachpackEntry, 12> kTeachpacks = {{
    {"2htdp/image", R"((lib "image.rkt" "teachpack" "2htdp"))"},
    {"2htdp/universe", R"((lib "universe.rkt" "teachpack" "2htdp"))"},
    {"2htdp/batch-io", R"((lib "batch-io.rkt" "teachpack" "2htdp"))"},
    {"2htdp/abstraction", R"((lib "abstraction.rkt" "teachpack" "2htdp"))"},
    {"2htdp/itunes", R"((lib "itunes.rkt" "teachpack" "2htdp"))"},
    {"2htdp/planetcute", R"((lib "planetcute.rkt" "teachpack" "2htdp"))"},
    {"2htdp/web-io", R"((lib "web-io.rkt" "teachpack" "2htdp"))"},
    {"htdp/dir", R"((lib "dir.rkt" "teachpack" "htdp"))"},
    {"htdp/draw", R"((lib "draw.rkt" "teachpack" "htdp"))"},
    {"htdp/guess", R"((lib "guess.rkt" "teachpack" "htdp"))"},
    {"htdp/hangman", R"((lib "hangman.rkt" "teachpack" "htdp"))"},
    {"htdp/matrix", R"((lib "matrix.rkt" "teachpack" "htdp"))"},
}};

const Texts& texts(Language lang) {
    // A value outside the table falls back to row 0; a negative one becomes huge in the cast and
    // takes the same path.
    const auto i = static_cast<std::size_t>(lang);
    return kTexts[i < kTexts.size() ? i : 0];
}

// Returns null for a language with no entry yet. The pointer refers into state.remembered, so use
// it before anything is added to that list.
TeachingSettings* remembered_for(State& state, Language lang) {
    for (auto& [l, s] : state.remembered)
        if (l == lang) return &s;
    return nullptr;
}

}  // namespace

std::string_view display_name(Language lang) { return texts(lang).name; }
std::string_view description(Language lang) { return texts(lang).description; }

// Relies on the enum declaring the teaching levels in one unbroken run from Beginner to
// SdpAdvanced. A new level must go between those two, and any other language outside them.
bool is_teaching(Language lang) { return lang >= Language::Beginner && lang <= Language::SdpAdvanced; }

std::span<const LanguageGroup> groups() { return kGroups; }

std::string_view label(PrintingStyle style) {
    switch (style) {
        case P::Constructor: return "Constructor";
        case P::Quasiquote: return "Quasiquote";
        case P::Write: return "write";
        case P::TradWrite: return "traditional write";
        case P::Print: return "print";
    }
    return "";
}

// BeginnerAbbr gets the full HtDP list here, although switches() groups it with Beginner.
std::span<const PrintingStyle> printing_style_choices(Language lang) {
    switch (lang) {
        case L::Beginner: return kBeginnerStyles;
        case L::BeginnerAbbr:
        case L::Intermediate:
        case L::IntermediateLambda:
        case L::Advanced: return kHtdpStyles;
        case L::SdpBeginner:
        case L::SdpVanilla:
        case L::SdpAdvanced: return kSdpStyles;
        default: return {};
    }
}

// Only the two named styles pass. For any other the caller gets none, and the stored style is left
// as it is.
std::optional<FractionStyle> shown_fraction(FractionStyle style) {
    if (style == FractionStyle::MixedFraction || style == FractionStyle::RepeatingDecimal) return style;
    return std::nullopt;
}

std::string_view label(Switch s) {
    switch (s) {
        case S::ShowSharing: return "Show sharing in values";
        case S::InsertNewlines: return "Insert newlines in printed values";
        case S::TrueFalseEmpty: return "Print true/false/empty instead of #true/#false/'()";
        case S::Tracing: return "Tracing (show function calls)";
    }
    return "";
}

std::span<const Switch> switches(Language lang) {
    switch (lang) {
        case L::Beginner:
        case L::BeginnerAbbr: return kBeginnerSwitches;
        case L::Intermediate:
        case L::IntermediateLambda:
        case L::Advanced: return kIntermediateSwitches;
        case L::SdpBeginner:
        case L::SdpVanilla:
        case L::SdpAdvanced: return kSdpSwitches;
        default: return {};
    }
}

// Returns a reference into `settings`, so the caller can read and change the option in place, but
// only while that object lives. The final return exists because a reference cannot be empty; a
// value outside the enum lands on tracing.
bool& flag(TeachingSettings& settings, Switch s) {
    switch (s) {
        case S::ShowSharing: return settings.show_sharing;
        case S::InsertNewlines: return settings.insert_newlines;
        case S::TrueFalseEmpty: return settings.true_false_empty_as_ids;
        case S::Tracing: return settings.tracing;
    }
    return settings.tracing;
}

bool shows_stepper_hint(Language lang) { return is_teaching(lang) && lang::level_id(lang, "").has_value(); }

std::span<const TeachpackEntry> teachpack_table() { return kTeachpacks; }

// Library forms are compared as exact text, so the same teachpack written with different spacing
// in `present` still counts as unlisted. The copied entries hold views of the table's text, not
// strings of their own.
std::vector<TeachpackEntry> collect_unlisted(std::span<const TeachpackEntry> table,
                                             const std::vector<std::string>& present) {
    std::vector<TeachpackEntry> out;
    for (const TeachpackEntry& e : table)
        if (std::find(present.begin(), present.end(), e.lib) == present.end()) out.push_back(e);
    return out;
}

// For an unknown teachpack the result is a view of the argument itself, so the text behind `lib`
// must outlive it.
std::string_view teachpack_display_name(std::string_view lib) {
    for (const TeachpackEntry& e : kTeachpacks)
        if (e.lib == lib) return e.name;
    return lib;
}

State open_state(Language lang, const TeachingSettings& settings) {
    State s;
    s.language = lang;
    s.settings = settings;
    s.remembered.emplace_back(lang, settings);
    return s;
}

void switch_language(State& state, Language to) {
    if (to == state.language) return;
    // The current settings must be stored before they are overwritten below. Example: edit
    // Beginner, switch to Advanced, then back: the first switch saves the edits over Beginner's
    // entry, and the second finds them there. A language visited for the first time has no entry
    // and starts from its defaults.
    if (TeachingSettings* kept = remembered_for(state, state.language)) *kept = state.settings;
    else state.remembered.emplace_back(state.language, state.settings);
    state.language = to;
    if (const TeachingSettings* back = remembered_for(state, to)) state.settings = *back;
    else state.settings = TeachingSettings::for_language(to);
}

// Leaving the language afterwards stores these defaults over its remembered entry, so the earlier
// edits are gone from then on.
void revert(State& state) { state.settings = TeachingSettings::for_language(state.language); }

// With neither key pressed, the dialog's own report passes through, including none while it is
// still undecided. A reported cancel together with Enter gives true.
std::optional<bool> outcome_after_keys(std::optional<bool> dialog, bool escape, bool enter) {
    if (escape) dialog = false;
    if (enter) dialog = true;
    return dialog;
}

void open(App& app) {
    const OpenDocument* doc = app.active_document();
    if (!doc) {
        app.push_toast_str(kNoDocumentNotice, ToastKind::Info);
        return;
    }
    // The state holds copies, so edits in the dialog leave the document untouched.
    app.overlay = open_state(doc->language, doc->teaching_settings);
}

void accept(App& app, State state) {
    // Checked before anything is stored, so a refusal changes no default. With no active document
    // the check passes, and the choice still becomes the default.
    if (const OpenDocument* doc = app.active_document(); doc && doc->editor.read_only) {
        app.push_toast_str(kReadOnlyNotice, ToastKind::Error);
        return;
    }
    app.settings.default_language = std::string(language::id(state.language));
    // Copied here because the same settings are moved away in the last call; the order of the two
    // must stay.
    app.settings.default_language_settings = state.settings;
    app.schedule_settings_save();
    racket_ui::apply_language_choice(app, state.language, std::move(state.settings));
}

}  // namespace nv::language_dialog
