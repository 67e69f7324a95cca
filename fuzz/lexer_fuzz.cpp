// The Racket lexer on any text, its parallel lex in chunks, and its
// incremental relex: after a series of edits drawn from the input, the
// tokens kept current by relex_range equal a fresh lex of the edited text.

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>

#include "editor/lexer.h"
#include "fuzz_check.h"
#include "util/utf8.h"

using namespace nv;

namespace {

constexpr std::u32string_view kSnippets[] = {
    U"(", U")", U"[", U"]", U"{", U"}", U"\"", U"\\", U"|", U"#|", U"|#", U"#;", U";", U"\n", U" ",
    U"#lang racket\n", U"#\\a", U"#\\", U"#rx\"a\"", U"#<<END\n", U"\nEND\n", U"'", U"`", U",@", U"#'",
    U"define", U"(define (f x) x)", U"1.5e3", U"#x1F", U"#t", U"#:key", U".", U"λ", U"\u3000", U"#hash(",
};

void check_tokens(const std::vector<Token>& tokens, std::u32string_view text) {
    std::uint64_t last_end = 0;
    for (std::size_t k = 0; k < tokens.size(); ++k) {
        const Token& t = tokens[k];
        NV_FUZZ_CHECK(t.start >= last_end && t.start < t.end && t.end <= text.size(),
                      "tokens overlap, are empty or pass the text's end");
        last_end = t.end;
        if (t.has_partner()) {
            NV_FUZZ_CHECK(t.partner < tokens.size() && tokens[t.partner].partner == k, "bracket partners disagree");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes = fuzz::as_text(data, size);
    std::u32string text = utf8::decode(bytes);
    std::vector<Token> tokens = lexer::lex(text);
    check_tokens(tokens, text);

    // The edits come from the input itself, so a failing input repeats.
    std::uint64_t seed = 0xcbf29ce484222325ull;
    for (char c : bytes) seed = (seed ^ static_cast<unsigned char>(c)) * 0x100000001b3ull;

    // Cut into chunks at line starts and joined, the text lexes the same.
    NV_FUZZ_CHECK(lexer::lex_parallel(text, 2 + seed % 9, 1 + (seed >> 8) % 3) == tokens,
                  "the parallel lex differs: " + fuzz::excerpt(utf8::encode(text)));
    std::mt19937_64 rng(seed);
    auto below = [&rng](std::size_t n) { return n == 0 ? std::size_t{0} : static_cast<std::size_t>(rng() % n); };

    for (int edit = 0; edit < 6; ++edit) {
        const std::size_t at = below(text.size() + 1);
        const std::size_t removed = std::min(below(9), text.size() - at);
        std::u32string inserted;
        switch (below(3)) {
            case 0: inserted = kSnippets[below(std::size(kSnippets))]; break;
            case 1:
                if (!text.empty()) {
                    const std::size_t from = below(text.size());
                    inserted = text.substr(from, 1 + below(16));
                }
                break;
            default: break;  // a pure deletion
        }
        text.replace(at, removed, inserted);
        const auto delta = static_cast<std::int64_t>(inserted.size()) - static_cast<std::int64_t>(removed);
        lexer::relex_range(tokens, text, at, at + inserted.size(), delta);
        const std::vector<Token> fresh = lexer::lex(text);
        NV_FUZZ_CHECK(tokens == fresh, "relex differs from a fresh lex after an edit at " + std::to_string(at) +
                                           " removing " + std::to_string(removed) + ": " +
                                           fuzz::excerpt(utf8::encode(text)));
    }
    return 0;
}
