#include "ui/palette_ui.h"

#include <SDL_keycode.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "app/confirmations.h"
#include "app/palette.h"
#include "app/prompts.h"
#include "ui/about.h"
#include "editor_view/chrome_style.h"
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
#include "util/fuzzy.h"
#include "util/utf8.h"

namespace nv::ui {

std::size_t palette_first_row(std::size_t selected, std::size_t rows) {
    if (rows <= kPaletteVisibleRows || selected < kPaletteVisibleRows) return 0;
    return std::min(selected + 1 - kPaletteVisibleRows, rows - kPaletteVisibleRows);
}

std::size_t palette_step(std::size_t selected, std::size_t rows, bool down) {
    if (rows == 0) return 0;
    if (down) return selected + 1 >= rows ? 0 : selected + 1;
    return selected == 0 ? rows - 1 : selected - 1;
}

namespace {

constexpr float kWidth = 620.0f;
constexpr float kRowHeight = 30.0f;
constexpr float kPad = 8.0f;

std::string_view placeholder(PaletteMode m) {
    switch (m) {
    case PaletteMode::Commands: return "Type a command";
    case PaletteMode::Files: return "Search files by name";
    case PaletteMode::GoToLine: return "Type a line number";
    case PaletteMode::Symbols: return "Go to a definition in this file";
    case PaletteMode::Themes: return "Select a theme";
    }
    return "";
}

std::string_view base_name(std::string_view path) {
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// One line with the graphemes at `positions` (as the filters count them) in
// `hi`.
void paint_marked(kit::Painter& p, ImVec2 pos, std::string_view text, const std::vector<std::uint32_t>& positions,
                  kit::TextFormat plain, kit::Rgba hi) {
    for (const fuzzy::MarkedSpan& s : fuzzy::marked_spans(text, positions)) {
        kit::TextFormat f = plain;
        if (s.marked) {
            f.family = "semibold";
            f.color = hi;
        }
        pos.x += p.text(pos, text.substr(s.begin, s.end - s.begin), f).x;
    }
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

// The one-line prompt: title, field, OK and Cancel.
void show_prompt(App& app, kit::GuiContext& gui, ImVec2 window) {
    TextPrompt prompt = std::get<TextPrompt>(app.overlay);
    const kit::WidgetPalette pal = widget_palette(app.theme);
    kit::Painter p = kit::Painter::for_layer(kit::Layer::Foreground, &gui.fonts());
    const kit::widgets::AccentButton ok = kit::widgets::accent_button(pal, "OK");
    const kit::widgets::AccentButton cancel{"Cancel", pal.hover};
    const ImVec2 oks = ok.size(gui), cs = cancel.size(gui);
    const float width = modal_width(420, window);
    const float height = 22 + 8 + 30 + 14 + oks.y;
    const ImVec2 o = modal_frame(p, window, app.theme, pal, width, height);
    const float x0 = o.x, y0 = o.y;
    p.text({x0, y0}, prompt.title, kit::TextFormat{"semibold", 17.0f, pal.text});
    constexpr std::uint32_t kFieldId = 0x9a1e7000;
    if (prompt.focus_pending) {
        gui.request_focus(kFieldId);
        prompt.focus_pending = false;
    }
    kit::Ui field_ui(gui, p, {{x0, y0 + 30}, {x0 + width, y0 + 60}}, true);
    const kit::LineEditResponse field =
        kit::widgets::search_field(field_ui, pal, prompt.input, prompt.placeholder, kFieldId, width);
    const float by = y0 + height - oks.y;
    kit::Ui buttons(gui, p, {{x0 + width - oks.x - cs.x - 8, by}, {x0 + width, by + oks.y}}, true);
    buttons.spacing = 8;
    const bool cancelled = cancel.show(buttons).primary_clicked() || field.escaped ||
                           gui.events().consume_key(SDLK_ESCAPE, {});
    const bool confirmed = ok.show(buttons).primary_clicked() || field.submitted;
    if (cancelled) {
        app.overlay = overlays::None{};
    } else if (confirmed) {
        app.overlay = overlays::None{};
        prompts::confirm(app, prompt);
    } else {
        app.overlay = std::move(prompt);
    }
}


// An unsaved-changes confirmation: title, message, then the discard button
// alone at the left and Cancel beside the emphasised button at the right.
void show_confirm(App& app, kit::GuiContext& gui, ImVec2 window) {
    Overlay taken = std::exchange(app.overlay, overlays::None{});
    const std::optional<palette::ConfirmContent> content = palette::prepare_confirm(app, taken);
    if (!content) return;
    const kit::WidgetPalette pal = widget_palette(app.theme);
    const kit::Rgba text = ui::rgba(app.theme.text), muted = ui::rgba(app.theme.text_muted);
    kit::Painter p = kit::Painter::for_layer(kit::Layer::Foreground, &gui.fonts());
    const float width = modal_width(content->width, window);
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
    kit::Ui left(gui, p, {{x, y}, {x + ds.x, y + ds.y}}, true);
    if (discard.show(left).primary_clicked()) choice = palette::ConfirmChoice::Discard;
    const float right = x + width;
    kit::Ui cancel_ui(gui, p, {{right - ss.x - 8 - cs.x, y}, {right - ss.x - 8, y + cs.y}}, true);
    if (cancel.show(cancel_ui).primary_clicked()) choice = palette::ConfirmChoice::Cancel;
    kit::Ui save_ui(gui, p, {{right - ss.x, y}, {right, y + ss.y}}, true);
    if (save.show(save_ui).primary_clicked()) choice = palette::ConfirmChoice::Save;

    const bool escape = gui.events().consume_key(SDLK_ESCAPE, {});
    // Whatever an answer opened (a new confirmation, say) stays; a dialog
    // left open replaces anything opened meanwhile.
    if (palette::answer_confirm(app, taken, choice, escape)) app.overlay = std::move(taken);
}

}  // namespace

namespace {
void show_overlay(App& app, kit::GuiContext& gui, ImVec2 window);
}  // namespace

void show_overlays(App& app, kit::GuiContext& gui, ImVec2 window) {
    if (overlay_is_none(app.overlay)) return;
    // One modal layer: while an overlay is up the pointer over the window
    // belongs to it, so nothing behind the scrim can be clicked or hovered.
    constexpr std::uint32_t kModalLayer = 0x6d0da100;
    gui.shield({0, 0}, window, kModalLayer);
    gui.begin_layer(kModalLayer);
    show_overlay(app, gui, window);
    gui.end_layer();
}

namespace {

void show_overlay(App& app, kit::GuiContext& gui, ImVec2 window) {
    if (std::holds_alternative<overlays::CloseTabConfirm>(app.overlay) ||
        std::holds_alternative<overlays::QuitConfirm>(app.overlay) ||
        std::holds_alternative<overlays::CloseFolderConfirm>(app.overlay)) {
        show_confirm(app, gui, window);
        return;
    }
    if (std::holds_alternative<overlays::About>(app.overlay)) {
        const kit::WidgetPalette pal = widget_palette(app.theme);
        kit::Painter p = kit::Painter::for_layer(kit::Layer::Foreground, &gui.fonts());
        // The body's height is known once drawn (the status line comes and
        // goes): the frame follows the height of the frame before.
        constexpr float kBody = 380;
        float& height = gui.memory().get<float>(kit::region::id("about-height"));
        if (height <= 0) height = 250;
        const ImVec2 o = modal_frame(p, window, app.theme, pal, kBody, height);
        bool close = gui.events().consume_key(SDLK_ESCAPE, {});
        const float drawn = palette::about_body(app, gui, p, o, kBody, close);
        if (drawn != height) {
            height = drawn;
            gui.repaint().request();
        }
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
    PaletteState state = std::move(*state_ptr);
    std::shared_ptr<const std::vector<OutlineItem>> outline;
    const palette::Sources src = palette::sources_for(app, outline);
    std::vector<PaletteRow> rows = palette::build_rows(state, src);
    const PaletteMode mode = state.parse_query().first;

    const kit::WidgetPalette pal = widget_palette(app.theme);
    kit::Painter p = kit::Painter::for_layer(kit::Layer::Foreground, &gui.fonts());
    p.rect_filled({{0, 0}, window}, 0, kit::Rgba{0, 0, 0, static_cast<std::uint8_t>(app.theme.dark ? 90 : 40)});
    const std::size_t shown = std::min(rows.size(), kPaletteVisibleRows);
    const std::optional<std::string> empty_text = palette::empty_state_text(mode, rows.size(), src);
    const float x0 = std::max(10.0f, (window.x - kWidth) / 2);
    const float width = std::min(kWidth, window.x - 20);
    const float y0 = 70.0f;
    const float height = kPad * 2 + 30 + (shown ? kPad + shown * kRowHeight : 0) + (empty_text ? kPad + kRowHeight : 0);
    const kit::Rect card{{x0, y0}, {x0 + width, y0 + height}};
    p.shadow(card, 10, 18, {0, 6}, kit::Rgba{0, 0, 0, 110});
    p.rect_filled(card, 10, pal.popup);
    p.rect_stroke(card, 10, 1, pal.border);

    kit::Ui ui(gui, p, card.shrink(kPad), true);
    constexpr std::uint32_t kFieldId = 0x9a1e77e0;
    if (state.focus_pending) {
        gui.request_focus(kFieldId);
        state.focus_pending = false;
    }
    const std::string before = state.query;
    const kit::LineEditResponse field =
        kit::widgets::search_field(ui, pal, state.query, placeholder(mode), kFieldId, width - 2 * kPad);
    if (state.query != before) state.selected = 0;

    kit::EventList& ev = gui.events();
    if (ev.consume_key(SDLK_DOWN, {})) state.selected = palette_step(state.selected, rows.size(), true);
    if (ev.consume_key(SDLK_UP, {})) state.selected = palette_step(state.selected, rows.size(), false);
    bool escape = field.escaped || ev.consume_key(SDLK_ESCAPE, {});
    bool enter = field.submitted || ev.consume_key(SDLK_RETURN, {});

    std::optional<std::size_t> clicked;
    const std::size_t first = palette_first_row(state.selected, rows.size());
    const auto table = commands::table();
    float y = y0 + kPad + 30 + kPad;
    for (std::size_t i = first; i < first + shown && i < rows.size(); ++i, y += kRowHeight) {
        const kit::Rect r{{x0 + kPad, y}, {x0 + width - kPad, y + kRowHeight}};
        const auto resp = kit::region::interact(gui, kFieldId + 1 + static_cast<std::uint32_t>(i), r);
        if (resp.primary_clicked()) clicked = i;
        if (i == state.selected) p.rect_filled(r, 6, pal.selected);
        else if (resp.hovered) p.rect_filled(r, 6, pal.hover);
        kit::TextFormat text{"proportional", 14.0f, pal.text};
        kit::TextFormat muted{"proportional", 12.5f, pal.text_muted};
        const float ty = y + 6;
        std::visit(
            [&](const auto& row) {
                using R = std::decay_t<decltype(row)>;
                if constexpr (std::is_same_v<R, palette_rows::Command>) {
                    const CommandInfo& info = table[row.command];
                    kit::TextFormat icon{"icons", 16.0f, pal.icon};
                    p.text({r.min.x + 8, ty - 1}, kit::glyph(info.icon), icon);
                    paint_marked(p, {r.min.x + 34, ty}, palette::command_text(info), row.positions, text,
                                 pal.text_accent);
                    if (info.shortcut) {
                        const std::string sc = commands::format_shortcut(*info.shortcut);
                        const float w = ImGui::CalcTextSize(sc.c_str()).x;
                        p.text({r.max.x - 10 - w, ty + 1}, sc, muted);
                    }
                } else if constexpr (std::is_same_v<R, palette_rows::File>) {
                    const file_icons::SvgIcon icon = file_icons::icon_for_file(base_name(row.path));
                    const std::string uri = file_icons::icon_uri(icon);
                    std::optional<ImageId> id = gui.images().find(uri);
                    if (!id) {
                        auto added = gui.images().add(uri, std::vector<std::uint8_t>(icon.svg.begin(), icon.svg.end()));
                        if (added) id = *added;
                    }
                    const float scale = ImGui::GetIO().DisplayFramebufferScale.x;
                    const auto side = static_cast<std::uint32_t>(16 * (scale > 0 ? scale : 1));
                    if (id)
                        if (auto tex = gui.images().texture(*id, side, side); tex && *tex)
                            p.image(static_cast<ImTextureID>(*tex), {{r.min.x + 8, y + 7}, {r.min.x + 24, y + 23}});
                    std::string shown_text = src.root && row.path.starts_with(*src.root + "/")
                                                 ? row.path.substr(src.root->size() + 1)
                                                 : palette::display_path(row.path, src.home);
                    paint_marked(p, {r.min.x + 34, ty}, shown_text, row.positions, text, pal.text_accent);
                } else if constexpr (std::is_same_v<R, palette_rows::Symbol>) {
                    const sidebar::OutlineMark mark = sidebar::outline_mark(static_cast<OutlineKind>(row.kind), app.theme);
                    p.text({r.min.x + 8, ty - 1}, kit::glyph(mark.glyph),
                           kit::TextFormat{"icons", 16.0f, ui::rgba(mark.color)});
                    paint_marked(p, {r.min.x + 34, ty}, row.name, row.positions, text, pal.text_accent);
                    std::string line = "Line ";
                    line += std::to_string(row.line + 1);
                    const float w = ImGui::CalcTextSize(line.c_str()).x;
                    p.text({r.max.x - 10 - w, ty + 1}, line, muted);
                } else if constexpr (std::is_same_v<R, palette_rows::Theme>) {
                    // Swatches: background, text, and two syntax colours.
                    for (const ThemeEntry& e : app.themes) {
                        if (e.theme.name != row.name) continue;
                        const kit::Rect sw{{r.min.x + 8, y + 7}, {r.min.x + 52, y + 23}};
                        p.rect_filled(sw, 4, ui::rgba(e.theme.background));
                        p.circle_filled({r.min.x + 17, y + 15}, 4, ui::rgba(e.theme.text));
                        p.circle_filled({r.min.x + 30, y + 15}, 4, ui::rgba(e.theme.text_accent));
                        p.circle_filled({r.min.x + 43, y + 15}, 4, ui::rgba(e.theme.rainbow.front()));
                        p.rect_stroke(sw, 4, 1, pal.border);
                        break;
                    }
                    paint_marked(p, {r.min.x + 62, ty}, row.name, row.positions, text, pal.text_accent);
                    const float w = ImGui::CalcTextSize(row.source.c_str()).x;
                    p.text({r.max.x - 10 - w, ty + 1}, row.source, muted);
                } else if constexpr (std::is_same_v<R, palette_rows::Line>) {
                    p.text({r.min.x + 12, ty}, "Go to line " + std::to_string(row.line + 1), text);
                }
            },
            rows[i]);
    }
    if (empty_text)
        p.text({x0 + kPad + 12, y + 6}, *empty_text, kit::TextFormat{"proportional", 13.0f, pal.text_muted});
    if (clicked) {
        state.selected = *clicked;
        enter = true;
    }
    if (mode == PaletteMode::Themes && state.selected < rows.size()) palette::preview_theme(app, rows[state.selected]);

    // A click on the scrim, outside the palette, dismisses it; the rows and
    // the field were asked first, so a click on them never gets here.
    constexpr std::uint32_t kScrimId = 0x9a1e5c00;
    const kit::RegionResponse scrim = kit::region::interact(gui, kScrimId, {{0, 0}, window});
    if (scrim.primary_clicked() && !card.contains(scrim.pointer)) escape = true;

    if (escape) {
        palette::dismiss(app, state);
        app.overlay = overlays::None{};
        return;
    }
    if (enter && state.selected < rows.size()) {
        palette::choose(app, rows[state.selected]);
        return;
    }
    app.overlay = std::move(state);
}

}  // namespace

}  // namespace nv::ui
