// A file nested a million levels deep, from outside: navigation, the
// reformatter's layout tree and indentation work or decline, none runs out
// of stack; and a reindent whose result would be huge is refused whole.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "editor/document.h"
#include "editor/format.h"
#include "editor/indent.h"
#include "editor/lexer.h"
#include "editor/sexp.h"

namespace nv {
namespace {

constexpr std::uint64_t kLevels = 1'000'000;

std::string nested_lines(int lines) {
    std::string out;
    for (int i = 0; i < lines; ++i) out += "(\n";
    return out;
}

TEST(DeepNesting, NavigationFormatAndIndentAtAMillionLevels) {
    const std::string text = std::string(kLevels, '(') + "x" + std::string(kLevels, ')');
    Document doc(text);
    const auto tokens = doc.token_snapshot();
    const std::uint64_t end = text.size();
    EXPECT_EQ(sexp::forward_sexp(*tokens, 0), end);
    EXPECT_EQ(sexp::backward_sexp(*tokens, end), 0u);
    EXPECT_EQ(sexp::enclosing_open(*tokens, kLevels), kLevels - 1);
    EXPECT_EQ(sexp::bracket_pair_at(*tokens, 0), (std::pair<std::size_t, std::size_t>{0, 2 * kLevels}));
    EXPECT_EQ(sexp::expand_range(*tokens, kLevels, kLevels + 1),
              (std::pair<std::uint64_t, std::uint64_t>{kLevels - 1, kLevels + 2}));
    doc.buffer.selection = Selection::single(kLevels, kLevels);
    doc.expand_selection();
    doc.kill_sexp();

    // Too deep to lay out: the form is left as it is, and its one line
    // needs no indentation.
    Document formatted(text);
    EXPECT_EQ(format::reindent_with_style_guide(formatted, format::kDefaultLineWidth), 0u);
    EXPECT_EQ(formatted.buffer.text(), text);

    // A million open lists with nothing closed: each line one deeper, far
    // past what may be written.
    Document open(std::string(kLevels, '('));
    EXPECT_FALSE(document::checked_reindent_all(open));
    EXPECT_TRUE(format::checked_reindent_with_style_guide(open, format::kDefaultLineWidth));
    Document open_lines(nested_lines(static_cast<int>(kLevels)));
    EXPECT_TRUE(document::checked_reindent_all(open_lines));
}

TEST(DeepNesting, QuotingAMillionDeepIsMarkedInOnePass) {
    // Each prefix's datum runs to the end of the text: marking every one's
    // symbols anew would take some half a million million steps.
    struct Case {
        std::string open, close;  // each written `times` times, around "x"
        std::uint64_t times;
        HighlightClass x;
    };
    const Case cases[] = {
        {"'", "", kLevels, HighlightClass::Symbol},
        {"`", "", kLevels, HighlightClass::Symbol},
        {"'(", ")", kLevels, HighlightClass::Symbol},
        {"(quote ", ")", kLevels / 4, HighlightClass::Symbol},
        {"`(a ,", ")", kLevels / 4, HighlightClass::Variable},
        {"`(a `", ")", kLevels / 4, HighlightClass::Symbol},
        {"`,", "", kLevels / 2, HighlightClass::Variable},
        {"`,'", "", kLevels / 3, HighlightClass::Symbol},
    };
    for (const Case& c : cases) {
        std::u32string text;
        for (std::uint64_t i = 0; i < c.times; ++i) text.append(c.open.begin(), c.open.end());
        const std::size_t x = text.size();
        text += U"x";
        for (std::uint64_t i = 0; i < c.times; ++i) text.append(c.close.begin(), c.close.end());
        const std::vector<Token> tokens = lexer::lex(text);
        const auto at = std::find_if(tokens.begin(), tokens.end(), [&](const Token& t) { return t.start == x; });
        ASSERT_NE(at, tokens.end()) << c.open;
        EXPECT_EQ(at->highlight, c.x) << c.open;
    }
}

TEST(DeepNesting, DeepLayoutsAreLeftAloneDeepButUsualOnesRendered) {
    // Every list broken onto lines of its own: each level of the layout can
    // go at several columns. Nested a hundred deep it is laid out; three
    // thousand deep (a 9 KB file) it is only reindented, at once.
    const auto chain = [](int levels) {
        std::string text;
        for (int i = 0; i < levels; ++i) text += "(f\n";
        return text + "x" + std::string(levels, ')');
    };
    Document usual(chain(100));
    EXPECT_EQ(format::reindent_with_style_guide(usual, format::kDefaultLineWidth), 0u);
    EXPECT_NE(usual.buffer.text(), chain(100));

    Document deep(chain(3000));
    Document reindented(chain(3000));
    document::checked_reindent_all(reindented);
    EXPECT_EQ(format::reindent_with_style_guide(deep, format::kDefaultLineWidth), 0u);
    EXPECT_EQ(deep.buffer.text(), reindented.buffer.text());
}

TEST(DeepNesting, ReindentRefusesAResultPastTheBound) {
    // 50,000 nested lines (100 KB) would indent to 1.25 billion characters.
    const std::string text = nested_lines(50'000);
    Document doc(text);
    const auto refusal = document::checked_reindent_all(doc);
    ASSERT_TRUE(refusal);
    EXPECT_EQ(*refusal, "Reindenting would make this file 1.2 GB; nothing was changed.");
    EXPECT_TRUE(doc.buffer.text() == text);
    EXPECT_FALSE(doc.buffer.undo());

    // The style guide's reindent too, after other forms were laid out:
    // their edits are taken back.
    const std::string mixed = "(foo\n a)\n" + text;
    Document styled(mixed);
    const auto styled_refusal = format::checked_reindent_with_style_guide(styled, format::kDefaultLineWidth);
    ASSERT_FALSE(styled_refusal);
    EXPECT_EQ(styled_refusal.error(), "Reindenting would make this file 1.2 GB; nothing was changed.");
    EXPECT_TRUE(styled.buffer.text() == mixed);  // (no diff of 50,000 lines on failure)
    EXPECT_FALSE(styled.buffer.undo());
    EXPECT_FALSE(styled.buffer.redo());

    // Within the bound it goes ahead.
    Document small(nested_lines(1000));
    EXPECT_FALSE(document::checked_reindent_all(small));
    EXPECT_EQ(small.buffer.line_indent(999), 999u);
}

TEST(DeepNesting, GrowthBound) {
    constexpr std::uint64_t mib = 1 << 20;
    struct Case {
        std::uint64_t size, new_size;
        const char* refusal;  // null for none
    };
    const Case cases[] = {
        {100, 64 * mib, nullptr},
        {100, 64 * mib + 1, "Reindenting would make this file 64 MB; nothing was changed."},
        {4 * mib, 128 * mib, nullptr},  // 32 times a text past 2 MiB
        {4 * mib, 128 * mib + 1, "Reindenting would make this file 128 MB; nothing was changed."},
        {100, 3ull << 30, "Reindenting would make this file 3.0 GB; nothing was changed."},
    };
    for (const Case& c : cases) {
        const auto r = document::growth_refusal(c.size, c.new_size);
        EXPECT_EQ(r.has_value(), c.refusal != nullptr) << c.new_size;
        if (r && c.refusal) {
            EXPECT_EQ(*r, c.refusal);
        }
    }
}

}  // namespace
}  // namespace nv
