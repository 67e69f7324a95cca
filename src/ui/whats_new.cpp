/*
 * Turns release notes in a small markdown subset into a scrolled page with clickable links.
 * page_in_panel applies the wheel to a stored offset and calls show_page, which sorts the
 * releases, splits the notes with parse_blocks and each block's text with inline_runs, then lays
 * out and paints from top to bottom while advancing y. Links are recorded as character ranges
 * during that pass and tested against the pointer after it. The height measured in one frame sets
 * the scroll limit of the next, so a changed height requests another frame.
 */
#include "ui/whats_new.h"

#include <imgui.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "update/semver.h"
#include "kit/cursor.h"
#include "kit/input.h"
#include "kit/scroll_area.h"
#include "kit/text.h"
#include "ui/brand.h"
#include "ui/chrome_colors.h"
#include "ui/widgets.h"
#include "util/utf8.h"

namespace nv::whats_new {

// Copies the records but not their text: the views still point into the caller's strings. The
// comparison must be false for equal versions, both as std::stable_sort requires and to keep their
// stored order.
std::vector<Release> sorted(std::span<const Release> records) {
    std::vector<Release> out(records.begin(), records.end());
    std::stable_sort(out.begin(), out.end(), [](const Release& a, const Release& b) {
        return update::is_newer_version(a.version, b.version);
    });
    return out;
}

namespace {

// Returns a view into `s`, valid as long as its characters are; blank input gives an empty view.
std::string_view trim(std::string_view s) {
    constexpr std::string_view kSpace = " \t\r\n\f\v";
    const size_t a = s.find_first_not_of(kSpace);
    if (a == std::string_view::npos) return {};
    return s.substr(a, s.find_last_not_of(kSpace) - a + 1);
}

// An unsigned 32-bit decimal: digits only after an optional "+".
std::optional<std::uint32_t> list_number(std::string_view s) {
    if (s.starts_with('+')) s.remove_prefix(1);
    // std::all_of is true for an empty range, so a lone "+" has to be turned away by the emptiness
    // test.
    if (s.empty() || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    std::uint32_t v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // A number too large for 32 bits, such as 4294967296, fails here, and its line is then treated
    // as ordinary text.
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}

}  // namespace

// Works line by line: a line either opens a block or continues the one before. "# A", "text",
// "more", a blank line, "- x" and "  y" give the heading "A", the paragraph "text more" and the
// list item "x y". Indentation is trimmed away first, so nested lists come out flat.
std::vector<Block> parse_blocks(std::string_view notes) {
    std::vector<Block> blocks;
    bool after_blank = true;
    size_t start = 0;
    // The last line sets start to size + 1, which ends the loop. Notes ending in a newline yield
    // one more empty line, which adds no block.
    while (start <= notes.size()) {
        size_t nl = notes.find('\n', start);
        std::string_view line = notes.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
        start = nl == std::string_view::npos ? notes.size() + 1 : nl + 1;
        if (line.ends_with('\r')) line.remove_suffix(1);
        line = trim(line);
        if (line.empty()) {
            after_blank = true;
            continue;
        }
        // Kept before the flag is cleared, because the last branches need to know whether a blank
        // line came just before this one.
        const bool was_blank = after_blank;
        after_blank = false;
        // The markers include their space. As the line is already trimmed, a bare "#" or "-"
        // matches none of them and is read as text.
        if (line.starts_with("## ")) {
            blocks.push_back({Block::Kind::Heading2, std::nullopt, std::string(trim(line.substr(3)))});
        } else if (line.starts_with("### ")) {
            blocks.push_back({Block::Kind::Heading2, std::nullopt, std::string(trim(line.substr(4)))});
        } else if (line.starts_with("# ")) {
            blocks.push_back({Block::Kind::Heading1, std::nullopt, std::string(trim(line.substr(2)))});
        } else if (line.starts_with("- ") || line.starts_with("* ")) {
            blocks.push_back({Block::Kind::ListItem, std::nullopt, std::string(line.substr(2))});
        } else if (size_t dot = line.find(". "); dot != std::string_view::npos && list_number(line.substr(0, dot))) {
            // "3. Fix" becomes item 3 with the text "Fix". In "See 2. Fix" the part before the
            // first ". " is not a number, so the line stays text.
            blocks.push_back({Block::Kind::ListItem, list_number(line.substr(0, dot)), std::string(line.substr(dot + 2))});
        } else if (!was_blank && !blocks.empty() &&
                   (blocks.back().kind == Block::Kind::Paragraph || blocks.back().kind == Block::Kind::ListItem)) {
            // A line break inside a paragraph or list item becomes a single space. Text right
            // after a heading does not get here and starts its own paragraph.
            blocks.back().text += ' ';
            blocks.back().text += line;
        } else {
            blocks.push_back({Block::Kind::Paragraph, std::nullopt, std::string(line)});
        }
    }
    return blocks;
}

// Jumps from marker to marker and emits the text between them as plain runs. "a **b** `c`" gives
// plain "a ", bold "b", plain " " and code "c". Bold left open lasts to the end of this text and
// no further, since the flag is local to the call.
std::vector<Run> inline_runs(std::string_view text) {
    std::vector<Run> runs;
    bool bold = false;
    // Joins neighbouring plain text of equal weight, so a marker taken literally leaves no seam:
    // "a ` b" stays one run although it arrives in three pieces.
    auto plain = [&](std::string_view s) {
        if (s.empty()) return;
        if (!runs.empty() && runs.back().kind == Run::Kind::Plain && runs.back().bold == bold)
            runs.back().text += s;
        else
            runs.push_back({Run::Kind::Plain, std::string(s), bold, {}});
    };
    size_t i = 0;
    while (i < text.size()) {
        // npos is the largest size_t, so the minimum is the nearest marker, and is npos only when
        // none of the three is left.
        const size_t m = std::min({text.find("**", i), text.find('`', i), text.find('[', i)});
        if (m == std::string_view::npos) {
            plain(text.substr(i));
            break;
        }
        plain(text.substr(i, m - i));
        if (text.compare(m, 2, "**") == 0) {
            bold = !bold;
            i = m + 2;
        } else if (text[m] == '`') {
            const size_t close = text.find('`', m + 1);
            if (close == std::string_view::npos) {
                plain("`");
                i = m + 1;
            } else {
                // Everything up to the closing backtick is taken as it stands, including "**" and
                // "[". An empty pair of backticks yields no run.
                if (close > m + 1) runs.push_back({Run::Kind::Code, std::string(text.substr(m + 1, close - m - 1)), bold, {}});
                i = close + 1;
            }
        } else {
            const size_t mid = text.find("](", m + 1);
            const size_t end = mid == std::string_view::npos ? mid : text.find(')', mid + 2);
            std::string_view label = mid == std::string_view::npos ? std::string_view() : text.substr(m + 1, mid - m - 1);
            // A label containing another "[" makes the first bracket literal and the scan resume
            // right behind it: "[x [y](z)" gives plain "[x " and a link "y" to "z". The target
            // ends at the first ")".
            if (end != std::string_view::npos && label.find('[') == std::string_view::npos) {
                runs.push_back({Run::Kind::Link, std::string(label), bold, std::string(text.substr(mid + 2, end - mid - 2))});
                i = end + 1;
            } else {
                plain("[");
                i = m + 1;
            }
        }
    }
    return runs;
}

// The position of a piece decides its separator, not the character that stood there: pieces 0 to 2
// are joined by dots, later ones by spaces. "1-2" therefore becomes "1.2".
std::string version_label(std::string_view version) {
    std::string spaced(version);
    std::replace(spaced.begin(), spaced.end(), '-', ' ');
    std::replace(spaced.begin(), spaced.end(), '.', ' ');
    std::string out;
    size_t piece = 0, i = 0;
    while (i < spaced.size()) {
        const size_t sp = spaced.find(' ', i);
        std::string_view part = std::string_view(spaced).substr(i, sp == std::string::npos ? std::string::npos : sp - i);
        if (piece == 1 || piece == 2) out += '.';
        else if (piece > 2) out += ' ';
        out += part;
        ++piece;
        if (sp == std::string::npos) break;
        i = sp + 1;
    }
    return out;
}

kit::TextFormat code_span_format(kit::FontBank& fonts, std::string_view family, float size, float row, Color color,
                                 Color background) {
    constexpr float kCodeSize = 13.0f;
    kit::TextFormat f;
    f.family = "monospace";
    f.size = kCodeSize;
    f.color = ui::rgba(color);
    f.background = ui::rgba(background);
    // Scales the font's ascent from the size it was loaded at to the wanted size; without a usable
    // font, 0.8 of the size stands in.
    auto ascent = [&](std::string_view fam, float at) {
        const ImFont* font = fonts.font(fam, at);
        return font && font->FontSize > 0 ? font->Ascent * at / font->FontSize : at * 0.8f;
    };
    // The text's glyphs start (row - size) / 2 below the row's top and
    // stand on their ascent below that; the code glyphs must meet that
    // baseline. Placed from the row's bottom, a section starts half its
    // line height and half its size above it: the line height that puts
    // the code font's ascent on the text's baseline.
    const float text_baseline = (row - size) * 0.5f + ascent(family, size);
    f.align_bottom = true;
    // With row 23, size 14.5 and both ascents at 0.8 of the size, the text's baseline is at 4.25 +
    // 11.6 = 15.85 and the line height is 2 * (23 - 15.85 + 10.4) - 13 = 22.1. Checked back: 23 -
    // 11.05 - 6.5 + 10.4 = 15.85. The upper limit keeps a code span from asking for more height
    // than its row.
    f.line_height = std::clamp(2.0f * (row - text_baseline + ascent(f.family, kCodeSize)) - kCodeSize, 1.0f, row);
    return f;
}

// The limits take hold at panel widths of 264 and 744.
float column_width(float panel_width) { return std::clamp(panel_width - 64.0f, 200.0f, 680.0f); }

// The limits take hold at heights of 350 and 800.
float top_margin(float height) { return std::clamp(height * 0.08f, 28.0f, 64.0f); }

namespace {

// `family` views string literals set in style_of, so it can be held without a copy.
struct BlockStyle {
    float space_above, indent;
    std::string_view family;
    float size, row;
};

// The first block under a version label drops its space above, since the label already leaves 14
// points. List items keep their 6 points even when first.
BlockStyle style_of(const Block& b, bool first) {
    switch (b.kind) {
        case Block::Kind::Heading1: return {first ? 0.0f : 20.0f, 0, "semibold", 16.5f, 24.75f};
        case Block::Kind::Heading2: return {first ? 0.0f : 20.0f, 0, "semibold", 15.0f, 22.5f};
        case Block::Kind::Paragraph: return {first ? 0.0f : 12.0f, 0, "proportional", 14.5f, 23.0f};
        case Block::Kind::ListItem: break;
    }
    return {6.0f, 22.0f, "proportional", 14.5f, 23.0f};
}

// A half-open range counted in characters over the whole block, not in bytes, to match the indices
// exchanged with the galley.
struct LinkSpan {
    size_t begin, end;
    std::string target;
};
// Shares ownership of the layout, which must last until the hit test after all blocks are painted.
struct LinkBlock {
    ImVec2 pos;
    std::shared_ptr<const kit::Galley> galley;
    std::vector<LinkSpan> links;
};

}  // namespace

// `in.theme` must be set: it is dereferenced at once, while PageInput leaves it null by default.
PageOutput show_page(kit::GuiContext& gui, kit::Painter& p, const PageInput& in) {
    PageOutput out;
    const Theme& t = *in.theme;
    const ChromeColors chrome = ChromeColors::from_theme(t);
    kit::FontBank& fonts = gui.fonts();
    const kit::Rect& A = in.area;
    const float W = in.column;
    const float L = (A.min.x + A.max.x) * 0.5f - W * 0.5f, R = L + W;
    // Everything is placed relative to this line, so scrolling by 100 moves the whole page up by
    // 100.
    const float content_top = A.min.y - in.scroll;
    const float T = top_margin(A.height()) + content_top;

    // Header: logo, title, product and version.
    brand::paint_logo(gui, p, kit::Rect{{L, T}, {L + 33.8f, T + 52.0f}}, t.dark);
    const float tx = L + 33.8f + 16.0f;
    ui::widgets::paint_single_line_text(p, fonts, "What's New", ui::text_style("semibold", 26.0f, t.text), 1e9f, tx, T + 13.0f);
    ui::widgets::paint_single_line_text(p, fonts, std::string("Norvalen ") + std::string(in.running_version),
                                        ui::text_style("proportional", 14.5f, t.text_muted), 1e9f, tx, T + 39.0f);

    std::vector<LinkBlock> link_blocks;
    float y = T + 82.0f;
    const std::vector<Release> records = sorted(releases());
    for (size_t r = 0; r < records.size(); ++r) {
        if (r > 0) {
            // One pixel row across the column: a line between fractional
            // points would be split over two rows at half strength.
            const float sy = std::round(y + 14.0f);
            p.rect_filled(kit::Rect{{std::round(L), sy}, {std::round(R), sy + 1.0f}}, 0, ui::rgba(in.border));
            // y advances from its unrounded value, so snapping the line to a pixel does not shift
            // the text below.
            y += 40.0f;
        }
        const std::string label = version_label(records[r].version);
        auto vg = gui.labels().get(fonts, kit::LayoutJob::simple(label, ui::text_style("semibold", r == 0 ? 19.0f : 16.0f, t.text)));
        p.galley(ImVec2(L, y), *vg);
        // Compares the strings as they are: a running version spelled differently from the record
        // gets no pill.
        if (records[r].version == in.running_version) {
            auto bg = gui.labels().get(fonts, kit::LayoutJob::simple("Installed", ui::text_style("semibold", 11.5f, t.text_accent)));
            const float cy = y + vg->size.y * 0.5f, x0 = L + vg->size.x + 10.0f;
            const kit::Rect pill{{x0, cy - 10.0f}, {x0 + bg->size.x + 16.0f, cy + 10.0f}};
            p.rect_filled(pill, 10.0f, ui::rgba(theme::with_alpha(t.text_accent, 30)));
            p.galley(ImVec2(x0 + 8.0f, cy - bg->size.y * 0.5f), *bg);
        }
        y += vg->size.y + 14.0f;

        const std::vector<Block> blocks = parse_blocks(records[r].notes);
        for (size_t b = 0; b < blocks.size(); ++b) {
            const Block& block = blocks[b];
            const BlockStyle st = style_of(block, b == 0);
            y += st.space_above;
            const bool heading = block.kind == Block::Kind::Heading1 || block.kind == Block::Kind::Heading2;
            kit::LayoutJob job;
            job.wrap_width = W - st.indent;
            LinkBlock lb;
            // Counts the characters of every run, not just links, so spans index the block's full
            // text. In "See [docs](u)" the link covers 4 up to 8.
            size_t chars = 0;
            for (const Run& run : inline_runs(block.text)) {
                kit::TextFormat f;
                if (run.kind == Run::Kind::Code) {
                    // The family passed here is that of the surrounding text, whose baseline the
                    // code has to meet; the span itself stays monospace.
                    f = code_span_format(fonts, heading || run.bold ? "semibold" : st.family, st.size, st.row, t.text,
                                         chrome.hover);
                } else {
                    f = ui::text_style(heading || run.bold ? "semibold" : st.family, st.size,
                                    run.kind == Run::Kind::Link ? t.text_accent : t.text);
                    f.line_height = st.row;
                    f.underline = run.kind == Run::Kind::Link;
                }
                const size_t n = utf8::count_chars(run.text);
                if (run.kind == Run::Kind::Link) lb.links.push_back({chars, chars + n, run.target});
                chars += n;
                job.append(run.text, f);
            }
            auto g = gui.labels().get(fonts, std::move(job));
            const ImVec2 pos(L + st.indent, y);
            p.galley(pos, *g);
            if (block.kind == Block::Kind::ListItem) {
                // Centred on the first row, so the marker of a wrapped item stays beside its first
                // line.
                const float my = y + st.row * 0.5f;
                const kit::Rgba muted = ui::rgba(t.text_muted);
                if (!block.number) {
                    p.circle_filled(ImVec2(L + 8.0f, my), 2.6f, muted);
                } else {
                    const std::string marker = std::to_string(*block.number) + ".";
                    auto mg = gui.labels().get(fonts, kit::LayoutJob::simple(marker, ui::text_style("proportional", 14.5f, t.text_muted)));
                    // Right-aligned to L + 14, so the dots of "9." and "10." line up, 8 points
                    // before the text.
                    p.galley(ImVec2(L + 14.0f - mg->size.x, my - mg->size.y * 0.5f), *mg);
                }
            }
            if (!lb.links.empty()) {
                for (const LinkSpan& l : lb.links) {
                    const ImVec2 c = g->char_position(l.begin);
                    out.links.push_back({ImVec2(pos.x + c.x, pos.y + c.y), l.target});
                }
                lb.pos = pos;
                lb.galley = g;
                link_blocks.push_back(std::move(lb));
            }
            y += g->size.y;
        }
    }
    y += 48.0f;
    // Subtracting content_top takes the scroll offset out again; the top margin and the 48 points
    // below stay in.
    out.content_height = y - content_top;

    // Links: the first one under the pointer inside the page area.
    const ImVec2 mouse = ImGui::GetIO().MousePos;
    // Scrolled content can lie outside the area, where clipping hides it but its boxes still
    // exist. Testing the area first keeps hidden links from reacting.
    if (ImGui::IsMousePosValid(&mouse) && A.contains(mouse) && !gui.shielded(mouse)) {
        for (const LinkBlock& lb : link_blocks) {
            const kit::Rect box{lb.pos, {lb.pos.x + lb.galley->size.x, lb.pos.y + lb.galley->size.y}};
            if (!box.contains(mouse)) continue;
            const size_t index = lb.galley->index_at(ImVec2(mouse.x - lb.pos.x, mouse.y - lb.pos.y));
            auto it = std::find_if(lb.links.begin(), lb.links.end(),
                                   [&](const LinkSpan& l) { return l.begin <= index && index < l.end; });
            if (it == lb.links.end()) continue;
            out.over_link = true;
            gui.cursor().want(kit::CursorShape::Hand);
            // The click is only reported; opening the target is left to the caller.
            if (ImGui::IsMouseClicked(ImGuiMouseButton_Left)) out.open_url = it->target;
            break;
        }
    }
    return out;
}

namespace {
// `content` is the height measured in the previous frame. It starts at 0, so the page cannot
// scroll until it has been laid out once.
struct ScrollState {
    float offset = 0;
    float content = 0;
};
}  // namespace

PageOutput page_in_panel(kit::GuiContext& gui, kit::Painter& p, const kit::Rect& panel, uint32_t scroll_id,
                         const Theme& theme, Color border, std::string_view running_version) {
    ScrollState& st = gui.memory().get<ScrollState>(scroll_id);
    st.offset -= kit::take_wheel(gui, panel).y * 48.0f;
    const float max_offset = std::max(0.0f, st.content - panel.height());
    // Runs every frame, not only on wheel input, so the offset is also pulled back when the panel
    // grows or the content shrinks. Content 1000 high in a panel of 600 scrolls by at most 400.
    st.offset = std::clamp(st.offset, 0.0f, max_offset);
    PageInput in;
    in.area = panel;
    in.column = column_width(panel.width());
    in.scroll = st.offset;
    in.theme = &theme;
    in.border = border;
    in.running_version = running_version;
    p.push_clip(panel);
    PageOutput out = show_page(gui, p, in);
    p.pop_clip();
    if (out.content_height != st.content) {
        st.content = out.content_height;
        // The clamp above used the old height; another frame applies the new one without waiting
        // for input.
        gui.repaint().request();
    }
    return out;
}

}  // namespace nv::whats_new
