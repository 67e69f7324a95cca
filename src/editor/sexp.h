#pragma once

// S-expression structure over a document's sorted token array.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "editor/lexer.h"

namespace nv::sexp {

// --- Datum boundaries ---
// One past the last token of the datum that begins at `index` (comments
// skipped, prefixes joined to their datum, touching string pieces as one);
// none at a close bracket, an unpaired open bracket or the end of the tokens.
std::optional<std::size_t> next_datum_end(std::span<const Token> tokens, std::size_t index);

// Start offset of the datum that ends with token `index` (a valid index).
std::uint64_t datum_start(std::span<const Token> tokens, std::size_t index);
// --- end of datum boundaries ---

}  // namespace nv::sexp
