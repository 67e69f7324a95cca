/*
 * Draws a terminal tab inside a panel and turns mouse, keyboard, clipboard and menu input into
 * bytes for its session. On each call, show measures the cell, fits a grid to the panel, starts or
 * resizes the session, runs the input passes, copies the screen's rows while holding it, and
 * paints from the copy. Input comes before the copy, so its effect on the screen is painted in the
 * same frame. ViewState carries what must outlast a frame: click history, drags, blink time, the
 * measured cell and the RowCache. The small geometry, blink and click functions take plain values
 * and touch no state.
 */
#include "ui/terminal_panel.h"

#include <SDL.h>
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include "kit/clipboard.h"
#include "kit/cluster_shaper.h"
#include "kit/cursor.h"
#include "kit/menu.h"
#include "kit/region.h"
#include "kit/text.h"
#include "terminal/input_encoding.h"
#include "util/utf8.h"

namespace nv::terminal_panel {

namespace {

using terminal::Key;

// Plain text runs hold ASCII only; a run with anything else past its first
// character is one cell and its combining marks.
bool is_combining_free(const std::u32string& chars) {
    // The first character is skipped, so chars must not be empty; the caller tests for more than
    // one character before asking.
    return std::all_of(chars.begin() + 1, chars.end(), [](char32_t c) { return c < 0x80; });
}

// Terminal colours have no alpha and become opaque here; the theme's colours keep theirs, and rgb
// below drops it.
kit::Rgba rgba(terminal::Rgb c) { return kit::Rgba::opaque(c.r, c.g, c.b); }
kit::Rgba rgba(const Color& c) { return kit::Rgba{c.r, c.g, c.b, c.a}; }
terminal::Rgb rgb(const Color& c) { return {c.r, c.g, c.b}; }

// Letters, digits and function keys are mapped by distance, so Key must declare each of these
// groups without gaps and in SDL's order: SDLK_c is SDLK_a + 2 and gives Key::A + 2. A key with no
// match gives nullopt, and keyboard_pass then leaves the event unconsumed.
std::optional<Key> key_of(int sdl) {
    if (sdl >= SDLK_a && sdl <= SDLK_z) return static_cast<Key>(static_cast<int>(Key::A) + (sdl - SDLK_a));
    if (sdl >= SDLK_0 && sdl <= SDLK_9) return static_cast<Key>(static_cast<int>(Key::D0) + (sdl - SDLK_0));
    if (sdl >= SDLK_F1 && sdl <= SDLK_F12) return static_cast<Key>(static_cast<int>(Key::F1) + (sdl - SDLK_F1));
    switch (sdl) {
        case SDLK_UP: return Key::Up;
        case SDLK_DOWN: return Key::Down;
        case SDLK_LEFT: return Key::Left;
        case SDLK_RIGHT: return Key::Right;
        case SDLK_HOME: return Key::Home;
        case SDLK_END: return Key::End;
        case SDLK_INSERT: return Key::Insert;
        case SDLK_DELETE: return Key::Delete;
        case SDLK_PAGEUP: return Key::PageUp;
        case SDLK_PAGEDOWN: return Key::PageDown;
        case SDLK_ESCAPE: return Key::Escape;
        case SDLK_TAB: return Key::Tab;
        case SDLK_BACKSPACE: return Key::Backspace;
        case SDLK_RETURN: case SDLK_KP_ENTER: return Key::Enter;
        case SDLK_SPACE: return Key::Space;
        case SDLK_LEFTBRACKET: return Key::OpenBracket;
        case SDLK_RIGHTBRACKET: return Key::CloseBracket;
        case SDLK_BACKSLASH: return Key::Backslash;
        case SDLK_SLASH: return Key::Slash;
        case SDLK_MINUS: return Key::Minus;
        case SDLK_PERIOD: return Key::Period;
        case SDLK_COMMA: return Key::Comma;
        case SDLK_SEMICOLON: return Key::Semicolon;
        case SDLK_QUOTE: return Key::Quote;
        case SDLK_EQUALS: return Key::Equals;
        case SDLK_BACKQUOTE: return Key::Backtick;
        default: return std::nullopt;
    }
}

// Rests on the declaration order of Key: Colon and whatever is declared after it count as text.
// Moving an enumerator across Colon changes whether keyboard_pass encodes its press or waits for a
// text event.
bool is_text_key(Key k) { return k >= Key::Colon || k == Key::Space; }

// The frame's measurements, copied out of ViewState by metrics() and handed to the painting
// functions.
struct Metrics {
    ImFont* font = nullptr;
    float size = 15;
    float ppp = 1;  // physical pixels per point
    CellSize cell{};
    float text_offset_y = 0;
    // A coordinate on the display's pixel grid.
    float snap(float v) const { return std::round(v * ppp) / ppp; }
};

// The font at the setting's size, and the cells it gives on this display;
// measured again when the size or the display's scale changes.
Metrics metrics(kit::GuiContext& gui, ViewState& v, float size) {
    Metrics m;
    m.size = size;
    const float scale = ImGui::GetIO().DisplayFramebufferScale.x;
    // snap() divides by this, so a zero, negative or non-finite scale falls back to one pixel per
    // point.
    m.ppp = scale > 0 && std::isfinite(scale) ? scale : 1.0f;
    m.font = gui.fonts().font("monospace", size);
    // The font's own numbers are for its loaded FontSize, so they are scaled by size / FontSize to
    // the size asked for; the max keeps the divisor away from zero.
    const float row = m.font ? m.font->FontSize * (size / std::max(1.0f, m.font->FontSize)) : size;
    // Without a font nothing is measured and the cell from the last measurement stays in use.
    if (m.font && (v.font_size != size || v.font_px != m.font->FontSize || v.pixels_per_point != m.ppp)) {
        const ImFontGlyph* g = m.font->FindGlyph('M');
        // With no glyph for M the advance is taken as 0.6 of the size, 9 points at size 15.
        const float advance = g ? g->AdvanceX * (size / std::max(1.0f, m.font->FontSize)) : size * 0.6f;
        v.cell = cell_size(advance, row, m.ppp);
        // Half of the cell height the text does not need goes above it. At size 15 and one pixel
        // per point the cell is 18 high, so 3 points are spare and 1.5 snaps to 2.
        v.text_offset_y = m.snap(std::max(0.0f, (v.cell.height - row) * 0.5f));
        v.font_size = size;
        v.font_px = m.font->FontSize;
        v.pixels_per_point = m.ppp;
        // Laid-out rows hold positions worked out from the old cell, so they cannot be reused with
        // the new one.
        v.cache.clear();
    }
    m.cell = v.cell;
    m.text_offset_y = v.text_offset_y;
    return m;
}

// A cell with a char the atlas lacks (a script such as Devanagari, which
// also needs shaping) is drawn from a shaped texture, centred in its
// cells and shrunk to fit them, on the grid's baseline. False when no font
// holds the cluster: it is then drawn the plain way.
bool draw_shaped(kit::GuiContext& gui, kit::Painter& p, const terminal::TextRun& t, const std::u32string& chars,
                 ImVec2 at, const Metrics& m) {
    const ImFont* font = m.font;
    if (!font) return false;
    // The lookup must be the one without fallback, since the usual one returns a substitute glyph
    // and would hide that a character is missing. Code points above 0xFFFF count as missing
    // without a lookup.
    const bool lacking = std::any_of(chars.begin(), chars.end(), [&](char32_t c) {
        return c > 0xFFFF || font->FindGlyphNoFallback(static_cast<ImWchar>(c)) == nullptr;
    });
    if (!lacking) return false;
    const kit::ClusterTextures::Entry& e = gui.clusters().get(t.text, m.size, gui.frame());
    if (!e.shaped) return false;
    // True although nothing is drawn, so that the caller does not go on to draw the cluster the
    // plain way.
    if (!e.image) return true;  // no ink
    auto texture = gui.images().texture(e.image);
    if (!texture) return false;
    const float room = m.cell.width * static_cast<float>(std::max(1, t.cells));
    // A cluster is only ever shrunk. In two 9-point cells the room is 18: an advance of 24 is
    // scaled by 0.75 and fills it, while an advance of 12 keeps its size and starts 3 points in.
    const float scale = e.advance > room ? room / e.advance : 1.0f;
    // Ascent is scaled like the other font measurements, which puts the shaped image on the same
    // baseline as its plain neighbours.
    const float baseline = at.y + font->Ascent * (m.size / std::max(1.0f, font->FontSize));
    const float pen = at.x + (room - e.advance * scale) * 0.5f;
    // The image's top is measured upwards from the baseline and the screen's y grows downwards,
    // hence the subtraction.
    const ImVec2 lo{pen + e.left * scale, baseline - e.top * scale};
    const kit::Rect r{lo, {lo.x + static_cast<float>(e.width) * scale, lo.y + static_cast<float>(e.height) * scale}};
    p.image(static_cast<ImTextureID>(*texture), r, {0, 0}, {1, 1}, rgba(t.color));
    return true;
}

// The text and box cells of one laid-out row (its backgrounds aside).
void paint_row_ink(kit::GuiContext& gui, kit::Painter& p, const terminal::RowPaint& row, ImVec2 origin, float top,
                   const Metrics& m) {
    const float cw = m.cell.width, ch = m.cell.height;
    for (const terminal::TextRun& t : row.runs) {
        kit::TextFormat f;
        f.family = t.bold ? "monospace-bold" : "monospace";
        f.size = m.size;
        f.color = rgba(t.color);
        f.italics = t.italic;
        f.underline = t.underline;
        const ImVec2 at{m.snap(origin.x + static_cast<float>(t.column) * cw), m.snap(top + m.text_offset_y)};
        // A high bit in a UTF-8 byte means a non-ASCII character. ASCII runs skip decoding, and
        // their empty chars also keeps them out of the combining branch below.
        const bool ascii = std::all_of(t.text.begin(), t.text.end(), [](char c) { return (c & 0x80) == 0; });
        const std::u32string chars = ascii ? std::u32string() : utf8::decode(t.text);
        if (!ascii && draw_shaped(gui, p, t, chars, at, m)) continue;
        if (chars.size() > 1 && !is_combining_free(chars)) {
            // One cell and its marks: each mark's ink centred over the
            // base's cell, whatever bearing and advance the font gives it.
            std::string one;
            utf8::append(one, chars[0]);
            p.text(at, one, f);
            // Looked up by the run's own family, so that marks on bold text are measured with the
            // bold font.
            ImFont* font = gui.fonts().font(f.family, f.size);
            const float width = cw * static_cast<float>(std::max(1, t.cells));
            for (std::size_t k = 1; k < chars.size(); ++k) {
                const ImFontGlyph* g = font && chars[k] <= 0xFFFF ? font->FindGlyph(static_cast<ImWchar>(chars[k])) : nullptr;
                const float scale = font && font->FontSize > 0 ? f.size / font->FontSize : 1;
                // X0 and X1 are the ink's edges relative to the pen. In a 9-point cell, ink from
                // -4 to -1 is 3 wide and should start 3 in, so the pen goes to 3 + 4 = 7. Without
                // a glyph the mark is drawn at the cell's left edge.
                const float x = g ? at.x + (width - (g->X1 - g->X0) * scale) * 0.5f - g->X0 * scale : at.x;
                one.clear();
                utf8::append(one, chars[k]);
                p.text({x, at.y}, one, f);
            }
            continue;
        }
        p.text(at, t.text, f);
        if (t.strikeout) {
            const float sy = top + ch * 0.5f;
            const float x0 = origin.x + static_cast<float>(t.column) * cw;
            p.line({x0, sy}, {x0 + static_cast<float>(t.cells) * cw, sy}, 1.0f, rgba(t.color));
        }
    }
    for (const terminal::BoxChar& b : row.boxes) {
        // Both edges are snapped from column numbers instead of adding a snapped width to the left
        // one. The right edge of column 3 is then computed exactly as the left edge of column 4,
        // and line drawing joins without gaps or overlap.
        const float left = m.snap(origin.x + static_cast<float>(b.column) * cw);
        const float right = m.snap(origin.x + static_cast<float>(b.column + 1) * cw);
        for (const terminal::BoxShape& s :
             terminal::box_shapes(b.ch, {left, m.snap(top)}, {right, m.snap(top + ch)}, b.color, m.ppp)) {
            kit::Rgba c = rgba(s.color);
            // Opacity comes from the shape and replaces whatever alpha the colour conversion gave.
            c.a = s.alpha;
            if (s.kind == terminal::BoxShape::Kind::Fill) {
                p.rect_filled(kit::Rect{{s.min.x, s.min.y}, {s.max.x, s.max.y}}, 0, c);
            } else {
                std::vector<ImVec2> pts;
                for (const terminal::Point& q : s.points) pts.push_back({q.x, q.y});
                p.polyline(pts, false, s.width, c);
            }
        }
    }
}

// Wheel and key events bring their own modifiers and are converted here; mouse presses, releases
// and motion use the frame's state through io_mods. Both pass false for the fourth flag.
terminal::KeyMods key_mods(const kit::Modifiers& m) { return {m.alt, m.ctrl, m.shift, false}; }
terminal::KeyMods io_mods() {
    const ImGuiIO& io = ImGui::GetIO();
    return {io.KeyAlt, io.KeyCtrl, io.KeyShift, false};
}

// Everything a frame's input needs about the grid.
struct Frame {
    // The top left corner of the first cell, inside the panel's margins; panel is the whole area
    // and decides when a drag has left it.
    ImVec2 origin;
    CellSize cell;
    Grid grid;
    kit::Rect panel;
    // Clamped to the grid, so a pointer outside gives the nearest cell and drags can go on beyond
    // the panel.
    CellHit hit(ImVec2 p) const { return cell_under(p, origin, cell, grid); }
};

// The selection end at a hit: the cell's left or right edge, in buffer lines.
terminal::BufferPoint edge_of(const CellHit& h, int offset) {
    // Buffer lines count from the top of the live screen and are negative in the history: row 2 at
    // offset 5 is line -3. A selection made of these therefore stays on its text while the view
    // scrolls. The column names a boundary between cells, so the right half of column 4 gives 5.
    return {h.row - offset, h.column + (h.right_half ? 1 : 0)};
}
// The whole cell instead of a boundary, for word and line selections and for telling whether two
// clicks hit the same place.
terminal::BufferPoint cell_of(const CellHit& h, int offset) { return {h.row - offset, h.column}; }

// Restarts the blink, so the cursor is solid right after input, and leaves the history for the
// live screen where the input will show.
void user_input(TerminalSession& session, ViewState& v, double now) {
    v.input_epoch = now;
    session.screen()->scroll_to_bottom();
}

// Presses, releases, motion and the wheel: a selection of the panel's own,
// or reports to a program that takes the mouse (Shift keeps the panel's).
void mouse_pass(kit::GuiContext& gui, TerminalSession& session, ViewState& v, const Frame& f,
                const kit::RegionResponse& r, bool on_scroll_bar) {
    ImGuiIO& io = ImGui::GetIO();
    terminal::Modes md;
    int offset = 0;
    {
        // Copied in a scope of its own so the screen is let go before the pass takes it again
        // further down.
        auto s = session.screen();
        md = s->modes();
        offset = s->display_offset();
    }
    const bool use_selection = io.KeyShift || !md.mouse_reporting();
    const bool pointer_known = ImGui::IsMousePosValid(&io.MousePos);
    const ImVec2 pointer = io.MousePos;
    // The first known position after an unknown one counts as movement, because last_pointer is
    // emptied whenever the position is invalid.
    const bool moved = pointer_known && (!v.last_pointer || v.last_pointer->x != pointer.x || v.last_pointer->y != pointer.y);
    v.last_pointer = pointer_known ? std::optional<ImVec2>(pointer) : std::nullopt;
    const double now = gui.time();
    // Reports are gathered in the order they happen, motion, buttons, then wheel, and go to the
    // session in one write at the end.
    std::string bytes;
    const auto report = [&](int code, const CellHit& h, bool pressed, terminal::KeyMods mods) {
        bytes += terminal::mouse_report(md.sgr_mouse, code, static_cast<std::uint32_t>(h.column),
                                        static_cast<std::uint32_t>(h.row), pressed, mods);
    };

    // Motion first: the pointer came to where it was pressed.
    const bool tracking = r.hovered || v.selecting || v.mouse_button_down;
    // A drag or a held button keeps being followed after the pointer has left the panel.
    if (moved && tracking) {
        const CellHit h = f.hit(pointer);
        if (!use_selection) {
            const std::pair<int, int> at{h.column, h.row};
            // A program is told about motion only when the pointer enters another cell, not for
            // each pixel.
            if (at != v.last_mouse_cell) {
                v.last_mouse_cell = at;
                // Motion adds 32 to the button code in the xterm mouse protocol. Moving with no
                // button is 3 + 32 = 35, and dragging with the left button is 0 + 32. Motion
                // without a button is reported only in the mode that asks for it.
                if (!v.mouse_button_down && r.hovered && md.mouse_motion) report(35, h, true, io_mods());
                else if (v.mouse_button_down && (md.mouse_drag || md.mouse_motion))
                    report(v.mouse_button_code + 32, h, true, io_mods());
            }
        } else if (v.selecting) {
            auto s = session.screen();
            // A single-click drag moves by cell edges; after a double or triple click the end is
            // given as a cell, matching how that selection began.
            s->extend_selection(v.click_count == 1 ? edge_of(h, offset) : cell_of(h, offset));
        }
    }

    for (int b = 0; b < 3; ++b) {
        // ImGui numbers the buttons left, right, middle while the protocol has left 0, middle 1,
        // right 2, so the last two are swapped.
        const int code = b == 0 ? 0 : b == 1 ? 2 : 1;
        if (r.clicked[b] && !on_scroll_bar) {
            const CellHit h = f.hit(pointer);
            if (!use_selection) {
                report(code, h, true, io_mods());
                // Remembered so that the release is reported too, even if Shift goes down or the
                // program drops its mouse mode before then.
                v.mouse_button_down = true;
                v.mouse_button_code = code;
                // Stored so that a small movement within the pressed cell does not send a motion
                // report.
                v.last_mouse_cell = std::pair{h.column, h.row};
            } else if (b == 0) {
                const terminal::BufferPoint cell = cell_of(h, offset);
                // Must be worked out before the two lines below overwrite the previous click's
                // time and cell.
                v.click_count = click_count_after(v.last_click, v.last_click_cell, v.click_count, now, cell);
                v.last_click = now;
                v.last_click_cell = cell;
                using Kind = terminal::Screen::SelectionKind;
                auto s = session.screen();
                // Shift with a single click moves the end of an existing selection. Otherwise a
                // single click starts an empty one with both ends at the same edge, a second
                // selects the word and a third the line.
                if (v.click_count == 1 && io.KeyShift && s->has_selection()) s->extend_selection(edge_of(h, offset));
                else if (v.click_count == 1) s->set_selection(edge_of(h, offset), edge_of(h, offset));
                else s->set_selection(cell, cell, v.click_count == 2 ? Kind::Word : Kind::Lines);
                v.selecting = true;
            }
        }
        if (ImGui::IsMouseReleased(b)) {
            if (v.mouse_button_down) {
                report(code, f.hit(pointer), false, io_mods());
                v.mouse_button_down = false;
            } else if (b == 0 && v.selecting) {
                v.selecting = false;
                auto s = session.screen();
                // A click without a drag leaves both ends together; dropping that selection keeps
                // an empty one from counting as present at the next Shift click.
                if (s->selection_empty()) s->clear_selection();
            }
        }
    }

    // A selection dragged past the top or bottom scrolls the history under it.
    if (use_selection && v.selecting && pointer_known && (pointer.y < f.panel.min.y || pointer.y >= f.panel.max.y)) {
        // Scrolling speed follows this interval and not the frame rate. A clock that has gone back
        // counts as due, since waiting for it to catch up would stall the scroll.
        if (!v.last_auto_scroll || now - *v.last_auto_scroll >= kAutoScrollSeconds || now < *v.last_auto_scroll) {
            v.last_auto_scroll = now;
            auto s = session.screen();
            // Positive goes further into the history, negative back towards the live screen.
            s->scroll_display(pointer.y < f.panel.min.y ? 1 : -1);
            // The hit is taken on the panel's edge row, so the selection grows to the line that
            // has just come into view.
            const ImVec2 inside{pointer.x, std::clamp(pointer.y, f.panel.min.y, f.panel.max.y - 1)};
            const CellHit h = f.hit(inside);
            // The offset is read again because the scroll above may have changed it; the one taken
            // at the top of the pass would give the wrong line.
            s->extend_selection(v.click_count == 1 ? edge_of(h, s->display_offset()) : cell_of(h, s->display_offset()));
        }
        // A pointer held still sends no events, so the next step needs a frame of its own.
        gui.repaint().request_after(kAutoScrollSeconds);
    } else {
        // Cleared so that the next time the pointer leaves, the first line scrolls without a wait.
        v.last_auto_scroll.reset();
    }

    auto& events = gui.events();
    events.for_each_unconsumed([&](std::size_t i, const kit::InputEvent& e) {
        const auto* w = std::get_if<kit::WheelEvent>(&e);
        if (!w || !r.hovered) return;
        events.consume(i);
        // One notch is one line, as in the panel's other scrolling.
        v.wheel += w->delta.y;
        const terminal::WheelSteps st = terminal::take_wheel_steps(v.wheel);
        // What is left of a notch is kept for the next event, so the small deltas of a touchpad
        // add up instead of being lost.
        v.wheel = st.remainder;
        if (st.steps == 0) return;
        if (!use_selection) {
            if (!pointer_known) return;
            const CellHit h = f.hit(pointer);
            bytes += terminal::wheel_reports(st.steps, md.sgr_mouse, static_cast<std::uint32_t>(h.column),
                                             static_cast<std::uint32_t>(h.row), key_mods(w->mods));
        } else if (md.alt_screen && md.alternate_scroll) {
            // A full-screen program that asked for this gets wheel steps as input bytes, and the
            // history view stays where it is.
            bytes += terminal::alternate_scroll_bytes(st.steps, f.grid.rows, md.app_cursor);
        } else {
            // Clamped before the steps are narrowed to int.
            session.screen()->scroll_display(static_cast<int>(std::clamp<std::int64_t>(st.steps, -100000, 100000)));
            // Keeps the scroll bar in view for a while after the wheel turns.
            v.last_scroll = now;
        }
    });
    if (!bytes.empty()) session.write(bytes);
}

void copy_selection(TerminalSession& session) {
    // With nothing selected the clipboard keeps what it holds.
    if (std::string text = session.screen()->selected_text(); !text.empty()) clipboard::set_text(text);
}

void paste(TerminalSession& session, ViewState& v, double now, const std::string& text) {
    // The mode decides how paste_bytes wraps the text: a program that asked for bracketed paste
    // can tell pasted text from typed.
    const bool bracketed = session.screen()->modes().bracketed_paste;
    user_input(session, v, now);
    session.write(terminal::paste_bytes(text, bracketed));
}

// Keys, typed text, the input method and the clipboard requests. Ctrl+C,
// Ctrl+X and Ctrl+V are the program's (the window turns them into clipboard
// requests, which go back to being control bytes here); Ctrl+Shift+C and
// Ctrl+Shift+V copy and paste.
void keyboard_pass(kit::GuiContext& gui, TerminalSession& session, ViewState& v) {
    auto& events = gui.events();
    const double now = gui.time();
    // Read once, so the cursor keys handled in one pass are encoded alike.
    const bool app_cursor = session.screen()->modes().app_cursor;
    // The frame's modifier state until a key event says otherwise.
    {
        const ImGuiIO& io = ImGui::GetIO();
        // Clipboard requests are judged by these modifiers. Key events seen later in the pass
        // replace them, so a request is matched with the chord that came just before it.
        v.last_modifiers = kit::Modifiers{io.KeyAlt, io.KeyCtrl, io.KeyShift, io.KeyCtrl};
    }
    const auto write_typed = [&](std::string_view bytes) {
        user_input(session, v, now);
        session.write(bytes);
    };
    events.for_each_unconsumed([&](std::size_t i, const kit::InputEvent& e) {
        // An Alt chord's key press is sent as ESC x; the text the platform
        // produces for it right after is dropped. Any other event ends that
        // wait, so the next typed character always goes through.
        const bool alt_text = std::exchange(v.suppress_alt_text, false) && std::holds_alternative<kit::TextEvent>(e);
        if (std::holds_alternative<kit::WheelEvent>(e) || std::holds_alternative<kit::PointerMoveEvent>(e) ||
            std::holds_alternative<kit::PointerButtonEvent>(e))
            return;
        // A reference to the state that a key event changes below, so plain_ctrl must be computed
        // first and describes the modifiers before this event.
        const kit::Modifiers& lm = v.last_modifiers;
        // Copy, cut and paste requests with neither Alt nor Shift held are
        // the plain Ctrl chords.
        const bool plain_ctrl = !lm.alt && !lm.shift;
        if (const auto* k = std::get_if<kit::KeyEvent>(&e)) {
            v.last_modifiers = k->mods;
            if (k->key == SDLK_v) {
                if (k->down) {
                    // The press was seen as an ordinary key and is handled as one further down, so
                    // its release must not send the byte a second time.
                    v.v_pressed = true;
                } else {
                    // The window took Ctrl+V as a paste and had nothing to
                    // paste: the program still gets its byte.
                    if (!v.ctrl_v_sent && !v.v_pressed && !k->mods.shift) write_typed("\x16");
                    v.ctrl_v_sent = v.v_pressed = false;
                }
            }
            // Releases matter only for V above; other ones are left unconsumed.
            if (!k->down) return;
            const std::optional<Key> key = key_of(k->key);
            if (!key) return;
            // Has to come before the encoding below, which could otherwise send the chord to the
            // program as a key.
            if (k->mods.ctrl && k->mods.shift && !k->mods.alt && (*key == Key::C || *key == Key::V)) {
                events.consume(i);
                if (*key == Key::C) copy_selection(session);
                else paste(session, v, now, clipboard::text());
                return;
            }
            const terminal::KeyMods mods = key_mods(k->mods);
            // Sending the key here as well would type the character twice. With Ctrl or Alt held
            // it goes on and is encoded as a chord.
            if (is_text_key(*key) && !mods.ctrl && !mods.alt) return;  // arrives as text
            if (auto bytes = terminal::key_to_bytes(*key, mods, app_cursor)) {
                events.consume(i);
                // Set only for an Alt chord that has a character, because only then is text from
                // the platform expected to follow.
                v.suppress_alt_text = mods.alt && !mods.ctrl && terminal::alt_key_char(*key, mods.shift).has_value();
                user_input(session, v, now);
                session.screen()->clear_selection();
                session.write(*bytes);
            }
            return;
        }
        // Done before the kinds are told apart, so events that send nothing, such as the dropped
        // text of an Alt chord, are used up too.
        events.consume(i);
        if (const auto* t = std::get_if<kit::TextEvent>(&e)) {
            if (alt_text) return;
            session.screen()->clear_selection();
            write_typed(t->text);
        } else if (const auto* t = std::get_if<kit::ImeCommitEvent>(&e)) {
            write_typed(t->text);
        } else if (const auto* p = std::get_if<kit::PasteEvent>(&e)) {
            if (plain_ctrl) {
                write_typed("\x16");
                // Noted so that the release of V, which arrives later, does not send the byte
                // again.
                v.ctrl_v_sent = true;
            } else {
                paste(session, v, now, p->text);
            }
        } else if (std::holds_alternative<kit::CopyEvent>(e) || std::holds_alternative<kit::CutEvent>(e)) {
            const bool copy = std::holds_alternative<kit::CopyEvent>(e);
            // A control byte is the letter's place in the alphabet: C is 3, V is 22 or 0x16, and X
            // is 24 or 0x18. With Alt or Shift held, both requests copy the selection instead.
            if (plain_ctrl) write_typed(copy ? "\x03" : "\x18");
            else copy_selection(session);
        }
        // A pasted picture sends nothing.
    });
}

}  // namespace

// Counts run 1, 2, 3 and then start again, since 3 % 3 + 1 is 1. A first click, another cell or
// too long a pause gives 1. The cell is a buffer position, so clicks at the same spot on the glass
// do not add up if the text scrolled between them.
std::uint8_t click_count_after(std::optional<double> last_click, terminal::BufferPoint last_cell,
                               std::uint8_t count, double now, terminal::BufferPoint cell) {
    if (!last_click || cell != last_cell) return 1;
    const double since = std::max(0.0, now - *last_click);  // a clock gone back counts as no time
    return since < kMultiClickSeconds ? static_cast<std::uint8_t>(count % 3 + 1) : 1;
}

// Margins are taken off both sides before cells are counted: 725 points left over and 9-point
// cells give 80 columns. The result is never below 2 by 1 or above 1000 by 500, so a very small
// panel can get a grid larger than itself, and the painting is clipped to the panel.
Grid grid_size(float width, float height, float cell_width, float cell_height) {
    const auto fit = [](float room, float cell) {
        // A cell without size gives no cells instead of a division by zero; the clamp below then
        // supplies the minimum.
        const float n = cell > 0 ? std::floor(room / cell) : 0.0f;
        // The limit is applied while the number is still a float, because converting one too large
        // for int is undefined.
        return std::isfinite(n) && n > 0 ? static_cast<int>(std::min(n, 65535.0f)) : 0;
    };
    const int cols = fit(width - 2 * kMarginX, cell_width), rows = fit(height - 2 * kMarginY, cell_height);
    return {static_cast<std::uint16_t>(std::clamp(cols, 2, 1000)), static_cast<std::uint16_t>(std::clamp(rows, 1, 500))};
}

// Cells are a whole number of physical pixels, at least one each way, so that columns do not drift
// off the pixel grid. At 1.5 pixels per point an advance of 8.4 is 12.6 pixels, rounded to 13 or
// about 8.67 points; a 15-point row becomes 27.45 pixels, rounded to 27 or 18 points.
CellSize cell_size(float advance, float row_height, float ppp) {
    ppp = ppp > 0 ? ppp : 1.0f;
    return {std::max(1.0f, std::round(ppp * advance)) / ppp, std::max(1.0f, std::round(ppp * row_height * 1.22f)) / ppp};
}

// Positions outside are pulled to the nearest cell. With 10-point cells, 27 points from the origin
// is 2.7 cells: column 2, right half. Left of the origin is column 0, left half.
CellHit cell_under(ImVec2 pos, ImVec2 origin, CellSize cell, Grid grid) {
    const float x = std::max(0.0f, (pos.x - origin.x) / cell.width);
    const float y = std::max(0.0f, (pos.y - origin.y) / cell.height);
    const float col = std::floor(x);
    CellHit h;
    // The smaller value is picked as a float, so a pointer far away cannot overflow the conversion
    // to int.
    h.column = static_cast<int>(std::min(col, static_cast<float>(std::max(1, static_cast<int>(grid.columns)) - 1)));
    h.row = static_cast<int>(std::min(std::floor(y), static_cast<float>(std::max(1, static_cast<int>(grid.rows)) - 1)));
    // Past the last column is the last cell's right edge, so a selection
    // dragged there takes the whole line.
    h.right_half = col >= static_cast<float>(grid.columns) || x - col >= 0.5f;
    return h;
}

// The thumb is to the track as the visible rows are to history plus rows. On a 100-point track
// with 300 lines of history and 100 rows it is 25 high, unless kMinThumb is more; offset 0 puts
// its top at 75 and offset 300 at 0.
Thumb scroll_thumb(float track_height, int history, int rows, int offset) {
    const float total = static_cast<float>(std::max(0, history) + std::max(1, rows));
    float h = track_height * static_cast<float>(std::max(1, rows)) / total;
    // The track's height has the last word, so on a very short track the thumb fills it even if
    // that is less than kMinThumb.
    h = std::min(track_height, std::max(kMinThumb, h));
    const float scrollable = static_cast<float>(std::max(0, history));
    const float from_top = scrollable > 0 ? (scrollable - static_cast<float>(std::clamp(offset, 0, history))) / scrollable : 1.0f;
    return {(track_height - h) * from_top, h};
}

// Phases of 530 ms, starting with the cursor shown: 0.6 s is in phase 1 and off, 1.1 s in phase 2
// and on again. A negative time counts as zero.
bool cursor_blink_on(double since) {
    const auto ms = static_cast<std::int64_t>(std::max(0.0, since) * 1000.0);
    return (ms / 530) % 2 == 0;
}

// Cuts the time to milliseconds just as cursor_blink_on does, so a frame asked for here lands on
// the change of phase. At 0.6 s, 70 ms of the phase have passed and 460 ms remain.
double next_blink_in(double since) {
    const auto ms = static_cast<std::int64_t>(std::max(0.0, since) * 1000.0);
    return static_cast<double>(530 - ms % 530) / 1000.0;
}

// The key stands for the row's content and not its place, so a line that has moved up keeps its
// layout. The cell width is not part of it, which is why update() empties the cache when the width
// changes.
std::uint64_t RowCache::key(const std::vector<terminal::PaintCell>& cells, float font_size, float ppp) {
    // Every field in a fixed order of bytes, padding aside, hashed at once.
    std::string bytes;
    // The 12 bytes ahead of the cells are two floats and a 32-bit count.
    bytes.reserve(12 + cells.size() * 32);
    const auto put = [&](const auto& v) { bytes.append(reinterpret_cast<const char*>(&v), sizeof v); };
    const auto rgb = [&](terminal::Rgb c) { bytes += static_cast<char>(c.r), bytes += static_cast<char>(c.g), bytes += static_cast<char>(c.b); };
    put(font_size), put(ppp), put(static_cast<std::uint32_t>(cells.size()));
    for (const terminal::PaintCell& c : cells) {
        bytes += static_cast<char>(c.has_background);
        rgb(c.background);
        put(c.ch);
        rgb(c.foreground);
        // The flags share one byte, a bit each: bold and wide together are 1 + 16 = 17.
        bytes += static_cast<char>(c.bold | c.italic << 1 | c.underline << 2 | c.strikeout << 3 | c.wide << 4 | c.spacer << 5);
        for (char32_t m : c.combining) put(m);
    }
    return std::hash<std::string_view>{}(bytes);
}

// Lays out just the rows whose key is not cached and returns how many that was. When 24 distinct
// rows move up by one, 23 are found and one is laid out.
int RowCache::update(const std::vector<std::vector<terminal::PaintCell>>& rows, float cell_width, float font_size,
                     float ppp) {
    if (cell_width != cell_width_) {
        entries_.clear();
        cell_width_ = cell_width;
    }
    int laid = 0;
    // keys_ lists the screen from top to bottom and is what later frames paint from until the next
    // update; entries_ also holds rows no longer shown.
    keys_.clear();
    for (const auto& cells : rows) {
        const std::uint64_t k = key(cells, font_size, ppp);
        keys_.push_back(k);
        // Equal rows, such as blank lines, share one entry and are laid out once.
        if (entries_.contains(k)) continue;
        entries_.emplace(k, Entry{terminal::group_row(cells, cell_width)});
        ++laid;
    }
    return laid;
}

// Call it after painting. Rows on screen are stamped before anything is dropped, so they outlast
// the clean-up; update() gives each key it lists an entry, which at() depends on.
void RowCache::painted(std::uint64_t frame) {
    for (std::uint64_t k : keys_) entries_.at(k).last_used = frame;
    if (entries_.size() <= limit(keys_.size())) return;
    // Entries painted in this frame or the two before it are kept: at frame 10, those stamped 8 or
    // later. The test keeps the unsigned subtraction from wrapping in the first frames.
    const std::uint64_t oldest = frame < 2 ? 0 : frame - 2;
    std::erase_if(entries_, [&](const auto& e) { return e.second.last_used < oldest; });
}

// Copies the theme's colours into the terminal's own type, dropping their alpha.
terminal::TerminalColors colors_of(const Theme& theme) {
    terminal::TerminalColors c;
    const TerminalColors& t = theme.terminal;
    for (std::size_t i = 0; i < 16; ++i) c.ansi[i] = rgb(t.ansi[i]);
    for (std::size_t i = 0; i < 8; ++i) c.dim[i] = rgb(t.dim[i]);
    c.background = rgb(t.background);
    c.foreground = rgb(t.foreground);
    c.bright_foreground = rgb(t.bright_foreground);
    c.dim_foreground = rgb(t.dim_foreground);
    return c;
}

// Keyed by the id that also names the tab's region and its focus, so state follows the tab
// wherever its panel is drawn.
ViewState& view_state(kit::GuiContext& gui, const TerminalTab& tab) {
    return gui.memory().get<ViewState>(tab.view_id);
}

void show(App& app, kit::GuiContext& gui, kit::Painter& p, const kit::Rect& panel, TerminalTab& tab,
          const kit::menu::Style& menu) {
    ViewState& v = view_state(gui, tab);
    ++v.frame_counter;
    // Comes first because the grid, the session's size and the hit tests are all built on the cell
    // it measures.
    const Metrics m = metrics(gui, v, app.settings.usable_terminal_font_size());
    const terminal::TerminalColors colors = colors_of(app.theme);
    const Grid grid = grid_size(panel.width(), panel.height(), m.cell.width, m.cell.height);
    TerminalSession& session = tab.session;
    const double now = gui.time();
    p.rect_filled(panel, 0, rgba(colors.background));

    // The colours the program's queries are answered with, again after a
    // theme switch that changed the background or red.
    if (const std::pair key{colors.background, colors.ansi[1]}; v.query_key != key) {
        // The table holds the 16 ANSI colours under their index and the foreground, background and
        // cursor under their named ones.
        std::map<int, terminal::Rgb> q;
        for (int i = 0; i < 16; ++i) q[i] = colors.ansi[static_cast<std::size_t>(i)];
        q[terminal::kNamedForeground] = colors.foreground;
        q[terminal::kNamedBackground] = colors.background;
        q[terminal::kNamedCursor] = rgb(app.theme.cursor);
        session.set_query_colors(std::move(q));
        v.query_key = key;
    }

    const auto cw = static_cast<std::uint16_t>(std::clamp(std::round(m.cell.width), 0.0f, 65535.0f));
    const auto ch = static_cast<std::uint16_t>(std::clamp(std::round(m.cell.height), 0.0f, 65535.0f));
    // A failed start leaves its error behind, which keeps the next frames from trying again.
    if (!session.started() && v.start_error.empty()) {
        if (auto st = session.start(grid.columns, grid.rows, cw, ch); !st) {
            v.start_error = st.error();
            session.screen()->feed(fmt::format("\x1b[31m{}\x1b[0m\r\n", v.start_error));
            // The error line takes the place of an exit line, so none is added below.
            v.exit_reported = true;
        }
        v.grid = grid;
    } else if (grid != v.grid) {
        session.resize(grid.columns, grid.rows, cw, ch);
        v.grid = grid;
    }

    // Snapped because cells are whole pixels wide: once the origin is on the pixel grid, the cells
    // are too.
    const ImVec2 origin{m.snap(panel.min.x + kMarginX), m.snap(panel.min.y + kMarginY)};
    const kit::Rect cells{origin, {origin.x + grid.columns * m.cell.width, origin.y + grid.rows * m.cell.height}};
    v.panel = panel;
    v.cells = cells;
    // The scroll bar's place; it takes its presses before the grid does.
    int history = 0;
    bool alt_screen = false;
    {
        auto s = session.screen();
        history = s->history_size();
        alt_screen = s->modes().alt_screen;
    }
    const bool has_bar = history > 0 && !alt_screen;
    const kit::Rect track{{panel.max.x - 8, panel.min.y + 2}, {panel.max.x - 2, panel.max.y - 2}};
    // The bar is drawn 6 points wide but can be grabbed over 12, three more on each side.
    const kit::Rect bar_area{{track.min.x - 3, track.min.y}, {track.max.x + 3, track.max.y}};
    kit::RegionResponse br;
    if (has_bar) br = kit::region::interact(gui, kit::region::id("terminal-scroll", tab.view_id), bar_area);
    const kit::RegionResponse r = kit::region::interact(gui, tab.view_id, panel);
    const bool on_bar = has_bar && bar_area.contains(r.pointer);
    // A press of the left or right button or the start of a drag takes focus. A request set on the
    // tab is served once and then cleared.
    if (tab.focus_requested || r.clicked[0] || r.clicked[1] || r.drag_started) {
        gui.request_focus(tab.view_id);
        tab.focus_requested = false;
    }
    const bool focused = gui.has_focus(tab.view_id);
    if (focused != v.had_focus) {
        v.had_focus = focused;
        // The release of V may go to another widget, so a half-seen Ctrl+V is forgotten.
        if (!focused) v.ctrl_v_sent = v.v_pressed = false;
        v.input_epoch = now;
        if (session.screen()->modes().focus_events) session.write(focused ? "\x1b[I" : "\x1b[O");
    }

    const Frame frame{origin, m.cell, grid, panel};
    mouse_pass(gui, session, v, frame, r, on_bar);
    if (focused) keyboard_pass(gui, session, v);

    // The exit line goes into the screen once, as if the program printed it.
    if (!v.exit_reported) {
        if (const auto code = session.exit_code()) {
            v.exit_reported = true;
            auto s = session.screen();
            // The cursor's column tells exit_message whether the program left an unfinished line.
            s->feed(terminal::exit_message(*code, s->cursor().column != 0));
        }
    }

    // Snapshot the rows under the lock, paint after.
    std::vector<std::vector<terminal::PaintCell>> rows;
    terminal::BufferPoint cursor{};
    bool cursor_visible = false;
    terminal::CursorShape cursor_shape = terminal::CursorShape::Block;
    terminal::PaintCell cursor_cell{};
    int offset = 0;
    std::uint64_t generation = 0;
    const terminal::Rgba sel{app.theme.selection.r, app.theme.selection.g, app.theme.selection.b, app.theme.selection.a};
    bool mouse_mode = false;
    {
        auto s = session.screen();
        generation = s->generation();
        history = s->history_size();
        alt_screen = s->modes().alt_screen;
        mouse_mode = s->modes().mouse_reporting();
        offset = s->display_offset();
        cursor = s->cursor();
        cursor_shape = s->cursor_shape();
        // The cursor belongs to the live screen, so it is hidden while the view is in the history.
        // The range checks also guard the view_cell call that follows.
        cursor_visible = s->cursor_visible() && offset == 0 && cursor.line >= 0 && cursor.line < s->rows() &&
                         cursor.column >= 0 && cursor.column < s->columns();
        if (cursor_visible)
            cursor_cell = terminal::resolve_cell(s->view_cell(cursor.line, cursor.column), colors, s->overrides(), false, sel);
        // Rows are resolved again when the screen changed or the colours
        // they were resolved with did (a theme switch repaints an idle
        // screen at once).
        const std::pair resolving{colors, sel};
        // Neither the scroll offset nor the selection is compared here, so a change to one of them
        // has to show up as a new generation.
        if (generation != v.generation || v.resolved_with != resolving ||
            v.cache.rows() != static_cast<std::size_t>(s->rows())) {
            v.resolved_with = resolving;
            // The selection's ends are found once: a word selection looks
            // along its lines, which must not happen per cell under the lock.
            const auto selection = s->selection();
            rows.resize(static_cast<std::size_t>(s->rows()));
            for (int y = 0; y < s->rows(); ++y) {
                auto& row = rows[static_cast<std::size_t>(y)];
                row.reserve(static_cast<std::size_t>(s->columns()));
                // The same row minus offset as in edge_of, so that cells and selection ends are
                // compared in buffer lines.
                for (int x = 0; x < s->columns(); ++x)
                    row.push_back(terminal::resolve_cell(s->view_cell(y, x), colors, s->overrides(),
                                                         terminal::in_selection(selection, {y - offset, x}), sel));
            }
        }
    }
    v.laid_out = 0;
    // Empty rows mean nothing changed and the cached ones are painted again. The generation stored
    // is the one read with the rows, so output that arrives after the snapshot still causes a new
    // one.
    if (!rows.empty()) {
        v.laid_out = v.cache.update(rows, m.cell.width, m.size, m.ppp);
        v.generation = generation;
    }

    p.push_clip(panel);
    for (std::size_t y = 0; y < v.cache.rows(); ++y) {
        const terminal::RowPaint& row = v.cache.row(y);
        const float top = origin.y + static_cast<float>(y) * m.cell.height;
        // Backgrounds go down before the row's text; their left and right are offsets from the
        // grid's origin.
        for (const terminal::BackgroundRect& b : row.backgrounds)
            p.rect_filled(kit::Rect{{origin.x + b.left, top}, {origin.x + b.right, top + m.cell.height}}, 0, rgba(b.color));
        paint_row_ink(gui, p, row, origin, top, m);
    }
    v.cache.painted(v.frame_counter);

    // Once the program has exited no cursor is drawn.
    if (cursor_visible && !session.exit_code()) {
        const float left = m.snap(origin.x + static_cast<float>(cursor.column) * m.cell.width);
        const float top = m.snap(origin.y + static_cast<float>(cursor.line) * m.cell.height);
        const float width = m.snap(m.cell.width * (cursor_cell.wide ? 2.0f : 1.0f));
        const kit::Rect c{{left, top}, {left + width, top + m.snap(m.cell.height)}};
        const kit::Rgba colour = rgba(app.theme.cursor);
        if (!focused) {
            // Pulled in by half the stroke's width, so the outline stays inside the cell. It does
            // not blink, so an unfocused terminal asks for no frames here.
            p.rect_stroke(c.shrink(0.5f), 0, 1.0f, colour);
        } else {
            const double since = now - v.input_epoch;
            if (cursor_blink_on(since)) {
                switch (cursor_shape) {
                    case terminal::CursorShape::Underline:
                        p.rect_filled(kit::Rect{{c.min.x, c.max.y - 2}, c.max}, 0, colour);
                        break;
                    case terminal::CursorShape::Bar:
                        // 2 points, at least a pixel.
                        p.rect_filled(kit::Rect{c.min, {c.min.x + m.snap(std::max(1 / m.ppp, 2.0f)), c.max.y}}, 0, colour);
                        break;
                    case terminal::CursorShape::Block: {
                        p.rect_filled(c, 0, colour);
                        // The character under it, in its cell's background.
                        if (cursor_cell.ch != ' ' && cursor_cell.ch != 0 && !cursor_cell.spacer) {
                            terminal::PaintCell ink = cursor_cell;
                            // The character is painted in the colour behind it, so that it shows
                            // against the block.
                            ink.foreground = cursor_cell.has_background ? cursor_cell.background : colors.background;
                            ink.has_background = false;
                            ink.underline = ink.strikeout = false;
                            std::vector<terminal::PaintCell> one{ink};
                            // A wide character is followed by a spacer cell, as a row would have
                            // it, so group_row gets the two cells it covers.
                            if (ink.wide) one.push_back(terminal::PaintCell{.spacer = true});
                            terminal::RowPaint lone = terminal::group_row(one, m.cell.width);
                            // The cell was laid out as a row of its own starting at column 0, and
                            // has to be moved to where the cursor is.
                            for (auto& run : lone.runs) run.column = cursor.column;
                            for (auto& box : lone.boxes) box.column = cursor.column;
                            paint_row_ink(gui, p, lone, origin, origin.y + static_cast<float>(cursor.line) * m.cell.height, m);
                        }
                        break;
                    }
                }
            }
            // Asks for a frame at the next change of phase, so the blink goes on without other
            // input.
            gui.repaint().request_after(next_blink_in(since));
            // The input method's candidates open at the cursor.
            SDL_Rect ime{static_cast<int>(c.min.x), static_cast<int>(c.min.y), static_cast<int>(c.width()),
                         static_cast<int>(c.height())};
            SDL_SetTextInputRect(&ime);
        }
    }
    p.pop_clip();

    // The scroll bar over the history; a full-screen program has none.
    if (has_bar) {
        const float length = track.height();
        const Thumb th = scroll_thumb(length, history, grid.rows, offset);
        // The drag is measured from where it began, pointer and offset both, so rounding does not
        // build up from frame to frame.
        if (br.drag_started) v.scrollbar_drag = std::pair{br.pointer.y, offset};
        if (br.dragging && v.scrollbar_drag) {
            const float moved = br.pointer.y - v.scrollbar_drag->first;
            // The thumb's free travel stands for the whole history, and moving down lowers the
            // offset. With 300 lines, a 100-point track and a 25-point thumb, 15 points are 15 *
            // 300 / 75 = 60 lines. The max covers a thumb that fills the track.
            const double want = std::round(v.scrollbar_drag->second - moved * history / std::max(length - th.height, 1.0f));
            const int target = static_cast<int>(std::clamp<double>(want, 0, history));
            // scroll_display takes a distance, so the offset from the snapshot is subtracted. The
            // rows are already painted, and the move shows in the next frame.
            session.screen()->scroll_display(target - offset);
            v.last_scroll = now;
        }
        if (!br.dragging) v.scrollbar_drag.reset();
        // A last scroll that lies in the future, after the clock has gone back, does not count as
        // recent.
        const bool recent = v.last_scroll && now - *v.last_scroll >= 0 && now - *v.last_scroll < kScrollBarShowSeconds;
        const bool hot = br.hovered || v.scrollbar_drag.has_value();
        if (offset != 0 || recent || hot) {
            p.rect_filled(kit::Rect{{track.min.x, track.min.y + th.top}, {track.max.x, track.min.y + th.top + th.height}}, 3,
                          rgba(hot ? app.theme.scrollbar_thumb_hover : app.theme.scrollbar_thumb));
        }
        // Brings a later frame in which the time is tested again, even if no input arrives.
        if (recent) gui.repaint().request_after(1.25);
    }

    // A text beam, or the arrow while the program takes the mouse.
    if (r.hovered && !on_bar) gui.cursor().want(mouse_mode && !ImGui::GetIO().KeyShift ? kit::CursorShape::Default : kit::CursorShape::IBeam);

    // The menu's two entries are always there; in mouse mode Shift opens it.
    if (!mouse_mode || ImGui::GetIO().KeyShift || kit::menu::is_open(gui, kit::region::id("terminal-menu", tab.view_id))) {
        // An open menu keeps being run after Shift is let go, since the condition above also asks
        // whether it is open. The order of the entries matters: index 0 is taken as Copy below and
        // anything else as Paste.
        kit::menu::Model model{kit::menu::Item{.label = "Copy (Ctrl+Shift+C)"}, kit::menu::Item{.label = "Paste (Ctrl+Shift+V)"}};
        if (auto choice = kit::menu::context_menu(gui, kit::region::id("terminal-menu", tab.view_id), r, model, menu);
            choice && !choice->empty()) {
            if ((*choice)[0] == 0) copy_selection(session);
            else paste(session, v, now, clipboard::text());
            // Typing goes on in the terminal after a choice, without another click.
            gui.request_focus(tab.view_id);
        }
    }
}

}  // namespace nv::terminal_panel
