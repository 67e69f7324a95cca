#pragma once

// The key parser: reads the keys typed in normal and visual modes, from the
// first on every key, as one command, a sequence still pending, or invalid.
// It has no side effects.

#include <variant>

#include "editor/vim/state.h"

namespace nv {

namespace vim_parse {
struct Pending {
    bool operator==(const Pending&) const = default;
};
struct Invalid {
    bool operator==(const Invalid&) const = default;
};
}  // namespace vim_parse

using VimParse = std::variant<VimCommand, vim_parse::Pending, vim_parse::Invalid>;

namespace vim {

bool is_register_name(char32_t c);
VimParse parse_keys(const VimKeys& keys, VimMode mode, bool recording);
// A motion or, when allowed, a text object, with no count, register or operator.
VimParse parse_motion(const VimKeys& keys, bool text_objects);
VimCommand make_command(std::optional<std::uint32_t> count, const VimKeys& text,
                        std::optional<char32_t> register_name);

}  // namespace vim

}  // namespace nv
