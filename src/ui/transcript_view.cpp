/*
 * Draws a transcript as one scrolled column and reports what was clicked in it. Each drawing
 * function takes a Scene and a position, paints its part and returns the height it used, which the
 * caller adds to its running y. Clicks are not acted on here: they go into the TranscriptResult
 * for the caller. The heights of entries are kept between frames, so entries outside the view are
 * passed over without layout; they hold only for one width, font size, theme and font build. The
 * same test card is also offered on its own, for use outside a transcript.
 */
#include "ui/transcript_view.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "app/commands.h"
#include "editor_view/chrome_style.h"
#include "kit/icons.h"
#include "kit/region.h"
#include "kit/scroll_area.h"
#include "kit/widgets.h"
#include "ui/chrome_colors.h"
#include "util/utf8.h"

namespace nv::racket_ui {

namespace {

constexpr float kItemSpacing = 8.0f;
// The text column gives up this width plus 4 on the right, so the bar never covers an entry.
constexpr float kScrollBarWidth = 8.0f;
// U+0305, the combining overline, follows the character it covers. strip_overlines takes it out of
// the text and draw_value paints the line itself.
constexpr char32_t kOverline = 0x0305;

}  // namespace

// Whole gigabytes are shown without a decimal when the value is within 0.05 of one: 1000 gives
// "1000 MB", 1536 gives "1.5 GB", and 2080, which is 2.03 GB, gives "2 GB".
std::string memory_size_text(std::uint64_t mb) {
    if (mb < 1024) return fmt::format("{} MB", mb);
    const double x = static_cast<double>(mb) / 1024.0;
    const double r = std::round(x);
    if (std::abs(x - r) <= 0.05) return fmt::format("{:.0f} GB", r);
    return fmt::format("{:.1f} GB", x);
}

// Doubles the limit but adds at least 64, so small limits grow by a useful step: 32 becomes 96,
// 512 becomes 1024. Both sums stop at the type's maximum instead of wrapping to a smaller limit.
std::uint64_t raised_memory_limit(std::uint64_t limit) {
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    const std::uint64_t doubled = limit > kMax / 2 ? kMax : limit * 2;
    const std::uint64_t plus = limit > kMax - 64 ? kMax : limit + 64;
    return std::max(doubled, plus);
}

std::string memory_pause_title(const MemoryPause& pause) {
    return fmt::format("Paused: the program is using {} of memory, over its {} limit.", memory_size_text(pause.mb),
                       memory_size_text(pause.limit));
}

// Uses the same raised_memory_limit as the choice draw_memory_pause sends, so the label names the
// limit the click asks for.
std::string keep_going_label(const MemoryPause& pause) {
    return fmt::format("Keep Going (up to {})", memory_size_text(raised_memory_limit(pause.limit)));
}

// A last line without a feed counts too: "a\nb" has 2 lines, "a\n" has 1 and an empty text has 0.
std::size_t count_lines(std::string_view text) {
    const std::size_t feeds = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    return feeds + (!text.empty() && text.back() != '\n' ? 1 : 0);
}

// Returns the text to show for a run of output: all of it up to kShownOutputLines lines, beyond
// that a notice and the last kShownOutputLines lines. A text 5 lines over the limit loses its
// first 5.
std::string output_run_text(std::string_view text) {
    const std::size_t n = count_lines(text);
    if (n <= kShownOutputLines) {
        // All trailing feeds go here, so "a\n\n" becomes "a" and a text of feeds alone becomes
        // empty.
        std::size_t end = text.size();
        while (end > 0 && text[end - 1] == '\n') --end;
        return std::string(text.substr(0, end));
    }
    // Skip the first n - 3000 lines; the rest are joined by single feeds.
    std::size_t skip = n - kShownOutputLines, at = 0;
    // The search can't fail while kShownOutputLines is at least 1: fewer lines are skipped than
    // the text has, and each skipped line ends in a feed. Otherwise npos + 1 would wrap to 0.
    for (std::size_t k = 0; k < skip; ++k) at = text.find('\n', at) + 1;
    std::string out = fmt::format("… {} earlier lines hidden …\n", skip);
    std::string_view rest = text.substr(at);
    // Only the last line's own feed is removed, so blank lines at the end stay among the lines
    // shown.
    if (!rest.empty() && rest.back() == '\n') rest.remove_suffix(1);
    out += rest;
    return out;
}

// A final feed adds no empty line, while blank lines inside the text are kept as empty strings. An
// empty text gives no lines.
std::vector<std::string> banner_lines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        const bool feed = end != std::string_view::npos;
        if (!feed) end = text.size();
        std::string_view line = text.substr(start, end - start);
        // A carriage return is dropped only in front of a feed: "a\r\nb\r" gives "a" and "b\r".
        if (feed && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.emplace_back(line);
        start = feed ? end + 1 : end;
    }
    return lines;
}

// Fills rows from left to right and breaks before a piece that would pass the width. With a width
// of 100, pieces of 60x20, 30x40 and 50x10 give a first row 40 high, its pieces at y 20 and 0,
// then a second row at y 40, for a height of 50.
FlowLayout flow_pieces(const std::vector<ImVec2>& sizes, float width) {
    FlowLayout out;
    out.at.resize(sizes.size());
    std::size_t row_start = 0;
    float x = 0, y = 0, row_height = 0;
    // Each piece sits on the bottom of its row, as text does on a picture's.
    auto close_row = [&](std::size_t end) {
        // The y positions wait until the row is closed, because only then is its tallest piece
        // known.
        for (std::size_t i = row_start; i < end; ++i) out.at[i].y = y + row_height - sizes[i].y;
        y += row_height;
        x = row_height = 0;
        row_start = end;
    };
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        // A piece wider than the whole width is left at the start of its row and runs past the
        // edge, since no break could make it fit.
        if (x > 0 && x + sizes[i].x > width) close_row(i);
        out.at[i].x = x;
        x += sizes[i].x;
        row_height = std::max(row_height, sizes[i].y);
    }
    // The last row is still open after the loop. With no pieces this adds nothing and the height
    // stays 0.
    close_row(sizes.size());
    out.height = y;
    return out;
}

// The marks are indices of characters in the stripped text, not bytes, as draw_value passes them
// to char_position. "0.16" with an overline after the 6 gives the text "0.16" and the mark 3.
Overlined strip_overlines(std::string_view text) {
    Overlined out;
    std::size_t chars = 0;
    for (char32_t c : utf8::decode(text)) {
        if (c == kOverline) {
            // An overline with no character before it is dropped.
            if (chars > 0) out.marked.push_back(chars - 1);
            continue;
        }
        utf8::append(out.text, c);
        ++chars;
    }
    return out;
}

// Returns the last component of a path, with either kind of slash as separator and trailing
// slashes ignored: "/a/b.rkt/" gives "b.rkt". No path, slashes alone, "." and ".." give an empty
// string.
std::string file_part(const std::optional<std::string>& path) {
    if (!path) return "";
    std::string_view p = *path;
    while (!p.empty() && (p.back() == '/' || p.back() == '\\')) p.remove_suffix(1);
    const std::size_t slash = p.find_last_of("/\\");
    std::string_view last = slash == std::string_view::npos ? p : p.substr(slash + 1);
    if (last == "." || last == "..") return "";
    return utf8::encode(utf8::decode(last));
}

// Takes the first location with a line from the report's own list, and only if there is none the
// first such frame of the stack. Without either the error has no link.
std::optional<ErrorLink> error_link(const transcript::Error& error) {
    const Srcloc* found = nullptr;
    for (const Srcloc& s : error.report.srclocs)
        if (s.line) {
            found = &s;
            break;
        }
    if (!found)
        for (const StackFrame& f : error.report.stack)
            if (f.srcloc.line) {
                found = &f.srcloc;
                break;
            }
    if (!found) return std::nullopt;
    ErrorLink link;
    link.location = *found;
    const std::string file =
        found->path ? file_part(found->path) : (error.in_definitions ? "definitions" : "interactions");
    // The line is known to be set here, but the column may be missing and then shows as 0.
    link.label = fmt::format("{}:{}:{}", file, found->line.value_or(0), found->col.value_or(0));
    // A location without a path in an error from the interactions stays inactive: draw_error shows
    // it as plain text without a click region.
    link.active = error.in_definitions || found->path.has_value();
    return link;
}

std::string stack_line(const StackFrame& frame) {
    const std::string file = frame.srcloc.path ? file_part(frame.srcloc.path) : "definitions";
    return fmt::format("{}   {}:{}", frame.name.value_or("?"), file, frame.srcloc.line.value_or(0));
}

std::string stack_title(std::size_t frames) { return fmt::format("Stack ({} frames)", frames); }

// The number of failures comes from the totals, not from the list: 7 passed of 10 gives "3 of 10
// tests failed". The min keeps the unsigned subtraction from wrapping if passed exceeds total.
std::string test_summary_text(std::uint64_t passed, std::uint64_t total, bool failures_listed) {
    if (total == 0) return "No tests";
    if (!failures_listed) return fmt::format("All {} tests passed", total);
    return fmt::format("{} of {} tests failed", total - std::min(passed, total), total);
}

TestCardLook test_card_look(const Theme& theme, bool failures) {
    if (failures) return {icons::kProblemFailedTest, theme.error, theme.error_bg};
    return {icons::kTestsPassed, theme.success, theme.success_bg};
}

// Part of the key for the cached heights, so themes that print the same text count as the same
// theme.
std::string theme_fingerprint(const Theme& theme) { return debug_text(theme); }

namespace {

// Everything an entry's drawing needs, and where its requests go.
struct Scene {
    // Scene holds references, so it must not outlive the call that builds it.
    kit::GuiContext& gui;
    kit::Painter& p;
    const Theme& theme;
    highlight::Font font;
    kit::Rect clip;
    TranscriptResult& out;

    // Labels come from the GUI's label store. With the default infinite wrap the text breaks only
    // at its own feeds.
    std::shared_ptr<const kit::Galley> label(std::string_view text, const kit::TextFormat& f,
                                             float wrap = std::numeric_limits<float>::infinity()) {
        return gui.labels().get(gui.fonts(), kit::LayoutJob::simple(text, f, wrap));
    }
    // Rectangles that merely touch the clip's edge don't count as visible.
    bool visible(const kit::Rect& r) const {
        return r.max.y > clip.min.y && r.min.y < clip.max.y && r.max.x > clip.min.x && r.min.x < clip.max.x;
    }
    // A click region that only answers inside the scroll area's clip.
    kit::RegionResponse interact(std::uint32_t id, const kit::Rect& r) {
        // The test is on the pointer and not on the rectangle, so a link cut by the view's edge
        // still answers on the part that shows.
        kit::RegionResponse resp = kit::region::interact(gui, id, r);
        if (!clip.contains(resp.pointer)) {
            resp.hovered = false;
            resp.clicked[0] = resp.clicked[1] = resp.clicked[2] = false;
        }
        return resp;
    }
    // Skips painting only. Callers take the height from the galley, so a hidden piece still counts
    // in the layout.
    void draw(ImVec2 pos, const kit::Galley& g) {
        if (visible(kit::Rect{pos, {pos.x + g.size.x, pos.y + g.size.y}})) p.galley(pos, g);
    }
};

// Paints a box's fill and outline under content already drawn: the content
// goes to the draw list's upper channel, the frame to the lower one.
class FramedBox {
public:
    // A box's height is known only after its content is laid out, yet its fill must lie beneath.
    // Each box has to be finished before another starts on the same draw list, since ImGui's
    // channel splits don't nest.
    explicit FramedBox(kit::Painter& p) : list_(p.list()) {
        list_->ChannelsSplit(2);
        list_->ChannelsSetCurrent(1);
    }
    void finish(kit::Painter& p, const kit::Rect& r, Color fill, Color stroke, float radius) {
        list_->ChannelsSetCurrent(0);
        p.rect_filled(r, radius, ui::rgba(fill));
        p.rect_stroke(r, radius, 1, ui::rgba(stroke));
        // Merging puts the lower channel first in the draw order, which is what places the frame
        // under the content, and ends the split.
        list_->ChannelsMerge();
    }

private:
    ImDrawList* list_;
};

// The first line is the heading and the rest are fainter. The gap of 4 stands only between lines,
// so two lines of 16 take 36 and an empty banner takes 0.
float draw_banner(Scene& s, const transcript::Banner& b, ImVec2 pos, float width) {
    float y = pos.y;
    const std::vector<std::string> lines = banner_lines(b.text);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) y += 4;
        const kit::TextStyle& body = s.gui.text_styles().body;
        auto g = i == 0 ? s.label(lines[i], ui::text_style("medium", 13, s.theme.text_muted), width)
                        : s.label(lines[i], ui::text_style(body.family, body.size, s.theme.text_placeholder), width);
        s.draw(ImVec2(pos.x, y), *g);
        y += g->size.y;
    }
    return y - pos.y;
}

float draw_input(Scene& s, const transcript::Input& in, ImVec2 pos, float width) {
    auto prompt = s.label("\u203A", ui::text_style(s.font.family, s.font.size, s.theme.text_accent));
    s.draw(pos, *prompt);
    const float x = prompt->size.x + 6;
    // The code wraps in what the prompt leaves of the width. The floor of 1 keeps the wrap width
    // positive in a very narrow panel.
    auto code = highlight::transcript_galley(s.gui, in.text, s.theme, s.font, std::max(1.0f, width - x));
    s.draw(ImVec2(pos.x + x, pos.y), *code);
    return std::max(prompt->size.y, code->size.y);
}

float draw_text(Scene& s, const transcript::Text& t, ImVec2 pos, float width) {
    kit::TextFormat f = ui::text_style(s.font.family, s.font.size, s.theme.editor_fg);
    if (t.stream == OutputStream::Err) f = ui::text_style(s.font.family, s.font.size, s.theme.error, true);
    if (t.stream == OutputStream::Trace) f = ui::text_style(s.font.family, s.font.size * 0.88f, s.theme.text_muted);
    // The height follows the shortened text, so a very long run of output takes no more room than
    // the lines that remain.
    auto g = s.label(output_run_text(t.text), f, width);
    s.draw(pos, *g);
    return g->size.y;
}

// Works in two passes: all pieces are laid out and measured first, then flow_pieces places them
// and the second loop draws. A piece can't be drawn at once, because its y depends on the tallest
// piece in its row.
float draw_value(Scene& s, const transcript::Value& v, ImVec2 pos, float width) {
    struct Laid {
        // A text piece sets text and galley together and a picture sets only image, so the drawing
        // loop tells them apart by the galley.
        std::optional<Overlined> text;
        std::shared_ptr<const kit::Galley> galley;
        const transcript::ImagePiece* image = nullptr;
    };
    std::vector<Laid> laid;
    std::vector<ImVec2> sizes;
    laid.reserve(v.pieces.size());
    sizes.reserve(v.pieces.size());
    for (const transcript::ValuePiece& piece : v.pieces) {
        Laid l;
        if (const auto* text = std::get_if<std::string>(&piece)) {
            l.text = strip_overlines(*text);
            l.galley = highlight::transcript_galley(s.gui, l.text->text, s.theme, s.font, width);
            sizes.push_back(l.galley->size);
        } else {
            l.image = &std::get<transcript::ImagePiece>(piece);
            // Pictures shrink to the width but never grow: one 800 wide in a column of 400 is
            // drawn at half size in both directions. A width of 0 keeps the scale 1 and avoids the
            // division.
            const float scale = l.image->width > 0 ? std::min(width / l.image->width, 1.0f) : 1.0f;
            sizes.emplace_back(l.image->width * scale, l.image->height * scale);
        }
        laid.push_back(std::move(l));
    }
    const FlowLayout flow = flow_pieces(sizes, width);
    for (std::size_t i = 0; i < laid.size(); ++i) {
        const ImVec2 at(pos.x + flow.at[i].x, pos.y + flow.at[i].y);
        if (laid[i].galley) {
            const kit::Galley& g = *laid[i].galley;
            s.draw(at, g);
            for (std::size_t k : laid[i].text->marked) {
                const ImVec2 a = g.char_position(k), b = g.char_position(k + 1);
                const float line_y = at.y + a.y + 0.12f * s.font.size;
                // If the next character starts on another row, its x says nothing about where this
                // one ends, so 0.6 of the font size stands in for the character's width.
                const float end = b.y == a.y ? b.x : a.x + s.font.size * 0.6f;
                s.p.line(ImVec2(at.x + a.x, line_y), ImVec2(at.x + end, line_y), 1.2f,
                         ui::rgba(s.theme.syntax.number.color));
            }
        } else {
            // The piece holds the picture's id in the image cache, which
            // gives the renderer's texture; the id itself is no texture.
            const kit::Rect r{at, {at.x + sizes[i].x, at.y + sizes[i].y}};
            // A picture that is hidden or has no texture is left unpainted, but its space in the
            // flow remains, so the height doesn't depend on it.
            if (!s.visible(r) || !laid[i].image->texture) continue;
            if (auto tex = s.gui.images().texture(laid[i].image->texture); tex && *tex)
                s.p.image(reinterpret_cast<ImTextureID>(*tex), r);
        }
    }
    return flow.height;
}

// Stacks the message, the link and the foldable stack inside a box, with y running down the
// content. The index goes into the ids of the click regions, so those of different errors don't
// share state.
float draw_error(Scene& s, const transcript::Error& e, std::size_t index, ImVec2 pos, float width) {
    FramedBox box(s.p);
    // The padding is 12 on each side, hence 24.
    const float inner = std::max(1.0f, width - 24);
    const ImVec2 at(pos.x + 12, pos.y + 9);
    float y = at.y;
    auto glyph = s.label(kit::glyph(icons::kProblemError), ui::text_style("icons-filled", 17, s.theme.error));
    s.draw(ImVec2(at.x, y), *glyph);
    const float gx = glyph->size.x + 8;
    auto message = s.label(e.report.message,
                           ui::text_style(s.font.family, s.font.size, theme::lerp_color(s.theme.error, s.theme.text, 0.35f)),
                           std::max(1.0f, inner - gx));
    s.draw(ImVec2(at.x + gx, y), *message);
    // Glyph and message stand side by side, so the taller one sets the height of the row.
    y += std::max(glyph->size.y, message->size.y);

    if (const std::optional<ErrorLink> link = error_link(e)) {
        y += 4;
        kit::TextFormat f = ui::text_style(kit::kMonospace, 12, link->active ? s.theme.text_accent : s.theme.text_muted);
        f.underline = link->active;
        auto g = s.label(link->label, f);
        const kit::Rect r{{at.x, y}, {at.x + g->size.x, y + g->size.y}};
        s.draw(r.min, *g);
        if (link->active) {
            kit::RegionResponse resp = s.interact(kit::region::id("transcript-link", static_cast<std::uint32_t>(index)), r);
            if (resp.hovered) s.gui.cursor().want(kit::CursorShape::Hand);
            if (resp.primary_clicked()) s.out.clicked = link->location;
        }
        y += g->size.y;
    }

    // A stack of a single frame is not offered.
    if (e.report.stack.size() >= 2) {
        y += 4;
        const std::uint32_t id = kit::region::id("stack", static_cast<std::uint32_t>(index));
        // The fold state lives in the GUI's memory under the entry's id, and through the reference
        // a click below changes it there.
        bool& open = s.gui.memory().get<bool>(id);
        auto arrow = s.label(kit::glyph(open ? icons::kExpandMore : icons::kChevronRight),
                             ui::text_style("icons", 14, s.theme.text_muted));
        auto title = s.label(stack_title(e.report.stack.size()), ui::text_style("proportional", 12, s.theme.text_muted));
        const float h = std::max(arrow->size.y, title->size.y);
        const kit::Rect r{{at.x, y}, {at.x + arrow->size.x + 4 + title->size.x, y + h}};
        s.draw(ImVec2(at.x, y + (h - arrow->size.y) / 2), *arrow);
        s.draw(ImVec2(at.x + arrow->size.x + 4, y + (h - title->size.y) / 2), *title);
        // The arrow is already drawn when the click flips the state, so in this frame it still
        // shows the old one while the lines below follow the new one.
        if (s.interact(id, r).primary_clicked()) open = !open;
        y += h;
        if (open)
            for (std::size_t k = 0; k < e.report.stack.size(); ++k) {
                y += 2;
                auto line = s.label(stack_line(e.report.stack[k]), ui::text_style(kit::kMonospace, 12, s.theme.text_muted));
                const kit::Rect lr{{at.x + 18, y}, {at.x + 18 + line->size.x, y + line->size.y}};
                s.draw(lr.min, *line);
                // Built from this error's stack id and the line's number, so the same line in two
                // errors gets separate ids.
                if (s.interact(kit::region::id("stack-line", id + static_cast<std::uint32_t>(k) + 1), lr).primary_clicked())
                    s.out.clicked = e.report.stack[k].srcloc;
                y += line->size.y;
            }
    }
    const float height = y + 9 - pos.y;
    box.finish(s.p, kit::Rect{pos, {pos.x + width, pos.y + height}}, s.theme.error_bg,
               theme::with_alpha(s.theme.error, 70), 8);
    return height;
}

// The content of a test card: its header and the failures with their links.
float test_report_content(Scene& s, const TestReport& report, ImVec2 at, float inner, const TestCardLook& look) {
    float y = at.y;
    // The heading's wording follows the listed failures and not a comparison of passed with total.
    const bool failures = !report.failures.empty();
    auto glyph = s.label(kit::glyph(look.glyph), ui::text_style("icons-filled", 17, look.accent));
    auto summary = s.label(test_summary_text(report.passed, report.total, failures), ui::text_style("medium", 13.5f, s.theme.text));
    const float h = std::max(glyph->size.y, summary->size.y);
    s.draw(ImVec2(at.x, y + (h - glyph->size.y) / 2), *glyph);
    s.draw(ImVec2(at.x + glyph->size.x + 8, y + (h - summary->size.y) / 2), *summary);
    y += h;
    for (std::size_t k = 0; k < report.failures.size(); ++k) {
        const TestFailure& f = report.failures[k];
        y += 4;
        auto message = s.label(f.message, ui::text_style(s.font.family, s.font.size, s.theme.text_muted), std::max(1.0f, inner - 50));
        const kit::Rect mr{{at.x + 14, y}, {at.x + 14 + message->size.x, y + message->size.y}};
        s.draw(mr.min, *message);
        y += message->size.y;
        // Without a line there is nowhere to jump, so the message stands alone, with no region and
        // no hand cursor.
        if (!f.srcloc.line) continue;
        kit::TextFormat lf = ui::text_style("proportional", 12, s.theme.text_accent);
        lf.underline = true;
        auto at_line = s.label(fmt::format("at line {}", *f.srcloc.line), lf);
        const kit::Rect lr{{at.x + 14, y + 2}, {at.x + 14 + at_line->size.x, y + 2 + at_line->size.y}};
        s.draw(lr.min, *at_line);
        const std::uint32_t base = kit::region::id("test-failure", static_cast<std::uint32_t>(k));
        // The message and the line under it are two regions with neighbouring ids that lead to the
        // same place.
        const kit::RegionResponse a = s.interact(base, mr), b = s.interact(base + 1, lr);
        if (a.hovered || b.hovered) s.gui.cursor().want(kit::CursorShape::Hand);
        if (a.primary_clicked() || b.primary_clicked()) s.out.clicked = f.srcloc;
        y += 2 + at_line->size.y;
    }
    return y - at.y;
}

// The content is drawn first to learn its height. The 18 added is the padding of 9 above, where
// the content starts, and 9 below.
float draw_test_card(Scene& s, const TestReport& report, ImVec2 pos, float width) {
    const TestCardLook look = test_card_look(s.theme, !report.failures.empty());
    FramedBox box(s.p);
    const float inner = std::max(1.0f, width - 24);
    const float height = test_report_content(s, report, ImVec2(pos.x + 12, pos.y + 9), inner, look) + 18;
    box.finish(s.p, kit::Rect{pos, {pos.x + width, pos.y + height}}, look.fill, theme::with_alpha(look.accent, 70), 8);
    return height;
}

// Copies the entry into a TestReport so that it can go through the same card as test_summary_card.
float draw_tests(Scene& s, const transcript::Tests& t, ImVec2 pos, float width) {
    TestReport report;
    report.passed = t.passed;
    report.total = t.total;
    report.text = t.text;
    report.failures = t.failures;
    return draw_test_card(s, report, pos, width);
}

float draw_notice(Scene& s, const transcript::Notice& n, ImVec2 pos, float width) {
    auto g = s.label(n.text, ui::text_style("proportional", 12.5f, s.theme.text_placeholder, true), width);
    s.draw(pos, *g);
    return g->size.y;
}

// Only errors use the index, for their ids. An alternative without a branch of its own ends in
// draw_notice, and that compiles only for what converts to a Notice.
float draw_entry(Scene& s, const TranscriptEntry& entry, std::size_t index, ImVec2 pos, float width) {
    return std::visit(
        [&](const auto& e) -> float {
            using T = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<T, transcript::Banner>) return draw_banner(s, e, pos, width);
            else if constexpr (std::is_same_v<T, transcript::Input>) return draw_input(s, e, pos, width);
            else if constexpr (std::is_same_v<T, transcript::Text>) return draw_text(s, e, pos, width);
            else if constexpr (std::is_same_v<T, transcript::Value>) return draw_value(s, e, pos, width);
            else if constexpr (std::is_same_v<T, transcript::Error>) return draw_error(s, e, index, pos, width);
            else if constexpr (std::is_same_v<T, transcript::Tests>) return draw_tests(s, e, pos, width);
            else return draw_notice(s, e, pos, width);
        },
        entry);
}

float draw_memory_pause(Scene& s, const MemoryPause& pause, ImVec2 pos, float width) {
    FramedBox box(s.p);
    const float inner = std::max(1.0f, width - 24);
    const ImVec2 at(pos.x + 12, pos.y + 10);
    auto glyph = s.label(kit::glyph(icons::kMemoryWarning), ui::text_style("icons-filled", 17, s.theme.warning));
    s.draw(at, *glyph);
    // Title, explanation and buttons share the column to the right of the glyph, so wrapped lines
    // don't run beneath it.
    const float x = at.x + glyph->size.x + 8, column = std::max(1.0f, inner - glyph->size.x - 8);
    float y = at.y;
    auto title = s.label(memory_pause_title(pause), ui::text_style("medium", 13.5f, s.theme.text), column);
    s.draw(ImVec2(x, y), *title);
    y += title->size.y + 4;
    auto why = s.label(
        "Recursion that never reaches its base case keeps using more memory. If your program really needs more, keep going.",
        ui::text_style("proportional", 12.5f, s.theme.text_muted), column);
    s.draw(ImVec2(x, y), *why);
    y += why->size.y + 4 + 6;

    const kit::WidgetPalette pal = widget_palette(s.theme);
    kit::Ui row(s.gui, s.p, kit::Rect{{x, y}, {x + column, y + 30}});
    row.id_base = kit::region::id("memory-pause");
    row.spacing = 8;
    row.row_height = 30;
    const kit::RegionResponse keep = kit::widgets::accent_button(pal, keep_going_label(pause)).show(row);
    const kit::RegionResponse stop = kit::widgets::toolbar_button(row, pal, std::nullopt, "Stop", false, true);
    // These buttons don't go through Scene::interact, so the clip has to be checked here. Without
    // it a button scrolled out of the view could still be pressed.
    if (keep.primary_clicked() && s.clip.contains(keep.pointer))
        s.out.memory = memory_choice::KeepGoing{raised_memory_limit(pause.limit)};
    if (stop.primary_clicked() && s.clip.contains(stop.pointer)) s.out.memory = memory_choice::Stop{};
    y += 30;
    const float height = y + 10 - pos.y;
    box.finish(s.p, kit::Rect{pos, {pos.x + width, pos.y + height}}, s.theme.warning_bg, s.theme.warning_border, 8);
    return height;
}

struct ScrollState {
    // How far the content's top lies above the view's top; 0 shows the beginning.
    float offset = 0;
    bool pinned = true;  // follows the end while new entries arrive
};

}  // namespace

std::string empty_transcript_hint(bool vim_mode) {
    if (vim_mode) return "Press F5 or the Run button to run the definitions, then evaluate expressions below.";
    return commands::shortcut_label("Press ⌘R to run the definitions, then evaluate expressions below.");
}

// The content's height is known only after drawing, so a frame is drawn at the offset it starts
// with and the offset is brought into range afterwards. The caller's heights and key are updated
// on the way.
TranscriptResult interactions_view(kit::GuiContext& gui, kit::Painter& painter, const kit::Rect& rect,
                                   std::uint32_t scroll_id, const TranscriptInput& in) {
    TranscriptResult out;
    ScrollState& scroll = gui.memory().get<ScrollState>(scroll_id);
    const float visible_h = std::max(0.0f, rect.height());
    // One wheel unit moves three font sizes. The result may leave the valid range until the clamp
    // below.
    scroll.offset -= kit::take_wheel(gui, rect).y * in.font.size * 3;
    const float width = std::max(1.0f, rect.width() - kScrollBarWidth - 4);

    const TranscriptHeightKey key{width, in.font.size, theme_fingerprint(in.theme), gui.fonts().builds()};
    if (!in.key || *in.key != key) {
        // With no heights left, each entry is laid out and measured again in this frame, including
        // those outside the view.
        in.heights.clear();
        in.key = key;
    }

    painter.push_clip(rect);
    Scene s{gui, painter, in.theme, in.font, rect, out};
    const float top = rect.min.y - scroll.offset;
    float y = top + 6;
    if (in.entries.empty()) {
        y += 8;
        auto hint = s.label(empty_transcript_hint(in.vim_mode),
                            ui::text_style("proportional", in.font.size, in.theme.text_placeholder), width);
        s.draw(ImVec2(rect.min.x, y), *hint);
        y += hint->size.y + kItemSpacing;
    }
    for (std::size_t i = 0; i < in.entries.size(); ++i) {
        if (i < in.heights.size()) {
            const float h = in.heights[i];
            // Only an entry with a known height can be passed over. A new one is laid out even
            // outside the view, because the positions after it depend on its height.
            if (y + h <= rect.min.y || y >= rect.max.y) {
                y += h + kItemSpacing;
                continue;
            }
        }
        const float h = std::max(0.0f, draw_entry(s, in.entries[i], i, ImVec2(rect.min.x, y), width));
        ++out.laid_out;
        if (i < in.heights.size()) in.heights[i] = h;
        else {
            // Entries are taken in order, so heights holds exactly i values here and the new one
            // lands at index i.
            in.heights.resize(i, 0.0f);
            in.heights.push_back(h);
        }
        y += h + kItemSpacing;
    }
    // The pause box follows the last entry and has no kept height, so it is laid out in each frame
    // that has one.
    if (in.memory_pause) y += draw_memory_pause(s, *in.memory_pause, ImVec2(rect.min.x, y), width) + kItemSpacing;
    y += 6;
    painter.pop_clip();

    // Measured from the scrolled top, so the offset cancels out. It includes the 6 above and the 6
    // below the entries.
    out.content_height = y - top;
    const float max_offset = std::max(0.0f, out.content_height - visible_h);
    if (in.scroll_to_end) scroll.pinned = true;
    else if (scroll.offset < max_offset - 1) scroll.pinned = false;
    const float before = scroll.offset;
    if (in.scroll_to_end || scroll.pinned) scroll.offset = max_offset;
    // If the content fits the view, max_offset is 0 and this returns the offset to the top.
    scroll.offset = std::clamp(scroll.offset, 0.0f, max_offset);
    // The entries above were painted at the earlier offset, so a changed one needs another frame
    // to show.
    if (scroll.offset != before) gui.repaint().request();
    if (scroll.offset >= max_offset - 1) scroll.pinned = true;

    if (max_offset > 0) {
        // The thumb's share of the track is the view's share of the content, but at least 24. A
        // view of 400 over content of 1600 gives a thumb of 100, and at offset 600 of 1200 it
        // starts 150 down.
        const float bar_h = std::max(24.0f, visible_h * visible_h / out.content_height);
        const float bar_y = rect.min.y + (visible_h - bar_h) * (scroll.offset / max_offset);
        const kit::Rect track{{rect.max.x - kScrollBarWidth, rect.min.y}, {rect.max.x, rect.max.y}};
        const kit::Rect thumb{{track.min.x + 1, bar_y}, {track.max.x - 1, bar_y + bar_h}};
        kit::RegionResponse r = kit::region::interact(gui, kit::region::id("transcript-bar", scroll_id), track);
        // The thumb has visible_h - bar_h to travel, so in a view of 400 over 1600 one pixel of
        // drag scrolls 1200 / 300 = 4. A view no higher than the thumb would make the divisor zero
        // or negative, so it takes no drag.
        if (r.dragging && visible_h > bar_h) {
            scroll.offset = std::clamp(scroll.offset + r.drag_delta.y * max_offset / (visible_h - bar_h), 0.0f, max_offset);
            scroll.pinned = scroll.offset >= max_offset - 1;
        }
        painter.rect_filled(thumb, 3,
                            ui::rgba(r.hovered || r.dragging ? in.theme.scrollbar_thumb_hover : in.theme.scrollbar_thumb));
    }
    return out;
}

// Draws one card with a result of its own. The caller's clicked is written only when a link was
// pressed, so a location it already holds otherwise stays. The height returned is the full one,
// even where the clip hides part of the card.
float test_summary_card(kit::GuiContext& gui, kit::Painter& painter, ImVec2 pos, const TestReport& report,
                        const Theme& theme, const highlight::Font& font, std::optional<Srcloc>& clicked, float width,
                        const kit::Rect& clip) {
    TranscriptResult out;
    Scene s{gui, painter, theme, font, clip, out};
    const float h = draw_test_card(s, report, pos, width);
    if (out.clicked) clicked = out.clicked;
    return h;
}

}  // namespace nv::racket_ui
