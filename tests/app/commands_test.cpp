/*
 * Pins down the command table and the free functions around it: lookup by name or label, shortcut
 * text and key matching, the What's New and read-only rules, tab and problem stepping, notices,
 * prompt folders and image reading. Table tests walk commands::table() row by row and go back
 * through info() and from_name(), so the lookups and the rows must agree. The other tests pass
 * plain values in and compare what comes out. In the settings test one Settings object is changed
 * step by step, so its expectations depend on the assignments above them. The image test alone
 * writes to disk.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>

#include "app/commands.h"
#include "kit/command_icons.h"
#include "kit/icons.h"
#include "app/images.h"
#include "config/settings.h"

namespace nv {
namespace {

TEST(CommandsTest, TableHoldsEveryCommandOnceWithUniqueNamesLabelsAndShortcuts) {
    const auto table = commands::table();
    // A wrong size ends the test here, because fixed positions up to table[73] are read below and
    // a shorter table would be read past its end.
    ASSERT_EQ(table.size(), kCommandCount);
    std::set<int> seen;
    std::set<std::string_view> names, labels;
    std::set<std::string> shortcuts;
    const std::set<std::string_view> menus{"Racket", "App", "File", "Go", "View", "Editor"};
    for (std::size_t i = 0; i < table.size(); ++i) {
        const CommandInfo& rec = table[i];
        // insert() reports false in .second when the value was already there, so a duplicate fails
        // at the row that repeats it.
        EXPECT_TRUE(seen.insert(int(rec.command)).second) << i;
        EXPECT_TRUE(names.insert(commands::name(rec.command)).second) << i;
        EXPECT_TRUE(labels.insert(rec.label).second) << rec.label;
        EXPECT_TRUE(menus.contains(rec.menu)) << rec.label;
        // U+E000 is where Unicode's private use area begins, so an ordinary letter or symbol
        // cannot pass as an icon.
        EXPECT_GE(rec.icon, 0xE000u) << rec.label;
        // Addresses are compared, not contents: info() has to hand out the table's own row and not
        // an equal copy.
        EXPECT_EQ(&commands::info(rec.command), &rec);
        EXPECT_EQ(commands::from_name(commands::name(rec.command)), rec.command);
        if (rec.shortcut) {
            EXPECT_FALSE(rec.shortcut->mac_cmd) << rec.label;
            // The formatted text is what must be unique, so two rows that would show the same keys
            // collide even if their fields were filled in differently.
            EXPECT_TRUE(shortcuts.insert(commands::format_shortcut(*rec.shortcut)).second) << rec.label;
        }
    }
    EXPECT_EQ(seen.size(), kCommandCount);
    // The set is ordered, so rbegin() is the largest enumeration value. Adding a command at the
    // end of the enumeration moves it, and this number has to follow.
    EXPECT_EQ(*seen.rbegin(), 73);

    // Spot checks on both orders: enumeration values and menu positions.
    EXPECT_EQ(int(Command::NewFile), 0);
    EXPECT_EQ(int(Command::Run), 37);
    EXPECT_EQ(int(Command::WhatsNew), 73);
    EXPECT_EQ(commands::name(Command::ReindentWithStyleGuide), "ReindentWithStyleGuide");
    EXPECT_EQ(commands::name(Command::Run), "Run");
    EXPECT_EQ(commands::name(Command::WhatsNew), "WhatsNew");
    // Row order is not enumeration order: Run has the value 37 but sits in row 0. Casting a
    // command to an index into the table would therefore pick the wrong row, and info() is the way
    // to reach it.
    EXPECT_EQ(table[0].command, Command::Run);
    EXPECT_EQ(table[25].label, "Report a Problem…");
    EXPECT_EQ(table[25].menu, "App");
    EXPECT_EQ(table[41].label, "Show in Explorer");
    EXPECT_EQ(table[65].menu, "Editor");
    EXPECT_EQ(table[73].label, "What's New");
    EXPECT_EQ(commands::info(Command::CommentOutWithDatum).icon, 0xE24Cu);
    EXPECT_EQ(commands::info(Command::Kill).icon, 0xE047u);
    // Rows whose glyph is shared with another command or differs from the
    // panel or icon of the same name.
    const std::pair<Command, char32_t> shared[] = {
        {Command::Break, 0xE034},         {Command::ReindentWithStyleGuide, 0xE663},
        {Command::ModuleBrowser, 0xE97A}, {Command::ReopenClosedTab, 0xE8B3},
        {Command::ToggleVimMode, 0xE312},
    };
    for (const auto& [command, icon] : shared)
        EXPECT_EQ(commands::info(command).icon, icon) << commands::name(command);
}

// A row without a handler would make its command do nothing, and a Racket
// row's handler would never run: the Racket tool panels take those commands.
// The icon font bakes only the listed glyphs: a row whose glyph is not
// among them draws another icon in its place.
TEST(CommandsTest, EveryRowsIconIsBaked) {
    // The two glyph lists are merged first, so an icon may come from either of them.
    std::set<char32_t> baked(std::begin(icons::kAll), std::end(icons::kAll));
    baked.insert(std::begin(icons::kCommandIcons), std::end(icons::kCommandIcons));
    for (const CommandInfo& row : commands::table())
        EXPECT_TRUE(baked.contains(row.icon)) << row.name << std::hex << " U+" << std::uint32_t(row.icon);
    // A baked glyph can still be the wrong one to show: neither Break nor RunWithCoverage may look
    // like ClearInteractions.
    EXPECT_NE(commands::info(Command::Break).icon, commands::info(Command::ClearInteractions).icon);
    EXPECT_NE(commands::info(Command::RunWithCoverage).icon, commands::info(Command::ClearInteractions).icon);
}

TEST(CommandsTest, EveryRowButTheRacketOnesHasAHandler) {
    // Comparing the two booleans checks both directions at once: a Racket command must have a null
    // run, and every other command must have one set.
    for (const CommandInfo& rec : commands::table())
        EXPECT_EQ(rec.run == nullptr, commands::is_racket_command(rec.command)) << rec.name;
}

// from_name() takes the identifier exactly, so other case, a trailing space or the spaced label
// all give nothing. from_name_or_label() takes the label as well, and is just as strict about
// case: "Kill Program" is found and "kill program" is not.
TEST(CommandsTest, LookUpByNameIsExactAndLabelsOnlyForAutomation) {
    EXPECT_EQ(commands::from_name("NewFile"), Command::NewFile);
    EXPECT_FALSE(commands::from_name("newfile"));
    EXPECT_FALSE(commands::from_name("NewFile "));
    EXPECT_FALSE(commands::from_name(""));
    EXPECT_FALSE(commands::from_name("New File"));
    EXPECT_EQ(commands::from_name_or_label("New File"), Command::NewFile);
    EXPECT_EQ(commands::from_name_or_label("Kill"), Command::Kill);  // name, not a label
    EXPECT_EQ(commands::from_name_or_label("Kill Program"), Command::Kill);
    EXPECT_FALSE(commands::from_name_or_label("kill program"));
}

// Modifier glyphs are gathered until a key follows, then written as Ctrl, Alt, Shift whatever
// order they came in: "⌥⇧⌘S" becomes "Ctrl+Alt+Shift+S". Command and Control both stand for Ctrl,
// which is written once, so "⌘⌃X" gives "Ctrl+X". Glyphs with no key after them are dropped, as in
// "a⌘", which leaves "a".
TEST(CommandsTest, ShortcutLabelRewritesGlyphsInFixedOrder) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"⇧⌘P", "Ctrl+Shift+P"},
        {"(⌘B)", "(Ctrl+B)"},
        {"⌘⌃X", "Ctrl+X"},
        {"⌥⌘/", "Ctrl+Alt+/"},
        {"⌥⇧⌘S", "Ctrl+Alt+Shift+S"},
        {"⌘", ""},
        {"Run (⌘R)", "Run (Ctrl+R)"},
        {"no glyphs here", "no glyphs here"},
        {"", ""},
        {"a⌘", "a"},
        {"⇧λ", "Shift+λ"},                 // the key may be any character
        {"⌘\xff", "Ctrl+\xff"},            // a stray byte is kept as it is
        {"⌘A ⇧⌘B", "Ctrl+A Ctrl+Shift+B"},  // marks are cleared after each key
    };
    for (const auto& [before, after] : cases) EXPECT_EQ(commands::shortcut_label(before), after) << before;
}

TEST(CommandsTest, ShortcutTextsAndMatchingPreferMoreModifiers) {
    // The shortcut is dereferenced without a check, so only commands that have one may be passed.
    // Profile has none and is tested apart from the lambda.
    auto text = [](Command c) { return commands::format_shortcut(*commands::info(c).shortcut); };
    EXPECT_EQ(text(Command::Palette), "Ctrl+Shift+P");
    EXPECT_EQ(text(Command::PrevProject), "Ctrl+Alt+Shift+Tab");
    EXPECT_EQ(text(Command::SaveAll), "Ctrl+Alt+S");
    EXPECT_EQ(text(Command::NextProblem), "F8");
    EXPECT_EQ(text(Command::GoToLine), "Ctrl+G");
    EXPECT_EQ(text(Command::Break), "Ctrl+.");
    EXPECT_EQ(text(Command::FocusEditor), "Ctrl+1");
    EXPECT_FALSE(commands::info(Command::Profile).shortcut);
    // Cmd is the command flag; Ctrl the Control key itself.
    EXPECT_TRUE(commands::info(Command::Run).shortcut->command);
    EXPECT_FALSE(commands::info(Command::Run).shortcut->ctrl);
    EXPECT_TRUE(commands::info(Command::NextTab).shortcut->ctrl);
    EXPECT_FALSE(commands::info(Command::NextTab).shortcut->command);

    // The order runs from most modifiers to fewest, and rows with equal counts may stand either
    // way round. Each entry's shortcut is dereferenced here, so rows without one must be left out
    // of it.
    const auto order = commands::shortcut_order();
    for (std::size_t i = 1; i < order.size(); ++i)
        EXPECT_GE(order[i - 1]->shortcut->modifier_count(), order[i]->shortcut->modifier_count());
    // Ctrl+Alt+Shift+Tab holds three modifiers, which puts PrevProject at the front.
    EXPECT_EQ(order.front()->command, Command::PrevProject);

    const HeldModifiers ctrl{.ctrl = true};
    const HeldModifiers ctrl_shift{.ctrl = true, .shift = true};
    // Designated initialisers have to follow the declaration order of the fields, which is why alt
    // is written before ctrl.
    const HeldModifiers ctrl_alt{.alt = true, .ctrl = true};
    const HeldModifiers ctrl_alt_shift{.alt = true, .ctrl = true, .shift = true};
    // The command flag must also find a command when ctrl is not held: with S it gives Save.
    const HeldModifiers cmd{.command = true};
    struct Case {
        HeldModifiers held;
        Key key;
        std::optional<Command> expected;
    };
    // The S and Tab rows show that an extra modifier selects a different command and does not fall
    // back to the shorter shortcut. Ctrl+Shift+S is SaveAs and Ctrl+Alt+S is SaveAll, while Tab
    // reaches four commands through four sets of held keys. A key that matches no row gives
    // nullopt.
    const Case cases[] = {
        {ctrl, Key::P, Command::QuickOpen},
        {ctrl_shift, Key::P, Command::Palette},
        {cmd, Key::S, Command::Save},
        {ctrl_shift, Key::S, Command::SaveAs},
        {ctrl_alt, Key::S, Command::SaveAll},
        {ctrl, Key::Tab, Command::NextTab},
        {ctrl_shift, Key::Tab, Command::PrevTab},
        {ctrl_alt, Key::Tab, Command::NextProject},
        {ctrl_alt_shift, Key::Tab, Command::PrevProject},
        {ctrl, Key::G, Command::GoToLine},
        {{}, Key::F8, Command::NextProblem},
        {{}, Key::P, std::nullopt},     // Control is required
        {ctrl, Key::F8, std::nullopt},  // and refused where not asked for
        {ctrl, Key::Q, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(commands::command_for_key(c.held, c.key), c.expected) << int(c.key);
}

// The gate sorts commands into three answers while the What's New page is up: CloseTab closes the
// page itself, commands such as Palette or About leave it showing, and the likes of Save or Run
// leave it.
TEST(CommandsTest, WhatsNewGateAndReadOnlyGuard) {
    EXPECT_EQ(commands::whats_new_gate(Command::CloseTab), WhatsNewGate::ClosePage);
    for (Command c : {Command::Palette, Command::SelectTheme, Command::ReportProblem, Command::Settings,
                      Command::KeyboardShortcuts, Command::About, Command::CheckForUpdates,
                      Command::RestartToUpdate, Command::WhatsNew})
        EXPECT_EQ(commands::whats_new_gate(c), WhatsNewGate::KeepPage) << commands::name(c);
    for (Command c : {Command::Save, Command::NewFile, Command::OpenFile, Command::Run, Command::NextTab})
        EXPECT_EQ(commands::whats_new_gate(c), WhatsNewGate::LeavePage) << commands::name(c);

    // The refused commands are collected from the whole table and compared as an exact set. A
    // newly guarded command has to be added below, and a guard that is lost or put on another
    // command fails too.
    std::set<Command> refused;
    for (const auto& rec : commands::table())
        if (commands::refused_when_read_only(rec.command)) refused.insert(rec.command);
    // The style-guide reindent edits the text too, so it is guarded like the rest.
    EXPECT_EQ(refused, (std::set<Command>{Command::ChooseLanguage, Command::InsertLambda,
                                          Command::CommentOutWithBox, Command::CommentOutWithDatum,
                                          Command::ReindentAll, Command::ReindentWithStyleGuide}));

    // Each bool adds 0 or 1, so the sum is the number of Racket commands. A change here also
    // changes which rows may lack a handler.
    std::size_t racket = 0;
    for (const auto& rec : commands::table()) racket += commands::is_racket_command(rec.command);
    EXPECT_EQ(racket, 22u);
    EXPECT_TRUE(commands::is_racket_command(Command::SaveInteractions));
    EXPECT_FALSE(commands::is_racket_command(Command::InsertLambda));
}

// The arguments are the current index, the count and whether to go forward. Going back from 0 of 3
// wraps to 2, and going forward from 2 wraps to 0. With no entries there is no index to return. An
// index out of range is taken as 0, so 7 of 3 going forward gives 1.
TEST(CommandsTest, TabCyclingAndNextProblem) {
    EXPECT_EQ(commands::cycle_index(0, 3, false), 2u);
    EXPECT_EQ(commands::cycle_index(2, 3, true), 0u);
    EXPECT_EQ(commands::cycle_index(1, 3, true), 2u);
    EXPECT_FALSE(commands::cycle_index(0, 0, true));
    EXPECT_EQ(commands::cycle_index(7, 3, true), 1u);  // no active entry counts as the first

    // The ranges are out of order and two share the start 10, so the function cannot rely on its
    // caller to sort them. It picks the smallest range, by start and then end, whose start lies
    // after the caret, or the smallest of all when none does. From 30 nothing starts later, so the
    // answer is (10, 11).
    const std::vector<std::pair<std::size_t, std::size_t>> ranges{{30, 35}, {10, 12}, {10, 11}, {20, 25}};
    using R = std::pair<std::size_t, std::size_t>;
    EXPECT_EQ(commands::next_problem(10, ranges), R(20, 25));  // caret at a start: the next one
    EXPECT_EQ(commands::next_problem(0, ranges), R(10, 11));   // ties ordered by end
    EXPECT_EQ(commands::next_problem(30, ranges), R(10, 11));  // wraps around
    EXPECT_EQ(commands::next_problem(99, ranges), R(10, 11));
    EXPECT_FALSE(commands::next_problem(5, {}));
}

TEST(CommandsTest, NoticesWidthAndLanguageOfNewDocuments) {
    // A count of zero gives no notice at all, not an empty or "0 forms" text.
    EXPECT_FALSE(commands::style_guide_notice(0));
    EXPECT_EQ(commands::style_guide_notice(1), "Left 1 form as they were: fix the unmatched brackets first.");
    EXPECT_EQ(commands::style_guide_notice(3), "Left 3 forms as they were: fix the unmatched brackets first.");
    EXPECT_EQ(commands::vim_mode_notice(true), "Vim mode on: Space shows the leader keys, : opens commands");
    EXPECT_EQ(commands::vim_mode_notice(false), "Vim mode off");

    Settings s;
    s.wrap_guide_column = std::nullopt;
    // Without a guide column the width falls back to 102; a column that is set is used as it is.
    EXPECT_EQ(commands::style_guide_width(s), 102u);
    s.wrap_guide_column = 80;
    EXPECT_EQ(commands::style_guide_width(s), 80u);

    // An unknown id must still give a usable choice, here Module with that language's own
    // defaults.
    s.default_language = "no-such-language";
    auto choice = app::default_language_choice(s);
    EXPECT_EQ(choice.language, Language::Module);
    EXPECT_TRUE(choice.settings.case_sensitive);
    EXPECT_EQ(choice.settings.printing_style, PrintingStyle::Constructor);

    // The defaults belong to the language: moving from Module to SdpAdvanced turns case
    // sensitivity off and changes the printing style from Constructor to Write.
    s.default_language = std::string(language::id(Language::SdpAdvanced));
    choice = app::default_language_choice(s);
    EXPECT_EQ(choice.language, Language::SdpAdvanced);
    EXPECT_FALSE(choice.settings.case_sensitive);
    EXPECT_EQ(choice.settings.printing_style, PrintingStyle::Write);
    EXPECT_EQ(choice.settings.writing_style, WritingStyle::Datum);

    // Stored settings replace the language's defaults as a whole. The language is still
    // SdpAdvanced here, so the comparison would fail if its defaults were mixed in.
    TeachingSettings own;
    own.teachpacks = {"2htdp/image"};
    own.tracing = true;
    s.default_language_settings = own;
    EXPECT_EQ(app::default_language_choice(s).settings, own);
}

// The answer is the document's own folder when that lies in the project, and the project root
// otherwise.
TEST(CommandsTest, PromptTargetFolderStaysInsideTheProject) {
    namespace fs = std::filesystem;
    const fs::path root = "/home/u/proj";
    EXPECT_EQ(commands::prompt_target_folder(fs::path("/home/u/proj/src/a.rkt"), root), "/home/u/proj/src");
    EXPECT_EQ(commands::prompt_target_folder(fs::path("/home/u/proj/a.rkt"), root), "/home/u/proj");
    // A trailing slash adds an empty last component to a filesystem path. It must not make the
    // file look as if it were outside the project, nor show up in the result.
    EXPECT_EQ(commands::prompt_target_folder(fs::path("/home/u/proj/a.rkt"), "/home/u/proj/"), "/home/u/proj");
    // Whole components: "proj2" is not inside "proj".
    EXPECT_EQ(commands::prompt_target_folder(fs::path("/home/u/proj2/a.rkt"), root), root);
    EXPECT_EQ(commands::prompt_target_folder(fs::path("/elsewhere/a.rkt"), root), root);
    // A relative path cannot be placed under the root, and an unsaved document has no path, so
    // both give the root.
    EXPECT_EQ(commands::prompt_target_folder(fs::path("a.rkt"), root), root);
    EXPECT_EQ(commands::prompt_target_folder(std::nullopt, root), root);
}

TEST(CommandsTest, ImageFileForInsertion) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::path(NV_BINARY_DIR) / "commands_test_images";
    fs::create_directories(dir);
    // One RGBA pixel is enough for a valid image, and keeping its bytes in memory gives something
    // to compare the file with.
    const PngImage png = *images::from_rgba({1, 1, {1, 2, 3, 255}});
    const std::string png_path = (dir / "dot.png").string(), text_path = (dir / "notes.rkt").string();
    // Both streams are temporaries, closed at the end of their statements, so the contents are on
    // disk before anything is read back.
    std::ofstream(png_path, std::ios::binary).write(reinterpret_cast<const char*>(png.png->data()),
                                                     std::streamsize(png.png->size()));
    std::ofstream(text_path) << "#lang racket\n";

    auto read = commands::read_image_file(png_path);
    ASSERT_TRUE(read) << read.error();
    // The file's bytes must come back unchanged, not decoded and encoded again.
    EXPECT_EQ(*read->png, *png.png);
    // A file that is no image, a missing file and a folder all give the same message, with the
    // path as it was passed in.
    EXPECT_EQ(commands::read_image_file(text_path).error(), "Could not read " + text_path + " as an image.");
    const std::string missing = (dir / "missing.png").string();
    EXPECT_EQ(commands::read_image_file(missing).error(), "Could not read " + missing + " as an image.");
    EXPECT_EQ(commands::read_image_file(dir.string()).error(), "Could not read " + dir.string() + " as an image.");
    fs::remove_all(dir);
}

}  // namespace
}  // namespace nv
