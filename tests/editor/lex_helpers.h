#pragma once

// Small helpers shared by the lexer, annotation, datum-boundary and relex
// tests.

#include <string>
#include <string_view>
#include <vector>

#include "editor/lexer.h"
#include "util/utf8.h"

namespace nv::testing {

inline std::u32string u32(std::string_view utf8) { return utf8::decode(utf8); }

inline std::string token_text(std::u32string_view text, const Token& t) {
    return utf8::encode(text.substr(t.start, t.end - t.start));
}

// Index of the first token whose text is `word` at or after `from`.
inline std::size_t find_token(const std::vector<Token>& tokens, std::u32string_view text,
                              std::string_view word, std::size_t from = 0) {
    for (std::size_t k = from; k < tokens.size(); ++k)
        if (token_text(text, tokens[k]) == word) return k;
    return tokens.size();
}

}  // namespace nv::testing
