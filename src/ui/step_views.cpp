/*
 * Drawing and input helpers for panels that show steps of code: fixed panel areas, a start button,
 * a spinner, scrolling, code boxes with inline pictures, and key and focus handling. The drawing
 * functions paint straight away at the position given, and code_box, pane_header and wrapped_text
 * return the height they used so that a caller can stack them. Scrolling is a pair: begin_scroll
 * gives the offset to draw with, and end_scroll takes the height that was drawn and stores it for
 * the next begin_scroll.
 */
#include "ui/step_views.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>

#include "app/stepper_nav.h"
#include "editor_view/inline_images.h"
#include "kit/region.h"
#include "kit/scroll_area.h"
#include "kit/text.h"
#include "kit/text_style.h"
#include "theme/color.h"
#include "ui/chrome_colors.h"

namespace nv::racket_ui::step_views {

namespace {

// Each picture character of the text, with the picture it stands for.
template <class F>
void each_picture(std::string_view text, const std::map<char32_t, PngImage>& images, F&& f) {
    // Counts characters, not bytes, because code_box uses it as a caret position in the laid-out
    // text.
    std::size_t index = 0;
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        // The lead byte gives the length of the UTF-8 sequence, and the mask below keeps its
        // payload bits. For E2 82 AC the length is 3 and the mask 0x0F, so the value goes 2, 130,
        // 8364 (U+20AC).
        const std::size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        char32_t cp = len == 1 ? c : c & (0x3F >> (len - 1));
        // The second bound stops a sequence cut off by the end of the text from reading past it.
        for (std::size_t k = 1; k < len && i + k < text.size(); ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        if (auto it = images.find(cp); it != images.end()) f(index, it->second);
        i += len;
        ++index;
    }
}

}  // namespace

kit::Rect toolbar_rect(const kit::Rect& panel) {
    return kit::Rect{{panel.min.x + 6, panel.min.y + 4}, {panel.max.x - 6, panel.min.y + 38}};
}

// Starts below the toolbar, which ends at 38, and the separator at 42.5. In a panel too small for
// the margins the maximum is held at the minimum, so the size becomes zero and not negative: a
// panel 50 high gives a body of height 0.
kit::Rect body_rect(const kit::Rect& panel) {
    return kit::Rect{{panel.min.x + 12, panel.min.y + 52},
                     {std::max(panel.min.x + 12, panel.max.x - 12), std::max(panel.min.y + 52, panel.max.y - 8)}};
}

void separator(kit::Painter& p, const kit::Rect& panel, kit::Rgba color) {
    const float y = panel.min.y + 42.5f;
    p.line(ImVec2(panel.min.x, y), ImVec2(panel.max.x, y), 1, color);
}

bool start_button(kit::GuiContext& gui, kit::Painter& p, const Theme& theme, const kit::Rect& panel,
                  std::string_view id, std::string_view label, ImVec2 size, bool hand_cursor) {
    // The button is centred 64 points below the middle of the panel, which leaves the middle
    // itself free.
    const ImVec2 c((panel.min.x + panel.max.x) * 0.5f, (panel.min.y + panel.max.y) * 0.5f + 64);
    const kit::Rect r{{c.x - size.x * 0.5f, c.y - size.y * 0.5f}, {c.x + size.x * 0.5f, c.y + size.y * 0.5f}};
    const kit::RegionResponse resp = kit::region::interact(gui, kit::region::id(id), r);
    const Color fill = resp.hovered ? theme::lerp_color(theme.text_accent, Color::rgb(255, 255, 255), 0.1f)
                                    : theme.text_accent;
    p.rect_filled(r, 8, ui::rgba(fill));
    auto g = gui.labels().get(gui.fonts(),
                              kit::LayoutJob::simple(label, kit::text_style("medium", 13.5f, kit::Rgba::opaque(255, 255, 255))));
    p.galley(ImVec2(c.x - g->size.x * 0.5f, c.y - g->size.y * 0.5f), *g);
    if (resp.hovered && hand_cursor) gui.cursor().want(kit::CursorShape::Hand);
    return resp.primary_clicked();
}

void spinner(kit::GuiContext& gui, kit::Painter& p, ImVec2 centre, kit::Rgba color) {
    const double t = gui.time();
    for (int k = 0; k < 8; ++k) {
        // Eight dots an eighth of a turn apart, turning at 6 radians a second, or about one turn a
        // second. Opacity rises from 40 for the first to 255 for the last, which leads the motion,
        // so the others look like its fading tail.
        const double a = t * 6.0 + k * (2 * M_PI / 8);
        const auto alpha = static_cast<std::uint8_t>(40 + 215 * (k / 7.0));
        p.circle_filled(ImVec2(centre.x + 9 * static_cast<float>(std::cos(a)), centre.y + 9 * static_cast<float>(std::sin(a))),
                        2, kit::with_alpha(color, alpha));
    }
    // Asks for the next frame, without which the spinner would stand still when nothing else
    // causes a repaint.
    gui.repaint().request_after(0.05);
}

// The state lives in the gui's memory under `id`, so each scrolled area needs its own. The limit
// uses the content height stored by the last end_scroll: content 500 in a body 200 high allows
// offsets from 0 to 300.
Scroll& begin_scroll(kit::GuiContext& gui, const kit::Rect& body, std::uint32_t id, float step) {
    Scroll& s = gui.memory().get<Scroll>(id);
    s.offset -= kit::take_wheel(gui, body).y * step;
    s.offset = std::clamp(s.offset, 0.0f, std::max(0.0f, s.content - body.height()));
    return s;
}

void end_scroll(kit::GuiContext& gui, Scroll& s, const kit::Rect& body, float content_height) {
    s.content = content_height;
    const float max_offset = std::max(0.0f, content_height - body.height());
    // The content may have shrunk since the offset was clamped. This frame is already drawn with
    // the old offset, so the corrected one needs another repaint to show.
    if (s.offset > max_offset) {
        s.offset = max_offset;
        gui.repaint().request();
    }
}

float code_box(kit::GuiContext& gui, kit::Painter& p, const Theme& theme, ImVec2 at, float width, const CodeBox& box) {
    kit::LayoutJob job = highlight::highlight_code(box.text, theme, box.font, box.ranges, box.tint);
    job.wrap_width = std::max(1.0f, width - 20);
    const bool pictures = box.images && !box.images->empty();
    if (pictures) highlight::layout_job_galley(job, *box.images, box.line_height);
    // Laid out before anything is painted, because the height of the background depends on the
    // wrapped text.
    auto g = kit::layout(gui.fonts(), std::move(job));
    const kit::Rect r{at, {at.x + width, at.y + g->size.y + 2 * box.margin_y}};
    if (box.fill) p.rect_filled(r, box.rounding, *box.fill);
    const ImVec2 origin(at.x + box.margin_x, at.y + box.margin_y);
    p.galley(origin, *g);
    if (pictures) {
        each_picture(box.text, *box.images, [&](std::size_t index, const PngImage& picture) {
            // The caret after the character marks the right end of the picture's place; the
            // picture ends 2 points before it and extends leftwards, centred on the line.
            const auto [cmin, cmax] = g->caret_rect(index + 1);
            const float h = box.line_height;
            const float w = step_image_width(picture.width, picture.height, h);
            const float right = origin.x + cmin.x - 2;
            const float cy = origin.y + (cmin.y + cmax.y) * 0.5f;
            const kit::Rect ir{{right - w, cy - h * 0.5f}, {right, cy + h * 0.5f}};
            const std::string uri = inline_images::embedded_uri(gui, picture);
            const auto id = gui.images().find(uri);
            // A picture without an image or texture is skipped; this leaves only the callback, and
            // the rest of the box is still drawn.
            if (!id) return;
            const auto tex = gui.images().texture(*id);
            if (!tex) return;
            p.image(reinterpret_cast<ImTextureID>(*tex), ir);
            const ImVec2 mouse = ImGui::GetIO().MousePos;
            if (!ir.contains(mouse) || gui.shielded(mouse)) return;
            // The picture enlarged under itself, over everything else.
            const float scale = step_preview_scale(picture.width, picture.height);
            const ImVec2 at(ir.min.x, ir.max.y + 6);
            const kit::Rect preview{at, {at.x + picture.width * scale, at.y + picture.height * scale}};
            kit::Painter top = kit::Painter::for_layer(kit::Layer::Foreground, &gui.fonts());
            top.image(reinterpret_cast<ImTextureID>(*tex), preview);
        });
    }
    // Painted last, so that it veils the text and the inline pictures; the enlarged preview is on
    // the foreground layer.
    if (box.dim)
        p.rect_filled(kit::Rect{{origin.x - 2, origin.y - 2}, {origin.x + g->size.x + 2, origin.y + g->size.y + 2}}, 4,
                      *box.dim);
    return r.height();
}

float pane_header(kit::GuiContext& gui, kit::Painter& p, const Theme& theme, ImVec2 at, std::string_view label,
                  kit::Rgba dot) {
    auto g = gui.labels().get(gui.fonts(),
                              kit::LayoutJob::simple(label, kit::text_style("semibold", 11.5f, ui::rgba(theme.text_placeholder))));
    const float h = std::max(g->size.y, 8.0f);
    const float cy = at.y + h * 0.5f;
    // Both edges are rounded to 1/32 of a point and shift alike, so the dot stays 8 high; a
    // rounding of 4 makes it a circle.
    p.rect_filled(kit::Rect{{at.x, std::round((cy - 4) * 32) / 32}, {at.x + 8, std::round((cy + 4) * 32) / 32}}, 4, dot);
    p.galley(ImVec2(at.x + 14, cy - g->size.y * 0.5f), *g);
    return h;
}

float wrapped_text(kit::GuiContext& gui, kit::Painter& p, ImVec2 at, std::string_view text, std::string_view family,
                   float size, kit::Rgba color, float width) {
    // The width is kept at 1 or more, so a narrow panel cannot pass a zero or negative wrap width.
    auto g = kit::layout(gui.fonts(), kit::LayoutJob::simple(text, kit::text_style(family, size, color), std::max(1.0f, width)));
    p.galley(at, *g);
    return g->size.y;
}

// Skips events that something else has consumed and does not consume any itself. If both arrows
// went down in one frame, Left wins.
ArrowKey arrow_pressed(kit::GuiContext& gui) {
    bool left = false, right = false;
    for (std::size_t i = 0; i < gui.events().size(); ++i) {
        const auto* k = std::get_if<kit::KeyEvent>(&gui.events().at(i));
        if (!k || !k->down || gui.events().consumed(i)) continue;
        if (k->key == SDLK_LEFT) left = true;
        if (k->key == SDLK_RIGHT) right = true;
    }
    return left ? ArrowKey::Left : right ? ArrowKey::Right : ArrowKey::None;
}

// Reacts to the press of button 0, not its release, and only inside the panel. A press over a
// button leaves the focus where it is.
void drop_focus_on_click(kit::GuiContext& gui, const kit::Rect& panel, bool over_button) {
    if (over_button || gui.focused() == 0) return;
    for (std::size_t i = 0; i < gui.events().size(); ++i) {
        const auto* b = std::get_if<kit::PointerButtonEvent>(&gui.events().at(i));
        if (b && b->down && b->button == 0 && panel.contains(b->pos)) {
            gui.surrender_focus(gui.focused());
            return;
        }
    }
}

}  // namespace nv::racket_ui::step_views
