// The lexer over every .rkt file of the installed Racket distribution: text
// nobody here wrote, read once and shared by the tests below.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "editor/lexer.h"
#include "util/utf8.h"

namespace nv {
namespace {

constexpr const char* kCorpusRoot = "/usr/share/racket";

struct CorpusFile {
    std::string path;
    std::u32string text;
};

// The static local is filled on the first call and then shared, so the files are read and decoded
// once. An absent directory gives an empty list, on which the tests skip themselves.
const std::vector<CorpusFile>& corpus() {
    static const std::vector<CorpusFile> files = [] {
        std::vector<CorpusFile> out;
        // The overloads taking an error code report trouble through it instead of throwing, so an
        // unreadable directory doesn't abort the run.
        std::error_code ec;
        if (!std::filesystem::is_directory(kCorpusRoot, ec)) return out;
        std::vector<std::string> paths;
        for (auto it = std::filesystem::recursive_directory_iterator(
                 kCorpusRoot, std::filesystem::directory_options::skip_permission_denied, ec);
             it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
            // A failed step ends the walk but keeps the paths found so far.
            if (ec) break;
            if (it->is_regular_file(ec) && it->path().extension() == ".rkt")
                paths.push_back(it->path().string());
        }
        // Directory order is unspecified. The random edits below depend on the order of files, so
        // sorting is what makes them repeatable.
        std::ranges::sort(paths);
        for (auto& p : paths) {
            std::ifstream in(p, std::ios::binary);
            std::ostringstream bytes;
            bytes << in.rdbuf();
            out.push_back({std::move(p), utf8::decode(bytes.str())});
        }
        return out;
    }();
    return files;
}

// Sorted, non-empty, non-overlapping tokens covering every non-blank
// character; brackets paired both ways; every token annotated.
::testing::AssertionResult well_formed(std::u32string_view text, const std::vector<Token>& tokens) {
    // Holds the end of the last accepted token. Everything between it and the next start has to be
    // white space.
    std::uint64_t at = 0;
    for (std::size_t k = 0; k < tokens.size(); ++k) {
        const Token& t = tokens[k];
        // Rejects a token that overlaps the one before it, is empty or runs past the text.
        if (t.start < at || t.end <= t.start || t.end > text.size())
            return ::testing::AssertionFailure() << "token " << k << " out of order at " << t.start;
        for (std::uint64_t c = at; c < t.start; ++c)
            if (!document::is_white_space(text[c]))
                return ::testing::AssertionFailure() << "character " << c << " in no token";
        at = t.end;
        if (t.highlight == HighlightClass::Plain)
            return ::testing::AssertionFailure() << "token " << k << " not annotated";
        // A partner must be a bracket of the opposite kind that points back to this token. A
        // bracket without a partner is accepted, since source text may be unbalanced.
        if (t.has_partner()) {
            const bool bracket = t.kind == TokenKind::Open || t.kind == TokenKind::Close;
            if (!bracket || t.partner >= tokens.size() || tokens[t.partner].partner != k ||
                tokens[t.partner].kind == t.kind)
                return ::testing::AssertionFailure() << "token " << k << " has a bad partner";
        }
    }
    // Covers the text after the last token, or the whole text when there are no tokens.
    for (std::uint64_t c = at; c < text.size(); ++c)
        if (!document::is_white_space(text[c]))
            return ::testing::AssertionFailure() << "character " << c << " in no token";
    return ::testing::AssertionSuccess();
}

TEST(Corpus, EveryFileLexesWellFormed) {
    const auto& files = corpus();
    if (files.empty()) GTEST_SKIP() << "no Racket installation at " << kCorpusRoot;
    for (const auto& f : files) {
        const auto tokens = lexer::lex(f.text);
        ASSERT_TRUE(well_formed(f.text, tokens)) << f.path;
    }
}

// Random single edits: the incremental relex must give exactly the tokens
// of a full lex. Every file gets a few edits; a fragment copied from
// elsewhere in the same file keeps the edits realistic.
TEST(Corpus, RelexAgreesWithFullLexAfterRandomEdits) {
    const auto& files = corpus();
    if (files.empty()) GTEST_SKIP() << "no Racket installation at " << kCorpusRoot;
    // Several of these change how everything after them is read: a lone quote opens a string, "#|"
    // a block comment and "#<<END" a here string. They test whether relexing goes far enough
    // beyond the edit.
    static const std::vector<std::u32string> snippets = {
        U"(", U")", U"]", U"\"", U"#|", U"|#", U"#;", U"'", U"`", U",@", U"\\", U"\n", U" ",
        U"x", U"define", U"#<<END\n", U"|", U";", U"#\\", U"#lang racket\n", U"λ"};
    std::mt19937_64 rng(20261215);
    for (const auto& f : files) {
        std::u32string text = f.text;
        // The tokens are carried from one edit to the next, so the second relex starts from the
        // result of the first and not from a full lex.
        std::vector<Token> tokens = lexer::lex(text);
        // Large files get one edit, so the pass stays a few seconds.
        const int edits = text.size() > 50'000 ? 1 : 3;
        for (int k = 0; k < edits; ++k) {
            // The extra one makes the end of the text a possible place to edit.
            const std::size_t at = text.empty() ? 0 : rng() % (text.size() + 1);
            std::size_t del = 0;
            std::u32string ins;
            // The four kinds are an insertion, a deletion of up to 40 characters, a replacement of
            // at most two, and a copied fragment of up to 80. Deletions are cut off at the end of
            // the text and may come out empty there.
            switch (rng() % 4) {
                case 0: ins = snippets[rng() % snippets.size()]; break;
                case 1: del = std::min<std::size_t>(1 + rng() % 40, text.size() - at); break;
                case 2:
                    del = std::min<std::size_t>(rng() % 3, text.size() - at);
                    ins = snippets[rng() % snippets.size()];
                    break;
                default:
                    // An empty text has nothing to copy, and a remainder by zero would be
                    // undefined. The edit then changes nothing, which relexing must handle too.
                    if (!text.empty()) {
                        const std::size_t from = rng() % text.size();
                        ins = text.substr(from, 1 + rng() % 80);
                    }
                    break;
            }
            // The text is changed first because the relex reads the new text and takes its range
            // in new positions.
            text.replace(at, del, ins);
            // Both lengths are made signed before subtracting, since a deletion would otherwise
            // wrap to a huge number. Replacing 3 characters at 10 by 6 gives the range 10 to 16
            // and a delta of 3.
            const auto delta = static_cast<std::int64_t>(ins.size()) - static_cast<std::int64_t>(del);
            lexer::relex_range(tokens, text, at, at + ins.size(), delta);
            const auto fresh = lexer::lex(text);
            // The whole token lists are compared, so a wrong shift or partner far behind the edit
            // fails as well.
            ASSERT_TRUE(tokens == fresh) << f.path << ": edit " << k << " at " << at << " removing "
                                         << del << " inserting \"" << utf8::encode(ins) << "\"";
        }
    }
}

}  // namespace
}  // namespace nv
