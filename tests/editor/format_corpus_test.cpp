#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>

#include "corpus_files.h"
#include "editor/document.h"
#include "editor/format.h"
#include "editor/sexp.h"
#include "util/utf8.h"

namespace nv {
namespace {

struct TokenText {
    TokenKind kind;
    std::u32string text;
    bool operator==(const TokenText&) const = default;
};

std::vector<TokenText> token_texts(Document& doc) {
    std::vector<TokenText> out;
    out.reserve(doc.tokens().size());
    for (const Token& t : doc.tokens()) out.push_back({t.kind, doc.chars().substr(t.start, t.end - t.start)});
    return out;
}

bool is_line_break(char32_t c) {
    return c == U'\n' || c == U'\r' || c == 0x0B || c == 0x0C || c == 0x85 || c == 0x2028 || c == 0x2029;
}

std::size_t lex_failures = 0;

// Whether the form at tokens [first, last) builds and its rendering lexes
// back to the same kinds and texts (a refusal as unsuited counts as fine).
bool lexes_back(Document& doc, std::size_t first, std::size_t last) {
    FormatContext ctx;
    ctx.chars = doc.chars();
    ctx.tokens = doc.tokens();
    const auto built = format::build_layout(ctx, first, false);
    if (!built) return built.error().leave_alone;
    const std::u32string text = utf8::decode(*format::render_layout(ctx, built->node, 0, 0, false));
    const std::vector<Token> again = lexer::lex(text);
    if (again.size() != last - first) return false;
    for (std::size_t k = 0; k < again.size(); ++k) {
        const Token& a = again[k];
        const Token& b = doc.tokens()[first + k];
        if (a.kind != b.kind ||
            text.substr(a.start, a.length()) != std::u32string_view(doc.chars()).substr(b.start, b.length()))
            return false;
    }
    return true;
}

// Forms the command must leave alone and count, tallied from the tokens
// and the rendering: stray close brackets, the first unmatched open bracket,
// and forms on lines of their own holding an invalid or wrongly paired token
// or whose rendering does not lex back to the same tokens.
std::size_t expected_left_alone(Document& doc) {
    const TokenView toks = doc.tokens();
    const std::u32string_view chars = doc.chars();
    std::size_t n = 0;
    for (std::size_t i = 0; i < toks.size();) {
        const TokenKind k = toks[i].kind;
        if (k == TokenKind::Close) {
            ++n, ++i;
            continue;
        }
        if (k != TokenKind::Open && k != TokenKind::QuotePrefix && k != TokenKind::DatumComment) {
            ++i;
            continue;
        }
        const auto end = sexp::next_datum_end(toks, i);
        if (!end) return n + 1;
        const std::uint64_t start = toks[i].start, stop = toks[*end - 1].end;
        bool alone = true;
        for (std::uint64_t p = start; p > 0 && !is_line_break(chars[p - 1]); --p)
            if (!document::is_white_space(chars[p - 1])) alone = false;
        for (std::uint64_t p = stop; p < chars.size() && !is_line_break(chars[p]) && chars[p] != U';'; ++p)
            if (!document::is_white_space(chars[p])) alone = false;
        bool broken = false, unsuited = false;
        for (std::size_t j = i; j < *end; ++j) {
            if (toks[j].kind == TokenKind::Invalid || toks[j].mismatch) broken = true;
            for (std::uint64_t p = toks[j].start; p < toks[j].end; ++p)
                if (is_line_break(chars[p])) unsuited = true;
            if (toks[j].kind == TokenKind::Symbol && chars[toks[j].start] == U'@') unsuited = true;  // at-expression
        }
        if (alone && broken) ++n;
        if (alone && !broken && !unsuited && !lexes_back(doc, i, *end)) {
            ++n;
            ++lex_failures;
        }
        i = *end;
    }
    return n;
}

// Every .rkt file of the distribution (a fixed sample unless
// NV_FORMAT_FULL_CORPUS is set): the tokens survive the command, the count
// is what the tokens call for, and one undo gives back the exact bytes.
// With the full pass it also reports the files a second run changes again.
TEST(FormatCorpus, KeepsTokensCountsAndUndoes) {
    const auto all = testing::racket_corpus();
    if (all.empty()) GTEST_SKIP() << "no Racket distribution installed";
    const bool full = std::getenv("NV_FORMAT_FULL_CORPUS") != nullptr;
    std::vector<std::filesystem::path> files;
    for (std::size_t k = 0; k < all.size(); ++k)
        if (full || k % 8 == 0) files.push_back(all[k]);
    std::size_t unstable = 0;
    for (const auto& path : files) {
        const std::string text = testing::read_file(path);
        Document doc(text);
        // The buffer's own bytes: invalid UTF-8 in a file is already replaced.
        const std::string original = doc.buffer.text();
        const auto before = token_texts(doc);
        const std::size_t expected = expected_left_alone(doc);
        const std::size_t left = format::reindent_with_style_guide(doc, format::kDefaultLineWidth);
        EXPECT_EQ(left, expected) << path;
        EXPECT_TRUE(token_texts(doc) == before) << path;
        if (full) {
            Document again(doc.buffer.text());
            format::reindent_with_style_guide(again, format::kDefaultLineWidth);
            if (again.buffer.text() != doc.buffer.text()) {
                ++unstable;
                std::cout << "changes again: " << path.string() << "\n";
            }
        }
        doc.buffer.undo();
        EXPECT_TRUE(doc.buffer.text() == original) << path;
        if (HasFailure()) break;
    }
    std::cout << files.size() << " files, " << lex_failures << " forms not lexing back";
    if (full) std::cout << ", " << unstable << " files change on a second run";
    std::cout << "\n";
}

}  // namespace
}  // namespace nv
