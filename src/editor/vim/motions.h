#pragma once

// Where a Vim motion takes the caret, and the scanning helpers that the
// operators and text objects share with it.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "editor/char_reader.h"
#include "editor/vim/state.h"

namespace nv {

class Document;

namespace vim {

// w and W from p: past the run of p's class, then past white space, stopping
// on an empty line. May return the text length.
std::uint64_t skip_class_run(const CharReader& text, std::uint64_t p, bool big_word);
// f, F, t, T within the caret's line; repeat is true for ";" and ",".
std::optional<std::uint64_t> find_char_in_line(const Document& doc, std::uint64_t caret, char32_t key, char32_t c,
                                               std::uint64_t count, bool repeat);
std::optional<std::uint64_t> match_bracket_in_line(const Document& doc, std::uint64_t caret);
std::uint64_t first_non_blank(const Document& doc, std::uint64_t line);
bool line_is_blank(const Document& doc, std::uint64_t line);
// The offset on line keeping the remembered column; sets it when unset.
std::uint64_t target_on_line(VimState& state, const Document& doc, std::uint64_t caret, std::uint64_t line,
                             bool operator_pending);
// Folds A-Z and, from U+00C0 on, letters with a one-character lower case.
std::u32string fold_pattern_chars(std::u32string_view text);

// Every start of the search pattern in the text, in order: literal, whole
// word for "\<word\>", case-insensitive when the pattern has no upper case.
std::vector<std::uint64_t> search_matches(const std::u32string& text, const std::string& pattern);

// The caret of a plain move: first non-blank for the linewise jumps.
std::uint64_t plain_move_offset(const Document& doc, const vim_action::Motion& motion, const VimTarget& target);

}  // namespace vim

}  // namespace nv
