/*
 * Turns the token stream into a list of definitions, modules and tests. Document::outline visits
 * the top-level brackets and hands each to outline_from_form, which classifies the head symbol,
 * picks a name and descends into modules. Alongside the items it gathers the text spans each
 * decision rested on. Items and spans are stored together with the buffer revision they were built
 * from, and the list is reused while that revision stands.
 */
#include "editor/outline.h"

#include <string_view>

#include "editor/document.h"
#include "util/utf8.h"

namespace nv {
namespace {

// Longest test name shown whole; longer ones are cut to one less plus "…".
constexpr std::size_t kMaxTestName = 48;

bool significant(const Token& t) {
    return t.kind != TokenKind::LineComment && t.kind != TokenKind::BlockComment;
}

// The search starts strictly after the given index, so passing a bracket or a head finds what
// follows it, past any comments in between.
std::optional<std::size_t> next_significant(TokenView toks, std::size_t after) {
    for (std::size_t i = after + 1; i < toks.size(); ++i)
        if (significant(toks[i])) return i;
    return std::nullopt;
}

std::optional<OutlineKind> classify_head(std::u32string_view head) {
    using namespace std::string_view_literals;
    static constexpr std::u32string_view function_or_value[] = {
        U"define"sv, U"define/public"sv, U"define/private"sv, U"define/contract"sv, U"define/override"sv};
    static constexpr std::u32string_view syntax[] = {U"define-syntax"sv, U"define-syntax-rule"sv,
                                                     U"define-simple-macro"sv, U"define-syntax-parser"sv};
    static constexpr std::u32string_view structure[] = {U"struct"sv, U"define-struct"sv, U"define-type"sv,
                                                        U"define-datatype"sv, U"define-record-procedures"sv};
    static constexpr std::u32string_view module[] = {U"module"sv, U"module+"sv, U"module*"sv};
    static constexpr std::u32string_view test[] = {
        U"test-case"sv,   U"check-expect"sv, U"check-within"sv,    U"check-equal?"sv,   U"check-random"sv,
        U"check-error"sv, U"check-range"sv,  U"check-satisfied"sv, U"check-member-of"sv};
    auto in = [&](const auto& list) {
        for (std::u32string_view s : list)
            if (s == head) return true;
        return false;
    };
    if (in(function_or_value)) return OutlineKind::Function;  // refined by the caller
    if (in(syntax)) return OutlineKind::Syntax;
    if (in(structure)) return OutlineKind::Structure;
    if (in(module)) return OutlineKind::Module;
    if (in(test)) return OutlineKind::Test;
    // Catches other defining heads, such as define-values. It must come after the lists, since
    // define-syntax and define-struct share the prefix. A head shorter than six characters just
    // compares unequal.
    if (head.substr(0, 6) == U"define") return OutlineKind::Value;
    return std::nullopt;
}

// The form's text with white-space runs folded to one space, trimmed.
std::string test_name(std::u32string_view form) {
    std::u32string out;
    bool pending_space = false;
    for (char32_t c : form) {
        if (document::is_white_space(c)) {
            // Leading blanks set nothing because the output is still empty, and trailing ones are
            // never written because a space is added only before the next character.
            pending_space = !out.empty();
            continue;
        }
        if (pending_space) out.push_back(U' ');
        pending_space = false;
        out.push_back(c);
    }
    // Lengths are in characters and the cut precedes encoding, so no UTF-8 sequence is split. A
    // form of 60 characters keeps 47 and gains the ellipsis, 48 in all.
    if (out.size() > kMaxTestName) {
        out.resize(kMaxTestName - 1);
        out.push_back(U'\u2026');
    }
    return utf8::encode(out);
}

}  // namespace

namespace document {

void outline_from_form(const Document& doc, std::size_t open, std::vector<OutlineItem>& items,
                       std::vector<OutlineSpan>& spans, std::uint64_t depth) {
    const TokenView toks = doc.token_view();
    const CharReader text = doc.char_reader();
    const Token bracket = toks[open];

    std::uint64_t span_end = text.size();
    std::size_t at = open;
    // The head, the token after it and a name behind an opening bracket are at most three tokens.
    // For "(define (f x) 1)" they are define, the bracket and f, giving the span 0-10. The text's
    // end stays only when no such token follows.
    for (int k = 0; k < 3; ++k) {
        const auto next = next_significant(toks, at);
        if (!next) break;
        at = *next;
        span_end = toks[at].end;
    }
    // Recorded before the early returns, so a form that yields no item still leaves the span that
    // ruled it out.
    spans.emplace_back(bracket.start, span_end);

    const auto head = next_significant(toks, open);
    if (!head || toks[*head].kind != TokenKind::Symbol) return;
    const auto first = next_significant(toks, *head);
    if (!first) return;
    std::optional<std::size_t> name = first;
    // In "(define (f x) 1)" the name sits one token deeper, behind the bracket of the header.
    if (toks[*first].kind == TokenKind::Open) name = next_significant(toks, *first);
    if (!name) return;

    const Token h = toks[*head];
    auto kind = classify_head(text.substr(h.start, h.end - h.start));
    if (!kind) return;
    // "(define x 1)" has no bracket after the head and becomes a Value, while "(define (f x) 1)"
    // stays a Function.
    if (*kind == OutlineKind::Function && toks[*first].kind != TokenKind::Open) kind = OutlineKind::Value;

    const Token nt = toks[*name];
    OutlineItem item;
    item.start = bracket.start;
    item.name_start = nt.start;
    item.depth = depth;
    item.kind = *kind;
    if (*kind == OutlineKind::Test) {
        // An unclosed test form has no known end, so only its opening bracket is used as text.
        const std::uint64_t form_end = bracket.has_partner() ? toks[bracket.partner].end : bracket.end;
        item.name = test_name(text.substr(bracket.start, form_end - bracket.start));
        // A test is named by its whole text, so the decision depends on the whole form and not
        // just its first tokens.
        spans.emplace_back(bracket.start, form_end);
    } else {
        item.name = utf8::encode(text.substr(nt.start, nt.end - nt.start));
    }
    items.push_back(std::move(item));

    // The partner index bounds the loop below, so an unclosed module is listed but not entered.
    if (*kind != OutlineKind::Module || !bracket.has_partner()) return;
    for (std::size_t i = *head + 1; i < bracket.partner;) {
        const Token t = toks[i];
        // Token depth limits this to direct subforms; the separate outline depth passed on counts
        // only enclosing modules.
        if (t.kind == TokenKind::Open && t.depth == bracket.depth + 1) {
            outline_from_form(doc, i, items, spans, depth + 1);
            if (t.has_partner()) {
                i = t.partner + 1;
                continue;
            }
        }
        ++i;
    }
}

}  // namespace document

std::shared_ptr<const std::vector<OutlineItem>> Document::outline() {
    // Relexing first may carry the cached outline through the latest edit.
    const TokenView toks = token_view();
    if (outline_cache && outline_revision == buffer.revision) return outline_cache;
    // A fresh vector is filled on each rebuild, so callers holding the earlier shared list keep it
    // unchanged.
    auto items = std::make_shared<std::vector<OutlineItem>>();
    std::vector<OutlineSpan> spans;
    for (std::size_t i = 0; i < toks.size();) {
        const Token t = toks[i];
        if (t.kind == TokenKind::Open && t.depth == 0) {
            document::outline_from_form(*this, i, *items, spans, 0);
            // Requiring the partner to lie ahead guarantees that the loop moves forward; otherwise
            // it steps by one token.
            if (t.has_partner() && t.partner > i) {
                i = t.partner + 1;
                continue;
            }
        }
        ++i;
    }
    outline_spans = std::move(spans);
    outline_cache = std::move(items);
    outline_revision = buffer.revision;
    return outline_cache;
}

}  // namespace nv
