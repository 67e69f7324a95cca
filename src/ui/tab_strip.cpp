#include "ui/tab_strip.h"

#include <algorithm>
#include <numeric>

#include "app/documents.h"
#include "ui/chrome_colors.h"
#include "kit/icons.h"
#include "kit/region.h"
#include "ui/widgets.h"
#include "util/utf8.h"

namespace nv::chrome {

namespace tabs {

std::vector<kit::Rect> layout(const kit::Rect& band, const std::vector<float>& widths) {
    std::vector<kit::Rect> out;
    out.reserve(widths.size());
    float avail = band.width() - 2 * kInset - kSpacing * static_cast<float>(widths.empty() ? 0 : widths.size() - 1);
    float total = std::accumulate(widths.begin(), widths.end(), 0.0f);
    float scale = total > avail && total > 0 ? std::max(0.0f, avail) / total : 1.0f;
    float x = band.min.x + kInset;
    const float top = band.min.y + 6.0f, bottom = band.max.y - 4.0f;
    for (float w : widths) {
        float tw = std::clamp(w * scale, std::min(kMinWidth, w), kMaxWidth);
        out.push_back(kit::Rect{{x, top}, {x + tw, bottom}});
        x += tw + kSpacing;
    }
    return out;
}

}  // namespace tabs

namespace {

constexpr float kPadLeft = 12.0f, kCloseSize = 18.0f, kPadRight = 8.0f, kTitleGap = 8.0f;

}  // namespace

void tab_strip(App& app, kit::GuiContext& gui, kit::Painter& p, const kit::Rect& rect) {
    const ChromeColors chrome = ChromeColors::from_theme(app.theme);
    const Theme& t = app.theme;
    kit::TextFormat title;
    title.family = "medium";
    title.size = 13.0f;

    std::vector<std::string> names;
    std::vector<float> widths;
    names.reserve(app.documents.size());
    for (const OpenDocument& d : app.documents) {
        names.push_back(app::document_display_name(d));
        float w = ui::widgets::single_line_size(gui.fonts(), names.back(), title).x;
        widths.push_back(kPadLeft + w + kTitleGap + kCloseSize + kPadRight);
    }
    std::vector<kit::Rect> rects = tabs::layout(rect, widths);

    p.push_clip(rect);
    p.line(ImVec2(rect.min.x, rect.max.y - 0.5f), ImVec2(rect.max.x, rect.max.y - 0.5f), 1.0f, ui::rgba(chrome.divider));
    tabs::Action action;
    for (size_t i = 0; i < rects.size(); ++i) {
        const kit::Rect& r = rects[i];
        if (r.min.x >= rect.max.x) break;
        const bool active = i == app.active;
        kit::Rect close{{r.max.x - kPadRight - kCloseSize, (r.min.y + r.max.y - kCloseSize) * 0.5f},
                       {r.max.x - kPadRight, (r.min.y + r.max.y + kCloseSize) * 0.5f}};
        // The close button is asked first so that its click is its own.
        kit::RegionResponse cr = kit::region::interact(gui, kit::region::id("editor-tab-close", static_cast<uint32_t>(i)), close);
        kit::RegionResponse tr = kit::region::interact(gui, kit::region::id("editor-tab", static_cast<uint32_t>(i)), r);
        const bool hovered = tr.hovered || cr.hovered;
        if (active) p.rect_filled(r, 8.0f, ui::rgba(chrome.selected));
        else if (hovered) p.rect_filled(r, 8.0f, ui::rgba(chrome.hover));

        title.color = ui::rgba(active ? t.text : t.text_muted);
        float max_w = close.min.x - kTitleGap - (r.min.x + kPadLeft);
        ui::widgets::paint_single_line_text(p, gui.fonts(), names[i], title, max_w, r.min.x + kPadLeft,
                                            (r.min.y + r.max.y) * 0.5f);

        const bool dirty = app::has_unsaved_changes(app.documents[i]);
        ImVec2 cc((close.min.x + close.max.x) * 0.5f, (close.min.y + close.max.y) * 0.5f);
        if (hovered || (active && !dirty)) {
            if (cr.hovered) p.rect_filled(close, 5.0f, ui::rgba(chrome.pressed));
            kit::TextFormat icon;
            icon.family = "icons";
            icon.size = 14.0f;
            icon.color = ui::rgba(cr.hovered ? t.text : t.text_muted);
            std::string g;
            utf8::append(g, icons::kClose);
            ui::widgets::paint_centered_text(p, gui.fonts(), g, icon, cc);
        } else if (dirty) {
            p.circle_filled(cc, 4.0f, ui::rgba(t.text_accent));
        }
        if (cr.hovered || tr.hovered) gui.cursor().want(kit::CursorShape::Hand);

        if (cr.primary_clicked() || tr.middle_clicked()) action = {tabs::Action::Kind::Close, i};
        else if (tr.primary_clicked()) action = {tabs::Action::Kind::Activate, i};
    }
    p.pop_clip();

    switch (action.kind) {
        case tabs::Action::Kind::Activate:
            app.active = action.index;
            app.documents[action.index].editor.focus_requested = true;
            break;
        case tabs::Action::Kind::Close: app.close_document(app.documents[action.index].id, false); break;
        case tabs::Action::Kind::None: break;
    }
}

}  // namespace nv::chrome
