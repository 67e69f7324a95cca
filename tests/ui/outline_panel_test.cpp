// The Outline panel's logic: which item the caret is in, and the marks of
// the kinds.

#include <gtest/gtest.h>

#include "editor/document.h"
#include "kit/icons.h"
#include "ui/outline_panel.h"

namespace nv {
namespace {

TEST(OutlinePanel, CurrentItemIsTheLastStartedAtOrBeforeTheCaret) {
    Document doc(
        "#lang racket\n"
        "(define (f x)\n"
        "  x)\n"
        "(module+ test\n"
        "  (define inner 1)\n"
        "  (check-equal? (f 1) 1))\n"
        "(struct point (x y))\n");
    const auto items = doc.outline();
    ASSERT_EQ(items->size(), 5u);
    const auto at = [&](std::string_view text) { return doc.buffer.text().find(text); };
    struct Case {
        std::uint64_t caret;
        std::optional<std::size_t> current;
    };
    const Case cases[] = {
        {0, std::nullopt},                 // before the first definition
        {at("(define (f") - 1, std::nullopt},
        {at("(define (f"), 0},             // on the bracket itself
        {at("  x)") + 3, 0},               // after the form's end it still counts
        {at("test\n"), 1},                 // inside the module, before its first item
        {at("inner"), 2},                  // the nested item, not the module
        {at("(f 1)"), 3},
        {at("point"), 4},
        {doc.buffer.len_chars(), 4},
    };
    for (const Case& c : cases) EXPECT_EQ(sidebar::current_outline_item(*items, c.caret), c.current) << c.caret;
    EXPECT_EQ(sidebar::current_outline_item({}, 10), std::nullopt);
}

TEST(OutlinePanel, KindsHaveTheirGlyphsAndColours) {
    Theme theme;
    theme.syntax.function.color = {1, 0, 0, 255};
    theme.syntax.variable.color = {2, 0, 0, 255};
    theme.syntax.keyword.color = {3, 0, 0, 255};
    theme.syntax.type_.color = {4, 0, 0, 255};
    theme.syntax.lang.color = {5, 0, 0, 255};
    theme.success = {6, 0, 0, 255};
    EXPECT_EQ(sidebar::outline_mark(OutlineKind::Function, theme).glyph, icons::kFunction);
    EXPECT_EQ(sidebar::outline_mark(OutlineKind::Function, theme).color, theme.syntax.function.color);
    EXPECT_EQ(sidebar::outline_mark(OutlineKind::Syntax, theme).color, theme.syntax.keyword.color);
    EXPECT_EQ(sidebar::outline_mark(OutlineKind::Structure, theme).color, theme.syntax.type_.color);
    EXPECT_EQ(sidebar::outline_mark(OutlineKind::Module, theme).color, theme.syntax.lang.color);
    EXPECT_EQ(sidebar::outline_mark(OutlineKind::Test, theme).color, theme.success);
    // A kind value outside the six is drawn as a value definition.
    const auto odd = sidebar::outline_mark(static_cast<OutlineKind>(9), theme);
    const auto value = sidebar::outline_mark(OutlineKind::Value, theme);
    EXPECT_EQ(odd.glyph, value.glyph);
    EXPECT_EQ(odd.color, value.color);
}

}  // namespace
}  // namespace nv
