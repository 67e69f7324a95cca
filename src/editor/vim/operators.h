#pragma once

// Vim operators over a range of the document, and the normal-mode rules
// that turn an operator command into that range.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "editor/vim/state.h"

namespace nv {

class Document;

namespace vim {

// Edits the document, the registers, yank_flash, the caret and the mode.
// The offsets may come in either order.
void run_operator(VimState& state, Document& doc, VimOperator op, std::uint64_t a, std::uint64_t b,
                  VimRangeKind kind, std::optional<char32_t> register_name, VimEffects& effects);
// An operator with a motion, a text object or Lines, from the caret.
// False when the motion has no target or the object no range.
bool run_operator_command(VimState& state, Document& doc, const VimKeyContext& ctx, const VimCommand& cmd,
                          VimEffects& effects);
// Same number of characters out as in (ß becomes S under Uppercase).
std::string map_case(std::string_view text, VimOperator op);
std::string replace_chars_keep_newlines(std::string_view text, char32_t c);
std::vector<std::uint64_t> collect_lines(std::uint64_t first, std::uint64_t last);

}  // namespace vim

}  // namespace nv
