#include "ui/terminal_panel.h"

#include <SDL.h>
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include "kit/clipboard.h"
#include "kit/cluster_shaper.h"
#include "kit/menu.h"
#include "kit/region.h"
#include "kit/text.h"
#include "terminal/input_encoding.h"
#include "util/utf8.h"

namespace nv::terminal_panel {

namespace {

using terminal::Key;

constexpr float kFontSize = 14.0f;

// Plain text runs hold ASCII only; a run with anything else past its first
// character is one cell and its combining marks.
bool is_combining_free(const std::u32string& chars) {
    return std::all_of(chars.begin() + 1, chars.end(), [](char32_t c) { return c < 0x80; });
}

kit::Rgba rgba(terminal::Rgb c) { return kit::Rgba::opaque(c.r, c.g, c.b); }
terminal::Rgb rgb(const Color& c) { return {c.r, c.g, c.b}; }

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

bool is_text_key(Key k) { return k >= Key::Colon || k == Key::Space; }

struct Metrics {
    ImFont* font = nullptr;
    float cell_w = 8, cell_h = 17;
};

Metrics metrics(kit::GuiContext& gui) {
    Metrics m;
    m.font = gui.fonts().font("monospace", kFontSize);
    if (m.font) {
        if (const ImFontGlyph* g = m.font->FindGlyph('M')) m.cell_w = std::max(1.0f, std::round(g->AdvanceX));
        m.cell_h = std::max(1.0f, std::round(m.font->FontSize * 1.2f));
    }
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
    const bool lacking = std::any_of(chars.begin(), chars.end(), [&](char32_t c) {
        return c > 0xFFFF || font->FindGlyphNoFallback(static_cast<ImWchar>(c)) == nullptr;
    });
    if (!lacking) return false;
    const kit::ClusterTextures::Entry& e = gui.clusters().get(t.text, kFontSize, gui.frame());
    if (!e.shaped) return false;
    if (!e.image) return true;  // no ink
    auto texture = gui.images().texture(e.image);
    if (!texture) return false;
    const float room = m.cell_w * static_cast<float>(std::max(1, t.cells));
    const float scale = e.advance > room ? room / e.advance : 1.0f;
    const float baseline = at.y + font->Ascent * (kFontSize / std::max(1.0f, font->FontSize));
    const float pen = at.x + (room - e.advance * scale) * 0.5f;
    const ImVec2 lo{pen + e.left * scale, baseline - e.top * scale};
    const kit::Rect r{lo, {lo.x + static_cast<float>(e.width) * scale, lo.y + static_cast<float>(e.height) * scale}};
    p.image(static_cast<ImTextureID>(*texture), r, {0, 0}, {1, 1}, rgba(t.color));
    return true;
}

// The buffer point under a position of the grid.
terminal::BufferPoint point_at(ImVec2 pos, const kit::Rect& grid, const Metrics& m, const terminal::Screen& s) {
    int col = static_cast<int>(std::floor((pos.x - grid.min.x) / m.cell_w + 0.5f));
    int row = static_cast<int>(std::floor((pos.y - grid.min.y) / m.cell_h));
    col = std::clamp(col, 0, s.columns());
    row = std::clamp(row, 0, s.rows() - 1);
    return {row - s.display_offset(), col};
}

// The cell under the pointer, for word and line selections.
terminal::BufferPoint cell_at(ImVec2 pos, const kit::Rect& grid, const Metrics& m, const terminal::Screen& s) {
    int col = static_cast<int>(std::floor(std::max(0.0f, pos.x - grid.min.x) / m.cell_w));
    int row = static_cast<int>(std::floor(std::max(0.0f, pos.y - grid.min.y) / m.cell_h));
    col = std::clamp(col, 0, s.columns() - 1);
    row = std::clamp(row, 0, s.rows() - 1);
    return {row - s.display_offset(), col};
}

void send_input(kit::GuiContext& gui, TerminalSession& session, ViewState& v, const kit::Rect& grid,
                const Metrics& m, bool focused) {
    auto& events = gui.events();
    const auto screen_modes = [&] { return session.screen()->modes(); };
    events.for_each_unconsumed([&](std::size_t i, const kit::InputEvent& e) {
        if (const auto* w = std::get_if<kit::WheelEvent>(&e)) {
            if (!grid.expand(kScrollBarWidth + 2).contains(ImGui::GetIO().MousePos)) return;
            events.consume(i);
            v.wheel += w->delta.y * 3.0f;
            const terminal::WheelSteps st = terminal::take_wheel_steps(v.wheel);
            v.wheel = st.remainder;
            if (st.steps == 0) return;
            std::string bytes;
            {
                auto s = session.screen();
                const terminal::Modes md = s->modes();
                if (md.mouse_reporting()) {
                    const terminal::BufferPoint p = cell_at(ImGui::GetIO().MousePos, grid, m, *s);
                    bytes = terminal::wheel_reports(st.steps, md.sgr_mouse, static_cast<std::uint32_t>(p.column),
                                                    static_cast<std::uint32_t>(p.line + s->display_offset()), {});
                } else if (md.alt_screen && md.alternate_scroll) {
                    bytes = terminal::alternate_scroll_bytes(st.steps, s->rows(), md.app_cursor);
                } else {
                    s->scroll_display(static_cast<int>(std::clamp<std::int64_t>(st.steps, -100000, 100000)));
                }
            }
            if (!bytes.empty()) session.write(bytes);
            return;
        }
        if (!focused) return;
        // An Alt chord's key press is sent as ESC x; the text the platform
        // produces for it right after is dropped. Any other event ends that
        // wait, so the next typed character always goes through.
        const bool alt_text = std::exchange(v.suppress_alt_text, false) && std::holds_alternative<kit::TextEvent>(e);
        if (const auto* k = std::get_if<kit::KeyEvent>(&e)) {
            if (!k->down) return;
            const std::optional<Key> key = key_of(k->key);
            if (!key) return;
            // Ctrl+Shift+C and Ctrl+Shift+V copy and paste; Ctrl+C copies only a selection
            // (it arrives as a copy), else it interrupts the program.
            if (k->mods.ctrl && k->mods.shift && !k->mods.alt && (*key == Key::C || *key == Key::V)) {
                events.consume(i);
                if (*key == Key::C) {
                    if (std::string text = session.screen()->selected_text(); !text.empty()) clipboard::set_text(text);
                } else {
                    const bool bracketed = screen_modes().bracketed_paste;
                    session.write(terminal::paste_bytes(clipboard::text(), bracketed));
                }
                return;
            }
            const terminal::KeyMods mods{k->mods.alt, k->mods.ctrl, k->mods.shift, false};
            if (is_text_key(*key) && !mods.ctrl && !mods.alt) return;  // arrives as text
            if (auto bytes = terminal::key_to_bytes(*key, mods, screen_modes().app_cursor)) {
                events.consume(i);
                v.suppress_alt_text = mods.alt && !mods.ctrl && terminal::alt_key_char(*key, mods.shift).has_value();
                session.screen()->scroll_to_bottom();
                session.write(*bytes);
            }
            return;
        }
        if (const auto* t = std::get_if<kit::TextEvent>(&e)) {
            events.consume(i);
            if (alt_text) return;
            session.screen()->scroll_to_bottom();
            session.write(t->text);
            return;
        }
        if (const auto* t = std::get_if<kit::ImeCommitEvent>(&e)) {
            events.consume(i);
            session.write(t->text);
            return;
        }
        if (const auto* p = std::get_if<kit::PasteEvent>(&e)) {
            events.consume(i);
            const bool bracketed = screen_modes().bracketed_paste;
            session.screen()->scroll_to_bottom();
            session.write(terminal::paste_bytes(p->text, bracketed));
            return;
        }
        if (std::holds_alternative<kit::CopyEvent>(e) || std::holds_alternative<kit::CutEvent>(e)) {
            events.consume(i);
            std::string text = session.screen()->selected_text();
            if (!text.empty()) clipboard::set_text(text);
            else session.write(std::holds_alternative<kit::CopyEvent>(e) ? "\x03" : "\x18");
            return;
        }
    });
}

}  // namespace

std::uint8_t click_count_after(std::optional<double> last_click, terminal::BufferPoint last_cell,
                               std::uint8_t count, double now, terminal::BufferPoint cell) {
    if (!last_click || cell != last_cell) return 1;
    const double since = std::max(0.0, now - *last_click);  // a clock gone back counts as no time
    return since < kMultiClickSeconds ? static_cast<std::uint8_t>(count % 3 + 1) : 1;
}

Grid grid_size(float width, float height, float cell_width, float cell_height) {
    const float w = width - kScrollBarWidth - 2.0f;
    const int cols = cell_width > 0 ? static_cast<int>(std::floor(w / cell_width)) : 1;
    const int rows = cell_height > 0 ? static_cast<int>(std::floor(height / cell_height)) : 1;
    return {static_cast<std::uint16_t>(std::clamp(cols, 1, 1000)), static_cast<std::uint16_t>(std::clamp(rows, 1, 500))};
}

Thumb scroll_thumb(float track_height, int history, int rows, int offset) {
    const float total = static_cast<float>(std::max(0, history) + std::max(1, rows));
    float h = track_height * static_cast<float>(std::max(1, rows)) / total;
    h = std::min(track_height, std::max(kMinThumb, h));
    const float scrollable = static_cast<float>(std::max(0, history));
    const float from_top = scrollable > 0 ? (scrollable - static_cast<float>(std::clamp(offset, 0, history))) / scrollable : 1.0f;
    return {(track_height - h) * from_top, h};
}

int RowCache::update(const std::vector<std::vector<terminal::PaintCell>>& rows, float cell_width) {
    int laid = 0;
    if (cell_width != cell_width_) {
        cells_.clear();
        paints_.clear();
        cell_width_ = cell_width;
    }
    cells_.resize(rows.size());
    paints_.resize(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (cells_[i] == rows[i] && !rows[i].empty()) continue;
        cells_[i] = rows[i];
        paints_[i] = terminal::group_row(rows[i], cell_width);
        ++laid;
    }
    return laid;
}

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

ViewState& view_state(kit::GuiContext& gui, const TerminalTab& tab) {
    return gui.memory().get<ViewState>(tab.view_id);
}

void show(App& app, kit::GuiContext& gui, kit::Painter& p, const kit::Rect& body, TerminalTab& tab,
          const kit::menu::Style& menu) {
    ViewState& v = view_state(gui, tab);
    const Metrics m = metrics(gui);
    const terminal::TerminalColors colors = colors_of(app.theme);
    const Grid grid = grid_size(body.width(), body.height(), m.cell_w, m.cell_h);
    TerminalSession& session = tab.session;
    p.rect_filled(body.expand(6), 0, rgba(colors.background));

    const auto cw = static_cast<std::uint16_t>(m.cell_w), ch = static_cast<std::uint16_t>(m.cell_h);
    if (!session.started() && v.start_error.empty()) {
        std::map<int, terminal::Rgb> q;
        for (int i = 0; i < 16; ++i) q[i] = colors.ansi[static_cast<std::size_t>(i)];
        q[terminal::kNamedForeground] = colors.foreground;
        q[terminal::kNamedBackground] = colors.background;
        q[terminal::kNamedCursor] = colors.foreground;
        session.set_query_colors(std::move(q));
        if (auto st = session.start(grid.columns, grid.rows, cw, ch); !st) v.start_error = st.error();
        v.grid = grid;
    } else if (grid != v.grid) {
        session.resize(grid.columns, grid.rows, cw, ch);
        v.grid = grid;
    }

    const kit::Rect cells{body.min, {body.min.x + grid.columns * m.cell_w, body.min.y + grid.rows * m.cell_h}};
    v.cells = cells;
    const kit::RegionResponse r = kit::region::interact(gui, tab.view_id, body);
    if (tab.focus_requested || r.clicked[0]) {
        gui.request_focus(tab.view_id);
        tab.focus_requested = false;
    }
    const bool focused = gui.has_focus(tab.view_id);

    // Selection with the primary button, unless the program takes the mouse.
    std::string mouse_bytes;
    {
        auto s = session.screen();
        const terminal::Modes md = s->modes();
        if (md.mouse_reporting() && (r.clicked[0] || r.clicked[1] || r.clicked[2]) && !ImGui::GetIO().KeyShift) {
            // The cell under the pointer, numbered from 0: the encoding counts from 1.
            const terminal::BufferPoint pt = cell_at(r.pointer, cells, m, *s);
            const int button = r.clicked[0] ? 0 : r.clicked[1] ? 2 : 1;
            const auto col = static_cast<std::uint32_t>(pt.column);
            const auto line = static_cast<std::uint32_t>(pt.line + s->display_offset());
            mouse_bytes = terminal::mouse_report(md.sgr_mouse, button, col, line, true, {}) +
                          terminal::mouse_report(md.sgr_mouse, button, col, line, false, {});
        } else if (r.clicked[0]) {
            const terminal::BufferPoint pt = point_at(r.pointer, cells, m, *s);
            const terminal::BufferPoint cell = cell_at(r.pointer, cells, m, *s);
            v.click_count = click_count_after(v.last_click, v.last_click_cell, v.click_count, gui.time(), cell);
            v.last_click = gui.time();
            v.last_click_cell = cell;
            using Kind = terminal::Screen::SelectionKind;
            if (v.click_count == 1 && ImGui::GetIO().KeyShift && s->selection()) s->extend_selection(pt);
            else if (v.click_count == 1) s->set_selection(pt, pt);
            else s->set_selection(cell, cell, v.click_count == 2 ? Kind::Word : Kind::Lines);
            v.selecting = true;
        } else if (v.selecting && r.dragging) {
            s->extend_selection(v.click_count == 1 ? point_at(r.pointer, cells, m, *s) : cell_at(r.pointer, cells, m, *s));
        } else if (v.selecting && !ImGui::GetIO().MouseDown[0]) {
            v.selecting = false;
            if (s->selection_empty()) s->clear_selection();
        }
    }
    if (!mouse_bytes.empty()) session.write(mouse_bytes);
    // Copy and paste, unless the program takes the mouse.
    if (!session.screen()->modes().mouse_reporting() || ImGui::GetIO().KeyShift) {
        const bool has_selection = session.screen()->selection().has_value();
        kit::menu::Model model{kit::menu::Item{.label = "Copy", .shortcut = "Ctrl+Shift+C", .enabled = has_selection},
                               kit::menu::Item{.label = "Paste", .shortcut = "Ctrl+Shift+V"}};
        if (auto choice = kit::menu::context_menu(gui, kit::region::id("terminal-menu", tab.view_id), r, model, menu);
            choice && !choice->empty()) {
            if ((*choice)[0] == 0) {
                if (std::string text = session.screen()->selected_text(); !text.empty()) clipboard::set_text(text);
            } else {
                const bool bracketed = session.screen()->modes().bracketed_paste;
                session.write(terminal::paste_bytes(clipboard::text(), bracketed));
            }
            gui.request_focus(tab.view_id);
        }
    }

    send_input(gui, session, v, cells, m, focused);

    // Snapshot the rows under the lock, paint after.
    std::vector<std::vector<terminal::PaintCell>> rows;
    terminal::BufferPoint cursor{};
    bool cursor_visible = false;
    int history = 0, offset = 0;
    bool alt_screen = false;
    std::uint64_t generation = 0;
    {
        auto s = session.screen();
        generation = s->generation();
        history = s->history_size();
        alt_screen = s->modes().alt_screen;
        offset = s->display_offset();
        cursor = s->cursor();
        cursor_visible = s->cursor_visible() && offset == 0;
        if (generation != v.generation || v.cache.size() != static_cast<std::size_t>(s->rows())) {
            const terminal::Rgba sel{38, 79, 120, 255};
            // The selection's ends are found once: a word selection looks
            // along its lines, which must not happen per cell under the lock.
            const auto selection = s->selection();
            rows.resize(static_cast<std::size_t>(s->rows()));
            for (int y = 0; y < s->rows(); ++y) {
                auto& row = rows[static_cast<std::size_t>(y)];
                row.reserve(static_cast<std::size_t>(s->columns()));
                for (int x = 0; x < s->columns(); ++x)
                    row.push_back(terminal::resolve_cell(s->view_cell(y, x), colors, s->overrides(),
                                                         terminal::in_selection(selection, {y - offset, x}), sel));
            }
        }
    }
    v.laid_out = 0;
    if (!rows.empty()) {
        v.laid_out = v.cache.update(rows, m.cell_w);
        v.generation = generation;
    }

    p.push_clip(body);
    for (std::size_t y = 0; y < v.cache.size(); ++y) {
        const terminal::RowPaint& row = v.cache.row(y);
        const float top = cells.min.y + static_cast<float>(y) * m.cell_h;
        for (const terminal::BackgroundRect& b : row.backgrounds)
            p.rect_filled(kit::Rect{{cells.min.x + b.left, top}, {cells.min.x + b.right, top + m.cell_h}}, 0, rgba(b.color));
        for (const terminal::TextRun& t : row.runs) {
            kit::TextFormat f;
            f.family = t.bold ? "monospace-bold" : "monospace";
            f.size = kFontSize;
            f.color = rgba(t.color);
            f.italics = t.italic;
            f.underline = t.underline;
            const ImVec2 at{cells.min.x + static_cast<float>(t.column) * m.cell_w, top + (m.cell_h - kFontSize) * 0.5f};
            const bool ascii = std::all_of(t.text.begin(), t.text.end(), [](char c) { return (c & 0x80) == 0; });
            const std::u32string chars = ascii ? std::u32string() : utf8::decode(t.text);
            if (!ascii && draw_shaped(gui, p, t, chars, at, m)) continue;
            if (chars.size() > 1 && !is_combining_free(chars)) {
                // One cell and its marks: each mark's ink centred over the
                // base's cell, whatever bearing and advance the font gives it.
                std::string one;
                utf8::append(one, chars[0]);
                p.text(at, one, f);
                ImFont* font = gui.fonts().font(f.family, f.size);
                const float width = m.cell_w * static_cast<float>(std::max(1, t.cells));
                for (std::size_t k = 1; k < chars.size(); ++k) {
                    const ImFontGlyph* g = font && chars[k] <= 0xFFFF ? font->FindGlyph(static_cast<ImWchar>(chars[k])) : nullptr;
                    const float scale = font && font->FontSize > 0 ? f.size / font->FontSize : 1;
                    const float x = g ? at.x + (width - (g->X1 - g->X0) * scale) * 0.5f - g->X0 * scale : at.x;
                    one.clear();
                    utf8::append(one, chars[k]);
                    p.text({x, at.y}, one, f);
                }
                continue;
            }
            p.text(at, t.text, f);
            if (t.strikeout) {
                const float sy = top + m.cell_h * 0.5f;
                p.line({cells.min.x + static_cast<float>(t.column) * m.cell_w, sy},
                       {cells.min.x + static_cast<float>(t.column) * m.cell_w + static_cast<float>(t.cells) * m.cell_w, sy},
                       1.0f, rgba(t.color));
            }
        }
        for (const terminal::BoxChar& b : row.boxes) {
            const float left = cells.min.x + static_cast<float>(b.column) * m.cell_w;
            for (const terminal::BoxShape& s : terminal::box_shapes(b.ch, {left, top}, {left + m.cell_w, top + m.cell_h}, b.color, 1.0f)) {
                kit::Rgba c = rgba(s.color);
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
    // An ended or failed program has no cursor: its exit line takes that place.
    if (!session.exit_code() && v.start_error.empty() && cursor_visible && cursor.line >= 0 && cursor.line < grid.rows) {
        const kit::Rect c{{cells.min.x + static_cast<float>(cursor.column) * m.cell_w, cells.min.y + static_cast<float>(cursor.line) * m.cell_h},
                          {cells.min.x + static_cast<float>(cursor.column + 1) * m.cell_w, cells.min.y + static_cast<float>(cursor.line + 1) * m.cell_h}};
        if (focused) p.rect_filled(c, 0, kit::Rgba{colors.foreground.r, colors.foreground.g, colors.foreground.b, 140});
        else p.rect_stroke(c, 0, 1.0f, rgba(colors.foreground));
    }

    kit::TextFormat note;
    note.family = "monospace";
    note.size = kFontSize;
    if (!v.start_error.empty()) {
        note.color = kit::Rgba::opaque(230, 80, 80);
        // Wrapped at the grid's width, so the whole reason shows.
        std::vector<std::size_t> text;
        for (std::size_t i = 0; i < v.start_error.size();) {
            const auto c = static_cast<unsigned char>(v.start_error[i]);
            const std::size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
            text.push_back(i);  // where each character starts
            i += n;
        }
        const std::size_t per_row = std::max<std::size_t>(1, grid.columns);
        for (std::size_t k = 0, row = 0; k < text.size(); k += per_row, ++row) {
            const std::size_t from = text[k];
            const std::size_t to = k + per_row < text.size() ? text[k + per_row] : v.start_error.size();
            p.text({cells.min.x, cells.min.y + static_cast<float>(row) * m.cell_h},
                   std::string_view(v.start_error).substr(from, to - from), note);
        }
    } else if (auto code = session.exit_code()) {
        note.color = rgba(colors.dim_foreground);
        const int line = std::min(grid.rows - 1, cursor.line + (cursor.column > 0 ? 1 : 0));
        p.text({cells.min.x, cells.min.y + static_cast<float>(line) * m.cell_h}, fmt::format("[Process exited with code {}]", *code), note);
    }
    p.pop_clip();

    // The scroll bar over the history; a full-screen program has none.
    if (history > 0 && !alt_screen) {
        const kit::Rect track{{body.max.x - kScrollBarWidth, body.min.y}, {body.max.x, body.max.y}};
        const Thumb th = scroll_thumb(track.height(), history, grid.rows, offset);
        p.rect_filled(kit::Rect{{track.min.x + 2, track.min.y + th.top}, {track.max.x - 2, track.min.y + th.top + th.height}}, 4,
                      kit::Rgba{colors.foreground.r, colors.foreground.g, colors.foreground.b, 70});
    }
}

}  // namespace nv::terminal_panel
