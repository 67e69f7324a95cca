/*
 * Runs a modal language chooser one frame at a time, editing a working State that reaches the
 * application only on acceptance. host moves the State out of app.overlay, paints the scrim and
 * box, and calls show, which draws the language list, then the selected language's details, the
 * buttons, and last the teachpack popup. Changes go straight into the State and the verdict into a
 * shared optional outcome. host takes Escape and Enter only after the widgets have run, so presses
 * they consumed are gone by then. Without an outcome the State returns to the overlay for the next
 * frame.
 */
#include "ui/language_dialog.h"

#include <SDL_keycode.h>
#include <imgui.h>

#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

#include "app/commands.h"
#include "editor_view/chrome_style.h"
#include "kit/contrast.h"
#include "kit/focus_chain.h"
#include "kit/icons.h"
#include "kit/menu.h"
#include "kit/region.h"
#include "kit/scroll_area.h"
#include "kit/text.h"
#include "ui/chrome_colors.h"
#include "ui/settings_view.h"
#include "ui/widgets.h"

namespace nv::language_dialog {

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();

kit::Rgba rgba(Color c) { return ui::rgba(c); }

// Consumes every press of `key` in this frame's input, whatever the
// modifiers; true when there was one.
bool take_presses(kit::EventList& events, std::initializer_list<int> keys) {
    // The scan goes on after a hit, so two presses of the same key in one frame are both consumed.
    // Releases are passed over and stay in the list.
    bool any = false;
    events.for_each_unconsumed([&](std::size_t i, const kit::InputEvent& e) {
        const auto* k = std::get_if<kit::KeyEvent>(&e);
        if (!k || !k->down) return;
        if (std::find(keys.begin(), keys.end(), k->key) == keys.end()) return;
        events.consume(i);
        any = true;
    });
    return any;
}

// The dialog's focus order: the language list, the details, then the
// strip's buttons.
namespace rank {
// Every switch, Remove button and the "Add teachpack…" box share Details. The strip adds OK before
// Cancel and Revert because it is laid out from the right, so the order comes from these values
// and not from the order of the calls.
enum : int { List, Details, Revert, Cancel, Ok };
}  // namespace rank

// Holds the keyboard focus while none of the dialog's widgets has it.
constexpr std::uint32_t kDialogFocus = 0x1a0d1a10;

using kit::FocusChain;
using kit::ScrollArea;

struct Colors {
    kit::Rgba text, muted, placeholder, accent, success, divider, hover, pressed, popup, border;
    // The selected list row: the popup fill a little toward the accent.
    kit::Rgba selected_row;
    kit::Rgba accent_hover;
};

Colors colors_of(const Theme& theme, const ChromeColors& chrome) {
    // The values are matched to the fields of Colors by position, so a field added or moved there
    // has to be added or moved here too. The last two are blends of 12 percent: a channel of 100
    // drawn toward white ends near 119.
    return {rgba(theme.text),    rgba(theme.text_muted), rgba(theme.text_placeholder), rgba(theme.text_accent),
            rgba(theme.success), rgba(chrome.divider),   rgba(chrome.hover),           rgba(chrome.pressed),
            rgba(chrome.popup),  rgba(chrome.border),
            rgba(theme::lerp_color(chrome.popup, theme.text_accent, 0.12f)),
            rgba(theme::lerp_color(theme.text_accent, Color{255, 255, 255, 255}, 0.12f))};
}

// A label wrapped at the area's width; the layout moves past it.
void wrapped_label(kit::Ui& ui, std::string_view text, const kit::TextFormat& format) {
    // The floor of one point keeps the wrap width positive when the area has shrunk to nothing.
    const float width = std::max(1.0f, ui.available.width());
    auto galley = kit::layout(ui.gui.fonts(), kit::LayoutJob::simple(text, format, width));
    const kit::Rect r = ui.allocate(galley->size);
    ui.painter.galley(r.min, *galley);
}

kit::TextFormat body(kit::GuiContext& gui, kit::Rgba color) {
    const kit::TextStyle& s = gui.text_styles().body;
    return kit::TextFormat{s.family, s.size, color};
}

// A plain button: the label in the text colour on the hover fill.
struct ButtonLook {
    // The three colours have no defaults, so each look names them. Designated initializers must
    // follow the order of these fields. family is only a view, so its text has to outlive the
    // look; string literals do.
    kit::Rgba fill, hover_fill, text;
    float height = 32, padding = 14, text_size = 13.5f, rounding = 7;
    std::string_view family = "medium";
};

// Measures with the same font and padding that paint_button draws with, so pass both the same
// look. A label 60 points wide gives a button of 60 + 2 * 14 = 88 by 32 with the default look.
ImVec2 button_size(kit::GuiContext& gui, std::string_view label, const ButtonLook& look) {
    const ImVec2 t = ui::widgets::single_line_size(gui.fonts(), label,
                                                   kit::TextFormat{std::string(look.family), look.text_size, look.text});
    return ImVec2(t.x + 2 * look.padding, look.height);
}

kit::RegionResponse paint_button(kit::GuiContext& gui, kit::Painter& p, std::uint32_t id, const kit::Rect& r,
                                 std::string_view label, const ButtonLook& look) {
    // The hit test comes before the painting because the fill depends on this frame's hover.
    kit::RegionResponse resp = kit::region::interact(gui, id, r);
    p.rect_filled(r, look.rounding, resp.hovered ? look.hover_fill : look.fill);
    ui::widgets::paint_centered_text(p, gui.fonts(), label,
                                     kit::TextFormat{std::string(look.family), look.text_size, look.text},
                                     ImVec2((r.min.x + r.max.x) / 2, (r.min.y + r.max.y) / 2));
    if (resp.hovered) gui.cursor().want(kit::CursorShape::Hand);
    return resp;
}

// The 32-bit FNV-1a hash; the unsigned arithmetic wraps by design. The cast to unsigned char keeps
// bytes above 127 from being sign-extended, which would make the result depend on the platform's
// char.
std::uint32_t salt_of(std::string_view text) {
    std::uint32_t h = 2166136261u;
    for (char c : text) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
    return h;
}

// focus may be null, and then the row takes no part in keyboard focus and area is not used. flag
// already holds the new value when the function returns true.
bool switch_row_in(kit::Ui& ui, const Theme& theme, std::string_view label, bool& flag, FocusChain* focus,
                   ScrollArea* area) {
    const kit::TextFormat format = body(ui.gui, rgba(theme.text));
    const ImVec2 text = ui::widgets::single_line_size(ui.gui.fonts(), label, format);
    const float h = std::max(20.0f, text.y);
    const kit::Rect row_rect = ui.allocate(ImVec2(36 + 6 + text.x, h));
    kit::Ui row(ui.gui, ui.painter, row_rect, true);
    row.row_height = h;
    // The label's hash sets this row's widget ids apart from its neighbours', and the focus id
    // below uses the same hash. Two switches with the same label would therefore share a focus id.
    row.id_base = salt_of(label);
    // Centres the 20 point high switch in the row: with text 24 points high it runs from 2 to 22.
    // This is the rect given to the focus chain, so the label is not part of it.
    const kit::Rect knob{{row_rect.min.x, row_rect.min.y + (h - 20) / 2},
                         {row_rect.min.x + 36, row_rect.min.y + (h + 20) / 2}};
    bool flipped = settings_view::toggle_switch(row, theme, flag);
    row.space(6);
    const kit::Rect lr = row.allocate(text);
    ui::widgets::paint_single_line_text(ui.painter, ui.gui.fonts(), label, format, kInf, lr.min.x,
                                        (lr.min.y + lr.max.y) / 2);
    if (focus && focus->add(rank::Details, kit::region::id("lang-switch", salt_of(label)), knob, 10, area)) {
        flag = !flag;
        flipped = true;
    }
    ui.space(2);
    return flipped;
}

// ---- the list ----------------------------------------------------------------

void language_list(kit::Ui& ui, const Colors& c, State& state, std::optional<bool>& outcome, FocusChain& focus,
                   ScrollArea& area) {
    kit::GuiContext& gui = ui.gui;
    kit::Painter& p = ui.painter;
    std::string_view previous_heading;
    for (const LanguageGroup& g : groups()) {
        // Only the previous group is compared, so groups under one heading must be adjacent or the
        // heading is printed again. As the comparison starts from an empty view, a first group
        // without a heading prints none.
        if (g.heading != previous_heading) {
            ui.space(8);
            wrapped_label(ui, g.heading, kit::TextFormat{"semibold", 11, c.placeholder});
        }
        previous_heading = g.heading;
        if (!g.subheading.empty()) wrapped_label(ui, g.subheading, kit::TextFormat{"medium", 12.5f, c.muted});
        for (Language l : g.languages) {
            const kit::Rect r = ui.allocate(ImVec2(std::max(0.0f, ui.available.width() - 6), 50));
            // The id comes from the language itself, so a language listed in two groups would give
            // two rows with one id.
            const std::uint32_t id = kit::region::id("lang-row", static_cast<std::uint32_t>(l));
            const kit::RegionResponse resp = kit::region::interact(gui, id, r);
            if (resp.hovered) gui.cursor().want(kit::CursorShape::Hand);
            const bool selected = l == state.language;
            const float cy = (r.min.y + r.max.y) / 2;
            const ImVec2 mark(r.min.x + 18, cy);
            if (selected) {
                p.rect_filled(r, 9, c.selected_row);
                p.rect_stroke(r, 9, 1, kit::with_alpha(c.accent, 120));
                p.circle_stroke(mark, 7, 1.5f, c.accent);
                p.circle_filled(mark, 4, c.accent);
            } else {
                if (resp.hovered) p.rect_filled(r, 9, c.hover);
                p.circle_stroke(mark, 7, 1.5f, c.placeholder);
            }
            ui::widgets::paint_single_line_text(p, gui.fonts(), display_name(l), kit::TextFormat{"medium", 14, c.text},
                                                r.width() - 44, r.min.x + 36, r.min.y + 16);
            ui::widgets::paint_single_line_text(p, gui.fonts(), description(l),
                                                kit::TextFormat{"proportional", 12, c.muted}, r.width() - 44,
                                                r.min.x + 36, r.min.y + 35);
            const bool activated = focus.add(rank::List, id, r, 9, &area);
            // The outcome is only read after show returns, so a switch made just below in the same
            // frame is still part of what gets accepted.
            if (resp.double_clicked()) outcome = true;
            // The guard makes a click on the current language do nothing, so switch_language runs
            // only for a real change.
            if ((resp.primary_clicked() || activated) && !selected) switch_language(state, l);
        }
    }
}

// ---- the details pane ------------------------------------------------------------

// The "Add teachpack…" box: drawn with the pane, its popup after the rest of
// the dialog so that it lies on top.
struct TeachpackMenu {
    // Keeps its default while entries is empty; add_teachpack_menu returns before reading it in
    // that case.
    kit::RegionResponse button;
    bool activated = false;
    // The popup's rows have this order, and the index of the chosen row is looked up here.
    std::vector<TeachpackEntry> entries;
};

// The id made from this name ties together the box, its popup and the close call in host; all
// three must use the same name.
constexpr std::string_view kAddTeachpackMenu = "add-teachpack";

// Reports a removal through `removal` and leaves the vector alone, because the caller is still
// looping over it.
void teachpack_row(kit::Ui& ui, const Colors& c, std::string_view name, std::size_t index,
                   std::optional<std::size_t>& removal, FocusChain& focus, ScrollArea& area) {
    kit::GuiContext& gui = ui.gui;
    const kit::TextFormat icon{"icons", 16, c.accent};
    const kit::TextFormat text{"proportional", 13, c.text};
    const ButtonLook small{.fill = c.hover, .hover_fill = c.pressed, .text = c.text, .height = 22, .padding = 8, .text_size = 12.5f,
                           .rounding = 5, .family = "proportional"};
    const ImVec2 tsize = ui::widgets::single_line_size(gui.fonts(), name, text);
    const ImVec2 bsize = button_size(gui, "Remove", small);
    // Icon 16, gap 8, name, gap 10, button: the name starts at 24, and after a name 100 points
    // wide the button starts at 134. The offsets below repeat these numbers and must change with
    // them.
    const kit::Rect row = ui.allocate(ImVec2(16 + 8 + tsize.x + 10 + bsize.x, 26));
    const float cy = (row.min.y + row.max.y) / 2;
    ui::widgets::paint_centered_text(ui.painter, gui.fonts(), kit::glyph(icons::kTeachpack), icon,
                                     ImVec2(row.min.x + 8, cy));
    ui::widgets::paint_single_line_text(ui.painter, gui.fonts(), name, text, kInf, row.min.x + 24, cy);
    const float bx = row.min.x + 24 + tsize.x + 10;
    const kit::Rect b{{bx, cy - bsize.y / 2}, {bx + bsize.x, cy + bsize.y / 2}};
    // The id follows the position, not the teachpack: after a removal the row that moves up takes
    // over the id.
    const std::uint32_t id = kit::region::id("lang-teachpack-remove", static_cast<std::uint32_t>(index));
    const bool clicked = paint_button(gui, ui.painter, id, b, "Remove", small).primary_clicked();
    // The focus call stands first because || stops at the first true operand. With clicked in
    // front, the button would be missing from the focus chain in the frame of a click.
    if (focus.add(rank::Details, id, b, 5, &area) || clicked) removal = index;
}

void stepper_hint(kit::Ui& ui, const Colors& c, float width) {
    ui.space(12);
    // The position is read before the space is allocated, since the band is painted first and the
    // layout moves past it at the end.
    const float x = ui.cursor.x, y = ui.cursor.y, r = x + width;
    kit::Painter& p = ui.painter;
    p.rect_filled({{x, y}, {r, y + 44}}, 8, kit::with_alpha(c.success, 26));
    ui::widgets::paint_centered_text(p, ui.gui.fonts(), kit::glyph(icons::kStepperHint),
                                     kit::TextFormat{"icons", 18, c.success}, ImVec2(x + 18, y + 22));
    // The text starts at 36 and may be width - 44 wide, so it stops 8 points short of the right
    // edge: at 392 in a band of 400.
    ui::widgets::paint_single_line_text(p, ui.gui.fonts(), commands::shortcut_label("Supports the algebraic stepper (⇧⌘E)"),
                                        kit::TextFormat{"proportional", 13, c.text}, width - 44, x + 36, y + 22);
    ui.allocate(ImVec2(r - x, 44));
}

TeachpackMenu language_details(kit::Ui& ui, const kit::Rect& rect, State& state, const Theme& theme,
                               const Colors& c, FocusChain& focus, ScrollArea& area) {
    TeachpackMenu menu;
    kit::GuiContext& gui = ui.gui;
    const float width = rect.width() - 8;
    // Narrows the layout itself, so that everything placed below, wrapped labels included, keeps
    // to this width. In a dialog 880 wide the pane is 438 and the content 430.
    ui.available.max.x = ui.available.min.x + width;
    const Language lang = state.language;
    TeachingSettings& s = state.settings;

    ui.space(4);
    wrapped_label(ui, display_name(lang), kit::TextFormat{"semibold", 16, c.text});
    wrapped_label(ui, description(lang), body(gui, c.muted));
    ui.space(10);

    if (lang == Language::Module) {
        wrapped_label(ui,
                      "The first line of the file selects the language, e.g. #lang racket, #lang racket/base, "
                      "#lang typed/racket, #lang htdp/bsl, #lang scribble/manual.",
                      body(gui, c.muted));
        ui.space(8);
        wrapped_label(ui,
                      "Runs with errortrace debugging, runs the main and test submodules, and supports the "
                      "debugger, profiler and coverage.",
                      body(gui, c.placeholder));
        // The menu goes back with no entries, which makes add_teachpack_menu close a popup left
        // open from a teaching language. The return for the legacy languages does the same.
        return menu;
    }
    if (!is_teaching(lang)) {
        wrapped_label(ui, "Programs run at the top level, one form at a time, as in DrRacket's legacy languages.",
                      body(gui, c.muted));
        return menu;
    }

    const kit::WidgetPalette pal = widget_palette(theme);
    kit::widgets::section_label(ui, c.placeholder, "Input Syntax");
    switch_row_in(ui, theme, "Case sensitive", s.case_sensitive, &focus, &area);

    kit::widgets::section_label(ui, c.placeholder, "Output Syntax");
    for (PrintingStyle style : printing_style_choices(lang))
        if (kit::widgets::radio_row(ui, pal, s.printing_style == style, label(style))) s.printing_style = style;

    ui.space(4);
    wrapped_label(ui, "Fraction style", body(gui, c.muted));
    // Empty when neither button stands for the stored style. Both are then drawn unselected, and
    // the stored value stays as it is until one is clicked.
    const std::optional<FractionStyle> shown = shown_fraction(s.fraction_style);
    const bool mixed =
        kit::widgets::radio_row(ui, pal, shown == FractionStyle::MixedFraction, "Mixed fractions");
    if (mixed) s.fraction_style = FractionStyle::MixedFraction;
    // `shown` was read before the click on the first button was stored; testing !mixed keeps this
    // one from being drawn as selected in the same frame.
    if (kit::widgets::radio_row(ui, pal, !mixed && shown == FractionStyle::RepeatingDecimal, "Repeating decimals"))
        s.fraction_style = FractionStyle::RepeatingDecimal;

    ui.space(4);
    // flag gives a reference into the settings, so the row changes the switch in place and nothing
    // has to be copied back.
    for (Switch sw : switches(lang)) switch_row_in(ui, theme, label(sw), flag(s, sw), &focus, &area);

    kit::widgets::section_label(ui, c.placeholder, "Teachpacks");
    std::optional<std::size_t> removal;
    for (std::size_t i = 0; i < s.teachpacks.size(); ++i)
        teachpack_row(ui, c, teachpack_display_name(s.teachpacks[i]), i, removal, focus, area);
    // Erasing waits until the loop is over, as it shifts the later indices. At most one teachpack
    // goes per frame.
    if (removal && *removal < s.teachpacks.size())
        s.teachpacks.erase(s.teachpacks.begin() + static_cast<std::ptrdiff_t>(*removal));

    // Computed after the erase, so a teachpack just removed can be offered again in the same
    // frame.
    menu.entries = collect_unlisted(teachpack_table(), s.teachpacks);
    if (!menu.entries.empty()) {
        ui.space(2);
        const kit::Rect box = ui.allocate(ImVec2(220, 28));
        const std::uint32_t id = kit::region::id(kAddTeachpackMenu);
        menu.button = kit::region::interact(gui, id, box);
        kit::Painter& p = ui.painter;
        p.rect_filled(box, 6, menu.button.hovered ? c.hover : kit::with_alpha(c.hover, 90));
        p.rect_stroke(box, 6, 1, c.border);
        const float cy = (box.min.y + box.max.y) / 2;
        // The label starts at 10 and gets 180 points, ending at 190 at the latest; the arrow is
        // centred at 204.
        ui::widgets::paint_single_line_text(p, gui.fonts(), "Add teachpack…", body(gui, c.text), 220 - 40,
                                            box.min.x + 10, cy);
        ui::widgets::paint_centered_text(p, gui.fonts(), kit::glyph(icons::kExpandMore),
                                         kit::TextFormat{"icons", 18, c.muted}, ImVec2(box.max.x - 16, cy));
        if (menu.button.hovered) gui.cursor().want(kit::CursorShape::Hand);
        menu.activated = focus.add(rank::Details, id, box, 6, &area);
    }

    if (shows_stepper_hint(lang)) stepper_hint(ui, c, width);
    return menu;
}

// The popup of "Add teachpack…": one entry per unlisted teachpack; a choice
// appends its library form.
void add_teachpack_menu(kit::GuiContext& gui, const Theme& theme, TeachpackMenu& menu, State& state) {
    const std::uint32_t id = kit::region::id(kAddTeachpackMenu);
    // Nothing is left to offer when all teachpacks are listed or the language has no such list, so
    // a popup that is still open is closed.
    if (menu.entries.empty()) {
        kit::menu::close(gui, id);
        return;
    }
    kit::RegionResponse button = menu.button;
    if (menu.activated) button.clicked[0] = true;  // the keyboard opens it as a click does
    kit::menu::Model model;
    for (const TeachpackEntry& e : menu.entries) model.push_back(kit::menu::Item{.label = std::string(e.name)});
    // Read before menu_button, which may open the popup. If it opens in this frame, was_open is
    // false and the Enter check below leaves it open.
    const bool was_open = kit::menu::is_open(gui, id);
    if (auto choice = kit::menu::menu_button(gui, id, button, model, menu_style(theme)); choice && !choice->empty()) {
        // The first element of the choice is the row in the model, which was filled in the order
        // of entries. The details are already painted, so the new teachpack gets its row in the
        // next frame.
        if ((*choice)[0] < menu.entries.size()) state.settings.teachpacks.emplace_back(menu.entries[(*choice)[0]].lib);
    }
    // Enter in the open popup is the popup's: it closes it, and the dialog
    // does not take it as OK.
    if (was_open && kit::menu::is_open(gui, id) && take_presses(gui.events(), {SDLK_RETURN, SDLK_KP_ENTER}))
        kit::menu::close(gui, id);
}

}  // namespace

// For callers without a focus chain; the row is laid out and painted as in the dialog.
bool switch_row(kit::Ui& ui, const Theme& theme, std::string_view label, bool& flag) {
    return switch_row_in(ui, theme, label, flag, nullptr, nullptr);
}

// Leaves a margin in small windows and stops growing at 880 by 640. A window of 1000 by 700 gives
// 880 by 630, and one narrower than 60 gives a width of 0, never a negative one.
ImVec2 dialog_size(ImVec2 window) {
    return ImVec2(std::max(0.0f, std::min(window.x - 60, 880.0f)), std::max(0.0f, std::min(window.y - 70, 640.0f)));
}

void show(kit::GuiContext& gui, kit::Painter& p, const kit::Rect& R, FrameInputs in) {
    const Colors c = colors_of(in.theme, in.chrome);
    const float x0 = R.min.x, y0 = R.min.y, x1 = R.max.x, y1 = R.max.y;
    // Made before the first widget and finished after the last, so that every add call of the
    // frame falls in between.
    FocusChain focus(gui, p, c.accent, kDialogFocus);

    ui::widgets::paint_single_line_text(p, gui.fonts(), "Choose Language", kit::TextFormat{"semibold", 18, c.text},
                                        R.width() - 48, x0 + 24, y0 + 30);
    ui::widgets::paint_single_line_text(
        p, gui.fonts(), "Every DrRacket language level. Teaching-language files stay compatible with DrRacket.",
        kit::TextFormat{"proportional", 12.5f, c.placeholder}, R.width() - 48, x0 + 24, y0 + 52);
    p.line({x0 + 408, y0 + 74}, {x0 + 408, y1 - 60}, 1, c.divider);
    p.line({x0, y1 - 60}, {x1, y1 - 60}, 1, c.divider);

    const kit::Rgba thumb = rgba(in.theme.scrollbar_thumb);
    {
        // The braces end this scroll area before the pane's is created. The list column has a
        // fixed width, so only the details get narrower with the dialog; at a height of 640 both
        // areas are 640 - 74 - 60 = 506 high.
        ScrollArea list(gui, p, kit::region::id("lang-list"), {{x0 + 14, y0 + 74}, {x0 + 400, y1 - 60}}, thumb);
        language_list(list.ui(), c, in.state, in.outcome, focus, list);
    }
    TeachpackMenu menu;
    {
        const kit::Rect details{{x0 + 418, y0 + 74}, {x1 - 24, y1 - 60}};
        ScrollArea pane(gui, p, kit::region::id("lang-details"), details, thumb);
        menu = language_details(pane.ui(), details, in.state, in.theme, c, focus, pane);
    }

    // The strip below the divider: OK at the right end, Cancel to its left,
    // Revert alone at the left end.
    const float strip_mid = y1 - 30;
    const ButtonLook plain{.fill = c.hover, .hover_fill = c.pressed, .text = c.text};
    const ButtonLook accent{.fill = c.accent, .hover_fill = c.accent_hover, .text = kit::label_on(c.accent)};
    // OK is measured first because Cancel hangs from its left edge. With x1 at 880 and an OK
    // button 48 wide, OK spans 812 to 860 and Cancel ends at 804.
    const ImVec2 ok_size = button_size(gui, "OK", accent);
    const kit::Rect ok{{x1 - 20 - ok_size.x, strip_mid - 16}, {x1 - 20, strip_mid + 16}};
    const std::uint32_t ok_id = kit::region::id("lang-ok");
    if (paint_button(gui, p, ok_id, ok, "OK", accent).primary_clicked()) in.outcome = true;
    // The call is made here but its result is applied after both of Cancel's, so that OK by
    // keyboard is the last writer among the strip's buttons.
    const bool ok_key = focus.add(rank::Ok, ok_id, ok, 7);
    const ImVec2 cancel_size = button_size(gui, "Cancel", plain);
    const kit::Rect cancel{{ok.min.x - 8 - cancel_size.x, strip_mid - 16}, {ok.min.x - 8, strip_mid + 16}};
    const std::uint32_t cancel_id = kit::region::id("lang-cancel");
    if (paint_button(gui, p, cancel_id, cancel, "Cancel", plain).primary_clicked()) in.outcome = false;
    if (focus.add(rank::Cancel, cancel_id, cancel, 7)) in.outcome = false;
    if (ok_key) in.outcome = true;
    // Tests the language as the list left it, so the button follows a switch made earlier in this
    // frame.
    if (is_teaching(in.state.language)) {
        const std::string_view text = "Revert to Language Defaults";
        const ImVec2 size = button_size(gui, text, plain);
        const kit::Rect revert_rect{{x0 + 20, strip_mid - 16}, {x0 + 20 + size.x, strip_mid + 16}};
        const std::uint32_t id = kit::region::id("lang-revert");
        const bool clicked = paint_button(gui, p, id, revert_rect, text, plain).primary_clicked();
        if (focus.add(rank::Revert, id, revert_rect, 7) || clicked) revert(in.state);
    }

    add_teachpack_menu(gui, in.theme, menu, in.state);
    focus.finish();
}

void host(App& app, kit::GuiContext& gui, ImVec2 window) {
    auto* open = std::get_if<overlays::LanguageDialog>(&app.overlay);
    if (!open) return;
    // The move has to come before the overlay is reset, since the assignment destroys the object
    // `open` points to. From here on this function owns the state, and only the undecided path
    // puts it back.
    State state = std::move(*open);
    app.overlay = overlays::None{};
    const Theme theme = app.theme;
    const ChromeColors chrome = ChromeColors::from_theme(theme);
    const ImVec2 size = dialog_size(window);

    kit::Painter p = kit::Painter::for_layer(kit::Layer::Foreground, &gui.fonts());
    const kit::Rect whole{{0, 0}, window};
    // The black covers about 43 percent in a dark theme (110 of 255) and about 20 percent in a
    // light one.
    p.rect_filled(whole, 0, kit::Rgba{0, 0, 0, static_cast<std::uint8_t>(theme.dark ? 110 : 50)});
    // Centres the box: 880 by 630 in a window of 1000 by 700 starts at 60, 35.
    const ImVec2 o{(window.x - size.x) / 2, (window.y - size.y) / 2};
    const kit::Rect rect{o, {o.x + size.x, o.y + size.y}};
    p.shadow(rect, 14, 24, {0, 8}, rgba(chrome.shadow));
    p.rect_filled(rect, 14, rgba(chrome.popup));
    p.rect_stroke(rect, 14, 1, rgba(chrome.border));

    std::optional<bool> outcome;
    show(gui, p, rect, FrameInputs{theme, chrome, state, outcome});

    // The scrim lies below the dialog: asked last, it sees only presses that
    // no widget of the dialog captured, and only outside the dialog.
    const kit::RegionResponse scrim = kit::region::interact(gui, kit::region::id("lang-scrim"), whole);
    // The scrim's region spans the whole window, so the dialog's own rect has to be ruled out
    // here. A verdict already given by a button or a double click is kept.
    if (scrim.primary_clicked() && !rect.contains(scrim.pointer) && !outcome) outcome = false;

    // Both keys are taken even when the outcome is already settled, so that neither press is left
    // for code that handles input later in the frame.
    const bool escape = take_presses(gui.events(), {SDLK_ESCAPE});
    const bool enter = take_presses(gui.events(), {SDLK_RETURN, SDLK_KP_ENTER});
    outcome = outcome_after_keys(outcome, escape, enter);
    if (!outcome) {
        app.overlay = std::move(state);
        return;
    }
    // The popup's open state lives in the gui and not in State, so it would outlast the dialog.
    kit::menu::close(gui, kit::region::id(kAddTeachpackMenu));
    // On Cancel the edited state is simply dropped; the dialog has written its choices nowhere
    // else.
    if (*outcome) accept(app, std::move(state));
    // Applies to OK and Cancel alike; the pointer is null when no document is active.
    if (OpenDocument* doc = app.active_document()) doc->editor.focus_requested = true;
}

}  // namespace nv::language_dialog
