#pragma once

// Racket lexer: cuts source text (an array of Unicode scalar values) into
// tokens, annotates them (bracket pairs, depths, highlight classes) and keeps
// them current after an edit by rescanning only around the change.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace nv {

// Lexical kind of a token; the values are stable (8 bits).
enum class TokenKind : std::uint8_t {
    LineComment = 0,
    BlockComment = 1,
    DatumComment = 2,
    String = 3,
    StringEscape = 4,
    ByteString = 5,
    Regexp = 6,
    HereString = 7,
    Char = 8,
    Number = 9,
    Boolean = 10,
    Keyword = 11,
    Open = 12,
    Close = 13,
    QuotePrefix = 14,
    Symbol = 15,
    Dot = 16,
    HashLang = 17,
    LangName = 18,
    ReaderDirective = 19,
    Invalid = 20,
};

// Style class of a token, turned into a colour by the theme (8 bits).
enum class HighlightClass : std::uint8_t {
    Plain = 0,
    Comment = 1,
    String = 2,
    StringEscape = 3,
    Regex = 4,
    Number = 5,
    Constant = 6,
    HashKeyword = 7,
    Symbol = 8,
    Keyword = 9,
    Function = 10,
    Operator = 11,
    Variable = 12,
    Bracket = 13,
    Punctuation = 14,
    Directive = 15,
    Lang = 16,
    Error = 17,
};

// `detail` codes of quote prefixes and symbols (brackets carry their
// character code instead).
namespace token_detail {
inline constexpr std::uint32_t quote = 1;         // '
inline constexpr std::uint32_t quasiquote = 2;    // `
inline constexpr std::uint32_t unquote = 3;       // ,
inline constexpr std::uint32_t long_prefix = 4;   // ,@ #' #` #, #,@ #&
inline constexpr std::uint32_t quote_symbol = 5;  // the symbol quote
inline constexpr std::uint32_t operator_symbol = 6;
inline constexpr std::uint32_t form_name = 7;
}  // namespace token_detail

// One lexeme. Offsets are character offsets into the text.
struct Token {
    static constexpr std::uint32_t no_partner = 0xFFFFFFFFu;

    std::uint64_t start = 0;
    std::uint64_t end = 0;
    TokenKind kind = TokenKind::Invalid;
    HighlightClass highlight = HighlightClass::Plain;
    std::uint16_t depth = 0;    // bracket nesting depth of Open/Close, else 0
    std::uint32_t partner = no_partner;  // index of the matching bracket
    std::uint32_t detail = 0;   // bracket character, prefix sort or symbol sort
    bool mismatch = false;      // unmatched or wrongly paired bracket
    bool closed = false;        // clear on unfinished literals and escapes

    bool has_partner() const { return partner != no_partner; }
    std::optional<std::uint32_t> partner_index() const {
        if (partner == no_partner) return std::nullopt;
        return partner;
    }
    std::uint64_t length() const { return end - start; }
    bool operator==(const Token&) const = default;
};

namespace document {

// True for the characters that end a Racket word: Unicode white space and
// " ' ( ) , ; [ ] { } and the backquote. "#" and "|" are not delimiters.
bool is_delimiter(char32_t c);

// The Unicode White_Space property.
bool is_white_space(char32_t c);

}  // namespace document

// Scanner state over one text; next_token appends one or more tokens, their
// `detail` set as classify_tokens would.
class Lexer {
public:
    Lexer(std::u32string_view text, std::size_t position = 0);

    // Skips white space and scans one lexeme; false at the end of the text.
    bool next_token();

    std::size_t position() const { return pos_; }
    std::vector<Token>& tokens() { return tokens_; }
    std::vector<Token> take_tokens() { return std::move(tokens_); }

    void scan_string(std::size_t start, TokenKind kind);
    void scan_here_string(std::size_t start);

private:
    std::u32string_view text_;
    std::size_t pos_ = 0;
    std::vector<Token> tokens_;
};

namespace lexer {

// Full lex: scan, classify_tokens, annotate_tokens over everything. A large
// text is lexed by lex_parallel, a small one by lex_sequential.
std::vector<Token> lex(std::u32string_view text);

// lex on the calling thread.
std::vector<Token> lex_sequential(std::u32string_view text);

// lex cut into about `chunks` stretches at line starts, scanned and
// annotated on up to `threads` threads (the calling one among them) and
// joined; the tokens are exactly those of lex_sequential.
std::vector<Token> lex_parallel(std::u32string_view text, std::size_t chunks, std::size_t threads);

// Updates `tokens` (the annotated tokens of the old text) after one
// contiguous change of `text` (the new text): [start, end) is the changed
// stretch in the new text, `delta` = new length - old length. Returns true
// when the token structure was unchanged and old annotations were carried.
bool relex_range(std::vector<Token>& tokens, std::u32string_view text, std::uint64_t start,
                 std::uint64_t end, std::int64_t delta);

// relex_range over a window of the tokens: `tokens` are whole top-level
// forms of the old text (partners within them), `text` the new text cut
// where the token after the window starts, unless `reaches_end`. None when
// the change reaches past the window, with `tokens` left in any state.
std::optional<bool> relex_window(std::vector<Token>& tokens, std::u32string_view text, std::uint64_t start,
                                 std::uint64_t end, std::int64_t delta, bool reaches_end);

// relex_window for a change that replaces tokens other than brackets,
// quotes and datum comments with such tokens: partners and depths are
// carried and only the fresh tokens and the next one are classed again, so
// the caller must know that no quote, quoting form or datum comment outside
// the window reaches the change. None when the change is not such a change
// or reaches past the window.
std::optional<bool> relex_flat(std::vector<Token>& tokens, std::u32string_view text, std::uint64_t start,
                               std::uint64_t end, std::int64_t delta, bool reaches_end);

// relex_window over one bracketed form: `tokens` run from an open bracket
// to its partner (partners within them), `text` is the new text from the
// open bracket's start to the closing bracket's end, and the change lies
// between the two brackets. The form is annotated as if the brackets
// around it were absent, its depths then raised by `depth` (the open
// bracket's), so the caller must know that nothing outside gives its
// tokens another class. None when the form no longer closes where it did.
std::optional<bool> relex_form(std::vector<Token>& tokens, std::u32string_view text, std::uint64_t start,
                               std::uint64_t end, std::int64_t delta, std::uint16_t depth);

// Sets `detail` on every token given.
void classify_tokens(std::span<Token> tokens, std::u32string_view text);

// Pairs brackets and sets classes from `first` on; may stop at the first
// stable top-level form at or after `range_end`.
void annotate_tokens(std::span<Token> tokens, std::u32string_view text, std::size_t first,
                     std::size_t range_end);

// Number syntax, on a word's text.
bool may_start_number(std::u32string_view word);
bool is_number(std::u32string_view text);
bool is_real(std::u32string_view text, int radix);
bool digits_in_radix(std::u32string_view text, int radix);
bool has_non_digit(std::u32string_view text);

}  // namespace lexer
}  // namespace nv
