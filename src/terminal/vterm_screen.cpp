#include "terminal/vterm_screen.h"

#include <algorithm>
#include <charconv>

#include <fmt/format.h>
#include <vterm.h>

#include "util/utf8.h"

namespace nv::terminal {

namespace {

constexpr char kEsc = '\x1b';
constexpr std::uint8_t kDimFont = 1, kHiddenFont = 2;

CellColor from_vterm(const VTermColor& c, bool fg) {
    CellColor out;
    if (fg ? VTERM_COLOR_IS_DEFAULT_FG(&c) : VTERM_COLOR_IS_DEFAULT_BG(&c)) return out;
    if (VTERM_COLOR_IS_INDEXED(&c)) {
        out.kind = CellColor::Kind::Indexed;
        out.index = c.indexed.idx;
    } else {
        out.kind = CellColor::Kind::Direct;
        out.rgb = {c.rgb.red, c.rgb.green, c.rgb.blue};
    }
    return out;
}

Cell from_vterm(const VTermScreenCell& c) {
    Cell out;
    // libvterm marks the right half of a wide character with a -1.
    const bool spacer = c.chars[0] == static_cast<uint32_t>(-1);
    out.ch = spacer ? 0 : c.chars[0];
    out.width = spacer ? 0 : static_cast<std::uint8_t>(std::max(0, static_cast<int>(c.width)));
    out.fg = from_vterm(c.fg, true);
    out.bg = from_vterm(c.bg, false);
    out.bold = c.attrs.bold;
    out.italic = c.attrs.italic;
    out.reverse = c.attrs.reverse;
    out.strike = c.attrs.strike;
    out.blink = c.attrs.blink;
    out.underline = c.attrs.underline;
    out.dim = c.attrs.font & kDimFont;
    out.hidden = c.attrs.font & kHiddenFont;
    return out;
}

void to_vterm(const Cell& c, VTermScreenCell& out) {
    out = {};
    out.chars[0] = c.ch;
    out.width = static_cast<char>(c.width);
    auto color = [](const CellColor& cc, bool fg, VTermColor& v) {
        switch (cc.kind) {
            case CellColor::Kind::Default:
                vterm_color_indexed(&v, 0);
                v.type |= fg ? VTERM_COLOR_DEFAULT_FG : VTERM_COLOR_DEFAULT_BG;
                break;
            case CellColor::Kind::Indexed: vterm_color_indexed(&v, cc.index); break;
            case CellColor::Kind::Direct: vterm_color_rgb(&v, cc.rgb.r, cc.rgb.g, cc.rgb.b); break;
        }
    };
    color(c.fg, true, out.fg);
    color(c.bg, false, out.bg);
    out.attrs.bold = c.bold;
    out.attrs.italic = c.italic;
    out.attrs.reverse = c.reverse;
    out.attrs.strike = c.strike;
    out.attrs.blink = c.blink;
    out.attrs.underline = c.underline;
    out.attrs.font = (c.dim ? kDimFont : 0) | (c.hidden ? kHiddenFont : 0);
}

std::vector<int> parse_params(std::string_view s) {
    std::vector<int> out;
    if (s.empty()) return out;
    std::size_t i = 0;
    while (true) {
        auto end = s.find_first_of(";", i);
        std::string_view part = s.substr(i, end == std::string_view::npos ? std::string_view::npos : end - i);
        int v = 0;
        auto colon = part.find(':');
        std::string_view head = part.substr(0, colon);
        if (!head.empty()) {
            auto [p, ec] = std::from_chars(head.data(), head.data() + head.size(), v);
            if (ec != std::errc()) v = 0;
            (void)p;
        }
        // A colon form (38:2:r:g:b) is one parameter: mark it so it is
        // never read as SGR 2 or 8.
        out.push_back(colon == std::string_view::npos ? v : -1 - v);
        if (end == std::string_view::npos) break;
        i = end + 1;
    }
    return out;
}

std::optional<Rgb> parse_color_spec(std::string_view s) {
    auto hex = [](std::string_view h) -> std::optional<int> {
        if (h.empty() || h.size() > 4) return std::nullopt;
        int v = 0;
        auto [p, ec] = std::from_chars(h.data(), h.data() + h.size(), v, 16);
        if (ec != std::errc() || p != h.data() + h.size()) return std::nullopt;
        // Scale 1–4 hex digits to 8 bits.
        int max = (1 << (4 * h.size())) - 1;
        return v * 255 / max;
    };
    if (s.starts_with("rgb:")) {
        s.remove_prefix(4);
        auto a = s.find('/');
        auto b = a == std::string_view::npos ? a : s.find('/', a + 1);
        if (b == std::string_view::npos) return std::nullopt;
        auto r = hex(s.substr(0, a)), g = hex(s.substr(a + 1, b - a - 1)), bl = hex(s.substr(b + 1));
        if (!r || !g || !bl) return std::nullopt;
        return Rgb{static_cast<std::uint8_t>(*r), static_cast<std::uint8_t>(*g), static_cast<std::uint8_t>(*bl)};
    }
    if (s.size() == 7 && s[0] == '#') {
        auto r = hex(s.substr(1, 2)), g = hex(s.substr(3, 2)), b = hex(s.substr(5, 2));
        if (!r || !g || !b) return std::nullopt;
        return Rgb{static_cast<std::uint8_t>(*r), static_cast<std::uint8_t>(*g), static_cast<std::uint8_t>(*b)};
    }
    return std::nullopt;
}

}  // namespace

Rgb palette_color(int index, const Rgb (&ansi)[16]) {
    if (index < 0) index = 0;
    if (index < 16) return ansi[index];
    if (index < 232) {
        int i = index - 16;
        auto level = [](int v) { return static_cast<std::uint8_t>(v == 0 ? 0 : 55 + 40 * v); };
        return {level(i / 36), level((i / 6) % 6), level(i % 6)};
    }
    if (index < 256) {
        auto v = static_cast<std::uint8_t>(8 + 10 * (index - 232));
        return {v, v, v};
    }
    return {160, 160, 160};
}

struct Screen::Vt {
    VTerm* vt = nullptr;
    VTermScreen* screen = nullptr;
    VTermState* state = nullptr;
    ~Vt() {
        if (vt) vterm_free(vt);
    }
};

struct ScreenCallbacks {
    static int settermprop(VTermProp prop, VTermValue* val, void* user) {
        auto* self = static_cast<Screen*>(user);
        if (prop == VTERM_PROP_CURSORVISIBLE) self->cursor_visible_ = val->boolean;
        if (prop == VTERM_PROP_ALTSCREEN) self->modes_.alt_screen = val->boolean;
        return 1;
    }
    static int pushline(int cols, const VTermScreenCell* cells, void* user) {
        static_cast<Screen*>(user)->push_history(cols, cells);
        return 1;
    }
    static int popline(int cols, VTermScreenCell* cells, void* user) {
        return static_cast<Screen*>(user)->pop_history(cols, cells) ? 1 : 0;
    }
    static void output(const char* s, size_t len, void* user) {
        auto* self = static_cast<Screen*>(user);
        if (self->events_.reply) self->events_.reply(std::string_view(s, len));
    }
};

namespace {
const VTermScreenCallbacks kCallbacks = {
    .damage = nullptr,  // the generation counts changes; no cell is tracked
    .moverect = nullptr,
    .movecursor = nullptr,
    .settermprop = ScreenCallbacks::settermprop,
    .bell = nullptr,
    .resize = nullptr,
    .sb_pushline = ScreenCallbacks::pushline,
    .sb_popline = ScreenCallbacks::popline,
};
}  // namespace

Screen::Screen(int rows, int columns, Events events)
    : vt_(std::make_unique<Vt>()), events_(std::move(events)), rows_(std::max(1, rows)), columns_(std::max(1, columns)) {
    vt_->vt = vterm_new(rows_, columns_);
    vterm_set_utf8(vt_->vt, 1);
    vt_->screen = vterm_obtain_screen(vt_->vt);
    vt_->state = vterm_obtain_state(vt_->vt);
    vterm_screen_enable_altscreen(vt_->screen, 1);
    vterm_screen_set_callbacks(vt_->screen, &kCallbacks, this);
    vterm_output_set_callback(vt_->vt, ScreenCallbacks::output, this);
    vterm_screen_reset(vt_->screen, 1);
}

Screen::~Screen() = default;

void Screen::pass(std::string_view bytes) { held_.append(bytes); }

void Screen::flush() {
    if (held_.empty()) return;
    vterm_input_write(vt_->vt, held_.data(), held_.size());
    held_.clear();
}

void Screen::feed(std::string_view bytes) {
    ++generation_;
    std::size_t i = 0;
    while (i < bytes.size()) {
        switch (state_) {
            case State::Ground: {
                auto esc = bytes.find(kEsc, i);
                if (esc == std::string_view::npos) {
                    pass(bytes.substr(i));
                    i = bytes.size();
                    break;
                }
                pass(bytes.substr(i, esc - i));
                i = esc + 1;
                state_ = State::Esc;
                break;
            }
            case State::Esc: {
                char c = bytes[i++];
                if (c == '[') {
                    state_ = State::Csi;
                    seq_.clear();
                } else if (c == ']') {
                    state_ = State::Osc;
                    seq_.clear();
                    osc_overflow_ = false;
                } else if (c == 'P' || c == '_' || c == '^' || c == 'X') {
                    const char start[2] = {kEsc, c};
                    pass({start, 2});
                    state_ = State::Str;
                } else if (c == kEsc) {
                    pass({&kEsc, 1});  // a lone Escape; the next one starts over
                } else {
                    if (c == 'c') {
                        flush();
                        full_reset();
                    }
                    const char seq[2] = {kEsc, c};
                    pass({seq, 2});
                    state_ = State::Ground;
                }
                break;
            }
            case State::Csi: {
                char c = bytes[i++];
                auto u = static_cast<unsigned char>(c);
                if (u >= 0x40 && u <= 0x7E) {
                    seq_ += c;
                    finish_csi();
                    state_ = State::Ground;
                } else if (c == kEsc || seq_.size() > 256) {
                    // A broken sequence: hand it over as it is and rescan.
                    std::string held = "\x1b[" + seq_;
                    pass(held);
                    state_ = c == kEsc ? State::Esc : State::Ground;
                    if (c != kEsc) pass({&c, 1});
                } else {
                    seq_ += c;
                }
                break;
            }
            case State::Osc: {
                auto end = bytes.find_first_of(std::string_view("\x07\x1b", 2), i);
                auto chunk = bytes.substr(i, end == std::string_view::npos ? std::string_view::npos : end - i);
                if (!osc_overflow_) {
                    if (seq_.size() + chunk.size() > kOscLimit) {
                        osc_overflow_ = true;
                        seq_.clear();
                        seq_.shrink_to_fit();
                    } else {
                        seq_.append(chunk);
                    }
                }
                if (end == std::string_view::npos) {
                    i = bytes.size();
                    break;
                }
                i = end + 1;
                if (bytes[end] == '\x07') {
                    finish_osc();
                    state_ = State::Ground;
                } else {
                    state_ = State::OscEsc;
                }
                break;
            }
            case State::OscEsc: {
                char c = bytes[i];
                if (c == '\\') {
                    ++i;
                    finish_osc();
                    state_ = State::Ground;
                } else {
                    // ESC ends the string and starts a new sequence.
                    finish_osc();
                    state_ = State::Esc;
                }
                break;
            }
            case State::Str: {
                auto esc = bytes.find_first_of(std::string_view("\x1b\x07", 2), i);
                if (esc == std::string_view::npos) {
                    pass(bytes.substr(i));
                    i = bytes.size();
                    break;
                }
                pass(bytes.substr(i, esc - i + (bytes[esc] == '\x07' ? 1 : 0)));
                i = esc + 1;
                state_ = bytes[esc] == '\x07' ? State::Ground : State::StrEsc;
                break;
            }
            case State::StrEsc: {
                if (bytes[i] == '\\') {
                    pass("\x1b\\");
                    ++i;
                    state_ = State::Ground;
                } else {
                    state_ = State::Esc;
                }
                break;
            }
        }
    }
    flush();
}

void Screen::finish_csi() {
    char final = seq_.back();
    std::string_view body(seq_.data(), seq_.size() - 1);
    bool priv = !body.empty() && body.front() == '?';
    bool other_prefix = !body.empty() && (body.front() == '>' || body.front() == '<' || body.front() == '=');
    bool has_intermediate = body.find_first_of(" !\"#$%&'()*+,-./") != std::string_view::npos;
    if (priv && (final == 'h' || final == 'l') && !has_intermediate) {
        handle_private_mode(body.substr(1), final == 'h');
        pass("\x1b[" + seq_);
        return;
    }
    if (!priv && !other_prefix && !has_intermediate && final == 't') {
        // Window operations: only the text-area size is answered; a title
        // report (20 t, 21 t) would let output type into the shell.
        auto params = parse_params(body);
        if (!params.empty() && params[0] == 14 && events_.reply) {
            flush();  // answers keep the order of the queries
            events_.reply(fmt::format("\x1b[4;{};{}t", rows_ * cell_h_, columns_ * cell_w_));
        }
        return;
    }
    if (!priv && !other_prefix && !has_intermediate && final == 'm') {
        handle_sgr(body);
        return;
    }
    pass("\x1b[" + seq_);
}

void Screen::handle_private_mode(std::string_view params, bool set) {
    for (int p : parse_params(params)) {
        switch (p) {
            case 1: modes_.app_cursor = set; break;
            case 1000: modes_.mouse_click = set; break;
            case 1002: modes_.mouse_drag = set; break;
            case 1003: modes_.mouse_motion = set; break;
            case 1004: modes_.focus_events = set; break;
            case 1006: modes_.sgr_mouse = set; break;
            case 1007: modes_.alternate_scroll = set; break;
            case 2004: modes_.bracketed_paste = set; break;
            default: break;
        }
    }
}

void Screen::handle_sgr(std::string_view body) {
    // libvterm keeps the font number (SGR 10–19) with the pen, through
    // DECSC/DECRC; dim and hidden ride in it. SGR 0 clears it in libvterm
    // too, so only 2, 8, 22 and 28 need a font of their own.
    auto params = parse_params(body);
    bool touched = false;
    for (std::size_t k = 0; k < params.size() && !touched; ++k) {
        const int p = params[k];
        if (p == 38 || p == 48 || p == 58) {
            if (k + 1 < params.size() && params[k + 1] == 5) k += 2;
            else if (k + 1 < params.size() && params[k + 1] == 2) k += 4;
            continue;
        }
        touched = p == 2 || p == 8 || p == 22 || p == 28;
    }
    pass("\x1b[");
    pass(seq_);
    if (!touched) return;
    flush();
    VTermValue font{};
    vterm_state_get_penattr(vt_->state, VTERM_ATTR_FONT, &font);
    int f = font.number;
    for (std::size_t k = 0; k < params.size(); ++k) {
        const int p = params[k];
        if (p == 38 || p == 48 || p == 58) {
            // 38;5;n and 38;2;r;g;b: skip the colour's own numbers.
            if (k + 1 < params.size() && params[k + 1] == 5) k += 2;
            else if (k + 1 < params.size() && params[k + 1] == 2) k += 4;
            continue;
        }
        switch (p) {
            case 2: f |= kDimFont; break;
            case 8: f |= kHiddenFont; break;
            case 22: f &= ~kDimFont; break;
            case 28: f &= ~kHiddenFont; break;
            default: break;
        }
    }
    pass(fmt::format("\x1b[{}m", 10 + f));
}

void Screen::answer_color(int index, std::string_view terminator, int osc, bool with_index) {
    Rgb c{160, 160, 160};
    if (auto it = query_colors_.find(index); it != query_colors_.end()) c = it->second;
    if (!events_.reply) return;
    flush();  // answers keep the order of the queries
    auto body = fmt::format("rgb:{:02x}{:02x}/{:02x}{:02x}/{:02x}{:02x}", c.r, c.r, c.g, c.g, c.b, c.b);
    if (with_index)
        events_.reply(fmt::format("\x1b]{};{};{}{}", osc, index, body, terminator));
    else
        events_.reply(fmt::format("\x1b]{};{}{}", osc, body, terminator));
}

void Screen::finish_osc() {
    if (osc_overflow_) {
        osc_overflow_ = false;
        return;
    }
    std::string text = std::move(seq_);
    seq_.clear();
    const std::string_view terminator = state_ == State::OscEsc ? "\x1b\\" : "\x07";
    std::string_view s = text;
    auto semi = s.find(';');
    int code = -1;
    std::string_view num = s.substr(0, semi);
    if (std::from_chars(num.data(), num.data() + num.size(), code).ec != std::errc()) return;
    std::string_view rest = semi == std::string_view::npos ? std::string_view{} : s.substr(semi + 1);
    switch (code) {
        case 0:
        case 2:
            if (events_.title) events_.title(std::string(rest));
            return;
        case 4: {
            // Pairs of index;spec, each a query ("?") or a change.
            while (!rest.empty()) {
                auto a = rest.find(';');
                if (a == std::string_view::npos) return;
                int index = -1;
                std::string_view idx = rest.substr(0, a);
                rest.remove_prefix(a + 1);
                auto b = rest.find(';');
                std::string_view spec = rest.substr(0, b);
                rest = b == std::string_view::npos ? std::string_view{} : rest.substr(b + 1);
                if (std::from_chars(idx.data(), idx.data() + idx.size(), index).ec != std::errc() || index < 0 ||
                    index > 255)
                    continue;
                if (spec == "?")
                    answer_color(index, terminator, 4, true);
                else if (auto rgb = parse_color_spec(spec))
                    overrides_[index] = *rgb;
            }
            ++generation_;
            return;
        }
        case 10:
        case 11:
        case 12: {
            int index = 256 + (code - 10);
            if (rest == "?")
                answer_color(index, terminator, code, false);
            else if (auto rgb = parse_color_spec(rest))
                overrides_[index] = *rgb;
            ++generation_;
            return;
        }
        case 104:
            if (rest.empty()) {
                overrides_.clear();
            } else {
                for (int p : parse_params(rest))
                    if (p >= 0) overrides_.erase(p);
            }
            return;
        case 110:
        case 111:
        case 112: overrides_.erase(256 + (code - 110)); return;
        case 52: {
            // Storing into the clipboard only; a read ("?") is refused.
            auto sep = rest.find(';');
            if (sep == std::string_view::npos) return;
            std::string_view data = rest.substr(sep + 1);
            if (data == "?" || !events_.clipboard) return;
            std::string decoded;
            unsigned buf = 0;
            int bits = 0;
            for (char ch : data) {
                int v;
                if (ch >= 'A' && ch <= 'Z') v = ch - 'A';
                else if (ch >= 'a' && ch <= 'z') v = ch - 'a' + 26;
                else if (ch >= '0' && ch <= '9') v = ch - '0' + 52;
                else if (ch == '+') v = 62;
                else if (ch == '/') v = 63;
                else if (ch == '=') break;
                else return;
                buf = (buf << 6) | static_cast<unsigned>(v);
                bits += 6;
                if (bits >= 8) {
                    bits -= 8;
                    decoded += static_cast<char>((buf >> bits) & 0xFF);
                }
            }
            events_.clipboard(std::move(decoded));
            return;
        }
        default: return;
    }
}

void Screen::full_reset() {
    modes_ = {};
    overrides_.clear();
    if (events_.title) events_.title(std::nullopt);
}

void Screen::push_history(int cols, const void* cells) {
    const auto* c = static_cast<const VTermScreenCell*>(cells);
    int used = cols;
    // Trailing blanks in the default colours are not kept.
    while (used > 0 && c[used - 1].chars[0] == 0 && VTERM_COLOR_IS_DEFAULT_BG(&c[used - 1].bg) &&
           !c[used - 1].attrs.reverse)
        --used;
    std::vector<Cell> line;
    line.reserve(static_cast<std::size_t>(used));
    for (int k = 0; k < used; ++k) line.push_back(from_vterm(c[k]));
    history_.push_back(std::move(line));
    if (history_.size() > kHistoryLines) {
        history_.pop_front();
        if (selection_) {
            // The selection moves with the text it covers.
            selection_->first.line++;
            selection_->second.line++;
        }
    } else if (offset_ > 0) {
        ++offset_;  // a scrolled-back view stays on the same text
    }
    if (selection_) {
        selection_->first.line--;
        selection_->second.line--;
    }
    offset_ = std::min(offset_, history_size());
}

bool Screen::pop_history(int cols, void* cells) {
    if (history_.empty()) return false;
    auto* c = static_cast<VTermScreenCell*>(cells);
    const auto& line = history_.back();
    for (int k = 0; k < cols; ++k) {
        if (k < static_cast<int>(line.size()))
            to_vterm(line[static_cast<std::size_t>(k)], c[k]);
        else
            to_vterm(Cell{}, c[k]);
    }
    history_.pop_back();
    offset_ = std::min(offset_, history_size());
    return true;
}

void Screen::resize(int rows, int columns) {
    rows = std::max(1, rows);
    columns = std::max(1, columns);
    if (rows == rows_ && columns == columns_) return;
    rows_ = rows;
    columns_ = columns;
    vterm_set_size(vt_->vt, rows, columns);
    ++generation_;
}

void Screen::set_cell_pixels(int width, int height) {
    cell_w_ = width;
    cell_h_ = height;
}

void Screen::set_query_colors(std::map<int, Rgb> colors) { query_colors_ = std::move(colors); }

BufferPoint Screen::cursor() const {
    VTermPos pos;
    vterm_state_get_cursorpos(vt_->state, &pos);
    return {pos.row, pos.col};
}

Cell Screen::buffer_cell(int line, int column) const {
    if (column < 0 || column >= columns_) return {};
    if (line < 0) {
        int index = history_size() + line;
        if (index < 0) return {};
        const auto& row = history_[static_cast<std::size_t>(index)];
        return column < static_cast<int>(row.size()) ? row[static_cast<std::size_t>(column)] : Cell{};
    }
    if (line >= rows_) return {};
    VTermScreenCell c;
    if (!vterm_screen_get_cell(vt_->screen, VTermPos{line, column}, &c)) return {};
    return from_vterm(c);
}

Cell Screen::view_cell(int row, int column) const { return buffer_cell(row - offset_, column); }

void Screen::scroll_display(int lines) {
    int next = std::clamp(offset_ + lines, 0, history_size());
    if (next != offset_) ++generation_;
    offset_ = next;
}

void Screen::scroll_to_bottom() { scroll_display(-offset_); }

void Screen::set_selection(BufferPoint anchor, BufferPoint head, SelectionKind kind) {
    selection_ = std::pair{anchor, head};
    selection_kind_ = kind;
    ++generation_;
}

void Screen::extend_selection(BufferPoint head) {
    if (!selection_ || selection_->second == head) return;
    selection_->second = head;
    ++generation_;
}

bool Screen::selection_empty() const {
    return !selection_ || (selection_kind_ == SelectionKind::Simple && selection_->first == selection_->second);
}

void Screen::clear_selection() {
    if (selection_) ++generation_;
    selection_.reset();
}

bool Screen::word_delimiter(char32_t c) {
    switch (c) {
        case U',': case U'\u2502': case U'`': case U'|': case U':': case U'"': case U'\'': case U' ':
        case U'(': case U')': case U'[': case U']': case U'{': case U'}': case U'<': case U'>': case U'\t':
        case 0:  // a blank cell
            return true;
        default: return false;
    }
}

std::optional<std::pair<BufferPoint, BufferPoint>> Screen::selection() const {
    if (!selection_) return std::nullopt;
    BufferPoint from = std::min(selection_->first, selection_->second);
    BufferPoint to = std::max(selection_->first, selection_->second);
    switch (selection_kind_) {
        case SelectionKind::Simple: break;
        case SelectionKind::Lines:
            from.column = 0;
            to.column = columns_ - 1;
            break;
        case SelectionKind::Word: {
            // A word runs over cells that are no delimiter; a wide
            // character's spacer belongs to the character before it.
            auto inside = [&](BufferPoint p) {
                const Cell c = buffer_cell(p.line, p.column);
                return c.width == 0 || !word_delimiter(c.ch);
            };
            if (inside(from))
                while (from.column > 0 && inside({from.line, from.column - 1})) --from.column;
            if (inside(to))
                while (to.column + 1 < columns_ && inside({to.line, to.column + 1})) ++to.column;
            break;
        }
    }
    return std::pair{from, to};
}

bool Screen::selected(int line, int column) const {
    const auto sel = selection();
    if (!sel) return false;
    BufferPoint p{line, column};
    return sel->first <= p && p <= sel->second;
}

std::string Screen::selected_text() const {
    std::string out;
    const auto sel = selection();
    if (!sel) return out;
    auto [from, to] = *sel;
    for (int line = from.line; line <= to.line; ++line) {
        int first = line == from.line ? from.column : 0;
        int last = line == to.line ? to.column : columns_ - 1;
        std::string row;
        for (int col = first; col <= last && col < columns_; ++col) {
            Cell c = buffer_cell(line, col);
            if (c.width == 0) continue;  // wide character spacer
            utf8::append(row, c.ch == 0 ? U' ' : c.ch);
        }
        // Blanks that run to the end of a line are no text.
        if (last >= columns_ - 1)
            while (!row.empty() && row.back() == ' ') row.pop_back();
        if (line != to.line) row += '\n';
        out += row;
    }
    return out;
}

}  // namespace nv::terminal
