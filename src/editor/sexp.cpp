#include "editor/sexp.h"

namespace nv::sexp {

// --- Datum boundaries ---
namespace {

bool is_boundary_comment(TokenKind k) {
    return k == TokenKind::LineComment || k == TokenKind::BlockComment;
}

bool is_boundary_prefix(TokenKind k) {
    return k == TokenKind::QuotePrefix || k == TokenKind::DatumComment;
}

bool is_boundary_string(TokenKind k) {
    return k == TokenKind::String || k == TokenKind::StringEscape || k == TokenKind::ByteString ||
           k == TokenKind::Regexp;
}

}  // namespace

std::optional<std::size_t> next_datum_end(std::span<const Token> tokens, std::size_t index) {
    const std::size_t n = tokens.size();
    std::size_t i = index;
    while (true) {
        while (i < n && is_boundary_comment(tokens[i].kind)) ++i;
        if (i >= n) return std::nullopt;
        const Token& t = tokens[i];
        switch (t.kind) {
            case TokenKind::QuotePrefix:
            case TokenKind::DatumComment:
                ++i;  // the prefix belongs to the datum after it
                continue;
            case TokenKind::String:
            case TokenKind::ByteString:
            case TokenKind::Regexp: {
                std::size_t j = i + 1;
                while (j < n && is_boundary_string(tokens[j].kind) &&
                       tokens[j].start == tokens[j - 1].end)
                    ++j;
                return j;
            }
            case TokenKind::Open:
                if (!t.has_partner()) return std::nullopt;
                return static_cast<std::size_t>(t.partner) + 1;
            case TokenKind::Close:
                return std::nullopt;
            default:
                return i + 1;
        }
    }
}

std::uint64_t datum_start(std::span<const Token> tokens, std::size_t index) {
    std::size_t i = index;
    if (is_boundary_string(tokens[i].kind)) {
        while (i > 0 && is_boundary_string(tokens[i - 1].kind) &&
               tokens[i - 1].end == tokens[i].start)
            --i;
    } else if (tokens[i].kind == TokenKind::Close && tokens[i].has_partner()) {
        i = tokens[i].partner;
    }
    while (i > 0 && is_boundary_prefix(tokens[i - 1].kind) && tokens[i - 1].end == tokens[i].start)
        --i;
    return tokens[i].start;
}
// --- end of datum boundaries ---

}  // namespace nv::sexp
