#include "editor_view/pointer.h"

#include <imgui.h>

#include <algorithm>

#include "editor/sexp.h"
#include "editor_view/editor_view.h"

namespace nv::view {

namespace {

// The sticky-header jump waiting for a view, kept in the per-id memory.
struct HeaderJump {
    std::optional<std::uint64_t> offset;
};
std::uint32_t header_jump_slot(std::uint32_t view_id) { return view_id ^ 0x5E1EC7EDu; }

struct PointerEvents {
    const kit::PointerButtonEvent* press = nullptr;    // primary press over the area
    const kit::PointerButtonEvent* release = nullptr;  // primary release over the area
    std::size_t press_index = 0, release_index = 0;
};

PointerEvents primary_events(kit::GuiContext& gui, const kit::Rect& rect) {
    PointerEvents out;
    kit::EventList& list = gui.events();
    for (std::size_t i = 0; i < list.size(); ++i) {
        auto* b = std::get_if<kit::PointerButtonEvent>(&list.at(i));
        if (!b || b->button != 0 || !rect.contains(b->pos)) continue;
        if (b->down && !out.press) out.press = b, out.press_index = i;
        if (!b->down && !out.release) out.release = b, out.release_index = i;
    }
    return out;
}

// The modifiers of a click: those the press carried, else the toolkit's.
kit::Modifiers click_modifiers(const PointerEvents& ev) {
    if (ev.press) return ev.press->mods;
    const ImGuiIO& io = ImGui::GetIO();
    return kit::Modifiers{io.KeyAlt, io.KeyCtrl, io.KeyShift, io.KeyCtrl};
}

void set_primary(Document& doc, std::uint64_t anchor, std::uint64_t head) {
    Selection sel = doc.buffer.selection;
    sel.set_primary(anchor, head);
    doc.buffer.selection = std::move(sel);
}

// Selects the line under the pointer, through its break (to the text's end
// on the last line).
void select_line(EditorView& view, std::uint64_t offset) {
    Buffer& b = view.document.buffer;
    std::uint64_t line = b.char_to_line(offset);
    std::uint64_t start = b.line_to_char(line);
    std::uint64_t end = line + 1 < b.len_lines() ? b.line_to_char(line + 1) : b.len_chars();
    set_primary(view.document, start, end);
}

// A matched bracket pair at the pointer selects the whole form; else a word
// selects the word and later drags extend by words.
void select_form_or_word(EditorView& view, std::uint64_t offset) {
    Document& doc = view.document;
    const TokenView tokens = doc.token_view();
    if (auto pair = sexp::bracket_pair_at(tokens, offset)) {
        set_primary(doc, tokens[pair->first].start, tokens[pair->second].end);
        return;
    }
    if (auto word = doc.word_at(offset)) {
        set_primary(doc, word->first, word->second);
        view.drag_origin = *word;
        view.word_drag = true;
    }
}

void place_caret(EditorView& view, std::uint64_t offset, const kit::Modifiers& mods) {
    Document& doc = view.document;
    Selection& sel = doc.buffer.selection;
    view.completion.reset();
    view.smooth_caret.valid = false;  // the caret jumps, no animation
    if (mods.command) {
        sel = Selection::single(offset, offset);
        view.events.emplace_back(editor_event::GoToDefinition{offset});
    } else if (mods.alt) {
        sel.ranges.push_back(SelectionRange{offset, offset});
        sel.primary = sel.ranges.size() - 1;
        sel.normalize();
    } else if (mods.shift) {
        sel = Selection::single(sel.primary_range().anchor, offset);
    } else {
        sel = Selection::single(offset, offset);
    }
    doc.expansion_stack.clear();
    view.drag_origin = std::make_pair(offset, offset);
    view.word_drag = false;
    view.goal_column.reset();
    doc.buffer.break_merge = true;
}

void drag_to(EditorView& view, kit::GuiContext& gui, ImVec2 pos) {
    Document& doc = view.document;
    auto [start, end] = *view.drag_origin;
    std::uint64_t offset = view.hit_test(pos.x, pos.y);
    if (!view.word_drag) {
        set_primary(doc, start, offset);
    } else {
        auto w = doc.word_at(offset).value_or(std::make_pair(offset, offset));
        if (offset < start) set_primary(doc, end, w.first);
        else set_primary(doc, start, w.second);
    }
    view.smooth_caret.valid = false;
    float dy = drag_autoscroll(pos.y, view.area_min.y, view.text_bottom);
    if (dy != 0) {
        view.scroll.y += dy;
        gui.repaint().request();  // keep growing while the pointer stays outside
    }
}

}  // namespace

float drag_autoscroll(float y, float area_top, float text_bottom) {
    if (y < area_top) return -std::min(area_top - y, 60.0f) * 0.5f;
    if (y > text_bottom) return std::min(y - text_bottom, 60.0f) * 0.5f;
    return 0;
}

void request_header_jump(kit::GuiContext& gui, std::uint32_t view_id, std::uint64_t offset) {
    gui.memory().get<HeaderJump>(header_jump_slot(view_id)).offset = offset;
}

PointerOutcome handle_pointer(EditorView& view, kit::GuiContext& gui, const EditorOptions& options,
                              const kit::RegionResponse& area) {
    const ImGuiIO& io = ImGui::GetIO();
    const bool known = ImGui::IsMousePosValid(&area.pointer);
    const ImVec2 pos = area.pointer;
    // A press on the scroll bar strips is theirs; a drag that began on the
    // text keeps selecting (and scrolling) when the pointer leaves downwards.
    const bool text_drag = (area.dragging || area.drag_stopped) && view.drag_origin;
    if (known && !text_drag && (pos.y >= view.text_bottom || pos.x >= view.area_right - 12)) return {};
    PointerOutcome out{true, false};
    Document& doc = view.document;

    if (auto* jump = gui.memory().find<HeaderJump>(header_jump_slot(view.id)); jump && jump->offset) {
        std::uint64_t at = std::min(*jump->offset, doc.buffer.len_chars());
        jump->offset.reset();
        doc.buffer.selection = Selection::single(at, at);
        view.scroll_to_line = doc.buffer.char_to_line(at);
        // The release of the strip's click places no caret of its own.
        return out;
    }

    PointerEvents ev = primary_events(gui, area.rect);
    const bool in_gutter = options.kind == EditorKind::Code && known && pos.x < view.text_origin.x - 4;

    if (area.primary_clicked() && known && area.click_count >= 2) {
        std::uint64_t offset = view.hit_test(pos.x, pos.y);
        if (area.click_count >= 3) select_line(view, offset);
        else if (!in_gutter) select_form_or_word(view, offset);
        if (ev.press) gui.events().consume(ev.press_index);
        out.multi_click = true;
        return out;
    }

    const bool press = area.primary_clicked();
    const bool held = io.MouseDown[0];
    const bool click = area.hovered && ev.release != nullptr;
    // Reset only after the release frame, so that the release ending a click
    // whose press placed the caret places nothing again.
    if (!press && !held && !click) view.press_placed_caret = false;
    bool place = known && (press || (click && !view.press_placed_caret));
    if (place) {
        view.press_placed_caret = press;
        if (!in_gutter) {
            place_caret(view, view.hit_test(pos.x, pos.y), click_modifiers(ev));
            if (ev.press) gui.events().consume(ev.press_index);
        }
    } else if (click && view.press_placed_caret) {
        gui.events().consume(ev.release_index);  // the release of a click placed at its press
    }

    if (area.dragging && known && held && view.drag_origin) drag_to(view, gui, pos);
    if (area.drag_stopped) view.drag_origin.reset();
    return out;
}

}  // namespace nv::view
