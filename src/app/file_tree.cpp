/*
 * Turns what the user does in the tree into plain results, then carries those results out on the
 * App. The first half works from its arguments alone: it places and colours rows, finds the drop
 * target of a drag, times the spring-open of a folder and maps menu picks to outcomes. The second
 * half reads or changes the App: it supplies the cached rows and unsaved paths to draw from, and
 * applies the requests a frame collected. Rows and menus fill a TreeFrame during drawing, and
 * apply_tree_frame acts on it afterwards, so the rows do not change while they are being drawn.
 * Paths are compared through workspace::path_key, while text meant for display or the clipboard
 * first has its invalid UTF-8 replaced.
 */
#include "app/file_tree.h"

#include <fmt/format.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "app/app.h"
#include "app/documents.h"
#include "app/sidebar_paths.h"
#include "app/zoom_dock.h"
#include "kit/clipboard.h"
#include "platform/dir.h"
#include "platform/fs.h"
#include "platform/reveal.h"
#include "platform/trash.h"
#include "terminal/terminal.h"
#include "util/utf8.h"
#include "workspace/workspace.h"

namespace nv::sidebar {

namespace {

std::string lossy(std::string_view text) { return utf8::encode(utf8::decode(text)); }

// The byte comparison comes first so that identical spellings skip building two keys.
bool same(std::string_view a, std::string_view b) { return a == b || workspace::path_key(a) == workspace::path_key(b); }

// Clamped before the cast, which would otherwise wrap; 255 at 0.45 is 114.75 and becomes 115.
std::uint8_t scale_channel(std::uint8_t v, float k) {
    return static_cast<std::uint8_t>(std::clamp(std::lround(static_cast<float>(v) * k), 0l, 255l));
}

constexpr std::array kEntryMenu{
    MenuEntry{"New File…", MenuEffect::NewFile},
    MenuEntry{"New Folder…", MenuEffect::NewFolder},
    MenuEntry{"Rename…", MenuEffect::Rename, true},
    MenuEntry{"Move to Trash", MenuEffect::Trash},
    MenuEntry{"Copy Path", MenuEffect::CopyPath, true},
    MenuEntry{"Copy Relative Path", MenuEffect::CopyRelativePath},
    MenuEntry{"Show in Explorer", MenuEffect::Reveal},
    MenuEntry{"Open Terminal Here", MenuEffect::OpenTerminal},
};
constexpr std::array kFolderMenu{
    MenuEntry{"New File…", MenuEffect::NewFile},
    MenuEntry{"New Folder…", MenuEffect::NewFolder},
    MenuEntry{"Show in Explorer", MenuEffect::Reveal, true},
    MenuEntry{"Open Terminal Here", MenuEffect::OpenTerminal},
};

void error_toast(App& app, std::string message) { app.push_toast(std::move(message), ToastKind::Error); }

}  // namespace

Box bounding(const Box& a, const Box& b) {
    return {{std::min(a.min.x, b.min.x), std::min(a.min.y, b.min.y)},
            {std::max(a.max.x, b.max.x), std::max(a.max.y, b.max.y)}};
}

// For a row starting at x 0 with depth 2, c is 8 + 28 = 36: guides at 15 and 29, chevron centre at
// 43, icon from 52 to 69, name from 74.
RowGeometry row_geometry(const Box& row, unsigned depth) {
    RowGeometry g;
    const float c = row.min.x + kLeftInset + kIndent * static_cast<float>(depth);
    const float y = (row.min.y + row.max.y) / 2;
    // The offset of 7 matches the chevron's below, so guide k runs through the chevron centre of a
    // row at depth k.
    for (unsigned k = 0; k < depth; ++k) g.guide_x.push_back(row.min.x + kLeftInset + kIndent * static_cast<float>(k) + 7);
    g.chevron_center = {c + 7, y};
    g.icon = {{c + 24.5f - kIconSide / 2, y - kIconSide / 2}, {c + 24.5f + kIconSide / 2, y + kIconSide / 2}};
    g.name_x = c + 38;
    // The name stops 14 short of the right edge, 4 before the centre of the unsaved dot.
    g.name_max_width = row.max.x - g.name_x - 14;
    g.dot_center = {row.max.x - 10, y};
    return g;
}

Color guide_color(Color guide) { return theme::with_alpha(guide, 160); }

Color dimmed(Color c) {
    constexpr float k = 0.45f;
    return Color{scale_channel(c.r, k), scale_channel(c.g, k), scale_channel(c.b, k), scale_channel(c.a, k)};
}

RowPaint row_paint(const RowColors& colors, const RowState& s) {
    RowPaint p;
    // Selection wins over hover, and hover gives no fill during a drag.
    if (s.selected) p.fill = colors.selected;
    else if (s.hovered && !s.drag_active) p.fill = colors.hover;
    p.guide = guide_color(colors.guide);
    p.chevron = colors.chevron;
    // A selected row keeps the plain name colour even when unsaved; the dot below still shows its
    // state.
    if (s.selected) p.name = colors.name;
    else if (s.unsaved) p.name = colors.modified;
    else p.name = theme::lerp_color(colors.name, colors.mix, 0.35f);
    if (s.unsaved) p.dot = colors.modified;
    p.icon_tint = Color{255, 255, 255, 255};
    // Comes last so that it dims whichever colours were chosen above. The fill and the guides keep
    // full strength.
    if (s.dragged_source) {
        p.chevron = dimmed(p.chevron);
        p.name = dimmed(p.name);
        if (p.dot) p.dot = dimmed(*p.dot);
        p.icon_tint = dimmed(p.icon_tint);
    }
    return p;
}

float auto_scroll_amount(const Box& clip, std::optional<Vec2> pointer, float dt) {
    // Requiring the pointer inside the list also keeps the factor between -1 and 1.
    if (!pointer || !clip.contains_closed(*pointer)) return 0;
    constexpr float band = 32;
    const float py = pointer->y;
    float factor = 0;
    // The speed grows linearly towards the edge. With the list's top at 100 and the pointer at
    // 108, the factor is (132 - 108) / 32 = 0.75. The top band is tested first, so it wins where
    // the two bands overlap in a list under 64 high.
    if (py < clip.min.y + band) factor = (clip.min.y + band - py) / band;
    else if (py > clip.max.y - band) factor = -(py - (clip.max.y - band)) / band;
    // Capping dt limits a slow frame to 700 × 0.05 = 35 points, so a stall does not make the list
    // jump.
    return factor * 700 * std::min(dt, 0.05f);
}

DropState drop_state(const std::vector<TreeRow>& rows, const TreeFrame& frame, const TreeDragPayload& payload,
                     Vec2 pointer, const Box& project_area, const std::string& root) {
    DropState s;
    // The index is checked against the rows because the frame carries only a number, not the row
    // itself.
    const TreeRow* hovered = frame.hovered_row && *frame.hovered_row < rows.size() ? &rows[*frame.hovered_row] : nullptr;
    if (hovered) {
        // A file stands for the folder holding it. If that has no parent path the target stays
        // empty; it does not fall back to the project folder.
        if (hovered->entry.is_dir) s.target = hovered->entry.path;
        else if (std::string parent = platform::parent_path(hovered->entry.path); !parent.empty()) s.target = parent;
    } else if (project_area.contains(pointer)) {
        s.target = root;
    }
    if (!s.target) return s;
    // no_drop marks just one kind of refusal, a target at or below the dragged entry. For any
    // other refusal both drop_target and no_drop stay unset.
    if (drop_allowed(payload.path, *s.target)) s.drop_target = s.target;
    else s.no_drop = workspace::path_within(payload.path, *s.target);
    // Only a collapsed folder row under the pointer itself can spring open; a folder reached
    // through one of its files, or through the blank area, cannot.
    if (s.drop_target && hovered && hovered->entry.is_dir && !hovered->expanded && same(hovered->entry.path, *s.drop_target))
        s.spring_candidate = s.drop_target;
    return s;
}

std::optional<Box> highlight_box(const std::vector<TreeRow>& rows, const TreeFrame& frame,
                                 const std::string& drop_target, const std::string& root, const Box& project_area) {
    if (same(drop_target, root)) return project_area;
    std::size_t k = 0;
    while (k < rows.size() && !same(rows[k].entry.path, drop_target)) ++k;
    if (k == rows.size()) return std::nullopt;
    // Rows are in tree order, so a folder's contents are the unbroken run of deeper rows after it.
    // With depths 1, 2, 3, 2, 1 and the folder first, the run ends at index 4.
    std::size_t end = k + 1;
    while (end < rows.size() && rows[end].depth > rows[k].depth) ++end;
    std::optional<Box> out;
    // Only rows drawn this frame have a rectangle, so a folder scrolled partly out of view gets a
    // box around its visible part, and none when no row of it was drawn.
    for (const auto& [i, rect] : frame.row_rects)
        if (i >= k && i < end) out = out ? bounding(*out, rect) : rect;
    return out;
}

SpringOutcome spring_open(std::optional<TreeDragHover>& hover, const std::optional<std::string>& candidate, double now) {
    SpringOutcome out;
    // Leaving the candidate forgets the time already spent on it.
    if (!candidate) {
        hover.reset();
        return out;
    }
    if (hover && same(hover->folder, *candidate)) {
        const double elapsed = now - hover->since;
        if (elapsed >= kSpringOpenSeconds) {
            out.open = true;
            // Clearing the timer makes the opening happen once; if the same folder is still the
            // candidate next frame, a new wait begins.
            hover.reset();
        } else {
            // Asks for a frame when the wait ends, since a pointer at rest may cause none.
            // Arriving at 10.0 and checked at 10.25, it asks for one after 0.35 s.
            out.repaint_after = kSpringOpenSeconds - elapsed;
        }
        return out;
    }
    // A first or different candidate starts its own full wait.
    hover = TreeDragHover{*candidate, now};
    out.repaint_after = kSpringOpenSeconds;
    return out;
}

std::span<const MenuEntry> entry_menu() { return kEntryMenu; }
std::span<const MenuEntry> folder_menu() { return kFolderMenu; }

std::string target_folder(const std::string& path, bool is_dir) { return is_dir ? path : platform::parent_path(path); }

// Creating and opening a terminal need a folder, so those picks go through target_folder; the
// others keep the entry's own path.
MenuOutcome menu_pick(MenuEffect effect, const std::string& path, bool is_dir) {
    switch (effect) {
        case MenuEffect::NewFile: return TreeAction{tree_action::NewFile{target_folder(path, is_dir)}};
        case MenuEffect::NewFolder: return TreeAction{tree_action::NewFolder{target_folder(path, is_dir)}};
        case MenuEffect::Rename: return TreeAction{tree_action::Rename{path}};
        case MenuEffect::Trash: return TreeAction{tree_action::Trash{path}};
        case MenuEffect::CopyPath: return CopyText{lossy(path)};
        case MenuEffect::CopyRelativePath: return TreeAction{tree_action::CopyRelativePath{path}};
        case MenuEffect::Reveal: return RevealPath{path};
        case MenuEffect::OpenTerminal: return TreeAction{tree_action::OpenTerminal{target_folder(path, is_dir)}};
    }
    // Reached only by a value outside the enumerators, and yields an empty text.
    return CopyText{};
}

TextPrompt rename_path_prompt(std::string path) {
    // The name is a readable copy for the title and input, taken before the path is moved. The
    // path keeps its original bytes so that it still finds the file.
    std::string name = lossy(platform::file_name(path));
    if (name == "." || name == "..") name.clear();
    return TextPrompt{.kind = PromptKind::RenamePath,
                      .title = fmt::format("Rename “{}”", name),
                      .placeholder = "new name",
                      .path = std::move(path),
                      .input = name};
}

std::string relative_path_text(const std::optional<std::string>& root, const std::string& path) {
    if (root && workspace::path_within(*root, path)) {
        const std::string key = workspace::path_key(path);
        const std::string base = workspace::path_key(*root);
        // Both sides are keys, so differing spellings of the root still line up. With keys /a/b
        // and /a/b/c/d.txt this leaves /c/d.txt, and the loop strips the slash. The root itself
        // gives an empty text.
        std::string rest = key.substr(std::min(key.size(), base.size()));
        while (rest.starts_with('/')) rest.erase(0, 1);
        return lossy(rest);
    }
    return lossy(path);
}

std::string tree_key(std::string_view path) { return workspace::path_key(path); }

std::uint32_t path_hash(std::string_view path) {
    std::uint64_t h = 1469598103934665603ull;
    for (std::string_view c : platform::path_components(path)) {
        for (unsigned char b : c) h = (h ^ b) * 1099511628211ull;
        // Mixing in a slash after each component keeps the boundaries in the hash, so a/bc and
        // ab/c feed it different bytes.
        h = (h ^ 0x2F) * 1099511628211ull;
    }
    // Folds the upper half into the lower, so both affect the 32 bits kept.
    return static_cast<std::uint32_t>(h ^ (h >> 32));
}

std::string header_text(std::string_view name) {
    const std::u32string chars = utf8::decode(name);
    std::u16string in;
    for (char32_t c : chars) {
        // ICU works on UTF-16, so characters above U+FFFF are split into surrogate pairs: U+10400
        // becomes D801 DC00.
        if (c >= 0x10000) {
            in += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            in += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            in += static_cast<char16_t>(c);
        }
    }
    // Upper-casing can lengthen a text (ß becomes SS): ask for the size first.
    UErrorCode status = U_ZERO_ERROR;
    const int32_t n = u_strToUpper(nullptr, 0, in.data(), static_cast<int32_t>(in.size()), "", &status);
    // The overflow status is the expected answer to a sizing call with no buffer; other failures
    // fall back to the name as written.
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return lossy(name);
    std::u16string up(static_cast<std::size_t>(n), u'\0');
    // ICU functions return at once when handed a failed status, so the overflow must be cleared
    // before the real call.
    status = U_ZERO_ERROR;
    u_strToUpper(up.data(), n, in.data(), static_cast<int32_t>(in.size()), "", &status);
    // The buffer has no room for a terminator, which ICU reports as a warning, not a failure.
    if (U_FAILURE(status)) return lossy(name);
    std::u32string out;
    for (std::size_t i = 0; i < up.size(); ++i) {
        char32_t u = up[i];
        // Joins a surrogate pair back into one character and steps over its second half.
        if (u >= 0xD800 && u < 0xDC00 && i + 1 < up.size()) u = 0x10000 + ((u - 0xD800) << 10) + (up[++i] - 0xDC00);
        out += u;
    }
    return utf8::encode(out);
}

std::optional<std::string> active_path(const App& app) {
    const OpenDocument* doc = app.active_document();
    if (!doc || !doc->path) return std::nullopt;
    return doc->path;
}

std::unordered_set<std::string> unsaved_set(const App& app) {
    std::unordered_set<std::string> out;
    for (const OpenDocument& d : app.documents)
        if (d.path && app::has_unsaved_changes(d)) out.insert(workspace::path_key(*d.path));
    return out;
}

// Needs an open workspace, which is dereferenced unchecked. The returned reference points into the
// cache, so it must not be kept past a change that drops the rows.
const std::vector<TreeRow>& tree_rows(App& app) {
    Workspace& w = *app.workspace;
    if (!w.tree_rows) {
        std::vector<TreeRow> rows;
        w.collect_tree_rows(w.root, 0, rows);
        w.tree_rows = std::move(rows);
    }
    return *w.tree_rows;
}

// One frame may carry all three requests. The frame is held by value, so its paths do not depend
// on the rows they came from.
void apply_tree_frame(App& app, TreeFrame frame) {
    if (frame.toggle_request && app.workspace) app.workspace->toggle_expanded(*frame.toggle_request);
    if (frame.open_request) app.open_file(*frame.open_request);
    if (frame.action) apply_tree_action(app, *frame.action);
}

void move_entry(App& app, const std::string& from, const std::string& into) {
    const std::string name = platform::file_name(from);
    // A path without a last component, such as the root, cannot be moved.
    if (name.empty()) return;
    if (!drop_allowed(from, into)) return;
    const std::string destination = platform::join(into, name);
    // Refuses an occupied destination before renaming, so an existing entry is reported instead of
    // being renamed over.
    if (platform::entry_type(destination) != platform::EntryType::unknown) {
        error_toast(app, fmt::format("There's already a “{}” in “{}”", path_display_name(from), path_display_name(into)));
        return;
    }
    if (auto moved = app.apply_rename(from, destination); !moved) {
        error_toast(app, fmt::format("Could not move “{}”: {}", path_display_name(from), moved.error().message));
        return;
    }
    // Reached only after a successful rename, so the tree reveals the entry at its new place.
    if (app.workspace) app.workspace->reveal_path(destination);
}

void open_terminal_here(App& app, const std::string& folder) {
    GuiLink* link = app.gui;
    // The callback captures the link pointer alone, not the App, and tolerates a null link.
    auto session = terminal::open_terminal(folder, app.settings.shell, [link] {
        if (link) link->request_repaint();
    });
    if (!session) {
        error_toast(app, zoom_dock::terminal_failed_notice(session.error()));
        return;
    }
    // Taken only once the session exists, so a failed start uses up no id. The same id names the
    // tab, its GUI element and its dock panel, which is how reveal_panel refers to the new tab.
    const std::uint64_t id = app.next_document_id++;
    app.terminals.tabs.push_back(TerminalTab{std::move(*session), id, app::editor_gui_id("terminal-view", id), true});
    app.layout.reveal_panel(PanelItem{PanelItem::Kind::Terminal, id}, DockSide::Bottom);
}

void apply_tree_action(App& app, const TreeAction& action) {
    std::visit(
        [&](const auto& a) {
            using T = std::decay_t<decltype(a)>;
            // The branches are chosen by type at compile time; an alternative added to TreeAction
            // without a branch here would compile and do nothing.
            if constexpr (std::is_same_v<T, tree_action::NewFile>) {
                app.overlay = new_file_prompt(a.folder);
            } else if constexpr (std::is_same_v<T, tree_action::NewFolder>) {
                app.overlay = new_folder_prompt(a.folder);
            } else if constexpr (std::is_same_v<T, tree_action::Rename>) {
                app.overlay = rename_path_prompt(a.path);
            } else if constexpr (std::is_same_v<T, tree_action::Trash>) {
                if (auto trashed = platform::move_to_trash(a.path); !trashed) {
                    error_toast(app, fmt::format("Could not move to Trash: {}", trashed.error()));
                    // Leaves only the visitor; the success notice and the refresh are skipped.
                    return;
                }
                app.push_toast(fmt::format("Moved “{}” to the Trash", lossy(platform::file_name(a.path))), ToastKind::Info);
                // Rereads the tree after the file has gone, so that its row can disappear.
                if (app.workspace) app.workspace->refresh();
            } else if constexpr (std::is_same_v<T, tree_action::CopyRelativePath>) {
                // Without a workspace there is no root to cut off, and the whole path is copied.
                clipboard::set_text(relative_path_text(
                    app.workspace ? std::optional<std::string>(app.workspace->root) : std::nullopt, a.path));
            } else if constexpr (std::is_same_v<T, tree_action::OpenTerminal>) {
                open_terminal_here(app, a.folder);
            } else if constexpr (std::is_same_v<T, tree_action::Move>) {
                move_entry(app, a.from, a.into);
            }
        },
        action);
}

}  // namespace nv::sidebar
