/*
 * Routes a view's keyboard input to its Vim state and carries out what Vim asks for in return.
 * vim_key_event sorts the events: Ordinary leaves one to the normal key map, Taken says it has
 * been used up, and Withheld marks a press that Vim has no key for. Keys meant for Vim end in
 * EditorView::handle_vim_key, which turns the resulting effects into queued editor events,
 * clipboard text, a scroll request or a message. While the view is insert-like, typed text goes
 * into the document directly and Vim only records it.
 */
#include "editor_view/vim_input.h"

#include <SDL_keycode.h>

#include <algorithm>
#include <cmath>

#include "editor_view/editor_view.h"
#include "kit/clipboard.h"
#include "util/utf8.h"

namespace nv {

namespace {

constexpr char32_t kEsc = vim_key::esc;
constexpr std::string_view kE37 = "E37: No write since last change (add ! to override)";

// Leaves out the control characters below 32 and those from 127 to 159.
bool printable(char32_t c) { return c >= 32 && !(c >= 127 && c <= 159); }

// The Ctrl keys Vim takes in every mode: the insert-mode editing keys, and
// Ctrl+S as Save, since the application's own Ctrl shortcuts are withheld
// from a Vim editor.
std::optional<char32_t> ctrl_vim_key(int key) {
    // Each result is the ASCII control code, the letter's place in the alphabet: d is 4 and y is
    // 25.
    switch (key) {
        case SDLK_d: return 4;
        case SDLK_e: return 5;
        case SDLK_h: return 8;
        case SDLK_j: return 10;
        case SDLK_o: return 15;
        case SDLK_r: return 18;
        case SDLK_s: return 19;
        case SDLK_t: return 20;
        case SDLK_u: return 21;
        case SDLK_w: return 23;
        case SDLK_y: return 25;
        default: return std::nullopt;
    }
}

using AppRequest = std::variant<editor_event::Save, editor_event::Close, editor_event::RunCommand>;

// Out of line: inlined into the effect loop, GCC 12 takes the moved
// variant's string for uninitialised.
[[gnu::noinline]] void queue_request(std::vector<EditorEvent>& events, AppRequest request) {
    events.emplace_back(std::in_place_type<editor_event::AppCommand>, std::move(request));
}

void close_completion_and_send(EditorView& view, const EditorOptions& options, char32_t key) {
    // Closes the list whatever mode the key leads to; handle_vim_key by itself would keep it in
    // Insert and Replace.
    view.completion.reset();
    view.handle_vim_key(options.settings, key);
}

// A key of insert-like typing: the ordinary key map performs it, and Tab,
// Enter and Backspace are recorded for "." and macros as well.
view::VimKeyOutcome insert_like_key(EditorView& view, const kit::KeyEvent& k) {
    // While the completion list is open, Tab and Enter go unrecorded; Backspace is recorded either
    // way, and Shift+Tab never is.
    const bool list_closed = !view.completion;
    std::optional<char32_t> recorded;
    if (k.key == SDLK_BACKSPACE) recorded = vim_key::backspace;
    else if (k.key == SDLK_TAB && list_closed && !k.mods.shift) recorded = vim_key::tab;
    else if ((k.key == SDLK_RETURN || k.key == SDLK_KP_ENTER) && list_closed) recorded = vim_key::enter;
    // Only notes the key. The edit itself is left to the ordinary key map by the Ordinary result,
    // so the key must not go through handle_vim_key as well.
    if (recorded) view.vim->record_key(*recorded);
    return view::VimKeyOutcome::Ordinary;
}

// The Vim key a press without Ctrl sends while the view is not insert-like;
// none when it sends nothing.
std::optional<char32_t> vim_normal_key(int sdl_key, bool command_line_open) {
    // These keys work on an open command line too, so they come before the check for one.
    switch (sdl_key) {
        case SDLK_ESCAPE: return kEsc;
        case SDLK_TAB: return vim_key::tab;
        case SDLK_BACKSPACE: return vim_key::backspace;
        case SDLK_RETURN:
        case SDLK_KP_ENTER: return vim_key::enter;
        default: break;
    }
    // The moving keys stand for commands, which an open command line would
    // take as typed letters.
    if (command_line_open) return std::nullopt;
    switch (sdl_key) {
        case SDLK_DOWN: return U'j';
        case SDLK_LEFT: return U'h';
        case SDLK_RIGHT: return U'l';
        case SDLK_UP: return U'k';
        case SDLK_DELETE: return U'x';
        case SDLK_HOME: return U'0';
        case SDLK_END: return U'$';
        case SDLK_PAGEUP: return vim_key::ctrl_b;
        case SDLK_PAGEDOWN: return vim_key::ctrl_f;
        default: return std::nullopt;
    }
}

view::VimKeyOutcome key_press(EditorView& view, const EditorOptions& options, const kit::KeyEvent& k) {
    const bool insert_like = view::vim_insert_like(view);
    if (k.mods.ctrl) {
        const bool shift = k.mods.shift;
        // Ctrl+[ and Ctrl+C act as Esc in every mode, Ctrl+Esc only while insert-like.
        if ((k.key == SDLK_ESCAPE && insert_like) || k.key == SDLK_LEFTBRACKET || k.key == SDLK_c) {
            close_completion_and_send(view, options, kEsc);
            return view::VimKeyOutcome::Taken;
        }
        // Shift takes the combination away from Vim: Ctrl+S is sent as 19, while Ctrl+Shift+S is
        // left to the ordinary key map.
        if (auto code = ctrl_vim_key(k.key); code && !shift) {
            close_completion_and_send(view, options, *code);
            return view::VimKeyOutcome::Taken;
        }
        return insert_like_key(view, k);
    }
    if (insert_like) {
        if (k.key == SDLK_ESCAPE) {
            close_completion_and_send(view, options, kEsc);
            return view::VimKeyOutcome::Taken;
        }
        return insert_like_key(view, k);
    }
    if (auto key = vim_normal_key(k.key, view.vim->command_line.has_value())) {
        view.handle_vim_key(options.settings, *key);
        return view::VimKeyOutcome::Taken;
    }
    // The press of a letter key ends here when Vim is not insert-like; its character reaches Vim
    // as text, through typed_text.
    return view::VimKeyOutcome::Withheld;
}

// Typed text: inserted by the view while insert-like, else key by key to
// Vim. A key can change the mode, so each character is looked at anew.
view::VimKeyOutcome typed_text(EditorView& view, const EditorOptions& options, std::string_view text) {
    if (!view::has_printable(text)) return view::VimKeyOutcome::Ordinary;
    const Settings& s = options.settings;
    std::string inserted;
    for (char32_t c : utf8::decode(text)) {
        if (!printable(c)) continue;
        // Checked for each character, because a key handled earlier in the loop may have changed
        // the view's state.
        if (!view.vim) break;
        // If "ix" arrives as one text in Normal mode, i goes to Vim and switches it to Insert, and
        // x is then inserted.
        if (!view::vim_insert_like(view)) {
            view.handle_vim_key(s, c);
            continue;
        }
        Document& doc = view.document;
        // Replace mode removes the character under the cursor before inserting the new one, which
        // makes the typing overwrite.
        if (view.vim->mode == VimMode::Replace) doc.buffer.delete_char_under_cursor();
        std::string one;
        utf8::append(one, c);
        doc.insert_text(one, s.auto_close_brackets, s.match_closing_brackets);
        // insert_text bypasses Vim's key handling, so the character is recorded here for Vim to
        // repeat.
        view.vim->record_key(c);
        inserted += one;
    }
    if (!inserted.empty()) {
        view.goal_column.reset();
        // Called once with all the inserted characters, after the last of them is in; characters
        // that went to Vim as keys are not included.
        if (view::key_hooks().after_typing) view::key_hooks().after_typing(view, options, inserted);
    }
    return view::VimKeyOutcome::Taken;
}

}  // namespace

// Sends one key to Vim, then performs the effects in the order Vim returned them. Does nothing for
// a view without Vim.
void EditorView::handle_vim_key(const Settings& settings, char32_t key) {
    if (!vim) return;
    Buffer& buf = document.buffer;
    // At least 1, so a view whose row height is still zero does not divide by it.
    const float h = std::max(row_height, 1.0f);
    const double first = scroll.y > 0 ? std::floor(scroll.y / h) : 0.0;
    const double height = static_cast<double>(text_bottom) - area_min.y;
    double rows = std::isfinite(height) ? std::trunc(height / h) : 0.0;
    if (rows < 3) rows = 2;
    const auto first_line = static_cast<std::uint64_t>(first);
    const std::uint64_t last_line =
        std::min<std::uint64_t>(buf.len_lines() - 1, first_line + static_cast<std::uint64_t>(rows) - 2);
    // The clipboard is passed as a function, so building the context does not read it.
    const VimKeyContext ctx{view::read_clipboard_text, first_line, last_line, settings.auto_close_brackets,
                            settings.match_closing_brackets};

    const VimEffects effects = vim->handle_key(document, ctx, key);
    goal_column.reset();
    if (vim->mode != VimMode::Insert && vim->mode != VimMode::Replace) completion.reset();

    // Read after the key has run, so definition, documentation and rename requests refer to the
    // caret's new place.
    const std::uint64_t head = buf.selection.head();
    // Save is only queued, so the buffer may still count as changed when a Close follows in the
    // same batch. This flag lets that Close through.
    bool saved = false;
    for (const VimEffect& effect : effects) {
        if (std::holds_alternative<vim_effect::Save>(effect)) {
            queue_request(events, editor_event::Save{});
            saved = true;
        } else if (const auto* close = std::get_if<vim_effect::Close>(&effect)) {
            // Unforced, a Close needs an unchanged buffer or a Save before it; otherwise nothing
            // is queued and the E37 message is shown.
            if (close->force || buf.revision == buf.saved_revision || buf.at_saved_state() || saved)
                queue_request(events, editor_event::Close{close->force});
            else vim->message = std::string(kE37);
        } else if (const auto* yank = std::get_if<vim_effect::Yank>(&effect)) {
            if (view::key_hooks().publish_images) view::key_hooks().publish_images(*this, yank->text);
            clipboard::set_text(yank->text);
        } else if (const auto* scroll_request = std::get_if<vim_effect::Scroll>(&effect)) {
            // Only stores the request; a second Scroll in the same batch replaces the first.
            vim_scroll = VimScroll{scroll_request->kind, scroll_request->lines};
        } else if (const auto* command = std::get_if<vim_effect::AppCommand>(&effect)) {
            queue_request(events, editor_event::RunCommand{command->name});
        } else if (std::holds_alternative<vim_effect::GoToDefinition>(effect)) {
            events.emplace_back(editor_event::GoToDefinition{head});
        } else if (std::holds_alternative<vim_effect::Documentation>(effect)) {
            events.emplace_back(editor_event::Documentation{head});
        } else if (std::holds_alternative<vim_effect::Rename>(effect)) {
            events.emplace_back(editor_event::Rename{head});
        }
    }
    // Set after every key, even one that moved nothing.
    ensure_caret_visible = true;
}

// Builds the segments in a fixed order: the mode first, then a running recording, then the keys
// still awaited, then the message. Without Vim there is no status at all.
std::optional<VimStatus> EditorView::vim_status_segments(const Theme& theme) const {
    if (!vim) return std::nullopt;
    const VimState& v = *vim;
    Color label_color = theme.text_accent;
    switch (v.mode) {
        // Normal mode takes Insert's colour while insert_one_command is set.
        case VimMode::Normal: label_color = v.insert_one_command ? theme.success : theme.text_accent; break;
        case VimMode::Insert: label_color = theme.success; break;
        case VimMode::Replace: label_color = theme.error; break;
        case VimMode::Visual:
        case VimMode::VisualLine: label_color = theme.syntax.keyword.color; break;
    }
    VimStatus status{{vim_mode_label(v.mode, v.insert_one_command), label_color}, {}};
    if (v.recording) {
        std::string text = "recording @";
        utf8::append(text, v.recording->register_name);
        status.segments.push_back({std::move(text), theme.error});
    }
    // Waiting for a register hides any pending keys; only one of the two is shown.
    if (v.awaiting_register) status.segments.push_back({"^R", theme.text});
    else if (!v.pending.empty()) status.segments.push_back({vim::keys_display(v.pending), theme.text});
    // Messages that begin with E, such as kE37, are coloured as errors.
    if (v.message)
        status.segments.push_back({*v.message, v.message->starts_with('E') ? theme.error : theme.text_muted});
    return status;
}

namespace view {

std::optional<std::string> read_clipboard_text() {
    std::string text = clipboard::text();
    // An empty clipboard is reported as no text, so callers need only one test.
    if (text.empty()) return std::nullopt;
    return text;
}

bool vim_insert_like(const EditorView& view) {
    if (!view.vim) return false;
    const VimState& v = *view.vim;
    // An open command line or an awaited register makes the next characters Vim's own, even in
    // Insert or Replace mode.
    return (v.mode == VimMode::Insert || v.mode == VimMode::Replace) && !v.command_line && !v.awaiting_register;
}


VimKeyOutcome vim_key_event(EditorView& view, kit::GuiContext&, const EditorOptions& options,
                            const kit::InputEvent& event) {
    if (!view.vim) return VimKeyOutcome::Ordinary;
    const EditorModifiers& m = view.last_modifiers;
    // Cmd on a Mac does not count as Ctrl here, so Cmd+C, Cmd+X and Cmd+V keep their ordinary
    // meaning.
    const bool ctrl = m.ctrl && !m.mac_cmd;
    // Ctrl+C can arrive as a copy event instead of a key press; it then means Esc, in every mode.
    if (std::holds_alternative<kit::CopyEvent>(event)) {
        if (!ctrl) return VimKeyOutcome::Ordinary;
        view.handle_vim_key(options.settings, kEsc);
        return VimKeyOutcome::Taken;
    }
    const bool cut = std::holds_alternative<kit::CutEvent>(event);
    if (cut || std::holds_alternative<kit::PasteEvent>(event)) {
        // While insert-like, cut and paste stay ordinary edits. Otherwise the event is turned back
        // into the Ctrl+X or Ctrl+V that Vim expects.
        if (!ctrl || vim_insert_like(view)) return VimKeyOutcome::Ordinary;
        view.handle_vim_key(options.settings, cut ? vim_key::ctrl_x : vim_key::ctrl_v);
        return VimKeyOutcome::Taken;
    }
    if (const auto* t = std::get_if<kit::TextEvent>(&event)) return typed_text(view, options, t->text);
    if (const auto* k = std::get_if<kit::KeyEvent>(&event)) {
        // Only presses matter to Vim; releases pass through untouched.
        if (!k->down) return VimKeyOutcome::Ordinary;
        return key_press(view, options, *k);
    }
    return VimKeyOutcome::Ordinary;
}

}  // namespace view
}  // namespace nv
