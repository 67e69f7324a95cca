/*
 * Checks the reader that turns program text into nodes with start and end positions. Most results
 * are printed back as one string holding both the shape and the spans, so a table row compares a
 * whole tree at once. Positions count characters of the decoded text, and an end lies one past the
 * last character. Broken text is part of the contract: unclosed lists, stray closers and very deep
 * nesting still give a result.
 */
#include <string>

#include <gtest/gtest.h>

#include "util/utf8.h"
#include "visualizer/sexp.h"

namespace nv::visualizer::sexp {
namespace {

// A node as "atom@start-end" or "(item item)@start-end".
std::string show(const SexpNode& n) {
    std::string out;
    if (n.is_atom()) {
        out = n.text;
    } else {
        out = "(";
        // Calls itself for each level, so it suits shallow trees only. The test of deep nesting
        // compares node counts for that reason.
        for (std::size_t i = 0; i < n.items.size(); ++i) out += (i ? " " : "") + show(n.items[i]);
        out += ")";
    }
    return out + "@" + std::to_string(n.start) + "-" + std::to_string(n.end);
}

std::string show_all(const std::vector<SexpNode>& nodes) {
    std::string out;
    for (std::size_t i = 0; i < nodes.size(); ++i) out += (i ? " | " : "") + show(nodes[i]);
    return out;
}

TEST(SexpReader, Table) {
    struct Case {
        const char* text;
        const char* expect;
    };
    // A quote mark and the datum after it form one atom, even when that datum is a list. A datum
    // comment drops the datum that follows it, and two in a row drop two. Any kind of closer ends
    // the innermost list, an unclosed list ends with the text, and a closer with no open list is
    // skipped.
    const Case cases[] = {
        {"'a", "'a@0-2"},
        {"'(1 2)", "'(1 2)@0-6"},
        {",@xs", ",@xs@0-4"},
        {"' x", "' x@0-3"},
        {"(' )", "(' @1-3)@0-4"},
        {"`(a ,(b 'c))", "`(a ,(b 'c))@0-12"},
        {"#;(a b) c", "c@8-9"},
        {"#;#;a b c", "c@8-9"},
        {"'#;a b", "'#;a b@0-6"},
        {"(a #;)", "(a@1-2)@0-6"},
        {"#| a #| b |# c |# d", "d@18-19"},
        {"; note\nx", "x@7-8"},
        {"#\\( #\\space", "#\\(@0-3 | #\\space@4-11"},
        {"#(1 2)", "#@0-1 | (1@2-3 2@4-5)@1-6"},
        {"\"a\\\"b\"", "\"a\\\"b\"@0-6"},
        {"(a [b) c]", "(a@1-2 (b@4-5)@3-6 c@7-8)@0-9"},
        {"(a b", "(a@1-2 b@3-4)@0-4"},
        {"\"abc", "\"abc@0-4"},
        {") x", "x@2-3"},
        {"|a b|", "|a@0-2 | b|@3-5"},
        {"a'b", "a'b@0-3"},
        {"a\u3000b", "a@0-1 | b@2-3"},
        {"#| open", ""},
        {"(λ (x) x)", "(λ@1-2 (x@4-5)@3-6 x@7-8)@0-9"},
        {"(aλb \"é\" q)", "(aλb@1-4 \"é\"@5-8 q@9-10)@0-11"},
        {"()", "()@0-2"},
        {"#t#f", "#t#f@0-4"},
    };
    for (const Case& c : cases) {
        std::u32string chars = utf8::decode(c.text);
        EXPECT_EQ(show_all(parse_all(chars)), c.expect) << c.text;
    }
}

TEST(SexpReader, DatumStopsAtACloser) {
    std::u32string chars = U") x";
    std::size_t pos = 0;
    EXPECT_FALSE(parse_datum(chars, pos));
    // On a closer nothing is read and the position stays put, so a caller reading a list can see
    // the closer for itself.
    EXPECT_EQ(pos, 0u);
    pos = 1;
    auto d = parse_datum(chars, pos);
    ASSERT_TRUE(d);
    EXPECT_EQ(show(*d), "x@2-3");
    EXPECT_EQ(pos, 3u);
    EXPECT_FALSE(parse_datum(chars, pos));
    // A position past the end of the text is accepted and yields nothing.
    pos = 10;
    EXPECT_FALSE(parse_datum(chars, pos));
}

TEST(SexpReader, PathToSpan) {
    std::u32string chars = U"(define (f b) b) (g)";
    auto nodes = parse_all(chars);
    // Positions 11 to 12 are the b in the parameter list. The chain runs from the outermost list
    // down to the node with exactly that span.
    auto chain = path_to_span(nodes, 11, 12);
    ASSERT_EQ(chain.size(), 3u);
    EXPECT_EQ(show(*chain[0]), "(define@1-7 (f@9-10 b@11-12)@8-13 b@14-15)@0-16");
    EXPECT_EQ(show(*chain[1]), "(f@9-10 b@11-12)@8-13");
    EXPECT_EQ(show(*chain[2]), "b@11-12");
    EXPECT_EQ(path_to_span(nodes, 17, 20).size(), 1u);
    // Inside an atom without being all of it.
    EXPECT_TRUE(path_to_span(nodes, 2, 4).empty());
    // Position 16 is the space between the two forms, which belongs to no node.
    EXPECT_TRUE(path_to_span(nodes, 16, 17).empty());
}

TEST(SexpReader, DeepTextReadsWithoutRecursion) {
    struct Case {
        std::u32string text;
        std::size_t nodes;
    };
    // Each text would need tens of thousands of nested calls in a recursive reader. In the last
    // one there are far more datum comments than data, so a, b and c are all dropped and no node
    // is left.
    Case cases[] = {
        {std::u32string(100'000, U'('), 1},
        {std::u32string(100'000, U'\'') + U"x", 1},
        {std::u32string(50'000, U'(') + std::u32string(50'000, U')') + U" y", 2},
        {std::u32string(100'000, U'\'') + std::u32string(100'000, U'('), 1},
        {[] {
             std::u32string t;
             for (int i = 0; i < 50'000; ++i) t += U"#;";
             return t + U"a b c";
         }(),
         0},
    };
    for (Case& c : cases) EXPECT_EQ(parse_all(c.text).size(), c.nodes) << c.text.size();
    // Nesting past the limit is read flat, and the outer lists still close.
    std::u32string deep = std::u32string(kMaxDepth + 5, U'(') + U"z" + std::u32string(kMaxDepth + 5, U')') + U" w";
    auto nodes = parse_all(deep);
    ASSERT_EQ(nodes.size(), 2u);
    // The span covers all openers, the z and all closers: twice kMaxDepth + 5, plus 1. If the
    // lists past the limit swallowed closers, w would end up inside the first node.
    EXPECT_EQ(nodes[0].end, 2 * (kMaxDepth + 5) + 1);
    EXPECT_EQ(nodes[1].text, "w");
}

}  // namespace
}  // namespace nv::visualizer::sexp
