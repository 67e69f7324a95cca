/*
 * Drives the canvas one frame at a time with no window. A test fills the recording, picks the
 * playback step and calls canvas or settle, both of which go through frame_at. The view, playback
 * and recording stay in the fixture between frames, so pans, zooms and transitions carry on from
 * one call to the next. Time comes from the caller, not from a clock.
 */
#pragma once

// A headless ImGui context over a built atlas for drawing the diagram, a
// theme whose colours tell its fields apart, and small recordings built
// step by step.

#include <gtest/gtest.h>
#include <imgui.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "kit/context.h"
#include "kit/fonts.h"
#include "theme/theme.h"
#include "visualizer/canvas.h"
#include "visualizer/recording.h"

namespace nv::visualizer::testing {

inline Theme distinct_theme() {
    Theme t;
    t.dark = true;
    t.background = Color::rgb(20, 20, 20);
    t.editor_bg = Color::rgb(30, 30, 30);
    t.text = Color::rgb(220, 220, 220);
    t.text_muted = Color::rgb(150, 150, 150);
    t.text_placeholder = Color::rgb(110, 110, 110);
    t.text_accent = Color::rgb(80, 140, 250);
    t.success = Color::rgb(60, 200, 90);
    t.warning = Color::rgb(230, 170, 40);
    t.error = Color::rgb(230, 60, 60);
    t.border = Color::rgb(70, 70, 70);
    t.syntax.number.color = Color::rgb(210, 150, 90);
    t.syntax.string.color = Color::rgb(150, 200, 110);
    t.syntax.symbol.color = Color::rgb(100, 200, 200);
    t.syntax.constant.color = Color::rgb(200, 120, 200);
    t.syntax.function.color = Color::rgb(90, 170, 240);
    t.syntax.variable.color = Color::rgb(230, 120, 120);
    t.syntax.keyword.color = Color::rgb(190, 120, 230);
    t.terminal.ansi[5] = Color::rgb(200, 0, 200);
    // The one field here that shares its colour with another.
    t.rainbow = {t.text};
    return t;
}

inline VizRef num(std::string v) { return VizPrimRef{std::move(v), "num"}; }
inline VizRef ref(std::uint64_t id) { return VizObjectRef{id}; }

inline SharedVizFrame frame(std::string name, std::vector<VizNamed> vars) {
    auto f = std::make_shared<VizFrame>();
    f->name = std::move(name);
    f->vars = std::move(vars);
    // Counts every variable as an argument, so two vars give nargs 2.
    f->nargs = f->vars.size();
    return f;
}

inline VizObject cons(std::uint64_t id, VizRef first, std::optional<VizRef> rest) {
    VizObject o;
    o.id = id;
    o.k = "cons";
    o.first = std::move(first);
    o.rest = std::move(rest);
    return o;
}

class CanvasTest : public ::testing::Test {
protected:
    // The font size is asked for before the rebuild, so the atlas is already built when the ImGui
    // context is created over it.
    CanvasTest() : gui_(kit::program_font_definitions({})) {
        gui_.fonts().font("proportional", 14.0f);
        gui_.fonts().rebuild_if_needed();
        ctx_ = ImGui::CreateContext(&gui_.fonts().atlas());
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(1000, 800);
        io.DeltaTime = 1.0f / 60;
        // Stops ImGui from reading or writing a settings file, which would carry state between
        // runs.
        io.IniFilename = nullptr;
    }
    // This body runs before the members are destroyed, so the context goes while the atlas it
    // borrows from gui_ still exists.
    ~CanvasTest() override { ImGui::DestroyContext(ctx_); }

    // One frame at GUI time `now` with the pointer at `pointer` and the
    // given events, inside which `draw` runs with the frame's draw list.
    void frame_at(double now, ImVec2 pointer, const std::vector<kit::InputEvent>& events,
                  const std::function<void(kit::Painter&)>& draw) {
        // Has to come before NewFrame, because ImGui locks the atlas during a frame.
        if (gui_.fonts().rebuild_if_needed()) gui_.labels().clear();
        gui_.set_time(now);
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = pointer;
        io.MouseDown[0] = mouse_down_;
        for (const kit::InputEvent& e : events) gui_.events().push(e);
        ImGui::NewFrame();
        gui_.apply_focus_request();
        kit::Painter painter(ImGui::GetBackgroundDrawList(), &gui_.fonts());
        draw(painter);
        ImGui::EndFrame();
        gui_.events().clear();
        gui_.next_frame();
    }

    // show_canvas for one frame; the output record.
    CanvasIo canvas(double now, ImVec2 pointer = {-1, -1}, std::vector<kit::InputEvent> events = {},
                    CanvasIo io = {}) {
        // io is this function's own copy, so whatever show_canvas leaves alone comes back as it
        // was passed in.
        frame_at(now, pointer, events, [&](kit::Painter& p) {
            show_canvas(gui_, p, rect_, theme_, recording_, view_, playback_, io);
        });
        return io;
    }

    // Frames 1/60 s apart from `now` until the canvas asks for no more;
    // the time reached.
    double settle(double now, int max_frames = 2000) {
        // The time returned is that of the last frame drawn, so a caller adds a step before
        // drawing another. The default limit covers about 33 seconds.
        for (int i = 0; i < max_frames; ++i, now += 1.0 / 60)
            if (!canvas(now).repaint) return now;
        ADD_FAILURE() << "the canvas never came to rest";
        return now;
    }

    kit::GuiContext gui_;
    ImGuiContext* ctx_ = nullptr;
    Theme theme_ = distinct_theme();
    VizRecording recording_;
    CanvasView view_;
    CanvasPlayback playback_;
    // 800 by 600 inside the 1000 by 800 display, which leaves room for pointers outside the
    // canvas.
    kit::Rect rect_{{100, 50}, {900, 650}};
    // Stays as set from frame to frame, so a drag or click takes several canvas calls.
    bool mouse_down_ = false;
};

}  // namespace nv::visualizer::testing
