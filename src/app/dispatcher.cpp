#include "app/dispatcher.h"

#include <SDL.h>

#include "app/app.h"
#include "app/crash_report.h"
#include "app/zoom_dock.h"
#include "editor/format.h"
#include "platform/reveal.h"

namespace nv {

namespace dispatch {

namespace {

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

void write_clipboard(App& app, const std::string& text) {
    if (app.command_hooks.set_clipboard) {
        app.command_hooks.set_clipboard(text);
        return;
    }
    if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_SetClipboardText(text.c_str());
}

}  // namespace

void App::run_command(Command command) {
    // 1. The What's New page.
    if (whats_new_active) {
        switch (commands::whats_new_gate(command)) {
            case WhatsNewGate::ClosePage:
                whats_new_active = false;
                whats_new_open = false;
                return;
            case WhatsNewGate::LeavePage: whats_new_active = false; break;
            case WhatsNewGate::KeepPage: break;
        }
    }

    OpenDocument* doc = active_document();
    // 2. Commands that edit the text leave a read-only document alone.
    if (doc && doc->editor.read_only && commands::refused_when_read_only(command)) return;

    if (commands::is_racket_command(command)) {
        if (command_hooks.racket) command_hooks.racket(*this, command);
        return;
    }

    const auto project_root = [this]() -> std::optional<std::string> {
        if (workspace) return workspace->root;
        return std::nullopt;
    };

    // 3. The command's action.
    using C = Command;
    switch (command) {
        case C::NewFile:
            if (workspace)
                prompt_new_file();
            else
                new_file();
            return;
        case C::NewFolder: prompt_new_folder(); return;
        case C::OpenFile: {
            auto chosen = platform::dialogs::open_files(dispatch::open_file_dialog(project_root()));
            if (!chosen) {
                push_toast(chosen.error(), ToastKind::Error);
                return;
            }
            for (const auto& path : *chosen) open_file(path);
            return;
        }
        case C::OpenFolder: {
            auto chosen = platform::dialogs::pick_folder(dispatch::open_folder_dialog());
            if (!chosen) {
                push_toast(chosen.error(), ToastKind::Error);
                return;
            }
            if (*chosen) open_project(**chosen);
            return;
        }
        case C::Save:
            if (doc) save_document(active, false, SaveMode::Save);
            return;
        case C::SaveAs:
            if (doc) save_document(active, true, SaveMode::SaveAs);
            return;
        case C::SaveAll:
            if (project_tabs.size() <= 1) {
                save_all();
            } else {
                std::optional<uint64_t> tab_id;
                if (current_project < project_tabs.size()) tab_id = project_tabs[current_project].id;
                save_then_close(CloseSaveAll{tab_id});
            }
            return;
        case C::CloseTab:
            if (doc) close_document(doc->id, false);
            return;
        case C::ReopenClosedTab: {
            if (closed_tabs.empty()) return;
            std::string path = std::move(closed_tabs.back());
            closed_tabs.pop_back();
            open_file(path);
            return;
        }
        case C::CloseFolder:
            if (current_project < project_tabs.size()) close_project(current_project, false);
            return;
        case C::RevealInFinder:
            if (doc && doc->path) {
                if (command_hooks.reveal)
                    command_hooks.reveal(*doc->path);
                else
                    projects::reveal_in_explorer(*doc->path);
            }
            return;
        case C::Palette:
        case C::KeyboardShortcuts: overlay = PaletteState::open(PaletteMode::Commands); return;
        case C::QuickOpen: overlay = PaletteState::open(PaletteMode::Files); return;
        case C::GoToLine: overlay = PaletteState::open(PaletteMode::GoToLine); return;
        case C::GoToSymbol: overlay = PaletteState::open(PaletteMode::Symbols); return;
        case C::SelectTheme: overlay = PaletteState::theme_picker(theme.name); return;
        case C::NextTab:
        case C::PrevTab:
            if (auto next = commands::cycle_index(active, documents.size(), command == C::NextTab)) active = *next;
            return;
        case C::NextProject:
        case C::PrevProject:
            if (project_tabs.size() < 2) return;
            if (auto next = commands::cycle_index(current_project, project_tabs.size(), command == C::NextProject))
                switch_project(*next);
            return;
        case C::NextProblem: {
            if (!doc) return;
            EditorView& view = doc->editor;
            const uint64_t caret = view.document.buffer.selection.primary_range().head;
            view.editing_at.reset();
            std::vector<std::pair<std::size_t, std::size_t>> ranges;
            for (const auto& d : view.diagnostics) ranges.emplace_back(d.start, d.end);
            if (auto target = commands::next_problem(caret, std::move(ranges)))
                view.select_range(target->first, target->second);
            return;
        }
        case C::ToggleLeftPanel: layout.left.open = !layout.left.open; return;
        case C::ToggleRightPanel: layout.right.open = !layout.right.open; return;
        case C::ToggleBottomPanel: layout.bottom.open = !layout.bottom.open; return;
        case C::MoveInteractions: layout.interactions_below = !layout.interactions_below; return;
        case C::ShowFiles: toggle_panel(PanelItem{PanelItem::Kind::Files}); return;
        case C::ShowOutline: toggle_panel(PanelItem{PanelItem::Kind::Outline}); return;
        case C::ShowSearch:
            layout.reveal_panel(PanelItem{PanelItem::Kind::Search}, DockSide::Left);
            search_focus_requested = true;
            return;
        case C::FocusInteractions:
            layout.reveal_panel(PanelItem{PanelItem::Kind::Interactions}, DockSide::Right);
            if (doc) {
                doc->racket.input.focus_requested = true;
                doc->racket.input_focus_requested = true;
            }
            return;
        case C::NewTerminal: new_terminal(2); return;
        case C::ZoomIn: zoom_document(ZoomMode::Step, zoom_dock::kZoomStep); return;
        case C::ZoomOut: zoom_document(ZoomMode::Step, -zoom_dock::kZoomStep); return;
        case C::ZoomReset: zoom_document(ZoomMode::Reset, 0.0f); return;
        case C::FocusEditor:
            if (doc) doc->editor.focus_requested = true;
            return;
        case C::ToggleRainbowBrackets:
            settings.rainbow_brackets = !settings.rainbow_brackets;
            schedule_settings_save();
            return;
        case C::ToggleBindingArrows:
            settings.show_binding_arrows = !settings.show_binding_arrows;
            schedule_settings_save();
            return;
        case C::ToggleVimMode:
            settings.vim_mode = !settings.vim_mode;
            schedule_settings_save();
            push_toast_str(commands::vim_mode_notice(settings.vim_mode), ToastKind::Info);
            return;
        case C::ReportProblem:
            // The Racket version joins the report once the Racket state records it.
            write_clipboard(*this, app::build_problem_report(config_dir, std::nullopt));
            app::mark_crash_reports_seen(config_dir);
            push_toast_str(commands::kProblemReportCopiedNotice, ToastKind::Info);
            return;
        case C::Revert:
            if (doc && doc->path) reload_document(active, *doc->path);
            return;
        case C::Print: print_active_document(); return;
        case C::InsertLambda:
            if (doc) doc->editor.document.insert_text("λ", false, false);
            return;
        case C::InsertImage: {
            if (!doc || doc->editor.read_only) return;
            auto chosen = platform::dialogs::open_file(dispatch::insert_image_dialog());
            if (!chosen) {
                push_toast(chosen.error(), ToastKind::Error);
                return;
            }
            if (!*chosen) return;
            auto image = commands::read_image_file(**chosen);
            if (!image) {
                push_toast(image.error(), ToastKind::Error);
                return;
            }
            // The dialog ran to completion: look the document up again.
            if (OpenDocument* now = active_document()) now->editor.insert_image(*image);
            return;
        }
        case C::CommentOutWithBox:
            if (doc) doc->editor.document.comment_out_with_box();
            return;
        case C::CommentOutWithDatum:
            if (doc) doc->editor.document.comment_out_with_datum();
            return;
        case C::ReindentAll:
            if (doc) doc->editor.document.reindent_all();
            return;
        case C::ReindentWithStyleGuide: {
            if (!doc) return;
            const std::size_t left = format::reindent_with_style_guide(doc->editor.document,
                                                                       commands::style_guide_width(settings));
            if (auto notice = commands::style_guide_notice(left)) push_toast(std::move(*notice), ToastKind::Info);
            return;
        }
        case C::Settings: overlay = overlays::Settings{SettingsPage::Appearance}; return;
        case C::About: overlay = overlays::About{}; return;
        case C::CheckForUpdates:
            push_toast_str(updater.check_now() ? commands::kCheckingForUpdatesNotice
                                               : commands::kUpdateChecksOffNotice,
                           ToastKind::Info);
            return;
        case C::RestartToUpdate:
            if (updater.status()) {
                install_update_on_exit = true;
                request_quit();
            } else {
                push_toast_str(commands::kNoUpdateReadyNotice, ToastKind::Info);
            }
            return;
        case C::WhatsNew:
            whats_new_open = true;
            whats_new_active = true;
            ++whats_new_opened;
            return;
        default:
            // The Racket commands were handed over above.
            return;
    }
}

bool App::run_command_named(std::string_view name) {
    auto command = commands::from_name(name);
    if (!command) return false;
    run_command(*command);
    return true;
}

void App::prompt_new_file() {
    if (!workspace) return;
    const OpenDocument* doc = active_document();
    auto folder = commands::prompt_target_folder(
        doc && doc->path ? std::optional<std::filesystem::path>(*doc->path) : std::nullopt, workspace->root);
    overlay = sidebar::new_file_prompt(folder.string());
}

void App::prompt_new_folder() {
    if (!workspace) {
        push_toast_str(commands::kOpenFolderFirstNotice, ToastKind::Info);
        return;
    }
    const OpenDocument* doc = active_document();
    auto folder = commands::prompt_target_folder(
        doc && doc->path ? std::optional<std::filesystem::path>(*doc->path) : std::nullopt, workspace->root);
    overlay = sidebar::new_folder_prompt(folder.string());
}

}  // namespace nv
