#pragma once

// Racket-style indentation: the column of a line's first datum, computed from
// the token array, for one line or for a batch of lines whose columns follow
// the lines reindented earlier in the same batch.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "editor/char_reader.h"
#include "editor/lexer.h"
#include "editor/token_store.h"

namespace nv {

class Document;

// How the lines of a form are indented, by the form's head.
enum class IndentClass : std::uint8_t { Begin, Define, Lambda, ForFold };

namespace sexp {

std::optional<IndentClass> special_form_indent(std::string_view head);
// Column of `offset` from the line break before it; a tab moves to the next
// multiple of 8.
std::uint64_t visual_column(const CharReader& chars, std::uint64_t offset);
// First offset in [from, limit) that is not white space ("\n" is not white
// space here); advances `from` past it.
std::optional<std::uint64_t> next_non_blank(const CharReader& chars, std::uint64_t& from,
                                            std::uint64_t limit);
// A symbol of three or more dashes, used as a separator.
bool is_dash_rule(const CharReader& chars, const Token& token);
std::string chars_to_string(const CharReader& chars, std::uint64_t start, std::uint64_t end);

// Column for the line starting at `line_start`; none leaves the line alone.
std::optional<std::uint64_t> indent_of_line(TokenView tokens, const CharReader& chars,
                                            const Document& doc, std::uint64_t line_start);

}  // namespace sexp

// State of one reindentation batch.
struct IndentBatch {
    const Document* doc = nullptr;
    CharReader chars;
    TokenView tokens;
    std::vector<std::uint64_t> line_starts;
    std::vector<std::optional<std::uint64_t>> memo;
    // For each token index (and one past the last), the innermost open
    // bracket open before it.
    std::vector<std::optional<std::size_t>> parents;
    std::unordered_map<std::size_t, std::vector<std::size_t>> elements;

    std::uint64_t line_of(std::uint64_t offset) const;
};

namespace sexp {
std::optional<std::uint64_t> indent_of_line_memo(IndentBatch& batch, std::uint64_t line_start);
}  // namespace sexp

namespace document {
struct TokenParents {
    std::vector<std::optional<std::size_t>> parents;
    std::unordered_map<std::size_t, std::vector<std::size_t>> elements;
};
TokenParents token_parents(TokenView tokens);
// Column of `offset` as it will be once the lines in the memo are reindented.
std::uint64_t indent_memo_lookup(const IndentBatch& batch, std::uint64_t offset);

// The largest text reindenting or reformatting may produce: 64 MiB, or 32
// times the text for a text larger than 2 MiB.
inline constexpr std::uint64_t kMaxReindentedSize = 64ull << 20;
inline constexpr std::uint64_t kMaxReindentGrowth = 32;
// "Reindenting would make this file 1.5 GB; nothing was changed." when a
// text of `size` characters would become `new_size`, else none.
std::optional<std::string> growth_refusal(std::uint64_t size, std::uint64_t new_size);
// Document::reindent_lines and reindent_all, which leave the text as it is
// and return the refusal when the result would pass that bound.
std::optional<std::string> checked_reindent_lines(Document& doc, std::vector<std::uint64_t> lines, bool group_open);
std::optional<std::string> checked_reindent_all(Document& doc);
}  // namespace document

}  // namespace nv
