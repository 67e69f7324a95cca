/*
 * Searches an editor view's text for a query, steps through or replaces the matches, and draws the
 * floating panel that drives this. The query and toggles become an RE2 expression, whose matches
 * are stored on the view as char ranges in text order. A key of query, toggles and text revision
 * decides whether a refresh really searches, so refreshing each frame is cheap. Stepping and
 * replacing refresh first, then index the match list. The panel edits the view's strings and flags
 * in place, so its refresh must follow the find field and precede the counter.
 */
#include "editor_view/find.h"

#include <SDL_keycode.h>
#include <re2/re2.h>
#include <fmt/format.h>

#include <algorithm>

#include "editor_view/chrome_style.h"
#include "editor_view/editor_view.h"
#include "kit/icons.h"
#include "kit/line_edit.h"
#include "kit/text_style.h"
#include "kit/widgets.h"
#include "util/utf8.h"

namespace nv {

namespace find {

namespace {

// Line start or end, white space, brackets, quotes, comma and semicolon.
constexpr std::string_view kWordBefore = R"((?:^|[\s()\[\]{}\x22,'`;]))";
// Both delimiter groups are non-capturing, which keeps the query at group 1. A hyphen is not in
// the set, so the whole word foo is not found in foo-bar, where \b would accept it.
constexpr std::string_view kWordAfter = R"((?:$|[\s()\[\]{}\x22,'`;]))";

// Chars in bytes [from, to) of valid UTF-8 (continuation bytes do not count).
std::uint64_t chars_between(std::string_view text, std::size_t from, std::size_t to) {
    std::uint64_t n = 0;
    for (std::size_t i = from; i < to; ++i) n += (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
    return n;
}

// The byte after the char starting at `i`.
std::size_t next_char(std::string_view text, std::size_t i) {
    // Steps at least one byte even at the end of the text, giving size + 1 there, which is what
    // ends the loop in search.
    ++i;
    while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
    return i;
}

}  // namespace

// The query is wrapped as group 1 in both forms, so a caller can read the match without its
// delimiters; groups inside the query number from 2. The literal query a.b becomes (a\.b).
std::string pattern(const Query& q) {
    const std::string p = q.use_regex ? q.text : RE2::QuoteMeta(q.text);
    if (q.whole_word) return fmt::format("{}({}){}", kWordBefore, p, kWordAfter);
    return fmt::format("({})", p);
}

// Gives non-empty matches in ascending order without overlap, counted in chars rather than bytes.
// The binary searches over the match list depend on that order. An empty query yields no matches
// and does not count as invalid.
Result search(std::string_view text, const Query& q) {
    Result out;
    if (q.text.empty()) return out;
    RE2::Options opts;
    opts.set_case_sensitive(q.match_case);
    // An expression is often incomplete while it is being typed, so a failure to compile is
    // reported through the invalid flag instead of RE2's log.
    opts.set_log_errors(false);
    opts.set_max_mem(64 << 20);
    const RE2 re("(?m)" + pattern(q), opts);
    if (!re.ok() || re.NumberOfCapturingGroups() < 1) {
        out.invalid = true;
        return out;
    }
    re2::StringPiece whole(text.data(), text.size());
    re2::StringPiece groups[2];
    std::size_t pos = 0, counted_to = 0;
    std::uint64_t chars = 0;
    // The cap counts examined matches, including empty ones that are not recorded, so an
    // expression like a* cannot run on without limit. A position equal to the text size is still
    // tried, since an expression can match there.
    for (std::size_t examined = 0; examined < kMaxMatches && pos <= text.size(); ++examined) {
        if (!re.Match(whole, pos, text.size(), RE2::UNANCHORED, groups, 2)) break;
        const std::size_t m_start = static_cast<std::size_t>(groups[0].data() - text.data());
        const std::size_t m_end = m_start + groups[0].size();
        std::size_t resume = m_end;
        if (groups[1].data() != nullptr && !groups[1].empty()) {
            const std::size_t g_start = static_cast<std::size_t>(groups[1].data() - text.data());
            const std::size_t g_end = g_start + groups[1].size();
            // Counts on from the previous match's end, so the text is scanned once in total rather
            // than from the start for each match. In "é foo", foo begins at byte 3 because é takes
            // two bytes; the count gives chars 2 to 5.
            chars += chars_between(text, counted_to, g_start);
            const std::uint64_t start = chars;
            chars += chars_between(text, g_start, g_end);
            counted_to = g_end;
            out.matches.push_back(CharRange{start, chars});
            // The delimiter after a whole word may stand before the next one.
            if (q.whole_word) resume = g_end;
        }
        // Without this step an empty match would be found at the same position again. Moving by a
        // whole char keeps the next search from starting inside a UTF-8 sequence.
        if (resume <= pos && m_end <= pos) resume = next_char(text, pos);  // an empty match moves on
        else if (resume <= pos) resume = m_end;
        pos = resume;
    }
    return out;
}

// Picks the first match starting at or after the given offset, or the last match if there is none.
// With starts 2, 10 and 20, offset 5 gives index 1 and offset 25 gives index 2. The 0 for an empty
// list is not a usable index.
std::size_t current_after(const std::vector<CharRange>& matches, std::uint64_t start) {
    if (matches.empty()) return 0;
    auto it = std::partition_point(matches.begin(), matches.end(),
                                   [start](const CharRange& r) { return r.start < start; });
    return it == matches.end() ? matches.size() - 1 : static_cast<std::size_t>(it - matches.begin());
}

std::string counter_text(const std::vector<CharRange>& matches, std::size_t current) {
    if (matches.empty()) return "No results";
    return fmt::format("{} of {}", current + 1, matches.size());
}

}  // namespace find

// ---- The find state of a view ----

void EditorView::open_find(bool with_replace) {
    find_open = true;
    replace_open = with_replace;
    find_focus_pending = true;
    const Buffer& buf = document.buffer;
    const SelectionRange r = buf.selection.primary_range();
    // An empty or multi-line selection leaves the previous query in place.
    if (!r.empty() && buf.char_to_line(r.min()) == buf.char_to_line(r.max()))
        find_query = buf.slice_to_string(r.min(), r.max());
    // The current match is chosen from the caret only when a search really runs, so this makes
    // reopening the bar start from where the caret is now.
    if (find_key) find_key->revision.reset();
}

void EditorView::refresh_find_matches() {
    FindKey key{find_query, document.buffer.revision, match_case, use_regex, whole_word};
    // Returning here also preserves the current index set by stepping through matches; moving the
    // selection alone does not change it.
    if (find_key && *find_key == key) return;
    // Stored before the search, so an invalid expression is not compiled again on each refresh
    // until the query, a toggle or the text changes.
    find_key = key;
    find_matches.clear();
    find_invalid = false;
    if (find_query.empty()) return;
    find::Result r = find::search(document.buffer.text(), find::Query{find_query, match_case, use_regex, whole_word});
    find_invalid = r.invalid;
    if (r.invalid) return;
    find_matches = std::move(r.matches);
    find_current = find::current_after(find_matches, document.buffer.selection.primary_range().min());
}

namespace {

void select_match(EditorView& v, std::size_t index) {
    // The index must be within the match list, which callers ensure by returning early when it is
    // empty.
    const CharRange m = v.find_matches[index];
    v.find_current = index;
    v.document.buffer.selection = Selection::single(m.start, m.end);
    v.scroll_to_line = v.document.buffer.char_to_line(m.start);
}

// Replaces `ranges` with the replacement text as one undo step of its own.
void replace_ranges(EditorView& v, const std::vector<std::pair<std::uint64_t, std::uint64_t>>& ranges) {
    Buffer& buf = v.document.buffer;
    // Set before and after the edit, so that it joins neither the undo step before it nor the one
    // that follows.
    buf.break_merge = true;
    buf.apply_edits(buffer::edits_replacing_ranges(ranges, v.replace_text), std::nullopt, UndoKind::Other);
    buf.break_merge = true;
    if (v.find_key) v.find_key->revision.reset();
}

}  // namespace

void EditorView::goto_find_match(bool forward) {
    // A closed bar with a query left in it still allows stepping to the next or previous match.
    if (!find_open && find_query.empty()) return;
    refresh_find_matches();
    if (find_matches.empty()) return;
    const std::uint64_t s = document.buffer.selection.primary_range().min();
    std::size_t index;
    if (forward) {
        // Strictly after the selection's start, because a selected match begins exactly there and
        // would otherwise be found again. With starts 2, 10 and 20 and the selection at 10,
        // forward goes to 20 and backward to 2; forward from 20 wraps to 2.
        auto it = std::partition_point(find_matches.begin(), find_matches.end(),
                                       [s](const CharRange& r) { return r.start <= s; });
        index = it == find_matches.end() ? 0 : static_cast<std::size_t>(it - find_matches.begin());
    } else {
        auto it = std::partition_point(find_matches.begin(), find_matches.end(),
                                       [s](const CharRange& r) { return r.start < s; });
        index = it == find_matches.begin() ? find_matches.size() - 1
                                           : static_cast<std::size_t>(it - find_matches.begin()) - 1;
    }
    select_match(*this, index);
}

void EditorView::replace_find_match() {
    refresh_find_matches();
    if (find_current >= find_matches.size()) return;
    // Copied, because the refresh below rebuilds the match list.
    const CharRange m = find_matches[find_current];
    replace_ranges(*this, {{m.start, m.end}});
    // The search goes on after what was inserted, so a replacement that
    // contains the query is never replaced again.
    const std::uint64_t after = m.start + utf8::count_chars(replace_text);
    refresh_find_matches();
    if (find_matches.empty()) return;
    auto it = std::partition_point(find_matches.begin(), find_matches.end(),
                                   [after](const CharRange& r) { return r.start < after; });
    // Replaces the index the refresh chose from the selection; with no match left after the
    // insertion, it wraps to the first one.
    select_match(*this, it == find_matches.end() ? 0 : static_cast<std::size_t>(it - find_matches.begin()));
}

void EditorView::replace_all_find_matches() {
    refresh_find_matches();
    if (find_matches.empty()) return;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
    ranges.reserve(find_matches.size());
    // The offsets all refer to the text before any replacement, so they go into a single edit call
    // rather than being applied one by one.
    for (const CharRange& m : find_matches) ranges.emplace_back(m.start, m.end);
    replace_ranges(*this, ranges);
}

void EditorView::close_find() {
    // The query and matches stay, so stepping works after closing. Only flags change here, which
    // lets the panel call this halfway through drawing.
    find_open = false;
    focus_requested = true;
}

// ---- The panel ----

namespace view {

namespace {

constexpr float kRow = 28;

// A text field of the panel: its rounded frame and the field inside.
kit::LineEditResponse field(kit::Ui& ui, const kit::WidgetPalette& pal, uint32_t id, std::string& text,
                            std::string_view hint, float width, kit::Rgba color) {
    const kit::Rect r = ui.allocate(ImVec2(width, 26));
    const bool focused = ui.gui.has_focus(id);
    ui.painter.rect_filled(r, 6, pal.hover);
    ui.painter.rect_stroke(r, 6, 1, focused ? kit::with_alpha(pal.border_focused, 200) : pal.divider);
    kit::LineEditStyle style;
    style.text = kit::text_style(kit::kProportional, 13, color);
    style.placeholder = pal.text_placeholder;
    style.caret = pal.cursor;
    style.selection = pal.selection;
    return kit::line_edit(ui.gui, ui.painter, id, kit::Rect{{r.min.x + 6, r.min.y}, {r.max.x - 4, r.max.y}}, text,
                          hint, style);
}

// A compact text button.
bool text_button(kit::Ui& ui, const kit::WidgetPalette& pal, std::string_view label) {
    auto g = ui.gui.labels().get(ui.gui.fonts(), kit::LayoutJob::simple(label, kit::text_style("medium", 12.5f, pal.text)));
    const kit::Rect r = ui.allocate(ImVec2(g->size.x + 14, 24));
    const kit::RegionResponse resp = kit::region::interact(ui.gui, ui.next_id(), r);
    ui.painter.rect_filled(r, 6, resp.hovered && ImGui::GetIO().MouseDown[0] ? pal.pressed
                                 : resp.hovered                          ? pal.hover
                                                                         : kit::with_alpha(pal.hover, 160));
    ui.painter.galley(ImVec2(r.min.x + 7, (r.min.y + r.max.y - g->size.y) * 0.5f), *g);
    if (resp.hovered) ui.gui.cursor().want(kit::CursorShape::Hand);
    return resp.primary_clicked();
}

bool toggle(kit::Ui& ui, const kit::WidgetPalette& pal, char32_t glyph, std::string_view tip, bool& flag) {
    if (!kit::widgets::icon_button(ui, pal, kit::glyph(glyph), tip, 24, 16, std::nullopt, flag).primary_clicked())
        return false;
    flag = !flag;
    return true;
}

// While a field of the bar has the focus the editor's key map does not see
// the keys, so the bar takes next and previous match itself.
void take_match_keys(EditorView& v, kit::GuiContext& gui, uint32_t find_id, uint32_t replace_id) {
    // Must run before the fields are drawn, so that the keys are consumed before a field handles
    // its input.
    if (!gui.has_focus(find_id) && !gui.has_focus(replace_id)) return;
    kit::EventList& list = gui.events();
    for (std::size_t i = 0; i < list.size(); ++i) {
        const auto* k = std::get_if<kit::KeyEvent>(&list.at(i));
        if (list.consumed(i) || !k || !k->down) continue;
        const bool ctrl_g = k->key == SDLK_g && k->mods.command && !k->mods.alt;
        if (!ctrl_g && k->key != SDLK_F3) continue;
        list.consume(i);
        v.goto_find_match(!k->mods.shift);
    }
}

}  // namespace

// Returns a reference to one shared hook that callers can assign. While it is empty, the panel
// shows its shortcut labels as written.
std::function<std::string(std::string_view)>& shortcut_label_hook() {
    static std::function<std::string(std::string_view)> hook;
    return hook;
}

void find_panel(EditorView& v, kit::GuiContext& gui, const EditorOptions& options) {
    const Theme& th = options.theme;
    const kit::WidgetPalette pal = widget_palette(th);
    const float W = v.area_right - v.area_min.x;
    const float w = std::min(W - 40, 420.0f);
    // An area 80 points wide or less gets no panel. This return has to stay above begin_layer,
    // which needs its matching end_layer.
    if (w <= 40) return;
    // Comes to 40 with the find row alone and 72 with the replace row.
    const float h = 6 + kRow + (v.replace_open ? 4 + kRow : 0) + 6;
    const kit::Rect box{{v.area_right - w - 22, v.area_min.y + 8}, {v.area_right - 22, v.area_min.y + 8 + h}};
    const uint32_t layer = kit::region::id("find-panel", v.id);
    kit::Painter p = kit::Painter::for_layer(kit::Layer::Foreground, &gui.fonts());
    const kit::menu::Style ms = menu_style(th);
    p.shadow(box, 10, 16, ImVec2(0, 4), ms.shadow);
    p.rect_filled(box, 10, pal.popup);
    p.rect_stroke(box, 10, 1, ms.border);
    gui.shield(box.min, box.max, layer);
    gui.begin_layer(layer);

    const float content = w - 16;
    kit::Ui row(gui, p, kit::Rect{{box.min.x + 8, box.min.y + 6}, {box.min.x + 8 + content, box.min.y + 6 + kRow}});
    row.row_height = kRow;
    row.id_base = layer;
    const uint32_t find_id = kit::region::id("find-field", v.id);
    const uint32_t replace_id = kit::region::id("replace-field", v.id);
    take_match_keys(v, gui, find_id, replace_id);
    // The colour reflects the last refresh, so an expression broken by this frame's typing shows
    // the error colour on the next frame.
    const kit::LineEditResponse f = field(row, pal, find_id, v.find_query, "Find", w - 224,
                                          rgba_of(v.find_invalid ? th.error : th.text));
    // Done once per opening; asking on every frame would take the focus back from the replace
    // field.
    if (v.find_focus_pending) {
        gui.request_focus(find_id);
        v.find_focus_pending = false;
    }
    if (f.submitted) {
        v.goto_find_match(!f.submitted_shift);
        gui.request_focus(find_id);
    }
    if (f.escaped) v.close_find();
    v.refresh_find_matches();

    // The counter takes what the buttons leave.
    const float buttons = 6 * 24;
    // The field's width shrinks with the panel, so w cancels out and the counter gets 64 points:
    // at w = 420 that is 404 - 196 - 144.
    const kit::Rect counter = row.allocate(ImVec2(std::max(content - (w - 224) - buttons, 0.0f), 24));
    auto g = gui.labels().get(gui.fonts(), kit::LayoutJob::simple(find::counter_text(v.find_matches, v.find_current),
                                                                  kit::text_style(kit::kProportional, 12, pal.text_muted)));
    p.galley(ImVec2(counter.min.x + 5, (counter.min.y + counter.max.y - g->size.y) * 0.5f), *g);

    // The toggles flip after this frame's refresh, so the matches and counter normally follow on
    // the next frame, when the key no longer agrees.
    toggle(row, pal, icons::kMatchCase, "Match Case", v.match_case);
    toggle(row, pal, icons::kWholeWord, "Match Whole Word", v.whole_word);
    toggle(row, pal, icons::kRegex, "Use Regular Expression", v.use_regex);
    auto label = [](std::string_view text) {
        return shortcut_label_hook() ? shortcut_label_hook()(text) : std::string(text);
    };
    if (kit::widgets::icon_button(row, pal, kit::glyph(icons::kPrevious), label("Previous Match (\u21E7\u2318G, \u21E7F3)"), 24,
                                  16, std::nullopt, false)
            .primary_clicked())
        v.goto_find_match(false);
    if (kit::widgets::icon_button(row, pal, kit::glyph(icons::kNext), label("Next Match (\u2318G, F3)"), 24, 16,
                                  std::nullopt, false)
            .primary_clicked())
        v.goto_find_match(true);
    if (kit::widgets::icon_button(row, pal, kit::glyph(icons::kClose), "Close (Esc)", 24, 16, std::nullopt, false)
            .primary_clicked())
        v.close_find();

    if (v.replace_open) {
        kit::Ui second(gui, p,
                       kit::Rect{{box.min.x + 8, box.min.y + 6 + kRow + 4},
                                 {box.min.x + 8 + content, box.min.y + 6 + 2 * kRow + 4}});
        second.row_height = kRow;
        second.spacing = 4;
        // A base different from the first row's keeps the two rows' widget ids apart, while still
        // depending on the view's id.
        second.id_base = layer ^ 0x5EC0u;
        field(second, pal, replace_id, v.replace_text, "Replace", w - 224, rgba_of(th.text));
        if (text_button(second, pal, "Replace")) v.replace_find_match();
        if (text_button(second, pal, "All")) v.replace_all_find_matches();
    }
    gui.end_layer();
}

}  // namespace view
}  // namespace nv
