#include "ui/settings_view.h"

#include "kit/region.h"
#include "ui/chrome_colors.h"

namespace nv::settings_view {

bool toggle_switch(kit::Ui& ui, const Theme& theme, bool& on) {
    const kit::Rect r = ui.allocate({36, 20});
    const auto resp = kit::region::interact(ui.gui, ui.next_id(), r);
    const bool flipped = resp.primary_clicked();
    if (flipped) on = !on;
    const kit::Rgba track = on ? ui::rgba(theme.text_accent) : ui::rgba(theme.border);
    ui.painter.rect_filled(r, 10, track);
    const float knob_x = on ? r.max.x - 10 : r.min.x + 10;
    ui.painter.circle_filled({knob_x, r.min.y + 10}, 7, kit::Rgba::opaque(255, 255, 255));
    return flipped;
}

}  // namespace nv::settings_view
