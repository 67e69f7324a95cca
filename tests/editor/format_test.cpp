/*
 * Tests the reformatter at three levels: the layout tree built from a form, the whole command run
 * on a Document, and the rendering cache. For the tree, a text is lexed by a Document, its
 * characters and tokens go into a FormatContext, and the build adds nodes there that refer to one
 * another by index. The command tests compare the resulting text and the number of forms left as
 * broken, then check that undo and the selection survive. Most tests are tables whose rows are
 * independent, with the input text printed on failure.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "editor/document.h"
#include "editor/format.h"

namespace nv {
namespace {

// The layout tree of the first datum of a text.
struct Layout {
    // Declared before ctx, so it is destroyed after it; ctx is filled from this document's
    // characters and tokens.
    std::unique_ptr<Document> doc;
    FormatContext ctx;
    // Starts as a refusal because the build can only run in the constructor body, once ctx has its
    // characters and tokens.
    std::expected<BuiltNode, FormatRefusal> built = std::unexpected(FormatRefusal{});

    explicit Layout(std::string_view text) : doc(std::make_unique<Document>(text)) {
        ctx.chars = doc->chars();
        ctx.tokens = doc->tokens();
        built = format::build_layout(ctx, 0, false);
    }
    // Throws if the node is not a list, so a wrong index fails the test instead of reading another
    // kind of node.
    const FormatList& list(std::size_t node) const { return std::get<FormatList>(ctx.nodes[node]); }
    // Throws when the build was refused, so tests that expect a tree can go straight to it.
    const FormatList& root() const { return list(built.value().node); }
    // The list at node entry `k` of list `of`.
    const FormatList& child(const FormatList& of, std::size_t k) const {
        // The head counts as entry 0: in `(let ([a 1]) a)` the bindings are entry 1. Comments are
        // skipped, and an index past the end throws.
        return list(format::collect_children(of).at(k));
    }
};

// `distinguished` is the number of entries after the head that are set apart from the rest: 1 for
// a plain `let`, 2 for a named one, whose loop name counts too.
struct KindCase {
    const char* text;
    FormatKind kind;
    std::size_t distinguished;
};

TEST(FormatLayout, KindAndDistinguishedByHead) {
    // The kind comes from the head symbol, and for `let` also from what follows it. A list whose
    // head is another list, a number, a keyword or an unlisted name is Plain, as is an empty one.
    // Within quoted data a known head such as `define` has no effect.
    const KindCase cases[] = {
        {"(foo a b)", FormatKind::Plain, 0},
        {"((f) a)", FormatKind::Plain, 0},
        {"(1 2)", FormatKind::Plain, 0},
        {"()", FormatKind::Plain, 0},
        {"(let loop ([i 0]) i)", FormatKind::Body, 2},
        {"(let ([i 0]) i)", FormatKind::Body, 1},
        {"(cond [a b])", FormatKind::Cond, 0},
        {"(case x [(1) a])", FormatKind::Case, 1},
        {"(match x [1 a])", FormatKind::Case, 1},
        {"(syntax-case stx () [_ 1])", FormatKind::Case, 2},
        {"(module m racket/base)", FormatKind::Body, 2},
        {"(begin0 a b)", FormatKind::Begin, 0},
        {"(lambda (x) x)", FormatKind::Body, 1},
        {"(define x 1)", FormatKind::Body, 1},
        {"(for/fold ([s 0]) ([x l]) s)", FormatKind::Body, 2},
        {"'(define x y)", FormatKind::Plain, 0},
        {"#&(define x y)", FormatKind::Plain, 0},
        {"#'(define x y)", FormatKind::Body, 1},  // a syntax quote is not quoted data
        {"(#:key a)", FormatKind::Plain, 0},
    };
    for (const KindCase& c : cases) {
        Layout l(c.text);
        ASSERT_TRUE(l.built) << c.text;
        EXPECT_EQ(l.root().kind, c.kind) << c.text;
        EXPECT_EQ(l.root().distinguished, c.distinguished) << c.text;
    }
}

TEST(FormatLayout, HeadsInsideQuotedDataAndUnquote) {
    // An unquote turns the data back into code, so `define` and `let` under "," and ",@" get their
    // kinds again, while the inner quote keeps `lambda` as data. The prefix belongs to the list's
    // own node, so the children are counted as if it were not there: `define` is 0, `x` is 1, and
    // the first unquoted list is 2.
    Layout l("`(define x ,(define y 1) ,@(let ([p 1]) p) '(lambda (x) x))");
    ASSERT_TRUE(l.built);
    EXPECT_EQ(l.root().kind, FormatKind::Plain);
    EXPECT_EQ(l.child(l.root(), 2).kind, FormatKind::Body);
    EXPECT_EQ(l.child(l.root(), 2).prefix, ",");
    EXPECT_EQ(l.child(l.root(), 3).kind, FormatKind::Body);
    EXPECT_EQ(l.child(l.root(), 3).prefix, ",@");
    EXPECT_EQ(l.child(l.root(), 4).kind, FormatKind::Plain);
}

// No one-line text means the list must be broken, however wide the line is.
struct OneLineCase {
    const char* text;
    std::optional<std::string> one_line;
};

TEST(FormatLayout, OneLineTextAndForcedBreaks) {
    // Pairs of rows mark where a break becomes forced: a second body form in `lambda`, a second
    // clause in `cond` or `case`, a function header in `define` but not the name list of
    // `define-values`. Plain line breaks in the source force nothing, while a blank line after the
    // head and a line comment do.
    const OneLineCase cases[] = {
        {"(define (f x) (+ x 1))", std::nullopt},
        {"(define x 1)", "(define x 1)"},
        {"(define-values (a b) (values 1 2))", "(define-values (a b) (values 1 2))"},
        {"(let ([a 1]) a)", std::nullopt},
        {"(let)", std::nullopt},
        {"(lambda (x) a)", "(lambda (x) a)"},
        {"(lambda (x) a b)", std::nullopt},
        {"(cond [a b])", "(cond [a b])"},
        {"(cond [a b] [c d])", std::nullopt},
        {"(case x [(1) a])", "(case x [(1) a])"},
        {"(case x [(1) a] [else b])", std::nullopt},
        {"(foo a\n    b\n  c)", "(foo a b c)"},
        {"(foo a\n\n  b)", std::nullopt},
        {"(foo\n\n a)", std::nullopt},
        {"(\n\n foo a)", "(foo a)"},  // a blank line before the first entry forces nothing
        {"(foo ; c\n a)", std::nullopt},
        {"(foo #| c |# a)", "(foo #| c |# a)"},
        {"(foo (bar ; c\n  ) a)", std::nullopt},  // no one-line text below means none above
        {"' (a   b)", "'(a b)"},
        {"'#'(a b)", "'#'(a b)"},
        {"#hash((a . 1))", "#hash((a . 1))"},
        {"(f \"a\" \"b\"\"c\")", "(f \"a\" \"b\"\"c\")"},  // touching string pieces are one atom
    };
    for (const OneLineCase& c : cases) {
        Layout l(c.text);
        ASSERT_TRUE(l.built) << c.text;
        EXPECT_EQ(l.root().one_line, c.one_line) << c.text;
    }
}

TEST(FormatLayout, LetBindingsGoOnTheirOwnLines) {
    // The same two pairs break under `let` but stay on one line under `foo`, so the head of the
    // outer list decides, not the shape of the inner one. For the named `let` the bindings are
    // entry 2, after the loop name.
    Layout two("(let ([a 1] [b 2]) a)");
    EXPECT_FALSE(two.child(two.root(), 1).one_line);
    Layout one("(let ([a 1]) a)");
    EXPECT_EQ(one.child(one.root(), 1).one_line, "([a 1])");
    Layout named("(let loop ([a 1] [b 2]) a)");
    EXPECT_FALSE(named.child(named.root(), 2).one_line);
    Layout other("(foo ([a 1] [b 2]) a)");
    EXPECT_EQ(other.child(other.root(), 1).one_line, "([a 1] [b 2])");
}

TEST(FormatLayout, CommentEntriesCarryTheirFlags) {
    Layout l("(foo a ; same\n #| next |#\n\n b)");
    // Unlike the indices of child(), these count comments too: `foo`, `a`, the line comment, the
    // block comment, then `b`. The blank line comes after the block comment, so it is recorded on
    // `b`.
    const auto& e = l.root().entries;
    ASSERT_EQ(e.size(), 5u);
    const auto& same = std::get<FormatComment>(e[2]);
    EXPECT_TRUE(same.same_line && same.line_comment && !same.blank_before);
    const auto& block = std::get<FormatComment>(e[3]);
    EXPECT_TRUE(!block.same_line && !block.line_comment && !block.blank_before);
    EXPECT_TRUE(std::get<FormatChild>(e[4]).blank_before);
}

// `leave_alone` tells a form that is valid but unsuited to a new layout from one that is broken.
struct RefusalCase {
    const char* text;
    bool leave_alone;
};

TEST(FormatLayout, Refusals) {
    // Unsuited are here strings, `#reader`, a line break or comment between a prefix and its
    // datum, and a text that is only a comment. Broken are an unclosed list, an invalid token, a
    // stray close bracket and a prefix with nothing after it.
    const RefusalCase cases[] = {
        {"(a #<<EOS\nx\nEOS\n)", true},
        {"(a #reader racket b)", true},
        {"(a '\n b)", true},
        {"(a ' ;c\n b)", true},
        {"(a #; #|c|# b)", true},
        {"; c", true},
        {"(a (b)", false},
        {"(a #z b)", false},
        {")", false},
        {"'", false},
    };
    for (const RefusalCase& c : cases) {
        Layout l(c.text);
        // Must stop here on a successful build, because error() may not be called on a result that
        // holds a value.
        ASSERT_FALSE(l.built) << c.text;
        EXPECT_EQ(l.built.error().leave_alone, c.leave_alone) << c.text;
    }
}

// `left` is what the command returns: the number of broken forms it did not lay out. Unsuited
// forms and those sharing a line with other code are not in it.
struct CommandCase {
    const char* input;
    std::uint64_t width;
    const char* output;
    std::size_t left;
};

TEST(FormatCommand, Rendering) {
    // Where arguments go depends on the width. After `(some-function ` they would start at column
    // 15 and a 12-character one would end at 27, past 20; at column 1 it ends at 13, so they go
    // under the head. Forms not laid out still have their lines reindented: in `x (foo` the `a`
    // below moves to column 3, one past the bracket. Of the unclosed `(bar (baz` only one is
    // counted, though two lists are open.
    const CommandCase cases[] = {
        // a definition with a function header breaks even though it fits
        {"(define (f x) (+ x 1))", 102, "(define (f x)\n  (+ x 1))", 0},
        {"(define x\n  1)", 102, "(define x 1)", 0},
        {"(foo a\n  b\n  c)", 102, "(foo a b c)", 0},
        // further arguments under the first one when that overflows least ...
        {"(f argument-one argument-two argument-three)", 30, "(f argument-one\n   argument-two\n   argument-three)", 0},
        // ... else after the head, lined up with it
        {"(some-function argument-one argument-two)", 20, "(some-function\n argument-one\n argument-two)", 0},
        {"(cond [(a? x) 1] [else 2])", 102, "(cond [(a? x) 1]\n      [else 2])", 0},
        {"(cond [(positive? value) (display value) (newline)] [else 0])", 30,
         "(cond [(positive? value)\n       (display value)\n       (newline)]\n      [else 0])", 0},
        {"(case x [(1) (display one) (newline)] [else (display other-thing-long-name)])", 40,
         "(case x\n  [(1) (display one) (newline)]\n  [else\n   (display other-thing-long-name)])", 0},
        {"(make-frame #:label \"hello\" #:width 100 #:height 200)", 30,
         "(make-frame #:label \"hello\"\n            #:width 100\n            #:height 200)", 0},
        {"(let ([a 1] [b 2]) a)", 102, "(let ([a 1]\n      [b 2])\n  a)", 0},
        {"(let loop ([i 0]) (loop i))", 102, "(let loop ([i 0])\n  (loop i))", 0},
        {"(let ())", 102, "(let ())", 0},
        // comments and blank lines
        {"(foo a ; note\n b)", 102, "(foo a ; note\n     b)", 0},
        {"(foo ; c\n a)", 102, "(foo ; c\n a)", 0},
        {"(define (f x)\n  ;; lead\n  (+ x 1))", 102, "(define (f x)\n  ;; lead\n  (+ x 1))", 0},
        {"(foo a\n\n\n  b)", 102, "(foo a\n\n     b)", 0},
        // prefixes
        {"' (a   b)", 102, "'(a b)", 0},
        {"#;  (foo\n  a)", 102, "#;(foo a)", 0},
        // forms sharing their lines are left alone, uncounted
        {"(foo\n a) (bar)", 102, "(foo\n a) (bar)", 0},
        {"x (foo\n a)", 102, "x (foo\n   a)", 0},
        {"(foo\n a) ; c", 102, "(foo a) ; c", 0},
        // so are forms with multi-line tokens
        {"(foo \"a\nb\"\n c)", 102, "(foo \"a\nb\"\n     c)", 0},
        // and forms holding at-expressions, whose spacing is meaningful
        {"(define x\n  @racket[foo])", 102, "(define x\n  @racket[foo])", 0},
        // broken forms are counted
        {"(foo #z\n a)\n(bar\n b)", 102, "(foo #z\n     a)\n(bar b)", 1},
        {"(foo\n a)\n)\n", 102, "(foo a)\n)\n", 1},
        {"(foo\n a)\n(bar (baz\n(qux\n  1)", 102, "(foo a)\n(bar (baz\n      (qux\n       1)", 1},
        {"(a ]\n(b\n c)", 102, "(a ]\n(b c)", 1},  // a wrongly closed list
    };
    for (const CommandCase& c : cases) {
        Document doc(c.input);
        EXPECT_EQ(format::reindent_with_style_guide(doc, c.width), c.left) << c.input;
        EXPECT_EQ(doc.buffer.text(), c.output) << c.input;
    }
}

TEST(FormatCommand, LineWidthDecidesTheBreaks) {
    // The call is 87 characters long, so it fits the default width but not 80. Its arguments start
    // at column 34, and the longest, of 21 characters, ends at 55, so they can stay lined up under
    // the first.
    const std::string call =
        "(call-a-function-with-a-long-name first-argument-value second-argument-value third-arg)";
    Document wide(call);
    format::reindent_with_style_guide(wide, format::kDefaultLineWidth);
    EXPECT_EQ(wide.buffer.text(), call);
    Document narrow(call);
    format::reindent_with_style_guide(narrow, 80);
    EXPECT_EQ(narrow.buffer.text(),
              "(call-a-function-with-a-long-name first-argument-value\n"
              "                                  second-argument-value\n"
              "                                  third-arg)");
}

TEST(FormatCommand, OneUndoRestoresTheText) {
    // The three forms all change: the first is broken onto two lines and the other two are joined.
    // A single undo must take back the edits to all of them.
    const std::string text = "(define (f x) (+ x 1))\n(foo a\n  b)\n  (bar\n c)\n";
    Document doc(text);
    format::reindent_with_style_guide(doc, 102);
    // Without a change there would be nothing to undo, and the checks below would say nothing
    // about the command.
    ASSERT_NE(doc.buffer.text(), text);
    EXPECT_TRUE(doc.buffer.undo());
    EXPECT_EQ(doc.buffer.text(), text);
}

// Both positions count characters from the start of the text, line breaks included, before and
// after the command.
struct CaretCase {
    const char* input;
    std::uint64_t caret;
    std::uint64_t expected;
};

TEST(FormatCommand, CaretsAreCarriedOver) {
    // In the input `bar` covers 7 to 10 and `baz` starts at 13; in the result they are at 5 to 8
    // and at 9. Hence 10 goes to 8, but 11, which has the line break before it, goes to 9.
    const CaretCase cases[] = {
        {"(foo\n  bar\n  baz)", 10, 8},   // right after bar
        {"(foo\n  bar\n  baz)", 11, 9},   // after white space: before baz
        {"(foo\n  bar\n  baz)", 0, 0},
        {"(foo\n  bar\n  baz)", 17, 13},  // the end
    };
    for (const CaretCase& c : cases) {
        Document doc(c.input);
        doc.buffer.selection = Selection::single(c.caret, c.caret);
        format::reindent_with_style_guide(doc, 102);
        EXPECT_EQ(doc.buffer.text(), "(foo bar baz)");
        EXPECT_EQ(doc.buffer.selection.head(), c.expected) << c.input << " @" << c.caret;
    }
    // Several ranges, primary kept.
    Document doc("(foo\n  bar\n  baz)");
    // Both ends of a range are mapped: {7, 10} around `bar` becomes {5, 8}, while {1, 4} around
    // `foo` does not move.
    doc.buffer.selection.ranges = {{1, 4}, {7, 10}};
    doc.buffer.selection.primary = 1;
    format::reindent_with_style_guide(doc, 102);
    EXPECT_EQ(doc.buffer.selection.ranges, (std::vector<SelectionRange>{{1, 4}, {5, 8}}));
    EXPECT_EQ(doc.buffer.selection.primary, 1u);
}

TEST(FormatCommand, MapOffset) {
    const std::u32string old_text = U"(a  b\n c)", new_text = U"(a b c)";
    // The offset is carried by the non-blank characters before it. Offset 5 has three, "(ab", and
    // follows `b`, so it lands right after `b` at 4. Offset 6 also has three but follows white
    // space, so it lands before the next one, `c`, at 5. An offset past the end, such as 99, gives
    // the end, 7.
    const std::pair<std::uint64_t, std::uint64_t> cases[] = {{0, 0}, {2, 2}, {3, 3}, {4, 3}, {5, 4},
                                                             {6, 5}, {7, 5}, {9, 7}, {99, 7}};
    for (auto [from, to] : cases) EXPECT_EQ(format::map_offset(old_text, new_text, from), to) << from;
    // The new text running out gives its end.
    EXPECT_EQ(format::map_offset(U"a b c", U"a b", 4), 3u);
}

TEST(FormatRender, CacheAnswersTheSameKey) {
    Layout l("(foo (bar baz) (qux quux))");
    const RenderedText first = format::render_layout(l.ctx, l.built->node, 0, 0, false);
    const RenderedText again = format::render_layout(l.ctx, l.built->node, 0, 0, false);
    EXPECT_EQ(*first, "(foo (bar baz) (qux quux))");
    // The pointers are compared, not the texts, since rendering anew would give an equal text too.
    // The count of 1 shows that the first rendering found nothing cached and that the second was
    // answered at the root, without asking for the inner lists.
    EXPECT_EQ(first.get(), again.get());
    EXPECT_EQ(l.ctx.cache_hits, 1u);
    // A narrower budget is a different key.
    EXPECT_NE(*format::render_layout(l.ctx, l.built->node, 90, 0, false), *first);
}

}  // namespace
}  // namespace nv
