// One frame of the editor view, in a fixed order: metrics, decorations
// brought up to the text, geometry, interaction and focus, pointer and
// keyboard input, decorations carried through the edits, layout, scrolling,
// then painting.

#include "editor_view/editor_view.h"

#include <SDL_keycode.h>
#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "editor/sexp.h"
#include "editor_view/context_menu.h"
#include "editor_view/keys.h"
#include "editor_view/pointer.h"
#include "editor_view/scroll.h"
#include "editor_view/scroll_bars.h"
#include "editor_view/sticky.h"
#include "util/utf8.h"

namespace nv {

namespace {

bool tracing() { return std::getenv("NORVALEN_TRACE") != nullptr; }

// The trace's memory of the focus per view id.
struct WasFocused {
    bool focused = false;
};
constexpr uint32_t kTraceSalt = 0x5A17F0C5u;

bool frame_has_text(kit::GuiContext& gui) {
    kit::EventList& ev = gui.events();
    for (std::size_t i = 0; i < ev.size(); ++i)
        if (std::holds_alternative<kit::TextEvent>(ev.at(i)) || std::holds_alternative<kit::ImeCommitEvent>(ev.at(i)))
            return true;
    return false;
}

std::uint64_t decimal_digits(std::uint64_t n) {
    std::uint64_t d = 1;
    while (n >= 10) n /= 10, ++d;
    return d;
}

// Smallest rectangle both hold.
kit::Rect intersect(kit::Rect a, ImVec2 min, ImVec2 max) {
    kit::Rect r{{std::max(a.min.x, min.x), std::max(a.min.y, min.y)}, {std::min(a.max.x, max.x), std::min(a.max.y, max.y)}};
    if (r.max.x < r.min.x) r.max.x = r.min.x;
    if (r.max.y < r.min.y) r.max.y = r.min.y;
    return r;
}

// Layouts measured with an earlier font atlas are measured again.
void drop_layouts_of_old_fonts(EditorView& v, const kit::FontBank& fonts) {
    v.galleys.end_frame();
    if (fonts.builds() == v.font_builds) return;
    v.galleys.clear();
    v.piece_cache.clear();
    v.long_lines.clear();
    v.font_builds = fonts.builds();
}

void measure_font(EditorView& v, kit::FontBank& fonts, const EditorOptions& options) {
    if (ImFont* mono = fonts.font(kit::kMonospace, options.font_size); mono && mono->FontSize > 0)
        v.char_width = mono->GetCharAdvance('M') * options.font_size / mono->FontSize;
    v.row_height = std::round(options.settings.usable_line_height() * options.font_size);
    const float fb_scale = ImGui::GetIO().DisplayFramebufferScale.x;
    v.pixels_per_point = fb_scale > 0 ? fb_scale : 1.0f;
}

// The gutter and text origin; returns the left edge of the text.
float place_text_area(EditorView& v, kit::FontBank& fonts, kit::Rect rect, const EditorOptions& options) {
    const Settings& st = options.settings;
    v.area_min = rect.min;
    v.area_right = rect.max.x;
    float text_left = rect.min.x;
    if (v.kind == EditorKind::Code) {
        const std::uint64_t n = std::max<std::uint64_t>(v.document.buffer.len_lines(), 99);
        v.gutter_width = st.show_line_numbers ? static_cast<float>(decimal_digits(n)) * v.char_width + 22 + 18 : 26;
        text_left = rect.min.x + v.gutter_width + 6;
        v.text_origin = ImVec2(text_left, rect.min.y + 6);
        v.line_tops.clear();
        v.content_width = v.horizontal_overflow(rect.max.x, text_left, v.char_width, options.font_size, v.kind);
        v.text_bottom = v.content_width > 0 ? rect.max.y - 12 : rect.max.y;
    } else {
        v.gutter_width = 0;
        v.text_origin = ImVec2(text_left, rect.min.y);
        v.text_bottom = rect.max.y;
        v.content_width = 0;
        v.layout_wrapped_lines(fonts, rect.width(), options);
    }
    return text_left;
}

// The interaction over the text area, within what the region shows.
void interact(EditorView& v, kit::GuiContext& gui, kit::Painter& painter) {
    ImDrawList* list = painter.list();
    const kit::Rect area = intersect(kit::Rect{v.area_min, {v.area_right, v.text_bottom}}, list->GetClipRectMin(),
                                    list->GetClipRectMax());
    v.response = kit::region::interact(gui, v.id, area);
}

// Takes the focus when clicked or asked to; returns whether the view has it.
bool take_focus(EditorView& v, kit::GuiContext& gui) {
    if (v.response.primary_clicked() || v.response.drag_started) gui.request_focus(v.id);
    if (v.focus_requested) {
        gui.request_focus(v.id);
        v.focus_requested = false;
        if (tracing()) fmt::print(stderr, "focus requested: {}\n", v.id);
    }
    if (v.response.hovered) gui.cursor().want(kit::CursorShape::IBeam);
    return gui.has_focus(v.id);
}

void trace_focus_and_text(const EditorView& v, kit::GuiContext& gui, bool has_focus) {
    if (!tracing()) return;
    auto& was = gui.memory().get<WasFocused>(v.id ^ kTraceSalt);
    if (was.focused != has_focus) fmt::print(stderr, "focus {} -> {}\n", v.id, has_focus);
    was.focused = has_focus;
    if (frame_has_text(gui))
        fmt::print(stderr, "text event: editor {} focused={} focus_request={} mode={}\n", v.id, has_focus,
                   v.focus_requested, debug_name(v.kind));
    std::fflush(stderr);
}

// Either way the next edit starts a new undo step.
void switch_vim(EditorView& v, const Settings& st) {
    const bool want_vim = v.kind == EditorKind::Code && st.vim_mode && !v.read_only;
    if (v.vim.has_value() == want_vim) return;
    Buffer& buf = v.document.buffer;
    buf.break_merge = true;
    buf.undo_group_depth = 0;
    buf.group_has_entry = false;
    if (want_vim) v.vim.emplace();
    else v.vim.reset();
}

void leave_visual_if_pointer_collapsed(EditorView& v, const Selection& before) {
    if (!v.vim) return;
    const Selection& sel = v.document.buffer.selection;
    if (sel != before && sel.primary_range().empty() && v.vim_visual()) v.vim->mode = VimMode::Normal;
}

// A selection made outside Vim enters Visual mode.
void enter_visual_for_outside_selection(EditorView& v) {
    VimState* vim = v.vim ? &*v.vim : nullptr;
    const Selection& sel = v.document.buffer.selection;
    if (!vim || vim->mode != VimMode::Normal || vim->awaiting_register || !vim->pending.empty() ||
        sel.ranges.size() != 1 || sel.ranges[0].empty())
        return;
    const SelectionRange r = sel.ranges[0];
    vim->mode = VimMode::Visual;
    vim->visual_anchor = r.anchor;
    vim->visual_head = r.head > r.anchor ? r.head - 1 : r.head;
}

// Text or selection changes restart the caret blink and bring the caret
// into view; an edit also ends the hover.
void note_activity(EditorView& v, double now, bool text_changed, bool selection_changed) {
    if (!text_changed && !selection_changed) return;
    v.last_activity = now;
    v.ensure_caret_visible = true;
    if (text_changed) v.hover.reset();
}

// Long-line layouts belong to one revision and style.
void drop_layouts_of_old_style(EditorView& v, const EditorOptions& options) {
    const LayoutKey key{v.document.buffer.revision,
                        EditorView::style_fingerprint(options, v.pixels_per_point, v.row_height)};
    if (v.layout_key && *v.layout_key == key) return;
    v.long_lines.clear();
    v.layout_key = key;
}

// The caret line first, so a long caret line has its pieces before the
// sideways overflow is measured.
void lay_out_caret_line(EditorView& v, kit::FontBank& fonts, kit::Rect rect, const EditorOptions& options,
                        float text_left) {
    const Buffer& buf = v.document.buffer;
    v.layout_line_cached(fonts, buf.char_to_line(buf.selection.head()), options, v.document.token_view());
    v.content_width = v.horizontal_overflow(rect.max.x, text_left, v.char_width, options.font_size, v.kind);
    v.text_bottom = v.content_width > 0 ? rect.max.y - 12 : rect.max.y;
}

// The REPL input is laid out again after the edits.
float measure_content_height(EditorView& v, kit::FontBank& fonts, float width, const EditorOptions& options,
                             bool text_changed) {
    if (v.kind == EditorKind::Code) return static_cast<float>(v.document.buffer.len_lines()) * v.row_height;
    if (text_changed) return v.layout_wrapped_lines(fonts, width, options);
    return v.line_tops.empty() ? 0.0f : v.line_tops.back();
}

void scroll_and_lay_out_visible_lines(EditorView& v, kit::GuiContext& gui, const EditorOptions& options) {
    const view::VisibleLines vis = view::scroll_viewport(v, gui, options, v.response,
                                                         view::ScrollInput{v.content_height, v.content_width, v.scroll_bars_frame.dragged});
    v.first_visible = vis.first;
    v.last_visible = std::min(vis.last, v.document.buffer.len_lines() - 1);
    if (v.kind == EditorKind::Code) v.layout_visible_lines(gui.fonts(), options);
}

// Asks the owner for the signature of the call around a lone caret, once
// per call head (a head that moved is asked again: what its name means can
// depend on where it stands).
void look_up_signature(EditorView& v, bool has_focus) {
    const Buffer& buf = v.document.buffer;
    if (!has_focus || !buf.selection.primary_range().empty()) return;
    std::optional<CallHead> call = v.document.enclosing_call_head(buf.selection.head());
    std::optional<std::string> head;
    if (call) head = call->name;
    if (head == v.signature_head && (!call || call->start == v.signature_start)) return;
    v.signature_head = head;
    if (!call) return;
    v.signature_start = call->start;
    v.events.push_back(editor_event::SignatureLookup{call->name, call->start});
}

void remember_modifiers(EditorView& v) {
    const ImGuiIO& io = ImGui::GetIO();
    v.last_modifiers = EditorModifiers{io.KeyAlt, io.KeyCtrl, io.KeyShift, false, io.KeyCtrl};
}

}  // namespace

const std::vector<bool>& EditorView::diagnostic_keep_mask(std::uint64_t frame) {
    diagnostic_filter.refresh(frame, document.buffer.revision, *this);
    return diagnostic_filter.mask();
}

void EditorView::shift_marks() {
    // The longest-line scan carries its line lengths through a lone change.
    if (changes_since_lengths.size() <= 1) {
        const std::vector<TextChange>& pending = document.view_changes();
        changes_since_lengths.insert(changes_since_lengths.end(), pending.begin(), pending.end());
    }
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
    // With every picture character taken, nothing is stored or inserted.
    const std::optional<char32_t> c = document::next_free_image_char(document.images, image);
    if (!c) return;
    std::string text;
    utf8::append(text, *c);
    document.paste(text);
    completion.reset();
}

kit::RegionResponse EditorView::show(kit::GuiContext& gui, kit::Rect rect, const EditorOptions& options) {
    kit::Painter painter(ImGui::GetWindowDrawList(), &gui.fonts());
    return show(gui, painter, rect, options);
}

kit::RegionResponse EditorView::show(kit::GuiContext& gui, kit::Painter& painter, kit::Rect rect,
                                    const EditorOptions& options) {
    Buffer& buf = document.buffer;
    kit::FontBank& fonts = gui.fonts();
    kind = options.kind;
    drop_layouts_of_old_fonts(*this, fonts);
    measure_font(*this, fonts, options);
    // Decorations match the text before any input.
    shift_marks();
    const float text_left = place_text_area(*this, fonts, rect, options);
    // The bars and the sticky strip before the text area: a press on them is theirs.
    scroll_bars_frame = scroll_bars::interact(*this, gui);
    if (kind == EditorKind::Code) sticky::interact(*this, gui, document.token_view());
    interact(*this, gui, painter);
    const bool has_focus = take_focus(*this, gui);
    trace_focus_and_text(*this, gui, has_focus);
    switch_vim(*this, options.settings);
    // Tab, the arrows and Escape need no claim: the kit has no keyboard
    // navigation, and the keys the view handles are consumed.
    if (has_focus && !had_focus) last_activity = gui.time();  // restarts the caret blink
    had_focus = has_focus;

    const Selection before = buf.selection;
    const std::uint64_t revision_before = buf.revision;
    // A right click opens the menu unless the pointer step did not run (the
    // scroll bars) or took a double or triple click; an open menu stays.
    const view::PointerOutcome pointer = view::handle_pointer(*this, gui, options, response);
    view::editor_context_menu(*this, gui, options, pointer.ran && !pointer.multi_click);
    leave_visual_if_pointer_collapsed(*this, before);
    if (has_focus) view::handle_keyboard(*this, gui, options);
    enter_visual_for_outside_selection(*this);
    // Decorations follow this frame's edits.
    shift_marks();

    const bool text_changed = buf.revision != revision_before;
    const bool selection_changed = buf.selection != before;
    editing_at = view::next_editing_at(
        editing_at, EditingFrame{text_changed, has_focus, selection_changed, buf.selection.head()}, document);
    note_activity(*this, gui.time(), text_changed, selection_changed);
    drop_layouts_of_old_style(*this, options);
    if (kind == EditorKind::Code) lay_out_caret_line(*this, fonts, rect, options, text_left);
    content_height = measure_content_height(*this, fonts, rect.width(), options, text_changed);
    scroll_and_lay_out_visible_lines(*this, gui, options);
    look_up_signature(*this, has_focus);
    diagnostic_filter.refresh(gui.frame(), buf.revision, *this);
    paint(gui, painter, options, has_focus);
    remember_modifiers(*this);
    return response;
}

namespace view {

namespace {

bool key_pressed(kit::GuiContext& gui, int key) {
    kit::EventList& ev = gui.events();
    for (std::size_t i = 0; i < ev.size(); ++i)
        if (auto* k = std::get_if<kit::KeyEvent>(&ev.at(i)); k && k->down && k->key == key) return true;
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

bool escape_pressed(kit::GuiContext& gui) { return key_pressed(gui, SDLK_ESCAPE); }
bool enter_pressed(kit::GuiContext& gui) { return key_pressed(gui, SDLK_RETURN) || key_pressed(gui, SDLK_KP_ENTER); }
bool button_clicked(int button) { return released_with_count(button, 0); }
bool button_double_clicked(int button) { return released_with_count(button, 2); }
bool button_triple_clicked(int button) { return released_with_count(button, 3); }
bool command_held() { return ImGui::GetIO().KeyCtrl; }

}  // namespace view

}  // namespace nv
