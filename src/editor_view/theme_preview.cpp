/*
 * Paints two fixed code samples with colours taken from a Theme, without running a lexer. The card
 * sample has a colour written next to each piece of text; the settings sample is coloured
 * character by character while counting bracket depth. The second is built in layers inside a
 * clip: background and border, indent guides, text, then caret. Nothing is kept between calls, so
 * a changed setting shows at the next paint.
 */
#include "editor_view/theme_preview.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>
#include <utility>
#include <vector>

#include "theme/chrome_colors.h"

namespace nv::theme {

namespace {

kit::Rgba rgba(Color c) { return kit::Rgba{c.r, c.g, c.b, c.a}; }

// Wraps around when the nesting is deeper than the palette: with 6 colours, depth 7 takes entry 1.
Color rainbow(const Theme& t, std::size_t k) {
    if (t.rainbow.empty()) return t.syntax.punctuation.color;  // themes the program builds never have none
    return t.rainbow[k % t.rainbow.size()];
}

kit::TextFormat mono(float size, Color c) {
    kit::TextFormat f;
    f.family = "monospace";
    f.size = size;
    f.color = rgba(c);
    return f;
}

// The indentation is held as a column and applied as an x offset, so text starts at its first
// visible character.
struct SampleLine {
    int column;
    std::string_view text;
};
constexpr std::array<SampleLine, 4> kSumSquares = {{
    {0, "(define (sum-squares lst)"},
    {2, "(for/fold ([acc 0])"},
    {12, "([x (in-list lst)])"},
    {4, "(+ acc (* x x))))"},
}};

// (column, depth) of each line's guides.
std::vector<std::pair<int, int>> guides_of(std::size_t line) {
    if (line == 0) return {};
    if (line == 1) return {{0, 0}};
    return {{0, 0}, {2, 1}};
}

}  // namespace

void paint_preview_fact(kit::Painter& p, kit::FontBank& fonts, const kit::Rect& r, const Theme& t) {
    p.rect_filled(r, 8.0f, rgba(t.editor_bg));
    const Syntax& s = t.syntax;
    auto R = [&](std::size_t k) { return rainbow(t, k); };
    // Spaces belong to the pieces, indentation included. Bracket colours are rainbow indices set
    // by hand, and with no Settings passed in they do not depend on the rainbow switch.
    const std::vector<std::vector<std::pair<std::string_view, Color>>> lines = {
        {{"(", R(0)}, {"define", s.keyword.color}, {" (", R(1)}, {"fact", s.function.color}, {" n", s.variable.color},
         {")", R(1)}},
        {{"  (", R(1)}, {"if", s.keyword.color}, {" (", R(2)}, {"zero?", s.function.color}, {" n", s.variable.color},
         {") ", R(2)}, {"1", s.number.color}},
        {{"      (", R(2)}, {"*", s.operator_.color}, {" n ", s.variable.color}, {"…", t.text_muted}, {"))", R(1)}},
        {{"; ", s.comment.color}, {"\"done\"", s.string.color}},
    };
    for (std::size_t i = 0; i < lines.size(); ++i) {
        kit::LayoutJob job;
        for (const auto& [text, color] : lines[i]) job.append(text, mono(10.5f, color));
        if (job.text.empty()) continue;
        auto g = kit::layout(fonts, std::move(job));
        // Lines step by a fixed 15 points and nothing clips them, so the caller's rectangle must
        // have room: the fourth line starts 55 points below its top.
        p.galley(ImVec2(r.min.x + 10.0f, r.min.y + 10.0f + 15.0f * static_cast<float>(i)), *g);
    }
}

kit::Rect paint_preview_sum_squares(kit::Ui& ui, const Theme& t, const Settings& settings, float size) {
    // At size 15 a line is 24 high and the whole sample 4 * 24 + 24 = 120, which leaves 12 points
    // above and below the text.
    const float h = std::round(size * 1.6f);
    const kit::Rect r = ui.allocate(ImVec2(ui.available.width(), 4.0f * h + 24.0f));
    kit::Painter& p = ui.painter;
    kit::FontBank& fonts = ui.gui.fonts();
    const ChromeColors chrome = ChromeColors::from_theme(t);
    p.rect_filled(r, 10.0f, rgba(t.editor_bg));
    p.rect_stroke(r, 10.0f, 1.0f, rgba(chrome.divider));
    // One point inside the frame, so guides and text cannot paint over the border.
    p.push_clip(kit::Rect{{r.min.x + 1.0f, r.min.y + 1.0f}, {r.max.x - 1.0f, r.max.y - 1.0f}});

    // The font is monospace, so the width of one letter serves as the column width for guides,
    // text and caret.
    const float w = kit::layout(fonts, kit::LayoutJob::simple("M", mono(size, t.editor_fg)))->size.x;
    const float left = r.min.x + 18.0f, top = r.min.y + 12.0f;
    const bool rb = settings.rainbow_brackets;
    // A negative depth is raised to 0 before the cast, which would otherwise turn it into a huge
    // index.
    auto bracket_color = [&](int depth) { return rb ? rainbow(t, static_cast<std::size_t>(std::max(depth, 0))) : t.syntax.punctuation.color; };

    for (std::size_t l = 0; l < kSumSquares.size(); ++l) {
        const float y0 = top + static_cast<float>(l) * h, y1 = y0 + h;
        const auto guides = guides_of(l);
        for (std::size_t g = 0; g < guides.size(); ++g) {
            const auto [c, d] = guides[g];
            const float x = left + static_cast<float>(c) * w;
            switch (settings.indent_style) {
                case IndentStyle::Lines: {
                    Color color = t.indent_guide;
                    // Rainbow guides follow the bracket colours, so with rainbow brackets off they
                    // fall back to the punctuation colour.
                    if (settings.rainbow_indent_guides)
                        color = with_alpha(rb ? rainbow(t, static_cast<std::size_t>(d)) : t.syntax.punctuation.color, 110);
                    // The half point puts a one-point line on the middle of a pixel column instead
                    // of across two.
                    const float lx = std::round(x) + 0.5f;
                    p.line(ImVec2(lx, y0), ImVec2(lx, y1), 1.0f, rgba(color));
                    break;
                }
                case IndentStyle::Highlights: {
                    // A band ends at the next guide or, for the last one, where the line's text
                    // begins. The third line, at column 12, gets bands 0 to 2 and 2 to 12.
                    const int next = g + 1 < guides.size() ? guides[g + 1].first : kSumSquares[l].column;
                    const Color base = rb ? rainbow(t, static_cast<std::size_t>(d)) : t.syntax.punctuation.color;
                    p.rect_filled(kit::Rect{{x, y0}, {left + static_cast<float>(next) * w, y1}}, 0.0f,
                                  rgba(with_alpha(base, t.dark ? 40 : 46)));
                    break;
                }
                case IndentStyle::Off: break;
            }
        }
    }

    // Runs on across the lines, since forms opened on one line close on a later one.
    int depth = 0;
    for (std::size_t l = 0; l < kSumSquares.size(); ++l) {
        kit::LayoutJob job;
        for (char ch : kSumSquares[l].text) {
            Color color = t.syntax.variable.color;
            if (ch == '(' || ch == '[') {
                // An opening bracket takes its colour before the count rises and a closing one
                // after it falls, so both ends of a pair match: the first bracket and the very
                // last both use depth 0.
                color = bracket_color(depth);
                ++depth;
            } else if (ch == ')' || ch == ']') {
                --depth;
                color = bracket_color(depth);
            }
            job.append(std::string_view(&ch, 1), mono(size, color));
        }
        if (job.text.empty()) continue;
        auto g = kit::layout(fonts, std::move(job));
        p.galley(ImVec2(left + static_cast<float>(kSumSquares[l].column) * w,
                        top + static_cast<float>(l) * h + (h - g->size.y) * 0.5f),
                 *g);
    }

    // Column 10 of the fourth line, right behind "acc", whose text starts at column 4.
    const float x0 = left + 10.0f * w, y0 = top + 3.0f * h;
    // A cursor colour that does not parse falls back to the theme's.
    const Color caret = settings.cursor_color ? parse_hex_color(*settings.cursor_color).value_or(t.cursor) : t.cursor;
    // The width applies to Bar, where it is centred on x0, and to Underline, where it grows
    // upwards; Block ignores it.
    const float th = std::clamp(settings.cursor_width, 1.0f, 8.0f);
    switch (settings.cursor_shape) {
        case CursorShape::Bar:
            p.rect_filled(kit::Rect{{x0 - th / 2, y0 + 3.0f}, {x0 + th / 2, y0 + h - 3.0f}}, 1.0f, rgba(caret));
            break;
        case CursorShape::Block:
            // Partly transparent because it is painted over the text, which has to stay readable
            // beneath it.
            p.rect_filled(kit::Rect{{x0, y0 + 2.0f}, {x0 + w, y0 + h - 2.0f}}, 2.0f, rgba(with_alpha(caret, 200)));
            break;
        case CursorShape::Underline:
            p.rect_filled(kit::Rect{{x0, y0 + h - 2.0f - th}, {x0 + w, y0 + h - 2.0f}}, 0.0f, rgba(caret));
            break;
    }
    p.pop_clip();
    return r;
}

}  // namespace nv::theme
