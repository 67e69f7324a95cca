#pragma once

// Headless frames for the editor view's input steps: an ImGui context over
// a built font atlas (no renderer), the kit's event list filled per frame,
// and views whose geometry is set by hand (text area from (46, 6), rows of
// 20 points, chars 8 points wide, 800 x 400 points).

#include <SDL_keycode.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include <cfloat>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "../editor/command_fixture.h"
#include "config/settings.h"
#include "editor_view/editor_view.h"
#include "theme/loader.h"
#include "kit/context.h"

namespace nv::testing {

// A key press; mods: c = Ctrl (the command modifier on Linux), a = Alt, s = Shift.
inline kit::InputEvent key(int k, std::string_view mods = "", bool down = true) {
    kit::Modifiers m;
    m.ctrl = m.command = mods.find('c') != std::string_view::npos;
    m.alt = mods.find('a') != std::string_view::npos;
    m.shift = mods.find('s') != std::string_view::npos;
    return kit::KeyEvent{k, m, down, false};
}
inline kit::InputEvent typed(std::string_view text) { return kit::TextEvent{std::string(text)}; }

class EditorInputTest : public ::testing::Test {
protected:
    EditorInputTest() : gui_(kit::program_font_definitions({})) {
        gui_.fonts().font("monospace", 16.0f);
        gui_.fonts().rebuild_if_needed();
        ctx_ = ImGui::CreateContext(&gui_.fonts().atlas());
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(1000, 600);
        io.DeltaTime = 1.0f / 60;
        io.IniFilename = nullptr;
    }
    ~EditorInputTest() override { ImGui::DestroyContext(ctx_); }

    EditorOptions options(EditorKind kind = EditorKind::Code) { return EditorOptions{theme_, settings_, 16.0f, kind}; }

    // A view of the marked text with this fixture's geometry.
    std::unique_ptr<EditorView> make_view(std::string_view marked, EditorKind kind = EditorKind::Code) {
        Marked m = parse_marked(marked);
        auto v = std::make_unique<EditorView>(m.text, 7);
        v->document.buffer.selection = m.selection;
        v->kind = kind;
        v->area_min = ImVec2(0, 0);
        v->area_right = 800;
        v->text_bottom = 400;
        v->text_origin = ImVec2(kind == EditorKind::Code ? 46.0f : 0.0f, kind == EditorKind::Code ? 6.0f : 0.0f);
        v->row_height = 20;
        v->char_width = 8;
        return v;
    }

    // One frame: the pointer state, the events pushed into the kit's list,
    // then `body`. The list is kept until the next frame for inspection.
    void frame(std::vector<kit::InputEvent> events, const std::function<void()>& body,
               ImVec2 mouse = ImVec2(-FLT_MAX, -FLT_MAX), bool down = false) {
        ImGuiIO& io = ImGui::GetIO();
        gui_.events().clear();
        gui_.next_frame();
        gui_.set_time(time_);
        time_ += 1.0 / 60;
        io.MousePos = mouse;
        io.MouseDown[0] = down;
        ImGui::NewFrame();
        gui_.apply_focus_request();
        for (auto& e : events) gui_.events().push(std::move(e));
        body();
        ImGui::EndFrame();
    }

    bool all_consumed() {
        for (std::size_t i = 0; i < gui_.events().size(); ++i)
            if (!gui_.events().consumed(i)) return false;
        return true;
    }

    kit::GuiContext gui_;
    ImGuiContext* ctx_ = nullptr;
    Theme theme_ = theme::find_theme({}, theme::kDefaultThemeName);
    Settings settings_;
    double time_ = 10.0;
};

}  // namespace nv::testing
