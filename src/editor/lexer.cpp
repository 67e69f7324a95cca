#include "editor/lexer.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <barrier>
#include <bit>
#include <exception>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "editor/forms.h"
#include "editor/sexp.h"
#include "platform/memory.h"
#include "util/thread_team.h"

namespace nv {

namespace {

// ASCII character classes, looked up by table in the hot loops; only
// characters from U+0080 on take the slower Unicode tests.
enum : std::uint8_t {
    kSpace = 1,
    kDelimiter = 2,
    kWordStop = 4,
    kOperator = 8,
    kNumberStart = 16,  // may begin a number: a digit, "#", ".", "+", "-"
    kSymbolCheck = 32,  // may begin an operator or "quote"
};

constexpr std::array<std::uint8_t, 128> kAscii = [] {
    std::array<std::uint8_t, 128> t{};
    for (char32_t c : {U' ', U'\t', U'\n', U'\v', U'\f', U'\r'}) t[c] = kSpace | kDelimiter | kWordStop;
    for (char32_t c : std::u32string_view(U"\"'(),;[]{}`")) t[c] = kDelimiter | kWordStop;
    t[U'\\'] = kWordStop;
    t[U'|'] = kWordStop;
    for (char32_t c : std::u32string_view(U"*+-/<=>")) t[c] |= kOperator | kSymbolCheck;
    t[U'q'] |= kSymbolCheck;
    for (char32_t c : std::u32string_view(U"0123456789#.+-")) t[c] |= kNumberStart;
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

// Sixteen characters at a time where the target has SSE2 (every x86-64
// processor): the scans below find the next character of interest with one
// mask per block instead of a branch per character, and fall back to one
// character at a time near the end of the text and elsewhere.
#if defined(__SSE2__)
constexpr std::size_t kBlock = 16;

// The characters at d[0, 16) as bytes: ASCII as it is, every character
// from U+0080 on as a byte from 0x80 on.
inline __m128i block_bytes(const char32_t* d) {
    const auto* v = reinterpret_cast<const __m128i*>(d);
    const __m128i lo = _mm_packs_epi32(_mm_loadu_si128(v), _mm_loadu_si128(v + 1));
    const __m128i hi = _mm_packs_epi32(_mm_loadu_si128(v + 2), _mm_loadu_si128(v + 3));
    return _mm_packus_epi16(lo, hi);
}

inline unsigned block_mask(__m128i m) { return static_cast<unsigned>(_mm_movemask_epi8(m)); }

inline __m128i bytes_eq(__m128i b, char c) { return _mm_cmpeq_epi8(b, _mm_set1_epi8(c)); }

// Bytes in [lo, hi], for bounds below 0x80 (bytes from 0x80 on read as negative).
inline __m128i bytes_in(__m128i b, char lo, char hi) {
    return _mm_and_si128(_mm_cmpgt_epi8(b, _mm_set1_epi8(static_cast<char>(lo - 1))),
                         _mm_cmplt_epi8(b, _mm_set1_epi8(static_cast<char>(hi + 1))));
}

// Bit k set where d[k] may end a word or need a closer look: every word
// stop and every character below U+0021 or from U+007F on. Setting bit 5
// folds each bracket pair's square form onto its curly one.
inline unsigned word_stops(const char32_t* d) {
    const __m128i b = block_bytes(d);
    const __m128i x = _mm_or_si128(b, _mm_set1_epi8(0x20));
    __m128i m = _mm_or_si128(_mm_cmplt_epi8(b, _mm_set1_epi8(0x21)), bytes_eq(b, 0x7F));
    m = _mm_or_si128(m, bytes_eq(b, '`'));
    m = _mm_or_si128(m, _mm_or_si128(bytes_eq(x, '"'), bytes_eq(x, ',')));
    m = _mm_or_si128(m, _mm_or_si128(bytes_eq(x, ';'), bytes_in(x, '\'', ')')));
    m = _mm_or_si128(m, bytes_in(x, '{', '}'));
    return block_mask(m);
}

// Bit k set where d[k] is not ASCII white space.
inline unsigned non_space(const char32_t* d) {
    const __m128i b = block_bytes(d);
    const __m128i space = _mm_or_si128(bytes_eq(b, ' '), bytes_in(b, '\t', '\r'));
    return ~block_mask(space) & 0xFFFFu;
}

// Bit k set where d[k] is c or c2 (ASCII).
inline unsigned either_of(const char32_t* d, char32_t c, char32_t c2) {
    const auto* v = reinterpret_cast<const __m128i*>(d);
    const __m128i a = _mm_set1_epi32(static_cast<int>(c));
    const __m128i b = _mm_set1_epi32(static_cast<int>(c2));
    auto hit = [&](int k) {
        const __m128i x = _mm_loadu_si128(v + k);
        return _mm_or_si128(_mm_cmpeq_epi32(x, a), _mm_cmpeq_epi32(x, b));
    };
    const __m128i lo = _mm_packs_epi32(hit(0), hit(1));
    const __m128i hi = _mm_packs_epi32(hit(2), hit(3));
    return block_mask(_mm_packs_epi16(lo, hi));
}

// The classes of 64 characters, one bit each: ASCII white space; the
// delimiters (white space included, and a few control characters); the
// characters a scan must look at one by one: those that start or change a
// lexeme other than a bracket, a one-character quote prefix or a plain word
// (a double quote, ";", "#", "|", a backslash, a comma), and every
// character outside printable ASCII (the control characters among the
// delimiters too, and the form feed); and, with `Brackets`, the brackets.
struct Block {
    std::uint64_t space;
    std::uint64_t delim;
    std::uint64_t special;
    std::uint64_t open;   // ( [ {
    std::uint64_t close;  // ) ] }
};

template <bool Brackets>
inline Block classify_block(const char32_t* d) {
    Block blk{0, 0, 0, 0, 0};
    for (int k = 0; k < 4; ++k) {
        const __m128i b = block_bytes(d + 16 * k);
        const __m128i space = _mm_or_si128(bytes_eq(b, ' '), bytes_in(b, '\t', '\r'));
        // Below 0x20 but not white space, and from 0x7F on (negative bytes).
        const __m128i odd = _mm_or_si128(_mm_andnot_si128(space, _mm_cmplt_epi8(b, _mm_set1_epi8(0x20))),
                                         _mm_cmpgt_epi8(b, _mm_set1_epi8(0x7E)));
        // Setting bit 5 folds each square bracket onto its curly one, and
        // some control characters onto delimiters.
        const __m128i x = _mm_or_si128(b, _mm_set1_epi8(0x20));
        const __m128i quote = bytes_eq(x, '"');
        const __m128i semicolon = bytes_eq(x, ';');
        const __m128i comma = bytes_eq(x, ',');
        const __m128i curly_open = bytes_eq(x, '{');
        const __m128i curly_close = bytes_eq(x, '}');
        __m128i delim = _mm_or_si128(_mm_or_si128(space, bytes_eq(b, '`')), _mm_or_si128(quote, semicolon));
        delim = _mm_or_si128(delim, _mm_or_si128(comma, bytes_in(x, '\'', ')')));
        delim = _mm_or_si128(delim, _mm_or_si128(curly_open, curly_close));
        __m128i special = _mm_or_si128(_mm_or_si128(odd, quote), _mm_or_si128(semicolon, comma));
        special = _mm_or_si128(special, _mm_or_si128(bytes_eq(b, '#'), bytes_eq(b, '|')));
        special = _mm_or_si128(special, bytes_eq(b, '\\'));
        blk.space |= std::uint64_t{block_mask(space)} << (16 * k);
        blk.delim |= std::uint64_t{block_mask(delim)} << (16 * k);
        blk.special |= std::uint64_t{block_mask(special)} << (16 * k);
        if constexpr (Brackets) {
            blk.open |= std::uint64_t{block_mask(_mm_or_si128(bytes_eq(b, '('), curly_open))} << (16 * k);
            blk.close |= std::uint64_t{block_mask(_mm_or_si128(bytes_eq(b, ')'), curly_close))} << (16 * k);
        }
    }
    return blk;
}

// The lexemes of a block from bit `from` (which lies between two lexemes)
// that need no closer look: runs of word characters and single brackets and
// quote characters, up to the first lexeme that holds a special character,
// or up to the last run when it may go on in the next block.
struct PlainLexemes {
    // Word characters, the special ones joined to them, so that a run
    // holding one is left whole to the closer look.
    std::uint64_t word;
    std::uint64_t starts;  // where the plain lexemes begin, all before `end`
    std::size_t end;       // where the closer look takes over, or 64
    bool special;          // a lexeme at `end` needs the closer look
};

inline PlainLexemes plain_lexemes(const Block& blk, std::size_t from) {
    const std::uint64_t live = ~std::uint64_t{0} << from;
    const std::uint64_t word = (~blk.delim | blk.special) & live;
    const std::uint64_t special = blk.special & live;
    std::size_t end = 64;
    bool closer = special != 0;
    if (closer) {
        const int s = std::countr_zero(special);
        const std::uint64_t before = ~word & ((std::uint64_t{1} << s) - 1);
        end = before != 0 ? static_cast<std::size_t>(64 - std::countl_zero(before)) : 0;
    } else if (word >> 63) {
        end = static_cast<std::size_t>(64 - std::countl_zero(~word));
        // A run as long as the block is scanned whole; one that begins
        // later begins the next block.
        closer = end == 0;
    }
    const std::uint64_t below = end == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << end) - 1;
    return {word, ((word & ~(word << 1)) | (~word & ~blk.space & live)) & below, end, closer};
}
#endif

#if defined(__SSE2__)
// From p, sixteen characters at a time: the first character that `hits`
// (the bits of sixteen characters) marks, or the first of the last fewer
// than sixteen.
template <class Hits>
inline std::size_t skip_blocks(const char32_t* d, std::size_t n, std::size_t p, Hits hits) {
    for (; p + kBlock <= n; p += kBlock)
        if (const unsigned m = hits(d + p)) return p + static_cast<std::size_t>(std::countr_zero(m));
    return p;
}
#endif

// First position in [from, n) holding c or c2, or n.
inline std::size_t find_either(const char32_t* d, std::size_t n, std::size_t from, char32_t c, char32_t c2) {
#if defined(__SSE2__)
    from = skip_blocks(d, n, from, [c, c2](const char32_t* at) { return either_of(at, c, c2); });
#endif
    while (from < n && d[from] != c && d[from] != c2) ++from;
    return from;
}

// First occurrence of `c` in [from, n), or n.
inline std::size_t find_char(const char32_t* d, std::size_t n, std::size_t from, char32_t c) {
    return find_either(d, n, from, c, c);
}

bool is_string_like(TokenKind k) {
    return k == TokenKind::String || k == TokenKind::StringEscape || k == TokenKind::ByteString ||
           k == TokenKind::Regexp;
}

bool is_comment(TokenKind k) { return k == TokenKind::LineComment || k == TokenKind::BlockComment; }

bool is_prefix(TokenKind k) { return k == TokenKind::QuotePrefix || k == TokenKind::DatumComment; }

// The `detail` code of a symbol's text.
inline std::uint32_t symbol_detail(std::u32string_view word) {
    const std::size_t len = word.size();
    if (word[0] >= 0x80 || !(kAscii[word[0]] & kSymbolCheck)) {
        // Neither an operator nor "quote".
    } else if (len == 1) {
        if (word[0] < 0x80 && (kAscii[word[0]] & kOperator)) return token_detail::operator_symbol;
    } else if (len == 2) {
        if ((word[0] == U'<' || word[0] == U'>') && word[1] == U'=') return token_detail::operator_symbol;
    } else if (len == 5 && word == U"quote") {
        return token_detail::quote_symbol;
    }
    return forms::is_form_name(word) ? token_detail::form_name : 0;
}

std::uint32_t prefix_detail(std::u32string_view text, std::size_t start, std::size_t end) {
    if (end - start != 1) return token_detail::long_prefix;
    if (text[start] == U'\'') return token_detail::quote;
    if (text[start] == U'`') return token_detail::quasiquote;
    return token_detail::unquote;
}

// The `detail` code of a scanned token.
inline std::uint32_t detail_of(const Token& t, std::u32string_view text) {
    switch (t.kind) {
        case TokenKind::Open: return static_cast<std::uint32_t>(text[t.end - 1]);
        case TokenKind::Close: return static_cast<std::uint32_t>(text[t.start]);
        case TokenKind::QuotePrefix: return prefix_detail(text, t.start, t.end);
        case TokenKind::Symbol: return symbol_detail(text.substr(t.start, t.length()));
        default: return 0;
    }
}

// ---------------------------------------------------------------- scanner

// The first position from p on that is not white space, or n.
inline std::size_t skip_space(const char32_t* d, std::size_t n, std::size_t p) {
    while (p < n) {
#if defined(__SSE2__)
        p = skip_blocks(d, n, p, non_space);
        if (p >= n) break;
#endif
        const char32_t c = d[p];
        if (c < 0x80) {
            if (!(kAscii[c] & kSpace)) break;
        } else if (!white_space(c)) {
            break;
        }
        ++p;
    }
    return p;
}

// One lexeme at a time over the text, handing each token to `Sink` by its
// sort: open(s, e, bracket), close(s, e, bracket), symbol(s, e, detail),
// prefix(s, e, detail), comment(s, e, kind, closed) for line and block
// comments, datum_comment(s, e), and plain(s, e, kind, closed) for every
// other kind (detail 0). The sink decides what a token becomes: the plain
// scanner stores it, the full lex annotates it as it arrives. A sink with
// kCountOnly only counts, and gets every word as a plain token of some
// kind, unread.
template <class Sink>
class Scan {
public:
    Scan(std::u32string_view text, Sink& sink) : text_(text), d_(text.data()), n_(text.size()), sink_(sink) {}

    std::size_t skip_space(std::size_t p) const { return nv::skip_space(d_, n_, p); }

    // The lexeme at p (< n, not white space); returns the position after it.
    std::size_t lexeme(std::size_t p) {
        const char32_t c = d_[p];
        switch (c) {
            case U'"': return string_body(p, p + 1, TokenKind::String);
            case U'\'':
                sink_.prefix(p, p + 1, token_detail::quote);
                return p + 1;
            case U'`':
                sink_.prefix(p, p + 1, token_detail::quasiquote);
                return p + 1;
            case U',':
                if (p + 1 < n_ && d_[p + 1] == U'@') {
                    sink_.prefix(p, p + 2, token_detail::long_prefix);
                    return p + 2;
                }
                sink_.prefix(p, p + 1, token_detail::unquote);
                return p + 1;
            case U'(':
            case U'[':
            case U'{':
                sink_.open(p, p + 1, c);
                return p + 1;
            case U')':
            case U']':
            case U'}':
                sink_.close(p, p + 1, c);
                return p + 1;
            case U';': {
                const std::size_t e = find_char(d_, n_, p + 1, U'\n');
                sink_.comment(p, e, TokenKind::LineComment, true);
                return e;
            }
            case U'#': return hash(p);
            default: break;
        }
        // d_[p] may be a backslash or a bar, which the word rule reads too.
        const std::size_t e = word(p);
        plain_word(p, e);
        return e;
    }

    // Scans lexemes from pos while `stop` says no to the position where the
    // next one begins; returns that position (n at the end of the text,
    // whether `stop` says yes there or not).
    template <class Stop>
    std::size_t run(std::size_t pos, Stop&& stop) {
        const char32_t* const d = d_;
        const std::size_t n = n_;
#if defined(__SSE2__)
        // 64 characters are classed at once, and the lexemes among them
        // that are brackets, quote characters and words of printable ASCII
        // are found from the classes' bits; every other lexeme, and a word
        // that may run past the block, takes the scan of one lexeme.
        while (n - pos > 64) {
            const std::size_t base = pos;
            const Block blk = classify_block<false>(d + base);
            // The block serves until a lexeme leaves it.
            for (std::size_t from = 0; pos < base + 64; from = pos - base) {
                const PlainLexemes plain = plain_lexemes(blk, from);
                if (const auto at = emit_plain(base, plain, stop)) return *at;
                pos = base + plain.end;
                if (!plain.special) break;
                const std::size_t p = skip_space(pos);
                if (stop(p) || p >= n) return p;
                pos = lexeme(p);
            }
        }
#endif
        while (true) {
            const std::size_t p = skip_space(pos);
            if (stop(p) || p >= n) return p;
            pos = lexeme(p);
        }
    }

    // Hands the plain lexemes of the block at base to the sink, while
    // `stop` says no to where each begins; returns where it said yes, or
    // none.
    template <class Stop>
    std::optional<std::size_t> emit_plain(std::size_t base, const PlainLexemes& plain, Stop&& stop) {
        for (std::uint64_t bits = plain.starts; bits != 0; bits &= bits - 1) {
            const auto s = static_cast<std::size_t>(std::countr_zero(bits));
            const std::size_t q = base + s;
            if (stop(q)) return q;
            if ((plain.word >> s) & 1) {
                plain_word(q, q + static_cast<std::size_t>(std::countr_zero(~plain.word >> s)));
                continue;
            }
            const char32_t c = d_[q];
            if (c == U'(' || c == U'[' || c == U'{')
                sink_.open(q, q + 1, c);
            else if (c == U')' || c == U']' || c == U'}')
                sink_.close(q, q + 1, c);
            else
                sink_.prefix(q, q + 1, c == U'\'' ? token_detail::quote : token_detail::quasiquote);
        }
        return std::nullopt;
    }

    // The body of a string-like literal from q (just past its opening);
    // returns the position after its last token.
    std::size_t string_body(std::size_t start, std::size_t q, TokenKind kind) {
        const char32_t* const d = d_;
        const std::size_t n = n_;
        if (kind != TokenKind::String) {
            while (true) {
                q = find_either(d, n, q, U'"', U'\\');
                if (q >= n) break;
                const char32_t c = d[q];
                if (c == U'"') {
                    sink_.plain(start, q + 1, kind, true);
                    return q + 1;
                }
                q = std::min(q + 2, n);
            }
            sink_.plain(start, n, kind, false);
            return n;
        }

        std::size_t piece = start;
        while (true) {
            q = find_either(d, n, q, U'"', U'\\');
            if (q >= n) break;
            const char32_t c = d[q];
            if (c == U'"') {
                sink_.plain(piece, q + 1, TokenKind::String, true);
                return q + 1;
            }
            if (q > piece) sink_.plain(piece, q, TokenKind::String, false);
            const std::size_t esc = q++;
            if (q < n) {
                const char32_t e = d[q++];
                auto take = [&](std::size_t most, auto pred) {
                    for (std::size_t k = 0; k < most && q < n && pred(d[q]); ++k) ++q;
                };
                if (e >= U'0' && e <= U'7')
                    take(2, [](char32_t x) { return x >= U'0' && x <= U'7'; });
                else if (e == U'u')
                    take(4, is_hex_digit);
                else if (e == U'U')
                    take(8, is_hex_digit);
                else if (e == U'x')
                    take(2, is_hex_digit);
            }
            sink_.plain(esc, q, TokenKind::StringEscape, false);
            piece = q;
            if (q == n) return n;
        }
        if (n > piece) sink_.plain(piece, n, TokenKind::String, false);
        return n;
    }

    std::size_t here_string(std::size_t start) {
        const std::size_t n = n_;
        const std::size_t first_end = find_char(d_, n, start + 3, U'\n');
        const std::u32string_view terminator = text_.substr(start + 3, first_end - (start + 3));
        std::size_t ls = first_end + 1;
        while (first_end < n && ls < n) {
            const std::size_t le = find_char(d_, n, ls, U'\n');
            if (text_.substr(ls, le - ls) == terminator) {
                sink_.plain(start, le, TokenKind::HereString, true);
                return le;
            }
            ls = le + 1;
        }
        sink_.plain(start, n, TokenKind::HereString, false);
        return n;
    }

private:
    // Rule W from q: backslash pairs, |...| runs, up to a delimiter.
    std::size_t word(std::size_t q) const {
        const char32_t* const d = d_;
        const std::size_t n = n_;
        while (q < n) {
#if defined(__SSE2__)
            q = skip_blocks(d, n, q, word_stops);
            if (q >= n) break;
#endif
            const char32_t c = d[q];
            if (c < 0x80) {
                const std::uint8_t k = kAscii[c];
                if (!(k & kWordStop)) {
                    ++q;
                } else if (k & kDelimiter) {
                    break;
                } else if (c == U'\\') {
                    q = std::min(q + 2, n);
                } else {
                    const std::size_t bar = find_char(d, n, q + 1, U'|');
                    q = bar == n ? n : bar + 1;
                }
            } else if (white_space(c)) {
                break;
            } else {
                ++q;
            }
        }
        return q;
    }

    // A word [p, e) that does not start with "#": a dot, a number or a symbol.
    void plain_word(std::size_t p, std::size_t e) {
        if constexpr (Sink::kCountOnly) {
            sink_.plain(p, e, TokenKind::Symbol, true);
        } else {
            const std::u32string_view w(d_ + p, e - p);
            if (w[0] >= 0x80 || !(kAscii[w[0]] & kNumberStart)) {
                sink_.symbol(p, e, symbol_detail(w));
            } else if (e - p == 1 && w[0] == U'.') {
                sink_.plain(p, e, TokenKind::Dot, true);
            } else if (lexer::may_start_number(w) && lexer::is_number(w)) {
                sink_.plain(p, e, TokenKind::Number, true);
            } else {
                sink_.symbol(p, e, symbol_detail(w));
            }
        }
    }

    std::size_t fixed_plain(std::size_t p, std::size_t len, TokenKind kind) {
        sink_.plain(p, p + len, kind, true);
        return p + len;
    }

    std::size_t hash(std::size_t p) {
        const std::size_t n = n_;
        if (p + 1 >= n) return hash_word(p);
        const char32_t nc = d_[p + 1];
        switch (nc) {
            case U'!': {
                // "#!/..." and "#! ..." are script lines, comments up to LF as
                // for Racket's reader; "#!name" is a `#lang` line, ending at CR too.
                const bool script = p + 2 < n && (d_[p + 2] == U'/' || d_[p + 2] == U' ');
                const std::size_t e = script ? find_char(d_, n, p + 1, U'\n') : find_either(d_, n, p + 1, U'\n', U'\r');
                return fixed_plain(p, e - p, TokenKind::HashLang);
            }
            case U'"': return string_body(p, p + 2, TokenKind::ByteString);
            case U'(':
            case U'[':
            case U'{':
                sink_.open(p, p + 2, nc);
                return p + 2;
            case U'\'':
            case U'`':
            case U'&':
                sink_.prefix(p, p + 2, token_detail::long_prefix);
                return p + 2;
            case U',': {
                const std::size_t len = (p + 2 < n && d_[p + 2] == U'@') ? 3 : 2;
                sink_.prefix(p, p + len, token_detail::long_prefix);
                return p + len;
            }
            case U':': return fixed_plain(p, word(p + 2) - p, TokenKind::Keyword);
            case U';':
                sink_.datum_comment(p, p + 2);
                return p + 2;
            case U'<':
                if (p + 2 < n && d_[p + 2] == U'<') return here_string(p);
                return hash_word(p);
            case U'\\': {
                std::size_t e = p + 2;
                if (e < n) {
                    const char32_t c2 = d_[e++];
                    if (is_alphabetic(c2))
                        while (e < n && is_alphanumeric(d_[e])) ++e;
                }
                return fixed_plain(p, e - p, TokenKind::Char);
            }
            case U'|': return block_comment(p);
            case U'l':
                if (starts_with_ascii(text_, p, "#lang") && (p + 5 == n || white_space(d_[p + 5])))
                    return lang_line(p);
                break;
            case U'r':
            case U'p':
                for (auto rx : {"#rx#\""sv, "#px#\""sv, "#rx\""sv, "#px\""sv})
                    if (starts_with_ascii(text_, p, rx)) return string_body(p, p + rx.size(), TokenKind::Regexp);
                if (starts_with_ascii(text_, p, "#reader")) return fixed_plain(p, 7, TokenKind::ReaderDirective);
                break;
            case U'h':
            case U's':
                for (auto prefix : {"#hasheqv("sv, "#hasheq("sv, "#hashalw("sv, "#hash("sv, "#hasheqv["sv,
                                    "#hasheq["sv, "#hash["sv, "#s("sv, "#s["sv}) {
                    if (starts_with_ascii(text_, p, prefix)) {
                        sink_.open(p, p + prefix.size(), static_cast<char32_t>(prefix.back()));
                        return p + prefix.size();
                    }
                }
                break;
            default: break;
        }
        return hash_word(p);
    }

    // "#|" to the "|#" that closes it; such comments nest.
    std::size_t block_comment(std::size_t p) {
        const char32_t* const d = d_;
        const std::size_t n = n_;
        std::size_t q = p + 2;
        int nesting = 1;
        while (true) {
            q = find_either(d, n, q, U'|', U'#');
            if (q >= n) break;
            const char32_t c = d[q];
            if (c == U'|' && q + 1 < n && d[q + 1] == U'#') {
                q += 2;
                if (--nesting == 0) break;
            } else if (c == U'#' && q + 1 < n && d[q + 1] == U'|') {
                q += 2;
                ++nesting;
            } else {
                ++q;
            }
        }
        sink_.comment(p, q, TokenKind::BlockComment, nesting == 0);
        return q;
    }

    // "#lang" and the language name after it, to the end of the line (LF or CR).
    std::size_t lang_line(std::size_t p) {
        const std::size_t n = n_;
        sink_.plain(p, p + 5, TokenKind::HashLang, true);
        std::size_t q = p + 5;
        while (q < n && (d_[q] == U' ' || d_[q] == U'\t')) ++q;
        const std::size_t e = q < n ? find_either(d_, n, q, U'\n', U'\r') : q;
        if (e > q) sink_.plain(q, e, TokenKind::LangName, true);
        return e;
    }

    // A word starting with "#": a boolean, a reader directive, a "#%"
    // symbol or a number; anything else is invalid.
    std::size_t hash_word(std::size_t p) {
        const std::size_t e = word(p + 1);
        if constexpr (Sink::kCountOnly) {
            sink_.plain(p, e, TokenKind::Invalid, true);
            return e;
        }
        const std::u32string_view w(d_ + p, e - p);
        TokenKind kind = TokenKind::Invalid;
        if (equals_ascii_ci(w, "#t") || equals_ascii_ci(w, "#f") || equals_ascii_ci(w, "#true") ||
            equals_ascii_ci(w, "#false")) {
            kind = TokenKind::Boolean;
        } else if (equals_ascii_ci(w, "#ci") || equals_ascii_ci(w, "#cs")) {
            kind = TokenKind::ReaderDirective;
        } else if (w.size() >= 2 && w[1] == U'%') {
            sink_.symbol(p, e, symbol_detail(w));
            return e;
        } else if (lexer::is_number(w)) {
            kind = TokenKind::Number;
        }
        sink_.plain(p, e, kind, true);
        return e;
    }

    std::u32string_view text_;
    const char32_t* d_;
    std::size_t n_;
    Sink& sink_;
};

// Stores the scanned tokens with their `detail`, unannotated.
struct PlainSink {
    static constexpr bool kCountOnly = false;
    std::vector<Token>& out;

    void add(std::size_t s, std::size_t e, TokenKind kind, bool closed, std::uint32_t detail) {
        Token& t = out.emplace_back();
        t.start = s;
        t.end = e;
        t.kind = kind;
        t.closed = closed;
        t.detail = detail;
    }
    void open(std::size_t s, std::size_t e, char32_t b) { add(s, e, TokenKind::Open, true, b); }
    void close(std::size_t s, std::size_t e, char32_t b) { add(s, e, TokenKind::Close, true, b); }
    void symbol(std::size_t s, std::size_t e, std::uint32_t detail) { add(s, e, TokenKind::Symbol, true, detail); }
    void prefix(std::size_t s, std::size_t e, std::uint32_t detail) {
        add(s, e, TokenKind::QuotePrefix, true, detail);
    }
    void comment(std::size_t s, std::size_t e, TokenKind kind, bool closed) { add(s, e, kind, closed, 0); }
    void datum_comment(std::size_t s, std::size_t e) { add(s, e, TokenKind::DatumComment, true, 0); }
    void plain(std::size_t s, std::size_t e, TokenKind kind, bool closed) { add(s, e, kind, closed, 0); }
};

}  // namespace

Lexer::Lexer(std::u32string_view text, std::size_t position)
    : text_(text), pos_(std::min(position, text.size())) {}

bool Lexer::next_token() {
    PlainSink sink{tokens_};
    Scan scan(text_, sink);
    const std::size_t p = scan.skip_space(pos_);
    pos_ = p;
    if (p >= text_.size()) return false;
    pos_ = scan.lexeme(p);
    return true;
}

void Lexer::scan_string(std::size_t start, TokenKind kind) {
    PlainSink sink{tokens_};
    pos_ = Scan(text_, sink).string_body(start, pos_, kind);
}

void Lexer::scan_here_string(std::size_t start) {
    PlainSink sink{tokens_};
    pos_ = Scan(text_, sink).here_string(start);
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

// The class of a symbol that heads a form, by its detail code.
HighlightClass head_class(std::uint32_t d) {
    return (d == token_detail::form_name || d == token_detail::quote_symbol) ? HighlightClass::Keyword
           : d == token_detail::operator_symbol                              ? HighlightClass::Operator
                                                                             : HighlightClass::Function;
}

HighlightClass head_class(const Token& t) { return head_class(t.detail); }

void mark_symbols(std::span<Token> tokens, std::size_t from, std::size_t to) {
    for (std::size_t k = from; k < to; ++k)
        if (tokens[k].kind == TokenKind::Symbol) tokens[k].highlight = HighlightClass::Symbol;
}

}  // namespace

namespace {

// Data commented out by "#;" and symbols in quoted data, from the marks
// listed while pairing (datum comments, quote and quasiquote prefixes, open
// brackets headed by the quote symbol; in index order). Tokens inside a
// commented-out datum are not looked at themselves. With `bounded` the
// tokens end where the text's may go on: the pass stops at the first mark
// whose datum is not found whole among them (none found, or an open bracket
// without a partner), which a pass over all tokens must do instead, with
// every mark after it. Returns the number of marks done.
//
// The pass is linear however deep the quoting: a quote or quasiquote inside
// quoted data, or a quasiquote its enclosing quasiquote's walk passed over,
// would only mark symbols already marked, so it is passed over (datum
// comments inside are still done); and the prefixes of one chain share the
// walk to their datum.
std::size_t mark_data(std::span<Token> tokens, std::u32string_view text, std::size_t first, std::size_t stop,
                      std::span<const std::uint32_t> marks, bool bounded = false) {
    const std::span<const Token> view = tokens;
    const std::size_t n = tokens.size();
    // The last chain walked: from its first prefix asked about to the datum
    // after it, and where that datum ends.
    std::size_t chain_from = 1, chain_to = 0;
    std::optional<std::size_t> chain_end;
    const auto datum_end = [&](std::size_t i) {
        if (i >= chain_from && i <= chain_to) return chain_end;
        std::size_t d = i;
        while (d < n && (is_comment(tokens[d].kind) || is_prefix(tokens[d].kind))) ++d;
        chain_from = i;
        chain_to = d;
        chain_end = sexp::next_datum_end(view, d);
        return chain_end;
    };
    // Quoted data marked whole: [quoted_from, quoted_to).
    std::size_t quoted_from = 0, quoted_to = 0;
    // Quasiquote prefixes an enclosing quasiquote's walk passed over, by
    // token index from `first` (empty until there is one).
    std::vector<bool> walked;
    std::size_t next = first;
    for (std::size_t m = 0; m < marks.size(); ++m) {
        const std::uint32_t k = marks[m];
        if (k < next) continue;
        next = k + 1;
        const Token& t = tokens[k];
        if (t.kind != TokenKind::DatumComment) {
            if ((k >= quoted_from && k < quoted_to) || (k - first < walked.size() && walked[k - first])) continue;
        }
        if (t.kind == TokenKind::Open) {
            const std::size_t h = first_after(tokens, k, stop);
            if (h < stop && tokens[h].kind == TokenKind::Symbol && tokens[h].detail == token_detail::quote_symbol) {
                if (t.has_partner()) {
                    mark_symbols(tokens, h + 1, t.partner);
                    quoted_from = h + 1;
                    quoted_to = t.partner;
                } else if (bounded) {
                    return m;
                }
            }
            continue;
        }
        const auto e = datum_end(k + 1);
        if (!e) {
            if (bounded) return m;
            continue;
        }
        if (t.kind == TokenKind::DatumComment) {
            for (std::size_t j = k + 1; j < std::min(*e, stop); ++j) tokens[j].highlight = HighlightClass::Comment;
            next = *e;
        } else if (t.detail == token_detail::quote) {
            mark_symbols(tokens, k + 1, std::min(*e, stop));
            quoted_from = k + 1;
            quoted_to = std::min(*e, stop);
        } else {
            // A quasiquote prefix.
            const std::size_t limit = std::min(*e, stop);
            std::size_t j = k + 1;
            while (j < limit) {
                const Token& u = tokens[j];
                if (u.kind == TokenKind::QuotePrefix) {
                    if (u.detail == token_detail::unquote || (u.length() == 2 && text[u.start] == U',')) {
                        const auto skip = datum_end(j + 1);
                        j = skip ? *skip : j + 1;
                        continue;
                    }
                    if (u.detail == token_detail::quasiquote) {
                        if (walked.empty()) walked.resize(stop - first);
                        walked[j - first] = true;
                    }
                }
                if (u.kind == TokenKind::Symbol) tokens[j].highlight = HighlightClass::Symbol;
                ++j;
            }
        }
    }
    return marks.size();
}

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

    mark_data(tokens, text, first, stop, marks);
    return stop;
}

}  // namespace

void annotate_tokens(std::span<Token> tokens, std::u32string_view text, std::size_t first,
                     std::size_t range_end) {
    annotate_until_stable(tokens, text, first, range_end);
}

// ---------------------------------------------------------------- full lex

namespace {

// Where an annotating sink puts its tokens: appended to a vector, or into
// the default tokens of a vector sized beforehand, from a given index on.
struct AppendTokens {
    std::vector<Token>& v;
    std::uint32_t next_index() const { return static_cast<std::uint32_t>(v.size()); }
    Token& add() { return v.emplace_back(); }
    Token& at(std::uint32_t k) { return v[k]; }
};

struct PlaceTokens {
    Token* data;
    std::uint32_t next;
    std::uint32_t next_index() const { return next; }
    Token& add() { return data[next++]; }
    Token& at(std::uint32_t k) { return data[k]; }
};

// Annotates each token as the scanner hands it over, while it is still in
// cache: pairing, classes by kind and form heads as annotate_tokens does in
// its first pass, and the marks for its datum pass. With `Chunk` it reads
// a stretch of the text on its own, `base` open brackets before it still
// unclosed: a close bracket that finds no open one in the stretch is left
// for the caller to pair (`loose`), and the first token that is not a line
// or block comment is remembered (`first_sig`), whose class as a form head
// depends on what came before the stretch.
template <class Out, bool Chunk>
struct AnnotateSink {
    static constexpr bool kCountOnly = false;
    Out out;
    std::size_t base = 0;
    std::vector<std::uint32_t> stack;
    std::vector<std::uint32_t> marks;
    std::vector<std::uint32_t> loose;
    std::uint32_t last_open = 0;
    bool after_open = false;
    std::uint32_t first_sig = Token::no_partner;

    Token& add(std::size_t s, std::size_t e, TokenKind kind, bool closed, std::uint32_t detail, HighlightClass h) {
        Token& t = out.add();
        t.start = s;
        t.end = e;
        t.kind = kind;
        t.highlight = h;
        t.detail = detail;
        t.closed = closed;
        return t;
    }
    void significant(std::uint32_t index) {
        if constexpr (Chunk)
            if (first_sig == Token::no_partner) first_sig = index;
        after_open = false;
    }

    void open(std::size_t s, std::size_t e, char32_t b) {
        const std::uint32_t w = out.next_index();
        add(s, e, TokenKind::Open, true, b, HighlightClass::Bracket).depth = depth_of(base + stack.size());
        stack.push_back(w);
        significant(w);
        after_open = true;
        last_open = w;
    }
    void close(std::size_t s, std::size_t e, char32_t b) {
        const std::uint32_t w = out.next_index();
        Token& t = add(s, e, TokenKind::Close, true, b, HighlightClass::Bracket);
        significant(w);
        if (stack.empty()) {
            if constexpr (Chunk) {
                loose.push_back(w);
                if (base > 0) --base;
            } else {
                t.mismatch = true;
                t.highlight = HighlightClass::Error;
            }
            return;
        }
        const std::uint32_t o = stack.back();
        stack.pop_back();
        t.depth = depth_of(base + stack.size());
        t.partner = o;
        Token& opener = out.at(o);
        opener.partner = w;
        const std::uint32_t expected = opener.detail == U'[' ? U']' : opener.detail == U'{' ? U'}' : U')';
        if (b != expected) {
            t.mismatch = opener.mismatch = true;
            t.highlight = opener.highlight = HighlightClass::Error;
        }
    }
    void symbol(std::size_t s, std::size_t e, std::uint32_t detail) {
        const std::uint32_t w = out.next_index();
        const HighlightClass h = after_open ? head_class(detail)
                                 : detail == token_detail::operator_symbol ? HighlightClass::Operator
                                                                           : HighlightClass::Variable;
        if (after_open && detail == token_detail::quote_symbol) marks.push_back(last_open);
        add(s, e, TokenKind::Symbol, true, detail, h);
        significant(w);
    }
    void prefix(std::size_t s, std::size_t e, std::uint32_t detail) {
        const std::uint32_t w = out.next_index();
        add(s, e, TokenKind::QuotePrefix, true, detail, HighlightClass::Punctuation);
        if (detail == token_detail::quote || detail == token_detail::quasiquote) marks.push_back(w);
        significant(w);
    }
    void comment(std::size_t s, std::size_t e, TokenKind kind, bool closed) {
        add(s, e, kind, closed, 0, HighlightClass::Comment);
    }
    void datum_comment(std::size_t s, std::size_t e) {
        const std::uint32_t w = out.next_index();
        add(s, e, TokenKind::DatumComment, true, 0, HighlightClass::Comment);
        marks.push_back(w);
        significant(w);
    }
    void plain(std::size_t s, std::size_t e, TokenKind kind, bool closed) {
        const std::uint32_t w = out.next_index();
        add(s, e, kind, closed, 0, kKindClass[static_cast<std::size_t>(kind)]);
        significant(w);
    }
};

// Counts the tokens of a stretch, and its close brackets that find no open
// one in it and open brackets it leaves open.
struct CountSink {
    static constexpr bool kCountOnly = true;
    std::size_t tokens = 0;
    std::size_t depth = 0;
    std::size_t loose = 0;

    void open(std::size_t, std::size_t, char32_t) {
        ++tokens;
        ++depth;
    }
    void close(std::size_t, std::size_t, char32_t) {
        ++tokens;
        if (depth > 0)
            --depth;
        else
            ++loose;
    }
    void symbol(std::size_t, std::size_t, std::uint32_t) { ++tokens; }
    void prefix(std::size_t, std::size_t, std::uint32_t) { ++tokens; }
    void comment(std::size_t, std::size_t, TokenKind, bool) { ++tokens; }
    void datum_comment(std::size_t, std::size_t) { ++tokens; }
    void plain(std::size_t, std::size_t, TokenKind, bool) { ++tokens; }
};

// Room for the tokens of `chars` characters, the estimate of one token per
// four characters.
void reserve_tokens(std::vector<Token>& out, std::size_t chars) {
    out.reserve(chars / 4);
    // A large text's tokens fill tens of megabytes of fresh memory; small
    // pages would cost a fault every 128 tokens.
    if (out.capacity() * sizeof(Token) >= (std::size_t{8} << 20))
        platform::prefer_huge_pages(out.data(), out.capacity() * sizeof(Token));
}

std::vector<Token> scan_annotated(std::u32string_view text) {
    std::vector<Token> out;
    reserve_tokens(out, text.size());
    AnnotateSink<AppendTokens, false> sink{{out}};
    Scan(text, sink).run(0, [](std::size_t) { return false; });
    for (const std::uint32_t o : sink.stack) {
        out[o].mismatch = true;
        out[o].highlight = HighlightClass::Error;
    }
    mark_data(out, text, 0, out.size(), sink.marks);
    return out;
}

// Texts from this many characters on are lexed in parallel stretches.
constexpr std::size_t kParallelChars = std::size_t{1} << 20;
// Stretches per thread, so that a thread slowed by other work on the
// machine leaves its share to the others.
constexpr std::size_t kChunksPerThread = 4;
constexpr std::size_t kMinChunkChars = std::size_t{1} << 18;

// One stretch of the text between two cuts, and what its scan gave.
struct Chunk {
    // From counting: the cut at which the scan ended in step with a scan
    // started there, the tokens up to it, and its close brackets that found
    // no open one in it (`loose`) and open brackets it left open.
    std::size_t end_cut = 0;
    std::size_t tokens = 0;
    std::size_t loose = 0;
    std::size_t open = 0;
    // Its place: the index of its first token, and the open brackets before
    // it still unclosed.
    std::size_t offset = 0;
    std::size_t depth = 0;
    // From annotating in place (token indexes of the whole vector): the
    // loose close brackets and the open brackets left open, in order; the
    // datum-pass marks; and what decides the class of the next stretch's
    // first token.
    std::vector<std::uint32_t> loose_at;
    std::vector<std::uint32_t> open_at;
    std::vector<std::uint32_t> marks;
    std::size_t marks_done = 0;  // by the datum pass over the chunk alone
    std::uint32_t first_sig = Token::no_partner;
    std::uint32_t last_open = 0;
    bool ends_after_open = false;
};

// Cuts at line starts, about `count` stretches of equal size: cuts[0] = 0,
// cuts.back() = n. A line that begins with an open bracket is preferred,
// being almost always a top-level form outside any literal.
std::vector<std::size_t> chunk_cuts(std::u32string_view text, std::size_t count) {
    const std::size_t n = text.size();
    std::vector<std::size_t> cuts{0};
    for (std::size_t k = 1; k < count; ++k) {
        const std::size_t target = n / count * k;
        const std::size_t limit = std::min(n, target + n / count / 2);
        std::size_t cut = 0;
        std::size_t line = 0;
        for (std::size_t q = std::max(target, cuts.back() + 1); q < limit; ++q) {
            if (text[q - 1] != U'\n') continue;
            if (line == 0) line = q;
            if (text[q] == U'(') {
                cut = q;
                break;
            }
        }
        if (cut == 0) cut = line;
        if (cut != 0) cuts.push_back(cut);
    }
    cuts.push_back(n);
    return cuts;
}

#if defined(__SSE2__)
// Without a target that has the instruction, std::popcount is a call.
inline std::size_t bit_count(std::uint64_t x) {
    x -= (x >> 1) & 0x5555555555555555ull;
    x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
    x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Full;
    return static_cast<std::size_t>((x * 0x0101010101010101ull) >> 56);
}

// Counts the plain lexemes into `sink`: their number, and what their
// brackets do to the open brackets left.
inline void count_plain(const Block& blk, const PlainLexemes& plain, CountSink& sink) {
    sink.tokens += bit_count(plain.starts);
    const std::uint64_t below = plain.end == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << plain.end) - 1;
    const std::uint64_t open = blk.open & plain.starts & below;
    const std::uint64_t close = blk.close & plain.starts & below;
    const std::size_t closes = bit_count(close);
    if (closes <= sink.depth) {
        sink.depth = sink.depth + bit_count(open) - closes;
    } else {
        for (std::uint64_t all = open | close; all != 0; all &= all - 1) {
            if ((open >> std::countr_zero(all)) & 1)
                ++sink.depth;
            else if (sink.depth > 0)
                --sink.depth;
            else
                ++sink.loose;
        }
    }
}
#endif

// Counts from cut i until the scan reaches, between two lexemes, the
// position where a scan from a later cut begins its first lexeme: from
// there that scan's tokens are the ones a scan of the whole text gives. A
// lexeme that runs over a cut (a string, a comment) carries the scan on to
// the next cut.
void count_chunk(std::u32string_view text, std::span<const std::size_t> cuts, std::span<const std::size_t> firsts,
                 std::size_t i, Chunk& chunk) {
    CountSink sink;
    Scan scan(text, sink);
    std::size_t j = i + 1;
    auto stop = [&](std::size_t p) {
        while (p >= cuts[j] && p != firsts[j]) ++j;
        return p >= cuts[j];
    };
    const std::size_t n = text.size();
    for (std::size_t pos = firsts[i];;) {
#if defined(__SSE2__)
        // Blocks that end before the next cut are counted from their bits.
        bool stopped = false;
        while (!stopped && pos + 64 < std::min(n, cuts[j])) {
            const std::size_t base = pos;
            const Block blk = classify_block<true>(text.data() + base);
            for (std::size_t from = 0; pos < base + 64; from = pos - base) {
                const PlainLexemes plain = plain_lexemes(blk, from);
                count_plain(blk, plain, sink);
                pos = base + plain.end;
                if (!plain.special) break;
                const std::size_t p = scan.skip_space(pos);
                if (stop(p) || p >= n) {
                    stopped = true;
                    break;
                }
                pos = scan.lexeme(p);
            }
        }
        if (stopped) break;
#endif
        const std::size_t p = scan.skip_space(pos);
        if (stop(p) || p >= n) break;
        pos = scan.lexeme(p);
    }
    chunk.end_cut = j;
    chunk.tokens = sink.tokens;
    chunk.loose = sink.loose;
    chunk.open = sink.depth;
}

// Scans and annotates the counted chunk from cut i into its place in `out`.
void place_chunk(std::u32string_view text, std::span<const std::size_t> firsts, std::size_t i, Chunk& chunk,
                 Token* out) {
    AnnotateSink<PlaceTokens, true> sink{{out, static_cast<std::uint32_t>(chunk.offset)}, chunk.depth};
    const std::size_t stop = firsts[chunk.end_cut];
    Scan(text, sink).run(firsts[i], [stop](std::size_t p) { return p >= stop; });
    chunk.loose_at = std::move(sink.loose);
    chunk.open_at = std::move(sink.stack);
    chunk.marks = std::move(sink.marks);
    const std::size_t end = chunk.offset + chunk.tokens;
    chunk.marks_done = mark_data(std::span(out, end), text, chunk.offset, end, chunk.marks, true);
    chunk.first_sig = sink.first_sig;
    chunk.last_open = sink.last_open;
    chunk.ends_after_open = sink.after_open;
}

// What the chunks leave to be done in order: brackets that pair across
// chunks, as one stack over the whole text would pair them; the form heads
// at chunk starts; and the datum pass from the first mark a chunk could not
// do alone (or a form head at a chunk start makes) on. Marks done before
// that were done as the pass over all tokens would do them: their data lie
// inside their chunks, and no mark before them reaches them.
void join_chunks(std::vector<Token>& out, std::u32string_view text, std::span<const Chunk> parts,
                 std::span<const std::size_t> used) {
    std::vector<std::uint32_t> stack;
    std::vector<std::uint32_t> marks;
    bool after_open = false;
    std::uint32_t last_open = 0;
    for (const std::size_t i : used) {
        const Chunk& c = parts[i];
        for (const std::uint32_t w : c.loose_at) {
            Token& t = out[w];
            if (stack.empty()) {
                t.mismatch = true;
                t.highlight = HighlightClass::Error;
                continue;
            }
            const std::uint32_t o = stack.back();
            stack.pop_back();
            t.depth = depth_of(stack.size());
            t.partner = o;
            Token& opener = out[o];
            opener.partner = w;
            const std::uint32_t expected = opener.detail == U'[' ? U']' : opener.detail == U'{' ? U'}' : U')';
            if (t.detail != expected) {
                t.mismatch = opener.mismatch = true;
                t.highlight = opener.highlight = HighlightClass::Error;
            }
        }
        stack.insert(stack.end(), c.open_at.begin(), c.open_at.end());

        if (c.first_sig != Token::no_partner) {
            Token& f = out[c.first_sig];
            if (after_open && f.kind == TokenKind::Symbol) {
                f.highlight = head_class(f.detail);
                if (f.detail == token_detail::quote_symbol) marks.push_back(last_open);
            }
            after_open = c.ends_after_open;
            last_open = c.last_open;
        }
        const std::size_t from = marks.empty() ? c.marks_done : 0;
        marks.insert(marks.end(), c.marks.begin() + static_cast<std::ptrdiff_t>(from), c.marks.end());
    }
    for (const std::uint32_t o : stack) {
        out[o].mismatch = true;
        out[o].highlight = HighlightClass::Error;
    }
    if (!marks.empty()) mark_data(out, text, marks.front(), out.size(), marks);
}

}  // namespace

std::vector<Token> lex_sequential(std::u32string_view text) { return scan_annotated(text); }

// Two steps on all threads. First each chunk's tokens are counted, and the
// pages for that many tokens faulted in by the thread that counted them,
// while one thread makes the vector's tokens chunk by chunk as the counts
// come in (a vector's elements are made in order, by one call at a time).
// Then each chunk is scanned and annotated into its place, by a thread
// that first makes the tokens still missing up to its end.
std::vector<Token> lex_parallel(std::u32string_view text, std::size_t chunks, std::size_t threads) {
    const std::vector<std::size_t> cuts = chunk_cuts(text, std::max<std::size_t>(chunks, 1));
    const std::size_t count = cuts.size() - 1;
    ThreadTeam& team = ThreadTeam::shared();
    threads = std::clamp<std::size_t>(threads, 1, std::min(count, team.size()));
    // Where a scan from each cut begins its first lexeme.
    std::vector<std::size_t> firsts(count + 1);
    for (std::size_t k = 0; k <= count; ++k) firsts[k] = skip_space(text.data(), text.size(), cuts[k]);

    std::vector<Chunk> parts(count);
    std::vector<std::size_t> used;
    std::vector<Token> out;
    reserve_tokens(out, text.size());
    Token* const room = out.data();
    const std::size_t room_tokens = out.capacity();
    Token* tokens = nullptr;
    std::exception_ptr failure;
    std::atomic<bool> failed{false};
    std::mutex failure_mutex;
    auto fail = [&] {
        const std::scoped_lock lock(failure_mutex);
        if (!failure) failure = std::current_exception();
        failed.store(true);
    };

    // Between the steps, on one thread: which chunks the whole scan is made
    // of, and their places.
    auto plan = [&]() noexcept {
        if (failed.load()) return;
        try {
            std::size_t total = 0;
            std::size_t depth = 0;
            for (std::size_t i = 0; i < count; i = parts[i].end_cut) {
                Chunk& c = parts[i];
                c.offset = total;
                c.depth = depth;
                total += c.tokens;
                depth = depth - std::min(depth, c.loose) + c.open;
                used.push_back(i);
            }
            if (total >= Token::no_partner) throw std::length_error("too many tokens");
            if (total > out.capacity()) reserve_tokens(out, total * 4);
            tokens = out.data();
        } catch (...) {
            fail();
        }
    };
    std::atomic<std::size_t> next_count{0};
    std::vector<std::atomic<bool>> counted(count);
    std::atomic<std::size_t> counted_tokens{0};
    std::atomic<std::size_t> next_place{0};
    // Tokens made so far, a prefix of the vector; the tokens are made chunk
    // by chunk in order, under the mutex.
    std::atomic<std::size_t> made{0};
    std::mutex make_mutex;
    std::size_t make_next = 0;  // into `used`
    // Makes tokens until there are `need`, a chunk at a time, so that the
    // threads that wait for tokens take turns at making them.
    auto make_for = [&](std::size_t need) {
        while (made.load(std::memory_order_acquire) < need) {
            const std::scoped_lock lock(make_mutex);
            if (made.load(std::memory_order_relaxed) >= need) break;
            while (parts[used[make_next]].offset + parts[used[make_next]].tokens <= out.size()) ++make_next;
            const Chunk& c = parts[used[make_next++]];
            out.resize(c.offset + c.tokens);
            made.store(out.size(), std::memory_order_release);
        }
    };
    std::barrier sync(static_cast<std::ptrdiff_t>(threads), plan);
    auto work = [&](std::size_t self) {
        if (self == 0 && threads > 1) {
            // Makes tokens along the chunks of the whole scan as their
            // counts come in, within the room reserved (so that nothing
            // made moves while the others count).
            std::size_t total = 0;
            for (std::size_t i = 0; i < count; i = parts[i].end_cut) {
                counted[i].wait(false);
                if (failed.load() || total + parts[i].tokens > room_tokens) break;
                total += parts[i].tokens;
                out.resize(total);
            }
            made.store(out.size(), std::memory_order_release);
        } else {
            try {
                for (std::size_t i; (i = next_count.fetch_add(1)) < count;) {
                    count_chunk(text, cuts, firsts, i, parts[i]);
                    counted[i].store(true);
                    counted[i].notify_all();
                    // Counts of chunks that another one runs into are too
                    // many, which only faults in a little more than needed.
                    const std::size_t from = counted_tokens.fetch_add(parts[i].tokens);
                    const std::size_t to = std::min(from + parts[i].tokens, room_tokens);
                    if (from < to) platform::prefault(room + from, (to - from) * sizeof(Token));
                }
            } catch (...) {
                fail();
                for (std::atomic<bool>& c : counted) {
                    c.store(true);
                    c.notify_all();
                }
            }
        }
        sync.arrive_and_wait();
        if (failed.load()) return;
        // Within the capacity now reserved: no allocation, and no token made
        // so far moves.
        try {
            for (std::size_t k; (k = next_place.fetch_add(1)) < used.size();) {
                Chunk& c = parts[used[k]];
                make_for(c.offset + c.tokens);
                place_chunk(text, firsts, used[k], c, tokens);
            }
        } catch (...) {
            fail();
        }
    };
    team.run(threads, work);
    if (failure) std::rethrow_exception(failure);
    join_chunks(out, text, parts, used);
    return out;
}

std::vector<Token> lex(std::u32string_view text) {
    const std::size_t threads = ThreadTeam::shared().size();
    if (text.size() < kParallelChars || threads < 2) return scan_annotated(text);
    const std::size_t chunks = std::min(threads * kChunksPerThread, text.size() / kMinChunkChars);
    return lex_parallel(text, chunks, threads);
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
