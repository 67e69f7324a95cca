/*
 * Computes the next zoom, the fate of a toggled panel and a new terminal's folder in free
 * functions, then applies the results to the App's state. A toggle and a new terminal both end in
 * the shared layout, while a zoom goes to the active document and, when that has a path, to the
 * zooms kept by path. A new terminal must be opened and stored as a tab before the layout reveals
 * its panel, and one id ties the tab to the panel item.
 */
#include "app/zoom_dock.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "app/app.h"
#include "app/documents.h"
#include "platform/folders.h"
#include "terminal/terminal.h"

namespace nv {

namespace zoom_dock {

float next_zoom(float current, ZoomMode mode, float step) {
    if (mode == ZoomMode::Reset) return 1.0f;
    // Rounding to tenths keeps float error from building up over repeated steps: 1.04 plus 0.1 is
    // 1.14, which becomes 1.1.
    float z = std::round((current + step) * 10.0f) / 10.0f;
    // This has to precede the clamp, which would let NaN through and turn infinity into a limit
    // instead of 1.
    if (!std::isfinite(z)) z = 1.0f;
    return std::clamp(z, kMinZoom, kMaxZoom);
}

bool is_unzoomed(float zoom) { return std::fabs(zoom - 1.0f) < 0.01f; }

void toggle_panel(Layout& layout, const PanelItem& item) {
    if (auto found = layout.find_panel(item)) {
        DockState& dock = layout.dock_at(found->first);
        // Being active in a closed dock, or sitting behind another tab in an open one, does not
        // count as seen; both cases fall through and show the panel.
        if (dock.open && dock.active == found->second) {
            dock.open = false;
            return;
        }
        dock.open = true;
        dock.active = found->second;
        return;
    }
    layout.reveal_panel(item, DockSide::Left);
}

DockSide dock_side(int dock) {
    return dock == 0 ? DockSide::Left : dock == 1 ? DockSide::Right : DockSide::Bottom;
}

std::string terminal_folder(const std::optional<std::string>& project_root,
                            const std::optional<std::string>& document_path,
                            const std::optional<std::string>& home) {
    if (project_root) return *project_root;
    if (document_path) {
        std::filesystem::path p(*document_path);
        if (p.has_parent_path() && !p.parent_path().empty()) return p.parent_path().string();
    }
    if (home && !home->empty()) return *home;
    return "/";
}

std::string terminal_failed_notice(std::string_view error) {
    return "Could not start terminal: " + std::string(error);
}

}  // namespace zoom_dock

void App::toggle_panel(PanelItem item) { zoom_dock::toggle_panel(layout, item); }

void App::zoom_document(ZoomMode mode, float step) {
    OpenDocument* doc = active_document();
    if (!doc) return;
    doc->zoom = zoom_dock::next_zoom(doc->zoom, mode, step);
    // A document without a path has no key to be remembered by, so its zoom lives in the document
    // alone.
    if (!doc->path) return;
    if (zoom_dock::is_unzoomed(doc->zoom))
        zooms.erase(*doc->path);
    else
        zooms[*doc->path] = doc->zoom;
}

void App::new_terminal(int dock) {
    std::optional<std::string> root;
    if (workspace) root = workspace->root;
    const OpenDocument* doc = active_document();
    std::string folder = zoom_dock::terminal_folder(root, doc ? doc->path : std::nullopt, platform::home_dir());
    GuiLink* link = gui;
    // The callback holds a copy of the pointer as it is now, and does nothing if that is null.
    auto session = terminal::open_terminal(folder, settings.shell, [link] {
        if (link) link->request_repaint();
    });
    // Leaving here, before an id is taken, means a failed start adds neither a tab nor a panel.
    if (!session) {
        push_toast(zoom_dock::terminal_failed_notice(session.error()), ToastKind::Error);
        return;
    }
    // The shell starts when its panel is first drawn, at the panel's grid.
    const uint64_t id = next_document_id++;
    terminals.tabs.push_back(TerminalTab{std::move(*session), id, app::editor_gui_id("terminal-view", id), true});
    PanelItem item{PanelItem::Kind::Terminal, id};
    layout.reveal_panel(item, zoom_dock::dock_side(dock));
}

}  // namespace nv
