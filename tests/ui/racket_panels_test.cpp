// The Racket panel host's rules without a window: which panels it draws,
// their empty states, the Interactions panel's sizes, placeholder and
// activity dots.

#include <gtest/gtest.h>

#include "kit/icons.h"
#include "ui/racket_panels.h"

namespace nv {
namespace {

using namespace racket_ui;
using K = PanelItem::Kind;

TEST(RacketPanels, EmptyStatesAndWhatTheHostDraws) {
    for (K k : {K::Files, K::Outline, K::Search, K::Problems, K::Terminal}) {
        EXPECT_FALSE(is_racket_panel(k));
        EXPECT_FALSE(panel_empty_state(k));
    }
    const auto interactions = panel_empty_state(K::Interactions);
    ASSERT_TRUE(interactions);
    EXPECT_EQ(interactions->glyph, icons::kTerminal);
    EXPECT_EQ(interactions->description, "Open a file and press Ctrl+R");
    struct Case {
        K kind;
        char32_t glyph;
        const char* title;
    };
    for (const Case& c : {Case{K::Stepper, 0xF6FE, "Stepper"}, Case{K::Tests, 0xEA4B, "Tests"},
                          Case{K::Macros, 0xE663, "Macro Stepper"}, Case{K::Debugger, 0xE868, "Debugger"},
                          Case{K::Profiler, 0xE9E4, "Profiler"}, Case{K::Modules, 0xE97A, "Module Browser"},
                          Case{K::Log, 0xE26C, "Log"}, Case{K::Docs, 0xEA19, "Docs"}}) {
        EXPECT_TRUE(is_racket_panel(c.kind));
        const auto e = panel_empty_state(c.kind);
        ASSERT_TRUE(e) << c.title;
        EXPECT_EQ(e->glyph, c.glyph) << c.title;
        EXPECT_EQ(e->title, c.title);
    }
    EXPECT_EQ(panel_empty_state(K::Stepper)->description, "Open a teaching-language file");
}

TEST(RacketPanels, InteractionsSizes) {
    EXPECT_EQ(interactions_font_size(16), 14);
    EXPECT_EQ(interactions_font_size(4), 11) << "clamped to 8, then at least 11";
    EXPECT_EQ(interactions_font_size(100), 41) << "clamped to 48";
    // A tall panel: the box holds the input's height plus 16.
    InteractionsLayout l = interactions_layout(16, 1.5f, 0, 800, 42);
    EXPECT_EQ(l.font, 14);
    EXPECT_EQ(l.row, 21);
    EXPECT_EQ(l.max_input, 210);
    EXPECT_EQ(l.box, 42 + 16);
    EXPECT_EQ(l.transcript_bottom, 800 - 40 - 58);
    // Input taller than ten rows keeps the box at ten rows.
    EXPECT_EQ(interactions_layout(16, 1.5f, 0, 800, 900).box, 210 + 16);
    // Empty input: one row.
    EXPECT_EQ(interactions_layout(16, 1.5f, 0, 800, 0).box, 21 + 16);
    // A panel less than 90 + r high keeps the box one row high.
    EXPECT_EQ(interactions_layout(16, 1.5f, 0, 100, 80).box, 21 + 16);
}

TEST(RacketPanels, PlaceholderFirstConditionHolds) {
    EXPECT_EQ(input_placeholder(true, true, true), "Paused at the memory limit");
    EXPECT_EQ(input_placeholder(false, true, true), "The program is waiting for input…");
    EXPECT_EQ(input_placeholder(false, false, true), "Evaluating…  (Ctrl+. to break)");
    EXPECT_EQ(input_placeholder(false, false, false), "Evaluate a Racket expression…");
}

TEST(RacketPanels, ActivityDotsPulseOutOfStep) {
    EXPECT_EQ(activity_dot_alpha(0, 0), 140);
    EXPECT_EQ(activity_dot_alpha(3.14159265 / 8, 0), 240) << "sin at its top";
    EXPECT_NE(activity_dot_alpha(1.0, 0), activity_dot_alpha(1.0, 1));
    for (double t = 0; t < 3; t += 0.1)
        for (int k = 0; k < 3; ++k) {
            EXPECT_GE(activity_dot_alpha(t, k), 40);
            EXPECT_LE(activity_dot_alpha(t, k), 240);
        }
}

}  // namespace
}  // namespace nv
