/*
 * Turns queued input events into edits, caret moves and requests to the application.
 * handle_keyboard takes the events in order, records the modifiers and sends each unconsumed event
 * to the read-only handler or, past the Vim hook, to ordinary_key_event. A key press there meets
 * the completion list first, then the application's shortcuts, then key_map, whose letter rows
 * come from a table that key_map_row also reads. The boolean passed back decides whether the event
 * is consumed; KeyResult also decides whether the goal column is cleared. Work done elsewhere goes
 * through the shared key_hooks, tested before each call, or onto view.events.
 */
#include "editor_view/keys.h"

#include <SDL_keycode.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "editor/indent.h"
#include "editor_view/editor_view.h"
#include "kit/clipboard.h"
#include "kit/image_codec.h"
#include "util/png_image.h"
#include "util/utf8.h"

namespace nv::view {

namespace {

// mac_cmd is false for modifiers converted here, so for them ctrl_only equals ctrl.
EditorModifiers to_editor(const kit::Modifiers& m) {
    return EditorModifiers{m.alt, m.ctrl, m.shift, false, m.command};
}

// The modifier conditions of the key map. On Linux the command modifier is
// Ctrl, so Ctrl satisfies both cmd and ctrl_only and the cmd row, tested
// first, wins.
struct Mods {
    // ctrl_only rules out mac_cmd, not alt or shift. Ctrl+Alt on Linux sets cmd, alt, ctrl and
    // ctrl_only, while ctrl_no_alt and none stay false.
    bool cmd, alt, shift, ctrl, ctrl_only, ctrl_no_alt, none;
    explicit Mods(const EditorModifiers& m)
        : cmd(m.command),
          alt(m.alt),
          shift(m.shift),
          ctrl(m.ctrl),
          ctrl_only(m.ctrl && !m.mac_cmd),
          ctrl_no_alt(m.ctrl && !m.alt),
          none(!m.alt && !m.ctrl && !m.shift && !m.mac_cmd && !m.command) {}
};

bool is_enter(int key) { return key == SDLK_RETURN || key == SDLK_KP_ENTER; }

// What the key map did with a key press.
enum class KeyResult : std::uint8_t {
    Ignored,      // no row names it: the event stays for the application
    Handled,      // acted on; the goal column is cleared
    KeepsGoal,    // acted on; the goal column stays (vertical moves, history, ...)
};

void copy_selection(EditorView& view) {
    std::string text = view.document.copy().text;
    if (key_hooks().publish_images) key_hooks().publish_images(view, text);
    clipboard::set_text(text);
}

void cut_selection(EditorView& view) {
    // Taken before cut() removes the selection it is read from.
    std::string text = view.document.copy().text;
    if (key_hooks().publish_images) key_hooks().publish_images(view, text);
    clipboard::set_text(text);
    view.document.cut();
}

void paste_text(EditorView& view, std::string_view text) {
    // Declared outside the branch because text may become a view into it, which must stay valid
    // through paste().
    std::optional<std::string> settled;
    if (key_hooks().remap_pasted) {
        settled = key_hooks().remap_pasted(view, text);
        if (!settled) return;  // no image character left in this document
        text = *settled;
    }
    view.document.paste(text);
    view.completion.reset();
}

// A pasted bitmap becomes a picture in the text of a code view; one with
// too few pixels or that does not encode is dropped.
void paste_bitmap(EditorView& view, const kit::BitmapEvent& bitmap) {
    if (view.kind != EditorKind::Code) return;
    // Four bytes a pixel, in 64 bits: 2 x 3 pixels need 24. Zero means an empty bitmap, and bytes
    // beyond this count are ignored.
    const std::uint64_t need = std::uint64_t(bitmap.width) * bitmap.height * 4;
    if (need == 0 || !bitmap.rgba || bitmap.rgba->size() < need) return;
    // PNG stores straight alpha, so the premultiplied pixels are converted before encoding.
    std::vector<std::uint8_t> straight = clipboard::unpremultiplied(
        std::vector<std::uint8_t>(bitmap.rgba->begin(), bitmap.rgba->begin() + static_cast<std::ptrdiff_t>(need)));
    auto png = image_codec::encode(bitmap.width, bitmap.height, straight);
    if (!png) return;
    if (std::optional<PngImage> picture = png_image_from_bytes(std::move(*png))) view.insert_image(*picture);
}

// forced is true for an explicit request with Space and false after a Backspace.
void update_completions(EditorView& view, const EditorOptions& options, bool forced) {
    if (key_hooks().update_completions) key_hooks().update_completions(view, options, forced);
}

void queue(EditorView& view, EditorEvent event) { view.events.push_back(std::move(event)); }

// The completion list's own keys; true when the key acted on the list.
bool completion_key(EditorView& view, const kit::KeyEvent& k, const Mods& m) {
    if (!view.completion) return false;
    CompletionPopup& list = *view.completion;
    // Tested before the modifiers, so Escape closes the list whatever else is held, and escape()
    // does not run for the same press.
    if (k.key == SDLK_ESCAPE) {
        view.completion.reset();
        return true;
    }
    // The remaining list keys count only when unmodified; Shift+Down, for one, goes on to the key
    // map.
    if (!m.none) return false;
    std::size_t n = list.rows.size();
    if (k.key == SDLK_DOWN || k.key == SDLK_UP) {
        // An empty list still swallows the arrows, and a zero n must not reach the remainders
        // below.
        if (n == 0) return true;
        // Wraps both ways: with 5 rows, Down from 4 gives 0 and Up from 0 gives (5 + 0 - 1) % 5 =
        // 4. Adding n first keeps the unsigned value from going below zero, and the inner
        // remainder brings an out-of-range selection back into the list.
        list.selected = k.key == SDLK_DOWN ? (list.selected + 1) % n : (n + list.selected % n - 1) % n;
        return true;
    }
    if (k.key == SDLK_TAB || is_enter(k.key)) {
        view.accept_completion(list.selected);
        return true;
    }
    return false;
}

// The first matching branch wins, so Ctrl+Up on Linux is taken as a cmd chord and does not get to
// the ctrl_only branch. Shift keeps an arrow out of the REPL history in each branch that offers
// it.
KeyResult vertical_arrow(EditorView& view, const EditorOptions& options, bool up, const Mods& m) {
    Document& doc = view.document;
    bool repl = options.kind == EditorKind::Repl;
    auto history = [&] {
        if (up) view.events.emplace_back(editor_event::HistoryPrevious{});
        else view.events.emplace_back(editor_event::HistoryNext{});
        return KeyResult::KeepsGoal;
    };
    if (m.cmd && !m.alt) {
        if (repl && !m.shift) return history();
        doc.move_cursors(up ? Motion::DocumentStart : Motion::DocumentEnd, m.shift);
    } else if (m.cmd && m.alt) {
        // The flag means downward, hence !up here and in the calls below.
        doc.buffer.add_cursor_vertical(!up);
    } else if (m.alt && !m.cmd) {
        if (m.shift) doc.copy_lines(!up);
        else doc.move_lines(!up);
    } else if (m.ctrl_only) {
        if (repl && !m.shift) return history();
        doc.move_cursors(up ? Motion::SexpUp : Motion::SexpDown, m.shift);
    } else {
        // A plain arrow turns to history only from the edge row; before that it moves inside a
        // multi-row input. The cmd chord above has no such condition.
        if (repl && !m.shift && view.caret_on_edge_row(!up)) return history();
        view.move_vertical(up ? -1 : 1, m.shift);
    }
    return KeyResult::KeepsGoal;
}

KeyResult horizontal_arrow(EditorView& view, bool left, const Mods& m) {
    Document& doc = view.document;
    // Ctrl is excluded so that Ctrl+Alt+Shift+Left still reaches the s-expression motion below.
    if (m.alt && m.shift && !m.ctrl) {
        if (left) doc.shrink_selection();
        else doc.expand_selection();
        return KeyResult::KeepsGoal;
    }
    // Alt alone changes nothing, so Alt+Left moves by one character.
    Motion motion = left ? Motion::CharLeft : Motion::CharRight;
    if (m.alt && m.ctrl_only) motion = left ? Motion::SexpBackward : Motion::SexpForward;
    else if (m.ctrl_no_alt) motion = left ? Motion::WordLeft : Motion::WordRight;
    doc.move_cursors(motion, m.shift);
    return KeyResult::Handled;
}

// Escape outside the completion list: closes the find bar, else drops the
// extra carets, else collapses the selection. Ignored when nothing is left
// to undo, so the application still sees it.
KeyResult escape(EditorView& view) {
    // One press undoes one layer. With the find bar open over three selections, the first press
    // closes the bar, the second keeps the primary selection, the third collapses it and the
    // fourth is ignored.
    if (view.find_open) {
        if (key_hooks().close_find) key_hooks().close_find(view);
        else view.find_open = false;
        return KeyResult::Handled;
    }
    Selection& sel = view.document.buffer.selection;
    if (sel.ranges.size() > 1) {
        // A copy, since the next line overwrites the ranges it comes from.
        SelectionRange keep = sel.primary_range();
        sel = Selection{{keep}, 0};
        return KeyResult::Handled;
    }
    if (!sel.ranges[0].empty()) {
        // Collapsing to the head leaves the caret where it was.
        std::uint64_t h = sel.ranges[0].head;
        sel = Selection::single(h, h);
        return KeyResult::Handled;
    }
    return KeyResult::Ignored;
}

KeyResult enter(EditorView& view, const EditorOptions& options, const Mods& m) {
    Document& doc = view.document;
    // Cmd is not excluded, so Ctrl+Enter submits a complete input too. Shift, Alt or an incomplete
    // input goes on to the edits below.
    if (options.kind == EditorKind::Repl && !m.shift && !m.alt && view.input_is_complete()) {
        view.events.emplace_back(editor_event::SubmitInput{});
        return KeyResult::KeepsGoal;
    }
    if (m.cmd) doc.open_line(m.shift);
    else doc.insert_newline(true);
    return KeyResult::Handled;
}

// The key map's rows for letters and the comment keys, one row per edit:
// its key, when it applies, what it does. The application's shortcuts read
// the same rows (key_map_row), so that an edit and a command never take
// one chord each by a different rule.
struct ChordRow {
    int key;
    // Lambdas without captures convert to these plain function pointers, which lets the table be
    // constexpr.
    bool (*applies)(const Mods&);
    KeyResult (*act)(EditorView&, const EditorOptions&, const Mods&);
    // The application command that does the same as this row, handed out by key_map_row; left at
    // its default where the row names none.
    std::string_view same_as = {};
};

KeyResult go_to_find_match(EditorView& view, bool forward) {
    if (key_hooks().goto_find_match) key_hooks().goto_find_match(view, forward);
    // Handled even when no hook is set, so the key is consumed either way.
    return KeyResult::Handled;
}

// Order matters where conditions overlap. On Linux, Ctrl+Alt+Shift+K meets both K rows and deletes
// lines because that row comes first; Ctrl+Alt+K fails its shift test and reaches the second.
constexpr ChordRow kChordRows[] = {
    {SDLK_SLASH, [](const Mods& m) { return m.cmd && !m.alt; },
     [](EditorView& v, const EditorOptions&, const Mods&) {
         v.document.toggle_line_comment();
         return KeyResult::Handled;
     }},
    {SDLK_SLASH, [](const Mods& m) { return m.cmd && m.alt; },
     [](EditorView& v, const EditorOptions&, const Mods&) {
         v.document.comment_out_with_box();
         return KeyResult::Handled;
     },
     "CommentOutWithBox"},
    {SDLK_SEMICOLON, [](const Mods& m) { return m.cmd && m.alt; },
     [](EditorView& v, const EditorOptions&, const Mods&) {
         v.document.comment_out_with_datum();
         return KeyResult::Handled;
     },
     "CommentOutWithDatum"},
    {SDLK_a, [](const Mods& m) { return m.cmd; },
     [](EditorView& v, const EditorOptions&, const Mods&) {
         v.document.buffer.select_all();
         return KeyResult::Handled;
     }},
    {SDLK_d, [](const Mods& m) { return m.cmd && !m.shift; },
     [](EditorView& v, const EditorOptions&, const Mods&) {
         v.document.select_next_occurrence();
         return KeyResult::Handled;
     }},
    {SDLK_f, [](const Mods& m) { return m.cmd && !m.shift; },
     [](EditorView& v, const EditorOptions&, const Mods& m) {
         // Alt opens the bar with replace, which the H row below does without Alt.
         if (key_hooks().open_find) key_hooks().open_find(v, m.alt);
         return KeyResult::Handled;
     }},
    {SDLK_h, [](const Mods& m) { return m.cmd && !m.shift && !m.alt; },
     [](EditorView& v, const EditorOptions&, const Mods&) {
         if (key_hooks().open_find) key_hooks().open_find(v, true);
         return KeyResult::Handled;
     }},
    {SDLK_g, [](const Mods& m) { return m.cmd; },
     [](EditorView& v, const EditorOptions&, const Mods& m) { return go_to_find_match(v, !m.shift); }},
    {SDLK_i, [](const Mods& m) { return m.cmd && !m.shift; },
     [](EditorView& v, const EditorOptions& options, const Mods&) {
         // Refused, the text is as it was: the application's own Reindent
         // All, refused the same way, tells the user why.
         if (document::checked_reindent_all(v.document) && options.kind == EditorKind::Code)
             v.events.emplace_back(editor_event::AppCommand{editor_event::RunCommand{"ReindentAll"}});
         // Handled whether or not the text was reindented. Outside a code view a refusal queues no
         // command.
         return KeyResult::Handled;
     },
     "ReindentAll"},
    {SDLK_k, [](const Mods& m) { return m.cmd && m.shift; },
     [](EditorView& v, const EditorOptions&, const Mods&) {
         v.document.delete_lines();
         return KeyResult::Handled;
     }},
    {SDLK_k, [](const Mods& m) { return m.alt && m.ctrl_only; },
     [](EditorView& v, const EditorOptions&, const Mods&) {
         v.document.kill_sexp();
         return KeyResult::Handled;
     }},
    {SDLK_l, [](const Mods& m) { return m.cmd && m.shift; },
     [](EditorView& v, const EditorOptions&, const Mods&) {
         v.document.select_all_occurrences();
         return KeyResult::Handled;
     }},
    {SDLK_t, [](const Mods& m) { return m.alt && m.ctrl_only; },
     [](EditorView& v, const EditorOptions&, const Mods&) {
         v.document.transpose_sexps();
         return KeyResult::Handled;
     }},
    {SDLK_y, [](const Mods& m) { return m.cmd; },
     [](EditorView& v, const EditorOptions&, const Mods&) {
         v.document.buffer.redo();
         return KeyResult::Handled;
     }},
    {SDLK_z, [](const Mods& m) { return m.cmd; },
     [](EditorView& v, const EditorOptions&, const Mods& m) {
         if (m.shift) v.document.buffer.redo();
         else v.document.buffer.undo();
         return KeyResult::Handled;
     }},
};

// Holds each key of kChordRows once and is kept by hand. A row with a new key needs that key here
// too, or key_map_chord_keys will not report it.
constexpr std::array<int, 13> kChordKeys = {SDLK_SLASH, SDLK_SEMICOLON, SDLK_a, SDLK_d, SDLK_f, SDLK_g, SDLK_h,
                                            SDLK_i,     SDLK_k,         SDLK_l, SDLK_t, SDLK_y, SDLK_z};

// The first row of `key` that applies, in table order.
const ChordRow* chord_row(int key, const Mods& m) {
    for (const ChordRow& row : kChordRows)
        if (row.key == key && row.applies(m)) return &row;
    return nullptr;
}

// Ignored has to mean that nothing was done, since the caller then leaves the event to the
// application.
KeyResult key_map(EditorView& view, const EditorOptions& options, const kit::KeyEvent& k, const Mods& m) {
    Document& doc = view.document;
    // Read before the key acts; F1, F2 and F12 send it as the position they ask about.
    const std::uint64_t head = doc.buffer.selection.head();
    switch (k.key) {
        case SDLK_UP:
        case SDLK_DOWN: return vertical_arrow(view, options, k.key == SDLK_UP, m);
        case SDLK_LEFT:
        case SDLK_RIGHT: return horizontal_arrow(view, k.key == SDLK_LEFT, m);
        case SDLK_ESCAPE: return escape(view);
        case SDLK_TAB:
            if (m.ctrl) return KeyResult::Ignored;  // tab and project cycling
            if (m.shift) return KeyResult::KeepsGoal;
            doc.indent_selection();
            return KeyResult::Handled;
        case SDLK_BACKSPACE:
            doc.delete_backward(m.alt && m.ctrl_only ? Motion::SexpBackward
                                : m.ctrl_no_alt      ? Motion::WordLeft
                                                     : Motion::CharLeft);
            // Comes after the deletion, so the list is updated from the shortened text. Backspace
            // does not open a closed list.
            if (view.completion) update_completions(view, options, false);
            return KeyResult::Handled;
        case SDLK_RETURN:
        case SDLK_KP_ENTER: return enter(view, options, m);
        case SDLK_SPACE:
            // A plain space is typed through its TextEvent, not here.
            if (!m.ctrl_only) return KeyResult::Ignored;
            update_completions(view, options, true);
            return KeyResult::Handled;
        case SDLK_DELETE:
            doc.delete_forward(m.alt && m.ctrl_only ? Motion::SexpForward
                               : m.ctrl_no_alt      ? Motion::WordRight
                                                    : Motion::CharRight);
            return KeyResult::Handled;
        case SDLK_HOME:
            doc.move_cursors(m.cmd ? Motion::DocumentStart : Motion::LineStart, m.shift);
            return KeyResult::Handled;
        case SDLK_END:
            doc.move_cursors(m.cmd ? Motion::DocumentEnd : Motion::LineEnd, m.shift);
            return KeyResult::Handled;
        case SDLK_PAGEUP:
        case SDLK_PAGEDOWN: {
            std::int64_t rows = page_rows(view);
            bool up = k.key == SDLK_PAGEUP;
            view.move_vertical(up ? -rows : rows, m.shift);
            // Caret and scroll move by the same number of rows, so the caret stays at about the
            // same height in the view. 18 rows of 20 points scroll by 360; the sum is not clamped
            // here.
            view.scroll.y += static_cast<float>(up ? -rows : rows) * view.row_height;
            return KeyResult::KeepsGoal;
        }
        case SDLK_BACKSLASH:
            if (!m.cmd && !m.ctrl_only) return KeyResult::Ignored;
            doc.insert_text("\xCE\xBB", false, false);  // λ, never paired
            return KeyResult::Handled;
        case SDLK_F1: queue(view, editor_event::Documentation{head}); return KeyResult::Handled;
        case SDLK_F2: queue(view, editor_event::Rename{head}); return KeyResult::Handled;
        case SDLK_F3: return go_to_find_match(view, !m.shift);
        case SDLK_F12: queue(view, editor_event::GoToDefinition{head}); return KeyResult::Handled;
        default:
            // Reached only by keys without a case above, so a table row for one of those keys
            // would never run.
            if (const ChordRow* row = chord_row(k.key, m)) return row->act(view, options, m);
            return KeyResult::Ignored;
    }
}

}  // namespace

std::optional<KeyMapRow> key_map_row(const EditorView& view, int key, const kit::Modifiers& mods) {
    // Reported as the editor's own only while the find bar is open. With the bar closed the
    // application may take G, but key_map still jumps to a match if it does not.
    if (key == SDLK_g && !view.find_open) return std::nullopt;
    const ChordRow* row = chord_row(key, Mods(to_editor(mods)));
    if (!row) return std::nullopt;
    return KeyMapRow{row->same_as};
}

std::span<const int> key_map_chord_keys() { return kChordKeys; }

bool ordinary_key_event(EditorView& view, kit::GuiContext&, const EditorOptions& options,
                        const kit::InputEvent& event) {
    const Settings& s = options.settings;
    if (std::holds_alternative<kit::CopyEvent>(event)) {
        copy_selection(view);
        return true;
    }
    if (std::holds_alternative<kit::CutEvent>(event)) {
        cut_selection(view);
        return true;
    }
    if (auto* p = std::get_if<kit::PasteEvent>(&event)) {
        paste_text(view, p->text);
        return true;
    }
    if (auto* b = std::get_if<kit::BitmapEvent>(&event)) {
        paste_bitmap(view, *b);
        return true;
    }
    if (auto* t = std::get_if<kit::TextEvent>(&event)) {
        // Text made up of control characters alone is left unconsumed; one printable character
        // lets the whole string in.
        if (!has_printable(t->text)) return false;
        view.document.insert_text(t->text, s.auto_close_brackets, s.match_closing_brackets);
        // A column remembered from earlier vertical moves no longer fits once the caret has moved
        // by typing.
        view.goal_column.reset();
        if (key_hooks().after_typing) key_hooks().after_typing(view, options, t->text);
        return true;
    }
    if (auto* c = std::get_if<kit::ImeCommitEvent>(&event)) {
        if (c->text.empty()) return false;
        view.document.insert_text(c->text, s.auto_close_brackets, s.match_closing_brackets);
        return true;
    }
    if (auto* k = std::get_if<kit::KeyEvent>(&event)) {
        if (!k->down) return false;
        // handle_keyboard stores this event's modifiers just before it dispatches the event.
        Mods m(view.last_modifiers);
        // The list comes before the application's shortcuts, so Escape or Enter acts on an open
        // list first. The goal column is left as it was.
        if (completion_key(view, *k, m)) return true;
        const bool find_key = k->key == SDLK_g && view.find_open;
        // Returning false leaves the event unconsumed for the application to run. G skips the
        // question while the find bar is open, and key_map_row has to keep to the same condition.
        if (!find_key && key_hooks().application_shortcut && key_hooks().application_shortcut(view, *k)) return false;
        KeyResult r = key_map(view, options, *k, m);
        if (r == KeyResult::Handled) view.goal_column.reset();
        return r != KeyResult::Ignored;
    }
    return false;
}

namespace {

// One event of an editable view; true when it was acted on. An event that
// Vim withholds is not acted on here but stays for the application.
bool handle_event(EditorView& view, kit::GuiContext& gui, const EditorOptions& options,
                  const kit::InputEvent& event) {
    // Needs both the view's Vim state and the hook; without either, keys are handled as usual.
    if (view.vim && key_hooks().vim) {
        switch (key_hooks().vim(view, gui, options, event)) {
            case VimKeyOutcome::Taken: return true;
            case VimKeyOutcome::Withheld: return false;
            case VimKeyOutcome::Ordinary: break;
        }
    }
    return ordinary_key_event(view, gui, options, event);
}

// A read-only view: copy and select-all only.
bool handle_read_only(EditorView& view, const kit::InputEvent& event) {
    if (std::holds_alternative<kit::CopyEvent>(event)) {
        copy_selection(view);
        return true;
    }
    // Cut, paste and typing fall through to false, so they stay in the event list unconsumed.
    if (auto* k = std::get_if<kit::KeyEvent>(&event); k && k->down && k->key == SDLK_a && view.last_modifiers.command) {
        view.document.buffer.select_all();
        return true;
    }
    return false;
}

}  // namespace

// Connects the hooks that the view's own methods can serve; the rest keep what KeyHooks gives them
// by default.
KeyHooks standard_key_hooks() {
    KeyHooks h;
    h.update_completions = [](EditorView& v, const EditorOptions&, bool forced) { v.update_completions(forced); };
    h.after_typing = [](EditorView& v, const EditorOptions& o, std::string_view typed) {
        v.after_typing(typed, o.settings.auto_complete);
    };
    h.open_find = [](EditorView& v, bool with_replace) { v.open_find(with_replace); };
    h.goto_find_match = [](EditorView& v, bool forward) { v.goto_find_match(forward); };
    h.close_find = [](EditorView& v) { v.close_find(); };
    return h;
}

KeyHooks& key_hooks() {
    // One set shared by the views, built on first use. It is returned by mutable reference, so
    // replacing a hook takes effect from the next event.
    static KeyHooks hooks = standard_key_hooks();
    return hooks;
}

// Truncates to whole rows, then holds back two so that successive pages overlap: 430 points at 20
// a row is 21, giving 19. At 50 points the result would be 0 and is raised to 1, so a page key
// still moves.
std::int64_t page_rows(const EditorView& view) {
    float h = std::max(view.row_height, 1.0f);
    auto rows = static_cast<std::int64_t>(std::trunc((view.text_bottom - view.area_min.y) / h));
    return std::max<std::int64_t>(rows - 2, 1);
}

bool has_printable(std::string_view text) {
    // Leaves out code points 0 to 31 and 127 to 159, so a lone tab or newline is not printable.
    for (char32_t c : utf8::decode(text))
        if (c >= 32 && !(c >= 127 && c <= 159)) return true;
    return false;
}

void handle_keyboard(EditorView& view, kit::GuiContext& gui, const EditorOptions& options) {
    kit::EventList& list = gui.events();
    for (std::size_t i = 0; i < list.size(); ++i) {
        const kit::InputEvent& event = list.at(i);
        // Modifiers are kept from every key event, even one taken elsewhere.
        if (auto* k = std::get_if<kit::KeyEvent>(&event)) view.last_modifiers = to_editor(k->mods);
        // Must follow the modifier update, or a modifier released in a consumed event would still
        // seem held.
        if (list.consumed(i)) continue;
        // A read-only view bypasses Vim, the completion list and the key map.
        bool acted = view.read_only ? handle_read_only(view, event) : handle_event(view, gui, options, event);
        if (acted) list.consume(i);
    }
}

}  // namespace nv::view
