/*
 * Draws whichever modal overlay `app.overlay` holds and acts on its input. show_overlays shields
 * the window and opens an input layer, then show_overlay picks a drawing routine by the variant's
 * alternative, handing the language and settings dialogs to their own hosts. The prompt,
 * confirmation and palette routines work on a local copy of the overlay's state, and either store
 * it back so that it stays open or leave `app.overlay` to whatever the answer put there. The order
 * matters, because an answer may itself open another overlay, which the old state must not
 * overwrite.
 */
#include "ui/palette_ui.h"

#include <SDL_keycode.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <utility>

#include "app/confirmations.h"
#include "app/palette.h"
#include "app/prompts.h"
#include "ui/about.h"
#include "editor_view/chrome_style.h"
#include "kit/focus_chain.h"
#include "kit/icons.h"
#include "kit/painter.h"
#include "kit/region.h"
#include "kit/text.h"
#include "kit/widgets.h"
#include "theme/chrome_colors.h"
#include "ui/chrome_colors.h"
#include "ui/file_icons.h"
#include "ui/language_dialog.h"
#include "ui/outline_panel.h"
#include "ui/settings_view.h"
#include "theme/color.h"
#include "util/utf8.h"

namespace nv::ui {

// Past the first 12 rows, the selected one sits on the last visible line. With 40 rows and row 15
// selected, 15 + 1 - 12 gives 4, so rows 4 to 15 show. The second bound stops a selection beyond
// the list from scrolling past its end, and the early return keeps both unsigned subtractions from
// wrapping.
std::size_t palette_first_row(std::size_t selected, std::size_t rows) {
    if (rows <= kPaletteVisibleRows || selected < kPaletteVisibleRows) return 0;
    return std::min(selected + 1 - kPaletteVisibleRows, rows - kPaletteVisibleRows);
}

// Of 5 rows, Down from 4 goes to 0 and Up from 0 goes to 4. An empty list is answered first
// because rows - 1 would wrap to a huge index. The >= also brings a selection left beyond a
// shortened list back to 0.
std::size_t palette_step(std::size_t selected, std::size_t rows, bool down) {
    if (rows == 0) return 0;
    if (down) return selected + 1 >= rows ? 0 : selected + 1;
    return selected == 0 ? rows - 1 : selected - 1;
}

namespace {

// palette_body derives the card's height from these sizes and show_palette places the rows with
// them, so both have to use the same values for the rows to end exactly at the card's bottom
// padding.
constexpr float kRowHeight = 34.0f;
constexpr float kPad = 8.0f;
constexpr float kFieldHeight = 30.0f;
constexpr float kGap = 6.0f;

}  // namespace

// Three rows take 6 + 3 * 34 = 108. With no rows and a label 17 high, the part is 12 + 17 + 6 = 35
// high, and a field ending at y 108 puts the label at 120. With neither, the height is 0 and the
// card ends at the padding under the field. `height` is a length, `label_top` a window coordinate.
PaletteBody palette_body(float field_bottom, std::size_t shown_rows, float label_height) {
    if (shown_rows > 0) return {kGap + static_cast<float>(shown_rows) * kRowHeight, 0};
    if (label_height <= 0) return {};
    // Below the field's own gap, another one above the label and one under it.
    return {2 * kGap + label_height + kGap, field_bottom + 2 * kGap};
}

namespace {

std::string_view hint(PaletteMode m) {
    switch (m) {
    case PaletteMode::Commands: return "Type a command…";
    case PaletteMode::Files: return "Search files by name  ( > commands   : line   @ definitions )";
    case PaletteMode::GoToLine: return "Go to line…";
    case PaletteMode::Symbols: return "Go to definition…";
    case PaletteMode::Themes: return "Select a theme…";
    }
    return "";
}

// The result is a view into `path`, so it must not outlive that string. A path without a slash
// comes back whole, and one ending in a slash gives an empty name.
std::string_view base_name(std::string_view path) {
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The limit of one row keeps text wider than `max_width` from running on into the list row below.
std::shared_ptr<const kit::Galley> one_line(kit::GuiContext& gui, std::string_view text, kit::TextFormat f,
                                            float max_width = std::numeric_limits<float>::infinity()) {
    kit::LayoutJob job = kit::LayoutJob::simple(text, std::move(f), max_width);
    job.max_rows = 1;
    return gui.labels().get(gui.fonts(), std::move(job));
}

// A galley placed by its left edge, centre or right edge, vertically
// centred on `mid`; returns its width.
enum class Anchor { Left, Centre, Right };
float place(kit::Painter& p, const kit::Galley& g, float x, float mid, Anchor a) {
    // Rounding comes after the anchor is applied, so the text starts on whole coordinates whatever
    // its width. Callers use the returned, unrounded width to fit the next text beside it.
    const float left = a == Anchor::Left ? x : a == Anchor::Centre ? x - g.size.x / 2 : x - g.size.x;
    p.galley({std::round(left), std::round(mid - g.size.y / 2)}, g);
    return g.size.x;
}

}  // namespace

namespace {

// The frame the small dialogs share: the modal scrim, then a card centred on
// the window with a 20-point margin around a body `width` x `height`.
// Returns the body's top-left corner.
constexpr float kModalMargin = 20;

ImVec2 modal_frame(kit::Painter& p, ImVec2 window, const Theme& theme, const kit::WidgetPalette& pal, float width,
                   float height) {
    p.rect_filled({{0, 0}, window}, 0, kit::Rgba{0, 0, 0, static_cast<std::uint8_t>(theme.dark ? 110 : 50)});
    // A 420 x 110 body in a 1000 x 700 window puts the card at (270, 275), 460 x 150 in size, and
    // the body at (290, 295). The top is held at 0 so that a body taller than the window loses its
    // bottom and not its title.
    const ImVec2 o{std::floor((window.x - width) / 2) - kModalMargin,
                   std::max(0.0f, std::floor((window.y - height) / 2) - kModalMargin)};
    const kit::Rect card{o, {o.x + width + 2 * kModalMargin, o.y + height + 2 * kModalMargin}};
    p.shadow(card, 14, 24, {0, 8}, ui::rgba(ChromeColors::from_theme(theme).shadow));
    p.rect_filled(card, 14, pal.popup);
    p.rect_stroke(card, 14, 1, pal.border);
    return {o.x + kModalMargin, o.y + kModalMargin};
}

// The body width of a dialog in a window that may be narrower.
float modal_width(float width, ImVec2 window) { return std::max(120.0f, std::min(width, window.x - 2 * kModalMargin - 20)); }

}  // namespace

namespace {

// The prompts' field: a plain single line in the monospace style (a name
// or a package is typed here, not a search).
kit::LineEditResponse prompt_field(kit::GuiContext& gui, kit::Painter& p, const kit::WidgetPalette& pal,
                                   const kit::Rect& r, std::string& text, std::string_view hint, std::uint32_t id) {
    p.rect_filled(r, 6, pal.hover);
    p.rect_stroke(r, 6, 1, gui.has_focus(id) ? kit::with_alpha(pal.border_focused, 200) : pal.divider);
    kit::LineEditStyle style;
    const kit::TextStyle& mono = gui.text_styles().monospace;
    style.text = kit::TextFormat{mono.family, mono.size, pal.text};
    style.placeholder = pal.text_placeholder;
    style.caret = pal.cursor;
    style.selection = pal.selection;
    // The text is inset 8 points at each side; the max keeps the right edge from passing the left
    // one in a field under 16 wide. `text` is edited in place, so the caller has to keep it for
    // the next frame.
    return kit::line_edit(gui, p, id, {{r.min.x + 8, r.min.y}, {std::max(r.min.x + 8, r.max.x - 8), r.max.y}}, text,
                          hint, style);
}

// The one-line prompt: title, field, OK and Cancel.
void show_prompt(App& app, kit::GuiContext& gui, ImVec2 window) {
    // A copy, which takes the typing and the focus flag and is stored back at the end if the
    // prompt stays open. std::get throws unless the overlay holds a TextPrompt, which show_overlay
    // checks before calling.
    TextPrompt prompt = std::get<TextPrompt>(app.overlay);
    const kit::WidgetPalette pal = widget_palette(app.theme);
    kit::Painter p = kit::Painter::for_layer(kit::Layer::Foreground, &gui.fonts());
    const kit::widgets::AccentButton ok = kit::widgets::accent_button(pal, "OK");
    const kit::widgets::AccentButton cancel{"Cancel", pal.hover};
    const ImVec2 oks = ok.size(gui), cs = cancel.size(gui);
    const float width = modal_width(420, window);
    // Title 22, gap 8, field 30, gap 14, then the buttons. The field's offsets of 30 and 60 below
    // follow from the first three numbers, so a change here has to be made there too.
    const float height = 22 + 8 + 30 + 14 + oks.y;
    const ImVec2 o = modal_frame(p, window, app.theme, pal, width, height);
    const float x0 = o.x, y0 = o.y;
    p.text({x0, y0}, prompt.title, kit::TextFormat{"semibold", 17.0f, pal.text});
    constexpr std::uint32_t kFieldId = 0x9a1e7000;
    // Tab goes from the field to OK, then to Cancel.
    kit::FocusChain focus(gui, p, pal.text_accent, kit::region::id("prompt-focus"));
    const kit::LineEditResponse field =
        prompt_field(gui, p, pal, {{x0, y0 + 30}, {x0 + width, y0 + 60}}, prompt.input, prompt.placeholder, kFieldId);
    focus.join(0, kFieldId);
    const float by = y0 + height - oks.y;
    kit::Ui buttons(gui, p, {{x0 + width - oks.x - cs.x - 8, by}, {x0 + width, by + oks.y}}, true);
    buttons.spacing = 8;
    buttons.id_base = kit::region::id("prompt-buttons");
    const kit::RegionResponse cancel_r = cancel.show(buttons);
    // Cancel is drawn before OK but ranked after it: the rank, not the order of the calls, gives
    // the Tab order.
    const bool cancel_key = focus.add(2, cancel_r.id, cancel_r.rect, 7);
    const kit::RegionResponse ok_r = ok.show(buttons);
    const bool ok_key = focus.add(1, ok_r.id, ok_r.rect, 7);
    focus.finish();
    // Asked for once and then cleared; repeating it each frame would pull the focus back to the
    // field after every Tab.
    if (prompt.focus_pending) {
        gui.request_focus(kFieldId);
        prompt.focus_pending = false;
    }
    // Escape can arrive through the field or, when the field did not report it, as a key still in
    // the event list. The same holds for the confirmation's and the palette's own key checks in
    // spirit, but here a cancel also wins over a confirm in the same frame.
    const bool cancelled = cancel_r.primary_clicked() || cancel_key || field.escaped ||
                           gui.events().consume_key(SDLK_ESCAPE, {});
    const bool confirmed = ok_r.primary_clicked() || ok_key || field.submitted;
    if (cancelled || confirmed) {
        focus.release();
        // The overlay is cleared before confirm runs, so that an overlay opened by the confirmed
        // action is not wiped out afterwards.
        app.overlay = overlays::None{};
        if (!cancelled) prompts::confirm(app, prompt);
    } else {
        app.overlay = std::move(prompt);
    }
}


// An unsaved-changes confirmation: title, message, then the discard button
// alone at the left and Cancel beside the emphasised button at the right.
void show_confirm(App& app, kit::GuiContext& gui, ImVec2 window) {
    // Moving the dialog out leaves None behind, so anything found in `app.overlay` after the
    // answer was put there by the answer. Every path that keeps the dialog open must move `taken`
    // back.
    Overlay taken = std::exchange(app.overlay, overlays::None{});
    const kit::WidgetPalette pal = widget_palette(app.theme);
    kit::Painter p = kit::Painter::for_layer(kit::Layer::Foreground, &gui.fonts());
    // A button answers when clicked or activated from the keyboard. The
    // emphasised one takes the focus when the dialog opens, so Enter saves;
    // Tab goes on to Cancel, then to the discard button.
    kit::FocusChain focus(gui, p, pal.text_accent, kit::region::id("confirm-focus"));
    // No content means there is nothing to ask any more: the overlay is already None, so giving up
    // the focus is all that is left to close the dialog.
    const std::optional<palette::ConfirmContent> content = palette::prepare_confirm(app, taken);
    if (!content) {
        focus.release();
        return;
    }
    const kit::Rgba text = ui::rgba(app.theme.text), muted = ui::rgba(app.theme.text_muted);
    const float width = modal_width(content->width, window);
    // The message is laid out before the frame is drawn because its wrapped height decides the
    // card's. A message 34 high with buttons 30 high makes the body 22 + 8 + 34 + 14 + 30 = 108.
    const auto message = kit::layout(gui.fonts(), kit::LayoutJob::simple(content->message,
                                                                        kit::TextFormat{"proportional", 14.0f, muted}, width));
    const kit::widgets::AccentButton save = kit::widgets::accent_button(pal, content->save);
    const kit::widgets::AccentButton cancel{"Cancel", pal.hover};
    const kit::widgets::AccentButton discard{content->discard, pal.hover};
    const ImVec2 ss = save.size(gui), cs = cancel.size(gui), ds = discard.size(gui);
    const float body_h = 22 + 8 + message->size.y + 14 + ss.y;
    const ImVec2 o = modal_frame(p, window, app.theme, pal, width, body_h);
    const float x = o.x;
    float y = o.y;
    p.text({x, y}, content->title, kit::TextFormat{"semibold", 17.0f, text});
    y += 22 + 8;
    p.galley({x, y}, *message);
    y += message->size.y + 14;

    std::optional<palette::ConfirmChoice> choice;
    const auto button = [&](const kit::widgets::AccentButton& b, const kit::Rect& r, std::string_view name, int rank,
                            palette::ConfirmChoice answer) {
        kit::Ui ui(gui, p, r, true);
        ui.id_base = kit::region::id(name);
        const kit::RegionResponse resp = b.show(ui);
        // focus.add stands first so that it runs even when the button is clicked; behind the || a
        // click would skip it and leave the button out of the focus chain for that frame.
        if (focus.add(rank, resp.id, resp.rect, 7) || resp.primary_clicked()) choice = answer;
        return resp.id;
    };
    button(discard, {{x, y}, {x + ds.x, y + ds.y}}, "confirm-discard", 2, palette::ConfirmChoice::Discard);
    const float right = x + width;
    // Cancel is placed from the right edge, 8 points left of the save button. With save 90 wide
    // and Cancel 70, it runs from right - 168 to right - 98.
    button(cancel, {{right - ss.x - 8 - cs.x, y}, {right - ss.x - 8, y + cs.y}}, "confirm-cancel", 1,
           palette::ConfirmChoice::Cancel);
    const std::uint32_t save_id =
        button(save, {{right - ss.x, y}, {right, y + ss.y}}, "confirm-save", 0, palette::ConfirmChoice::Save);
    focus.finish(save_id);

    const bool escape = gui.events().consume_key(SDLK_ESCAPE, {});
    // Whatever an answer opened (a new confirmation, say) stays; a dialog
    // left open replaces anything opened meanwhile.
    if (palette::answer_confirm(app, taken, choice, escape)) app.overlay = std::move(taken);
    else focus.release();
}

}  // namespace

namespace {
// Declared ahead because show_overlays, which has external linkage, stands between these
// declarations and the definitions in the reopened unnamed namespace.
void show_overlay(App& app, kit::GuiContext& gui, ImVec2 window);
void show_palette(App& app, kit::GuiContext& gui, ImVec2 window, PaletteState& state);
}  // namespace

void show_overlays(App& app, kit::GuiContext& gui, ImVec2 window) {
    if (overlay_is_none(app.overlay)) return;
    // One modal layer: while an overlay is up the pointer over the window
    // belongs to it, so nothing behind the scrim can be clicked or hovered.
    constexpr std::uint32_t kModalLayer = 0x6d0da100;
    gui.shield({0, 0}, window, kModalLayer);
    gui.begin_layer(kModalLayer);
    // show_overlay has many early returns; calling it as a function of its own means that none of
    // them can skip end_layer.
    show_overlay(app, gui, window);
    gui.end_layer();
}

namespace {

// Each branch returns once its dialog is handled. The handler may have replaced `app.overlay`, and
// falling through to the later tests would draw the new overlay in the same frame.
void show_overlay(App& app, kit::GuiContext& gui, ImVec2 window) {
    if (overlay_is_confirmation(app.overlay)) {
        show_confirm(app, gui, window);
        return;
    }
    if (std::holds_alternative<overlays::About>(app.overlay)) {
        const kit::WidgetPalette pal = widget_palette(app.theme);
        kit::Painter p = kit::Painter::for_layer(kit::Layer::Foreground, &gui.fonts());
        // The body's height is known once drawn (the status line comes and
        // goes): the frame follows the height of the frame before.
        constexpr float kBody = 380;
        // A reference into the GUI memory, so assigning to it carries the height to the next
        // frame. A stored value of 0 or less is replaced by 250 as a first guess.
        float& height = gui.memory().get<float>(kit::region::id("about-height"));
        if (height <= 0) height = 250;
        const ImVec2 o = modal_frame(p, window, app.theme, pal, kBody, height);
        bool close = gui.events().consume_key(SDLK_ESCAPE, {});
        const float drawn = palette::about_body(app, gui, p, o, kBody, close);
        // This frame was already drawn with the old height, so another is requested to show the
        // card at its new size. The requests stop as soon as two frames give the same height.
        if (drawn != height) {
            height = drawn;
            gui.repaint().request();
        }
        // about_body receives `app` and may have opened something else; the overlay is cleared
        // only if it is still the About dialog.
        if (close && std::holds_alternative<overlays::About>(app.overlay)) app.overlay = overlays::None{};
        return;
    }
    if (std::holds_alternative<TextPrompt>(app.overlay)) {
        show_prompt(app, gui, window);
        return;
    }
    if (std::holds_alternative<overlays::LanguageDialog>(app.overlay)) {
        language_dialog::host(app, gui, window);
        return;
    }
    if (std::holds_alternative<overlays::Settings>(app.overlay)) {
        settings_view::host(app, gui, window);
        return;
    }
    auto* state_ptr = std::get_if<PaletteState>(&app.overlay);
    if (!state_ptr) return;
    // The variant still holds a PaletteState, but a moved-from one. From here on `state` is the
    // real one, and show_palette must store it back or let something replace the overlay.
    PaletteState state = std::move(*state_ptr);
    show_palette(app, gui, window, state);
}

// Paints a row's content only; show_palette has already filled its background. Icons are centred
// near the left edge, labels start at a fixed offset, and the right edge keeps 12 points free. The
// minimum widths passed to the labels keep the limit positive in a very narrow palette.
void paint_row(App& app, kit::GuiContext& gui, kit::Painter& p, const kit::WidgetPalette& pal,
               const palette::Sources& src, const kit::Rect& r, const PaletteRow& item, bool highlighted) {
    const Theme& theme = app.theme;
    const float x = r.min.x, mid = (r.min.y + r.max.y) / 2, right = r.max.x;
    const kit::Rgba color = ui::rgba(highlighted ? theme.text : theme::lerp_color(theme.text, theme.text_muted, 0.3f));
    const kit::TextFormat label{"proportional", 14.0f, color};
    std::visit(
        [&](const auto& row) {
            using R = std::decay_t<decltype(row)>;
            if constexpr (std::is_same_v<R, palette_rows::Command>) {
                const CommandInfo& info = commands::table()[row.command];
                place(p, *one_line(gui, kit::glyph(info.icon), {"icons", 18.0f, pal.icon}), x + 18, mid, Anchor::Centre);
                const float menu = place(p, *one_line(gui, info.menu, {"proportional", 13.5f, pal.text_placeholder}),
                                         x + 38, mid, Anchor::Left);
                float limit = right - 12;
                if (info.shortcut) {
                    const auto sc = one_line(gui, commands::format_shortcut(*info.shortcut),
                                             {"medium", 12.5f, pal.text_muted});
                    // The shortcut is placed first because its width limits the label. With
                    // `right` at 600 and a shortcut 50 wide, the limit drops from 588 to 526,
                    // leaving a gap of 12 between the two.
                    limit -= place(p, *sc, right - 12, mid, Anchor::Right) + 12;
                }
                const float at = x + 38 + menu + 8;
                place(p, *one_line(gui, info.label, label, std::max(limit - at, 20.0f)), at, mid, Anchor::Left);
            } else if constexpr (std::is_same_v<R, palette_rows::File>) {
                if (ImTextureID tex = file_icons::texture(gui, file_icons::icon_for_file(base_name(row.path)), 16))
                    p.image(tex, {{x + 10, mid - 8}, {x + 26, mid + 8}});
                const std::string shown = palette::file_row_text(row.path, src);
                const palette::FileRowLabel parts = palette::file_row_label(shown);
                const float width = std::max(right - 12 - (x + 36), 40.0f);
                const auto job = [&](std::size_t left_out) {
                    return palette::row_label_job(row.positions, parts.chars, theme, parts.name_start, parts.folder_end, color,
                                                  left_out);
                };
                // Tries layouts with some of the folder's characters dropped until the row fits,
                // giving up folder text before the file name. The width and row limits are set
                // only on the chosen job, as a bound for text that is still too wide.
                const std::size_t k = palette::folder_chars_left_out(parts.folder_end, [&](std::size_t n) {
                    return gui.labels().get(gui.fonts(), job(n))->size.x <= width;
                });
                kit::LayoutJob fitted = job(k);
                fitted.wrap_width = width;
                fitted.max_rows = 1;
                place(p, *gui.labels().get(gui.fonts(), std::move(fitted)), x + 36, mid, Anchor::Left);
            } else if constexpr (std::is_same_v<R, palette_rows::Symbol>) {
                const sidebar::OutlineMark mark = sidebar::outline_mark(static_cast<OutlineKind>(row.kind), theme);
                place(p, *one_line(gui, kit::glyph(mark.glyph), {"icons", 17.0f, ui::rgba(mark.color)}), x + 18, mid,
                      Anchor::Centre);
                place(p, *one_line(gui, row.name, label, std::max(right - 12 - (x + 36), 40.0f)), x + 36, mid,
                      Anchor::Left);
            } else if constexpr (std::is_same_v<R, palette_rows::Theme>) {
                // The swatch colours come from the loaded theme of the same name. If none matches,
                // the swatch is missing but the name and source are still drawn.
                for (const ThemeEntry& e : app.themes) {
                    if (e.theme.name != row.name) continue;
                    const kit::Rect sw{{x + 22 - 14, mid - 9}, {x + 22 + 14, mid + 9}};
                    p.rect_filled(sw, 4, ui::rgba(e.theme.editor_bg));
                    const Color dots[] = {e.theme.syntax.keyword.color, e.theme.syntax.function.color,
                                          e.theme.syntax.string.color};
                    // The dots sit 7, 14 and 21 points into the 28-point swatch, which spaces them
                    // evenly.
                    for (int i = 0; i < 3; ++i) p.circle_filled({sw.min.x + 7.0f * (i + 1), mid}, 2.6f, ui::rgba(dots[i]));
                    p.rect_stroke(sw, 4, 1, kit::with_alpha(ui::rgba(theme.text), 30));
                    break;
                }
                const float source =
                    place(p, *one_line(gui, row.source, {"proportional", 12.5f, pal.text_placeholder}), right - 12, mid,
                          Anchor::Right);
                // The 24 is the right margin of 12 plus a gap of 12 before the source. With
                // `right` 600, `x` 100 and a source 60 wide, the name gets 600 - 24 - 60 - 146 =
                // 370.
                place(p, *one_line(gui, row.name, label, std::max(right - 24 - source - (x + 46), 40.0f)), x + 46, mid,
                      Anchor::Left);
            } else if constexpr (std::is_same_v<R, palette_rows::Line>) {
                place(p, *one_line(gui, kit::glyph(icons::kGoToLine), {"icons", 17.0f, pal.icon}), x + 18, mid,
                      Anchor::Centre);
                place(p, *one_line(gui, "Go to line " + std::to_string(row.line + 1), label), x + 36, mid, Anchor::Left);
            }
        },
        item);
}

void show_palette(App& app, kit::GuiContext& gui, ImVec2 window, PaletteState& state) {
    // Declared before `src`, which is built with it, so that it is destroyed after `src`.
    std::shared_ptr<const std::vector<OutlineItem>> outline;
    const palette::Sources src = palette::sources_for(app, outline);
    // Rows, mode and query all come from the text as it was before this frame's typing, so they
    // agree with each other; an edit made in the field below reaches the list in the next frame.
    std::vector<PaletteRow> rows = palette::build_rows(state, src);
    const auto [mode, query] = state.parse_query();

    const kit::WidgetPalette pal = widget_palette(app.theme);
    kit::Painter p = kit::Painter::for_layer(kit::Layer::Foreground, &gui.fonts());
    p.rect_filled({{0, 0}, window}, 0, kit::Rgba{0, 0, 0, static_cast<std::uint8_t>(app.theme.dark ? 90 : 40)});
    const std::size_t shown = std::min(rows.size(), kPaletteVisibleRows);
    const std::optional<std::string> empty_text = palette::empty_state_text(mode, rows.size(), query, src);
    const float width = palette::palette_width(window.x);
    const float x0 = std::floor((window.x - width) / 2);
    const float y0 = 70.0f;
    const auto empty_label =
        empty_text ? one_line(gui, *empty_text, {"proportional", gui.text_styles().body.size, pal.text_muted}, width - 2 * kPad)
                   : nullptr;
    const float field_bottom = y0 + kPad + kFieldHeight;
    const PaletteBody body = palette_body(field_bottom, shown, empty_label ? empty_label->size.y : 0);
    // With three rows this is 16 + 30 + 108 = 154, so the card runs from 70 to 224 and the last
    // row ends at 216, leaving the padding of 8.
    const float height = kPad * 2 + kFieldHeight + body.height;
    const kit::Rect card{{x0, y0}, {x0 + width, y0 + height}};
    p.shadow(card, 12, 18, {0, 6}, ui::rgba(ChromeColors::from_theme(app.theme).shadow));
    p.rect_filled(card, 12, pal.popup);
    p.rect_stroke(card, 12, 1, pal.border);

    kit::Ui ui(gui, p, card.shrink(kPad), true);
    constexpr std::uint32_t kFieldId = 0x9a1e77e0;
    if (state.focus_pending) {
        gui.request_focus(kFieldId);
        state.focus_pending = false;
    }
    const std::string before = state.query;
    const kit::LineEditResponse field =
        kit::widgets::search_field(ui, pal, state.query, hint(mode), kFieldId, width - 2 * kPad);
    // A changed query makes a different list, in which the old index would mean an unrelated row,
    // so the highlight returns to the top.
    if (state.query != before) state.selected = 0;

    kit::EventList& ev = gui.events();
    if (ev.consume_key(SDLK_DOWN, {})) state.selected = palette_step(state.selected, rows.size(), true);
    if (ev.consume_key(SDLK_UP, {})) state.selected = palette_step(state.selected, rows.size(), false);
    bool escape = field.escaped || ev.consume_key(SDLK_ESCAPE, {});
    bool enter = field.submitted || ev.consume_key(SDLK_RETURN, {});

    std::optional<std::size_t> clicked;
    // Taken after the arrow keys so that the new selection is in view at once: of 30 rows, Down
    // from row 11 selects 12 and the list starts at row 1.
    const std::size_t first = palette_first_row(state.selected, rows.size());
    const ImVec2 moved = ImGui::GetIO().MouseDelta;
    // Without this test a pointer left resting on a row would take the highlight back after each
    // arrow key.
    const bool pointer_moved = moved.x != 0 || moved.y != 0;
    float y = y0 + kPad + kFieldHeight + kGap;
    for (std::size_t i = first; i < first + shown && i < rows.size(); ++i, y += kRowHeight) {
        const kit::Rect r{{x0 + kPad, y}, {x0 + width - kPad, y + kRowHeight}};
        // The id follows the row's index in the whole list, not its place on screen, so a row
        // keeps its id while the list scrolls.
        const auto resp = kit::region::interact(gui, kFieldId + 1 + static_cast<std::uint32_t>(i), r);
        if (resp.primary_clicked()) clicked = i;
        // The highlight follows a moving pointer; one at rest leaves it.
        if (resp.hovered && pointer_moved) state.selected = i;
        if (i == state.selected) p.rect_filled(r, 7, pal.selected);
        else if (resp.hovered) p.rect_filled(r, 7, pal.hover);
    }
    // Contents go in a second pass, over the backgrounds and once the pointer has settled the
    // selection, so only the final selected row gets the full text colour.
    y = y0 + kPad + kFieldHeight + kGap;
    for (std::size_t i = first; i < first + shown && i < rows.size(); ++i, y += kRowHeight)
        paint_row(app, gui, p, pal, src, {{x0 + kPad, y}, {x0 + width - kPad, y + kRowHeight}}, rows[i],
                  i == state.selected);
    if (empty_label) place(p, *empty_label, x0 + kPad, body.label_top + empty_label->size.y / 2, Anchor::Left);
    // A click counts as selecting the row and pressing Enter, so both go through the same code
    // below.
    if (clicked) {
        state.selected = *clicked;
        enter = true;
    }
    // Runs before Escape is handled, so that dismiss comes after the last preview and has the
    // final say.
    if (mode == PaletteMode::Themes && state.selected < rows.size()) palette::preview_theme(app, rows[state.selected]);

    // A click on the scrim, outside the palette, dismisses it; the rows and
    // the field were asked first, so a click on them never gets here.
    constexpr std::uint32_t kScrimId = 0x9a1e5c00;
    const kit::RegionResponse scrim = kit::region::interact(gui, kScrimId, {{0, 0}, window});
    // The card's padding belongs to neither a row nor the field, so a click there does reach the
    // scrim; the test on the card keeps the palette open.
    if (scrim.primary_clicked() && !card.contains(scrim.pointer)) escape = true;

    // Escape is looked at before Enter and wins if both arrive in one frame. dismiss is given
    // `state` because the copy in `app.overlay` has been moved from.
    if (escape) {
        palette::dismiss(app, state);
        app.overlay = overlays::None{};
        return;
    }
    // With an empty list the test fails, so Enter leaves the palette open. After a choice `state`
    // is not stored back, which lets an overlay opened by the chosen row stand.
    if (enter && state.selected < rows.size()) {
        palette::choose(app, rows[state.selected]);
        return;
    }
    app.overlay = std::move(state);
}

}  // namespace

}  // namespace nv::ui
