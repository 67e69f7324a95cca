#pragma once

// S-expression structure over a document's sorted token array.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "editor/buffer.h"
#include "editor/char_reader.h"
#include "editor/lexer.h"
#include "editor/token_store.h"

namespace nv {
class Document;
}

namespace nv::sexp {

// --- Datum boundaries ---
// One past the last token of the datum that begins at `index` (comments
// skipped, prefixes joined to their datum, touching string pieces as one);
// none at a close bracket, an unpaired open bracket or the end of the tokens.
std::optional<std::size_t> next_datum_end(TokenView tokens, std::size_t index);

// Start offset of the datum that ends with token `index` (a valid index).
std::uint64_t datum_start(TokenView tokens, std::size_t index);

// ---- S-expression navigation ----
// Motion over data without parsing them. Offsets are character offsets;
// results of none mean "nothing there" (no datum, top level).

// Index of the first token that ends after `offset` (tokens.size() if none).
std::size_t token_index_at(TokenView tokens, std::uint64_t offset);
// End of the datum after `offset`.
std::optional<std::uint64_t> forward_sexp(TokenView tokens, std::uint64_t offset);
// Start of the datum before `offset`.
std::optional<std::uint64_t> backward_sexp(TokenView tokens, std::uint64_t offset);
// Innermost open bracket whose list contains `offset`.
std::optional<std::size_t> enclosing_open(TokenView tokens, std::uint64_t offset);
// Outermost one: the top-level form around `offset`.
std::optional<std::size_t> outermost_open(TokenView tokens, std::uint64_t offset);
// Whether `offset` lies in an unmatched list that is still open there.
bool unmatched_enclosing_open(TokenView tokens, const CharReader& chars,
                              std::uint64_t offset);
// The matched bracket pair (open, close) at `offset`.
std::optional<std::pair<std::size_t, std::size_t>> bracket_pair_at(TokenView tokens,
                                                                   std::uint64_t offset);
// The next larger syntactic range around [start, end).
std::optional<std::pair<std::uint64_t, std::uint64_t>> expand_range(TokenView tokens,
                                                                    std::uint64_t start,
                                                                    std::uint64_t end);
// Kill-datum deletions: from each range's head to the end of the datum after it.
std::vector<Edit> first_subform_ends(const std::vector<SelectionRange>& ranges, Document& doc);

}  // namespace nv::sexp
