#include "visualizer/sexp.h"

#include <algorithm>

#include "util/utf8.h"

namespace nv::visualizer::sexp {

namespace {

bool is_white(char32_t c) {
    if (c <= 0x20) return c == 0x20 || (c >= 0x09 && c <= 0x0D);
    if (c < 0x85) return false;
    return c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 ||
           c == 0x202F || c == 0x205F || c == 0x3000;
}

bool is_opener(char32_t c) { return c == U'(' || c == U'[' || c == U'{'; }
bool is_closer(char32_t c) { return c == U')' || c == U']' || c == U'}'; }
bool is_prefix(char32_t c) { return c == U'\'' || c == U'`' || c == U','; }

bool ends_atom(char32_t c) {
    return is_white(c) || c == U'"' || c == U';' || is_opener(c) || is_closer(c);
}

// White space, line comments and (nesting) block comments; stops at "#;".
std::size_t skip_plain_blank(std::u32string_view s, std::size_t pos) {
    const std::size_t n = s.size();
    while (pos < n) {
        char32_t c = s[pos];
        if (is_white(c)) {
            ++pos;
        } else if (c == U';') {
            while (pos < n && s[pos] != U'\n') ++pos;
        } else if (c == U'#' && pos + 1 < n && s[pos + 1] == U'|') {
            std::size_t depth = 0;
            while (pos < n) {
                if (s[pos] == U'#' && pos + 1 < n && s[pos + 1] == U'|') {
                    ++depth;
                    pos += 2;
                } else if (s[pos] == U'|' && pos + 1 < n && s[pos + 1] == U'#') {
                    pos += 2;
                    if (--depth == 0) break;
                } else {
                    ++pos;
                }
            }
        } else {
            break;
        }
    }
    return pos;
}

bool at_datum_comment(std::u32string_view s, std::size_t pos) {
    return pos + 1 < s.size() && s[pos] == U'#' && s[pos + 1] == U';';
}

// The end of the string, character or ordinary atom starting at `pos`.
std::size_t atom_end(std::u32string_view s, std::size_t pos) {
    const std::size_t n = s.size();
    if (s[pos] == U'"') {
        ++pos;
        while (pos < n) {
            if (s[pos] == U'\\') pos += 2;
            else if (s[pos++] == U'"') return pos;
            else continue;
        }
        return n;
    }
    if (s[pos] == U'#' && pos + 1 < n && s[pos + 1] == U'\\') pos = std::min(pos + 3, n);
    while (pos < n && !ends_atom(s[pos])) ++pos;
    return pos;
}

// Past the blanks and one datum without building it: what a datum comment
// drops and what a quote prefix spans. Lists, prefixes and datum comments
// waiting for their datum are kept on an explicit stack.
bool skip_datum(std::u32string_view s, std::size_t& pos) {
    enum class Wait : unsigned char { list, prefix, comment };
    std::vector<Wait> waits;
    const std::size_t n = s.size();
    // A datum ended: prefixes waiting for it end too; a comment drops it.
    auto ended = [&waits]() {
        while (!waits.empty() && waits.back() == Wait::prefix) waits.pop_back();
        if (waits.empty()) return true;
        if (waits.back() == Wait::comment) waits.pop_back();
        return false;
    };
    for (;;) {
        pos = skip_plain_blank(s, pos);
        if (at_datum_comment(s, pos)) {
            pos += 2;
            waits.push_back(Wait::comment);
            continue;
        }
        if (pos >= n || is_closer(s[pos])) {
            // Nothing follows: comments read nothing, a prefix ends bare,
            // the innermost list ends here.
            while (!waits.empty() && waits.back() == Wait::comment) waits.pop_back();
            if (waits.empty()) return false;
            if (waits.back() == Wait::list) {
                waits.pop_back();
                if (pos < n) ++pos;
            }
            if (ended()) return true;
            continue;
        }
        char32_t c = s[pos];
        if (is_opener(c)) {
            ++pos;
            waits.push_back(Wait::list);
        } else if (is_prefix(c)) {
            ++pos;
            if (pos < n && s[pos] == U'@') ++pos;
            waits.push_back(Wait::prefix);
        } else {
            pos = atom_end(s, pos);
            if (ended()) return true;
        }
    }
}

SexpNode atom(std::u32string_view s, std::size_t start, std::size_t end) {
    SexpNode node;
    node.start = start;
    node.end = end;
    // Most atoms are ASCII: copied byte by byte into the node's own string.
    std::string& text = node.text;
    text.resize(end - start);
    for (std::size_t i = start; i < end; ++i) {
        if (s[i] >= 0x80) {
            text.resize(i - start);
            text += utf8::encode(s.substr(i, end - i));
            return node;
        }
        text[i - start] = static_cast<char>(s[i]);
    }
    return node;
}

}  // namespace

SexpNode::~SexpNode() {
    if (items.empty()) return;
    // Ordinary trees are destroyed the ordinary way; only past some depth is
    // a tree taken apart level by level, so that destroying a deep one does
    // not recurse once per level.
    constexpr std::size_t kRecursiveDepth = 256;
    static thread_local std::size_t depth = 0;
    if (depth < kRecursiveDepth) {
        ++depth;
        items.clear();
        --depth;
        return;
    }
    std::vector<SexpNode> pending = std::move(items);
    while (!pending.empty()) {
        SexpNode last = std::move(pending.back());
        pending.pop_back();
        for (SexpNode& c : last.items) pending.push_back(std::move(c));
        last.items.clear();
    }
}

std::size_t skip_blank(std::u32string_view s, std::size_t pos) {
    for (;;) {
        pos = skip_plain_blank(s, pos);
        if (!at_datum_comment(s, pos)) return pos;
        pos += 2;
        skip_datum(s, pos);
    }
}

std::optional<SexpNode> parse_datum(std::u32string_view s, std::size_t& pos) {
    const std::size_t n = s.size();
    std::vector<SexpNode> open;
    // Brackets opened past the depth limit: their contents join the list
    // at the limit, and their closers are matched here.
    std::size_t flat = 0;
    auto add = [&open](SexpNode node) -> std::optional<SexpNode> {
        if (open.empty()) return node;
        open.back().items.push_back(std::move(node));
        return std::nullopt;
    };
    for (;;) {
        pos = skip_blank(s, pos);
        if (pos >= n || is_closer(s[pos])) {
            if (open.empty()) return std::nullopt;
            if (pos < n) {
                ++pos;
                if (flat > 0) {
                    --flat;
                    continue;
                }
            }
            SexpNode done = std::move(open.back());
            open.pop_back();
            done.end = pos;
            if (auto top = add(std::move(done))) return top;
            continue;
        }
        char32_t c = s[pos];
        if (is_opener(c)) {
            if (open.size() >= kMaxDepth) {
                ++flat;
            } else {
                SexpNode list;
                list.kind = SexpNode::Kind::list;
                list.start = pos;
                open.push_back(std::move(list));
            }
            ++pos;
            continue;
        }
        std::size_t start = pos;
        if (is_prefix(c)) {
            ++pos;
            if (pos < n && s[pos] == U'@') ++pos;
            skip_datum(s, pos);
        } else {
            pos = atom_end(s, pos);
        }
        if (auto top = add(atom(s, start, pos))) return top;
    }
}

std::vector<SexpNode> parse_all(std::u32string_view s) {
    std::vector<SexpNode> out;
    std::size_t pos = 0;
    for (;;) {
        pos = skip_blank(s, pos);
        if (pos >= s.size()) return out;
        if (auto d = parse_datum(s, pos)) out.push_back(std::move(*d));
        else ++pos;
    }
}

std::vector<const SexpNode*> path_to_span(const std::vector<SexpNode>& nodes, std::size_t start, std::size_t end) {
    std::vector<const SexpNode*> chain;
    const std::vector<SexpNode>* level = &nodes;
    for (;;) {
        const SexpNode* hit = nullptr;
        for (const SexpNode& node : *level) {
            if (node.start <= start && node.end >= end) {
                hit = &node;
                break;
            }
        }
        if (!hit) return {};
        chain.push_back(hit);
        if (hit->start == start && hit->end == end) return chain;
        if (hit->is_atom() || hit->items.empty()) return {};
        level = &hit->items;
    }
}

}  // namespace nv::visualizer::sexp

namespace nv::visualizer::sexp {

std::string node_text(const SexpNode& node) {
    // Without recursion, like the reader: a deeply nested datum is text too.
    std::string out;
    std::vector<std::pair<const SexpNode*, std::size_t>> open;
    const SexpNode* next = &node;
    for (;;) {
        if (next) {
            if (next->is_atom()) {
                out += next->text;
            } else {
                out += '(';
                open.emplace_back(next, 0);
            }
            next = nullptr;
        }
        if (open.empty()) return out;
        auto& [list, i] = open.back();
        if (i == list->items.size()) {
            out += ')';
            open.pop_back();
            continue;
        }
        if (i) out += ' ';
        next = &list->items[i++];
    }
}

}  // namespace nv::visualizer::sexp
