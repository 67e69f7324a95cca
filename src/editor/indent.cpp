/*
 * Works out the column at which a line of Racket code should start and rewrites leading blanks as
 * that many spaces. One set of rules, compute_indent, serves two contexts: SingleLine looks up
 * each fact afresh for one line, while Batched caches brackets and list elements and measures
 * columns as they will be after the lines already handled. The public entry sorts the requested
 * lines, collects the changes against the untouched text, checks the resulting size, and then
 * applies them as one batch with the selection carried along. The order matters: columns, tokens
 * and offsets all refer to the text before the first edit, and the tokens are brought up to date
 * at the end.
 */
#include "editor/indent.h"

#include <algorithm>
#include <limits>
#include <span>

#include <fmt/format.h>

#include "editor/document.h"
#include "editor/sexp.h"
#include "util/utf8.h"

namespace nv {

namespace {

// As the limit of collect_elements it lets a list be read whole, since no token starts that far.
constexpr std::uint64_t kNoLimit = std::numeric_limits<std::uint64_t>::max();

bool is_rope_line_break(char32_t c) {
    return c == U'\n' || c == U'\r' || c == 0x0B || c == 0x0C || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// A tab goes to the next multiple of 8 even from a multiple of 8: column 3 becomes 8 and column 8
// becomes 16. Any other character counts as one column.
std::uint64_t advance_column(std::uint64_t col, char32_t c) { return c == U'\t' ? col / 8 * 8 + 8 : col + 1; }

// Count of the spaces and tabs that start the line at `start`, read from
// the mirror (the same as Buffer::line_indent, without rope lookups).
std::uint64_t indent_at(const CharReader& chars, std::uint64_t start) {
    // Counts characters, not columns: one tab counts as 1. The result is thus the length of the
    // range an edit has to replace.
    std::uint64_t k = start;
    while (k < chars.size() && (chars[k] == U' ' || chars[k] == U'\t')) ++k;
    return k - start;
}

// Whether the line content ends right after its indentation: at the end of
// the text or before the break that closes it.
bool blank_after(const CharReader& chars, std::uint64_t at) {
    return at >= chars.size() || is_rope_line_break(chars[at]);
}

// `col` must be the real column of `from`, because the width of a tab depends on where it begins:
// from column 0 a tab adds 8, from column 6 it adds 2.
std::uint64_t columns_between(const CharReader& chars, std::uint64_t from, std::uint64_t to,
                              std::uint64_t col) {
    for (std::uint64_t k = from; k < to && k < chars.size(); ++k) col = advance_column(col, chars[k]);
    return col;
}

// Tokens inside which a line start means the line belongs to a literal or comment.
bool is_opaque(TokenKind k) {
    switch (k) {
        case TokenKind::BlockComment: case TokenKind::String: case TokenKind::StringEscape:
        case TokenKind::ByteString: case TokenKind::Regexp: case TokenKind::HereString:
            return true;
        default:
            return false;
    }
}

bool is_comment(TokenKind k) { return k == TokenKind::LineComment || k == TokenKind::BlockComment; }

// Added to the column of the head when nothing but the head stands before the line. With "(let" at
// column 0 the head is at 1, so the next line goes to 1 + 3 = 4; after "(define" it goes to 1 + 1
// = 2.
std::uint64_t head_offset(std::optional<IndentClass> k) {
    if (!k) return 0;
    switch (*k) {
        case IndentClass::Begin: case IndentClass::Define: return 1;
        case IndentClass::Lambda: return 3;
        case IndentClass::ForFold: return 0;
    }
    return 0;
}

// Element start indices of the list opened at token `open`, up to the first
// element starting at or after `limit`.
void collect_elements(TokenView tokens, std::size_t open, std::uint64_t limit,
                      std::vector<std::size_t>& out) {
    out.clear();
    const std::size_t n = tokens.size();
    std::size_t k = open + 1;
    for (;;) {
        while (k < n && is_comment(tokens[k].kind)) ++k;
        // Tokens are in text order, so the first one at or past the limit ends the search for
        // good.
        if (k >= n || tokens[k].kind == TokenKind::Close || tokens[k].start >= limit) return;
        out.push_back(k);
        // Jumping to the end of the datum keeps the contents of nested lists out of the result.
        auto e = sexp::next_datum_end(tokens, k);
        // An unclosed list takes the rest of the text: nothing after it is
        // an element of this one (counting them made nested unclosed lines
        // cost the square of their number).
        if (!e && tokens[k].kind == TokenKind::Open) return;
        // A token with no complete datum is stepped over singly, so the loop still advances.
        k = e ? *e : k + 1;
    }
}

// Lengths are compared first, and a token reaching past the mirror is refused before its
// characters are read.
bool token_text_is(const CharReader& chars, const Token& t, std::u32string_view text) {
    return t.end <= chars.size() && t.end - t.start == text.size() && chars.matches(t.start, text);
}

// The single-line rules, with the lookups that differ between the one-line
// and the batch computation supplied by `ctx`.
template <class Ctx>
std::optional<std::uint64_t> compute_indent(TokenView tokens, const CharReader& chars,
                                            std::uint64_t p, Ctx& ctx) {
    const std::size_t n = tokens.size();
    const std::size_t i = sexp::token_index_at(tokens, p);
    // A line that starts inside a token belongs to that token's text; a symbol
    // only spans lines through |...| quoting, whose blanks are part of its name.
    if (i < n && tokens[i].start < p && (is_opaque(tokens[i].kind) || tokens[i].kind == TokenKind::Symbol))
        return std::nullopt;
    // Catches a line start that falls exactly between two pieces of a literal. In a string with a
    // backslash before the line break, the escape token covers both characters and ends at `p`
    // unclosed, so the test above does not see it, yet the next line is still string text.
    if (i > 0 && tokens[i - 1].end == p && is_opaque(tokens[i - 1].kind) && !tokens[i - 1].closed)
        return std::nullopt;
    // From here the result depends on the innermost open bracket: none means top level, which is
    // column 0. When no element precedes the line, it goes one past the bracket, so a bracket at
    // column 4 gives 5.
    const auto o = ctx.enclosing(i, p);
    if (!o) return 0;
    const std::span<const std::size_t> elems = ctx.elements_before(*o, p);
    if (elems.empty()) return ctx.column(tokens[*o].start) + 1;

    const Token& head = tokens[elems[0]];
    // The general anchor: the column of the first element, which for a plain "(" directly before
    // it is one past the bracket.
    const std::uint64_t hc = ctx.column(head.start);
    const std::size_t count = elems.size();
    if (head.kind == TokenKind::Symbol) {
        const std::string name = sexp::chars_to_string(chars, head.start, head.end);
        const auto k = sexp::special_form_indent(name);
        if (count == 1) return hc + head_offset(k);
        // Forms with a body put later lines at a fixed place, two past a plain bracket, wherever
        // their earlier elements stand. Begin forms are left to the general alignment below.
        // ForFold makes one exception for the line after its second element: with "(for/fold ([s
        // 0])" at column 0, the next line goes to 10, under the second bracket, and lines after a
        // third element go to 2.
        if (k && *k != IndentClass::Begin) {
            if (*k == IndentClass::ForFold && count == 2) return ctx.column(tokens[elems[1]].start);
            return hc + 1;
        }
    } else if (count == 1) {
        // A head that is not a symbol, as in a list of lists, puts the next line straight below
        // it.
        return hc;
    }

    const Token& last = tokens[elems.back()];
    const std::uint64_t last_line = ctx.line(last.start);
    // Head and last element start on the same line, so the line normally goes under what follows
    // the head. The returns before that are the cases that go under the head instead.
    if (ctx.line(head.start) == last_line) {
        if (head.kind == TokenKind::Keyword) return hc;
        if (sexp::is_dash_rule(chars, head)) return hc;
        const std::size_t second = elems[1];
        auto second_end = sexp::next_datum_end(tokens, second);
        // For a head followed by "...", the line goes under the head unless another datum follows
        // and ends on the line of the "...". After "(x ..." a datum on the next line therefore
        // goes to column 1, not 3.
        if (second_end && *second_end == second + 1 && token_text_is(chars, tokens[second], U"...")) {
            auto after = second + 1 < n ? sexp::next_datum_end(tokens, second + 1) : std::nullopt;
            if (!after || ctx.line(tokens[*after - 1].end) != ctx.line(tokens[second].start)) return hc;
        }
        // Looks at the line being indented itself: when its first datum is a row of dashes, it
        // goes under the head, like a line after such a row at the head.
        std::size_t k = i;
        while (k < n && is_comment(tokens[k].kind)) ++k;
        if (k < n && sexp::is_dash_rule(chars, tokens[k])) return hc;
        // The anchor is searched for in the characters after the head, not taken from elems[1], so
        // a block comment standing between the two becomes the anchor. For "(foo a b" the search
        // starts after "foo" and finds "a" at column 5.
        auto head_end = sexp::next_datum_end(tokens, elems[0]);
        std::uint64_t from = head_end ? tokens[*head_end - 1].end : head.end;
        auto q = sexp::next_non_blank(chars, from, chars.size());
        return ctx.column(q ? *q : chars.size());
    }
    // The last element is on a later line than the head, so the new line follows that line's first
    // element. With "a" on the first line and "b c" on the second, the walk goes back from "c" to
    // "b" and takes its column.
    std::size_t r = count - 1;
    while (r > 0 && ctx.line(tokens[elems[r - 1]].start) == last_line) --r;
    return ctx.column(tokens[elems[r]].start);
}

// Keeps nothing between lookups apart from the element list, which has to live here because
// elements_before returns a view of it. Columns are those of the current text.
struct SingleLine {
    TokenView tokens;
    const CharReader& chars;
    const Document& doc;
    std::vector<std::size_t> elems;

    std::optional<std::size_t> enclosing(std::size_t, std::uint64_t p) const {
        return sexp::enclosing_open(tokens, p);
    }
    std::span<const std::size_t> elements_before(std::size_t open, std::uint64_t p) {
        collect_elements(tokens, open, p, elems);
        return elems;
    }
    std::uint64_t column(std::uint64_t off) const { return sexp::visual_column(chars, off); }
    std::uint64_t line(std::uint64_t off) const { return doc.buffer.char_to_line(off); }
};

// Answers the same questions from tables in the batch, so that many lines in one long list don't
// each walk that list again.
struct Batched {
    IndentBatch& b;

    // The index may equal the token count, for a line after the last token; `parents` has an entry
    // for that.
    std::optional<std::size_t> enclosing(std::size_t i, std::uint64_t) const { return b.parents[i]; }
    std::span<const std::size_t> elements_before(std::size_t open, std::uint64_t p) {
        // The list is collected whole on first use, then cut for each line. Starts ascend, so the
        // elements before `p` form a prefix, the same one that collecting up to `p` gives. A
        // filled entry is not changed again, which keeps the returned view valid.
        auto [it, fresh] = b.elements.try_emplace(open);
        if (fresh) collect_elements(b.tokens, open, kNoLimit, it->second);
        const std::vector<std::size_t>& all = it->second;
        const auto end = std::partition_point(all.begin(), all.end(),
                                              [&](std::size_t k) { return b.tokens[k].start < p; });
        return {all.data(), static_cast<std::size_t>(end - all.begin())};
    }
    std::uint64_t column(std::uint64_t off) const { return document::indent_memo_lookup(b, off); }
    std::uint64_t line(std::uint64_t off) const { return b.line_of(off); }
};

}  // namespace

std::uint64_t IndentBatch::line_of(std::uint64_t offset) const {
    auto it = std::upper_bound(line_starts.begin(), line_starts.end(), offset);
    return it == line_starts.begin() ? 0 : static_cast<std::uint64_t>(it - line_starts.begin()) - 1;
}

namespace sexp {

std::optional<IndentClass> special_form_indent(std::string_view head) {
    using enum IndentClass;
    // Built once, on the first call. The keys are views of string literals, which live as long as
    // the program.
    static const std::unordered_map<std::string_view, IndentClass> exact = [] {
        std::unordered_map<std::string_view, IndentClass> m;
        for (std::string_view s :
             {"cond", "unit", "delay", "public", "private", "require", "inherit", "override", "case-lambda",
              "case-lambda:", "match-lambda", "match-lambda*", "pcase-lambda:", "syntax-parser",
              "compound-unit", "with-output-to-bytes", "with-output-to-string",
              "with-module-reading-parameterization"})
            m.emplace(s, Begin);
        for (std::string_view s :
             {"local", "struct", "struct:", "pattern", "pdefine:", "match-define", "match-define-values"})
            m.emplace(s, Define);
        for (std::string_view s :
             {"λ", "λ:", "do", "do:", "let", "let*", "let:", "let*:", "rec", "case", "cases", "when", "unless",
              "match", "match*", "recur", "class", "class*", "mixin", "send*", "lambda", "lambda:", "letrec",
              "letrec:", "module", "module*", "module+", "let/cc", "let/cc:", "let/ec", "let/ec:", "shared",
              "for-all", "plambda:", "big-bang", "match-let", "match-let*", "lambda/kw", "fluid-let",
              "interface", "type-case", "syntax/loc", "datum-case", "let-syntax", "let-struct", "let-values",
              "let-values:", "opt-lambda", "opt-lambda:", "instantiate", "with-syntax", "with-syntax*",
              "syntax-case", "syntax-case*", "let*-values", "let*-values:", "make-object", "with-method",
              "match-letrec", "popt-lambda:", "splicing-let", "syntax-rules", "syntax-parse", "parameterize",
              "parameterize*", "letrec-values", "letrec-values:", "letrec-syntax", "define-record",
              "with-handlers", "splicing-local", "quasisyntax/loc", "splicing-letrec", "syntax-id-rules",
              "super-instantiate", "kernel-syntax-case", "splicing-let-values", "splicing-let-syntax",
              "syntax-parameterize", "with-output-to-file", "call-with-input-file", "with-input-from-file",
              "splicing-let-syntaxes", "splicing-parameterize", "call-with-input-file*",
              "call-with-output-file", "with-continuation-mark", "letrec-syntaxes+values",
              "splicing-letrec-values", "splicing-letrec-syntax", "with-input-from-string",
              "splicing-letrec-syntaxes", "splicing-syntax-parameterize", "splicing-letrec-syntaxes+values"})
            m.emplace(s, Lambda);
        for (std::string_view s : {"for/fold", "for/fold:", "for*/fold", "for*/fold:", "for/lists",
                                   "for/lists:", "for*/lists", "for*/lists:"})
            m.emplace(s, ForFold);
        return m;
    }();
    // Exact names must be tried before the prefixes: "define-record" is a Lambda form although it
    // begins with "def", and "with-output-to-string" is a Begin form although it begins with
    // "with-".
    if (auto it = exact.find(head); it != exact.end()) return it->second;
    if (head.size() >= 5 && head.starts_with("begin")) return Begin;
    // Takes in user-defined names too: any head beginning with "def" is indented as a definition,
    // "default" included.
    if (head.size() >= 3 && head.starts_with("def")) return Define;
    if (head == "for" || head == "for*" || head == "for/") return Lambda;
    // The slash matters: "for/list" is a form, while "for-each" falls through and is aligned like
    // an ordinary call.
    if (head.size() >= 5 && (head.starts_with("for/") || head.starts_with("for*/") || head.starts_with("with-")))
        return Lambda;
    return std::nullopt;
}

// Walks back to the line break on each call, so its cost grows with the length of the line. An
// offset past the end is read as the end of the text.
std::uint64_t visual_column(const CharReader& chars, std::uint64_t offset) {
    offset = std::min<std::uint64_t>(offset, chars.size());
    std::uint64_t s = offset;
    while (s > 0 && !is_rope_line_break(chars[s - 1])) --s;
    return columns_between(chars, s, offset, 0);
}

// `from` is left one past the character found, hence the `from - 1`. When nothing is found it ends
// at the limit, unless it began beyond it. Stopping at "\n" keeps a search from running on into
// the next line.
std::optional<std::uint64_t> next_non_blank(const CharReader& chars, std::uint64_t& from, std::uint64_t limit) {
    limit = std::min<std::uint64_t>(limit, chars.size());
    while (from < limit) {
        const char32_t c = chars[from++];
        if (c == U'\n' || !document::is_white_space(c)) return from - 1;
    }
    return std::nullopt;
}

bool is_dash_rule(const CharReader& chars, const Token& token) {
    if (token.kind != TokenKind::Symbol || token.end - token.start < 3 || token.end > chars.size()) return false;
    for (std::uint64_t k = token.start; k < token.end; ++k)
        if (chars[k] != U'-') return false;
    return true;
}

// The form table holds UTF-8 names, so a head such as "λ" has to be encoded before it is looked
// up.
std::string chars_to_string(const CharReader& chars, std::uint64_t start, std::uint64_t end) {
    std::string out;
    end = std::min<std::uint64_t>(end, chars.size());
    for (std::uint64_t k = start; k < end; ++k) utf8::append(out, chars[k]);
    return out;
}

std::optional<std::uint64_t> indent_of_line(TokenView tokens, const CharReader& chars,
                                            const Document& doc, std::uint64_t line_start) {
    SingleLine ctx{tokens, chars, doc, {}};
    return compute_indent(tokens, chars, line_start, ctx);
}

// Lines must come in ascending order, with the new indentation of each changed line put into
// `memo` before the next call; otherwise later lines align to columns that are about to move.
std::optional<std::uint64_t> indent_of_line_memo(IndentBatch& batch, std::uint64_t line_start) {
    Batched ctx{batch};
    return compute_indent(batch.tokens, batch.chars, line_start, ctx);
}

}  // namespace sexp

namespace document {

// One pass with a stack. For "(a (b) c" the parents are none, 0, 0, 2, 2, 0, and the extra last
// entry is 0 because the first bracket stays open. `elements` is left empty and is filled on
// demand while indenting.
TokenParents token_parents(TokenView tokens) {
    TokenParents out;
    out.parents.resize(tokens.size() + 1);
    std::vector<std::size_t> stack;
    for (std::size_t j = 0; j < tokens.size(); ++j) {
        // Recorded before the stack changes: an open bracket gets the bracket around it, and a
        // close bracket gets the one it closes, so a line starting with ")" is indented as part of
        // that list.
        out.parents[j] = stack.empty() ? std::nullopt : std::optional<std::size_t>{stack.back()};
        // A close bracket without a partner pops nothing, which keeps the stack in step with the
        // pairing the lexer made.
        if (tokens[j].kind == TokenKind::Open) {
            stack.push_back(j);
        } else if (tokens[j].kind == TokenKind::Close && tokens[j].has_partner() && !stack.empty()) {
            stack.pop_back();
        }
    }
    out.parents[tokens.size()] = stack.empty() ? std::nullopt : std::optional<std::size_t>{stack.back()};
    return out;
}

std::uint64_t indent_memo_lookup(const IndentBatch& batch, std::uint64_t offset) {
    const std::uint64_t line = batch.line_of(offset);
    const std::uint64_t start = batch.line_starts[line];
    // The text still has its old indentation, so the count starts after it, at the new column.
    // With 4 old spaces and a new indent of 2, an offset 9 characters into the line has column 2 +
    // 5 = 7. Lines without an entry are measured as they stand.
    if (batch.memo[line]) {
        const std::uint64_t old_end = start + indent_at(batch.chars, start);
        if (offset >= old_end) return columns_between(batch.chars, old_end, offset, *batch.memo[line]);
    }
    return columns_between(batch.chars, start, offset, 0);
}

}  // namespace document

namespace {

// One line whose indentation [start, start + old) becomes `indent` spaces.
struct IndentChange {
    // `start` is an offset in the unedited text, `old` a number of characters, and `indent` the
    // number of spaces that replace them.
    std::uint64_t start = 0;
    std::uint64_t old = 0;
    std::uint64_t indent = 0;
};

// Carries a selection through indentation changes given in ascending order:
// an end inside a changed indentation lands after the new one.
Selection map_selection(Selection sel, const std::vector<IndentChange>& changes) {
    // before[j] is the net shift caused by the changes ahead of change j. It is signed because
    // indentation can shrink.
    std::vector<std::int64_t> before(changes.size());
    std::int64_t sum = 0;
    for (std::size_t j = 0; j < changes.size(); ++j) {
        before[j] = sum;
        sum += static_cast<std::int64_t>(changes[j].indent) - static_cast<std::int64_t>(changes[j].old);
    }
    // Take 4 blanks at 10 becoming 2, then none at 30 becoming 3. Offset 12 lies in the first
    // indentation and lands at 10 + 2 = 12; offset 20 moves to 18; offset 30 moves to 30 - 2 + 3 =
    // 31. Offsets before the first change stay.
    const auto map = [&](std::uint64_t x) -> std::uint64_t {
        auto it = std::upper_bound(changes.begin(), changes.end(), x,
                                   [](std::uint64_t v, const IndentChange& c) { return v < c.start; });
        if (it == changes.begin()) return x;
        const std::size_t j = static_cast<std::size_t>(it - changes.begin()) - 1;
        const IndentChange& c = changes[j];
        if (x <= c.start + c.old) return static_cast<std::uint64_t>(static_cast<std::int64_t>(c.start) + before[j]) + c.indent;
        return static_cast<std::uint64_t>(static_cast<std::int64_t>(x) + before[j] +
                                          static_cast<std::int64_t>(c.indent) - static_cast<std::int64_t>(c.old));
    };
    for (SelectionRange& r : sel.ranges) {
        r.anchor = map(r.anchor);
        r.head = map(r.head);
    }
    return sel;
}

bool indent_is_spaces(const CharReader& chars, std::uint64_t start, std::uint64_t old) {
    for (std::uint64_t k = start; k < start + old && k < chars.size(); ++k)
        if (chars[k] != U' ') return false;
    return true;
}

// The head of each range decides; an anchor alone on a line does not count as a caret.
bool caret_on_line(const Buffer& buffer, std::uint64_t line) {
    for (const SelectionRange& r : buffer.selection.ranges)
        if (buffer.char_to_line(r.head) == line) return true;
    return false;
}

// The change for one line given its computed column, or none when the line
// keeps its indentation. A blank line keeps a column only under a caret.
std::optional<IndentChange> line_change(const Document& doc, std::uint64_t line, std::uint64_t start,
                                        std::uint64_t column) {
    const Buffer& buffer = doc.buffer;
    const CharReader chars = doc.char_reader();
    const std::uint64_t old = indent_at(chars, start);
    // Clears the blanks of an empty line, but leaves the computed column where the user is about
    // to type.
    if (blank_after(chars, start + old) && !caret_on_line(buffer, line)) column = 0;
    // Both tests are needed because `old` counts characters: a single tab has length 1 and would
    // pass for column 1.
    if (column == old && indent_is_spaces(chars, start, old)) return std::nullopt;
    return IndentChange{start, old, column};
}

}  // namespace

namespace document {

namespace {
// Megabytes and kilobytes are cut to whole units, so 1535 gives "1 KB"; gigabytes keep one
// decimal.
std::string size_text(std::uint64_t bytes) {
    constexpr std::uint64_t kib = 1024, mib = kib * 1024, gib = mib * 1024;
    if (bytes >= gib) return fmt::format("{:.1f} GB", static_cast<double>(bytes) / gib);
    if (bytes >= mib) return fmt::format("{} MB", bytes / mib);
    if (bytes >= kib) return fmt::format("{} KB", bytes / kib);
    return fmt::format("{} bytes", bytes);
}
}  // namespace

std::optional<std::string> growth_refusal(std::uint64_t size, std::uint64_t new_size) {
    // A result exactly at the bound is still accepted.
    if (new_size <= std::max(kMaxReindentedSize, size * kMaxReindentGrowth)) return std::nullopt;
    return fmt::format("Reindenting would make this file {}; nothing was changed.", size_text(new_size));
}


std::optional<std::string> checked_reindent_lines(Document& doc, std::vector<std::uint64_t> lines, bool group_open) {
    Buffer& buffer = doc.buffer;
    // Ascending order is needed twice: each line in a batch builds on the lines above it, and
    // map_selection searches the changes by start. A repeated line would produce two edits of the
    // same range.
    std::sort(lines.begin(), lines.end());
    lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
    std::vector<IndentChange> changes;
    // One line needs no tables for the whole document, which keeps this path cheap.
    if (lines.size() == 1) {
        // Set ahead of the early returns, so it holds even when the line turns out to need no
        // change.
        if (!group_open) buffer.break_merge = true;
        const std::uint64_t line = lines[0];
        if (line >= buffer.len_lines()) return std::nullopt;
        const std::uint64_t start = buffer.line_to_char(line);
        const auto column = sexp::indent_of_line(doc.token_view(), doc.char_reader(), doc, start);
        if (!column) return std::nullopt;
        if (auto c = line_change(doc, line, start, *column)) changes.push_back(*c);
    } else {
        // These tables describe the text as it is now and stay correct throughout the loop,
        // because edits are not applied until it is over.
        IndentBatch batch;
        batch.doc = &doc;
        batch.chars = doc.char_reader();
        batch.tokens = doc.token_view();
        const std::uint64_t count = buffer.len_lines();
        batch.line_starts.reserve(count);
        for (std::uint64_t l = 0; l < count; ++l) batch.line_starts.push_back(buffer.line_to_char(l));
        batch.memo.assign(count, std::nullopt);
        auto parents = token_parents(batch.tokens);
        batch.parents = std::move(parents.parents);
        batch.elements = std::move(parents.elements);
        for (std::uint64_t line : lines) {
            // A line past the end is passed over, and the remaining ones are still handled.
            if (line >= count) continue;
            const std::uint64_t start = batch.line_starts[line];
            const auto column = sexp::indent_of_line_memo(batch, start);
            if (!column) continue;
            if (auto c = line_change(doc, line, start, *column)) {
                // Later lines must see this move. If "  (foo a" shifts from column 2 to 0, its "a"
                // goes from 7 to 5, and a line aligned with it has to get 5. The stored value is
                // the one after the blank-line rule, not the raw column.
                batch.memo[line] = c->indent;
                changes.push_back(*c);
            }
        }
    }
    if (changes.empty()) return std::nullopt;
    // Deep nesting makes the indentation grow with the square of the line
    // count: its size is known before any of it is built.
    std::uint64_t new_size = buffer.len_chars();
    // When the indentation shrinks the unsigned difference wraps, and adding it wraps back: 2 - 4
    // takes 2 off the total.
    for (const IndentChange& c : changes) new_size += c.indent - c.old;
    if (auto refusal = growth_refusal(buffer.len_chars(), new_size)) return refusal;
    std::vector<Edit> edits;
    edits.reserve(changes.size());
    // Offsets are those of the text before any of these edits.
    for (const IndentChange& c : changes) edits.push_back(Edit{std::string(c.indent, ' '), c.start, c.start + c.old});
    // Mapped while the selection still refers to the old text, then handed over together with the
    // edits.
    Selection sel = map_selection(buffer.selection, changes);
    // With `group_open` the caller already holds an undo group, so this one is neither begun nor
    // ended here.
    if (!group_open) buffer.begin_undo_group();
    apply_batch(doc, std::move(edits), std::move(sel), UndoKind::Other);
    if (!group_open) buffer.end_undo_group();
    // Relexed now, the indentation edits stay apart from the next edit's
    // change, which then relexes incrementally on its own.
    doc.relex();
    return std::nullopt;
}

// Line numbers are passed in full and in order; the work gets an undo group of its own.
std::optional<std::string> checked_reindent_all(Document& doc) {
    std::vector<std::uint64_t> lines(doc.buffer.len_lines());
    for (std::uint64_t l = 0; l < lines.size(); ++l) lines[l] = l;
    return checked_reindent_lines(doc, std::move(lines), false);
}

}  // namespace document

// Drops the refusal message: when the result would be too large, the text simply stays as it was.
void Document::reindent_lines(std::vector<std::uint64_t> lines, bool group_open) {
    (void)document::checked_reindent_lines(*this, std::move(lines), group_open);
}

void Document::reindent_all() { (void)document::checked_reindent_all(*this); }

}  // namespace nv
