#include "editor/sexp.h"

namespace nv::sexp {

// --- Datum boundaries ---
std::optional<std::size_t> next_datum_end(std::span<const Token> tokens, std::size_t index) {
    (void)tokens;
    (void)index;
    return std::nullopt;
}

std::uint64_t datum_start(std::span<const Token> tokens, std::size_t index) {
    return tokens[index].start;
}
// --- end of datum boundaries ---

}  // namespace nv::sexp
