/*
 * Runs a one-line text field: line_edit handles pointer, focus, scrolling and drawing, and
 * line_edit_apply turns one input event into an edit. Caret and anchor are character indices, not
 * byte offsets; the selection is the span between them, empty when they are equal. They are kept
 * with the scroll in the GUI's memory under the field's id. Each frame places the caret from the
 * pointer, applies events if the field has focus, and only then settles the scroll and paints, so
 * the drawing shows the edited text.
 */
#include "kit/line_edit.h"

#include <SDL_keycode.h>

#include <algorithm>
#include <cctype>

#include "kit/clipboard.h"
#include "util/utf8.h"

namespace nv::kit {

namespace {

bool printable(char32_t c) { return c >= 32 && !(c >= 127 && c <= 159); }

// The first line of a text, without its control characters.
std::u32string single_line(std::string_view text) {
    std::u32string out;
    for (char32_t c : utf8::decode(text)) {
        if (c == '\n' || c == '\r') break;
        if (printable(c)) out.push_back(c);
    }
    return out;
}

// The c > 127 test comes first because isalnum is defined only for unsigned char values and EOF.
// It makes every non-ASCII character part of a word; with the hyphen included, "foo-bar" is one
// word.
bool is_word(char32_t c) { return c > 127 || std::isalnum(static_cast<int>(c)) || c == '_' || c == '-'; }

}  // namespace

// Returns whether the event was used, so that the caller can consume it. changed is set but never
// cleared here, so one flag can gather several events.
bool line_edit_apply(LineEditState& s, std::string& text, const InputEvent& event, bool& changed) {
    std::u32string chars = utf8::decode(text);
    const std::size_t n = chars.size();
    // The caller may have shortened the text since the last event.
    s.caret = std::min(s.caret, n);
    s.anchor = std::min(s.anchor, n);
    const std::size_t lo = std::min(s.caret, s.anchor), hi = std::max(s.caret, s.anchor);
    // Replaces the selection, or inserts at the caret when it is empty. lo and hi are fixed on
    // entry, so this may run only once per call.
    auto replace = [&](std::u32string_view with) {
        chars.replace(lo, hi - lo, with);
        s.caret = s.anchor = lo + with.size();
        text = utf8::encode(chars);
        changed = true;
    };
    auto move = [&](std::size_t to, bool extend) {
        s.caret = to;
        if (!extend) s.anchor = to;
    };
    if (auto* t = std::get_if<TextEvent>(&event)) {
        std::u32string in = single_line(t->text);
        if (in.empty()) return false;
        replace(in);
        return true;
    }
    if (auto* p = std::get_if<PasteEvent>(&event)) {
        replace(single_line(p->text));
        return true;
    }
    if (std::holds_alternative<CopyEvent>(event) || std::holds_alternative<CutEvent>(event)) {
        // Without a selection the clipboard keeps its content, yet the event still counts as used.
        if (hi > lo) clipboard::set_text(utf8::encode(std::u32string_view(chars).substr(lo, hi - lo)));
        if (std::holds_alternative<CutEvent>(event) && hi > lo) replace(U"");
        return true;
    }
    auto* k = std::get_if<KeyEvent>(&event);
    if (!k || !k->down) return false;
    const bool shift = k->mods.shift, word = k->mods.ctrl || k->mods.alt;
    // Skips separators, then the word before them: in "foo-bar baz" the stops from the end are 11,
    // 8 and 0.
    auto word_left = [&](std::size_t i) {
        while (i > 0 && !is_word(chars[i - 1])) --i;
        while (i > 0 && is_word(chars[i - 1])) --i;
        return i;
    };
    auto word_right = [&](std::size_t i) {
        while (i < n && !is_word(chars[i])) ++i;
        while (i < n && is_word(chars[i])) ++i;
        return i;
    };
    switch (k->key) {
        case SDLK_LEFT:
            // A plain arrow collapses a selection to the edge on its side: with 1 to 3 selected,
            // Left goes to 1 and Right to 3.
            if (!shift && hi > lo && !word) move(lo, false);
            else move(word ? word_left(s.caret) : (s.caret > 0 ? s.caret - 1 : 0), shift);
            return true;
        case SDLK_RIGHT:
            if (!shift && hi > lo && !word) move(hi, false);
            else move(word ? word_right(s.caret) : std::min(s.caret + 1, n), shift);
            return true;
        case SDLK_HOME: move(0, shift); return true;
        case SDLK_END: move(n, shift); return true;
        case SDLK_BACKSPACE:
            if (hi == lo) {
                if (lo == 0) return true;
                // Selects what is to go and calls itself again. The anchor now differs from the
                // caret, so that call takes the replace path and the recursion ends there.
                s.anchor = word ? word_left(lo) : lo - 1;
                return line_edit_apply(s, text, event, changed);
            }
            replace(U"");
            return true;
        case SDLK_DELETE:
            if (hi == lo) {
                if (lo == n) return true;
                s.anchor = word ? word_right(lo) : lo + 1;
                return line_edit_apply(s, text, event, changed);
            }
            replace(U"");
            return true;
        case SDLK_a:
            // Without command the key is left unused; typed letters enter through TextEvent.
            if (!k->mods.command) return false;
            s.anchor = 0;
            s.caret = n;
            return true;
        default: return false;
    }
}

LineEditResponse line_edit(GuiContext& gui, Painter& painter, uint32_t id, const Rect& rect, std::string& text,
                           std::string_view hint, const LineEditStyle& style) {
    LineEditResponse out;
    out.region = region::interact(gui, id, rect);
    LineEditState& s = gui.memory().get<LineEditState>(id);
    FontBank& fonts = gui.fonts();
    auto galley = gui.labels().get(fonts, LayoutJob::simple(text, style.text));
    const float text_x = rect.min.x + 2 - s.scroll;
    // The height is fixed at the middle of the line, so a drag above or below the field still
    // follows the pointer's x.
    auto index_at = [&](ImVec2 p) { return galley->index_at(ImVec2(p.x - text_x, galley->size.y * 0.5f)); };

    if (out.region.primary_clicked()) {
        gui.request_focus(id);
        s.caret = s.anchor = index_at(out.region.pointer);
    } else if (out.region.dragging) {
        s.caret = index_at(out.region.pointer);
    }
    if (out.region.hovered) gui.cursor().want(CursorShape::IBeam);

    const bool focused = gui.has_focus(id);
    out.gained_focus = focused && !s.had_focus;
    if (out.gained_focus && !out.region.primary_clicked()) {
        s.anchor = 0;  // focus from elsewhere selects the whole text
        s.caret = utf8::count_chars(text);
    }
    s.had_focus = focused;
    if (focused) {
        EventList& events = gui.events();
        for (std::size_t i = 0; i < events.size(); ++i) {
            if (events.consumed(i)) continue;
            const InputEvent& e = events.at(i);
            if (auto* k = std::get_if<KeyEvent>(&e); k && k->down) {
                // Enter and Escape are only reported and consumed; the text and the focus are left
                // for the caller to act on.
                if (k->key == SDLK_RETURN || k->key == SDLK_KP_ENTER) {
                    out.submitted = true;
                    out.submitted_shift = k->mods.shift;
                    events.consume(i);
                    continue;
                }
                if (k->key == SDLK_ESCAPE) {
                    out.escaped = true;
                    events.consume(i);
                    continue;
                }
            }
            if (line_edit_apply(s, text, e, out.changed)) events.consume(i);
        }
        // The caret position and the drawing below need the layout of the new text.
        if (out.changed) galley = gui.labels().get(fonts, LayoutJob::simple(text, style.text));
    }

    // Keep the caret inside the field.
    const float inner = std::max(rect.width() - 4, 1.0f);
    const float cx = galley->char_position(std::min(s.caret, galley->char_count)).x;
    // With an inner width of 100, a caret at 130 moves the scroll from 0 to 30. The last clamp
    // pulls the scroll back when the text gets shorter, so no needless gap stays at the right.
    if (cx - s.scroll > inner) s.scroll = cx - inner;
    if (cx - s.scroll < 0) s.scroll = cx;
    s.scroll = std::max(0.0f, std::min(s.scroll, std::max(0.0f, galley->size.x - inner)));

    // Computed afresh because text_x still holds the scroll from before the edits.
    const float x = rect.min.x + 2 - s.scroll;
    const float y = (rect.min.y + rect.max.y - std::max(galley->size.y, style.text.size)) * 0.5f;
    painter.push_clip(rect);
    if (text.empty() && !hint.empty()) {
        TextFormat hf = style.text;
        hf.color = style.placeholder;
        painter.galley(ImVec2(rect.min.x + 2, y), *gui.labels().get(fonts, LayoutJob::simple(hint, hf)));
    }
    // Painted before the text so that it lies beneath it.
    if (focused && s.caret != s.anchor) {
        const float a = galley->char_position(std::min(s.anchor, galley->char_count)).x;
        painter.rect_filled(Rect{{x + std::min(a, cx), y}, {x + std::max(a, cx), y + style.text.size * 1.25f}}, 2,
                            style.selection);
    }
    painter.galley(ImVec2(x, y), *galley);
    if (focused) {
        // Blinks with the GUI clock: on for half a second, off for half.
        const double phase = gui.time() - static_cast<double>(static_cast<long long>(gui.time()));
        if (phase < 0.5)
            painter.rect_filled(Rect{{x + cx, y}, {x + cx + 1.5f, y + style.text.size * 1.25f}}, 0, style.caret);
        // Asks for a repaint at the next switch: in 0.2 seconds at time 12.3, in 0.3 at 12.7.
        // Without it the caret would stand still until something else repaints.
        gui.repaint().request_after(phase < 0.5 ? 0.5 - phase : 1.0 - phase);
    }
    painter.pop_clip();
    return out;
}

}  // namespace nv::kit
