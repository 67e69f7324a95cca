#include "editor/lexer.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <string_view>

#include "editor/forms.h"
#include "editor/sexp.h"
#include "platform/memory.h"

namespace nv {

namespace {

// ASCII character classes, looked up by table in the hot loops.
enum : std::uint8_t { kSpace = 1, kDelimiter = 2, kWordStop = 4 };

constexpr std::array<std::uint8_t, 128> kAscii = [] {
    std::array<std::uint8_t, 128> t{};
    for (char32_t c : {U' ', U'\t', U'\n', U'\v', U'\f', U'\r'}) t[c] = kSpace | kDelimiter | kWordStop;
    for (char32_t c : std::u32string_view(U"\"'(),;[]{}`")) t[c] = kDelimiter | kWordStop;
    t[U'\\'] = kWordStop;
    t[U'|'] = kWordStop;
    return t;
}();

inline bool white_space(char32_t c) {
    if (c < 0x80) return kAscii[c] & kSpace;
    return c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
           c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

inline bool delimiter(char32_t c) {
    if (c < 0x80) return kAscii[c] & kDelimiter;
    return white_space(c);
}

}  // namespace

namespace document {

bool is_white_space(char32_t c) { return white_space(c); }
bool is_delimiter(char32_t c) { return delimiter(c); }

}  // namespace document

namespace {

using namespace std::string_view_literals;

char32_t ascii_lower(char32_t c) { return (c >= U'A' && c <= U'Z') ? c + 32 : c; }

bool equals_ascii_ci(std::u32string_view text, std::string_view lower) {
    if (text.size() != lower.size()) return false;
    for (std::size_t k = 0; k < text.size(); ++k)
        if (ascii_lower(text[k]) != static_cast<unsigned char>(lower[k])) return false;
    return true;
}

bool starts_with_ascii(std::u32string_view text, std::size_t at, std::string_view prefix) {
    if (text.size() - at < prefix.size()) return false;
    for (std::size_t k = 0; k < prefix.size(); ++k)
        if (text[at + k] != static_cast<unsigned char>(prefix[k])) return false;
    return true;
}

bool is_ascii_digit(char32_t c) { return c >= U'0' && c <= U'9'; }

bool is_hex_digit(char32_t c) {
    return is_ascii_digit(c) || (c >= U'a' && c <= U'f') || (c >= U'A' && c <= U'F');
}

bool is_alphabetic(char32_t c) {
    if (c < 0x80) return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z');
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC);
}

bool is_alphanumeric(char32_t c) {
    if (c < 0x80) return is_alphabetic(c) || is_ascii_digit(c);
    if (is_alphabetic(c)) return true;
    const auto type = u_charType(static_cast<UChar32>(c));
    return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

std::size_t line_end(std::u32string_view text, std::size_t from) {
    const auto k = text.find(U'\n', from);
    return k == std::u32string_view::npos ? text.size() : k;
}

bool is_string_like(TokenKind k) {
    return k == TokenKind::String || k == TokenKind::StringEscape || k == TokenKind::ByteString ||
           k == TokenKind::Regexp;
}

bool is_comment(TokenKind k) { return k == TokenKind::LineComment || k == TokenKind::BlockComment; }

bool is_prefix(TokenKind k) { return k == TokenKind::QuotePrefix || k == TokenKind::DatumComment; }

constexpr std::array kHashPrefixes{"#hasheqv("sv, "#hasheq("sv, "#hashalw("sv, "#hash("sv,
                                   "#hasheqv["sv, "#hasheq["sv, "#hash["sv,  "#s("sv,
                                   "#s["sv};

}  // namespace

// The `detail` code of a scanned token.
inline std::uint32_t detail_of(const Token& t, std::u32string_view text) {
    switch (t.kind) {
        case TokenKind::Open: return static_cast<std::uint32_t>(text[t.end - 1]);
        case TokenKind::Close: return static_cast<std::uint32_t>(text[t.start]);
        case TokenKind::QuotePrefix:
            if (t.length() != 1) return token_detail::long_prefix;
            if (text[t.start] == U'\'') return token_detail::quote;
            if (text[t.start] == U'`') return token_detail::quasiquote;
            return token_detail::unquote;
        case TokenKind::Symbol: {
            const auto word = text.substr(t.start, t.length());
            if (word.size() == 1 && U"*+-/<=>"sv.find(word[0]) != std::u32string_view::npos)
                return token_detail::operator_symbol;
            if (word == U"<=" || word == U">=") return token_detail::operator_symbol;
            if (word == U"quote") return token_detail::quote_symbol;
            if (forms::is_form_name(word)) return token_detail::form_name;
            return 0;
        }
        default: return 0;
    }
}

// ---------------------------------------------------------------- scanner

Lexer::Lexer(std::u32string_view text, std::size_t position)
    : text_(text), pos_(std::min(position, text.size())) {}

// Tokens leave the scanner with their `detail` set, while their text is
// still in cache.
inline void Lexer::push(std::size_t start, std::size_t end, TokenKind kind, bool closed) {
    Token& t = tokens_.emplace_back();
    t.start = start;
    t.end = end;
    t.kind = kind;
    t.closed = closed;
    t.detail = detail_of(t, text_);
}

std::size_t Lexer::scan_word(std::size_t from) const {
    const std::size_t n = text_.size();
    const char32_t* const d = text_.data();
    std::size_t q = from;
    while (q < n) {
        const char32_t c = d[q];
        if (c < 0x80 && !(kAscii[c] & kWordStop)) {
            ++q;
        } else if (c < 0x80 && (kAscii[c] & kDelimiter)) {
            break;
        } else if (c == U'\\') {
            q = std::min(q + 2, n);
        } else if (c == U'|') {
            const auto bar = text_.find(U'|', q + 1);
            q = bar == std::u32string_view::npos ? n : bar + 1;
        } else if (delimiter(c)) {
            break;
        } else {
            ++q;
        }
    }
    return q;
}

bool Lexer::next_token() {
    const std::size_t n = text_.size();
    const char32_t* const d = text_.data();
    std::size_t p = pos_;
    while (p < n && white_space(d[p])) ++p;
    pos_ = p;
    if (p >= n) return false;
    const char32_t c = d[p];
    auto emit = [&](std::size_t len, TokenKind kind) {
        push(p, p + len, kind);
        pos_ = p + len;
        return true;
    };
    switch (c) {
        case U'"':
            pos_ = p + 1;
            scan_string(p, TokenKind::String);
            return true;
        case U'\'':
        case U'`':
            return emit(1, TokenKind::QuotePrefix);
        case U',':
            return emit((p + 1 < n && text_[p + 1] == U'@') ? 2 : 1, TokenKind::QuotePrefix);
        case U'(':
        case U'[':
        case U'{':
            return emit(1, TokenKind::Open);
        case U')':
        case U']':
        case U'}':
            return emit(1, TokenKind::Close);
        case U';':
            return emit(line_end(text_, p) - p, TokenKind::LineComment);
        case U'#':
            scan_hash(p);
            return true;
        default:
            break;
    }
    const std::size_t e = std::max(scan_word(p), p + 1);
    const std::u32string_view word = text_.substr(p, e - p);
    TokenKind kind = TokenKind::Symbol;
    if (word.size() == 1 && c == U'.')
        kind = TokenKind::Dot;
    else if (lexer::may_start_number(word) && lexer::is_number(word))
        kind = TokenKind::Number;
    push(p, e, kind);
    pos_ = e;
    return true;
}

void Lexer::scan_hash(std::size_t p) {
    const std::size_t n = text_.size();
    auto fixed = [&](std::size_t len, TokenKind kind) {
        push(p, p + len, kind);
        pos_ = p + len;
    };
    if (p + 1 < n) {
        const char32_t nc = text_[p + 1];
        switch (nc) {
            case U'!': {
                const std::size_t e = line_end(text_, p);
                fixed(e - p, TokenKind::HashLang);
                return;
            }
            case U'"':
                pos_ = p + 2;
                scan_string(p, TokenKind::ByteString);
                return;
            case U'(':
            case U'[':
            case U'{':
                fixed(2, TokenKind::Open);
                return;
            case U'\'':
            case U'`':
            case U'&':
                fixed(2, TokenKind::QuotePrefix);
                return;
            case U',':
                fixed((p + 2 < n && text_[p + 2] == U'@') ? 3 : 2, TokenKind::QuotePrefix);
                return;
            case U':': {
                const std::size_t e = scan_word(p + 2);
                fixed(e - p, TokenKind::Keyword);
                return;
            }
            case U';':
                fixed(2, TokenKind::DatumComment);
                return;
            case U'<':
                if (p + 2 < n && text_[p + 2] == U'<') {
                    scan_here_string(p);
                    return;
                }
                break;
            case U'\\': {
                std::size_t e = p + 2;
                if (e < n) {
                    const char32_t c2 = text_[e++];
                    if (is_alphabetic(c2))
                        while (e < n && is_alphanumeric(text_[e])) ++e;
                }
                fixed(e - p, TokenKind::Char);
                return;
            }
            case U'|':
                scan_block_comment(p);
                return;
            default:
                break;
        }

        if (starts_with_ascii(text_, p, "#lang") && (p + 5 == n || white_space(text_[p + 5]))) {
            scan_lang_line(p);
            return;
        }
        for (auto rx : {"#rx#\""sv, "#px#\""sv, "#rx\""sv, "#px\""sv}) {
            if (starts_with_ascii(text_, p, rx)) {
                pos_ = p + rx.size();
                scan_string(p, TokenKind::Regexp);
                return;
            }
        }
        if (starts_with_ascii(text_, p, "#reader")) {
            fixed(7, TokenKind::ReaderDirective);
            return;
        }
        for (auto prefix : kHashPrefixes) {
            if (starts_with_ascii(text_, p, prefix)) {
                fixed(prefix.size(), TokenKind::Open);
                return;
            }
        }
    }

    scan_hash_word(p);
}

// "#|" to the "|#" that closes it; such comments nest.
void Lexer::scan_block_comment(std::size_t p) {
    const std::size_t n = text_.size();
    std::size_t q = p + 2;
    int nesting = 1;
    while (q < n) {
        if (text_[q] == U'|' && q + 1 < n && text_[q + 1] == U'#') {
            q += 2;
            if (--nesting == 0) break;
        } else if (text_[q] == U'#' && q + 1 < n && text_[q + 1] == U'|') {
            q += 2;
            ++nesting;
        } else {
            ++q;
        }
    }
    push(p, q, TokenKind::BlockComment, nesting == 0);
    pos_ = q;
}

// "#lang" and the language name after it, to the end of the line.
void Lexer::scan_lang_line(std::size_t p) {
    const std::size_t n = text_.size();
    push(p, p + 5, TokenKind::HashLang);
    std::size_t q = p + 5;
    while (q < n && (text_[q] == U' ' || text_[q] == U'\t')) ++q;
    const std::size_t e = q < n ? line_end(text_, q) : q;
    if (e > q) push(q, e, TokenKind::LangName);
    pos_ = std::max(e, q);
}

// A word starting with "#": a boolean, a reader directive, a "#%" symbol
// or a number; anything else is invalid.
void Lexer::scan_hash_word(std::size_t p) {
    const std::size_t e = std::max(scan_word(p + 1), p + 1);
    const std::u32string_view word = text_.substr(p, e - p);
    TokenKind kind = TokenKind::Invalid;
    if (equals_ascii_ci(word, "#t") || equals_ascii_ci(word, "#f") ||
        equals_ascii_ci(word, "#true") || equals_ascii_ci(word, "#false"))
        kind = TokenKind::Boolean;
    else if (equals_ascii_ci(word, "#ci") || equals_ascii_ci(word, "#cs"))
        kind = TokenKind::ReaderDirective;
    else if (word.size() >= 2 && word[1] == U'%')
        kind = TokenKind::Symbol;
    else if (lexer::is_number(word))
        kind = TokenKind::Number;
    push(p, e, kind);
    pos_ = e;
}

void Lexer::scan_string(std::size_t start, TokenKind kind) {
    const std::size_t n = text_.size();
    std::size_t q = pos_;
    if (kind != TokenKind::String) {
        while (q < n) {
            if (text_[q] == U'\\') {
                q = std::min(q + 2, n);
            } else if (text_[q] == U'"') {
                push(start, q + 1, kind, true);
                pos_ = q + 1;
                return;
            } else {
                ++q;
            }
        }
        push(start, n, kind, false);
        pos_ = n;
        return;
    }

    std::size_t piece = start;
    while (q < n) {
        const char32_t c = text_[q];
        if (c == U'"') {
            push(piece, q + 1, TokenKind::String, true);
            pos_ = q + 1;
            return;
        }
        if (c != U'\\') {
            ++q;
            continue;
        }
        if (q > piece) push(piece, q, TokenKind::String, false);
        const std::size_t esc = q++;
        if (q < n) {
            const char32_t e = text_[q++];
            auto take = [&](std::size_t most, auto pred) {
                for (std::size_t k = 0; k < most && q < n && pred(text_[q]); ++k) ++q;
            };
            if (e >= U'0' && e <= U'7')
                take(2, [](char32_t d) { return d >= U'0' && d <= U'7'; });
            else if (e == U'u')
                take(4, is_hex_digit);
            else if (e == U'U')
                take(8, is_hex_digit);
            else if (e == U'x')
                take(2, is_hex_digit);
        }
        push(esc, q, TokenKind::StringEscape, false);
        piece = q;
        if (q == n) {
            pos_ = n;
            return;
        }
    }
    if (n > piece) push(piece, n, TokenKind::String, false);
    pos_ = n;
}

void Lexer::scan_here_string(std::size_t start) {
    const std::size_t n = text_.size();
    const std::size_t first_end = line_end(text_, start + 3);
    const std::u32string_view terminator = text_.substr(start + 3, first_end - (start + 3));
    std::size_t ls = first_end + 1;
    while (first_end < n && ls < n) {
        const std::size_t le = line_end(text_, ls);
        if (text_.substr(ls, le - ls) == terminator) {
            push(start, le, TokenKind::HereString, true);
            pos_ = le;
            return;
        }
        ls = le + 1;
    }
    push(start, n, TokenKind::HereString, false);
    pos_ = n;
}

// ---------------------------------------------------------------- numbers

namespace lexer {

bool may_start_number(std::u32string_view word) {
    if (word.empty()) return false;
    const char32_t c = word[0];
    if (c == U'#' || c == U'.' || is_ascii_digit(c)) return true;
    return (c == U'+' || c == U'-') && word.size() > 1;
}

bool has_non_digit(std::u32string_view text) {
    return std::ranges::any_of(text, [](char32_t c) { return !is_ascii_digit(c); });
}

bool digits_in_radix(std::u32string_view text, int radix) {
    if (text.empty()) return false;
    for (char32_t c : text) {
        if (c == U'#') continue;
        int v;
        if (is_ascii_digit(c))
            v = static_cast<int>(c - U'0');
        else if (radix == 16 && c >= U'a' && c <= U'f')
            v = static_cast<int>(c - U'a') + 10;
        else if (radix == 16 && c >= U'A' && c <= U'F')
            v = static_cast<int>(c - U'A') + 10;
        else
            return false;
        if (v >= radix) return false;
    }
    return true;
}

namespace {

// Decimal digits where "#" counts as "0"; `allow_empty` for the halves
// around a decimal point.
bool mantissa_digits(std::u32string_view text, bool allow_empty) {
    if (text.empty()) return allow_empty;
    return std::ranges::all_of(text, [](char32_t c) { return c == U'#' || is_ascii_digit(c); });
}

}  // namespace

bool is_real(std::u32string_view text, int radix) {
    static constexpr std::array specials{"+inf.0"sv, "-inf.0"sv, "+nan.0"sv, "-nan.0"sv,
                                         "+inf.f"sv, "-inf.f"sv, "+nan.f"sv, "-nan.f"sv,
                                         "+inf.t"sv, "-inf.t"sv, "+nan.t"sv, "-nan.t"sv};
    if (text.size() == 6)
        for (auto s : specials)
            if (equals_ascii_ci(text, s)) return true;
    std::u32string_view body = text;
    if (!body.empty() && (body[0] == U'+' || body[0] == U'-')) body.remove_prefix(1);
    if (body.empty()) return false;
    if (const auto slash = body.find(U'/'); slash != std::u32string_view::npos)
        return digits_in_radix(body.substr(0, slash), radix) &&
               digits_in_radix(body.substr(slash + 1), radix);
    if (radix != 10) return digits_in_radix(body, radix);

    std::size_t marker = std::u32string_view::npos;
    for (std::size_t k = 0; k < body.size(); ++k) {
        const char32_t l = ascii_lower(body[k]);
        if (l == U'd' || l == U'e' || l == U'f' || l == U'l' || l == U's' || l == U't') {
            marker = k;
            break;
        }
    }
    const std::u32string_view mantissa = body.substr(0, marker);
    bool ok;
    if (const auto dot = mantissa.find(U'.'); dot != std::u32string_view::npos) {
        ok = mantissa.size() > 1 && mantissa_digits(mantissa.substr(0, dot), true) &&
             mantissa_digits(mantissa.substr(dot + 1), true);
    } else {
        ok = mantissa_digits(mantissa, false);
    }
    if (!ok || marker == std::u32string_view::npos) return ok;
    std::u32string_view exponent = body.substr(marker + 1);
    if (!exponent.empty() && (exponent[0] == U'+' || exponent[0] == U'-')) exponent.remove_prefix(1);
    return !exponent.empty() && !has_non_digit(exponent);
}

bool is_number(std::u32string_view text) {
    if (text.empty()) return false;
    int radix = 10;
    while (text.size() >= 2 && text[0] == U'#') {
        switch (ascii_lower(text[1])) {
            case U'b': radix = 2; break;
            case U'o': radix = 8; break;
            case U'd': radix = 10; break;
            case U'x': radix = 16; break;
            case U'e':
            case U'i': break;
            default: return false;
        }
        if (text.size() == 2) return false;
        text.remove_prefix(2);
    }
    if (const auto at = text.find(U'@'); at != std::u32string_view::npos)
        return is_real(text.substr(0, at), radix) && is_real(text.substr(at + 1), radix);
    const char32_t last = text.back();
    if (radix != 16 && (last == U'i' || last == U'I')) {
        if (text.size() == 1) return false;
        if (text.size() == 2)
            return text[0] == U'+' || text[0] == U'-' || is_real(text.substr(0, 1), radix);
        for (std::size_t k = text.size() - 2; k >= 1; --k) {
            if ((text[k] == U'+' || text[k] == U'-') && text[k - 1] != U'e' && text[k - 1] != U'E') {
                const auto imag = text.substr(k, text.size() - 1 - k);
                return is_real(text.substr(0, k), radix) &&
                       (imag.size() == 1 || is_real(imag, radix));
            }
        }
        return is_real(text.substr(0, text.size() - 1), radix);
    }
    return is_real(text, radix);
}

// ---------------------------------------------------------------- annotation

void classify_tokens(std::span<Token> tokens, std::u32string_view text) {
    for (Token& t : tokens) t.detail = detail_of(t, text);
}

namespace {

// Class of each kind where the kind alone decides it.
constexpr std::array<HighlightClass, 21> kKindClass = [] {
    std::array<HighlightClass, 21> c{};
    using K = TokenKind;
    using H = HighlightClass;
    auto set = [&](K k, H h) { c[static_cast<std::size_t>(k)] = h; };
    set(K::LineComment, H::Comment);
    set(K::BlockComment, H::Comment);
    set(K::DatumComment, H::Comment);
    set(K::String, H::String);
    set(K::ByteString, H::String);
    set(K::HereString, H::String);
    set(K::StringEscape, H::StringEscape);
    set(K::Regexp, H::Regex);
    set(K::Number, H::Number);
    set(K::Char, H::Constant);
    set(K::Boolean, H::Constant);
    set(K::Keyword, H::HashKeyword);
    set(K::Open, H::Bracket);
    set(K::Close, H::Bracket);
    set(K::QuotePrefix, H::Punctuation);
    set(K::Dot, H::Punctuation);
    set(K::Symbol, H::Variable);
    set(K::HashLang, H::Directive);
    set(K::ReaderDirective, H::Directive);
    set(K::LangName, H::Lang);
    set(K::Invalid, H::Error);
    return c;
}();

inline HighlightClass class_by_kind(const Token& t) {
    const auto k = static_cast<std::size_t>(t.kind);
    if (k < kKindClass.size()) [[likely]] {
        if (t.kind == TokenKind::Symbol && t.detail == token_detail::operator_symbol) return HighlightClass::Operator;
        if (t.mismatch && (t.kind == TokenKind::Open || t.kind == TokenKind::Close)) return HighlightClass::Error;
        return kKindClass[k];
    }
    return HighlightClass::Plain;
}

// First token after `i`, before `stop`, that is not a line or block comment.
std::size_t first_after(std::span<const Token> tokens, std::size_t i, std::size_t stop) {
    std::size_t j = i + 1;
    while (j < stop && is_comment(tokens[j].kind)) ++j;
    return j;
}

// Depths saturate rather than wrap, so a deeply nested bracket never reads
// as top-level.
std::uint16_t depth_of(std::size_t stack_size) {
    return static_cast<std::uint16_t>(std::min<std::size_t>(stack_size, 0xFFFF));
}

// The class of a symbol that heads a form.
HighlightClass head_class(const Token& t) {
    const auto d = t.detail;
    return (d == token_detail::form_name || d == token_detail::quote_symbol) ? HighlightClass::Keyword
           : d == token_detail::operator_symbol                              ? HighlightClass::Operator
                                                                             : HighlightClass::Function;
}

void mark_symbols(std::span<Token> tokens, std::size_t from, std::size_t to) {
    for (std::size_t k = from; k < to; ++k)
        if (tokens[k].kind == TokenKind::Symbol) tokens[k].highlight = HighlightClass::Symbol;
}

}  // namespace

namespace {

// annotate_tokens, returning where the pairing stopped (tokens.size() when
// it ran to the end).
std::size_t annotate_until_stable(std::span<Token> tokens, std::u32string_view text, std::size_t first,
                                  std::size_t range_end) {
    const std::size_t n = tokens.size();
    if (first >= n) return n;

    // Bracket pairing, stopping at the first stable top-level form at or
    // after the range end, and in the same pass classes by kind and form
    // heads (the first token after an open bracket that is not a line or
    // block comment). A bracket's class waits for its pairing: an open
    // bracket turns to an error when its partner does not fit or never comes.
    std::vector<std::uint32_t> stack;
    // What the datum pass below looks at, in order: datum comments, quote
    // and quasiquote prefixes, and open brackets headed by the quote symbol.
    std::vector<std::uint32_t> marks;
    std::size_t last_sig = Token::no_partner;
    std::size_t stop = n;
    bool after_open = false;
    std::size_t last_open = 0;
    for (std::size_t w = first; w < n; ++w) {
        Token& t = tokens[w];
        if (w >= range_end && stack.empty() && t.kind == TokenKind::Open && t.depth == 0 &&
            !t.mismatch && last_sig != Token::no_partner && last_sig >= range_end &&
            !is_prefix(tokens[last_sig].kind)) {
            stop = w;
            break;
        }
        t.partner = Token::no_partner;
        t.mismatch = false;
        t.depth = 0;
        if (t.kind == TokenKind::Close) {
            if (stack.empty()) {
                t.mismatch = true;
            } else {
                const std::uint32_t o = stack.back();
                stack.pop_back();
                t.depth = depth_of(stack.size());
                t.partner = o;
                tokens[o].partner = static_cast<std::uint32_t>(w);
                // Brackets carry their character in `detail`, which spares a
                // read of the opener's text far back.
                const std::uint32_t opener = tokens[o].detail;
                const std::uint32_t expected = opener == U'[' ? U']' : opener == U'{' ? U'}' : U')';
                if (t.detail != expected) {
                    t.mismatch = true;
                    tokens[o].mismatch = true;
                    tokens[o].highlight = HighlightClass::Error;
                }
            }
            t.highlight = t.mismatch ? HighlightClass::Error : HighlightClass::Bracket;
            last_sig = w;
            after_open = false;
            continue;
        }
        if (t.kind == TokenKind::Open) {
            t.depth = depth_of(stack.size());
            stack.push_back(static_cast<std::uint32_t>(w));
            t.highlight = HighlightClass::Bracket;
            last_sig = w;
            after_open = true;
            last_open = w;
            continue;
        }
        t.highlight = class_by_kind(t);
        if (is_comment(t.kind)) continue;
        last_sig = w;
        if (t.kind == TokenKind::Symbol) {
            if (after_open) {
                t.highlight = head_class(t);
                if (t.detail == token_detail::quote_symbol) marks.push_back(static_cast<std::uint32_t>(last_open));
            }
        } else if (t.kind == TokenKind::DatumComment ||
                   (t.kind == TokenKind::QuotePrefix &&
                    (t.detail == token_detail::quote || t.detail == token_detail::quasiquote))) {
            marks.push_back(static_cast<std::uint32_t>(w));
        }
        after_open = false;
    }
    if (stop == n)
        for (std::uint32_t o : stack) {
            tokens[o].mismatch = true;
            tokens[o].highlight = HighlightClass::Error;
        }

    // Data commented out by "#;" and symbols in quoted data.
    // Tokens inside a commented-out datum are not looked at themselves.
    const std::span<const Token> view = tokens;
    std::size_t next = first;
    for (const std::uint32_t k : marks) {
        if (k < next) continue;
        next = k + 1;
        const Token& t = tokens[k];
        if (t.kind == TokenKind::DatumComment) {
            if (const auto e = sexp::next_datum_end(view, k + 1)) {
                for (std::size_t j = k + 1; j < std::min(*e, stop); ++j)
                    tokens[j].highlight = HighlightClass::Comment;
                next = *e;
            }
        } else if (t.kind == TokenKind::Open) {
            const std::size_t h = first_after(tokens, k, stop);
            if (h < stop && tokens[h].kind == TokenKind::Symbol &&
                tokens[h].detail == token_detail::quote_symbol && t.has_partner())
                mark_symbols(tokens, h + 1, t.partner);
        } else if (t.kind == TokenKind::QuotePrefix && t.detail == token_detail::quote) {
            if (const auto e = sexp::next_datum_end(view, k + 1))
                mark_symbols(tokens, k + 1, std::min(*e, stop));
        } else if (t.kind == TokenKind::QuotePrefix && t.detail == token_detail::quasiquote) {
            if (const auto e = sexp::next_datum_end(view, k + 1)) {
                const std::size_t limit = std::min(*e, stop);
                std::size_t j = k + 1;
                while (j < limit) {
                    const Token& u = tokens[j];
                    const bool unquote =
                        u.kind == TokenKind::QuotePrefix &&
                        (u.detail == token_detail::unquote ||
                         (u.length() == 2 && text[u.start] == U','));
                    if (unquote) {
                        const auto skip = sexp::next_datum_end(view, j + 1);
                        j = skip ? *skip : j + 1;
                        continue;
                    }
                    if (u.kind == TokenKind::Symbol) tokens[j].highlight = HighlightClass::Symbol;
                    ++j;
                }
            }
        }
    }
    return stop;
}

}  // namespace

void annotate_tokens(std::span<Token> tokens, std::u32string_view text, std::size_t first,
                     std::size_t range_end) {
    annotate_until_stable(tokens, text, first, range_end);
}

// ---------------------------------------------------------------- full lex

std::vector<Token> lex(std::u32string_view text) {
    Lexer lx(text, 0);
    std::vector<Token>& out = lx.tokens();
    out.reserve(text.size() / 4);
    // A large text's tokens fill tens of megabytes of fresh memory; small
    // pages would cost a fault every 128 tokens.
    if (out.capacity() * sizeof(Token) >= (std::size_t{8} << 20))
        platform::prefer_huge_pages(out.data(), out.capacity() * sizeof(Token));
    while (lx.next_token()) {
    }
    std::vector<Token> tokens = lx.take_tokens();
    annotate_tokens(tokens, text, 0, tokens.size());
    return tokens;
}

// ---------------------------------------------------------------- relex

namespace {

// Whether token k was the first token of its scan call (so a scan from its
// start reproduces it and everything after it).
bool may_begin_lexeme(std::span<const Token> tokens, std::size_t k) {
    const TokenKind kind = tokens[k].kind;
    if (kind == TokenKind::StringEscape || kind == TokenKind::LangName) return false;
    if (kind == TokenKind::String || kind == TokenKind::ByteString || kind == TokenKind::Regexp)
        return k == 0 || !is_string_like(tokens[k - 1].kind) ||
               tokens[k - 1].end != tokens[k].start;
    return true;
}

// Whether string-like token b continues the run of token a (one datum).
bool joins(const Token& a, const Token& b) {
    return is_string_like(a.kind) && is_string_like(b.kind) && a.end == b.start;
}

std::int64_t shifted(std::uint64_t offset, std::int64_t delta) {
    return static_cast<std::int64_t>(offset) + delta;
}

// The last token ending before the change, or the start of the string or
// #lang line it belongs to: where scanning restarts.
std::size_t restart_index(std::span<const Token> tokens, std::uint64_t start) {
    std::size_t i = static_cast<std::size_t>(
        std::ranges::partition_point(tokens, [&](const Token& t) { return t.end < start; }) - tokens.begin());
    i = i > 0 ? i - 1 : 0;
    while (i > 0) {
        const TokenKind k = tokens[i].kind;
        if (k == TokenKind::StringEscape || k == TokenKind::LangName ||
            ((k == TokenKind::String || k == TokenKind::ByteString || k == TokenKind::Regexp) &&
             joins(tokens[i - 1], tokens[i])))
            --i;
        else
            break;
    }
    return i;
}

struct Rescan {
    std::vector<Token> fresh;
    // The old token the scan caught up with, or the old count when it never did.
    std::size_t resume;
};

// Scans from s until a new token past the change equals a shifted old one
// that may begin a lexeme: from there on the old tokens stand.
Rescan scan_until_synced(std::span<const Token> tokens, std::u32string_view text, std::size_t s,
                         std::uint64_t end, std::int64_t delta) {
    const std::size_t old_count = tokens.size();
    const std::uint64_t old_end = static_cast<std::uint64_t>(shifted(end, -delta));
    std::size_t o = static_cast<std::size_t>(
        std::ranges::partition_point(tokens, [&](const Token& t) { return t.start < old_end; }) - tokens.begin());
    Lexer lx(text, s);
    bool synced = false;
    while (true) {
        const std::size_t before = lx.tokens().size();
        if (!lx.next_token()) break;
        const Token& t = lx.tokens()[before];
        if (t.start < end || o >= old_count) continue;
        while (o < old_count && shifted(tokens[o].start, delta) < static_cast<std::int64_t>(t.start)) ++o;
        if (o >= old_count) continue;
        const Token& old = tokens[o];
        if (shifted(old.start, delta) == static_cast<std::int64_t>(t.start) &&
            shifted(old.end, delta) == static_cast<std::int64_t>(t.end) && old.kind == t.kind &&
            old.closed == t.closed && may_begin_lexeme(tokens, o)) {
            lx.tokens().resize(before);
            synced = true;
            break;
        }
    }
    return Rescan{lx.take_tokens(), synced ? o : old_count};
}

// Same structure: one-for-one tokens with equal kind, closed flag and
// detail. The class of data after "#;" and quotes also depends on which
// string pieces touch and on which long prefix is an unquote; neither is
// in the detail code, so such changes take the annotation pass too.
bool same_structure(std::span<const Token> tokens, std::span<const Token> fresh, std::size_t i, std::size_t e,
                    std::uint64_t start, std::uint64_t end, std::int64_t delta) {
    const std::size_t n = fresh.size();
    bool same = n == e - i;
    for (std::size_t k = 0; same && k < n; ++k) {
        const Token& a = tokens[i + k];
        const Token& b = fresh[k];
        same = a.kind == b.kind && a.closed == b.closed && a.detail == b.detail;
        if (same && b.kind == TokenKind::QuotePrefix && b.detail == token_detail::long_prefix &&
            b.end >= start && b.start <= end)
            same = false;
    }
    if (!same) return false;
    // Compare the touching of neighbours over [i-1, e] old and new.
    auto new_at = [&](std::size_t k) {
        if (k < i) return tokens[k];
        if (k < i + n) return fresh[k - i];
        Token t = tokens[k];
        t.start = static_cast<std::uint64_t>(shifted(t.start, delta));
        t.end = static_cast<std::uint64_t>(shifted(t.end, delta));
        return t;
    };
    const std::size_t lo = i > 0 ? i - 1 : 0;
    const std::size_t hi = std::min(e + 1, tokens.size());
    for (std::size_t k = lo; k + 1 < hi; ++k)
        if (joins(tokens[k], tokens[k + 1]) != joins(new_at(k), new_at(k + 1))) return false;
    return true;
}

void carry_annotations(std::span<const Token> old, std::span<Token> fresh) {
    for (std::size_t k = 0; k < fresh.size(); ++k) {
        fresh[k].partner = old[k].partner;
        fresh[k].depth = old[k].depth;
        fresh[k].mismatch = old[k].mismatch;
        fresh[k].highlight = old[k].highlight;
    }
}

// Where annotating starts again: the outermost open bracket that encloses
// the scan start s, jumping over closed forms (a bracket at depth 0 has
// nothing enclosing it, so the walk can end there), and the prefixes before it.
std::size_t annotation_start(std::span<const Token> tokens, std::uint64_t s, std::size_t i) {
    const std::size_t f = static_cast<std::size_t>(
        std::ranges::partition_point(tokens, [&](const Token& t) { return t.end <= s; }) - tokens.begin());
    std::size_t enclosing = Token::no_partner;
    std::size_t w = f;
    while (w > 0) {
        --w;
        const Token& t = tokens[w];
        if (t.kind == TokenKind::Open) {
            if (!t.has_partner() || tokens[t.partner].start >= s) {
                enclosing = w;
                if (t.depth == 0) break;
            }
        } else if (t.kind == TokenKind::Close && t.has_partner()) {
            if (t.depth == 0) break;
            w = t.partner;
        }
    }
    std::size_t first = enclosing != Token::no_partner ? std::min(enclosing, i) : i;
    while (first > 0) {
        std::size_t j = first;
        while (j > 0 && is_comment(tokens[j - 1].kind)) --j;
        if (j == 0 || !is_prefix(tokens[j - 1].kind)) break;
        first = j - 1;
    }
    return first;
}

// Puts fresh in place of old tokens [i, e) and shifts the tail's offsets
// and partner indexes.
void splice(std::vector<Token>& tokens, std::span<const Token> fresh, std::size_t i, std::size_t e,
            std::int64_t delta) {
    const std::size_t n = fresh.size();
    const std::size_t replaced = e - i;
    if (n > replaced)
        tokens.insert(tokens.begin() + static_cast<std::ptrdiff_t>(e), n - replaced, Token{});
    else if (n < replaced)
        tokens.erase(tokens.begin() + static_cast<std::ptrdiff_t>(i + n),
                     tokens.begin() + static_cast<std::ptrdiff_t>(e));
    std::ranges::copy(fresh, tokens.begin() + static_cast<std::ptrdiff_t>(i));
    const auto tail = std::span(tokens).subspan(i + n);
    if (delta != 0)
        for (Token& t : tail) {
            t.start = static_cast<std::uint64_t>(shifted(t.start, delta));
            t.end = static_cast<std::uint64_t>(shifted(t.end, delta));
        }
    if (n != replaced) {
        const std::int64_t moved = static_cast<std::int64_t>(n) - static_cast<std::int64_t>(replaced);
        for (Token& t : tail)
            if (t.has_partner())
                t.partner = static_cast<std::uint32_t>(static_cast<std::int64_t>(t.partner) + moved);
    }
}

}  // namespace

bool relex_range(std::vector<Token>& tokens, std::u32string_view text, std::uint64_t start,
                 std::uint64_t end, std::int64_t delta) {
    return *relex_window(tokens, text, start, end, delta, true);
}

std::optional<bool> relex_window(std::vector<Token>& tokens, std::u32string_view text, std::uint64_t start,
                                 std::uint64_t end, std::int64_t delta, bool reaches_end) {
    if (tokens.empty()) {
        if (!reaches_end) return std::nullopt;
        tokens = lex(text);
        return false;
    }
    const std::size_t i = restart_index(tokens, start);
    const std::size_t s = std::min<std::uint64_t>({start, tokens[i].start, text.size()});
    Rescan rescan = scan_until_synced(tokens, text, s, end, delta);
    // A scan that never met an old token again ran into the cut.
    if (!reaches_end && rescan.resume >= tokens.size()) return std::nullopt;
    std::vector<Token>& fresh = rescan.fresh;
    const bool same = same_structure(tokens, fresh, i, rescan.resume, start, end, delta);
    std::size_t first = i;
    if (same) carry_annotations(std::span(tokens).subspan(i, fresh.size()), fresh);
    else first = annotation_start(tokens, s, i);
    splice(tokens, fresh, i, rescan.resume, delta);
    if (!same && annotate_until_stable(tokens, text, first, i + fresh.size()) >= tokens.size() && !reaches_end)
        return std::nullopt;
    return same;
}

std::optional<bool> relex_flat(std::vector<Token>& tokens, std::u32string_view text, std::uint64_t start,
                               std::uint64_t end, std::int64_t delta, bool reaches_end) {
    if (tokens.empty()) return std::nullopt;
    const std::size_t restart = restart_index(tokens, start);
    const std::size_t s = std::min<std::uint64_t>({start, tokens[restart].start, text.size()});
    Rescan rescan = scan_until_synced(tokens, text, s, end, delta);
    const std::size_t e = rescan.resume;
    if (e >= tokens.size() && !reaches_end) return std::nullopt;
    std::vector<Token>& fresh = rescan.fresh;
    if (same_structure(tokens, fresh, restart, e, start, end, delta)) {
        carry_annotations(std::span(tokens).subspan(restart, fresh.size()), fresh);
        splice(tokens, fresh, restart, e, delta);
        return true;
    }
    // Tokens rescanned before the change as they were stay as they are.
    std::size_t i = restart;
    std::size_t kept = 0;
    while (kept < fresh.size() && i < e && fresh[kept].end <= start) {
        const Token& a = tokens[i];
        const Token& b = fresh[kept];
        if (a.start != b.start || a.end != b.end || a.kind != b.kind || a.closed != b.closed || a.detail != b.detail)
            break;
        ++i, ++kept;
    }
    fresh.erase(fresh.begin(), fresh.begin() + static_cast<std::ptrdiff_t>(kept));
    // A quote symbol may head a form and quote the symbols after it.
    const auto is_quote_symbol = [](const Token& t) {
        return t.kind == TokenKind::Symbol && t.detail == token_detail::quote_symbol;
    };
    const auto pairs_or_prefixes = [&](const Token& t) {
        return t.kind == TokenKind::Open || t.kind == TokenKind::Close || is_prefix(t.kind) || is_quote_symbol(t);
    };
    if (std::ranges::any_of(fresh, pairs_or_prefixes) ||
        std::any_of(tokens.begin() + static_cast<std::ptrdiff_t>(i), tokens.begin() + static_cast<std::ptrdiff_t>(e),
                    pairs_or_prefixes))
        return std::nullopt;
    // The datum before the change must end before it: a prefix's datum or a
    // string run it ends could otherwise reach into the fresh tokens.
    std::size_t x = i;
    while (x > 0 && is_comment(tokens[x - 1].kind)) --x;
    if (x == 0 || is_prefix(tokens[x - 1].kind) || is_string_like(tokens[x - 1].kind) ||
        tokens[x - 1].kind == TokenKind::HereString)
        return std::nullopt;
    const bool after_open = tokens[x - 1].kind == TokenKind::Open;
    // The first token after the fresh ones that is not a comment takes its
    // head-of-form class from them.
    std::size_t y = e;
    while (y < tokens.size() && is_comment(tokens[y].kind)) ++y;
    if (y >= tokens.size() ? !reaches_end : is_quote_symbol(tokens[y])) return std::nullopt;

    // No bracket is replaced: partners after the change move with it.
    const std::int64_t moved = static_cast<std::int64_t>(fresh.size()) - static_cast<std::int64_t>(e - i);
    for (Token& t : tokens)
        if (t.has_partner() && t.partner >= e)
            t.partner = static_cast<std::uint32_t>(static_cast<std::int64_t>(t.partner) + moved);
    for (std::size_t k = e; k < tokens.size(); ++k) {
        tokens[k].start = static_cast<std::uint64_t>(shifted(tokens[k].start, delta));
        tokens[k].end = static_cast<std::uint64_t>(shifted(tokens[k].end, delta));
    }
    tokens.erase(tokens.begin() + static_cast<std::ptrdiff_t>(i), tokens.begin() + static_cast<std::ptrdiff_t>(e));
    tokens.insert(tokens.begin() + static_cast<std::ptrdiff_t>(i), fresh.begin(), fresh.end());
    bool open_before = after_open;
    const std::size_t last = std::min(tokens.size(), static_cast<std::size_t>(static_cast<std::int64_t>(y) + moved) + 1);
    for (std::size_t k = i; k < last; ++k) {
        Token& t = tokens[k];
        if (k >= x && k < i + fresh.size()) {
            t.highlight = class_by_kind(t);
            t.depth = 0;
            t.partner = Token::no_partner;
            t.mismatch = false;
        }
        if (is_comment(t.kind)) continue;
        if (t.kind == TokenKind::Symbol) t.highlight = open_before ? head_class(t) : class_by_kind(t);
        open_before = t.kind == TokenKind::Open;
    }
    return false;
}

std::optional<bool> relex_form(std::vector<Token>& tokens, std::u32string_view text, std::uint64_t start,
                               std::uint64_t end, std::int64_t delta, std::uint16_t depth) {
    if (tokens.size() < 2 || tokens.front().kind != TokenKind::Open) return std::nullopt;
    const std::size_t i = restart_index(tokens, start);
    const std::size_t s = std::min<std::uint64_t>({start, tokens[i].start, text.size()});
    Rescan rescan = scan_until_synced(tokens, text, s, end, delta);
    // The closing bracket must come back unchanged, or the form's edge moved.
    if (rescan.resume >= tokens.size()) return std::nullopt;
    std::vector<Token>& fresh = rescan.fresh;
    if (same_structure(tokens, fresh, i, rescan.resume, start, end, delta)) {
        carry_annotations(std::span(tokens).subspan(i, fresh.size()), fresh);
        splice(tokens, fresh, i, rescan.resume, delta);
        return true;
    }
    splice(tokens, fresh, i, rescan.resume, delta);
    if (tokens.front().kind != TokenKind::Open) return std::nullopt;
    annotate_until_stable(tokens, text, 0, tokens.size());
    // Still one balanced form: every bracket inside pairs inside, so nothing
    // outside it sees a difference.
    if (tokens.front().partner != tokens.size() - 1) return std::nullopt;
    for (Token& t : tokens)
        if (t.kind == TokenKind::Open || t.kind == TokenKind::Close) {
            if (std::size_t{t.depth} + depth >= 0xFFFF) return std::nullopt;
            t.depth = static_cast<std::uint16_t>(t.depth + depth);
        }
    return false;
}

}  // namespace lexer
}  // namespace nv
