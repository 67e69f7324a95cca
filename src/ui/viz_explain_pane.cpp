/*
 * Lays out and paints the explanation of one step as a column of blocks and reports its height,
 * the object under the pointer and a click on the work toggle. visualizer_body moves y downward,
 * and each block starts where the one before it ended. Explanation text goes through a Flow, which
 * measures pieces into rows as they are added, then paints them in finish and returns the next
 * free y. All flows share one paint context, through which hover ids come in and the newly hovered
 * object goes out to the result. Nothing in the input is changed; the caller stores what comes
 * back.
 */
#include "ui/viz_explain_pane.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "app/viz_marks.h"
#include "kit/region.h"
#include "kit/text_style.h"
#include "kit/widgets.h"
#include "ui/chrome_colors.h"
#include "visualizer/rich_text.h"

namespace nv::racket_ui {

namespace {

namespace piece = visualizer::piece;
using visualizer::ExplainLine;
using visualizer::ExplainPiece;

// Rows of explanation pieces wrapped to a width: plain words and names
// wrap word by word, a piece on a ground stays whole. Laid out first, then
// painted row by row with the explainer's piece painter.
class Flow {
public:
    // Keeps references to the context, painter and gui, which must outlive the Flow. Nothing is
    // painted until finish is called.
    Flow(kit::GuiContext& gui, kit::Painter& p, const visualizer::ExplainPaintContext& ctx, ImVec2 at, float width,
         float row_gap)
        : gui_(gui), p_(p), ctx_(ctx), left_(at.x), y_(at.y), width_(width), row_gap_(row_gap) {}

    void add(const ExplainPiece& piece, float size, Color plain) {
        // Each word keeps the space after it, so widths add up to the full text: "a bc" becomes "a
        // " and "bc", and the second of two spaces becomes a token of its own. Empty text adds
        // nothing.
        auto word_by_word = [&](const std::string& text, auto make) {
            std::size_t from = 0;
            while (from < text.size()) {
                std::size_t end = text.find(' ', from);
                end = end == std::string::npos ? text.size() : end + 1;
                push(make(text.substr(from, end - from)), size, plain);
                from = end;
            }
        };
        if (const auto* w = std::get_if<piece::Plain>(&piece))
            word_by_word(w->text, [](std::string t) { return ExplainPiece{piece::Plain{std::move(t)}}; });
        else if (const auto* n = std::get_if<piece::Name>(&piece))
            word_by_word(n->text, [](std::string t) { return ExplainPiece{piece::Name{std::move(t)}}; });
        else
            push(piece, size, plain);
    }
    // A label of its own, not a piece: the bullet of a row of work.
    void add_label(std::string_view text, const kit::TextFormat& f) {
        auto g = gui_.labels().get(gui_.fonts(), kit::LayoutJob::simple(text, f));
        place(Token{std::nullopt, 0, {}, g->size, g});
    }

    // Paints the rows and returns the y below them. The gap follows the last row too, and without
    // rows the starting y comes back unchanged.
    float finish() {
        for (const Row& row : rows_) {
            // A row holding one piece wider than the wrap width gets a Ui as wide as the piece, so
            // it has room to be painted in full.
            kit::Ui ui(gui_, p_, kit::Rect{{left_, y_}, {left_ + std::max(width_, row.x), y_ + row.height}}, true);
            ui.row_height = row.height;
            for (const Token& t : row.tokens) {
                if (t.piece) {
                    visualizer::paint_rich_text(ctx_, ui, *t.piece, t.size, t.plain);
                } else {
                    const kit::Rect r = ui.allocate(t.extent);
                    p_.galley(r.min, *t.label);
                }
            }
            y_ += row.height + row_gap_;
        }
        // Empties the Flow, so a second call would not paint the same rows again.
        rows_.clear();
        return y_;
    }

private:
    // Either piece or label is set. A piece is styled again when painted and so keeps its size and
    // plain colour; a label carries its finished galley.
    struct Token {
        std::optional<ExplainPiece> piece;
        float size = 0;
        Color plain;
        ImVec2 extent{0, 0};
        std::shared_ptr<const kit::Galley> label;
    };
    struct Row {
        std::vector<Token> tokens;
        float x = 0, height = 0;
    };

    // Measures with the same context, size and colour that finish later hands to the painter. If
    // they differed, the rows would break at the wrong places.
    void push(ExplainPiece piece, float size, Color plain) {
        const visualizer::PieceStyle style = visualizer::piece_style(ctx_, piece, size, plain);
        auto g = gui_.labels().get(gui_.fonts(), kit::LayoutJob::simple(style.text, kit::text_style(style.family, style.size,
                                                                                           ui::rgba(style.colour))));
        place(Token{std::move(piece), size, plain, g->size, nullptr});
    }
    void place(Token t) {
        // A token moves to a new row when it would pass the width, unless the row is still empty;
        // an overlong piece thus gets its own row. At width 100 and x 80, a token of 20 still fits
        // and one of 30 wraps.
        if (rows_.empty() || (rows_.back().x > 0 && rows_.back().x + t.extent.x > width_)) rows_.emplace_back();
        Row& row = rows_.back();
        row.x += t.extent.x;
        // The tallest token sets the height, which is settled only when the row is full.
        row.height = std::max(row.height, t.extent.y);
        row.tokens.push_back(std::move(t));
    }

    kit::GuiContext& gui_;
    kit::Painter& p_;
    const visualizer::ExplainPaintContext& ctx_;
    float left_, y_, width_, row_gap_;
    std::vector<Row> rows_;
};

void add_line(Flow& flow, const ExplainLine& line, float size, Color colour) {
    for (const ExplainPiece& p : line) flow.add(p, size, colour);
}

}  // namespace

VizBodyResult visualizer_body(kit::GuiContext& gui, kit::Painter& p, ImVec2 at, float width, const VizBodyInput& in) {
    VizBodyResult out;
    const Theme& t = in.theme;
    const visualizer::Explanation& ex = in.explanation;
    // Stays at least 1, so a very narrow pane still gives a positive width.
    const float wrap = std::max(1.0f, width - 8);
    visualizer::ExplainPaintContext ctx = visualizer::ExplainPaintContext::from_theme(t, in.chrome.hover);
    ctx.object_colours = in.colours;
    ctx.recording = &in.recording;
    ctx.step = in.current;
    ctx.explain_hovered = in.explain_hover;
    ctx.diagram_hovered = in.diagram_hover;
    // Points into the result, so painting a piece under the pointer fills out.hovered without each
    // Flow having to return it.
    ctx.hover_out = &out.hovered;
    float y = at.y;

    // Kind and code.
    auto kind = gui.labels().get(gui.fonts(), kit::LayoutJob::simple(in.kind.text, kit::text_style("semibold", 10.5f, ui::rgba(in.kind.color))));
    // Label and code are centred on the taller of the two, so the header's height has to be known
    // before either is painted.
    float header = kind->size.y;
    if (!ex.code.empty()) {
        kit::TextFormat f = kit::text_style(kit::kMonospace, 12.5f, ui::rgba(t.text_muted));
        f.background = ui::rgba(in.chrome.hover);
        auto chip = gui.labels().get(gui.fonts(), kit::LayoutJob::simple(viz_code_chip(ex.code), f));
        header = std::max(header, chip->size.y);
        // The code is not wrapped; the clip cuts it off at the pane's right edge.
        p.push_clip(kit::Rect{{at.x, y}, {at.x + width, y + header}});
        p.galley(ImVec2(at.x + kind->size.x + 8, y + (header - chip->size.y) * 0.5f), *chip);
        p.pop_clip();
    }
    p.galley(ImVec2(at.x, y + (header - kind->size.y) * 0.5f), *kind);
    y += header + 6;

    // Headline, then its lines.
    Flow headline(gui, p, ctx, ImVec2(at.x, y), wrap, 4);
    add_line(headline, ex.headline, 15, t.text);
    // Added to the headline's own Flow, so it continues on the same row if there is room and wraps
    // word by word if not.
    if (in.truncated_at)
        headline.add(piece::Plain{fmt::format("  (recording stopped after {} steps)", *in.truncated_at)}, 13,
                     t.text_muted);
    // The last row's gap of 4 is already included, which makes 8 pixels before the lines.
    y = headline.finish() + 4;
    for (const ExplainLine& line : ex.lines) {
        // A Flow per line makes each line begin on a new row.
        Flow flow(gui, p, ctx, ImVec2(at.x, y), wrap, 3);
        add_line(flow, line, 13.5f, t.text_muted);
        y = flow.finish();
    }

    // The work behind the step.
    if (!ex.evals.empty()) {
        y += 4;
        const std::string text = fmt::format("{} Show the work ({})", in.work_open ? "\u25BC" : "\u25B6", ex.evals.size());
        auto toggle = gui.labels().get(gui.fonts(), kit::LayoutJob::simple(text, kit::text_style("medium", 12.5f, ui::rgba(t.text_accent))));
        const kit::Rect r{{at.x, y}, {at.x + toggle->size.x, y + toggle->size.y}};
        const kit::RegionResponse resp = kit::region::interact(gui, kit::region::id("viz-show-work"), r);
        if (resp.hovered) gui.cursor().want(kit::CursorShape::Hand);
        // Only reported: this frame still paints by in.work_open, and the caller flips it for the
        // next.
        out.toggle_work = resp.primary_clicked();
        p.galley(r.min, *toggle);
        y = r.max.y + 3;
        if (in.work_open) {
            for (const ExplainLine& line : ex.evals) {
                Flow flow(gui, p, ctx, ImVec2(at.x, y), wrap, 3);
                // The bullet takes up width in the first row only; wrapped rows start at the left
                // edge again, without an indent.
                flow.add_label(" •  ", kit::text_style(kit::kMonospace, 13, ui::rgba(t.terminal.ansi[5])));
                add_line(flow, line, 13, t.text_muted);
                y = flow.finish();
            }
        }
    }

    // What the program printed up to this step.
    const std::string shown = viz_output_tail(in.output);
    // Without output the heading is left out as well.
    if (!shown.empty()) {
        y += 8;
        auto heading = gui.labels().get(gui.fonts(), kit::LayoutJob::simple("OUTPUT SO FAR", kit::text_style("semibold", 10.5f, ui::rgba(t.text_placeholder))));
        p.galley(ImVec2(at.x, y), *heading);
        y += heading->size.y + 4;
        // The text wraps 20 pixels short of the width for 10 of padding on either side; the frame
        // adds 12 to its height, 6 above and 6 below.
        auto text = gui.labels().get(gui.fonts(), kit::LayoutJob::simple(shown, kit::text_style(kit::kMonospace, 12.5f, ui::rgba(t.text)),
                                                                       std::max(1.0f, width - 20)));
        const kit::Rect frame{{at.x, y}, {at.x + width, y + text->size.y + 12}};
        p.rect_filled(frame, 6, ui::rgba(theme::lerp_color(in.chrome.editor_fill, Color::rgb(0, 0, 0), 0.25f)));
        p.galley(ImVec2(at.x + 10, y + 6), *text);
        y = frame.max.y;
    }
    // Measured from the start given, so the scroll offset in at.y cancels out and the caller gets
    // the full content height.
    out.height = y - at.y;
    return out;
}

}  // namespace nv::racket_ui
