/*
 * Draws the panel that plays back a recorded Racket run and turns clicks, drags and keys into
 * changes of the document's VizState. show_visualizer_panel picks one view per frame from the
 * state of the active document. In the player, toolbar, step keys, timeline and playback tick come
 * first, and the step is looked up after they have moved the position, so diagram, explanation and
 * editor marks agree on it. Diagram and explanation light up each other's objects through hover
 * ids kept in VizState. Commands that start a new run are issued last in their view, once clips
 * and scroll areas are closed.
 */
#include "ui/visualizer_panel.h"

#include <SDL_keycode.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "app/commands.h"
#include "app/racket_commands.h"
#include "app/viz_marks.h"
#include "app/viz_player.h"
#include "editor_view/chrome_style.h"
#include "kit/icons.h"
#include "kit/menu.h"
#include "kit/region.h"
#include "kit/text.h"
#include "kit/text_style.h"
#include "kit/widgets.h"
#include "theme/chrome_colors.h"
#include "ui/chrome_colors.h"
#include "ui/step_views.h"
#include "ui/viz_explain_pane.h"
#include "visualizer/canvas.h"
#include "visualizer/step_keys.h"

namespace nv::racket_ui {

namespace {

constexpr char32_t kFirst = icons::kFirstPage, kPrevious = 0xE5CB, kPlay = icons::kPlay, kPause = icons::kPause,
                   kNext = 0xE5CC, kLast = icons::kLastPage, kStepOver = 0xF6FF, kStepOut = 0xF700,
                   kReplay = icons::kReplay, kFit = icons::kFitScreen, kJumpToLine = icons::kJumpToLine,
                   kSpeed = 0xE9E4;

ImVec2 mid(const kit::Rect& r) { return ImVec2((r.min.x + r.max.x) * 0.5f, (r.min.y + r.max.y) * 0.5f); }

// Gives back a laid-out galley instead of painting it, so callers can read its size first, to
// centre it or to see whether it fits. No wrap width is passed.
std::shared_ptr<const kit::Galley> label(kit::GuiContext& gui, std::string_view text, std::string_view family,
                                         float size, kit::Rgba color) {
    return gui.labels().get(gui.fonts(), kit::LayoutJob::simple(text, kit::text_style(family, size, color)));
}

// The empty states can share one id base because the panel shows at most one of them in a frame.
void empty_view(kit::GuiContext& gui, kit::Painter& p, const kit::Rect& rect, const kit::WidgetPalette& pal,
                std::string_view title, std::string_view text) {
    kit::Ui ui(gui, p, rect, false);
    ui.id_base = kit::region::id("viz-empty");
    kit::widgets::empty_state(ui, pal, kit::glyph(icons::kVisualizer), title, text);
}

// One square toolbar button, noted under `name` for scripts.
kit::RegionResponse tool(kit::Ui& ui, const kit::WidgetPalette& pal, std::string_view name, char32_t glyph,
                         float glyph_size, std::string_view tip, bool selected = false) {
    const kit::RegionResponse r = kit::widgets::icon_button(ui, pal, kit::glyph(glyph), tip,
                                                            kVizIconButton, glyph_size, std::nullopt, selected);
    kit::region::note_drawn(ui.gui, kit::region::id(name), r.rect);
    return r;
}

// This frame's step keys, read only while no widget holds the keyboard.
visualizer::StepKeys step_keys(kit::GuiContext& gui) {
    visualizer::StepKeys keys;
    // Two presses of the same key within a frame set the same flag and so count as one step.
    for (std::size_t i = 0; i < gui.events().size(); ++i) {
        const auto* k = std::get_if<kit::KeyEvent>(&gui.events().at(i));
        // Ctrl, Alt and Command chords are left in the queue for whoever handles shortcuts. Shift
        // passes, since the step keys have shifted forms and report it in keys.shift.
        if (!k || !k->down || gui.events().consumed(i) || k->mods.ctrl || k->mods.alt || k->mods.command) continue;
        bool* slot = k->key == SDLK_RIGHT ? &keys.right
                     : k->key == SDLK_LEFT ? &keys.left
                     : k->key == SDLK_UP   ? &keys.up
                     : k->key == SDLK_SPACE ? &keys.space
                                            : nullptr;
        // A key that is no step key stays unconsumed, so later readers still get it.
        if (!slot) continue;
        *slot = true;
        // Shift is one flag for the whole frame: Right followed by Shift+Up in the same frame
        // yields right, up and shift, and both count as shifted.
        keys.shift = keys.shift || k->mods.shift;
        gui.events().consume(i);
    }
    return keys;
}

// What the toolbar gathered in one frame. The requests wait in player, where step keys may still
// overwrite them; toggle_play is apart because it is acted on before the keys are read.
struct Toolbar {
    VizRequests requests;
    // Set when the pointer is over one of the buttons, for player to hand to drop_focus_on_click.
    bool over_button = false;
    bool toggle_play = false;
};

// Takes the state as const: clicks come back as requests, and player applies them. The bar is
// filled from both ends, and the step counter gets the room left between the groups. Narrow bars
// lose buttons, as viz_left_group and viz_right_group decide.
Toolbar toolbar(kit::GuiContext& gui, kit::Painter& p, const kit::Rect& panel, const Theme& theme,
                const kit::WidgetPalette& pal, const VizState& viz) {
    Toolbar out;
    VizRequests& req = out.requests;
    const kit::Rect bar{{panel.min.x + 6, panel.min.y + 4}, {panel.max.x - 6, panel.min.y + 38}};
    const VizLeftGroup left = viz_left_group(bar.width());
    kit::Ui ui(gui, p, bar, true);
    ui.row_height = bar.height();
    ui.spacing = kVizToolbarGap;
    ui.id_base = kit::region::id("viz-toolbar");
    // Each button's response has to go through here, or hovering it would not count as being over
    // the toolbar.
    auto note = [&](const kit::RegionResponse& r) {
        out.over_button |= r.hovered;
        return r.primary_clicked();
    };
    // The left operand guards the drawing too: when the bar is too narrow for this button, tool is
    // not called, and there is neither a glyph nor a hit area.
    if (left.first_last && note(tool(ui, pal, "viz-first", kFirst, 20, "First step"))) req.move = VizMove::First;
    if (note(tool(ui, pal, "viz-previous", kPrevious, 20, "Previous step (←)"))) {
        req.move = VizMove::Delta;
        req.delta = -1;
    }
    // The glyph shows what a click will do, not the present state, so a playing recording shows
    // the pause sign.
    if (note(tool(ui, pal, "viz-play", viz.playing ? kPause : kPlay, 22,
                  viz.playing ? "Pause (Space)" : "Play (Space)")))
        out.toggle_play = true;
    if (note(tool(ui, pal, "viz-next", kNext, 20, "Next step (→)"))) {
        req.move = VizMove::Delta;
        req.delta = 1;
    }
    if (left.first_last && note(tool(ui, pal, "viz-last", kLast, 20, "Last step"))) req.move = VizMove::Last;
    // The jump targets are looked up from the current step on the click itself, not on each frame.
    if (left.over_out) {
        ui.space(4);
        if (note(tool(ui, pal, "viz-over", kStepOver, 20,
                      "Step over: skip what this call does, to where it returns (⇧→)")))
            req.jump = viz.recording.step_over_target(viz.current);
        if (note(tool(ui, pal, "viz-out", kStepOut, 20, "Step out: to where the running call returns (⇧↑)")))
            req.jump = viz.recording.step_out_target(viz.current);
    }
    // The left group's end comes from the computed layout, not from where the Ui stopped, so
    // left.width has to match the buttons and spacing drawn above.
    const float x0 = bar.min.x + left.width;

    // The right group, right to left.
    const std::string_view speed_text = viz_speed_label(viz.speed);
    // The speed button is as wide as its text, so the text is measured before the right group can
    // be fitted.
    const float speed_label_w = label(gui, speed_text, "medium", gui.text_styles().body.size, pal.text)->size.x;
    const float speed_w = kit::widgets::toolbar_button_width(speed_label_w, true, false);
    const VizRightGroup right = viz_right_group(x0, bar.max.x, speed_label_w, speed_w);
    float edge = bar.max.x;
    // Cuts a strip of width w off the right end and moves the edge left by w plus the gap. The
    // order of the calls below is therefore the order on screen from right to left, and a button
    // that is left out leaves no hole.
    auto slot = [&](float w) {
        kit::Ui r(gui, p, kit::Rect{{edge - w, bar.min.y}, {edge, bar.max.y}}, true);
        r.row_height = bar.height();
        edge -= w + kVizToolbarGap;
        return r;
    };
    if (right.record_again) {
        kit::Ui r = slot(kVizIconButton);
        // Each slot is a Ui of its own and gets its own id base, to keep the widgets in different
        // slots apart.
        r.id_base = kit::region::id("viz-record-again-slot");
        req.record_again = note(tool(r, pal, "viz-record-again", kReplay, 19, "Record again"));
    }
    if (right.fit) {
        kit::Ui r = slot(kVizIconButton);
        r.id_base = kit::region::id("viz-fit-slot");
        // Shown as selected as long as a fit is still pending in the canvas state.
        req.fit = note(tool(r, pal, "viz-fit", kFit, 18, "Fit diagram", viz.canvas.fit_requested));
    }
    if (right.jump) {
        kit::Ui r = slot(kVizIconButton);
        r.id_base = kit::region::id("viz-jump-slot");
        req.jump_to_line = note(tool(r, pal, "viz-jump-line", kJumpToLine, 18, "Jump to the next step on the cursor's line"));
    }
    if (right.speed) {
        kit::Ui r = slot(speed_w);
        r.id_base = kit::region::id("viz-speed-slot");
        const kit::RegionResponse s = kit::widgets::toolbar_button(
            r, pal, kit::widgets::Glyph{kit::glyph(kSpeed), pal.text_muted}, speed_text, false, false);
        kit::region::note_drawn(gui, kit::region::id("viz-speed"), s.rect);
        kit::menu::tooltip(gui, s, "Playback speed", pal.menu);
        req.speed = note(s);
    }

    // The step counter, in its long form, its short form or not at all.
    const std::uint64_t n = viz.recording.steps.size();
    // Keeps 8 pixels free before the right group. On a very narrow bar this can go negative; then
    // neither form of the counter passes the test below and nothing is painted.
    const float room = right.left - x0 - 8;
    const kit::Rgba muted = ui::rgba(theme.text_muted);
    auto counter = label(gui, viz_counter_text(viz.current, n, viz.recording.finished), "medium", 13, muted);
    if (counter->size.x > room)
        counter = label(gui, viz_counter_short(viz.current, n, viz.recording.finished), "medium", 13, muted);
    if (counter->size.x <= room) p.galley(ImVec2(x0, bar.min.y + (bar.height() - counter->size.y) * 0.5f), *counter);
    return out;
}

// Handles the pointer before painting, so a click or drag moves the playhead within the same
// frame.
void timeline(kit::GuiContext& gui, kit::Painter& p, const kit::Rect& panel, const Theme& theme,
              const ChromeColors& chrome, const kit::WidgetPalette& pal, VizState& viz) {
    const std::uint64_t n = viz.recording.steps.size();
    const float left = panel.min.x + 12, width = panel.width() - 24, bottom = panel.min.y + 64;
    const kit::Rect track{{left, panel.min.y + 42}, {panel.max.x - 12, bottom}};
    // Reaches 3 pixels above and below the 22 pixel track, which makes the thin strip easier to
    // grab.
    const kit::Rect hit{{left, panel.min.y + 39}, {panel.max.x - 12, panel.min.y + 67}};
    const kit::RegionResponse r = kit::region::interact(gui, kit::region::id("viz-timeline"), hit);
    // Without steps there is nothing to pick, so the press is ignored.
    if ((r.primary_clicked() || r.dragging) && n > 0) {
        viz.current = viz_timeline_step(r.pointer.x, left, width, n);
        // Scrubbing stops playback; otherwise the next tick would carry the position away from
        // where the user put it.
        viz.playing = false;
    }
    p.rect_filled(track, 4, ui::rgba(theme::with_alpha(chrome.hover, 120)));
    // Computed after the scrub above, and passed to the bars as well, so the played colour ends at
    // the line drawn here.
    const float head = viz_playhead_x(viz.current, n, left, width);
    for (const VizTimelineBar& b : viz_timeline_bars(viz.recording.depths, left, width, bottom, head))
        p.rect_filled(kit::Rect{{b.x0, b.top}, {b.x1, bottom}}, 0,
                      ui::rgba(b.played ? theme::with_alpha(theme.text_accent, 150) : theme::with_alpha(theme.text_muted, 60)));
    const float maxd = viz_max_depth(viz.recording.depths);
    // Steps without an entry in depths count as depth 0 instead of reading past the end.
    auto depth_at = [&](std::uint64_t i) { return i < viz.recording.depths.size() ? viz.recording.depths[i] : 0; };
    p.line(ImVec2(head, track.min.y), ImVec2(head, bottom), 1.5f, ui::rgba(theme.text_accent));
    // Depth 0 sits 2 pixels above the track's bottom and the greatest depth 18 pixels higher. With
    // depth 2 of 4 the dot lies 9 pixels up, at 53 below the panel's top: 64 - 2 - 9.
    const float dot_y = (bottom - 2) - 18.0f * static_cast<float>(depth_at(viz.current)) / maxd;
    p.circle_filled(ImVec2(head, dot_y), r.hovered || r.dragging ? 4.5f : 3.5f, ui::rgba(theme.text_accent));
    if (r.hovered && n > 0) {
        // The tooltip tells of the step under the pointer, which without a press is usually not
        // the current one.
        const std::uint64_t h = viz_timeline_step(r.pointer.x, left, width, n);
        kit::menu::tooltip(gui, r, viz_timeline_tooltip(h, depth_at(h)), pal.menu);
    }
}

// The divider between the diagram and the explanation; returns its y.
float divider(kit::GuiContext& gui, kit::Painter& p, const kit::Rect& panel, const Theme& theme,
              const ChromeColors& chrome, VizState& viz) {
    // The explanation's height is counted from 8 pixels above the panel's bottom: with the bottom
    // at 600 and a height of 200, the divider is at 392.
    const float d = panel.max.y - viz.explain_height - 8;
    // The line is 1 pixel thick, so a band of 5 pixels to either side takes the drag.
    const kit::Rect hit{{panel.min.x, d - 5}, {panel.max.x, d + 5}};
    const kit::RegionResponse r = kit::region::interact(gui, kit::region::id("viz-divider"), hit);
    if (r.hovered || r.dragging) gui.cursor().want(kit::CursorShape::ResizeVertical);
    // Dragging up gives a negative delta and so a taller explanation. The position returned below
    // is still the old one; the new height shows in the next frame, after player has clamped it.
    if (r.dragging) viz.explain_height -= r.drag_delta.y;
    const bool lit = r.hovered || r.dragging;
    p.line(ImVec2(panel.min.x, d), ImVec2(panel.max.x, d), 1, ui::rgba(lit ? theme.text_accent : chrome.divider));
    const float cx = (panel.min.x + panel.max.x) * 0.5f;
    p.rect_filled(kit::Rect{{cx - 14, d - 2}, {cx + 14, d + 2}}, 2, ui::rgba(r.hovered ? theme.text_accent : chrome.hover));
    return d;
}

// The zoom box's three cells, asked before the diagram so that a press on
// them is theirs and not the start of a pan.
struct ZoomBox {
    kit::Rect box;
    kit::RegionResponse out, fit, in;
};

// Only asks for input and paints nothing; zoom_box paints from the stored responses once the
// diagram is down. The box is 120 by 30 pixels, 12 in from the right edge and 10 above the
// diagram's bottom.
ZoomBox zoom_box_input(kit::GuiContext& gui, const kit::Rect& panel, float diagram_bottom) {
    ZoomBox z;
    z.box = kit::Rect{{panel.max.x - 132, diagram_bottom - 40}, {panel.max.x - 12, diagram_bottom - 10}};
    // Splits the width 1 : 1.6 : 1, so the outer cells get about 33.3 pixels and the percentage in
    // the middle about 53.3.
    const float cell = 120 / 3.6f;
    const kit::Rect out{z.box.min, {z.box.min.x + cell, z.box.max.y}};
    const kit::Rect in{{z.box.max.x - cell, z.box.min.y}, z.box.max};
    const kit::Rect fit{{out.max.x, z.box.min.y}, {in.min.x, z.box.max.y}};
    z.out = kit::region::interact(gui, kit::region::id("viz-zoom-out"), out);
    z.fit = kit::region::interact(gui, kit::region::id("viz-zoom-fit"), fit);
    z.in = kit::region::interact(gui, kit::region::id("viz-zoom-in"), in);
    return z;
}

// Must run after show_canvas, or the diagram would be painted over it. That also means a zoom or
// fit asked for here takes effect in the next frame's diagram.
void zoom_box(kit::GuiContext& gui, kit::Painter& p, const ZoomBox& z, const kit::Rect& area, const Theme& theme,
              const ChromeColors& chrome, const kit::WidgetPalette& pal, VizState& viz) {
    p.rect_filled(z.box, 8, ui::rgba(chrome.popup));
    p.rect_stroke(z.box, 8, 1, ui::rgba(chrome.border));
    auto cell = [&](const kit::RegionResponse& r, std::string_view text) {
        if (r.hovered) {
            p.rect_filled(kit::Rect{{r.rect.min.x + 3, r.rect.min.y + 3}, {r.rect.max.x - 3, r.rect.max.y - 3}}, 6,
                          ui::rgba(chrome.hover));
            gui.cursor().want(kit::CursorShape::Hand);
        }
        auto g = label(gui, text, "medium", 16, ui::rgba(theme.text));
        p.galley(ImVec2(mid(r.rect).x - g->size.x * 0.5f, mid(r.rect).y - g->size.y * 0.5f), *g);
    };
    cell(z.out, "−");
    cell(z.in, "+");
    auto pct = label(gui, viz_zoom_text(viz.canvas.zoom), "medium", 12.5f,
                     ui::rgba(z.fit.hovered ? theme.text_accent : theme.text_muted));
    // The middle cell doubles as zoom readout and fit button, so it is lit by text colour and not
    // by a filled ground.
    p.galley(ImVec2(mid(z.fit.rect).x - pct->size.x * 0.5f, mid(z.fit.rect).y - pct->size.y * 0.5f), *pct);
    if (z.fit.hovered) gui.cursor().want(kit::CursorShape::Hand);
    kit::menu::tooltip(gui, z.fit, "Fit the diagram", pal.menu);
    // Zooming goes about the middle of the diagram area, not the pointer, which is on the button
    // itself.
    const ImVec2 centre = mid(area);
    if (z.out.primary_clicked() || z.in.primary_clicked()) {
        // The two factors are reciprocal, 1.2 × 0.8333333 ≈ 1, so one click in and one click out
        // lead back to the same zoom.
        visualizer::zoom_about(viz.canvas, z.in.primary_clicked() ? 1.2f : 0.8333333f, centre, area.min);
        // Withdraws a pending fit, which would compete with the zoom just chosen.
        viz.canvas.fit_requested = false;
    }
    if (z.fit.primary_clicked()) viz.canvas.fit_requested = true;
}

// Needs a valid index, a document with a viz, and at least one recorded step, since the current
// step is read without a check; show_visualizer_panel tests this before calling. The order of the
// calls matters: input moves the position first, then the step is explained and painted.
void player(App& app, kit::GuiContext& gui, kit::Painter& p, const kit::Rect& rect, std::size_t index) {
    OpenDocument& doc = app.documents[index];
    VizState& viz = *doc.racket.viz;
    const Theme& theme = app.theme;
    const ChromeColors chrome = ChromeColors::from_theme(theme);
    const kit::WidgetPalette pal = widget_palette(theme);
    app.visualizer_shown_for = index;
    // Done on each frame, since the panel may have shrunk and the divider's drag sets no limits of
    // its own.
    viz.explain_height = viz_clamp_explain_height(viz.explain_height, rect.height());
    // Needs its pop on both ways out: at the end, and in the early return for a new recording.
    p.push_clip(rect);

    Toolbar bar = toolbar(gui, p, rect, theme, pal, viz);
    // Comes before the keys are read, so was_playing below already includes the click.
    if (bar.toggle_play) viz_toggle_play(viz);
    step_views::drop_focus_on_click(gui, rect, bar.over_button);
    const ImVec2 pointer = ImGui::GetIO().MousePos;
    // The arrow keys and Space are taken only with the pointer over the panel and no widget
    // focused, so typing elsewhere keeps them.
    if (gui.focused() == 0 && rect.contains(pointer)) {
        const bool was_playing = viz.playing;
        // handle_keys works on a copy. A change is then carried out by viz_toggle_play, the same
        // way as a click on the button, instead of by setting the flag directly.
        bool playing = viz.playing;
        std::optional<int> move;
        visualizer::handle_keys(step_keys(gui), viz.recording, viz.current, playing, bar.requests.jump, move);
        if (playing != was_playing) viz_toggle_play(viz);
        // A step key replaces a toolbar move made in the same frame; the two are not added up.
        if (move) {
            bar.requests.move = VizMove::Delta;
            bar.requests.delta = *move;
        }
    }
    timeline(gui, p, rect, theme, chrome, pal, viz);
    p.line(ImVec2(rect.min.x, rect.min.y + 67), ImVec2(rect.max.x, rect.min.y + 67), 1, ui::rgba(chrome.divider));
    // Playback needs frames even when no input arrives, so the tick says how long until it wants
    // the next one.
    if (const auto again = viz_playback_tick(viz, gui.time())) gui.repaint().request_after(*again);
    viz_apply_requests(viz, bar.requests);
    // Starting a run may replace the recording that viz refers to, so the clip is closed first and
    // nothing is read from viz after the command.
    if (bar.requests.record_again) {
        p.pop_clip();
        run_racket_command(app, Command::Visualize);
        return;
    }
    if (bar.requests.jump_to_line) viz_jump_to_line(viz, doc.editor.document.buffer);
    if (bar.requests.fit) viz.canvas.fit_requested = true;
    if (bar.requests.speed) viz.speed = viz_next_speed(viz.speed);

    const float d = divider(gui, p, rect, theme, chrome, viz);
    // Looked up only now that timeline, tick and requests are through; taken earlier, it could be
    // a different step from the one the canvas gets below.
    const VizStep& step = viz.recording.steps[viz.current];
    const visualizer::Explanation explanation =
        visualizer::explain::explain_step(viz.recording, step, visualizer::explain::recording_reader(viz.recording));
    // One map serves both the diagram's rings and the explanation's pieces, which is what gives an
    // object the same colour in both. If an id came twice, emplace would keep its first colour.
    std::unordered_map<std::uint64_t, Color> colours;
    for (const auto& [id, colour] : viz_object_colours(explanation)) colours.emplace(id, colour);

    // A high divider would turn the area upside down. With the panel's top at 0 and the divider at
    // 60, the bottom is held at 68 instead of 56, which leaves an empty area.
    const kit::Rect area{{rect.min.x, rect.min.y + 68}, {rect.max.x, std::max(rect.min.y + 68, d - 4)}};
    const ZoomBox zoom = zoom_box_input(gui, rect, d - 4);
    visualizer::CanvasIo io;
    // The pane is painted later in the frame, so this is the object hovered there in the previous
    // frame.
    io.focused_object = viz.explain_hover;
    io.rings = colours;
    visualizer::show_canvas(gui, p, area, theme, viz.recording, viz.canvas,
                            visualizer::CanvasPlayback{viz.current, viz.playing, viz.speed}, io);
    viz.diagram_hover = io.hovered_object;
    viz.canvas_animating = io.repaint;
    // An animation under way keeps asking for frames; without this it would stand still until the
    // next input.
    if (io.repaint) gui.repaint().request();
    zoom_box(gui, p, zoom, area, theme, chrome, pal, viz);

    const kit::Rect pane{{rect.min.x + 10, d + 8}, {rect.max.x - 10, rect.max.y - 6}};
    const VizKindLabel kind = viz_kind_label(step.kind, theme);
    // Has to be a named string: the pane's input holds a view of it, and a temporary would be gone
    // by the time it is read.
    const std::string output = viz_output_so_far(viz.recording, viz.current);
    // Holds references to the locals above, so it must not outlive this call. The step limit is
    // passed only when the truncation notice is due; an empty value hides the notice.
    const VizBodyInput input{theme,
                             chrome,
                             colours,
                             viz.recording,
                             viz.current,
                             explanation,
                             kind,
                             viz_truncation_shown(viz) ? std::optional(viz.recording.max_steps) : std::nullopt,
                             output,
                             viz.explain_hover,
                             viz.diagram_hover,
                             viz.work_open};
    viz.explain_hover.reset();
    // The id includes the document's id, which gives each document a scroll position of its own.
    step_views::Scroll& scroll =
        step_views::begin_scroll(gui, pane, kit::region::id("viz-explain", static_cast<std::uint32_t>(doc.id)), 40);
    p.push_clip(pane);
    // The content starts above the pane by the scroll offset and the clip cuts it off; the height
    // returned covers the whole content, and end_scroll needs that.
    const VizBodyResult body =
        visualizer_body(gui, p, ImVec2(pane.min.x, pane.min.y - scroll.offset), pane.width(), input);
    p.pop_clip();
    step_views::end_scroll(gui, scroll, pane, body.height);
    // Kept for the next frame, when the diagram and the pane read it.
    viz.explain_hover = body.hovered;
    if (body.toggle_work) viz.work_open = !viz.work_open;
    p.pop_clip();
    update_viz_marks(doc.editor, viz, explanation);
}

// A run that recorded no step: what stopped it (the program's error, or
// how its process ended), and the button that records again.
void no_steps_view(App& app, kit::GuiContext& gui, kit::Painter& p, const kit::Rect& rect, const VizState& viz) {
    const Theme& theme = app.theme;
    const kit::WidgetPalette pal = widget_palette(theme);
    const kit::Rect body{{rect.min.x + 16, rect.min.y + 18}, {rect.max.x - 16, rect.max.y - 12}};
    const float width = std::max(1.0f, body.width());
    step_views::Scroll& scroll = step_views::begin_scroll(gui, body, kit::region::id("viz-no-steps"), 40);
    p.push_clip(body);
    // Both the start and y are shifted by the scroll offset, so y - top at the end is the
    // content's true height however far it is scrolled.
    const float top = body.min.y - scroll.offset;
    float y = top;
    auto title = label(gui, viz.error ? "The program stopped before its first step" : "No steps were recorded",
                       "medium", 15, ui::rgba(theme.text));
    p.galley(ImVec2(body.min.x, y), *title);
    y += title->size.y + 10;
    if (viz.error) {
        // Wraps 20 pixels narrower than the body, for 10 pixels of padding on either side; the box
        // below adds 16 to the height, 8 above and 8 below.
        auto text = kit::layout(gui.fonts(), kit::LayoutJob::simple(*viz.error, kit::text_style(kit::kMonospace, 12.5f, ui::rgba(theme.error)),
                                                                   std::max(1.0f, width - 20)));
        const kit::Rect box{{body.min.x, y}, {body.max.x, y + text->size.y + 16}};
        p.rect_filled(box, 8, ui::rgba(theme.error_bg));
        p.galley(ImVec2(box.min.x + 10, box.min.y + 8), *text);
        y = box.max.y;
    }
    // An error and an ending can both be present, in which case both are shown, with the extra gap
    // between them.
    if (viz.recording.ending) {
        if (viz.error) y += 10;
        y += step_views::wrapped_text(gui, p, ImVec2(body.min.x, y), *viz.recording.ending, "proportional", 13.5f,
                                      ui::rgba(theme.text_muted), width);
    }
    y += 16;
    kit::Ui ui(gui, p, kit::Rect{{body.min.x, y}, body.max}, false);
    ui.id_base = kit::region::id("viz-no-steps-again");
    const kit::RegionResponse again = kit::widgets::accent_button(pal, "Visualize").show(ui);
    kit::region::note_drawn(gui, kit::region::id("viz-visualize-again"), again.rect);
    if (again.hovered) gui.cursor().want(kit::CursorShape::Hand);
    // Counts the button into the scrolled height, so it can be reached when a long error pushes it
    // out of view.
    y = again.rect.max.y;
    p.pop_clip();
    step_views::end_scroll(gui, scroll, body, y - top);
    // Comes last because the command may replace the recording behind viz, and the scroll area and
    // clip have to be closed by then.
    if (again.primary_clicked()) run_racket_command(app, Command::Visualize);
}

}  // namespace

// The tests run from the most to the least specific state, and their order decides what a document
// in several states at once shows.
void show_visualizer_panel(App& app, kit::GuiContext& gui, kit::Painter& painter, const kit::Rect& rect) {
    const kit::WidgetPalette pal = widget_palette(app.theme);
    // An active index past the end stands for no open document, so it is tested before the index
    // is used.
    if (app.active >= app.documents.size()) return empty_view(gui, painter, rect, pal, "Visualizer", "Open a Racket file");
    OpenDocument& doc = app.documents[app.active];
    const auto& viz = doc.racket.viz;
    // Does not ask whether the run has ended, so the player appears as soon as steps are there,
    // even while more are being recorded.
    if (viz && !viz->recording.steps.empty() && !viz_stopped_before_first_step(*viz))
        return player(app, gui, painter, rect, app.active);
    // Comes before the error test, so a run still going shows as recording and not as one that
    // failed to produce steps.
    if (viz && doc.racket.running)
        return empty_view(gui, painter, rect, pal, "Recording…", "Running the program and recording each step");
    if (viz && (viz->error || viz->recording.ending)) return no_steps_view(app, gui, painter, rect, *viz);
    empty_view(gui, painter, rect, pal, "Visualizer",
               commands::shortcut_label(
                   "Watch your program run: every call, question and data structure, step by step (⇧⌘V)"));
    // Painted over the start view, which remains for a document without a viz or whose viz has no
    // steps, error or ending to show.
    if (step_views::start_button(gui, painter, app.theme, rect, "start-viz", "Visualize", ImVec2(150, 32), true))
        run_racket_command(app, Command::Visualize);
}

}  // namespace nv::racket_ui
