#pragma once

// A small, forgiving reader of program text for the visualizer's
// explanations: it never fails, evaluates nothing, and gives every datum
// its half-open character span, so data can be matched with the positions a
// recording reports. Numbers, symbols, characters and quoted data are all
// atoms keeping their source text.
//
// The reader works without recursion: deeply nested or deeply quoted text
// cannot exhaust the stack. Lists nested deeper than `kMaxDepth` are read
// flat into the list at that depth.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nv::visualizer::sexp {

inline constexpr std::size_t kMaxDepth = 10'000;

struct SexpNode {
    enum class Kind : unsigned char { atom, list };
    Kind kind = Kind::atom;
    std::string text;  // atom: the characters from start to end, as UTF-8
    std::vector<SexpNode> items;  // list: the data inside, in order
    std::size_t start = 0;
    // A list's end is just after its closing bracket, or the end of the
    // text when it is not closed.
    std::size_t end = 0;

    SexpNode() = default;
    SexpNode(const SexpNode&) = default;
    SexpNode(SexpNode&&) noexcept = default;
    SexpNode& operator=(const SexpNode&) = default;
    SexpNode& operator=(SexpNode&&) noexcept = default;
    ~SexpNode();

    bool is_atom() const { return kind == Kind::atom; }
    bool is_list() const { return kind == Kind::list; }
};

// Past white space, line, block and datum comments.
std::size_t skip_blank(std::u32string_view chars, std::size_t pos);

// One datum after the blanks at `pos`, leaving `pos` just after it; none at
// the end of the text or before a closing bracket (not consumed).
std::optional<SexpNode> parse_datum(std::u32string_view chars, std::size_t& pos);

// Every top-level datum; stray closing brackets are passed over.
std::vector<SexpNode> parse_all(std::u32string_view chars);

// The chain from the outermost node down to the node spanning exactly
// start..end; empty when there is none.
std::vector<const SexpNode*> path_to_span(const std::vector<SexpNode>& nodes, std::size_t start, std::size_t end);

// The datum as text: lists in round brackets with single spaces between
// their items, atoms as written.
std::string node_text(const SexpNode& node);

}  // namespace nv::visualizer::sexp
