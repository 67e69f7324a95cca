/*
 * Draws the bottom strip of the window and works out the texts it shows. The functions in
 * nv::status only produce strings, while those in nv::chrome lay the strip out from both ends: a
 * kit::Ui row grows from the left and a RightToLeft cursor hands out space from the right. What is
 * shown is read afresh from App on each call, and an item without data takes no room. Clicks on
 * the left buttons and the caret text are noted while drawing and acted on at the end of
 * status_bar; the update button handles its own click.
 */
#include "ui/status_bar.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "app/commands.h"
#include "app/documents.h"
#include "app/racket_ui.h"
#include "app/update_note.h"
#include "editor_view/chrome_style.h"
#include "kit/contrast.h"
#include "kit/icons.h"
#include "kit/menu.h"
#include "kit/region.h"
#include "kit/text_style.h"
#include "kit/widgets.h"
#include "platform/opener.h"
#include "racket/metadata_header.h"
#include "theme/color.h"
#include "update/store.h"
#include "ui/chrome_colors.h"
#include "ui/file_icons.h"
#include "ui/problems.h"

namespace nv::status {

// A value within 0.05 of a whole number of GB loses its decimal, so 2007 MB (1.96 GB) reads "2 GB"
// and not "2.0 GB", while 1740 MB (1.699 GB) reads "1.7 GB".
std::string format_memory_mb(std::uint64_t mb) {
    if (mb <= 1023) return fmt::format("{} MB", mb);
    const double g = static_cast<double>(mb) / 1024.0;
    const double whole = std::round(g);
    if (std::fabs(g - whole) < 0.05) return fmt::format("{} GB", static_cast<std::uint64_t>(whole));
    return fmt::format("{:.1f} GB", g);
}

// The limit is formatted like the reading in the bar, so the two compare directly: 2048 becomes
// "limit 2 GB".
std::string memory_tooltip(std::optional<std::uint64_t> limit_mb) {
    const std::string limit = limit_mb ? "limit " + format_memory_mb(*limit_mb) : "no limit";
    return fmt::format("Memory the running program is using ({}, change it in Settings → Racket)", limit);
}

// The cursor count appears from two ranges up and the selected count only above zero, so a plain
// caret gives just "Ln 3, Col 7".
std::string caret_text(std::size_t ranges, std::uint64_t line, std::uint64_t column, std::uint64_t selected) {
    std::string out = ranges > 1 ? fmt::format("{} cursors  ", ranges) : std::string();
    out += fmt::format("Ln {}, Col {}", line, column);
    if (selected > 0) out += fmt::format(" ({} selected)", selected);
    return out;
}

// Line and column are raised by one for display. The selected count covers the primary range
// alone; further ranges show only in the cursor count.
std::string caret_text(const EditorView& view) {
    const Buffer& b = view.document.buffer;
    const SelectionRange r = b.selection.primary_range();
    std::uint64_t at = r.head;
    // In the two visual modes the shown position is visual_head instead of the range's head; the
    // selected count still comes from the range.
    if (view.vim && (view.vim->mode == VimMode::Visual || view.vim->mode == VimMode::VisualLine))
        at = view.vim->visual_head;
    // Holds the position within the buffer before it is turned into line and column. The length
    // itself is allowed, as a caret can stand after the last character.
    at = std::min(at, b.len_chars());
    // Both ends are unsigned, so the smaller is taken from the larger: anchor 12 and head 5 give
    // 7, where head minus anchor would wrap round to a huge number.
    const std::uint64_t selected = r.anchor > r.head ? r.anchor - r.head : r.head - r.anchor;
    return caret_text(b.selection.ranges.size(), b.char_to_line(at) + 1, b.char_to_column(at) + 1, selected);
}

std::vector<std::string> path_segments(const std::optional<std::string>& root, std::string_view root_name,
                                       const std::optional<std::string>& file) {
    if (!root || !file) return {};
    // The name is copied because status_bar may pass a view of a temporary string, which is gone
    // by the time the segments are drawn.
    std::vector<std::string> out{std::string(root_name)};
    namespace fs = std::filesystem;
    // Compares the path text alone: the disk is not read and links are not followed. Root /p and
    // file /p/src/ui/a.rkt give src/ui/a.rkt, hence the root's name, "src" and "ui".
    const fs::path rel = fs::path(*file).lexically_relative(fs::path(*root));
    // An empty result means that no relative path exists, as between two drives; a leading ".."
    // means that the file lies outside the root.
    if (rel.empty() || *rel.begin() == "..") return out;
    for (auto it = rel.begin(); it != rel.end(); ++it) {
        if (std::next(it) == rel.end()) break;  // the file name itself
        if (*it != ".") out.push_back(it->string());
    }
    return out;
}

// Walks the outline backwards and stops at the first match, which is the nearest definition only
// if the items are ordered by start. Nested items are passed over: with top-level items at 0 and
// 40 and a nested one at 50, a caret at 60 names the one at 40.
std::optional<std::string> definition_at(const std::vector<OutlineItem>& outline, std::uint64_t caret) {
    for (auto it = outline.rbegin(); it != outline.rend(); ++it)
        if (it->depth == 0 && it->start <= caret) return it->name;
    return std::nullopt;
}

std::string download_page() { return std::string(update::kDownloadPage); }

}  // namespace nv::status

namespace nv::chrome {

namespace {

// The pointer shares ownership of the laid-out text, so callers keep it in a local until they have
// measured and painted it.
std::shared_ptr<const kit::Galley> text(kit::GuiContext& gui, std::string_view s, const kit::TextFormat& f) {
    return gui.labels().get(gui.fonts(), kit::LayoutJob::simple(s, f));
}

// A label allocated in a row, vertically centred.
kit::Rect label(kit::Ui& ui, std::string_view s, const kit::TextFormat& f) {
    auto g = text(ui.gui, s, f);
    const kit::Rect r = ui.allocate(g->size);
    ui.painter.galley(r.min, *g);
    return r;
}

// Items laid out from the right edge leftwards.
struct RightToLeft {
    // The right edge of the next item; it moves left with each take.
    float x;
    float cy;
    float spacing;
    // Places the item with its right edge at x, then moves x past it and one gap: from x 986 with
    // spacing 14, a width of 40 covers 946 to 986 and leaves x at 932. The first call therefore
    // gets the rightmost place.
    kit::Rect take(ImVec2 size) {
        const kit::Rect r{{x - size.x, cy - size.y * 0.5f}, {x, cy + size.y * 0.5f}};
        x -= size.x + spacing;
        return r;
    }
};

// Being docked is not enough: the dock must be open and the item must be its active one, not a tab
// behind another.
bool item_shown(const Layout& l, const PanelItem& item) {
    const auto found = l.find_panel(item);
    if (!found) return false;
    const DockState& d = l.dock_at(found->first);
    return d.open && d.active == found->second;
}

// Looks at the first terminal only. With no terminal it starts one; if the first is showing it
// toggles the bottom panel; if it is docked but hidden it brings it forward in the dock where it
// lies; and if it is in no dock it reveals it at the bottom.
void terminal_click(App& app) {
    if (app.terminals.tabs.empty()) {
        app.run_command(Command::NewTerminal);
        return;
    }
    const PanelItem item{PanelItem::Kind::Terminal, app.terminals.tabs.front().id};
    if (const auto found = app.layout.find_panel(item)) {
        // Held by reference, so that opening the dock and choosing its active item below change
        // the layout itself.
        DockState& d = app.layout.dock_at(found->first);
        if (d.open && d.active == found->second) {
            app.run_command(Command::ToggleBottomPanel);
        } else {
            d.open = true;
            d.active = found->second;
        }
        return;
    }
    app.layout.reveal_panel(item, DockSide::Bottom);
}

// Takes room from the right group only when an update is ready or available; otherwise it returns
// before rtl.take, and the next item gets the rightmost place.
void update_button(App& app, kit::GuiContext& gui, kit::Painter& p, RightToLeft& rtl) {
    updater::Status status;
    {
        // The status is shared under a lock, so it is copied out and the lock released at the end
        // of this block. Drawing then works on the copy, and the pointers taken below point into
        // that copy.
        update::Shared& shared = app.updater.shared();
        std::lock_guard lock(shared.status_lock);
        status = shared.status;
    }
    const auto* ready = std::get_if<updater::Ready>(&status);
    const auto* available = std::get_if<updater::Available>(&status);
    if (!ready && !available) return;
    const char32_t glyph = ready ? icons::kRestartUpdate : icons::kUpdate;
    const std::string lbl = ready ? "Restart to Update" : "Update";
    const std::string tip =
        ready ? fmt::format("Norvalen {} is downloaded. Restart to start using it (it also installs when you quit).",
                            ready->version)
              : fmt::format("Norvalen {} is available. {}", available->version, updater::note_sentence(available->note));
    const kit::Rgba label_colour = kit::label_on(ui::rgba(app.theme.text_accent));
    auto g = text(gui, lbl, kit::text_style("medium", 12.5f, label_colour));
    // The label starts 28 points in, which leaves room for the glyph centred at 16, and has 10
    // points after it: a label 50 wide makes a button 88 wide.
    const kit::Rect r = rtl.take(ImVec2(g->size.x + 28 + 10, 20));
    const kit::RegionResponse resp = kit::region::interact(gui, kit::region::id("status-update"), r);
    Color fill = app.theme.text_accent;
    // The held state is tested first, because a held button under the pointer is hovered as well
    // and would otherwise get the lighter shade.
    if (resp.hovered && ImGui::GetIO().MouseDown[0]) fill = theme::lerp_color(fill, Color{0, 0, 0, 255}, 0.2f);
    else if (resp.hovered) fill = theme::lerp_color(fill, Color{255, 255, 255, 255}, 0.12f);
    p.rect_filled(r, 6, ui::rgba(fill));
    const float cy = (r.min.y + r.max.y) * 0.5f;
    auto gl = text(gui, kit::glyph(glyph), kit::text_style("icons", 15, label_colour));
    p.galley(ImVec2(r.min.x + 16 - gl->size.x * 0.5f, cy - gl->size.y * 0.5f), *gl);
    p.galley(ImVec2(r.min.x + 28, cy - g->size.y * 0.5f), *g);
    kit::menu::tooltip(gui, resp, tip, menu_style(app.theme));
    if (resp.hovered) gui.cursor().want(kit::CursorShape::Hand);
    if (!resp.primary_clicked()) return;
    // Asks the updater again instead of using the status copied above. With a ready version the
    // click restarts; otherwise it opens the download page, and a failure to open it is shown as
    // an error toast.
    if (app.updater.ready_version()) app.run_command(Command::RestartToUpdate);
    else if (auto opened = platform::open_with_default(status::download_page()); !opened)
        app.push_toast(opened.error(), ToastKind::Error);
}

}  // namespace

void status_icon_text(kit::Ui& ui, Color colour) {
    label(ui, kit::glyph(icons::kChevronRight), kit::text_style("icons", 16, ui::rgba(colour)));
}

void status_bar(App& app, kit::GuiContext& gui, kit::Painter& p, const kit::Rect& rect) {
    const Theme theme = app.theme;
    const kit::WidgetPalette pal = widget_palette(theme);
    // Null when the active index is out of range, as with no documents open. Each item that needs
    // a document tests this first, while the three icon buttons are drawn either way.
    OpenDocument* doc = app.active < app.documents.size() ? &app.documents[app.active] : nullptr;

    // Left group.
    kit::Ui ui(gui, p, kit::Rect{{rect.min.x + 10, rect.min.y}, {rect.max.x - 10, rect.max.y}});
    ui.id_base = kit::region::id("status-left");
    ui.spacing = 2;
    ui.row_height = rect.height();
    if (doc && doc->editor.vim) {
        if (const std::optional<VimStatus> vim = doc->editor.vim_status_segments(theme)) {
            auto badge = text(gui, vim->label.text,
                              kit::text_style("semibold", 11, theme.dark ? ui::rgba(theme.editor_bg) : kit::Rgba::opaque(255, 255, 255)));
            // The badge is 8 points wider than its text on each side, and the text is then centred
            // in it.
            const kit::Rect r = ui.allocate(ImVec2(badge->size.x + 16, 18));
            p.rect_filled(r, 5, ui::rgba(vim->label.color));
            p.galley(ImVec2((r.min.x + r.max.x - badge->size.x) * 0.5f, (r.min.y + r.max.y - badge->size.y) * 0.5f),
                     *badge);
            for (const VimStatusSegment& seg : vim->segments) {
                ui.space(8);
                label(ui, seg.text, kit::text_style("proportional", 12, ui::rgba(seg.color)));
            }
            ui.space(10);
        }
    }

    const bool bottom_open = app.layout.bottom.open;
    const kit::RegionResponse term = kit::widgets::icon_button(
        ui, pal, kit::glyph(icons::kTerminal), commands::shortcut_label("Terminal (⌃`)"), 26, 17, std::nullopt,
        !app.terminals.tabs.empty() && bottom_open);

    const std::vector<problems::Problem> list =
        doc ? problems::collect_for_document(doc->editor) : std::vector<problems::Problem>{};
    // Anything other than a warning counts as severe. A list of warnings alone keeps the untinted
    // icon of an empty list, and only the tooltip tells them apart.
    const bool severe = std::any_of(list.begin(), list.end(),
                                    [](const problems::Problem& q) { return q.kind != problems::ProblemKind::Warning; });
    const std::string summary = list.empty() ? "No problems" : problems::summary_text(list);
    const kit::RegionResponse probs = kit::widgets::icon_button(
        ui, pal, kit::glyph(severe ? icons::kProblemError : icons::kProblemsNone), summary, 26, 17,
        severe ? std::optional(ui::rgba(theme.error)) : std::nullopt, false);

    const kit::RegionResponse outline =
        kit::widgets::icon_button(ui, pal, kit::glyph(icons::kOutline), "Outline", 26, 17, std::nullopt,
                                  item_shown(app.layout, PanelItem{PanelItem::Kind::Outline}));
    ui.space(14);

    if (doc) {
        const kit::TextFormat muted = kit::text_style("proportional", 13.5f, ui::rgba(theme.text_muted));
        // Without a workspace, or for a document without a path, path_segments returns nothing and
        // the breadcrumb begins at the document's name.
        const std::optional<std::string> root = app.workspace ? std::optional(app.workspace->root) : std::nullopt;
        for (const std::string& seg :
             status::path_segments(root, app.workspace ? app.workspace->name : std::string(), doc->path)) {
            label(ui, seg, muted);
            // A chevron follows each folder, so the last one leads to the file name.
            status_icon_text(ui, theme.text_placeholder);
        }
        const std::string name = app::document_display_name(*doc);
        // The icon's square is reserved before the texture is looked up, so the name stays in
        // place when there is no texture.
        const kit::Rect ir = ui.allocate(ImVec2(15, 15));
        if (ImTextureID tex = file_icons::texture(gui, file_icons::icon_for_file(name), 15)) p.image(tex, ir);
        ui.space(4);
        label(ui, name, kit::text_style("proportional", 13.5f, ui::rgba(theme.text)));
        auto items = doc->editor.document.outline();
        if (items) {
            const Document& d = doc->editor.document;
            // Looks up the selection's head, not Vim's visual_head that the caret text may show.
            if (auto def = status::definition_at(*items, d.buffer.selection.head())) {
                status_icon_text(ui, theme.text_placeholder);
                label(ui, kit::glyph(icons::kFunction), kit::text_style("icons", 15, ui::rgba(theme.syntax.function.color)));
                label(ui, *def, muted);
            }
        }
    }

    // Right group, from the right edge inwards.
    RightToLeft rtl{rect.max.x - 14, (rect.min.y + rect.max.y) * 0.5f, 14};
    update_button(app, gui, p, rtl);
    const auto [racket_text, racket_colour] = racket_ui::status_label(app);
    if (!racket_text.empty()) {
        auto g = text(gui, racket_text, kit::text_style("proportional", 12, ui::rgba(racket_colour)));
        p.galley(rtl.take(g->size).min, *g);
    }
    if (doc && doc->racket.memory_mb) {
        auto g = text(gui, status::format_memory_mb(*doc->racket.memory_mb),
                      kit::text_style("proportional", 12, ui::rgba(theme.text_muted)));
        const kit::Rect r = rtl.take(g->size);
        p.galley(r.min, *g);
        kit::menu::tooltip(gui, kit::region::interact(gui, kit::region::id("status-memory"), r),
                           status::memory_tooltip(app.settings.memory_limit_mb), pal.menu);
    }
    bool go_to_line = false;
    if (doc) {
        auto g = text(gui, status::caret_text(doc->editor), kit::text_style("proportional", 12, ui::rgba(theme.text_muted)));
        const kit::Rect r = rtl.take(g->size);
        p.galley(r.min, *g);
        const kit::RegionResponse resp = kit::region::interact(gui, kit::region::id("status-caret"), r);
        kit::menu::tooltip(gui, resp, commands::shortcut_label("Go to Line (⌃G)"), pal.menu);
        go_to_line = resp.primary_clicked();
    }

    // The noted clicks act only now, when the strip has been drawn, so what they change in the
    // layout cannot alter a strip that is half painted.
    if (term.primary_clicked()) terminal_click(app);
    if (probs.primary_clicked()) app.layout.reveal_panel(PanelItem{PanelItem::Kind::Problems}, DockSide::Bottom);
    if (outline.primary_clicked()) app.run_command(Command::ShowOutline);
    if (go_to_line) app.run_command(Command::GoToLine);
}

}  // namespace nv::chrome
