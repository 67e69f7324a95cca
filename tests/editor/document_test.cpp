/*
 * Edits a Document in many small ways and checks that the characters and tokens it updates in
 * place equal those of a full lexing of the same text. A test applies edits, an undo or a redo to
 * the buffer, then relexes, which takes in the pending changes and moves the lexed revision up to
 * the buffer's. The outline hangs on the same revision: a relex may carry the cached one along or
 * leave it behind, and asking for it brings it up to date. The random pass needs an installed
 * Racket distribution and is skipped without one; the other tests use short texts written here.
 * The last test covers which forms the outline lists and under what names.
 */
#include "editor/document.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "util/utf8.h"

namespace nv {
namespace {

// Index of the first token that differs, or -1.
long first_difference(TokenView a, TokenView b) {
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        if (!(a[i] == b[i])) return static_cast<long>(i);
    // When one sequence is a prefix of the other, the answer is the shorter length: 3 tokens
    // against the same 3 and 2 more give 3.
    return a.size() == b.size() ? -1 : static_cast<long>(std::min(a.size(), b.size()));
}

// Relexes first, so callers may edit and call this directly. The ASSERT lines leave only this
// helper, not the calling test, which goes on to its next step after a failure.
void expect_consistent(Document& doc, const std::string& where) {
    doc.relex();
    const std::string text = doc.buffer.text();
    ASSERT_EQ(doc.chars(), utf8::decode(text)) << where;
    const std::vector<Token> fresh = lexer::lex(doc.chars());
    // Comparing through an index keeps a failure message to one number instead of two whole token
    // lists.
    ASSERT_EQ(first_difference(doc.tokens(), fresh), -1) << where;
    // A relex must use up the pending changes; any left over would be applied a second time by the
    // next one.
    EXPECT_TRUE(doc.buffer.changes.empty());
    EXPECT_EQ(doc.lexed_revision(), doc.buffer.revision);
}

// Gives an empty list when the distribution is missing, which the caller turns into a skip.
// `every` must be at least 1, or the sampling loop would not advance.
std::vector<std::filesystem::path> sample_corpus(std::size_t every, std::uintmax_t max_size) {
    std::vector<std::filesystem::path> all;
    const std::filesystem::path root = "/usr/share/racket";
    if (!std::filesystem::exists(root)) return all;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root))
        if (e.is_regular_file() && e.path().extension() == ".rkt" && e.file_size() <= max_size)
            all.push_back(e.path());
    // Directory iteration has no specified order; sorting makes the same installed files give the
    // same sample, and so the same edits from the fixed seed.
    std::sort(all.begin(), all.end());
    std::vector<std::filesystem::path> out;
    for (std::size_t i = 0; i < all.size(); i += every) out.push_back(all[i]);
    return out;
}

std::string read_file(const std::filesystem::path& p) {
    // Binary mode keeps "\r\n" as it stands, so line ends reach the lexer unchanged on any
    // platform.
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Fragments chosen to open and close strings, comments, here strings and
// brackets, and to rename definition heads.
const char* const kFragments[] = {"(", ")", "[", "]", "\"", "\\", "#|", "|#", ";", "\n", " ", "#;",
                                  "'", "x", "define", "(define (f x) x)", "#<<EOF\n", "EOF\n", "#\\",
                                  "module+", "check-expect", "\r\n", "λ", "#:kw", "1.5", "|"};

// Random edit scripts over a sample of the Racket distribution: single
// edits, batches of 2 to 17, undo and redo; after each step the incremental
// state must equal a fresh lexing, and the cached outline a fresh outline.
TEST(Document, IncrementalRelexMatchesFullLexOnCorpus) {
    // Every 10th file up to 40 KB: about 460 files of all kinds.
    const auto files = sample_corpus(10, 40'000);
    if (files.empty()) GTEST_SKIP() << "no Racket distribution installed";
    // A fixed seed makes a failing step repeatable. The sequence runs on across files, so the
    // edits to one file depend on those before it.
    std::mt19937_64 rng(7);
    // Gives a number from 0 to n - 1, and 0 for n == 0, where the remainder would be undefined.
    auto below = [&](std::uint64_t n) { return n == 0 ? 0 : rng() % n; };
    std::size_t carried = 0;  // outlines kept across an edit without a rebuild
    for (const auto& path : files) {
        Document doc(read_file(path));
        expect_consistent(doc, path.string());
        for (int step = 0; step < 60; ++step) {
            const std::string where = path.string() + " step " + std::to_string(step);
            const std::uint64_t len = doc.buffer.len_chars();
            // Of ten draws, five make a single edit, three a batch, one an undo and one a redo.
            const auto r = below(10);
            if (r < 5) {
                const std::uint64_t s = below(len + 1);
                // One time in three the edit covers up to 39 characters, cut off at the end of the
                // text; otherwise it is a pure insertion at s.
                const std::uint64_t e = below(3) == 0 ? std::min(len, s + below(40)) : s;
                // A quarter of the edits have empty text: a deletion if the range has length, and
                // an edit that changes nothing if it has none.
                doc.buffer.apply_edits({Edit{below(4) == 0 ? "" : kFragments[below(std::size(kFragments))], s, e}},
                                       std::nullopt, UndoKind::Typing);
            } else if (r < 8) {
                const std::size_t count = 2 + below(16);
                std::vector<std::uint64_t> cuts;
                for (std::size_t i = 0; i < 2 * count; ++i) cuts.push_back(below(len + 1));
                // Sorted cuts taken in pairs give ordered edits that do not overlap: edit i ends
                // at cuts[2i + 1] at the latest, and the next starts at cuts[2i + 2]. Equal cuts
                // may occur, so edits can touch or insert at the same place.
                std::sort(cuts.begin(), cuts.end());
                std::vector<Edit> edits;
                for (std::size_t i = 0; i < count; ++i) {
                    const std::uint64_t e = below(2) ? cuts[2 * i + 1] : cuts[2 * i];
                    edits.push_back(Edit{kFragments[below(std::size(kFragments))], cuts[2 * i], e});
                }
                doc.buffer.apply_edits(std::move(edits), std::nullopt, UndoKind::Other);
            } else if (r < 9) {
                // The result is ignored on purpose: with nothing to undo, the state must still
                // match a fresh lexing.
                doc.buffer.undo();
            } else {
                doc.buffer.redo();
            }
            // In one step out of five the outline is not asked for, so a later relex can meet a
            // cache that is several edits old.
            const bool ask_outline = below(5) != 0;
            expect_consistent(doc, where);
            if (ask_outline) {
                // Counted before outline() is called, since that call would bring the cache up to
                // date itself and hide whether the relex had kept it.
                carried += doc.outline_cache && doc.outline_revision == doc.buffer.revision;
                const auto cached = doc.outline();
                Document fresh(doc.buffer.text());
                ASSERT_EQ(*cached, *fresh.outline()) << where;
                ASSERT_EQ(doc.outline_spans, fresh.outline_spans) << where;
            }
        }
    }
    // Without a single carried outline the comparisons above would only have tested rebuilding.
    EXPECT_GT(carried, 0u);
}

// Edits inside an inner form of a long top-level form, under every kind
// of context that gives the inner form's tokens their class from outside
// (quotes, quoting forms, quasiquote with unquote, datum comments, prefixes
// before a sibling) and under none: typing that keeps the form balanced,
// that unbalances it and that ends it early must all equal a fresh lexing.
TEST(Document, EditsInsideInnerFormsMatchFullLex) {
    // "@" marks the caret; the filler makes the top-level form long.
    std::string filler;
    for (int i = 0; i < 40; ++i) filler += " (g" + std::to_string(i) + " a [b c])";
    // Two of the contexts hold two carets, around a sibling form that starts on the next line.
    const std::string contexts[] = {
        "(define (f x)" + filler + " (h (k @ y)))",
        "(define (f x)" + filler + " '(h (k @ y)))",
        "(define (f x)" + filler + " (quote (h (k @ y))))",
        "(define (f x)" + filler + " `(h ,(k @ y) (m @ z)))",
        "(define (f x)" + filler + " #;(h (k @ y)) (m n))",
        "(define (f x)" + filler + " (h ' #| c |# (k @ y)))",
        "(define (f x)" + filler + " (h ' #; q (k @ y)))",
        "(define (f x)" + filler + " (h (k ' @ y) z))",
        "(define (f x)" + filler + " (h (k #; @ y) z))",
        "(define (f x)" + filler + " (h (k ' #| c |# @ y) z))",
        "(define (f x)" + filler + " (h (k #; \"s\"@ y) z))",
        "(define (f x)" + filler + " (h (@) z))",
        "(define (f x)" + filler + " (h (k y)@\n (m ' z)@))",
        "(define (f x" + filler + " '(h (k y)@\n (m z)@",
        "(define (f x" + filler + " (h (k @ y))",  // unmatched opens around
        "(h (k @ y))) (m)" + filler,               // an unpaired close before the next form
        "'(" + filler + " (h (k @ y)))",
    };
    // "x" and "()" keep the brackets balanced, "(" and ")" change which bracket closes the form,
    // "[)" adds a wrong pair, and an opening quote or "#|" can swallow the text that follows.
    const char* const typed[] = {"x", "quote", "()", "(", ")", "[)", "\"", ";", "#;", "'", "`", ",", "#|", "|#", "define", " ", "\\"};
    for (const std::string& context : contexts) {
        for (const char* text : typed) {
            std::string source = context;
            std::vector<std::uint64_t> carets;
            // Each marker is erased as it is found, so a later caret is counted in a text already
            // free of the earlier ones. The contexts are plain ASCII, so these byte offsets are
            // also character positions.
            for (std::size_t at; (at = source.find('@')) != std::string::npos;) {
                source.erase(at, 1);
                carets.push_back(at);
            }
            Document doc(source);
            const std::string where = context.substr(context.size() > 60 ? context.size() - 60 : 0) + " typing " + text;
            // Carets are taken from last to first, so edits at one do not shift the positions
            // recorded for those before it.
            for (std::size_t k = carets.size(); k-- > 0;) {
                const std::uint64_t at = carets[k];
                doc.buffer.apply_edits({Edit{text, at, at}}, std::nullopt, UndoKind::Typing);
                expect_consistent(doc, where);
                // And deleting it again, then a character after the caret.
                doc.buffer.apply_edits({Edit{"", at, at + std::string_view(text).size()}}, std::nullopt,
                                       UndoKind::Deleting);
                expect_consistent(doc, where + " deleted");
                doc.buffer.apply_edits({Edit{"", at, at + 1}}, std::nullopt, UndoKind::Deleting);
                expect_consistent(doc, where + " next deleted");
                doc.buffer.undo();
                expect_consistent(doc, where + " undone");
            }
        }
    }
}

TEST(Document, NewDocumentAndRepeatedRelex) {
    Document doc("(define x 1)");
    EXPECT_EQ(doc.chars(), U"(define x 1)");
    EXPECT_EQ(doc.tokens(), lexer::lex(doc.chars()));
    EXPECT_FALSE(doc.tokens().empty());
    // The constructor lexes at once but builds no outline; that waits for the first request.
    EXPECT_FALSE(doc.outline_cache);
    EXPECT_EQ(doc.lexed_revision(), 0u);
    EXPECT_TRUE(doc.images.empty());
    // A relex with no pending change must leave the tokens alone and report nothing to the views.
    doc.relex();
    EXPECT_EQ(doc.tokens(), lexer::lex(doc.chars()));
    EXPECT_TRUE(doc.view_changes().empty());
}

TEST(Document, SixteenChangesIncrementalSeventeenFull) {
    for (const std::size_t n : {16u, 17u}) {
        Document doc(std::string(200, 'a') + " (b)");
        std::vector<Edit> edits;
        // The insertions fall at 0, 10 and so on, up to 160 for 17 edits, all within the 200
        // letters. No two touch, so each should be reported as a change of its own, whichever way
        // the relex goes.
        for (std::size_t i = 0; i < n; ++i) edits.push_back(Edit{"(", i * 10, i * 10});
        doc.buffer.apply_edits(std::move(edits), std::nullopt, UndoKind::Other);
        expect_consistent(doc, std::to_string(n));
        EXPECT_EQ(doc.view_changes().size(), n);
    }
}

TEST(Document, UndoOfMergedStepAndSnapshots) {
    Document doc("(a b c)");
    auto snapshot = doc.token_snapshot();
    // Copied out as values before editing, so the comparison below does not depend on the snapshot
    // it is checking.
    const std::vector<Token> old = TokenView(*snapshot).to_vector();
    // These two steps turn "(a b c)" into "(xxa b yy)" and then "(z)(xxa b yy)". Both are typing
    // and merge, so the single undo below must go all the way back.
    doc.buffer.apply_edits({Edit{"xx", 1, 1}, Edit{"yy", 5, 6}}, std::nullopt, UndoKind::Typing);
    doc.buffer.apply_edits({Edit{"(z)", 0, 0}}, std::nullopt, UndoKind::Typing);
    expect_consistent(doc, "edits");
    EXPECT_EQ(*snapshot, old);  // the holder still sees the old tokens
    ASSERT_TRUE(doc.buffer.undo());
    expect_consistent(doc, "undo");
    EXPECT_EQ(doc.chars(), U"(a b c)");
    EXPECT_EQ(doc.view_changes().size(), 3u + 3u);  // three edits, then their undo
}

TEST(Document, OutlineCarriedOrRebuiltAcrossEdits) {
    Document doc("(define (area r) (* r r))\n(define pi 3.14)\n");
    const auto first = doc.outline();
    ASSERT_EQ(first->size(), 2u);
    const std::uint64_t pi_start = (*first)[1].start;
    // A letter inside the body: carried, later positions move by one.
    doc.buffer.apply_edits({Edit{"x", 20, 20}}, std::nullopt, UndoKind::Typing);
    doc.relex();
    // Checked before outline() is called, so only the relex can have brought the revision forward.
    EXPECT_EQ(doc.outline_revision, doc.buffer.revision);
    const auto carried = doc.outline();
    EXPECT_EQ((*carried)[1].start, pi_start + 1);
    EXPECT_EQ((*first)[1].start, pi_start);  // the earlier list is unchanged
    // A letter inside the name: stale, rebuilt on request.
    doc.buffer.apply_edits({Edit{"q", 10, 10}}, std::nullopt, UndoKind::Typing);
    doc.relex();
    // Position 10 lies inside "area", so the name itself changed and the relex must not pass the
    // old outline off as current.
    EXPECT_NE(doc.outline_revision, doc.buffer.revision);
    EXPECT_EQ((*doc.outline())[0].name, "aqrea");
}

// Depth counts the modules around a form, not its brackets: a definition two modules deep has
// depth 2.
struct OutlineCase {
    const char* text;
    std::vector<std::tuple<std::string, OutlineKind, std::uint64_t>> items;  // name, kind, depth
};

TEST(Outline, FormsAndNames) {
    using K = OutlineKind;
    // "(check-expect " is 14 characters and the close bracket 1, so 33 letters make 48, and 34
    // make 49. The two lie on either side of the length at which a test's name is shortened.
    const std::string test48 = "(check-expect " + std::string(33, 'a') + ")";  // 48 characters
    const std::string test49 = "(check-expect " + std::string(34, 'a') + ")";
    // Only modules are looked into: definitions within `let` or a function body are not listed. A
    // definition's name is the next token after comments, whatever it is, hence ")" for `(define)`
    // and "(" for the curried header. An unclosed module is listed without its contents, and an
    // unclosed test is named by one token.
    const std::vector<OutlineCase> cases = {
        {"(define (area r) (* r r))", {{"area", K::Function, 0}}},
        {"(define pi 3.14)", {{"pi", K::Value, 0}}},
        {"(struct point (x y))", {{"point", K::Structure, 0}}},
        {"(define-syntax-rule (swap a b) 1)", {{"swap", K::Syntax, 0}}},
        {"(define-values (a b) (values 1 2))", {{"a", K::Value, 0}}},
        {"(define-thing foo 1)", {{"foo", K::Value, 0}}},
        {"(define)", {{")", K::Value, 0}}},
        {"(define", {}},
        {"(define ((curried a) b) a)", {{"(", K::Function, 0}}},
        {"(define ; note\n #| block |# answer 42)", {{"answer", K::Value, 0}}},
        {"(define #;x y)", {{"#;", K::Value, 0}}},
        {"#;(define hidden 1)", {{"hidden", K::Value, 0}}},
        {"'(define quoted 1)", {{"quoted", K::Value, 0}}},
        {"(require racket) (provide x) (lambda (x) x) (check 1) (def x)", {}},
        {"(let () (define inner 1))", {}},
        {"(define (f) (define g 1) g)", {{"f", K::Function, 0}}},
        {"(check-expect   (area 1)\n   3.14)", {{"(check-expect (area 1) 3.14)", K::Test, 0}}},
        {"(module+ test (define t 1) (check-equal? t 1) (let () (define no 2)))",
         {{"test", K::Module, 0}, {"t", K::Value, 1}, {"(check-equal? t 1)", K::Test, 1}}},
        {"(module m racket (module* n #f (define deep 1)))",
         {{"m", K::Module, 0}, {"n", K::Module, 1}, {"deep", K::Value, 2}}},
        {"(module+ open (define x 1)", {{"open", K::Module, 0}}},
        {"(check-expect (f 1)", {{"(", K::Test, 0}}},
    };
    for (const OutlineCase& c : cases) {
        Document doc(c.text);
        const auto items = doc.outline();
        // Must stop on a wrong count, since the loop below indexes the expected items by the
        // outline's size.
        ASSERT_EQ(items->size(), c.items.size()) << c.text;
        for (std::size_t i = 0; i < items->size(); ++i) {
            EXPECT_EQ((*items)[i].name, std::get<0>(c.items[i])) << c.text;
            EXPECT_EQ((*items)[i].kind, std::get<1>(c.items[i])) << c.text;
            EXPECT_EQ((*items)[i].depth, std::get<2>(c.items[i])) << c.text;
        }
    }
    Document exact(test48);
    EXPECT_EQ((*exact.outline())[0].name, test48);
    Document longer(test49);
    // The shortened name keeps 47 characters and adds the ellipsis, 48 in all.
    EXPECT_EQ((*longer.outline())[0].name, test49.substr(0, 47) + "\u2026");
    Document starts("  (check-expect (area 1) 3.14)");
    EXPECT_EQ((*starts.outline())[0].start, 2u);
    // The form's own bracket is at 2, and 17 is the "a" of "area", just past the inner bracket at
    // 16.
    EXPECT_EQ((*starts.outline())[0].name_start, 17u);
}

}  // namespace
}  // namespace nv
