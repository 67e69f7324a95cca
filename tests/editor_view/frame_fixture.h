#pragma once

// Whole editor frames without a window: an ImGui context over a built font
// atlas (no renderer), the kit's event list filled per frame, show() painting
// into the foreground list, and the frame's ImDrawData read back by colour.

#include <SDL_keycode.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include <cfloat>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "../editor/command_fixture.h"
#include "config/settings.h"
#include "editor_view/editor_view.h"
#include "theme/loader.h"
#include "kit/context.h"

namespace nv::testing {

struct Box {
    float left = FLT_MAX, top = FLT_MAX, right = -FLT_MAX, bottom = -FLT_MAX;
    int vertices = 0;
    void add(ImVec2 p) {
        left = std::min(left, p.x), top = std::min(top, p.y);
        right = std::max(right, p.x), bottom = std::max(bottom, p.y);
        ++vertices;
    }
    float width() const { return right - left; }
};

// The vertices of one frame's draw data.
struct Drawn {
    std::vector<ImDrawVert> vertices;

    // Vertices painted exactly in a (premultiplied) colour, optionally only
    // those within a band of y and of x.
    Box of(kit::Rgba color, float y0 = -FLT_MAX, float y1 = FLT_MAX, float x0 = -FLT_MAX, float x1 = FLT_MAX) const {
        const ImU32 want = kit::to_straight_u32(color);
        Box b;
        for (const ImDrawVert& v : vertices)
            if (v.col == want && v.pos.y >= y0 && v.pos.y <= y1 && v.pos.x >= x0 && v.pos.x <= x1) b.add(v.pos);
        return b;
    }
    bool has(kit::Rgba color) const { return of(color).vertices > 0; }
};

class ViewFrameTest : public ::testing::Test {
protected:
    ViewFrameTest() : gui_(kit::program_font_definitions({})) {
        for (float size : {16.0f, 0.86f * 16.0f}) gui_.fonts().font(kit::kMonospace, size);
        gui_.fonts().font("icons", 13.0f);
        gui_.fonts().font(kit::kProportional, 14.0f);
        gui_.fonts().rebuild_if_needed();
        ctx_ = ImGui::CreateContext(&gui_.fonts().atlas());
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(1000, 600);
        io.DeltaTime = 1.0f / 60;
        io.IniFilename = nullptr;
        settings_.cursor_blink = false;
        settings_.smooth_caret = false;
        settings_.indent_style = IndentStyle::Off;
        settings_.wrap_guide_column = std::nullopt;
    }
    ~ViewFrameTest() override { ImGui::DestroyContext(ctx_); }

    EditorOptions options(EditorKind kind = EditorKind::Code) { return EditorOptions{theme_, settings_, 16.0f, kind}; }

    std::unique_ptr<EditorView> make_view(std::string_view marked, uint32_t id = 7) {
        Marked m = parse_marked(marked);
        auto v = std::make_unique<EditorView>(m.text, id);
        v->document.buffer.selection = m.selection;
        return v;
    }

    // One frame of the view in `rect` with the given input; returns what it drew.
    Drawn frame(EditorView& v, std::vector<kit::InputEvent> events = {}, ImVec2 mouse = ImVec2(-FLT_MAX, -FLT_MAX),
                bool down = false, EditorKind kind = EditorKind::Code) {
        ImGuiIO& io = ImGui::GetIO();
        if (gui_.fonts().rebuild_if_needed()) gui_.labels().clear();
        gui_.events().clear();
        gui_.set_time(time_);
        time_ += dt_;
        io.DeltaTime = static_cast<float>(dt_);
        io.MousePos = mouse;
        io.MouseDown[0] = down;
        ImGui::NewFrame();
        gui_.apply_focus_request();
        for (auto& e : events) gui_.events().push(std::move(e));
        kit::Painter painter(ImGui::GetForegroundDrawList(), &gui_.fonts());
        EditorOptions opts = options(kind);
        v.show(gui_, painter, rect_, opts);
        ImGui::Render();
        gui_.next_frame();
        Drawn out;
        const ImDrawData* data = ImGui::GetDrawData();
        for (int i = 0; i < data->CmdListsCount; ++i) {
            const ImDrawList* list = data->CmdLists[i];
            out.vertices.insert(out.vertices.end(), list->VtxBuffer.begin(), list->VtxBuffer.end());
        }
        return out;
    }

    // Frames until the view holds the keyboard focus.
    void focus(EditorView& v, EditorKind kind = EditorKind::Code) {
        v.focus_requested = true;
        frame(v, {}, ImVec2(-FLT_MAX, -FLT_MAX), false, kind);
        frame(v, {}, ImVec2(-FLT_MAX, -FLT_MAX), false, kind);
    }

    kit::GuiContext gui_;
    ImGuiContext* ctx_ = nullptr;
    Theme theme_ = theme::find_theme({}, theme::kDefaultThemeName);
    Settings settings_;
    kit::Rect rect_{{0, 0}, {800, 400}};
    double time_ = 10.0;
    double dt_ = 1.0 / 60;
};

}  // namespace nv::testing
