// One frame of the editor view, in a fixed order: metrics, relex, geometry,
// interaction and focus, pointer and keyboard input, decorations carried
// through the edits, layout, scrolling, then painting.

#include "editor_view/editor_view.h"

#include <SDL_keycode.h>
#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "editor/sexp.h"
#include "editor_view/keys.h"
#include "editor_view/pointer.h"
#include "editor_view/scroll.h"
#include "util/utf8.h"

namespace nv {

namespace {

bool tracing() { return std::getenv("NORVALEN_TRACE") != nullptr; }

// The trace's memory of the focus per view id.
struct WasFocused {
    bool focused = false;
};
constexpr uint32_t kTraceSalt = 0x5A17F0C5u;

bool frame_has_text(ui::GuiContext& gui) {
    ui::EventList& ev = gui.events();
    for (std::size_t i = 0; i < ev.size(); ++i)
        if (std::holds_alternative<ui::TextEvent>(ev.at(i)) || std::holds_alternative<ui::ImeCommitEvent>(ev.at(i)))
            return true;
    return false;
}

std::uint64_t decimal_digits(std::uint64_t n) {
    std::uint64_t d = 1;
    while (n >= 10) n /= 10, ++d;
    return d;
}

// Smallest rectangle both hold.
ui::Rect intersect(ui::Rect a, ImVec2 min, ImVec2 max) {
    ui::Rect r{{std::max(a.min.x, min.x), std::max(a.min.y, min.y)}, {std::min(a.max.x, max.x), std::min(a.max.y, max.y)}};
    if (r.max.x < r.min.x) r.max.x = r.min.x;
    if (r.max.y < r.min.y) r.max.y = r.min.y;
    return r;
}

}  // namespace

const std::vector<bool>& EditorView::diagnostic_keep_mask(std::uint64_t frame) {
    diagnostic_filter.refresh(frame, document.buffer.revision, *this);
    return diagnostic_filter.mask();
}

void EditorView::shift_marks() {
    document.relex();
    // The longest-line scan carries its line lengths through a lone change.
    if (changes_since_lengths.size() <= 1)
        changes_since_lengths.insert(changes_since_lengths.end(), document.view_changes.begin(),
                                     document.view_changes.end());
    view::shift_marks(*this, document);
}

void EditorView::select_range(std::uint64_t anchor, std::uint64_t head) {
    Buffer& buf = document.buffer;
    const std::uint64_t len = buf.len_chars();
    anchor = std::min(anchor, len);
    head = std::min(head, len);
    buf.set_selection(Selection::single(anchor, head));
    force_recentre = true;
    scroll_to_line = buf.char_to_line(anchor);
}

void EditorView::insert_image(const PngImage& image) {
    char32_t c = 0xF0000;
    while (c < 0xFFFFD && document.images.contains(c)) ++c;
    document.images[c] = image;
    std::string text;
    utf8::append(text, c);
    document.insert_text(text, false, false);
}

ui::RegionResponse EditorView::show(ui::GuiContext& gui, ui::Rect rect, const EditorOptions& options) {
    ui::Painter painter(ImGui::GetWindowDrawList(), &gui.fonts());
    return show(gui, painter, rect, options);
}

ui::RegionResponse EditorView::show(ui::GuiContext& gui, ui::Painter& painter, ui::Rect rect,
                                    const EditorOptions& options) {
    const Settings& st = options.settings;
    Buffer& buf = document.buffer;
    ui::FontBank& fonts = gui.fonts();
    kind = options.kind;
    const bool code = kind == EditorKind::Code;
    galleys.end_frame();
    if (fonts.builds() != font_builds) {
        galleys.clear();
        piece_cache.clear();
        long_lines.clear();
        font_builds = fonts.builds();
    }

    // 1. Metrics of the editor font.
    if (ImFont* mono = fonts.font(ui::kMonospace, options.font_size); mono && mono->FontSize > 0)
        char_width = mono->GetCharAdvance('M') * options.font_size / mono->FontSize;
    row_height = std::round(st.usable_line_height() * options.font_size);
    const float fb_scale = ImGui::GetIO().DisplayFramebufferScale.x;
    pixels_per_point = fb_scale > 0 ? fb_scale : 1.0f;

    // 2. Tokens and decorations match the text before any input.
    document.relex();
    shift_marks();

    // 3. Geometry.
    area_min = rect.min;
    area_right = rect.max.x;
    float text_left = rect.min.x;
    if (code) {
        const std::uint64_t n = std::max<std::uint64_t>(buf.len_lines(), 99);
        gutter_width = st.show_line_numbers ? static_cast<float>(decimal_digits(n)) * char_width + 22 + 18 : 26;
        text_left = rect.min.x + gutter_width + 6;
        text_origin = ImVec2(text_left, rect.min.y + 6);
        line_tops.clear();
        content_width = horizontal_overflow(rect.max.x, text_left, char_width, options.font_size, kind);
        text_bottom = content_width > 0 ? rect.max.y - 12 : rect.max.y;
    } else {
        gutter_width = 0;
        text_origin = ImVec2(text_left, rect.min.y);
        text_bottom = rect.max.y;
        content_width = 0;
        layout_wrapped_lines(fonts, rect.width(), options);
    }

    // 4. Interaction over the text area, within what the region shows.
    ImDrawList* list = painter.list();
    const ui::Rect area = intersect(ui::Rect{area_min, {area_right, text_bottom}}, list->GetClipRectMin(),
                                    list->GetClipRectMax());
    response = ui::region::interact(gui, id, area);

    // 5. Focus.
    if (response.primary_clicked() || response.drag_started) gui.request_focus(id);
    if (focus_requested) {
        gui.request_focus(id);
        focus_requested = false;
        if (tracing()) fmt::print(stderr, "focus requested: {}\n", id);
    }
    if (response.hovered) gui.cursor().want(ui::CursorShape::IBeam);
    const bool has_focus = gui.has_focus(id);

    // 6. Trace lines.
    if (tracing()) {
        auto& was = gui.memory().get<WasFocused>(id ^ kTraceSalt);
        if (was.focused != has_focus) fmt::print(stderr, "focus {} -> {}\n", id, has_focus);
        was.focused = has_focus;
        if (frame_has_text(gui))
            fmt::print(stderr, "text event: editor {} focused={} focus_request={} mode={}\n", id, has_focus,
                       focus_requested, debug_name(kind));
        std::fflush(stderr);
    }

    // 7. Vim on or off; either way the next edit starts a new undo step.
    const bool want_vim = code && st.vim_mode && !read_only;
    if (vim.has_value() != want_vim) {
        buf.break_merge = true;
        buf.undo_group_depth = 0;
        buf.group_has_entry = false;
        if (want_vim) vim.emplace();
        else vim.reset();
    }
    // 8. Tab, the arrows and Escape need no claim: the kit has no keyboard
    // navigation, and the keys the view handles are consumed.

    // 9. Focus gain restarts the caret blink.
    if (has_focus && !had_focus) last_activity = gui.time();
    had_focus = has_focus;

    // 10. Snapshot.
    const Selection before = buf.selection;
    const std::uint64_t revision_before = buf.revision;

    // 11. Pointer.
    const view::PointerOutcome pointer = view::handle_pointer(*this, gui, options, response);
    // 12. The editor context menu attaches here (when pointer.ran && !pointer.multi_click).
    (void)pointer;

    // 13. A pointer that collapsed the selection ends a Visual mode.
    if (vim && buf.selection != before && buf.selection.primary_range().empty() && vim->visual())
        vim->mode = VimMode::Normal;

    // 14. Keyboard and text.
    if (has_focus) view::handle_keyboard(*this, gui, options);

    // 15. A selection made outside Vim enters Visual mode.
    if (vim && vim->mode == VimMode::Normal && !vim->awaiting_register && vim->pending_keys.empty() &&
        buf.selection.ranges.size() == 1 && !buf.selection.ranges[0].empty()) {
        const SelectionRange r = buf.selection.ranges[0];
        vim->mode = VimMode::Visual;
        vim->visual_anchor = r.anchor;
        vim->visual_cursor = r.head > r.anchor ? r.head - 1 : r.head;
    }

    // 16. Decorations follow this frame's edits.
    document.relex();
    shift_marks();

    // 17. Where the user edits.
    const bool text_changed = buf.revision != revision_before;
    const bool selection_changed = buf.selection != before;
    editing_at = view::next_editing_at(
        editing_at, EditingFrame{text_changed, has_focus, selection_changed, buf.selection.head()}, document);

    // 18. Activity.
    const double now = gui.time();
    if (text_changed) {
        last_activity = now;
        ensure_caret_visible = true;
        hover.reset();
    } else if (selection_changed) {
        last_activity = now;
        ensure_caret_visible = true;
    }

    // 19. Long-line layouts belong to one revision and style.
    const LayoutKey key{buf.revision, style_fingerprint(options, pixels_per_point, row_height)};
    if (!layout_key || *layout_key != key) {
        long_lines.clear();
        layout_key = key;
    }

    // 20. The caret line first, so a long caret line has its pieces.
    document.relex();
    if (code) {
        layout_line_cached(fonts, buf.char_to_line(buf.selection.head()), options, *document.tokens);
        content_width = horizontal_overflow(rect.max.x, text_left, char_width, options.font_size, kind);
        text_bottom = content_width > 0 ? rect.max.y - 12 : rect.max.y;
    }

    // 21. Content height (the REPL input is laid out again after the edits).
    if (code) content_height = static_cast<float>(buf.len_lines()) * row_height;
    else content_height = text_changed ? layout_wrapped_lines(fonts, rect.width(), options)
                                       : (line_tops.empty() ? 0.0f : line_tops.back());

    // 22. Scrolling, then the visible lines.
    const view::VisibleLines vis =
        view::scroll_viewport(*this, gui, options, response, view::ScrollInput{content_height, content_width, false});
    first_visible = vis.first;
    last_visible = std::min(vis.last, buf.len_lines() - 1);
    if (code) layout_visible_lines(fonts, options);

    // 23. Signature lookup for the call around the caret.
    if (has_focus && buf.selection.primary_range().empty()) {
        std::optional<std::string> head;
        if (auto call = document.enclosing_call_head(buf.selection.head())) head = call->name;
        if (head != signature_head) {
            signature_head = head;
            if (head) events.push_back(editor_event::SignatureLookup{*head});
        }
    }

    // 24. Painting. Sticky header, scroll bars, find panel, completion and
    // Vim popups, inline images and notes plug in within paint().
    diagnostic_filter.refresh(gui.frame(), buf.revision, *this);
    paint(gui, painter, options, has_focus);

    // 25. Modifiers at the end of the frame.
    const ImGuiIO& io = ImGui::GetIO();
    last_modifiers = EditorModifiers{io.KeyAlt, io.KeyCtrl, io.KeyShift, false, io.KeyCtrl};
    return response;
}

namespace view {

namespace {

bool key_pressed(ui::GuiContext& gui, int key) {
    ui::EventList& ev = gui.events();
    for (std::size_t i = 0; i < ev.size(); ++i)
        if (auto* k = std::get_if<ui::KeyEvent>(&ev.at(i)); k && k->down && k->key == key) return true;
    return false;
}

bool released_with_count(int button, int count) {
    if (button < 0 || button >= ImGuiMouseButton_COUNT || !ImGui::IsMouseReleased(button)) return false;
    const ImGuiIO& io = ImGui::GetIO();
    // A release after a drag is no click.
    if (io.MouseDragMaxDistanceSqr[button] >= io.MouseDragThreshold * io.MouseDragThreshold) return false;
    return count == 0 || io.MouseClickedLastCount[button] == count;
}

}  // namespace

bool escape_pressed(ui::GuiContext& gui) { return key_pressed(gui, SDLK_ESCAPE); }
bool enter_pressed(ui::GuiContext& gui) { return key_pressed(gui, SDLK_RETURN) || key_pressed(gui, SDLK_KP_ENTER); }
bool button_clicked(int button) { return released_with_count(button, 0); }
bool button_double_clicked(int button) { return released_with_count(button, 2); }
bool button_triple_clicked(int button) { return released_with_count(button, 3); }
bool command_held() { return ImGui::GetIO().KeyCtrl; }

}  // namespace view

}  // namespace nv
