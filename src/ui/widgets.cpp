/*
 * Measures and paints single lines of text, each helper laying out a job from one_line and using
 * the resulting size, so text measured with the same arguments takes the same room when painted.
 */
#include "ui/widgets.h"

#include <algorithm>

namespace nv::ui::widgets {

namespace {

// Callers may pass what is left of a row after other text, which can be negative; that counts as
// zero width.
kit::LayoutJob one_line(std::string_view text, const kit::TextFormat& format, float max_width) {
    kit::LayoutJob job = kit::LayoutJob::simple(text, format, std::max(0.0f, max_width));
    job.max_rows = 1;
    return job;
}

}  // namespace

ImVec2 single_line_size(kit::FontBank& fonts, std::string_view text, const kit::TextFormat& format, float max_width) {
    return layout(fonts, one_line(text, format, max_width))->size;
}

float paint_single_line_text(kit::Painter& painter, kit::FontBank& fonts, std::string_view text, const kit::TextFormat& format,
                             float max_width, float x, float center_y) {
    auto galley = layout(fonts, one_line(text, format, max_width));
    painter.galley(ImVec2(x, center_y - galley->size.y * 0.5f), *galley);
    return galley->size.x;
}

void paint_centered_text(kit::Painter& painter, kit::FontBank& fonts, std::string_view text, const kit::TextFormat& format,
                         ImVec2 center) {
    auto galley = layout(fonts, one_line(text, format, std::numeric_limits<float>::infinity()));
    painter.galley(ImVec2(center.x - galley->size.x * 0.5f, center.y - galley->size.y * 0.5f), *galley);
}

}  // namespace nv::ui::widgets
