/*
 * Maps each command to its name, menu text, icon, shortcut and handler, and carries commands out
 * on the App. App::run_command is the entry point: it passes a command through the What's New
 * page, then the read-only check, then the language dialog and the Racket hook, and only then
 * calls the handler from the table. Handlers take just the App and find the active document
 * themselves, so most do nothing when no document is open. Failures and refusals that the user
 * should know of are shown as toasts.
 */
#include "app/dispatcher.h"

#include <array>
#include <cstdint>

#include "app/app.h"
#include "app/crash_report.h"
#include "app/language_choice.h"
#include "app/zoom_dock.h"
#include "editor/format.h"
#include "editor/indent.h"
#include "kit/clipboard.h"
#include "kit/command_icons.h"
#include "kit/icons.h"
#include "platform/reveal.h"

namespace nv {

namespace dispatch {

namespace {

// Builds its own strings for the name and extensions, so the dialog options do not depend on the
// lifetime of the filter passed in.
platform::dialogs::Filter to_dialog_filter(const commands::FileFilter& f) {
    platform::dialogs::Filter out{std::string(f.name), {}};
    for (auto ext : f.extensions) out.extensions.emplace_back(ext);
    return out;
}

}  // namespace

platform::dialogs::Options open_file_dialog(const std::optional<std::string>& project_root) {
    platform::dialogs::Options o;
    o.title = "Open File";
    for (const auto& f : commands::open_file_filters()) o.filters.push_back(to_dialog_filter(f));
    // Left empty when no folder is open, in which case no starting folder is requested.
    o.start_dir = project_root;
    return o;
}

platform::dialogs::Options open_folder_dialog() {
    platform::dialogs::Options o;
    o.title = "Open Folder";
    return o;
}

platform::dialogs::Options insert_image_dialog() {
    platform::dialogs::Options o;
    o.title = "Insert Image";
    o.filters.push_back(to_dialog_filter(commands::image_file_filter()));
    return o;
}

}  // namespace dispatch

namespace {

// The folder the name prompts target; the App has a workspace.
std::string prompt_folder(const App& app) {
    // Callers test app.workspace before coming here, since its root is read unconditionally. A
    // document that has never been saved has no path, so it is passed on as no document at all.
    const OpenDocument* doc = app.active_document();
    return commands::prompt_target_folder(
               doc && doc->path ? std::optional<std::filesystem::path>(*doc->path) : std::nullopt,
               app.workspace->root)
        .string();
}

// With a folder open the new file is given a name and place through the prompt; without one there
// is no folder to put it in, so the app goes straight to new_file.
void new_file_or_prompt(App& app) {
    if (app.workspace)
        app.prompt_new_file();
    else
        app.new_file();
}

std::optional<std::string> project_root(const App& app) {
    if (app.workspace) return app.workspace->root;
    return std::nullopt;
}

void open_files_from_dialog(App& app) {
    auto chosen = platform::dialogs::open_files(dispatch::open_file_dialog(project_root(app)));
    // An error here means the dialog itself failed, and its text is shown to the user. A
    // successful but empty selection simply opens nothing below.
    if (!chosen) {
        app.push_toast(chosen.error(), ToastKind::Error);
        return;
    }
    for (const auto& path : *chosen) app.open_file(path);
}

void open_folder_from_dialog(App& app) {
    auto chosen = platform::dialogs::pick_folder(dispatch::open_folder_dialog());
    if (!chosen) {
        app.push_toast(chosen.error(), ToastKind::Error);
        return;
    }
    // The result has two layers: the outer one reports a failed dialog, the inner one is empty
    // when no folder was picked, which passes without a message.
    if (*chosen) app.open_project(**chosen);
}

void save_active_document(App& app, bool save_as, SaveMode mode) {
    // save_document works by index, so the check that an active document exists comes before
    // app.active is used as one.
    if (app.active_document()) app.save_document(app.active, save_as, mode);
}

// With several project tabs open, only the current tab's documents are saved.
void save_all_documents(App& app) {
    if (app.project_tabs.size() <= 1) {
        app.save_all();
    } else {
        std::optional<uint64_t> tab_id;
        // The tab is named by its id rather than its index. If current_project is out of range,
        // tab_id stays empty and the request carries no tab.
        if (app.current_project < app.project_tabs.size()) tab_id = app.project_tabs[app.current_project].id;
        app.save_then_close(CloseSaveAll{tab_id});
    }
}

void close_active_document(App& app) {
    if (OpenDocument* doc = app.active_document()) app.close_document(doc->id, false);
}

void reopen_closed_tab(App& app) {
    if (app.closed_tabs.empty()) return;
    // Entries are taken from the back: with a, b and c in the list, c is opened first and then b.
    // The path is moved out before the pop, because the pop destroys the element it lived in, and
    // the entry is gone whether or not the file opens.
    std::string path = std::move(app.closed_tabs.back());
    app.closed_tabs.pop_back();
    app.open_file(path);
}

void close_current_project(App& app) {
    // The bounds check also covers having no project tabs, where no index is valid.
    if (app.current_project < app.project_tabs.size()) app.close_project(app.current_project, false);
}

void reveal_active_document(App& app) {
    OpenDocument* doc = app.active_document();
    // A document without a path has no file on disk to show.
    if (!doc || !doc->path) return;
    // A hook, when one is set, replaces the system call entirely rather than running alongside it.
    if (app.command_hooks.reveal)
        app.command_hooks.reveal(*doc->path);
    else
        projects::reveal_in_explorer(*doc->path);
}

void revert_active_document(App& app) {
    OpenDocument* doc = app.active_document();
    // Reverting reads the document's own file again, so a document without a path has nothing to
    // go back to and is left alone.
    if (doc && doc->path) app.reload_document(app.active, *doc->path);
}

void open_command_palette(App& app) { app.overlay = PaletteState::open(PaletteMode::Commands); }

void cycle_tab(App& app, bool forward) {
    // The active index changes only when cycle_index yields one.
    if (auto next = commands::cycle_index(app.active, app.documents.size(), forward)) app.active = *next;
}

void cycle_project(App& app, bool forward) {
    // With fewer than two projects there is nowhere to go, so switch_project is not run
    // needlessly.
    if (app.project_tabs.size() < 2) return;
    if (auto next = commands::cycle_index(app.current_project, app.project_tabs.size(), forward))
        app.switch_project(*next);
}

void select_next_problem(App& app) {
    OpenDocument* doc = app.active_document();
    if (!doc) return;
    EditorView& view = doc->editor;
    // The search starts from the moving end of the primary selection. Because the found problem is
    // then selected, repeating the command carries on from there.
    const uint64_t caret = view.document.buffer.selection.primary_range().head;
    // This is cleared even when the search below finds no problem.
    view.editing_at.reset();
    std::vector<std::pair<std::size_t, std::size_t>> ranges;
    // next_problem knows nothing of diagnostics, so each one is reduced to its start and end. The
    // list is built afresh per call and handed over by move.
    for (const auto& d : view.diagnostics) ranges.emplace_back(d.start, d.end);
    if (auto target = commands::next_problem(caret, std::move(ranges)))
        view.select_range(target->first, target->second);
}

void show_search(App& app) {
    // The panel is revealed rather than toggled, so using the command again while it is showing
    // does not hide it.
    app.layout.reveal_panel(PanelItem{PanelItem::Kind::Search}, DockSide::Left);
    app.search_focus_requested = true;
}

void focus_editor(App& app) {
    if (OpenDocument* doc = app.active_document()) doc->editor.focus_requested = true;
}

void focus_interactions(App& app) {
    // The panel is revealed even without a document; only the focus requests below need one.
    app.layout.reveal_panel(PanelItem{PanelItem::Kind::Interactions}, DockSide::Right);
    if (OpenDocument* doc = app.active_document()) {
        // The input editor and the document's Racket state each have a focus flag of their own,
        // and both are raised.
        doc->racket.input.focus_requested = true;
        doc->racket.input_focus_requested = true;
    }
}

// The setting is passed as a pointer to member, so one function serves each on/off setting and the
// save cannot be forgotten. The new value takes effect in memory at once, while writing it out is
// only scheduled.
void toggle_setting(App& app, bool Settings::*setting) {
    app.settings.*setting = !(app.settings.*setting);
    app.schedule_settings_save();
}

void toggle_vim_mode(App& app) {
    toggle_setting(app, &Settings::vim_mode);
    // Read after the toggle, so the notice describes the state just entered: turning the mode on
    // passes true.
    app.push_toast_str(commands::vim_mode_notice(app.settings.vim_mode), ToastKind::Info);
}

void copy_problem_report(App& app) {
    clipboard::set_text(app::build_problem_report(app.config_dir, app.racket.racket_version));
    // Once the report is on the clipboard, the existing crash reports count as dealt with, and
    // unseen_crash_reports stops returning them.
    app::mark_crash_reports_seen(app.config_dir);
    app.push_toast_str(commands::kProblemReportCopiedNotice, ToastKind::Info);
}

void insert_lambda(App& app) {
    if (OpenDocument* doc = app.active_document()) doc->editor.document.insert_text("λ", false, false);
}

void insert_image_from_dialog(App& app) {
    OpenDocument* doc = app.active_document();
    // Tested before the dialog opens, so the user is not asked to pick a picture that could not be
    // inserted.
    if (!doc || doc->editor.read_only) return;
    auto chosen = platform::dialogs::open_file(dispatch::insert_image_dialog());
    if (!chosen) {
        app.push_toast(chosen.error(), ToastKind::Error);
        return;
    }
    // Nothing was picked, which is not an error and needs no message.
    if (!*chosen) return;
    // The file is read and checked before the document is touched, so an unreadable image leaves
    // the text unchanged.
    auto image = commands::read_image_file(**chosen);
    if (!image) {
        app.push_toast(image.error(), ToastKind::Error);
        return;
    }
    // The dialog ran to completion: look the document up again.
    if (OpenDocument* now = app.active_document()) now->editor.insert_image(*image);
}

// An edit of the active document's text that needs nothing else.
template <void (Document::*edit)()>
void edit_active(App& app) {
    // The member function is a template argument rather than a parameter, so each instantiation is
    // itself a plain function taking an App and can stand in the table's handler column.
    if (OpenDocument* doc = app.active_document()) (doc->editor.document.*edit)();
}

void reindent_all(App& app) {
    if (OpenDocument* doc = app.active_document())
        if (auto refusal = document::checked_reindent_all(doc->editor.document))
            app.push_toast(std::move(*refusal), ToastKind::Info);
}

void reindent_with_style_guide(App& app) {
    OpenDocument* doc = app.active_document();
    if (!doc) return;
    const auto left =
        format::checked_reindent_with_style_guide(doc->editor.document, commands::style_guide_width(app.settings));
    // A refusal and a success can both lead to a toast: the error carries the reason for refusing,
    // while the success value goes to style_guide_notice, which decides whether there is anything
    // to say.
    if (!left) {
        app.push_toast(left.error(), ToastKind::Info);
        return;
    }
    if (auto notice = commands::style_guide_notice(*left)) app.push_toast(std::move(*notice), ToastKind::Info);
}

void check_for_updates(App& app) {
    // check_now both starts the check and reports whether it did, so the notice follows from its
    // result.
    app.push_toast_str(app.updater.check_now() ? commands::kCheckingForUpdatesNotice
                                               : commands::kUpdateChecksOffNotice,
                       ToastKind::Info);
}

void restart_to_update(App& app) {
    if (app.updater.ready_version()) {
        // Set before the quit is requested, so the choice is already recorded by the time the exit
        // work runs.
        app.install_update_on_exit = true;
        app.request_quit();
    } else {
        app.push_toast_str(commands::kNoUpdateReadyNotice, ToastKind::Info);
    }
}

void open_whats_new(App& app) {
    // Open and active are separate: the page can stay open while a document is in front, so
    // showing it has to set both.
    app.whats_new_open = true;
    app.whats_new_active = true;
    // Counts each request, even when the page is already open, so a repeated request can be told
    // apart from no request.
    ++app.whats_new_opened;
}

// Modifier bits for writing the table compactly.
enum : unsigned { kCmd = 1, kCtrl = 2, kAlt = 4, kShift = 8 };

// Turns a bit mask into the separate flags of a Shortcut: sc(kCmd | kShift, K::P) passes 1 | 8 =
// 9, which sets command and shift and leaves ctrl and alt false. It returns an optional so that it
// shares a column with none, the entry for commands without a shortcut.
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

// The rows of the Racket commands: the Racket tool panels carry those out
// through CommandHooks::racket.
constexpr CommandHandler kByRacketPanels = nullptr;

using C = Command;
using K = Key;
namespace ic = icons;

// Icons without a name in the icon list are given by code point.
constexpr std::array<CommandInfo, kCommandCount> kTable{{
    {C::Run, "Run", "Run", "Racket", ic::kPlay, sc(kCmd, K::R), kByRacketPanels},
    {C::Break, "Break", "Break", "Racket", ic::kPause, sc(kCmd, K::Period), kByRacketPanels},
    {C::Kill, "Kill", "Kill Program", "Racket", ic::kStop, sc(kCmd, K::K), kByRacketPanels},
    {C::Stepper, "Stepper", "Step Through Program (Stepper)", "Racket", icons::kStepper, sc(kCmd | kShift, K::E),
     kByRacketPanels},
    {C::Visualize, "Visualize", "Visualize Program", "Racket", 0xE97A, sc(kCmd | kShift, K::V), kByRacketPanels},
    {C::Debug, "Debug", "Debug", "Racket", ic::kBug, sc(kCmd | kShift, K::D), kByRacketPanels},
    {C::CheckSyntax, "CheckSyntax", "Check Syntax", "Racket", icons::kCheckSyntax, sc(kCmd | kShift, K::C), kByRacketPanels},
    {C::MacroStepper, "MacroStepper", "Macro Stepper", "Racket", 0xE663, sc(kCmd | kShift, K::M), kByRacketPanels},
    {C::Profile, "Profile", "Run with Profiling", "Racket", 0xE9E4, none, kByRacketPanels},
    {C::RunWithCoverage, "RunWithCoverage", "Run with Test Coverage", "Racket", ic::kCoverage, none, kByRacketPanels},
    {C::RunTests, "RunTests", "Run Tests", "Racket", 0xEA4B, sc(kCmd | kAlt, K::T), kByRacketPanels},
    {C::ChooseLanguage, "ChooseLanguage", "Choose Language…", "Racket", 0xE80C, sc(kCmd, K::L), kByRacketPanels},
    {C::SearchDocs, "SearchDocs", "Search Racket Documentation…", "Racket", 0xEA19, sc(kCmd | kShift, K::H),
     kByRacketPanels},
    {C::ClearInteractions, "ClearInteractions", "Clear Interactions", "Racket", 0xF0FF, none, kByRacketPanels},
    {C::InsertLambda, "InsertLambda", "Insert λ", "Racket", icons::kFunction, none, insert_lambda},
    {C::InsertImage, "InsertImage", "Insert Image…", "Racket", 0xEAF3, none, insert_image_from_dialog},
    {C::CommentOutWithBox, "CommentOutWithBox", "Comment Out with a Box", "Racket", ic::kComment, sc(kCmd | kAlt, K::Slash),
     edit_active<&Document::comment_out_with_box>},
    {C::CommentOutWithDatum, "CommentOutWithDatum", "Comment Out with #;", "Racket", ic::kComment,
     sc(kCmd | kAlt, K::Semicolon), edit_active<&Document::comment_out_with_datum>},
    {C::ReindentAll, "ReindentAll", "Reindent All", "Racket", ic::kReindent, sc(kCmd, K::I), reindent_all},
    {C::ReindentWithStyleGuide, "ReindentWithStyleGuide", "Reindent with Style Guide", "Racket", ic::kStyleGuide,
     sc(kCmd | kShift, K::I), reindent_with_style_guide},
    {C::ModuleBrowser, "ModuleBrowser", "Module Browser", "Racket", ic::kModuleBrowser, none, kByRacketPanels},
    {C::CreateExecutable, "CreateExecutable", "Create Executable…", "Racket", ic::kRocket, none, kByRacketPanels},
    {C::InstallPackage, "InstallPackage", "Install Package…", "Racket", icons::kPackage, none, kByRacketPanels},
    {C::UpdatePackage, "UpdatePackage", "Update Package…", "Racket", icons::kPackage, none, kByRacketPanels},
    {C::RemovePackage, "RemovePackage", "Remove Package…", "Racket", icons::kPackage, none, kByRacketPanels},
    {C::ReportProblem, "ReportProblem", "Report a Problem…", "App", ic::kBug, none, copy_problem_report},
    {C::ShowLog, "ShowLog", "Show Log", "Racket", 0xE26C, none, kByRacketPanels},
    {C::ShowPackages, "ShowPackages", "Show Installed Packages", "Racket", icons::kPackage, none, kByRacketPanels},
    {C::Revert, "Revert", "Revert to Saved", "File", ic::kRestore, none, revert_active_document},
    {C::SaveInteractions, "SaveInteractions", "Save Interactions As…", "File", ic::kSave, none, kByRacketPanels},
    {C::Print, "Print", "Print…", "File", ic::kFile, none, [](App& app) { app.print_active_document(); }},
    {C::NewFile, "NewFile", "New File", "File", 0xE89C, sc(kCmd, K::N), new_file_or_prompt},
    {C::NewFolder, "NewFolder", "New Folder…", "File", 0xE2CC, none, [](App& app) { app.prompt_new_folder(); }},
    {C::OpenFile, "OpenFile", "Open File…", "File", 0xEAF3, sc(kCmd, K::O), open_files_from_dialog},
    {C::OpenFolder, "OpenFolder", "Open Folder…", "File", ic::kFolderOpen, sc(kCmd | kShift, K::O),
     open_folder_from_dialog},
    {C::Save, "Save", "Save", "File", ic::kSave, sc(kCmd, K::S),
     [](App& app) { save_active_document(app, false, SaveMode::Save); }},
    {C::SaveAs, "SaveAs", "Save As…", "File", ic::kSave, sc(kCmd | kShift, K::S),
     [](App& app) { save_active_document(app, true, SaveMode::SaveAs); }},
    {C::SaveAll, "SaveAll", "Save All", "File", ic::kSave, sc(kCmd | kAlt, K::S), save_all_documents},
    {C::CloseTab, "CloseTab", "Close Tab", "File", ic::kClose, sc(kCmd, K::W), close_active_document},
    {C::ReopenClosedTab, "ReopenClosedTab", "Reopen Closed Tab", "File", ic::kRestore, sc(kCmd | kShift, K::T),
     reopen_closed_tab},
    {C::CloseFolder, "CloseFolder", "Close Folder", "File", ic::kFolder, none, close_current_project},
    {C::RevealInFinder, "RevealInFinder", "Show in Explorer", "File", ic::kOpenInNew, none, reveal_active_document},
    {C::Palette, "Palette", "Command Palette", "Go", 0xEAE7, sc(kCmd | kShift, K::P), open_command_palette},
    {C::QuickOpen, "QuickOpen", "Go to File…", "Go", icons::kSearchPanel, sc(kCmd, K::P),
     [](App& app) { app.overlay = PaletteState::open(PaletteMode::Files); }},
    {C::GoToLine, "GoToLine", "Go to Line…", "Go", ic::kLineNumbers, sc(kCtrl, K::G),
     [](App& app) { app.overlay = PaletteState::open(PaletteMode::GoToLine); }},
    {C::GoToSymbol, "GoToSymbol", "Go to Definition in File…", "Go", icons::kFunction, sc(kCmd | kShift, K::Period),
     [](App& app) { app.overlay = PaletteState::open(PaletteMode::Symbols); }},
    {C::NextTab, "NextTab", "Next Tab", "Go", ic::kChevronRight, sc(kCtrl, K::Tab),
     [](App& app) { cycle_tab(app, true); }},
    {C::PrevTab, "PrevTab", "Previous Tab", "Go", ic::kChevronLeft, sc(kCtrl | kShift, K::Tab),
     [](App& app) { cycle_tab(app, false); }},
    {C::NextProject, "NextProject", "Next Project Tab", "Go", ic::kChevronRight, sc(kCtrl | kAlt, K::Tab),
     [](App& app) { cycle_project(app, true); }},
    {C::PrevProject, "PrevProject", "Previous Project Tab", "Go", ic::kChevronLeft, sc(kCtrl | kAlt | kShift, K::Tab),
     [](App& app) { cycle_project(app, false); }},
    {C::NextProblem, "NextProblem", "Next Problem", "Go", icons::kNextProblem, sc(0, K::F8), select_next_problem},
    {C::ToggleLeftPanel, "ToggleLeftPanel", "Toggle Left Panel", "View", ic::kPanelLeft, sc(kCmd, K::B),
     [](App& app) { app.layout.left.open = !app.layout.left.open; }},
    {C::ToggleRightPanel, "ToggleRightPanel", "Toggle Interactions Panel", "View", ic::kPanelRight, sc(kCmd, K::E),
     [](App& app) { app.layout.right.open = !app.layout.right.open; }},
    {C::ToggleBottomPanel, "ToggleBottomPanel", "Toggle Bottom Panel", "View", ic::kPanelBottom, sc(kCmd, K::J),
     [](App& app) { app.layout.bottom.open = !app.layout.bottom.open; }},
    {C::ShowFiles, "ShowFiles", "Show Files", "View", ic::kFolder, none,
     [](App& app) { app.toggle_panel(PanelItem{PanelItem::Kind::Files}); }},
    {C::ShowOutline, "ShowOutline", "Show Outline", "View", 0xE8DE, none,
     [](App& app) { app.toggle_panel(PanelItem{PanelItem::Kind::Outline}); }},
    {C::ShowSearch, "ShowSearch", "Search in Project", "View", ic::kSearchProject, sc(kCmd | kShift, K::F), show_search},
    {C::FocusEditor, "FocusEditor", "Focus Definitions", "View", ic::kCode, sc(kCmd, K::Num1), focus_editor},
    {C::FocusInteractions, "FocusInteractions", "Focus Interactions", "View", ic::kTerminal, sc(kCmd, K::Num2),
     focus_interactions},
    {C::NewTerminal, "NewTerminal", "New Terminal", "View", 0xEB8E, sc(kCtrl, K::Backtick),
     [](App& app) { app.new_terminal(2); }},
    {C::MoveInteractions, "MoveInteractions", "Move Interactions Below/Beside Definitions", "View", ic::kSwap, none,
     [](App& app) { app.layout.interactions_below = !app.layout.interactions_below; }},
    {C::ZoomIn, "ZoomIn", "Zoom In", "View", ic::kZoomIn, sc(kCmd, K::Equals),
     [](App& app) { app.zoom_document(ZoomMode::Step, zoom_dock::kZoomStep); }},
    {C::ZoomOut, "ZoomOut", "Zoom Out", "View", ic::kZoomOut, sc(kCmd, K::Minus),
     [](App& app) { app.zoom_document(ZoomMode::Step, -zoom_dock::kZoomStep); }},
    {C::ZoomReset, "ZoomReset", "Reset Zoom", "View", ic::kZoomReset, sc(kCmd, K::Num0),
     [](App& app) { app.zoom_document(ZoomMode::Reset, 0.0f); }},
    {C::SelectTheme, "SelectTheme", "Select Theme…", "View", 0xE40A, sc(kCmd | kShift, K::K),
     [](App& app) { app.overlay = PaletteState::theme_picker(app.theme.name); }},
    {C::ToggleVimMode, "ToggleVimMode", "Toggle Vim Mode", "Editor", ic::kKeyboard, none, toggle_vim_mode},
    {C::ToggleRainbowBrackets, "ToggleRainbowBrackets", "Toggle Rainbow Brackets", "View", ic::kBrackets, none,
     [](App& app) { toggle_setting(app, &Settings::rainbow_brackets); }},
    {C::ToggleBindingArrows, "ToggleBindingArrows", "Toggle Binding Arrows", "View", ic::kArrowEast, none,
     [](App& app) { toggle_setting(app, &Settings::show_binding_arrows); }},
    {C::Settings, "Settings", "Settings", "App", ic::kSettings, sc(kCmd, K::Comma),
     [](App& app) { app.overlay = overlays::Settings{SettingsPage::Appearance}; }},
    {C::KeyboardShortcuts, "KeyboardShortcuts", "Keyboard Shortcuts", "App", ic::kKeyboard, none, open_command_palette},
    {C::About, "About", "About Norvalen", "App", ic::kInfo, none, [](App& app) { app.overlay = overlays::About{}; }},
    {C::CheckForUpdates, "CheckForUpdates", "Check for Updates…", "App", ic::kSync, none, check_for_updates},
    {C::RestartToUpdate, "RestartToUpdate", "Restart to Update", "App", 0xF053, none, restart_to_update},
    {C::WhatsNew, "WhatsNew", "What's New", "App", 0xE65F, none, open_whats_new},
}};

// Position of each command's row in the table, indexed by value.
constexpr std::array<std::uint8_t, kCommandCount> kPosition = [] {
    // A command without a row would keep position 0 and resolve to the first row, so each command
    // needs exactly one row in kTable. Rows may stand in any order, which lets the table be
    // grouped for reading. Positions are stored in a byte, which limits the table to 256 rows.
    std::array<std::uint8_t, kCommandCount> pos{};
    for (std::size_t i = 0; i < kTable.size(); ++i) pos[std::size_t(kTable[i].command)] = std::uint8_t(i);
    return pos;
}();

// Applies the What's New page's treatment of `command`; false when the
// command ends there.
bool pass_whats_new_page(App& app, Command command) {
    if (!app.whats_new_active) return true;
    // ClosePage uses the command up on the page itself, so it never reaches the document behind.
    // LeavePage only takes the page out of front, leaving it open, and KeepPage changes nothing;
    // in both of those cases the command goes on to run.
    switch (commands::whats_new_gate(command)) {
        case WhatsNewGate::ClosePage:
            app.whats_new_active = false;
            app.whats_new_open = false;
            return false;
        case WhatsNewGate::LeavePage: app.whats_new_active = false; break;
        case WhatsNewGate::KeepPage: break;
    }
    return true;
}

}  // namespace

// The table has static storage, so the span and the references from info stay valid for the whole
// run.
std::span<const CommandInfo> commands::table() { return kTable; }

// Two array reads and no search. The value is used as an index directly, so it must be a real
// command and not a number cast to the type.
const CommandInfo& commands::info(Command c) { return kTable[kPosition[std::size_t(c)]]; }

void App::run_command(Command command) {
    // This comes first because the page may use the command up, in which case neither the document
    // nor the Racket hook should see it.
    if (!pass_whats_new_page(*this, command)) return;
    // Commands that edit the text leave a read-only document alone.
    const OpenDocument* doc = active_document();
    if (doc && doc->editor.read_only && commands::refused_when_read_only(command)) return;
    // Its table row has no handler, so it is caught here, ahead of the Racket hook, and opens the
    // dialog directly.
    if (command == Command::ChooseLanguage) {
        language_dialog::open(*this);
        return;
    }
    if (commands::is_racket_command(command)) {
        // Without a hook the command is dropped. It returns either way, so a Racket command never
        // goes on to the table's handler.
        if (command_hooks.racket) command_hooks.racket(*this, command);
        return;
    }
    // Rows marked kByRacketPanels hold a null handler, so the pointer is tested before the call.
    if (const CommandHandler run = commands::info(command).run) run(*this);
}

bool App::run_command_named(std::string_view name) {
    auto command = commands::from_name(name);
    // False means only that the name is unknown. A known command returns true even when
    // run_command then ignores it, for example because the document is read-only.
    if (!command) return false;
    run_command(*command);
    return true;
}

void App::prompt_new_file() {
    // Returns without a message, since new_file_or_prompt already creates a file directly when no
    // folder is open.
    if (!workspace) return;
    overlay = sidebar::new_file_prompt(prompt_folder(*this));
}

void App::prompt_new_folder() {
    // A folder can only be made inside an open one, and the menu command comes straight here, so
    // the user is told why no prompt appears.
    if (!workspace) {
        push_toast_str(commands::kOpenFolderFirstNotice, ToastKind::Info);
        return;
    }
    overlay = sidebar::new_folder_prompt(prompt_folder(*this));
}

}  // namespace nv
