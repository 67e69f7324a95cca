/*
 * Builds laid-out text and draws it, in popups beside the pointer and as single pieces in a row of
 * explanation text. The popup functions fill a PopupBody with labels and spaces; show_popup then
 * measures the body, draws a box of that size and paints the body inside it, so the body must be
 * complete by then. For an explanation piece, paint_rich_text asks piece_style for text, font and
 * colours, reserves the room and draws. An object piece under the pointer also reports its id
 * through the context and opens a popup of its own.
 */
#include "visualizer/rich_text.h"

#include <algorithm>

#include "kit/menu.h"
#include "kit/region.h"
#include "kit/text_style.h"
#include "theme/chrome_colors.h"

namespace nv::visualizer {

namespace {

kit::Rgba rgba(Color c) { return {c.r, c.g, c.b, c.a}; }

kit::LayoutJob one_label(std::string_view text, std::string_view family, float size, Color colour) {
    return kit::LayoutJob::simple(text, kit::text_style(family, size, rgba(colour)));
}

}  // namespace

// ---- popup bodies ----

void PopupBody::label(kit::LayoutJob job) {
    // The body shares ownership of the galley, so the size measured by size() is still that of the
    // text drawn by paint().
    auto g = gui_.labels().get(gui_.fonts(), std::move(job));
    // Inside a row the label joins the last item, the one begin_row added. Call space() only
    // outside a row: it adds an item too, and later labels of the row would join that one instead.
    if (in_row_ && !items_.empty())
        items_.back().labels.push_back(std::move(g));
    else
        items_.push_back(Item{{std::move(g)}, 0});
}

void PopupBody::begin_row() {
    // The empty item gives the row's first label something to join; a row that gets no labels adds
    // neither height nor a gap.
    items_.push_back(Item{});
    in_row_ = true;
}

void PopupBody::end_row() { in_row_ = false; }

void PopupBody::space(float points) { items_.push_back(Item{{}, points}); }

namespace {
constexpr float kRowGap = 8.0f;  // between the labels of a row
constexpr float kLineGap = 3.0f;  // between rows
}  // namespace

// The width is that of the widest item and the height is the sum of all. Two separate labels of 50
// by 15 and 80 by 15 give 80 by 33: 15, a line gap of 3, and 15.
ImVec2 PopupBody::size() const {
    ImVec2 out{0, 0};
    for (std::size_t i = 0; i < items_.size(); ++i) {
        const Item& it = items_[i];
        float w = 0, h = it.space;
        for (std::size_t k = 0; k < it.labels.size(); ++k) {
            w += it.labels[k]->size.x + (k ? kRowGap : 0);
            h = std::max(h, it.labels[k]->size.y);
        }
        out.x = std::max(out.x, w);
        // A gap follows an item only if it has labels and is not the last. Label, space of 4,
        // label, with 15-point labels, is therefore 15 + 3 + 4 + 15 = 37 high.
        out.y += h + (i + 1 < items_.size() && !it.labels.empty() ? kLineGap : 0);
    }
    return out;
}

// Walks the items with the same height and gap rules as size(); change both together, or the text
// no longer fits the box measured for it.
void PopupBody::paint(kit::Painter& painter, ImVec2 at) const {
    float y = at.y;
    for (std::size_t i = 0; i < items_.size(); ++i) {
        const Item& it = items_[i];
        float x = at.x, h = it.space;
        for (std::size_t k = 0; k < it.labels.size(); ++k) {
            painter.galley({x, y}, *it.labels[k]);
            x += it.labels[k]->size.x + kRowGap;
            h = std::max(h, it.labels[k]->size.y);
        }
        y += h + (i + 1 < items_.size() && !it.labels.empty() ? kLineGap : 0);
    }
}

void show_popup(kit::GuiContext& gui, const PopupBody& body, const Theme& theme, ImVec2 pointer) {
    // Without this an empty body would still show a box made of padding alone.
    if (body.items().empty()) return;
    const ChromeColors chrome = ChromeColors::from_theme(theme);
    const ImVec2 inner = body.size();
    // The padding is 8 points at each side and 6 above and below; the offset given to body.paint
    // below must stay half of these sums.
    const ImVec2 size{inner.x + 16, inner.y + 12};
    const kit::Rect box =
        kit::menu::place_at({pointer.x + 12, pointer.y + 18}, size, kit::Rect{{0, 0}, ImGui::GetIO().DisplaySize});
    // Drawing order matters from here on: the shadow lies under the fill, and the border and text
    // go over it.
    kit::Painter p = kit::Painter::for_layer(kit::Layer::Foreground, &gui.fonts());
    p.shadow(box, 6.0f, 16.0f, {0, 4}, rgba(chrome.shadow));
    p.rect_filled(box, 6.0f, rgba(chrome.popup));
    p.rect_stroke(box, 6.0f, 1.0f, rgba(chrome.border));
    body.paint(p, {box.min.x + 8, box.min.y + 6});
}

// ---- popup contents ----

std::vector<ColouredText> text_run_pieces(const VizRecording& recording, const VizRef& value, std::uint64_t step,
                                          const Theme& theme) {
    // The same colouring as program text in the diagram's zones.
    return coloured_code(theme, recording.value_text(value, step, 90));
}

void draw_text_run(PopupBody& body, const VizRecording& recording, const VizRef& value, std::uint64_t step,
                   const Theme& theme) {
    // All pieces go into one job, so the text wraps as a whole; a label for each piece would put
    // each on a line of its own.
    kit::LayoutJob job;
    job.wrap_width = 420;
    for (const ColouredText& piece : text_run_pieces(recording, value, step, theme))
        job.append(piece.text, kit::text_style(kit::kMonospace, 12.5f, rgba(piece.colour)));
    body.label(std::move(job));
}

void value_popup(PopupBody& body, const VizRecording& recording, const VizRef& value, std::uint64_t step,
                 const Theme& theme) {
    draw_text_run(body, recording, value, step, theme);
}

void struct_popup_row(PopupBody& body, const std::string& name, const Theme& theme, const VizRef& value,
                      const VizRecording& recording, std::uint64_t step) {
    const auto* prim = std::get_if<VizPrimRef>(&value);
    // The empty primitive is shown as a plain word; other values are described as they stand at
    // the given step.
    const std::string text = prim && prim->k == "empty" ? "empty" : recording.describe_ref(value, step);
    body.begin_row();
    body.label(one_label(name, kit::kProportional, 12.5f, theme.text_muted));
    body.label(one_label(text, kit::kProportional, 12.5f, theme.text));
    body.end_row();
}

void struct_popup(PopupBody& body, const VizRecording& recording, std::uint64_t id, std::uint64_t step,
                  const Theme& theme, const VizObject& object) {
    // The struct's printed text comes first, then a small space, its name as a heading, and one
    // row per field in stored order.
    draw_text_run(body, recording, VizObjectRef{id}, step, theme);
    body.space(4);
    body.label(one_label(object.name.value_or("struct"), "semibold", 12.5f, theme.syntax.keyword.color));
    for (const auto& [name, value] : object.fields) struct_popup_row(body, name, theme, value, recording, step);
}

void object_piece_tooltip(PopupBody& body, const std::string& text, Color colour) {
    body.label(one_label(text, kit::kProportional, 12.5f, colour));
}

// ---- explanation pieces ----

ExplainPaintContext ExplainPaintContext::from_theme(const Theme& theme, Color code_background) {
    // Only colours and the theme pointer are set here. The recording, step, object colours,
    // hovered ids and hover_out keep their defaults until the caller fills them in. The theme is
    // kept by address, so it must outlive the context.
    ExplainPaintContext c;
    c.text = theme.text;
    c.value = theme.text_accent;
    c.answer_no = theme.error;
    c.answer_yes = theme.success;
    c.name = theme.syntax.variable.color;
    c.random = theme.terminal.ansi[5];
    c.code_background = code_background;
    c.theme = &theme;
    return c;
}

PieceStyle piece_style(const ExplainPaintContext& ctx, const ExplainPiece& piece, float size, Color plain) {
    // The background is exactly as large as the laid-out text, so these spaces are what keeps the
    // characters off its left and right edges.
    const auto padded = [](const std::string& t) { return " " + t + " "; };
    return std::visit(
        [&](const auto& p) -> PieceStyle {
            using T = std::decay_t<decltype(p)>;
            if constexpr (std::is_same_v<T, piece::Plain>) {
                return {p.text, std::string(kit::kProportional), size, plain, std::nullopt};
            } else if constexpr (std::is_same_v<T, piece::Name>) {
                return {p.text, "medium", size, ctx.name, std::nullopt};
            } else if constexpr (std::is_same_v<T, piece::Code>) {
                return {padded(p.text), std::string(kit::kMonospace), size - 1, ctx.text, ctx.code_background};
            } else if constexpr (std::is_same_v<T, piece::Quote>) {
                return {padded(p.text), std::string(kit::kMonospace), size - 1, ctx.text, at_alpha(ctx.random, 56)};
            } else if constexpr (std::is_same_v<T, piece::Value>) {
                return {padded(p.text), std::string(kit::kMonospace), size - 1, ctx.text, at_alpha(ctx.value, 40)};
            } else if constexpr (std::is_same_v<T, piece::Object>) {
                // An object without a colour of its own takes the general value colour.
                auto it = ctx.object_colours.find(p.id);
                const Color base = it == ctx.object_colours.end() ? ctx.value : it->second;
                // An unset hovered id equals no object id, so nothing is highlighted then.
                // Hovering the object in either the diagram or the explanation doubles the
                // background alpha from 55 to 110.
                const bool hot = ctx.diagram_hovered == p.id || ctx.explain_hovered == p.id;
                return {padded(p.text), std::string(kit::kMonospace), size - 1, ctx.text,
                        at_alpha(base, hot ? 110 : 55)};
            } else {
                // This branch takes whatever alternative is left, and compiles only if that has a
                // `yes` member; a new kind of piece needs its own branch above.
                return {p.yes ? "Yes" : "No", "semibold", size, p.yes ? ctx.answer_yes : ctx.answer_no, std::nullopt};
            }
        },
        piece);
}

kit::Rect paint_rich_text(const ExplainPaintContext& ctx, kit::Ui& ui, const ExplainPiece& piece, float size,
                          Color plain) {
    const PieceStyle style = piece_style(ctx, piece, size, plain);
    auto g = ui.gui.labels().get(ui.gui.fonts(), one_label(style.text, style.family, style.size, style.colour));
    // The room is reserved before drawing because the background needs its rectangle and must be
    // drawn beneath the text.
    const kit::Rect r = ui.allocate(g->size);
    if (style.background) ui.painter.rect_filled(r, 4.0f, rgba(*style.background));
    ui.painter.galley(r.min, *g);
    if (const auto* object = std::get_if<piece::Object>(&piece)) {
        const ImVec2 pointer = ImGui::GetIO().MousePos;
        // An object reacts only if the pointer position is valid, lies on the piece, is not
        // shielded, and the piece is visible in its Ui.
        if (ImGui::IsMousePosValid(&pointer) && r.contains(pointer) && !ui.gui.shielded(pointer) &&
            ui.visible(r)) {
            // The id is written on a hit and never cleared here, so the caller has to reset it to
            // notice that the pointer has left.
            if (ctx.hover_out) *ctx.hover_out = object->id;
            // Without a recording there is no text to show, but the hover has already been
            // reported.
            if (ctx.recording) {
                PopupBody body(ui.gui);
                object_piece_tooltip(body, ctx.recording->value_text(VizObjectRef{object->id}, ctx.step, 90),
                                     ctx.text);
                if (ctx.theme) show_popup(ui.gui, body, *ctx.theme, pointer);
            }
        }
    }
    return r;
}

}  // namespace nv::visualizer
