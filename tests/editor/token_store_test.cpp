#include "editor/token_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "corpus_files.h"
#include "editor/document.h"
#include "util/utf8.h"

namespace nv {
namespace {

::testing::AssertionResult same_tokens(TokenView got, const std::vector<Token>& want) {
    if (got.size() != want.size())
        return ::testing::AssertionFailure() << got.size() << " tokens, expected " << want.size();
    for (std::size_t i = 0; i < want.size(); ++i)
        if (!(got[i] == want[i]))
            return ::testing::AssertionFailure()
                   << "token " << i << " differs: [" << got[i].start << ", " << got[i].end << ") partner "
                   << got[i].partner << " depth " << got[i].depth << ", expected [" << want[i].start << ", "
                   << want[i].end << ") partner " << want[i].partner << " depth " << want[i].depth;
    return ::testing::AssertionSuccess();
}

// Moving the gap anywhere, in any order, leaves every token, partner and
// lookup as the plain array has them.
TEST(TokenStore, GapMovesKeepTokensPartnersAndLookups) {
    const std::u32string text = U"#lang racket\n(define (f x) [g {x}])\n; c\n(h \"s\\n\" #(1 2))\n)(";
    const std::vector<Token> plain = lexer::lex(text);
    TokenStore store;
    store.assign(plain, text.size());
    for (const std::size_t gap : {plain.size(), std::size_t{0}, std::size_t{5}, std::size_t{17}, std::size_t{4},
                                  plain.size() - 1, std::size_t{9}}) {
        store.move_gap(gap);
        EXPECT_EQ(store.gap(), gap);
        EXPECT_TRUE(same_tokens(TokenView(store), plain)) << "gap " << gap;
        EXPECT_EQ(store.to_vector(), plain) << "gap " << gap;
        // Taken whole for an edit in place, every partner is a plain index.
        TokenStore whole = store;
        EXPECT_EQ(whole.whole(), plain) << "gap " << gap;
        for (std::uint64_t off = 0; off <= text.size(); ++off) {
            const auto want = std::ranges::partition_point(plain, [&](const Token& t) { return t.end <= off; });
            ASSERT_EQ(store.first_ending_after(off), static_cast<std::size_t>(want - plain.begin()))
                << "gap " << gap << " offset " << off;
        }
    }
}

// Ten thousand random edits on distribution files: typing runs at a caret,
// deletions, multi-caret batches, undo and redo. After each, the tokens read
// in place (partners and depths included) equal a fresh lexing of the text;
// the token array, asked for only now and then so that several relexes wait
// for it, and the outline equal a fresh document's.
TEST(TokenStore, TenThousandRandomEditsMatchAFreshBuild) {
    std::vector<std::filesystem::path> files;
    for (const auto& p : testing::racket_corpus()) {
        std::error_code ec;
        const auto size = std::filesystem::file_size(p, ec);
        if (!ec && size >= 20'000 && size <= 60'000) files.push_back(p);
    }
    if (files.empty()) GTEST_SKIP() << "no Racket distribution installed";
    static const char* const kTyped[] = {"x", "(", ")", "]", "\"", ";", "#|", "|#", "'", "\n", " ",
                                         "#;", "\\", "#<<A\n", "A\n", "(define (g y) y)", "λ", "#:k", "|"};
    std::mt19937_64 rng(40);
    auto below = [&](std::uint64_t n) { return n == 0 ? std::uint64_t{0} : rng() % n; };
    constexpr int kEdits = 10'000;
    constexpr int kPerFile = 500;
    for (int done = 0; done < kEdits;) {
        const auto& path = files[below(files.size())];
        Document doc(testing::read_file(path));
        std::uint64_t caret = below(doc.buffer.len_chars() + 1);
        for (int step = 0; step < kPerFile && done < kEdits; ++step, ++done) {
            const std::string where = path.string() + " edit " + std::to_string(step);
            const std::uint64_t len = doc.buffer.len_chars();
            caret = std::min(caret, len);
            const auto r = below(20);
            if (r < 10) {  // typing at the caret
                const std::string text = kTyped[below(std::size(kTyped))];
                doc.buffer.apply_edits({Edit{text, caret, caret}}, std::nullopt, UndoKind::Typing);
                caret += utf8::decode(text).size();
            } else if (r < 13) {  // deleting around the caret
                const std::uint64_t s = caret - std::min<std::uint64_t>(caret, below(3));
                const std::uint64_t e = std::min(len, caret + below(4));
                doc.buffer.apply_edits({Edit{"", s, e}}, std::nullopt, UndoKind::Deleting);
                caret = s;
            } else if (r < 14) {  // the caret jumps
                caret = below(len + 1);
                doc.buffer.apply_edits({Edit{kTyped[below(std::size(kTyped))], caret, std::min(len, caret + below(2))}},
                                       std::nullopt, UndoKind::Other);
            } else if (r < 17) {  // several carets type at once
                std::vector<std::uint64_t> at;
                for (std::uint64_t k = 0, n = 2 + below(4); k < n; ++k) at.push_back(below(len + 1));
                std::sort(at.begin(), at.end());
                at.erase(std::unique(at.begin(), at.end()), at.end());
                const std::string text = kTyped[below(std::size(kTyped))];
                std::vector<Edit> edits;
                for (std::uint64_t p : at) edits.push_back(Edit{text, p, p});
                doc.buffer.apply_edits(std::move(edits), std::nullopt, UndoKind::Typing);
            } else if (r < 19) {
                doc.buffer.undo();
            } else {
                doc.buffer.redo();
            }
            const std::vector<Token> fresh = lexer::lex(utf8::decode(doc.buffer.text()));
            ASSERT_TRUE(same_tokens(doc.token_view(), fresh)) << where;
            if (below(7) == 0) {
                ASSERT_EQ(doc.tokens(), fresh) << where;
            }
            if (below(10) == 0) {
                Document rebuilt(doc.buffer.text());
                ASSERT_EQ(*doc.outline(), *rebuilt.outline()) << where;
            }
        }
    }
}

}  // namespace
}  // namespace nv
