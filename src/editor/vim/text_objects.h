#pragma once

// Text objects: the stretch around the caret that iw, a(, i" or ap name.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "editor/char_reader.h"
#include "editor/lexer.h"
#include "editor/token_store.h"

namespace nv::vim {

// Positions of the quote between start and end not directly after a backslash.
std::vector<std::uint64_t> quote_positions(const CharReader& chars, std::uint64_t start, std::uint64_t end,
                                           char32_t quote);
// (open, close) of every bracket pair around the offset, innermost first;
// open is the opening token's last character, close the partner's start.
std::vector<std::pair<std::uint64_t, std::uint64_t>> enclosing_bracket_pairs(TokenView tokens,
                                                                             const CharReader& chars,
                                                                             char32_t bracket, std::uint64_t offset);

}  // namespace nv::vim
