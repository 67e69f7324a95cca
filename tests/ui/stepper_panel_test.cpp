// The Stepper panel in whole headless frames: the editor's stepper mark
// lives only while the panel shows that document's stepper.

#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>

#include "app/runner_events.h"
#include "app_frame_fixture.h"

namespace nv {
namespace {

// Two documents with the same text, of which only the first has a stepper, with the Stepper panel
// shown on the right.
class StepperDock : public testing::AppFrameFixture {
protected:
    void SetUp() override {
        open_window("stepper-dock", ImVec2(1000, 800));
        for (int i = 0; i < 2; ++i) {
            app_->new_file();
            app_->documents.back().editor.document.buffer.set_text("(+ 1 2)\n(* 3 4)\n");
        }
        app_->active = 0;
        StepperState s;
        Step step;
        // "(+ 1 2)" and its newline take 8 characters, so the 7 characters from offset 8 are
        // exactly "(* 3 4)".
        step.before_src = SrcSpan{8, 7};
        s.steps.push_back(step);
        s.step_images.push_back(nullptr);
        s.finished = true;
        app_->documents[0].racket.stepper = std::move(s);
        app_->layout.reveal_panel(PanelItem{PanelItem::Kind::Stepper, 0}, DockSide::Right);
    }
    bool marked(std::size_t doc) const {
        return std::ranges::any_of(app_->documents[doc].editor.marks, [](const Mark& m) { return m.kind == 1; });
    }
};

TEST_F(StepperDock, MarkGoesWhenThePanelIsHiddenOrShowsAnotherDocument) {
    frame();
    ASSERT_TRUE(marked(0));
    // A mark of another kind goes in ahead of the stepper's, so clearing the whole list or
    // dropping its first entry would fail the comparison below.
    app_->documents[0].editor.marks.insert(app_->documents[0].editor.marks.begin(), Mark{0, 2, 0});

    // Revealing another panel on the same side hides the Stepper, while the document keeps its
    // stepper state; that is why revealing it again is enough to bring the mark back.
    app_->layout.reveal_panel(PanelItem{PanelItem::Kind::Interactions, 0}, DockSide::Right);
    frame();
    EXPECT_FALSE(marked(0)) << "panel hidden";
    EXPECT_EQ(app_->documents[0].editor.marks, (std::vector<Mark>{{0, 2, 0}})) << "other marks stay";

    app_->layout.reveal_panel(PanelItem{PanelItem::Kind::Stepper, 0}, DockSide::Right);
    frame();
    EXPECT_TRUE(marked(0)) << "shown again, marked again";

    // The panel follows the active document. The first one must lose its mark although it is no
    // longer active, and the second has no steps to mark.
    app_->active = 1;
    frame();
    EXPECT_FALSE(marked(0)) << "the panel shows the other document";
    EXPECT_FALSE(marked(1));
}

}  // namespace
}  // namespace nv
