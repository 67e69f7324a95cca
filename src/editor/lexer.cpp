#include "editor/lexer.h"

namespace nv {

Lexer::Lexer(std::u32string_view text, std::size_t position) : text_(text), pos_(position) {}
bool Lexer::next_token() { return false; }
void Lexer::scan_string(std::size_t, TokenKind) {}
void Lexer::scan_here_string(std::size_t) {}
void Lexer::push(std::size_t start, std::size_t end, TokenKind kind, bool closed) {
    Token t;
    t.start = start;
    t.end = end;
    t.kind = kind;
    t.closed = closed;
    tokens_.push_back(t);
}
std::size_t Lexer::scan_word(std::size_t from) const { return from; }
void Lexer::scan_hash(std::size_t) {}

namespace lexer {
std::vector<Token> lex(std::u32string_view) { return {}; }
bool relex_range(std::vector<Token>& tokens, std::u32string_view text, std::uint64_t, std::uint64_t,
                 std::int64_t) {
    tokens = lex(text);
    return false;
}
void classify_tokens(std::span<Token>, std::u32string_view) {}
void annotate_tokens(std::span<Token>, std::u32string_view, std::size_t, std::size_t) {}
bool may_start_number(std::u32string_view) { return false; }
bool is_number(std::u32string_view) { return false; }
bool is_real(std::u32string_view, int) { return false; }
bool digits_in_radix(std::u32string_view, int) { return false; }
bool has_non_digit(std::u32string_view) { return false; }
}  // namespace lexer
}  // namespace nv
