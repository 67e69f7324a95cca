/*
 * Draws each frame of the main window, with the arithmetic for dock layout, notice placement,
 * shortcut matching and frame statistics kept in functions apart from the drawing. draw_frame sets
 * the order: style, an early shortcut match for a focused terminal, the title and status bars, the
 * docks and centre or the What's New page, the remaining shortcuts, then overlays, notices and
 * dropped files. App carries the state from one frame to the next, such as dock sizes and
 * statistics. The steps share one event list, whose consumed marks tell later steps that a key is
 * taken. Splitter drags change sizes that the next frame's layout reads.
 */
#include "ui/frame_ui.h"

#include "ui/palette_ui.h"

#include "app/shortcut_keys.h"

#include <SDL_keycode.h>
#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <system_error>

#include "app/close_flow.h"
#include "app/saves.h"
#include "app/runner_events.h"
#include "app/viz_marks.h"
#include "ui/central_area.h"
#include "platform/folders.h"
#include "ui/chrome.h"
#include "ui/chrome_colors.h"
#include "ui/dock_panel.h"
#include "kit/icons.h"
#include "kit/region.h"
#include "ui/ui_style.h"
#include "ui/whats_new.h"
#include "ui/widgets.h"
#include "platform/opener.h"
#include "util/version.h"
#include "util/utf8.h"

namespace nv::ui::frame {

// Moves fast at first and slows towards the end: t = 0.5 gives 1 - 0.125 = 0.875. The input is
// clamped, so the result stays within 0 to 1.
float ease_out_cubic(float t) {
    t = std::clamp(t, 0.0f, 1.0f);
    float u = 1.0f - t;
    return 1.0f - u * u * u;
}

// The cap is applied last and wins: at width 1000 a size of 600 becomes 450. As the cap does not
// fall under 200, the minimum of 180 holds in a narrow window too.
float clamp_left_size(float size, float width) {
    return std::min(std::max(0.45f * width, 200.0f), std::max(size, 180.0f));
}

// Works like the left clamp with wider limits: at width 600 the cap is max(270, 300) = 300, so a
// size of 500 becomes 300 and one of 100 becomes 280.
float clamp_right_size(float size, float width) {
    return std::min(std::max(0.45f * width, 300.0f), std::max(size, 280.0f));
}

// At height 500 a size of 400 is drawn as 350. The layout uses the result for drawing and leaves
// the stored size alone, so a short window does not lose the height set in a taller one.
float bottom_draw_height(float size, float height) {
    return std::min(std::max(0.7f * height, 140.0f), std::max(size, 120.0f));
}

// Works from the outside in: the side docks take the full height of the middle, the bottom dock
// goes between them, the Interactions card above that, and the centre gets what is left. cl, cr
// and cb hold the edges still free, so the order of the blocks matters. The clamped left and right
// sizes are written back to `layout`.
WindowLayout compute_window_layout(ImVec2 size, Layout& layout, const DockAnimation& anim) {
    WindowLayout out;
    out.window = kit::Rect{{0, 0}, size};
    out.title_bar = kit::Rect{{0, 0}, {size.x, kTitleBarHeight}};
    out.status_bar = kit::Rect{{0, size.y - kStatusBarHeight}, size};
    // The max keeps the middle from having a negative height in a window shorter than its two
    // bars.
    out.middle = kit::Rect{{0, kTitleBarHeight}, {size.x, std::max(kTitleBarHeight, size.y - kStatusBarHeight)}};
    out.working = kit::Rect{{out.middle.min.x + kSideInset, out.middle.min.y},
                       {out.middle.max.x - kSideInset, out.middle.max.y}};
    const float W = out.working.width(), H = out.middle.height();
    const float top = out.middle.min.y, B = out.middle.max.y;
    const float L = out.working.min.x, R = out.working.max.x;

    layout.left.size = clamp_left_size(layout.left.size, W);
    layout.right.size = clamp_right_size(layout.right.size, W);
    const float h = bottom_draw_height(layout.bottom.size, H);
    const float eL = ease_out_cubic(anim.left), eR = ease_out_cubic(anim.right), eB = ease_out_cubic(anim.bottom);
    // vL, vR and vB are the parts of the docks that show in this frame. With interactions_below
    // the right dock takes no width and is placed as `below` instead.
    const float vL = eL * layout.left.size;
    const float vR = layout.interactions_below ? 0.0f : eR * layout.right.size;
    const float vB = eB * h;

    float cl = L, cr = R, cb = B;
    // A dock with no more than one unit showing is left out whole, with its splitter and gap, so a
    // closed dock takes no room from the centre.
    if (vL > 1.0f) {
        DockCard d;
        // The card keeps its full width and slides in from the edge. With a size of 300 and vL =
        // 100 it spans L - 200 to L + 100, and the clip shows only the part from L on.
        d.card = kit::Rect{{L + vL - layout.left.size, top}, {L + vL, B}};
        d.clip = kit::Rect{{L, top}, {L + vL, B}};
        d.splitter = kit::Rect{{L + vL, top}, {L + vL + kGap, B}};
        cl = d.splitter.max.x;
        out.left = d;
    }
    if (vR > 1.0f) {
        DockCard d;
        d.card = kit::Rect{{R - vR, top}, {R - vR + layout.right.size, B}};
        d.clip = kit::Rect{{R - vR, top}, {R, B}};
        d.splitter = kit::Rect{{R - vR - kGap, top}, {R - vR, B}};
        cr = d.splitter.min.x;
        out.right = d;
    }
    if (vB > 1.0f) {
        DockCard d;
        // The bottom card does not slide: its height is vB itself, so it grows from the lower edge
        // and its clip is the card.
        d.card = kit::Rect{{cl, B - vB}, {cr, B}};
        d.clip = d.card;
        d.splitter = kit::Rect{{cl, B - vB - kGap}, {cr, B - vB}};
        cb = d.splitter.min.y;
        out.bottom = d;
    }
    if (anim.right > 0.0f && layout.interactions_below) {
        // Here right.size is used as a height, limited to 60% of the middle, and the card opens
        // with the right dock's animation. cb already lies above an open bottom dock, so the two
        // stack.
        float bh = eR * std::min(layout.right.size, 0.6f * H);
        DockCard d;
        d.card = kit::Rect{{cl, cb - bh}, {cr, cb}};
        d.clip = d.card;
        d.splitter = kit::Rect{{cl, cb - bh - kGap}, {cr, cb - bh}};
        cb = d.splitter.min.y;
        out.below = d;
    }
    // When the docks leave no room, the max gives an empty rectangle instead of one with its edges
    // swapped.
    out.central = kit::Rect{{cl, top}, {std::max(cl, cr), std::max(top, cb)}};
    return out;
}

std::optional<Key> shortcut_key(int k) { return shortcut_keys::shortcut_key(k); }

// Matches key presses against the shortcuts and marks those it takes as consumed. Commands come
// out in shortcut_order, not in the order pressed, with second-key commands last, and each command
// appears once. If a press fits several shortcuts, the earliest in that order takes it.
std::vector<Command> dispatch_shortcuts(kit::EventList& events, const ShortcutFocus& focus) {
    std::vector<Command> out;
    auto add = [&](Command c) {
        if (std::find(out.begin(), out.end(), c) == out.end()) out.push_back(c);
    };
    for (const CommandInfo* info : commands::shortcut_order()) {
        const Shortcut& s = *info->shortcut;
        bool palette = info->command == Command::Palette;
        if (focus.terminal && !palette) continue;
        bool matched = false;
        for (size_t i = 0; i < events.size(); ++i) {
            if (events.consumed(i)) continue;
            const auto* k = std::get_if<kit::KeyEvent>(&events.at(i));
            if (!k || !k->down) continue;
            auto key = shortcut_key(k->key);
            if (!key || *key != s.key) continue;
            // Ctrl in the Vim editor belongs to Vim, except for the palette.
            if (focus.vim_editor && k->mods.ctrl && !palette) continue;
            HeldModifiers held{k->mods.alt, k->mods.ctrl, k->mods.shift, k->mods.command};
            if (!shortcut_keys::press_fits(s, held, *key)) continue;
            events.consume(i);
            // The loop goes on after a match, so a key that repeats within the frame is consumed
            // each time while its command is added once.
            matched = true;
        }
        if (matched) add(info->command);
    }
    // Second keys (F5) have no modifiers: a terminal keeps them.
    for (size_t i = 0; i < events.size() && !focus.terminal; ++i) {
        const auto* k = std::get_if<kit::KeyEvent>(&events.at(i));
        if (events.consumed(i) || !k || !k->down) continue;
        HeldModifiers held{k->mods.alt, k->mods.ctrl, k->mods.shift, k->mods.command};
        // The key is consumed even when add finds the command already listed through its main
        // shortcut.
        if (auto c = shortcut_keys::second_key_command(held, k->key)) {
            events.consume(i);
            add(*c);
        }
    }
    return out;
}

// Ignores the consumed marks and sets none, so the same Escape can still reach whatever reads the
// events afterwards.
bool escape_pressed(const kit::EventList& events) {
    for (size_t i = 0; i < events.size(); ++i) {
        const auto* k = std::get_if<kit::KeyEvent>(&events.at(i));
        if (k && k->down && k->key == SDLK_ESCAPE) return true;
    }
    return false;
}

std::vector<kit::Rect> toast_stack(const kit::Rect& window, const std::vector<float>& heights) {
    std::vector<kit::Rect> out(heights.size());
    // A window narrower than a notice: it keeps to the window's left edge.
    float x = std::max(window.max.x - 16.0f, kToastWidth + 8.0f), y = window.max.y - 48.0f;
    // Fills from the back, so the last notice sits lowest. In a window 600 high with heights {40,
    // 60}, the second spans 492 to 552 and the first 444 to 484. The decrement inside the
    // condition lets the unsigned index reach 0 without wrapping.
    for (size_t n = heights.size(); n-- > 0;) {
        out[n] = kit::Rect{{x - kToastWidth, y - heights[n]}, {x, y}};
        y -= heights[n] + 8.0f;
    }
    return out;
}

ToastIcon toast_icon(ToastKind kind, const Theme& theme) {
    switch (kind) {
        case ToastKind::Success: return {icons::kCheckCircle, theme.success};
        case ToastKind::Error: return {icons::kError, theme.error};
        case ToastKind::Info: break;
    }
    return {icons::kInfo, theme.info};
}

// Picks the largest unit that fits at least once and prints the exact rest without rounding:
// 1,500,000 ns is "1.5ms". A negative duration is shown as "0ns".
std::string format_duration(FrameStats::Duration d) {
    int64_t ns = std::max<int64_t>(0, d.count());
    struct Unit {
        int64_t div;
        int digits;
        const char* name;
    };
    static constexpr Unit kUnits[] = {{1'000'000'000, 9, "s"}, {1'000'000, 6, "ms"}, {1'000, 3, "µs"}, {1, 0, "ns"}};
    for (const Unit& u : kUnits) {
        if (ns < u.div && u.div != 1) continue;
        std::string out = fmt::format("{}", ns / u.div);
        if (u.digits > 0 && ns % u.div != 0) {
            // Padding to the unit's digits keeps the place of small rests: 1,050 ns leaves 50,
            // written "050" and trimmed to "05", which gives "1.05µs".
            std::string frac = fmt::format("{:0{}}", ns % u.div, u.digits);
            while (!frac.empty() && frac.back() == '0') frac.pop_back();
            out += "." + frac;
        }
        return out + u.name;
    }
    return "0ns";
}

// Adds one frame to the running window and returns a report line once two seconds have passed
// since the window's first frame; until then it returns nothing.
std::optional<std::string> record_frame(FrameStats& w, FrameStats::Clock::time_point m,
                                        FrameStats::Duration ui_time, float cpu, uint32_t scrolls,
                                        float fill) {
    // A fall of more than five points in a hundred since the last frame counts as a rebuilt atlas:
    // 0.60 to 0.30 does, 0.60 to 0.57 does not. The comparison has to come before atlas_fill is
    // overwritten.
    if (fill + 0.05f < w.atlas_fill) ++w.atlas_resets;
    w.atlas_fill = fill;
    if (ui_time.count() < 0) ui_time = FrameStats::Duration{0};
    if (w.last_frame_at)
        w.longest_gap = std::max(w.longest_gap, std::chrono::duration_cast<FrameStats::Duration>(m - *w.last_frame_at));
    w.last_frame_at = m;
    if (!w.window_start) w.window_start = m;
    w.frames += 1;
    w.ui_total += ui_time;
    w.ui_max = std::max(w.ui_max, ui_time);
    w.cpu_total += cpu;
    w.cpu_max = std::max(w.cpu_max, cpu);
    w.scroll_events += scrolls;
    double elapsed = std::chrono::duration<double>(m - *w.window_start).count();
    if (elapsed < 2.0) return std::nullopt;
    uint32_t n = std::max<uint32_t>(w.frames, 1);
    // The rate divides by the real elapsed time, not by two seconds: 120 frames in 2.4 seconds are
    // 50 fps.
    std::string line = fmt::format(
        "frame stats: {:.0f} fps | ui avg {} max {} | frame cpu avg {:.1f}ms max {:.1f}ms | longest gap {} | {} "
        "scroll events | font atlas {:.0f}% full, {} resets\n",
        w.frames / elapsed, format_duration(w.ui_total / n), format_duration(w.ui_max), w.cpu_total * 1000.0f / n,
        w.cpu_max * 1000.0f, format_duration(w.longest_gap), w.scroll_events, w.atlas_fill * 100.0f, w.atlas_resets);
    // last_frame_at and atlas_fill are kept, so a gap or an atlas reset between two windows is
    // counted in the later one. The next window starts with the next frame recorded, not at this
    // moment.
    w.ui_total = w.ui_max = w.longest_gap = FrameStats::Duration{0};
    w.frames = 0;
    w.cpu_total = w.cpu_max = 0;
    w.scroll_events = 0;
    w.atlas_resets = 0;
    w.window_start.reset();
    return line;
}

// Only an existing directory opens as a project. A path that is missing or cannot be examined goes
// to OpenFile, and the error_code overload keeps the query from throwing.
DropAction drop_action(const std::string& path) {
    if (path.empty()) return DropAction::Skip;
    std::error_code ec;
    bool dir = std::filesystem::is_directory(path, ec);
    return !ec && dir ? DropAction::OpenProject : DropAction::OpenFile;
}

}  // namespace nv::ui::frame

namespace nv {

namespace {

using kit::Painter;
using kit::Rect;
using ui::rgba;

bool terminal_focused(const App& app, const kit::GuiContext& gui) {
    const auto& tabs = app.terminals.tabs;
    return std::any_of(tabs.begin(), tabs.end(), [&](const TerminalTab& t) { return gui.has_focus(t.view_id); });
}

// `started` tells a fresh entry from one resting at 0; without it a dock that is open from the
// start would slide in.
struct DockAnim {
    float t = 0;
    bool started = false;
};

// A linear animation towards 0 or 1 kept per id; the first request starts
// at its target. Asks for frames while it moves.
float animate(kit::GuiContext& gui, std::string_view name, bool on) {
    auto& a = gui.memory().get<DockAnim>(kit::region::id(name));
    float goal = on ? 1.0f : 0.0f;
    if (!a.started) {
        a = {goal, true};
        return a.t;
    }
    // The step is the share of the whole move that fits into this frame's time. min and max land
    // exactly on the goal, so the comparison below turns equal and the requests for frames stop.
    float step = static_cast<float>(ImGui::GetIO().DeltaTime / ui::frame::kDockAnimSeconds);
    if (a.t < goal) a.t = std::min(goal, a.t + step);
    else if (a.t > goal) a.t = std::max(goal, a.t - step);
    if (a.t != goal) gui.repaint().request();
    return a.t;
}

// A dock without items counts as closed even while its `open` flag is set.
bool dock_shown(const DockState& d) { return d.open && !d.items.empty(); }

// Pushes a clip that card_end pops, so the two calls must come in pairs with the card's content
// between them.
void card_begin(kit::Painter& p, const kit::Rect& card, const kit::Rect& clip, const ChromeColors& c) {
    p.push_clip(clip);
    p.rect_filled(card, ui::frame::kCardRadius, rgba(c.editor_fill));
}

void card_end(kit::Painter& p, const kit::Rect& card, const ChromeColors& c) {
    // The outline is drawn after the content, so it stays visible over content that reaches the
    // card's edge, and before the pop, so a sliding dock's outline is clipped too.
    p.rect_stroke(card, ui::frame::kCardRadius, ui::frame::kCardOutline, rgba(c.divider));
    p.pop_clip();
}

// A dock's card with its panel inside.
void dock_card(App& app, kit::GuiContext& gui, kit::Painter& p, const ui::frame::DockCard& d, const ChromeColors& c,
               int dock) {
    card_begin(p, d.card, d.clip, c);
    sidebar::show_dock_panel(app, gui, p, d.card, dock);
    card_end(p, d.card, c);
}

std::string glyph(char32_t c) {
    std::string s;
    utf8::append(s, c);
    return s;
}

double atlas_fill_ratio() {
    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    if (!atlas || atlas->TexWidth <= 0 || atlas->TexHeight <= 0) return 0.0;
    double area = 0;
    for (ImFont* f : atlas->Fonts)
        for (const ImFontGlyph& g : f->Glyphs) area += double(g.U1 - g.U0) * double(g.V1 - g.V0);
    return std::min(1.0, area);
}

}  // namespace

namespace app {

// Returns how far the strip was dragged in this frame, or 0. `vertical` describes the strip
// itself, which then moves sideways, so the x movement is the one returned.
float draw_splitter(Color color, kit::GuiContext& gui, kit::Painter& p, const kit::Rect& strip, std::string_view name,
                    bool vertical) {
    uint32_t id = kit::region::id(name, kit::region::id("splitter"));
    kit::RegionResponse r = kit::region::interact(gui, id, strip);
    // During a drag the pointer can run ahead of the strip; testing `dragging` as well keeps the
    // bar and the cursor until the drag ends.
    if (!(r.hovered || r.dragging)) return 0.0f;
    gui.cursor().want(vertical ? kit::CursorShape::ResizeHorizontal : kit::CursorShape::ResizeVertical);
    ImVec2 c((strip.min.x + strip.max.x) * 0.5f, (strip.min.y + strip.max.y) * 0.5f);
    kit::Rect bar = vertical ? kit::Rect{{c.x - 1, strip.min.y + 10}, {c.x + 1, strip.max.y - 10}}
                        : kit::Rect{{strip.min.x + 10, c.y - 1}, {strip.max.x - 10, c.y + 1}};
    p.rect_filled(bar, 1.0f, rgba(theme::with_alpha(color, r.dragging ? 200 : 110)));
    if (!r.dragging) return 0.0f;
    return vertical ? r.drag_delta.x : r.drag_delta.y;
}

// Lays out all the texts first, because the stack is built from the bottom up and needs each
// height before any notice can be placed.
void draw_toasts(kit::GuiContext& gui, std::vector<Toast>& list, const Theme& theme, const ChromeColors& chrome,
                 double now, const kit::Rect& window) {
    const kit::TextStyle& body = gui.text_styles().body;
    constexpr float kIcon = 18.0f, kSpacing = 6.0f, kRow = 420.0f;
    // The notices' fonts are asked for in every frame, so the atlas built at
    // start holds them: the first notice of a run costs no rebuild.
    gui.fonts().font(body.family, body.size);
    gui.fonts().font("icons-filled", kIcon);
    // A frame drawn while the atlas waits for a build shows stand-in glyphs,
    // and the build holds up the next frame: a notice's time starts in a
    // frame drawn with its own fonts.
    if (!gui.fonts().needs_rebuild()) {
        toasts::start_lives(list, now);
        toasts::expire(list, now);
    }
    if (list.empty()) return;
    kit::Painter p = kit::Painter::for_layer(kit::Layer::Foreground, &gui.fonts());
    std::vector<std::shared_ptr<const kit::Galley>> texts;
    std::vector<float> heights;
    for (const Toast& t : list) {
        kit::TextFormat f;
        f.family = body.family;
        f.size = body.size;
        f.color = rgba(theme.text);
        // The text wraps at 420 - 18 - 6 = 396 points. The galley measured here is the one drawn
        // below, so height and text agree.
        texts.push_back(gui.labels().get(gui.fonts(), kit::LayoutJob::simple(t.message, f, kRow - kIcon - kSpacing)));
        heights.push_back(std::max(kIcon, texts.back()->size.y) + 20.0f);
    }
    std::vector<kit::Rect> rects = ui::frame::toast_stack(window, heights);
    const app::ExtraStyle& extra = app::extra_style();
    for (size_t i = 0; i < list.size(); ++i) {
        const kit::Rect& r = rects[i];
        p.shadow(r, 10.0f, extra.popup_shadow.blur, extra.popup_shadow.offset, rgba(chrome.shadow));
        p.rect_filled(r, 10.0f, rgba(chrome.popup));
        p.rect_stroke(r, 10.0f, 1.0f, rgba(chrome.border));
        const ui::frame::ToastIcon icon = ui::frame::toast_icon(list[i].kind, theme);
        kit::TextFormat fi;
        fi.family = "icons-filled";
        fi.size = kIcon;
        fi.color = rgba(icon.color);
        // Takes the two margins off again, and icon and text are each centred in the rest: in a
        // row of 50 the icon starts (50 - 18) / 2 = 16 below the upper margin.
        float row_h = r.height() - 20.0f;
        p.text(ImVec2(r.min.x + 14.0f, r.min.y + 10.0f + (row_h - kIcon) * 0.5f), glyph(icon.glyph), fi);
        p.galley(ImVec2(r.min.x + 14.0f + kIcon + kSpacing, r.min.y + 10.0f + (row_h - texts[i]->size.y) * 0.5f),
                 *texts[i]);
        // Each notice disappears on time without other input.
        gui.repaint().request_after(std::max(0.05, list[i].expires_at - now));
    }
}

void drop_overlay(kit::GuiContext& gui, const Theme& theme, ImVec2 window) {
    kit::Painter p = kit::Painter::for_layer(kit::Layer::Foreground, &gui.fonts());
    kit::Rect r = kit::Rect{{0, 0}, window}.shrink(10.0f);
    p.rect_filled(r, 14.0f, rgba(theme::with_alpha(theme.text_accent, 30)));
    p.rect_stroke(r, 14.0f, 2.0f, rgba(theme::with_alpha(theme.text_accent, 180)));
    kit::TextFormat f;
    f.family = "semibold";
    f.size = 22.0f;
    f.color = rgba(theme.text);
    ui::widgets::paint_centered_text(p, gui.fonts(), "Drop to open", f,
                                     ImVec2((r.min.x + r.max.x) * 0.5f, (r.min.y + r.max.y) * 0.5f));
}

}  // namespace app

namespace {

// The GUI style is rebuilt only when the theme's name or the interface size
// changed.
void apply_style(App& app, kit::GuiContext& gui, const ChromeColors& chrome) {
    // An empty style_applied_for forces the rebuild, whatever the theme and size are.
    const auto& applied = app.style_applied_for;
    if (applied && applied->first == app.theme.name && applied->second == app.settings.ui_font_size) return;
    app::apply_theme_to_ui_styles(gui, app.theme, chrome, app.settings.ui_font_size);
    app.style_applied_for = std::pair{app.theme.name, app.settings.ui_font_size};
}

// Escape drops a close that waits for saves (the saves go on).
void cancel_close_on_escape(App& app, kit::GuiContext& gui) {
    if (!app.saves.queue.pending_close || !ui::frame::escape_pressed(gui.events())) return;
    // Read before the cancel, which ends the pending close that holds the request. Calling off a
    // quit also calls off the update meant for the exit; calling off another kind of close leaves
    // that flag alone.
    bool quit = close_flow::is_quit(app.saves.queue.pending_close->request);
    app.cancel_pending_close();
    if (quit) app.install_update_on_exit = false;
}

// The root window covers the display, undecorated, under everything else.
void begin_root_window(ImVec2 window) {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(window);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::Begin("##norvalen-root", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoBackground |
                     ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoNav | ImGuiWindowFlags_NoScrollWithMouse |
                     ImGuiWindowFlags_NoScrollbar);
    // Begin has already read both values, so popping them here gives windows begun later their
    // usual padding and border. The matching End is in draw_frame.
    ImGui::PopStyleVar(2);
}

// The window fill, the docks' animation and the title and status bars;
// returns where everything else goes.
ui::frame::WindowLayout draw_window_frame(App& app, kit::GuiContext& gui, kit::Painter& p, const ChromeColors& chrome,
                                          ImVec2 window) {
    p.rect_filled(kit::Rect{{0, 0}, window}, 0.0f, rgba(chrome.window_fill));
    ui::frame::DockAnimation anim;
    // While the What's New page shows, animate is not called, so the stored dock positions stand
    // still and the docks go on from them afterwards.
    if (!app.whats_new_active) {
        anim.left = animate(gui, "left-anim", dock_shown(app.layout.left));
        anim.right = animate(gui, "right-anim", dock_shown(app.layout.right));
        anim.bottom = animate(gui, "bottom-anim", dock_shown(app.layout.bottom));
    }
    // Comes after the animation steps, so the rectangles follow this frame's positions, and before
    // the bars, which are drawn into them.
    ui::frame::WindowLayout frame = ui::frame::compute_window_layout(window, app.layout, anim);
    chrome::title_bar(app, gui, p, frame.title_bar);
    chrome::status_bar(app, gui, p, frame.status_bar);
    return frame;
}

// The What's New page is its card over the working region; each opening
// starts scrolled to the top. A clicked link opens in the browser.
void draw_whats_new_card(App& app, kit::GuiContext& gui, kit::Painter& p, const ui::frame::WindowLayout& frame,
                         const ChromeColors& chrome) {
    kit::Rect card{frame.working.min, frame.working.max};
    card_begin(p, card, card, chrome);
    // whats_new_opened goes into the id, so a new opening has its own stored state and does not
    // pick up the scroll position of the last one.
    auto page = whats_new::page_in_panel(gui, p, card, kit::region::id("whats-new-page", app.whats_new_opened),
                                         app.theme, chrome.border, kVersion);
    if (page.open_url) (void)platform::open_with_default(*page.open_url);
    card_end(p, card, chrome);
}

// The dock cards with their splitters; a drag resizes its dock.
void draw_docks(App& app, kit::GuiContext& gui, kit::Painter& p, const ui::frame::WindowLayout& frame,
                const ChromeColors& chrome) {
    Layout& layout = app.layout;
    const Color handle = app.theme.border_focused;
    const float W = frame.working.width();
    if (frame.left) {
        dock_card(app, gui, p, *frame.left, chrome, 0);
        // Moving this splitter to the right widens the left dock, so the movement is added. The
        // clamp is applied at once, and the new size shows in the next frame because this frame's
        // rectangles are already fixed.
        layout.left.size = ui::frame::clamp_left_size(
            layout.left.size + app::draw_splitter(handle, gui, p, frame.left->splitter, "left", true), W);
    }
    if (frame.right) {
        dock_card(app, gui, p, *frame.right, chrome, 1);
        // The splitter lies on the dock's left side, so the movement is subtracted: at size 400 a
        // drag of -10 gives 410, within the limits.
        layout.right.size = ui::frame::clamp_right_size(
            layout.right.size - app::draw_splitter(handle, gui, p, frame.right->splitter, "right", true), W);
    }
    if (frame.bottom) {
        dock_card(app, gui, p, *frame.bottom, chrome, 2);
        // Upward movement is negative in y, so subtracting it makes the dock taller.
        layout.bottom.size -= app::draw_splitter(handle, gui, p, frame.bottom->splitter, "bottom", false);
    }
    if (frame.below) {
        dock_card(app, gui, p, *frame.below, chrome, 1);
        // This card shares right.size with the right dock, so dragging its splitter up or down
        // also changes the width the dock has when it returns to the side.
        layout.right.size = ui::frame::clamp_right_size(
            layout.right.size - app::draw_splitter(handle, gui, p, frame.below->splitter, "below", false), W);
    }
}

void draw_central_card(App& app, kit::GuiContext& gui, kit::Painter& p, const kit::Rect& central, const ChromeColors& chrome) {
    card_begin(p, central, central, chrome);
    central::draw(app, gui, central);
    card_end(p, central, chrome);
}

// Global shortcuts, matched after the views so that a key a view handled
// does not also run a command; none while an overlay is open. A focused
// terminal keeps every key but the palette's, which the window takes
// before the terminal's keyboard pass could turn it into a byte (the
// program reads nothing for it): that match runs before the views, and
// what it found runs with the rest, after them.
std::vector<Command> match_shortcuts(App& app, kit::GuiContext& gui) {
    if (!overlay_is_none(app.overlay)) return {};
    ui::frame::ShortcutFocus focus;
    focus.terminal = terminal_focused(app, gui);
    const OpenDocument* doc = app.active_document();
    // Only an editor with Vim state takes the Ctrl chords: a read-only or
    // non-code view under the Vim setting leaves them to the window.
    focus.vim_editor = doc && doc->editor.vim && gui.has_focus(doc->editor.id);
    return ui::frame::dispatch_shortcuts(gui.events(), focus);
}

// `matched` holds what was found before the views. All matching is done before the first command
// runs, so a command that opens an overlay or moves the focus does not change which other keys of
// this frame count.
void run_shortcuts(App& app, kit::GuiContext& gui, std::vector<Command> matched) {
    // If an overlay was opened while the views were drawn, the commands found before them are
    // dropped as well.
    if (!overlay_is_none(app.overlay)) return;
    for (Command c : match_shortcuts(app, gui))
        if (std::find(matched.begin(), matched.end(), c) == matched.end()) matched.push_back(c);
    for (Command c : matched) app.run_command(c);
}

// Dropped files and folders open in drop order; "Drop to open" shows while
// files are dragged over the window.
void open_dropped_files(App& app, kit::GuiContext& gui, ImVec2 window) {
    // The paths are held in a local list, so the loop does not depend on the GUI's list while
    // projects and files are being opened.
    const std::vector<std::string> dropped = gui.dropped_files();
    for (const std::string& path : dropped) {
        switch (ui::frame::drop_action(path)) {
            case ui::frame::DropAction::OpenProject: app.open_project(path); break;
            case ui::frame::DropAction::OpenFile: app.open_file(path); break;
            case ui::frame::DropAction::Skip: break;
        }
    }
    if (gui.hovered_files() > 0) app::drop_overlay(gui, app.theme, window);
}

// The statistics NORVALEN_FRAME_STATS asks for ("paint", "cause", …), when on.
std::optional<std::string> frame_stats_mode(const App& app) {
    if (!app.frame_stats) return std::nullopt;
    return platform::env_text("NORVALEN_FRAME_STATS");
}

// NORVALEN_FRAME_STATS=paint: every 60th frame, the draw calls, vertices and
// triangles of the frame's draw lists, and the four busiest lists (a window
// of the toolkit or the background and foreground layers), busiest first.
void print_paint_stats() {
    struct LayerCount {
        std::string name;
        const ImDrawList* list;
    };
    std::vector<LayerCount> layers{{"background", ImGui::GetBackgroundDrawList()},
                                   {"foreground", ImGui::GetForegroundDrawList()}};
    // Hidden windows and those not active in the last frame are left out, so old draw lists do not
    // add to the counts.
    for (ImGuiWindow* w : GImGui->Windows)
        if (w->WasActive && !w->Hidden && w->DrawList) layers.push_back({w->Name, w->DrawList});
    // Three indices make one triangle, which is why idx is divided by 3 in the report: 3000
    // indices are 1000 triangles.
    size_t cmds = 0, vtx = 0, idx = 0;
    for (auto& l : layers) {
        cmds += l.list->CmdBuffer.Size;
        vtx += l.list->VtxBuffer.Size;
        idx += l.list->IdxBuffer.Size;
    }
    // A stable sort keeps the order of insertion among equals, so the background layer comes
    // before the foreground when both painted the same number of shapes.
    std::stable_sort(layers.begin(), layers.end(), [](const LayerCount& a, const LayerCount& b) {
        return kit::shapes_painted(a.list) > kit::shapes_painted(b.list);
    });
    std::string most = "[";
    for (size_t i = 0; i < std::min<size_t>(layers.size(), 4); ++i)
        most += fmt::format("{}({:?}, {})", i ? ", " : "", layers[i].name, kit::shapes_painted(layers[i].list));
    most += "]";
    std::fputs(
        fmt::format("paint: {} draw calls, {} vertices, {} triangles | most shapes: {}\n", cmds, vtx, idx / 3, most)
            .c_str(),
        stderr);
}

// The frame's measurements for NORVALEN_FRAME_STATS; "continuous" keeps
// frames coming so that idle frames are measured too.
void record_frame_stats(App& app, kit::GuiContext& gui, FrameStats::Clock::time_point started,
                        double frame_cpu_seconds) {
    if (!app.frame_stats) return;
    uint32_t scrolls = 0;
    // Counts wheel events whether or not a view consumed them, since only the type of the event is
    // looked at.
    for (size_t i = 0; i < gui.events().size(); ++i)
        scrolls += std::holds_alternative<kit::WheelEvent>(gui.events().at(i));
    float fill = static_cast<float>(atlas_fill_ratio());
    // The clock is read before the reports below are printed, so the time they take is not part of
    // the UI time.
    auto ui_time = std::chrono::duration_cast<FrameStats::Duration>(FrameStats::Clock::now() - started);
    if (auto line = ui::frame::record_frame(*app.frame_stats, FrameStats::Clock::now(), ui_time,
                                            static_cast<float>(frame_cpu_seconds), scrolls, fill))
        std::fputs(line->c_str(), stderr);
    // A mode that names none of the three cases below, or no mode at all, still gets the regular
    // line printed above.
    const auto mode = frame_stats_mode(app);
    if (mode == "paint" && app.ui_frames % 60 == 0) print_paint_stats();
    if (mode == "cause")
        for (const std::string& cause : gui.repaint_causes())
            std::fputs(fmt::format("repaint cause: {}\n", cause).c_str(), stderr);
    if (mode == "continuous") gui.repaint().request();
}

}  // namespace

namespace ui {

void draw_frame(App& app, kit::GuiContext& gui, double frame_cpu_seconds) {
    const auto started = FrameStats::Clock::now();
    ++app.ui_frames;
    // The "paint" statistics rank the draw lists by the shapes painted onto them.
    kit::count_shapes(frame_stats_mode(app) == "paint");
    ChromeColors chrome = ChromeColors::from_theme(app.theme);
    apply_style(app, gui, chrome);
    cancel_close_on_escape(app, gui);
    // Both are emptied before the views are drawn, so whatever they hold when the marks are
    // cleared further down was set in this frame.
    app.visualizer_shown_for.reset();
    app.stepper_shown_for.reset();

    const ImVec2 window = ImGui::GetIO().DisplaySize;
    begin_root_window(window);
    kit::Painter p(ImGui::GetWindowDrawList(), &gui.fonts());
    std::vector<Command> before_views;
    if (terminal_focused(app, gui)) before_views = match_shortcuts(app, gui);
    // Behind a modal overlay nothing takes the wheel, keys or clicks: the
    // views see every event as taken, and the overlay gets the list as it was.
    std::optional<kit::EventList> behind_modal;
    if (!overlay_is_none(app.overlay)) {
        // The copy has to be taken before the loop marks the events, or the overlay would find
        // each of them consumed.
        behind_modal = gui.events();
        for (size_t i = 0; i < gui.events().size(); ++i) gui.events().consume(i);
    }
    frame::WindowLayout frame = draw_window_frame(app, gui, p, chrome, window);
    if (app.whats_new_active) {
        draw_whats_new_card(app, gui, p, frame, chrome);
    } else {
        draw_docks(app, gui, p, frame, chrome);
        draw_central_card(app, gui, p, frame.central, chrome);
    }
    // The Visualizer marks only the document it shows.
    racket_ui::clear_hidden_viz_marks(app);
    racket_ui::clear_hidden_stepper_marks(app);
    run_shortcuts(app, gui, std::move(before_views));
    // Closes the root window here, so overlays, notices and the drop hint are not drawn as part of
    // it.
    ImGui::End();
    // Must come before show_overlays, which works on the restored list. If a view opened an
    // overlay only in this frame, there is no copy, and the marks made by the views stay in force.
    if (behind_modal) gui.events() = std::move(*behind_modal);

    show_overlays(app, gui, window);
    app::draw_toasts(gui, app.toasts, app.theme, chrome, gui.time(), kit::Rect{{0, 0}, window});
    open_dropped_files(app, gui, window);
    // Stands last so that the measured time covers the overlays, the notices and the opening of
    // dropped files as well as the views.
    record_frame_stats(app, gui, started, frame_cpu_seconds);
}

}  // namespace ui

}  // namespace nv
