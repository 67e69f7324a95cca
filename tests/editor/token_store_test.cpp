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
                   << got[i].partner << " depth " << got[i].depth << " class " << int(got[i].highlight)
                   << " mismatch " << got[i].mismatch << ", expected [" << want[i].start << ", " << want[i].end
                   << ") partner " << want[i].partner << " depth " << want[i].depth << " class "
                   << int(want[i].highlight) << " mismatch " << want[i].mismatch;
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
        // With the gap moved to the end, every partner is a plain index.
        TokenStore whole = store;
        whole.move_gap(whole.size());
        for (std::size_t i = 0; i < plain.size(); ++i) EXPECT_EQ(whole.stored_head(i), plain[i]) << "gap " << gap;
        for (std::uint64_t off = 0; off <= text.size(); ++off) {
            const auto want = std::ranges::partition_point(plain, [&](const Token& t) { return t.end <= off; });
            ASSERT_EQ(store.first_ending_after(off), static_cast<std::size_t>(want - plain.begin()))
                << "gap " << gap << " offset " << off;
        }
    }
}

// The bracket counts over runs of tokens find what a walk token by token
// finds, wherever the gap stands and whatever stray brackets there are.
TEST(TokenStore, BracketCountsAgreeWithAWalk) {
    std::mt19937_64 rng(3);
    std::u32string text;
    for (int k = 0; k < 6000; ++k) text += U"(()) x)["[rng() % 8];
    const std::vector<Token> plain = lexer::lex(text);
    ASSERT_GT(plain.size(), 4 * TokenStore::kChunk);
    auto step = [&](std::size_t j) {
        return plain[j].kind == TokenKind::Open ? 1 : plain[j].kind == TokenKind::Close ? -1 : 0;
    };
    TokenStore store;
    store.assign(plain, text.size());
    for (const std::size_t gap : {plain.size(), std::size_t{0}, plain.size() / 3, std::size_t{257}, plain.size() - 5}) {
        store.move_gap(gap);
        for (std::size_t i = 0; i <= plain.size(); i += 1 + rng() % 7) {
            std::optional<std::size_t> around, below;
            std::int64_t count = 0;
            for (std::size_t j = i; j-- > 0;)
                if ((count += step(j)) == 1) {
                    around = j;
                    break;
                }
            count = 0;
            for (std::size_t j = i; j < plain.size(); ++j)
                if ((count += step(j)) < 0) {
                    below = j;
                    break;
                }
            ASSERT_EQ(store.open_around(i), around) << "gap " << gap << " token " << i;
            ASSERT_EQ(store.first_close_below(i), below) << "gap " << gap << " token " << i;
        }
    }
}

// Offsets are 32-bit: a longer text is refused, holding no tokens.
TEST(TokenStore, TextPastThirtyTwoBitOffsetsIsRefused) {
    TokenStore store;
    store.assign(lexer::lex(U"(a)"), TokenStore::kMaxTextLen + 1);
    EXPECT_TRUE(store.refused());
    EXPECT_TRUE(store.empty());
    store.assign(lexer::lex(U"(a)"), 3);
    EXPECT_FALSE(store.refused());
    EXPECT_EQ(store.size(), 3u);
}

// One bracket typed or deleted anywhere: at depth, inside quoted and
// commented-out data, inside strings and comments, next to touching
// strings, before stray close brackets and unclosed open ones. After each,
// every token, partner, depth, flag and class equals a fresh lexing.
TEST(TokenStore, UnbalancingBracketsMatchAFreshBuild) {
    const std::string piece =
        "(define (f x) [g {x} (h x)])\n'(a (b c) d) `(p ,(q r) ,@s)\n"
        "#;(gone (x)) (quote (y z)) (k \"s(t)\" ; c(\n #| b(l |# m)\n"
        "(let ([a 1]) (+ a \"x\"\"y\"))) ]) (n #(1 2) #hash((a . 1)))\n(((deep (er (est))))) (last\n";
    // Long enough for the bracket counts to skip runs of tokens.
    std::string text = "#lang racket\n";
    for (int k = 0; k < 12; ++k) text += piece;
    static const char* const kBrackets[] = {"(", ")", "[", "]", "{", "}"};
    std::mt19937_64 rng(11);
    Document doc(text);
    for (int step = 0; step < 3000; ++step) {
        const std::uint64_t len = doc.buffer.len_chars();
        const std::uint64_t at = rng() % (len + 1);
        const std::string before = doc.buffer.text();
        if (rng() % 2 == 0 || len == 0) {
            doc.buffer.apply_edits({Edit{kBrackets[rng() % std::size(kBrackets)], at, at}}, std::nullopt,
                                   UndoKind::Typing);
        } else {
            const std::uint64_t s = std::min(at, len - 1);
            doc.buffer.apply_edits({Edit{"", s, s + 1}}, std::nullopt, UndoKind::Deleting);
        }
        const std::vector<Token> fresh = lexer::lex(utf8::decode(doc.buffer.text()));
        ASSERT_TRUE(same_tokens(doc.token_view(), fresh)) << "step " << step << " before:\n" << before << "\nafter:\n" << doc.buffer.text();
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
