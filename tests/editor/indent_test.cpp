#include "editor/indent.h"

#include <gtest/gtest.h>

#include "command_fixture.h"

namespace nv {
namespace {

using testing::make_doc;
using testing::render;

// Column computed for the last line of the text (whose content is "x" or
// empty), both through the single-line and the batch computation.
struct ColumnCase {
    const char* above;
    std::optional<std::uint64_t> column;
};

std::optional<std::uint64_t> single_column(Document& doc, std::uint64_t line) {
    return sexp::indent_of_line(doc.tokens(), doc.chars(), doc, doc.buffer.line_to_char(line));
}

TEST(Indent, ColumnsOfTheNextLine) {
    const ColumnCase cases[] = {
        {"", 0},
        {"(a)\n", 0},
        {"(\n", 1},
        {"  [\n", 3},
        {"(define (f x)\n", 2},
        {"(define\n", 2},
        {"(lambda\n", 4},
        {"(let ([x 1])\n", 2},
        {"(for/fold\n", 1},
        {"(for/fold ([acc 0])\n", 10},
        {"(for/fold ([acc 0])\n          ([x xs])\n", 2},
        {"(foo a\n", 5},
        {"(foo\n", 1},
        {"(cond [a b]\n", 6},
        {"(begin\n", 2},
        {"(when c\n", 2},
        {"(foo a b\n     c d\n", 5},
        {"(foo a\n  b c\n", 2},
        {"(---- a\n", 1},
        {"(#:key a\n", 1},
        {"(x ...\n", 1},
        {"(x ... y\n", 3},  // "..." followed on its line: an ordinary argument
        {"((f x) y\n", 7},
        {"\t(foo a\n", 13},
        {"\t(foo\n", 9},
        {"(a \"multi\n", std::nullopt},
        {"#| open\n", std::nullopt},
        {"(a \"s\\\n", std::nullopt},
        {"(a #;(b) c\n", 3},
        {"(define-syntax-rule (m)\n", 2},
        {"(define-record\n", 4},
        {"(for-each\n", 1},
    };
    for (const auto& c : cases) {
        Document doc(std::string(c.above) + "x");
        const std::uint64_t last = doc.buffer.len_lines() - 1;
        EXPECT_EQ(single_column(doc, last), c.column) << c.above;
        // The batch path gives the same column.
        Document batch(std::string(c.above) + "x");
        IndentBatch b;
        b.doc = &batch;
        b.chars = batch.chars();
        b.tokens = batch.tokens();
        for (std::uint64_t l = 0; l <= last; ++l) b.line_starts.push_back(batch.buffer.line_to_char(l));
        b.memo.assign(last + 1, std::nullopt);
        b.parents = document::token_parents(batch.tokens()).parents;
        EXPECT_EQ(sexp::indent_of_line_memo(b, b.line_starts[last]), c.column) << c.above;
    }
}

TEST(Indent, DashRuleLineLinesUpWithHead) {
    Document doc("(foo a\n---- b)");
    EXPECT_EQ(single_column(doc, 1), 1u);
}

TEST(Indent, SpecialFormClasses) {
    using enum IndentClass;
    const struct {
        const char* name;
        std::optional<IndentClass> cls;
    } cases[] = {
        {"cond", Begin},   {"begin", Begin},    {"begin0", Begin},     {"begi", std::nullopt},
        {"define", Define}, {"defn", Define},   {"def", Define},       {"local", Define},
        {"define-record", Lambda}, {"λ", Lambda}, {"for", Lambda},    {"for/", Lambda},
        {"for/list", Lambda}, {"with-handlers*", Lambda}, {"for/fold", ForFold}, {"for*/lists:", ForFold},
        {"with", std::nullopt}, {"send", std::nullopt}, {"for-each", std::nullopt}, {"", std::nullopt},
        {"fora", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(sexp::special_form_indent(c.name), c.cls) << c.name;
}

TEST(Indent, ReindentLinesRewritesIndentation) {
    const struct {
        const char* before;
        const char* after;
    } cases[] = {
        {"(a\n\tb¦)", "(a\n b¦)"},                       // a tab becomes spaces
        {"(a\n  \n b¦)", "(a\n\n b¦)"},                  // a blank line without caret loses its spaces
        {"(a\n  ¦\n b)", "(a\n ¦\n b)"},                 // the blank line with the caret keeps a column
        {"  (define (f)\n(g\nx))¦", "(define (f)\n  (g\n   x))¦"},  // inner lines follow the moved outer line
        {"(a \"x\n   y\" ¦b)", "(a \"x\n   y\" ¦b)"},     // inside a string: untouched
        {"(a |x\n   y| ¦b)", "(a |x\n   y| ¦b)"},         // inside a quoted symbol: its name keeps its blanks
        {"(a\n   ¦b)", "(a\n ¦b)"},                      // a caret in the indentation lands after it
        {"(a\n   b‹c›)", "(a\n b‹c›)"},
    };
    for (const auto& c : cases) {
        auto doc = make_doc(c.before);
        doc->reindent_all();
        EXPECT_EQ(render(*doc), c.after) << c.before;
        doc->reindent_all();
        EXPECT_EQ(render(*doc), c.after) << "second pass: " << c.before;
    }
}

TEST(Indent, SingleLinePathAndUndo) {
    auto doc = make_doc("(a\n    b¦)");
    doc->reindent_lines({1}, false);
    EXPECT_EQ(render(*doc), "(a\n b¦)");
    ASSERT_EQ(doc->buffer.undo_stack.size(), 1u);
    doc->reindent_lines({1}, false);  // already right and made of spaces
    EXPECT_EQ(doc->buffer.undo_stack.size(), 1u);
    doc->buffer.undo();
    EXPECT_EQ(doc->buffer.text(), "(a\n    b)");
    doc->reindent_lines({7}, false);  // beyond the last line
    EXPECT_EQ(doc->buffer.text(), "(a\n    b)");
}

}  // namespace
}  // namespace nv
