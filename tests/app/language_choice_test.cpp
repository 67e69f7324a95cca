/*
 * Checks the language dialog in two layers. The model tests need no App: they query the per-level
 * option lists, groups and teachpack table, and drive a State that pairs the current settings with
 * a remembered list of language and settings. The App tests then check how a State gets in and
 * out: opening builds it from the active document, and accepting writes it to that document and to
 * the defaults. In the State tests order matters, because edits to s.settings are stored when
 * switch_language leaves the level, so each expectation depends on the switches before it.
 */
#include "app/language_choice.h"

#include <gtest/gtest.h>

#include "app/app.h"
#include "app_fixture.h"

namespace nv {
namespace {

namespace ld = language_dialog;
using L = Language;
using P = PrintingStyle;
using S = ld::Switch;

TEST(LanguageDialogModel, OptionsPerLevel) {
    struct Case {
        Language lang;
        std::vector<PrintingStyle> styles;
        std::vector<ld::Switch> switches;
        bool stepper;
    };
    // Beginner alone among the teaching levels lacks Quasiquote, ShowSharing starts at
    // Intermediate, and the Sdp levels drop Print, TrueFalseEmpty and Tracing. The lists are
    // compared in order, so moving a radio or checkbox fails here too.
    const std::vector<Case> cases = {
        {L::Beginner, {P::Constructor, P::Write, P::Print}, {S::InsertNewlines, S::TrueFalseEmpty, S::Tracing}, true},
        {L::BeginnerAbbr, {P::Constructor, P::Quasiquote, P::Write, P::Print},
         {S::InsertNewlines, S::TrueFalseEmpty, S::Tracing}, true},
        {L::Intermediate, {P::Constructor, P::Quasiquote, P::Write, P::Print},
         {S::ShowSharing, S::InsertNewlines, S::TrueFalseEmpty, S::Tracing}, true},
        {L::IntermediateLambda, {P::Constructor, P::Quasiquote, P::Write, P::Print},
         {S::ShowSharing, S::InsertNewlines, S::TrueFalseEmpty, S::Tracing}, true},
        {L::Advanced, {P::Constructor, P::Quasiquote, P::Write, P::Print},
         {S::ShowSharing, S::InsertNewlines, S::TrueFalseEmpty, S::Tracing}, false},
        {L::SdpBeginner, {P::Constructor, P::Quasiquote, P::Write}, {S::ShowSharing, S::InsertNewlines}, true},
        {L::SdpVanilla, {P::Constructor, P::Quasiquote, P::Write}, {S::ShowSharing, S::InsertNewlines}, true},
        {L::SdpAdvanced, {P::Constructor, P::Quasiquote, P::Write}, {S::ShowSharing, S::InsertNewlines}, false},
        {L::Module, {}, {}, false},
        {L::R5rs, {}, {}, false},
        {L::PrettyBig, {}, {}, false},
    };
    for (const Case& c : cases) {
        // All levels share the assertions below, so the trace names the one that failed.
        SCOPED_TRACE(std::string(ld::display_name(c.lang)));
        const auto styles = ld::printing_style_choices(c.lang);
        EXPECT_EQ(std::vector<PrintingStyle>(styles.begin(), styles.end()), c.styles);
        const auto sw = ld::switches(c.lang);
        EXPECT_EQ(std::vector<ld::Switch>(sw.begin(), sw.end()), c.switches);
        EXPECT_EQ(ld::shows_stepper_hint(c.lang), c.stepper);
        // An empty style list marks a language as non-teaching, which holds for Module, R5rs and
        // PrettyBig.
        EXPECT_EQ(ld::is_teaching(c.lang), !c.styles.empty());
        // Each level offers its own default printing style.
        if (!c.styles.empty()) {
            // Without the guard the search would fail for languages with an empty list. For the
            // others, a default missing from the choices would open the dialog with no style
            // selected.
            EXPECT_NE(std::find(styles.begin(), styles.end(), TeachingSettings::for_language(c.lang).printing_style),
                      styles.end());
        }
    }
    // "traditional write" is offered by no level.
    for (int v = 0; v <= 10; ++v)
        for (PrintingStyle s : ld::printing_style_choices(static_cast<Language>(v))) EXPECT_NE(s, P::TradWrite);
    // The label exists although the loop above finds the style at none of the eleven levels,
    // values 0 to 10.
    EXPECT_EQ(ld::label(P::TradWrite), "traditional write");
    EXPECT_EQ(ld::label(S::TrueFalseEmpty), "Print true/false/empty instead of #true/#false/'()");
}

TEST(LanguageDialogModel, GroupsShowTeachingHeadingOnce) {
    std::vector<std::string_view> headings, subheadings;
    std::vector<Language> order;
    std::string_view previous;
    for (const ld::LanguageGroup& g : ld::groups()) {
        // A heading is recorded only when it differs from the one before, so groups under the same
        // heading must be adjacent. Four groups thus give three headings, while each keeps its own
        // subheading.
        if (g.heading != previous) headings.push_back(g.heading);
        previous = g.heading;
        subheadings.push_back(g.subheading);
        order.insert(order.end(), g.languages.begin(), g.languages.end());
    }
    EXPECT_EQ(headings, (std::vector<std::string_view>{"The Racket Language", "Teaching Languages", "Other Languages"}));
    EXPECT_EQ(subheadings,
              (std::vector<std::string_view>{"", "How to Design Programs", "DeinProgramm", "Legacy Languages"}));
    ASSERT_EQ(order.size(), 11u);
    // Flattening the groups must give the enum values 0 to 10 in order, which also proves that no
    // language is missing or listed twice.
    for (std::size_t i = 0; i < order.size(); ++i) EXPECT_EQ(order[i], static_cast<Language>(i));
    EXPECT_EQ(ld::display_name(L::SdpBeginner), "Schreibe Dein Programm! - Anfänger");
    EXPECT_EQ(ld::description(L::PrettyBig), "Racket plus the HtDP teachpacks (legacy)");
}

TEST(LanguageDialogModel, UnlistedTeachpacksAndDisplayNames) {
    const auto table = ld::teachpack_table();
    ASSERT_EQ(table.size(), 12u);
    EXPECT_EQ(ld::collect_unlisted(table, {}).size(), 12u);

    const std::string image = R"((lib "image.rkt" "teachpack" "2htdp"))";
    const auto without_image = ld::collect_unlisted(table, {image});
    ASSERT_EQ(without_image.size(), 11u);
    EXPECT_EQ(without_image.front().name, "2htdp/universe");
    EXPECT_EQ(ld::teachpack_display_name(image), "2htdp/image");

    // A text read from a file header that no entry has: shown as stored,
    // and it hides no menu entry.
    const std::string odd = R"((lib "image.rkt" "teachpack"  "2htdp"))";
    // The two spaces before "2htdp" are the only difference from the image entry: entries match by
    // exact text, not by parsed meaning.
    EXPECT_EQ(ld::collect_unlisted(table, {odd}).size(), 12u);
    EXPECT_EQ(ld::teachpack_display_name(odd), odd);

    std::vector<std::string> all;
    for (const auto& e : table) all.emplace_back(e.lib);
    EXPECT_TRUE(ld::collect_unlisted(table, all).empty());
    // The list was copied in table order, so dropping index 5 leaves exactly that table entry
    // unlisted.
    all.erase(all.begin() + 5);
    const auto back = ld::collect_unlisted(table, all);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].name, "2htdp/planetcute");
}

// The two exponent variants give nullopt instead of their plain counterparts, so the dialog
// doesn't present a style the settings do not hold.
TEST(LanguageDialogModel, FractionStylesWithExponentShowNoRadio) {
    using F = FractionStyle;
    EXPECT_EQ(ld::shown_fraction(F::MixedFraction), F::MixedFraction);
    EXPECT_EQ(ld::shown_fraction(F::RepeatingDecimal), F::RepeatingDecimal);
    EXPECT_EQ(ld::shown_fraction(F::MixedFractionE), std::nullopt);
    EXPECT_EQ(ld::shown_fraction(F::RepeatingDecimalE), std::nullopt);
}

TEST(LanguageDialogModel, SwitchingRemembersSettingsPerLanguage) {
    // A Beginner document whose output style was changed.
    TeachingSettings doc = TeachingSettings::for_language(L::Beginner);
    doc.printing_style = P::Print;
    ld::State s = ld::open_state(L::Beginner, doc);
    // Opening already remembers the document's own pair, which lets a later return to Beginner
    // bring back the changed style.
    ASSERT_EQ(s.remembered.size(), 1u);

    ld::switch_language(s, L::Advanced);
    // Advanced has no remembered pair yet, so its defaults are loaded.
    EXPECT_EQ(s.settings, TeachingSettings::for_language(L::Advanced));
    EXPECT_TRUE(s.settings.show_sharing);
    ld::switch_language(s, L::Beginner);
    EXPECT_EQ(s.settings, doc);

    // An edit to each of two levels survives visits to the other.
    ld::switch_language(s, L::Intermediate);
    s.settings.tracing = true;
    ld::switch_language(s, L::Advanced);
    s.settings.insert_newlines = false;
    ld::switch_language(s, L::Intermediate);
    EXPECT_TRUE(s.settings.tracing);
    ld::switch_language(s, L::Advanced);
    EXPECT_FALSE(s.settings.insert_newlines);
    // Tracing was turned on at Intermediate only, so it must not leak into Advanced.
    EXPECT_FALSE(s.settings.tracing);
    // One pair per language, in the order first stored.
    std::vector<Language> stored;
    for (const auto& [l, _] : s.remembered) stored.push_back(l);
    // Beginner comes from opening, Advanced from the first switch and Intermediate from the later
    // one. Going back to a level updates its pair in place and adds no second one.
    EXPECT_EQ(stored, (std::vector<Language>{L::Beginner, L::Advanced, L::Intermediate}));

    // Choosing the current language changes nothing.
    const ld::State before = s;
    ld::switch_language(s, L::Advanced);
    EXPECT_EQ(s, before);
}

TEST(LanguageDialogModel, RevertReplacesOnlyTheCurrentSettings) {
    TeachingSettings doc = TeachingSettings::for_language(L::Intermediate);
    doc.tracing = true;
    doc.teachpacks = {R"((lib "image.rkt" "teachpack" "2htdp"))"};
    ld::State s = ld::open_state(L::Intermediate, doc);
    ld::revert(s);
    EXPECT_EQ(s.settings, TeachingSettings::for_language(L::Intermediate));
    EXPECT_EQ(s.remembered.front().second, doc);  // not touched by the revert
    // Leaving the level stores the reverted settings.
    ld::switch_language(s, L::Module);
    // Going through Module forces a store and a reload. Had the revert not been stored on leaving,
    // the document's tracing and teachpack would come back here.
    ld::switch_language(s, L::Intermediate);
    EXPECT_EQ(s.settings, TeachingSettings::for_language(L::Intermediate));
}

// The arguments are the outcome so far, then Escape, then Enter. True accepts, false cancels and
// nullopt leaves the dialog open. A key overrides an earlier outcome, and without a key that
// outcome passes through.
TEST(LanguageDialogModel, EnterWinsOverEscape) {
    EXPECT_EQ(ld::outcome_after_keys(std::nullopt, true, true), true);
    EXPECT_EQ(ld::outcome_after_keys(std::nullopt, true, false), false);
    EXPECT_EQ(ld::outcome_after_keys(true, true, false), false);
    EXPECT_EQ(ld::outcome_after_keys(false, false, true), true);
    EXPECT_EQ(ld::outcome_after_keys(false, false, false), false);
    EXPECT_EQ(ld::outcome_after_keys(std::nullopt, false, false), std::nullopt);
}

// Tests in one GoogleTest suite must share a fixture class, so those that need an App get a suite
// apart from the plain model tests.
class LanguageDialogApp : public testing::AppFixture {};

TEST_F(LanguageDialogApp, OpensOnTheActiveDocument) {
    App& app = make();
    // Clears toasts raised during startup, so that the count below covers only the dialog's
    // notice.
    app.toasts.clear();
    ld::open(app);
    EXPECT_TRUE(overlay_is_none(app.overlay));
    ASSERT_EQ(app.toasts.size(), 1u);
    EXPECT_EQ(app.toasts.back().message, ld::kNoDocumentNotice);

    app.new_file();
    OpenDocument& doc = *app.active_document();
    doc.language = L::SdpVanilla;
    doc.teaching_settings = TeachingSettings::for_language(L::SdpVanilla);
    doc.teaching_settings.show_sharing = true;
    // The command has to replace an overlay that is already open, here the command palette.
    app.overlay = PaletteState::open(PaletteMode::Commands);
    app.run_command(Command::ChooseLanguage);
    const auto* s = std::get_if<overlays::LanguageDialog>(&app.overlay);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(*s, ld::open_state(L::SdpVanilla, doc.teaching_settings));
}

TEST_F(LanguageDialogApp, OkAppliesAndBecomesTheDefault) {
    App& app = make({file("a.rkt", "#lang racket\n\n(define x 1)\n")});
    ASSERT_NE(app.active_document(), nullptr);
    ld::State s = ld::open_state(L::Module, TeachingSettings{});
    ld::switch_language(s, L::Beginner);
    s.settings.tracing = true;
    gui_.time = 50.0;
    // A program of the old language, still running.
    auto [tx, rx] = make_channel<RunEvent>(4);
    // Empty ProcessParts and the channel's receiving end give the document a runner without
    // launching Racket.
    app.active_document()->racket.runner.emplace(RunnerProcess(ProcessParts{}, std::move(rx)));
    app.active_document()->racket.running = true;
    ld::accept(app, s);
    const OpenDocument& doc = *app.active_document();
    EXPECT_FALSE(doc.racket.runner.has_value()) << "the old language's program must end";
    EXPECT_FALSE(doc.racket.running);
    EXPECT_EQ(doc.language, L::Beginner);
    EXPECT_EQ(doc.teaching_settings, s.settings);
    // The "#lang racket" line and the blank line after it are gone from the buffer; only the
    // program text remains.
    EXPECT_EQ(doc.editor.document.buffer.text(), "(define x 1)\n");
    EXPECT_EQ(app.settings.default_language, "beginner");
    EXPECT_EQ(app.settings.default_language_settings, s.settings);
    // The save is due 0.4 after the GUI time, 50.0 + 0.4 = 50.4. If none was scheduled,
    // value_or(0) makes the comparison fail.
    EXPECT_DOUBLE_EQ(app.settings_save_at.value_or(0), 50.4);
}

TEST_F(LanguageDialogApp, ReadOnlyOkChangesNothingAndSaysSo) {
    App& app = make({file("a.rkt", "#lang racket\n(a)\n")});
    OpenDocument& doc = *app.active_document();
    doc.editor.read_only = true;
    app.toasts.clear();
    const Settings before = app.settings;
    // Compared with its earlier value, not with nullopt, since a save may already be pending from
    // startup.
    const auto save_at = app.settings_save_at;
    ld::State s = ld::open_state(L::Module, doc.teaching_settings);
    ld::switch_language(s, L::Advanced);
    ld::accept(app, s);
    // A refused change must not become the default for new files either, so the settings are
    // checked as well as the document.
    EXPECT_EQ(app.settings, before);
    EXPECT_EQ(app.settings_save_at, save_at);
    EXPECT_EQ(doc.language, L::Module);
    EXPECT_EQ(doc.editor.document.buffer.text(), "#lang racket\n(a)\n");
    ASSERT_EQ(app.toasts.size(), 1u);
    EXPECT_EQ(app.toasts.back().message, ld::kReadOnlyNotice);
    EXPECT_EQ(app.toasts.back().kind, ToastKind::Error);
}

}  // namespace
}  // namespace nv
