#include "ui/viz_explain_pane.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "app/viz_marks.h"
#include "kit/menu.h"
#include "kit/region.h"
#include "kit/widgets.h"
#include "ui/chrome_colors.h"
#include "editor_view/chrome_style.h"

namespace nv::racket_ui {

namespace {

namespace piece = visualizer::piece;
using visualizer::ExplainLine;
using visualizer::ExplainPiece;

kit::TextFormat format(std::string_view family, float size, kit::Rgba color) {
    kit::TextFormat f;
    f.family = std::string(family);
    f.size = size;
    f.color = color;
    return f;
}

// One label of a wrapped row: a word of plain text, or a whole piece.
struct Token {
    std::shared_ptr<const kit::Galley> galley;
    std::optional<std::uint64_t> object;  // the heap object it stands for
};

// The label of a piece, by its kind: program text and values in the
// monospace family on a tinted ground, objects in their diagram colour,
// stronger while the object is hovered here or in the diagram.
kit::TextFormat piece_format(const VizBodyInput& in, const ExplainPiece& p, float size, Color plain) {
    const Theme& t = in.theme;
    const kit::Rgba text = ui::rgba(t.text);
    const float mono = size - 1;
    return std::visit(
        [&](const auto& x) -> kit::TextFormat {
            using T = std::decay_t<decltype(x)>;
            kit::TextFormat f;
            if constexpr (std::is_same_v<T, piece::Plain>) {
                f = format("proportional", size, ui::rgba(plain));
            } else if constexpr (std::is_same_v<T, piece::Name>) {
                f = format("medium", size, ui::rgba(t.syntax.variable.color));
            } else if constexpr (std::is_same_v<T, piece::Code>) {
                f = format(kit::kMonospace, mono, text);
                f.background = ui::rgba(in.chrome.hover);
            } else if constexpr (std::is_same_v<T, piece::Quote>) {
                f = format(kit::kMonospace, mono, text);
                f.background = ui::rgba(theme::with_alpha(t.terminal.ansi[5], 56));
            } else if constexpr (std::is_same_v<T, piece::Value>) {
                f = format(kit::kMonospace, mono, text);
                f.background = ui::rgba(theme::with_alpha(t.text_accent, 40));
            } else if constexpr (std::is_same_v<T, piece::Object>) {
                f = format(kit::kMonospace, mono, text);
                const auto c = in.colours.find(x.id);
                const bool hot = in.diagram_hover == x.id || in.explain_hover == x.id;
                f.background = ui::rgba(theme::with_alpha(c == in.colours.end() ? t.text_accent : c->second, hot ? 110 : 55));
            } else {
                f = format("semibold", size, ui::rgba(x.yes ? t.success : t.error));
            }
            return f;
        },
        p);
}

std::string piece_label(const ExplainPiece& p) {
    if (const auto* a = std::get_if<piece::Answer>(&p)) return a->yes ? "Yes" : "No";
    if (std::holds_alternative<piece::Plain>(p) || std::holds_alternative<piece::Name>(p))
        return visualizer::explain::piece_text(p);
    std::string out = " ";
    out += visualizer::explain::piece_text(p);
    out += ' ';
    return out;
}

// Rows of labels wrapped to a width, painted once laid out so that the
// labels of a row share its baseline.
class Flow {
public:
    Flow(kit::GuiContext& gui, kit::Painter& p, ImVec2 at, float width, float row_gap)
        : gui_(gui), p_(p), left_(at.x), y_(at.y), width_(width), row_gap_(row_gap) {}

    void add(const std::string& text, const kit::TextFormat& f, std::optional<std::uint64_t> object) {
        // Words of plain text wrap one by one; a piece on a ground stays whole.
        if (f.background.transparent()) {
            std::size_t from = 0;
            while (from < text.size()) {
                std::size_t end = text.find(' ', from);
                end = end == std::string::npos ? text.size() : end + 1;
                push(text.substr(from, end - from), f, object);
                from = end;
            }
        } else {
            push(text, f, object);
        }
    }

    // Paints the rows; reports the object of the label under the pointer.
    float finish(const VizBodyInput& in, std::optional<std::uint64_t>& hovered) {
        const kit::menu::Style style = widget_palette(in.theme).menu;
        std::uint32_t n = 0;
        for (const auto& row : rows_) {
            float ascent = 0, height = 0;
            for (const auto& [x, t] : row.tokens) {
                ascent = std::max(ascent, t.galley->rows.empty() ? 0.0f : t.galley->rows[0].ascent);
                height = std::max(height, t.galley->size.y);
            }
            for (const auto& [x, t] : row.tokens) {
                const float a = t.galley->rows.empty() ? 0.0f : t.galley->rows[0].ascent;
                const ImVec2 at(x, y_ + ascent - a);
                p_.galley(at, *t.galley);
                if (!t.object) continue;
                const kit::Rect r{at, {at.x + t.galley->size.x, at.y + t.galley->size.y}};
                const kit::RegionResponse resp = kit::region::interact(gui_, kit::region::id("viz-piece", ++n), r);
                if (!resp.hovered) continue;
                hovered = t.object;
                kit::menu::tooltip(gui_, resp,
                                   in.recording.value_text(VizObjectRef{*t.object}, in.current, 90), style);
            }
            y_ += height + row_gap_;
        }
        rows_.clear();
        return y_;
    }

private:
    struct Row {
        std::vector<std::pair<float, Token>> tokens;
        float x = 0;
    };

    void push(std::string_view text, const kit::TextFormat& f, std::optional<std::uint64_t> object) {
        auto g = gui_.labels().get(gui_.fonts(), kit::LayoutJob::simple(text, f));
        if (rows_.empty()) rows_.emplace_back();
        if (rows_.back().x > 0 && rows_.back().x + g->size.x > width_) rows_.emplace_back();
        Row& row = rows_.back();
        row.tokens.emplace_back(left_ + row.x, Token{std::move(g), object});
        row.x += row.tokens.back().second.galley->size.x;
    }

    kit::GuiContext& gui_;
    kit::Painter& p_;
    float left_, y_, width_, row_gap_;
    std::vector<Row> rows_;
};

void add_line(Flow& flow, const VizBodyInput& in, const ExplainLine& line, float size, Color colour) {
    for (const ExplainPiece& p : line) {
        const auto* o = std::get_if<piece::Object>(&p);
        flow.add(piece_label(p), piece_format(in, p, size, colour), o ? std::optional(o->id) : std::nullopt);
    }
}

}  // namespace

VizBodyResult visualizer_body(kit::GuiContext& gui, kit::Painter& p, ImVec2 at, float width, const VizBodyInput& in) {
    VizBodyResult out;
    const Theme& t = in.theme;
    const visualizer::Explanation& ex = in.explanation;
    const float wrap = std::max(1.0f, width - 8);
    float y = at.y;

    // Kind and code.
    auto kind = gui.labels().get(gui.fonts(), kit::LayoutJob::simple(in.kind.text, format("semibold", 10.5f, ui::rgba(in.kind.color))));
    float header = kind->size.y;
    if (!ex.code.empty()) {
        kit::TextFormat f = format(kit::kMonospace, 12.5f, ui::rgba(t.text_muted));
        f.background = ui::rgba(in.chrome.hover);
        auto chip = gui.labels().get(gui.fonts(), kit::LayoutJob::simple(viz_code_chip(ex.code), f));
        header = std::max(header, chip->size.y);
        p.push_clip(kit::Rect{{at.x, y}, {at.x + width, y + header}});
        p.galley(ImVec2(at.x + kind->size.x + 8, y + (header - chip->size.y) * 0.5f), *chip);
        p.pop_clip();
    }
    p.galley(ImVec2(at.x, y + (header - kind->size.y) * 0.5f), *kind);
    y += header + 6;

    // Headline, then its lines.
    Flow headline(gui, p, ImVec2(at.x, y), wrap, 4);
    add_line(headline, in, ex.headline, 15, t.text);
    if (in.truncated_at)
        headline.add(fmt::format("  (recording stopped after {} steps)", *in.truncated_at),
                     format("proportional", 13, ui::rgba(t.text_muted)), std::nullopt);
    y = headline.finish(in, out.hovered) + 4;
    for (const ExplainLine& line : ex.lines) {
        Flow flow(gui, p, ImVec2(at.x, y), wrap, 3);
        add_line(flow, in, line, 13.5f, t.text_muted);
        y = flow.finish(in, out.hovered);
    }

    // The work behind the step.
    if (!ex.evals.empty()) {
        y += 4;
        const std::string text = fmt::format("{} Show the work ({})", in.work_open ? "\u25BC" : "\u25B6", ex.evals.size());
        auto toggle = gui.labels().get(gui.fonts(), kit::LayoutJob::simple(text, format("medium", 12.5f, ui::rgba(t.text_accent))));
        const kit::Rect r{{at.x, y}, {at.x + toggle->size.x, y + toggle->size.y}};
        const kit::RegionResponse resp = kit::region::interact(gui, kit::region::id("viz-show-work"), r);
        if (resp.hovered) gui.cursor().want(kit::CursorShape::Hand);
        out.toggle_work = resp.primary_clicked();
        p.galley(r.min, *toggle);
        y = r.max.y + 3;
        if (in.work_open) {
            for (const ExplainLine& line : ex.evals) {
                Flow flow(gui, p, ImVec2(at.x, y), wrap, 3);
                flow.add(" •  ", format(kit::kMonospace, 13, ui::rgba(t.terminal.ansi[5])), std::nullopt);
                add_line(flow, in, line, 13, t.text_muted);
                y = flow.finish(in, out.hovered);
            }
        }
    }

    // What the program printed up to this step.
    const std::string shown = viz_output_tail(in.output);
    if (!shown.empty()) {
        y += 8;
        auto heading = gui.labels().get(gui.fonts(), kit::LayoutJob::simple("OUTPUT SO FAR", format("semibold", 10.5f, ui::rgba(t.text_placeholder))));
        p.galley(ImVec2(at.x, y), *heading);
        y += heading->size.y + 4;
        auto text = gui.labels().get(gui.fonts(), kit::LayoutJob::simple(shown, format(kit::kMonospace, 12.5f, ui::rgba(t.text)),
                                                                       std::max(1.0f, width - 20)));
        const kit::Rect frame{{at.x, y}, {at.x + width, y + text->size.y + 12}};
        p.rect_filled(frame, 6, ui::rgba(theme::lerp_color(in.chrome.editor_fill, Color::rgb(0, 0, 0), 0.25f)));
        p.galley(ImVec2(at.x + 10, y + 6), *text);
        y = frame.max.y;
    }
    out.height = y - at.y;
    return out;
}

}  // namespace nv::racket_ui
