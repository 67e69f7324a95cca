// Texts whose lines end in a lone CR, other breaks the rope counts, or a
// mixture with CR LF: every such break ends its line for the commands that
// work on lines, and the reformatter writes the text's own break.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "command_fixture.h"
#include "editor/format.h"

namespace nv {
namespace {

using testing::make_doc;
using testing::render;

TEST(LineBreaks, EveryCountedBreakEndsItsLine) {
    struct Case {
        std::string text;
        std::vector<std::uint64_t> ends;
    };
    const std::vector<Case> cases = {
        {"ab\ncd", {2, 5}},
        {"ab\r\ncd", {2, 6}},
        {"ab\rcd\r", {2, 5, 6}},
        {"ab\vc\fd", {2, 4, 6}},
        {"a\xc2\x85" "b\xe2\x80\xa8" "c\xe2\x80\xa9", {1, 3, 5, 6}},
        {"a\r\r\nb", {1, 2, 5}},
        {"a\n\rb", {1, 2, 4}},
    };
    for (const Case& c : cases) {
        const Buffer b(c.text);
        ASSERT_EQ(b.len_lines(), c.ends.size()) << c.text;
        for (std::uint64_t l = 0; l < c.ends.size(); ++l) EXPECT_EQ(b.line_end(l), c.ends[l]) << c.text << " line " << l;
    }
}

TEST(LineBreaks, EndEnterAndOpenLineInEveryKindOfFile) {
    using Step = std::function<void(Document&)>;
    const Step end = [](Document& d) { d.move_cursors(Motion::LineEnd, false); };
    const Step end_type = [&](Document& d) {
        end(d);
        d.insert_text("X", false, false);
    };
    const Step enter = [](Document& d) { d.insert_newline(false); };
    const Step end_enter = [&](Document& d) {
        end(d);
        enter(d);
    };
    const Step open_below = [](Document& d) { d.open_line(false); };
    struct Case {
        std::string before;
        Step step;
        std::string after;
    };
    const std::vector<Case> cases = {
        {"(a¦b)\r(c)", end, "(ab)¦\r(c)"},
        {"(a¦b)\r(c)", end_type, "(ab)X¦\r(c)"},
        {"(a¦b)\f(c)", end_type, "(ab)X¦\f(c)"},
        {"(a¦b)\r\n(c)\n", end_type, "(ab)X¦\r\n(c)\n"},
        // Enter makes a new line with LF, which ends a ";" comment for Racket
        // as a lone CR does not.
        {"(a¦b)\r(c)", end_enter, "(ab)\n¦\r(c)"},
        {"(a¦b)\r(c)", enter, "(a\n¦b)\r(c)"},
        {"(a¦)\r\n(b)\n", end_enter, "(a)\n¦\r\n(b)\n"},
        {"(a)\r(b¦)", end_enter, "(a)\r(b)\n¦"},
        {"(a¦)\r(b)", open_below, "(a)\n¦\r(b)"},
    };
    for (const Case& c : cases) {
        auto doc = make_doc(c.before);
        c.step(*doc);
        EXPECT_EQ(render(*doc), c.after) << c.before;
    }
}

TEST(LineBreaks, ReformatKeepsTheBreaksItLeavesAndWritesTheFilesOwn) {
    struct Case {
        std::string input;
        std::string output;
    };
    const std::vector<Case> cases = {
        // The break it keeps keeps its characters; a new one is the line's.
        {"(define (f x)\r  (+ x\r 1))\r(g)\r", "(define (f x)\r  (+ x 1))\r(g)\r"},
        {"(define (f x) (let ([y 1]) y))\r(g)\r", "(define (f x)\r  (let ([y 1])\r    y))\r(g)\r"},
        {"(define (f x)\r\n  (+ x\n 1))\n(g)\n", "(define (f x)\r\n  (+ x 1))\n(g)\n"},
        {"(define (f x) (let ([y 1]) y))\r\n(g)\n", "(define (f x)\r\n  (let ([y 1])\r\n    y))\r\n(g)\n"},
        {"(let ([y 1])\n\n  y)\r\n", "(let ([y 1])\n\n  y)\r\n"},
        {"(let ([y 1])\r\r   y)\r", "(let ([y 1])\r\r  y)\r"},
        // A form already laid out is left as it is, whatever its breaks.
        {"(define (f x)\r\n  (let ([y 1])\n    y))\r\n", "(define (f x)\r\n  (let ([y 1])\n    y))\r\n"},
    };
    for (const Case& c : cases) {
        Document doc(c.input);
        format::reindent_with_style_guide(doc, 102);
        EXPECT_EQ(doc.buffer.text(), c.output) << c.input;
    }
}

}  // namespace
}  // namespace nv
