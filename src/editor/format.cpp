/*
 * Rewrites the spacing and line breaks of top-level forms to suit a line width, then reindents the
 * document. Tokens of a form become a tree of nodes, built from the leaves up, in which a list
 * carries a one-line text when it may stay on one line. Rendering tries a few layouts per list,
 * keeps the one that overflows least and caches the result. A new text becomes an edit only if it
 * lexes to the same tokens. The edits are collected first and applied as one batch, in one undo
 * group with the reindent.
 */
#include "editor/format.h"

#include <algorithm>
#include <array>

#include "editor/document.h"
#include "editor/edit_commands.h"
#include "editor/indent.h"
#include "editor/sexp.h"
#include "util/utf8.h"

namespace nv {

namespace {

// Deeper nesting than this is left alone. Each level of a chain of lists
// can be written at several columns, so rendering grows with about the
// fourth power of the depth (2,000 levels would take hours), and each level
// is a few frames of recursion.
constexpr std::size_t kMaxNesting = 128;

bool is_line_break(char32_t c) {
    return c == U'\n' || c == U'\r' || c == 0x0B || c == 0x0C || c == 0x85 || c == 0x2028 || c == 0x2029;
}

bool is_comment(TokenKind k) { return k == TokenKind::LineComment || k == TokenKind::BlockComment; }

// Line breaks in [from, to), "\r\n" counting once.
std::size_t count_breaks(std::u32string_view chars, std::uint64_t from, std::uint64_t to) {
    // The CR of a CR LF pair is passed over and its LF counted, so "a\r\n\r\nb" gives 2, which the
    // builder reads as an empty line between two entries. If `to` falls between the two
    // characters, the CR counts by itself.
    std::size_t n = 0;
    for (std::uint64_t k = from; k < to && k < chars.size(); ++k) {
        const char32_t c = chars[k];
        if (c == U'\r' && k + 1 < to && chars[k + 1] == U'\n') continue;
        if (is_line_break(c)) ++n;
    }
    return n;
}

// Width in characters of text that this module wrote (well-formed UTF-8):
// every byte but a continuation byte starts a character.
std::uint64_t width_of(std::string_view text) {
    std::uint64_t n = 0;
    for (const char b : text) n += (static_cast<unsigned char>(b) & 0xC0) != 0x80;
    return n;
}

// Whether text of width_of at most `budget` characters.
bool fits_in(std::string_view text, std::uint64_t budget) {
    // A character takes at least one byte, so a text with no more bytes than the budget fits
    // without being counted. The loop below stops at the first character over the budget, which
    // keeps long texts cheap.
    if (text.size() <= budget) return true;
    std::uint64_t n = 0;
    for (const char b : text)
        if ((static_cast<unsigned char>(b) & 0xC0) != 0x80 && ++n > budget) return false;
    return true;
}

// Width of the text after its last "\n" (the whole text without one).
std::uint64_t last_line_width(std::string_view text) {
    const auto k = text.rfind('\n');
    return width_of(k == std::string_view::npos ? text : text.substr(k + 1));
}

// The cost of a layout: characters past the line width summed over its lines, and the number of
// lines. Less overflow wins, and fewer lines decide between equals.
struct Fit {
    std::uint64_t overflow = 0;
    std::uint64_t lines = 0;
};

// How far the lines of `text` reach past the line width when it starts at
// `column` and `trailing` characters follow its last line.
Fit overflow_of(std::string_view text, std::uint64_t column, std::uint64_t trailing, std::uint64_t width) {
    // The column burdens the first line alone and the trailing characters the last one; a text of
    // one line bears both. With width 10, column 4 and trailing 1, "abcdefg\n  hi" measures 11 and
    // 5, so the overflow is 1 over 2 lines.
    Fit f;
    std::size_t from = 0;
    while (true) {
        const auto k = text.find('\n', from);
        const bool last = k == std::string_view::npos;
        std::uint64_t w = width_of(text.substr(from, last ? std::string_view::npos : k - from));
        if (f.lines == 0) w += column;
        if (last) w += trailing;
        if (w > width) f.overflow += w - width;
        ++f.lines;
        if (last) break;
        from = k + 1;
    }
    return f;
}

// Heads whose lists are broken even when they would fit on one line, provided they were classified
// as Body. Their binding list is broken too once it holds two or more bindings.
const std::array<std::string_view, 8> kLetFamily = {"let",   "let*",       "local",       "letrec",
                                                    "shared", "let-values", "let*-values", "letrec-values"};

bool is_let_family(std::string_view head) {
    return std::find(kLetFamily.begin(), kLetFamily.end(), head) != kLetFamily.end();
}

const FormatAtom* as_atom(const FormatContext& ctx, std::size_t node) {
    return std::get_if<FormatAtom>(&ctx.nodes[node]);
}

const FormatList* as_list(const FormatContext& ctx, std::size_t node) {
    return std::get_if<FormatList>(&ctx.nodes[node]);
}

// The quoted flag for the datum after a prefix token.
bool quoted_after(const FormatContext& ctx, const Token& prefix, bool quoted) {
    // The flag tells whether lists below are data, whose heads then get no special layout. It is
    // not a depth: one unquote returns to code however many quasiquotes stand around it. A datum
    // comment, or a prefix not named here, passes the flag on unchanged.
    if (prefix.kind != TokenKind::QuotePrefix) return quoted;
    switch (prefix.detail) {
        case token_detail::quote:
        case token_detail::quasiquote: return true;
        case token_detail::unquote: return false;
        default: break;
    }
    const std::u32string_view text = ctx.chars.substr(prefix.start, prefix.end - prefix.start);
    if (text == U",@") return false;
    if (text == U"#&") return true;
    return quoted;
}

// Kind and distinguished count of a list, and whether it must break.
void classify_list(FormatContext& ctx, FormatList& list, bool quoted) {
    const std::vector<std::size_t> children = format::collect_children(list);
    const std::size_t m = children.size();
    std::string_view head;
    const FormatAtom* first = m > 0 ? as_atom(ctx, children[0]) : nullptr;
    // Only an unquoted list that starts with a plain symbol has a head. Every other list leaves
    // `head` empty and stays Plain, with no distinguished children.
    if (!quoted && first && first->symbol) head = first->text;
    std::optional<IndentClass> cls;
    if (!head.empty()) cls = sexp::special_form_indent(head);

    list.kind = FormatKind::Plain;
    list.distinguished = 0;
    if (!head.empty()) {
        const FormatAtom* second = m > 1 ? as_atom(ctx, children[1]) : nullptr;
        // A named let has its name before the bindings, so two children are distinguished. This
        // test must come before the lookup by indent class, which does not see the second child.
        if (head == "let" && second && second->symbol) {
            list.kind = FormatKind::Body, list.distinguished = 2;
        } else if (head == "cond") {
            list.kind = FormatKind::Cond;
        } else if (head == "case" || head == "match" || head == "match*" || head == "syntax-parse") {
            list.kind = FormatKind::Case, list.distinguished = 1;
        } else if (head == "syntax-case" || head == "syntax-case*") {
            list.kind = FormatKind::Case, list.distinguished = 2;
        } else if (head == "module" || head == "module*") {
            list.kind = FormatKind::Body, list.distinguished = 2;
        } else if (cls == IndentClass::Begin) {
            list.kind = FormatKind::Begin;
        } else if (cls == IndentClass::Define || cls == IndentClass::Lambda) {
            list.kind = FormatKind::Body, list.distinguished = 1;
        } else if (cls == IndentClass::ForFold) {
            list.kind = FormatKind::Body, list.distinguished = 2;
        }
    }

    const std::size_t d = list.distinguished;
    // The children after the head and the distinguished ones. For (case x c1 c2), m is 4 and d is
    // 1, which leaves 2 and forces a break; (case x c1) leaves 1 and does not. The comparison
    // guards the unsigned subtraction when the form is cut short.
    const std::size_t body_count = m > d + 1 ? m - d - 1 : 0;
    const bool body = list.kind == FormatKind::Body;
    bool forced = false;
    if (body && is_let_family(head)) forced = true;
    // Definitions with a header list break: (define (f x) x) has three children and a list in
    // second place, while (define x 1) is not forced by this rule.
    if (body && head.starts_with("define") && head != "define-values" && head != "define-struct" &&
        head != "define-syntaxes" && m >= 3 && as_list(ctx, children[1]))
        forced = true;
    if (body && cls == IndentClass::Lambda && body_count >= 2) forced = true;
    if (list.kind == FormatKind::Cond && m >= 3) forced = true;
    if (list.kind == FormatKind::Case && body_count >= 2) forced = true;
    // A line comment forces a break wherever it stands, since what follows on its line would
    // become part of it. An empty line between entries forces one as well, so that it survives;
    // one right after the opening bracket is ignored.
    for (std::size_t k = 0; k < list.entries.size() && !forced; ++k) {
        const FormatEntry& e = list.entries[k];
        if (const auto* c = std::get_if<FormatComment>(&e)) {
            if (c->line_comment || (k > 0 && c->blank_before)) forced = true;
        } else if (k > 0 && std::get<FormatChild>(e).blank_before) {
            forced = true;
        }
    }

    // Each binding of a let goes on its own line.
    if (body && is_let_family(head) && m > d) {
        // The binding list was classified before its parent, so its one-line text is withdrawn
        // here. In (let loop ([a 1] [b 2]) a), d is 2 and children[2] holds two bindings, so it
        // must break. The let itself is already forced, hence no one-line text of the parent can
        // still contain the old one.
        auto* bindings = std::get_if<FormatList>(&ctx.nodes[children[d]]);
        if (bindings && format::collect_children(*bindings).size() >= 2) bindings->one_line.reset();
    }

    list.one_line.reset();
    if (forced) return;
    // Starts without the prefix, because the prefix is put in front later, when build returns to
    // the quote that precedes the list. Children are joined by single spaces, and one child
    // without a one-line text leaves this list without one too. A break forced deep inside thus
    // reaches every list around it.
    std::string text = list.open;
    for (std::size_t k = 0; k < list.entries.size(); ++k) {
        const FormatEntry& e = list.entries[k];
        const std::string* piece = nullptr;
        if (const auto* c = std::get_if<FormatComment>(&e)) {
            if (c->line_comment) return;
            piece = &c->text;
        } else {
            const FormatNode& child = ctx.nodes[std::get<FormatChild>(e).node];
            if (const auto* a = std::get_if<FormatAtom>(&child)) {
                piece = &a->text;
            } else {
                const auto& l = std::get<FormatList>(child);
                if (!l.one_line) return;
                piece = &*l.one_line;
            }
        }
        if (k > 0) text += ' ';
        text += *piece;
    }
    text += list.close;
    list.one_line = std::move(text);
}

std::unexpected<FormatRefusal> refuse(bool leave_alone) { return std::unexpected(FormatRefusal{leave_alone}); }

// Builds the datum that starts at token `t` and returns its node with the index of the first token
// after it. A refusal at any depth passes straight up and gives up the whole form. Its flag
// separates forms to be left alone, such as those with a here string, from malformed ones, which
// the caller counts. Prefixes use up a nesting level just as lists do.
std::expected<BuiltNode, FormatRefusal> build(FormatContext& ctx, std::size_t t, bool quoted, std::size_t depth) {
    if (depth > kMaxNesting) return refuse(true);
    const auto& toks = ctx.tokens;
    if (t >= toks.size()) return refuse(false);
    const Token& tok = toks[t];
    switch (tok.kind) {
        case TokenKind::LineComment:
        case TokenKind::BlockComment:
        case TokenKind::HereString:
        case TokenKind::HashLang:
        case TokenKind::LangName:
        case TokenKind::ReaderDirective: return refuse(true);
        case TokenKind::Close:
        case TokenKind::Invalid: return refuse(false);
        case TokenKind::QuotePrefix:
        case TokenKind::DatumComment: {
            if (t + 1 >= toks.size()) return refuse(false);
            const Token& next = toks[t + 1];
            // Spaces and tabs between a prefix and its datum are dropped, so "' x" comes out as
            // "'x". Anything else there, such as a line break, makes the form one to leave alone.
            for (std::uint64_t k = tok.end; k < next.start; ++k)
                if (ctx.chars[k] != U' ' && ctx.chars[k] != U'\t') return refuse(true);
            if (is_comment(next.kind)) return refuse(true);
            auto built = build(ctx, t + 1, quoted_after(ctx, tok, quoted), depth + 1);
            if (!built) return built;
            const std::string prefix = format::chars_to_string(ctx.chars, tok.start, tok.end);
            // The prefix joins the node already built for its datum instead of getting a node of
            // its own. An outer prefix is handled after the inner one, so inserting at the front
            // keeps the source order. A prefixed atom stops being a symbol or keyword: it can no
            // longer serve as a head, nor hold the next child on its line.
            if (auto* a = std::get_if<FormatAtom>(&ctx.nodes[built->node])) {
                a->text.insert(0, prefix);
                a->keyword = a->symbol = false;
            } else {
                auto& l = std::get<FormatList>(ctx.nodes[built->node]);
                l.prefix.insert(0, prefix);
                if (l.one_line) l.one_line->insert(0, prefix);
            }
            return built;
        }
        case TokenKind::String:
        case TokenKind::ByteString:
        case TokenKind::Regexp: {
            const auto end = sexp::next_datum_end(toks, t);
            if (!end || *end <= t) return refuse(false);
            // The text is copied from the source up to the end of the datum's last token, so
            // whatever lies between its tokens is kept as written.
            FormatAtom a{format::chars_to_string(ctx.chars, tok.start, toks[*end - 1].end), false, false};
            return BuiltNode{format::push_node(ctx, std::move(a)), *end};
        }
        case TokenKind::Open: {
            // The close bracket must come later and lie within the tokens, since the loop below
            // runs up to it and its text is read afterwards.
            if (!tok.has_partner() || tok.partner <= t || tok.partner >= toks.size()) return refuse(false);
            const std::size_t close = tok.partner;
            FormatList list;
            std::uint64_t prev_end = tok.end;
            std::size_t i = t + 1;
            while (i < close) {
                const Token& item = toks[i];
                // Breaks are counted from the end of the previous entry, or from the opening
                // bracket for the first. None means a comment shares the line of what precedes it,
                // one is an ordinary break, and two or more mean an empty line, which the layout
                // keeps between entries.
                const std::size_t breaks = count_breaks(ctx.chars, prev_end, item.start);
                if (is_comment(item.kind)) {
                    list.entries.emplace_back(FormatComment{format::chars_to_string(ctx.chars, item.start, item.end),
                                                            breaks == 0, breaks >= 2,
                                                            item.kind == TokenKind::LineComment});
                    prev_end = item.end;
                    ++i;
                    continue;
                }
                auto built = build(ctx, i, quoted, depth + 1);
                if (!built) return built;
                list.entries.emplace_back(FormatChild{built->node, breaks >= 2});
                prev_end = toks[built->next - 1].end;
                i = built->next;
            }
            // A child that consumed tokens beyond the close bracket leaves `i` past it, and such a
            // list is refused.
            if (i != close) return refuse(false);
            list.open = format::chars_to_string(ctx.chars, tok.start, tok.end);
            list.close = format::chars_to_string(ctx.chars, toks[close].start, toks[close].end);
            // Must follow the loop, because it reads the one-line texts of the children. The list
            // is stored last, so its index is higher than those of its descendants.
            classify_list(ctx, list, quoted);
            return BuiltNode{format::push_node(ctx, std::move(list)), close + 1};
        }
        default: {
            FormatAtom a{format::chars_to_string(ctx.chars, tok.start, tok.end), tok.kind == TokenKind::Keyword,
                         tok.kind == TokenKind::Symbol};
            return BuiltNode{format::push_node(ctx, std::move(a)), t + 1};
        }
    }
}

// Appends a line break (two for an empty line) and the indentation.
void new_line(std::string& out, std::uint64_t& c, std::uint64_t column, bool empty_line) {
    out += empty_line ? "\n\n" : "\n";
    out.append(column, ' ');
    c = column;
}

std::string_view render(FormatContext& ctx, std::size_t node, std::uint64_t column, std::uint64_t trailing,
                        bool clause);

// Writes the list in one given layout. `c` follows the output column throughout, because the
// layout of a child depends on where it starts. `base` is the column of the opening bracket, after
// the prefix, and `trailing` is the room needed on the last line for what follows the list.
std::string render_candidate(FormatContext& ctx, const FormatList& list, const FormatCandidate& cand,
                             std::uint64_t base, std::uint64_t trailing) {
    std::string out = list.prefix + list.open;
    std::uint64_t c = base + width_of(list.open);
    std::size_t placed = 0;
    bool first_open = true;
    std::optional<std::uint64_t> hang;
    bool pending = false;
    bool prev_keyword = false;
    // A hanging layout aligns broken children under the second child. For (f aaa bbb) at column 0,
    // "(f " ends at column 3, so bbb goes to column 3 on the next line. If the second child is not
    // on the first line, base + 1 is used instead.
    const auto break_column = [&] { return cand.hanging ? hang.value_or(base + 1) : cand.indent; };
    const std::uint64_t close_width = width_of(list.close);
    for (std::size_t k = 0; k < list.entries.size(); ++k) {
        const FormatEntry& e = list.entries[k];
        if (const auto* child = std::get_if<FormatChild>(&e)) {
            // The first entry touches the bracket. A head that comes after a comment starts a line
            // of its own instead. Later children share the first line up to the candidate's limit,
            // and a child after a keyword stays beside it on later lines too, unless a line
            // comment or an empty line separates them.
            if (k == 0) {
            } else if (placed == 0) {
                new_line(out, c, base + 1, false);
            } else if (!pending && !child->blank_before &&
                       (prev_keyword || (first_open && placed < cand.first_line))) {
                out += ' ';
                ++c;
                if (first_open && placed == 1) hang = c;
            } else {
                new_line(out, c, break_column(), child->blank_before);
                first_open = false;
            }
            // Only the last entry has the closing bracket right behind it, along with whatever
            // follows the list, so it alone must leave room for them.
            const bool last = k + 1 == list.entries.size();
            const std::string_view text =
                render(ctx, child->node, c, last ? close_width + trailing : 0,
                       cand.clause && placed >= cand.clause_start);
            out += text;
            // A child of several lines already contains its full indentation, so the width of its
            // last line is the new column, not an amount to add.
            if (text.find('\n') != std::string_view::npos)
                c = last_line_width(text);
            else
                c += width_of(text);
            const FormatAtom* a = as_atom(ctx, child->node);
            prev_keyword = a && a->keyword;
            ++placed;
            pending = false;
        } else {
            const auto& comment = std::get<FormatComment>(e);
            // A comment that followed something on its line stays there, except after a line
            // comment, which has to end with a break first.
            if (comment.same_line && !pending) {
                if (k > 0) {
                    out += ' ';
                    ++c;
                }
            } else {
                new_line(out, c, placed == 0 ? base + 1 : break_column(), comment.blank_before);
                first_open = false;
            }
            out += comment.text;
            c += width_of(comment.text);
            if (comment.line_comment) pending = true;
        }
    }
    // Without this break a closing bracket after a final line comment would become part of the
    // comment.
    if (pending) new_line(out, c, break_column(), false);
    out += list.close;
    return out;
}

// The layouts to try for a list, in order of preference, since an earlier one wins a tie. A clause
// puts just its first child beside the bracket and stacks the rest at base + 1, whatever its kind.
std::vector<FormatCandidate> candidates_for(const FormatList& list, std::uint64_t base, bool clause) {
    if (clause) return {FormatCandidate{false, base + 1, false, 0, 1}};
    const std::size_t d = list.distinguished;
    switch (list.kind) {
        case FormatKind::Plain:
            return {FormatCandidate{true, 0, false, 0, 2}, FormatCandidate{false, base + 1, false, 0, 1}};
        case FormatKind::Body: {
            // The head and the distinguished children stay on the first line and the body goes two
            // columns in. For a named let, d is 2, so the head, name and bindings make up the 3
            // children of that line.
            std::vector<FormatCandidate> out{FormatCandidate{false, base + 2, false, 0, d + 1}};
            // With a single body form, a second layout keeps that form on the first line too and
            // lets it break inside. It is offered only when the list may be on one line, so a
            // forced break is not bypassed.
            if (list.one_line && format::collect_children(list).size() == d + 2)
                out.push_back(FormatCandidate{false, base + 2, false, 0, d + 2});
            return out;
        }
        case FormatKind::Begin:
            return {FormatCandidate{true, 0, false, 0, 2}, FormatCandidate{false, base + 2, false, 0, 1}};
        case FormatKind::Cond:
            // Both layouts treat the children after the head as clauses. The first starts the
            // first clause beside the head and aligns the others under it; the second puts them
            // all on lines of their own.
            return {FormatCandidate{true, 0, true, 1, 2}, FormatCandidate{false, base + 2, true, 1, 1}};
        case FormatKind::Case: return {FormatCandidate{false, base + 2, true, d + 1, d + 1}};
    }
    return {};
}

std::string_view render(FormatContext& ctx, std::size_t node, std::uint64_t column, std::uint64_t trailing,
                        bool clause) {
    // The view points into the node itself. It holds because rendering adds no nodes; pushing one
    // could move them.
    if (const FormatAtom* a = as_atom(ctx, node)) return a->text;
    // The key holds everything that can change the result while the tree and the line width stay
    // fixed. The same list is asked for again by different layouts of its parents, and the cache
    // spares rendering it anew each time.
    const RenderKey key{node, column, trailing, clause};
    ++ctx.cache_lookups;
    if (auto it = ctx.cache.find(key); it != ctx.cache.end()) {
        ++ctx.cache_hits;
        return *it->second;
    }
    // The string lives behind a shared pointer, so views of it survive later insertions into the
    // cache. Clearing the cache ends them, unless someone else holds the pointer.
    const auto store = [&](std::string text) -> std::string_view {
        auto shared = std::make_shared<const std::string>(std::move(text));
        return *ctx.cache.emplace(key, std::move(shared)).first->second;
    };
    const FormatList& list = std::get<FormatList>(ctx.nodes[node]);
    // The sum is tested first because the subtraction is unsigned and would wrap for a list that
    // starts beyond the line width. A one-line text that fits is taken without trying any layout.
    if (list.one_line && column + trailing <= ctx.line_width &&
        fits_in(*list.one_line, ctx.line_width - column - trailing))
        return store(*list.one_line);

    const std::uint64_t base = column + width_of(list.prefix);
    std::optional<std::string> best;
    Fit best_fit;
    // A one-line text that is too long still competes. At width 80, a line of 90 overflows by 10
    // and loses to a layout that overflows by less; if no layout gains anything and none has fewer
    // lines, it stays.
    if (list.one_line) {
        best = *list.one_line;
        best_fit = overflow_of(*best, column, trailing, ctx.line_width);
    }
    // A list that must break but has nothing to put on a second line, such
    // as (let), can only come out on one line: its first candidate's text.
    std::optional<std::string> unbroken;
    for (const FormatCandidate& cand : candidates_for(list, base, clause)) {
        std::string text = render_candidate(ctx, list, cand, base, trailing);
        if (!list.one_line && text.find('\n') == std::string::npos) {
            if (!unbroken) unbroken = std::move(text);
            continue;
        }
        const Fit fit = overflow_of(text, column, trailing, ctx.line_width);
        if (!best || fit.overflow < best_fit.overflow ||
            (fit.overflow == best_fit.overflow && fit.lines < best_fit.lines)) {
            best = std::move(text);
            best_fit = fit;
        }
    }
    if (!best) best = std::move(unbroken);
    return store(best ? std::move(*best) : std::string());
}

bool contains_line_break(const CharReader& chars, const Token& t) {
    for (std::uint64_t k = t.start; k < t.end; ++k)
        if (is_line_break(chars[k])) return true;
    return false;
}

// A symbol starting with "@" begins an at-expression, whose spacing is part
// of its meaning ("@racket[x]" is not "@racket [x]") though the tokens are
// the same: such forms are left alone.
bool is_at_expression(std::u32string_view chars, const Token& t) {
    return t.kind == TokenKind::Symbol && t.end > t.start && chars[t.start] == U'@';
}

// Whether the form [start, end) has its lines to itself: only white space
// before it on its first line, and nothing or a ";" comment after it.
bool owns_its_lines(std::u32string_view chars, std::uint64_t start, std::uint64_t end) {
    for (std::uint64_t k = start; k > 0; --k) {
        const char32_t c = chars[k - 1];
        if (is_line_break(c)) break;
        if (!document::is_white_space(c)) return false;
    }
    for (std::uint64_t k = end; k < chars.size(); ++k) {
        const char32_t c = chars[k];
        // A comment after the form does no harm, because the edit ends where the form ends and the
        // comment remains behind it.
        if (is_line_break(c) || c == U';') return true;
        if (!document::is_white_space(c)) return false;
    }
    return true;
}

// Whether `text` lexes to the same kinds and texts as tokens [first, last).
bool same_tokens(std::u32string_view chars, TokenView tokens, std::size_t first, std::size_t last,
                 std::u32string_view text) {
    // Compares kinds and texts but not offsets, which the new spacing is meant to change. White
    // space that was dropped or added where it matters shows up as a different token or a
    // different count, and the caller then keeps the old form.
    const std::vector<Token> again = lexer::lex(text);
    if (again.size() != last - first) return false;
    for (std::size_t k = 0; k < again.size(); ++k) {
        const Token& a = again[k];
        const Token& b = tokens[first + k];
        if (a.kind != b.kind) return false;
        if (text.substr(a.start, a.end - a.start) != chars.substr(b.start, b.end - b.start)) return false;
    }
    return true;
}

// The rendered form with the line breaks of the form it replaces: the
// renderer writes "\n", and each of its breaks that stands between the same
// two characters as a break of the old form takes that break (CR LF, CR,
// ...), in order; the others take `own`, the file's break there.
std::u32string with_old_breaks(std::u32string_view old_form, std::u32string_view rendered, std::u32string_view own) {
    const auto blank = [](char32_t c) { return document::is_white_space(c); };
    std::u32string out;
    out.reserve(rendered.size());
    std::size_t i = 0, j = 0;
    std::vector<std::u32string_view> breaks;
    while (j < rendered.size()) {
        breaks.clear();
        // Both texts hold the same characters apart from white space, so stepping over one such
        // character in each keeps them aligned. From "(a\r\nb)" and "(a\n  b)", the stretch after
        // "a" collects one "\r\n", the rendered "\n" takes it, and the result is "(a\r\n  b)".
        while (i < old_form.size() && blank(old_form[i])) {
            const std::size_t n = old_form[i] == U'\r' && i + 1 < old_form.size() && old_form[i + 1] == U'\n' ? 2 : 1;
            if (is_line_break(old_form[i])) breaks.push_back(old_form.substr(i, n));
            i += n;
        }
        std::size_t used = 0;
        for (; j < rendered.size() && blank(rendered[j]); ++j) {
            // Breaks the renderer added beyond those of the old form take `own`; old breaks left
            // over are dropped.
            if (rendered[j] == U'\n') out += used < breaks.size() ? breaks[used++] : own;
            else out += rendered[j];
        }
        if (j < rendered.size()) {
            out += rendered[j++];
            if (i < old_form.size()) ++i;
        }
    }
    return out;
}

// Maps sorted old offsets to new ones in one sweep of both texts.
std::vector<std::uint64_t> map_sorted_offsets(std::u32string_view old_text, std::u32string_view new_text,
                                              const std::vector<std::uint64_t>& offsets) {
    // A position is carried by the number of non-blank characters before it, as formatting changes
    // blanks alone. Offsets must ascend, because neither sweep goes back.
    std::vector<std::uint64_t> out;
    out.reserve(offsets.size());
    std::uint64_t old_pos = 0, old_count = 0;  // non-blank characters in old_text[0, old_pos)
    std::uint64_t new_pos = 0, new_count = 0;  // likewise in new_text
    const auto blank = [](char32_t c) { return document::is_white_space(c); };
    for (std::uint64_t offset : offsets) {
        offset = std::min<std::uint64_t>(offset, old_text.size());
        for (; old_pos < offset; ++old_pos)
            if (!blank(old_text[old_pos])) ++old_count;
        // Just after a non-blank character the position stays attached to it; elsewhere it moves
        // on to the next non-blank one. From "a   b" to "a b", offset 1 stays 1, while offset 3
        // passes the blank after "a" and becomes 2, in front of "b".
        const bool after_word = offset > 0 && !blank(old_text[offset - 1]);
        // Advance to just after the old_count-th non-blank character.
        while (new_count < old_count && new_pos < new_text.size()) {
            if (!blank(new_text[new_pos])) ++new_count;
            ++new_pos;
        }
        if (new_count < old_count) {
            out.push_back(new_text.size());
            continue;
        }
        if (after_word) {
            out.push_back(new_pos);
            continue;
        }
        std::uint64_t p = new_pos;
        while (p < new_text.size() && blank(new_text[p])) ++p;
        out.push_back(p);
    }
    return out;
}

// Reindents every line except those that begin inside a token, such as
// the continuation lines of a multi-line string or "|...|" symbol, whose
// leading white space is part of the token.
std::optional<std::string> reindent_outside_tokens(Document& doc) {
    const Buffer& buffer = doc.buffer;
    const CharReader chars = doc.char_reader();
    std::vector<bool> inside(buffer.len_lines(), false);
    for (const Token t : doc.token_view()) {
        if (t.end <= t.start + 1 || !contains_line_break(chars, t)) continue;
        const std::uint64_t last = buffer.char_to_line(t.end - 1);
        // The line on which the token starts is not marked, since its indentation lies outside the
        // token. Only the lines after it, up to the one with the token's last character, are kept
        // from the reindent.
        for (std::uint64_t l = buffer.char_to_line(t.start) + 1; l <= last && l < inside.size(); ++l) inside[l] = true;
    }
    std::vector<std::uint64_t> lines;
    lines.reserve(inside.size());
    for (std::uint64_t l = 0; l < inside.size(); ++l)
        if (!inside[l]) lines.push_back(l);
    if (lines.size() == inside.size()) return document::checked_reindent_all(doc);
    if (!lines.empty()) return document::checked_reindent_lines(doc, std::move(lines), false);
    return std::nullopt;
}

}  // namespace

namespace format {

// Nodes refer to each other by index because indices stay valid when the vector grows, while
// references to its elements may not.
std::size_t push_node(FormatContext& ctx, FormatNode node) {
    ctx.nodes.push_back(std::move(node));
    return ctx.nodes.size() - 1;
}

// Comments are passed over, so positions in the result count data only: index 0 is the head even
// when a comment stands before it.
std::vector<std::size_t> collect_children(const FormatList& list) {
    std::vector<std::size_t> out;
    for (const FormatEntry& e : list.entries)
        if (const auto* c = std::get_if<FormatChild>(&e)) out.push_back(c->node);
    return out;
}

std::string chars_to_string(std::u32string_view chars, std::uint64_t start, std::uint64_t end) {
    return sexp::chars_to_string(chars, start, end);
}

std::expected<BuiltNode, FormatRefusal> build_layout(FormatContext& ctx, std::size_t index, bool quoted) {
    return build(ctx, index, quoted, 0);
}

RenderedText render_layout(FormatContext& ctx, std::size_t node, std::uint64_t column, std::uint64_t trailing,
                           bool clause) {
    const std::string_view text = render(ctx, node, column, trailing, clause);
    // Atoms are not put in the cache, so their text is copied. A list has just been stored under
    // this very key, which is why the lookup cannot fail.
    if (as_atom(ctx, node)) return std::make_shared<const std::string>(text);
    return ctx.cache.at(RenderKey{node, column, trailing, clause});
}

std::uint64_t map_offset(std::u32string_view old_text, std::u32string_view new_text, std::uint64_t offset) {
    return map_sorted_offsets(old_text, new_text, {offset}).front();
}

std::size_t reindent_with_style_guide(Document& doc, std::uint64_t line_width) {
    std::uint64_t lookups = 0, hits = 0;
    return reindent_with_style_guide(doc, line_width, lookups, hits);
}

std::size_t reindent_with_style_guide(Document& doc, std::uint64_t line_width, std::uint64_t& cache_lookups,
                                      std::uint64_t& cache_hits) {
    // A refusal comes out as 0 here, the same as a run that left no form behind. Callers that must
    // tell them apart use the checked variant.
    return checked_reindent_with_style_guide(doc, line_width, cache_lookups, cache_hits).value_or(0);
}

std::expected<std::size_t, std::string> checked_reindent_with_style_guide(Document& doc, std::uint64_t line_width) {
    std::uint64_t lookups = 0, hits = 0;
    return checked_reindent_with_style_guide(doc, line_width, lookups, hits);
}

std::expected<std::size_t, std::string> checked_reindent_with_style_guide(Document& doc, std::uint64_t line_width,
                                                                          std::uint64_t& cache_lookups,
                                                                          std::uint64_t& cache_hits) {
    // The views in the context refer to this snapshot and to the copied text. No edit is applied
    // until every form has been handled, so the offsets collected in the loop stay true to the
    // buffer.
    const std::shared_ptr<const TokenStore> tokens_ref = doc.token_snapshot();
    const TokenView toks(*tokens_ref);
    // The whole text, for this run only: forms are rendered and compared
    // against it, and carets are carried from it to the new text.
    const std::u32string whole = doc.buffer.rope.to_chars();
    const std::u32string_view chars(whole);
    FormatContext ctx;
    ctx.chars = chars;
    ctx.tokens = toks;
    ctx.line_width = line_width;

    // Counts the forms that could not be laid out: stray close brackets, unfinished or malformed
    // forms, and results that lex differently. Forms skipped because they share a line, contain a
    // token with a line break or hold an at-expression are not counted.
    std::size_t left = 0;
    std::vector<Edit> edits;
    std::uint64_t new_size = chars.size();
    std::size_t i = 0;
    while (i < toks.size()) {
        const TokenKind kind = toks[i].kind;
        if (kind == TokenKind::Close) {
            ++left;
            ++i;
            continue;
        }
        if (kind != TokenKind::DatumComment && kind != TokenKind::Open && kind != TokenKind::QuotePrefix) {
            ++i;
            continue;
        }
        const auto end = sexp::next_datum_end(toks, i);
        // Without an end for this datum there is no telling where the next form starts, so the
        // layout stops here. Edits for earlier forms are still applied.
        if (!end) {
            ++left;
            break;
        }
        const std::size_t first = i;
        const std::size_t last = std::max(*end, i + 1);
        i = last;
        const std::uint64_t start = toks[first].start, stop = toks[last - 1].end;
        if (!owns_its_lines(chars, start, stop)) continue;
        bool broken = false, unsuited = false;
        for (std::size_t k = first; k < last; ++k) {
            if (toks[k].kind == TokenKind::Invalid || toks[k].mismatch) broken = true;
            if (contains_line_break(chars, toks[k]) || is_at_expression(chars, toks[k])) unsuited = true;
        }
        if (broken) {
            ++left;
            continue;
        }
        if (unsuited) continue;
        // No later form asks for an earlier form's nodes.
        ctx.cache.clear();
        const auto built = build_layout(ctx, first, false);
        if (!built) {
            if (!built.error().leave_alone) ++left;
            continue;
        }
        // The break of the line the form starts on serves for lines the old form did not have.
        const std::u32string own = utf8::decode(doc.buffer.line_break(doc.buffer.char_to_line(start)));
        const std::u32string text_chars =
            with_old_breaks(chars.substr(start, stop - start), utf8::decode(render(ctx, built->node, 0, 0, false)), own);
        if (!same_tokens(chars, toks, first, last, text_chars)) {
            ++left;
            continue;
        }
        // A form already laid out this way yields no edit, so formatting again adds no layout
        // change to undo.
        if (text_chars == chars.substr(start, stop - start)) continue;
        // The difference wraps when the form shrinks, but the sum is still right: going from 10
        // characters to 8 adds 2 less than 2^64, which takes 2 away. A refusal on the next line
        // returns before anything in the document has changed.
        new_size += text_chars.size() - (stop - start);
        if (auto refusal = document::growth_refusal(chars.size(), new_size)) return std::unexpected(*refusal);
        edits.push_back(Edit{utf8::encode(text_chars), start, stop});
    }
    cache_lookups = ctx.cache_lookups;
    cache_hits = ctx.cache_hits;

    const bool edited = !edits.empty();
    doc.buffer.begin_undo_group();
    if (edited) {
        std::u32string new_text;
        new_text.reserve(chars.size());
        std::uint64_t at = 0;
        for (const Edit& e : edits) {
            // The loop met the forms in text order and each starts after the one before it, so the
            // unchanged text between edits can be copied in one pass. The result is needed here to
            // place the carets before the buffer itself changes.
            new_text.append(chars.substr(at, e.start - at));
            new_text += utf8::decode(e.text);
            at = e.end;
        }
        new_text.append(chars.substr(at));

        Selection sel = doc.buffer.selection;
        std::vector<std::uint64_t> offsets;
        for (const SelectionRange& r : sel.ranges) {
            offsets.push_back(r.anchor);
            offsets.push_back(r.head);
        }
        std::sort(offsets.begin(), offsets.end());
        offsets.erase(std::unique(offsets.begin(), offsets.end()), offsets.end());
        const std::vector<std::uint64_t> mapped = map_sorted_offsets(chars, new_text, offsets);
        // Each anchor and head was put into `offsets`, so the search finds the exact value, and
        // its index is also that of the mapped position.
        const auto carry = [&](std::uint64_t o) {
            return mapped[std::lower_bound(offsets.begin(), offsets.end(), o) - offsets.begin()];
        };
        for (SelectionRange& r : sel.ranges) r = SelectionRange{carry(r.anchor), carry(r.head)};
        document::apply_batch(doc, std::move(edits), std::move(sel), UndoKind::Other);
    }
    // Runs on the text after the layout, including the forms that were skipped. Forms were
    // rendered as if at column 0 and the white space before them is not part of their edits, so
    // the indentation of their first lines is settled here.
    const auto refusal = reindent_outside_tokens(doc);
    doc.buffer.end_undo_group();
    if (refusal) {
        // The layout's edits are one undo step of their own, since the
        // reindent made none: taking it back leaves the text as it was.
        if (edited) {
            doc.buffer.undo();
            // Undoing would leave the withdrawn layout ready to be redone.
            doc.buffer.redo_stack.clear();
        }
        return std::unexpected(*refusal);
    }
    return left;
}

}  // namespace format
}  // namespace nv
