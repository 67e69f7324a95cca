#pragma once

// Style-guide reformatter: each top-level form becomes a tree of layout nodes
// that records how every list wants to break, and the tree is then written
// within a line width, trying a few ways of breaking each list that does not
// fit on one line and keeping the one that overflows least.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "editor/lexer.h"
#include "editor/token_store.h"

namespace nv {

class Document;

// How a list breaks into lines, decided by its head.
enum class FormatKind : std::uint8_t { Plain, Body, Begin, Cond, Case };

struct FormatAtom {
    std::string text;
    bool keyword = false;  // a "#:" keyword
    bool symbol = false;
};

// One item inside a list.
struct FormatChild {
    std::size_t node = 0;
    bool blank_before = false;
};
struct FormatComment {
    std::string text;
    bool same_line = false;     // no line break since the previous item
    bool blank_before = false;  // two or more line breaks since the previous item
    bool line_comment = false;  // ";" comment, as opposed to a block comment
};
using FormatEntry = std::variant<FormatChild, FormatComment>;

struct FormatList {
    FormatKind kind = FormatKind::Plain;
    std::size_t distinguished = 0;  // parts kept on the first line with the head
    std::string prefix;             // quote and datum-comment marks before the bracket
    std::string open;
    std::string close;
    std::vector<FormatEntry> entries;
    std::optional<std::string> one_line;  // none when the list must break
};

using FormatNode = std::variant<FormatAtom, FormatList>;

// Why a form was not turned into a tree: unsuited forms are left alone
// silently, malformed ones are counted.
struct FormatRefusal {
    bool leave_alone = false;
};

struct BuiltNode {
    std::size_t node = 0;
    std::size_t next = 0;  // token index just after the datum
};

struct RenderKey {
    std::size_t node = 0;
    std::uint64_t column = 0;
    std::uint64_t trailing = 0;
    bool clause = false;
    bool operator==(const RenderKey&) const = default;
};

struct RenderKeyHash {
    std::size_t operator()(const RenderKey& k) const noexcept {
        std::uint64_t h = k.node * 0x9E3779B97F4A7C15ull;
        h ^= (k.column + 0x632BE59BD9B4E019ull) * 0xBF58476D1CE4E5B9ull + (h << 6) + (h >> 2);
        h ^= (k.trailing * 2 + (k.clause ? 1 : 0)) * 0x94D049BB133111EBull + (h << 6) + (h >> 2);
        return static_cast<std::size_t>(h ^ (h >> 31));
    }
};

using RenderedText = std::shared_ptr<const std::string>;

// One run of the reformatter over one document.
struct FormatContext {
    std::vector<FormatNode> nodes;
    std::u32string_view chars;
    TokenView tokens;
    std::uint64_t line_width = 102;
    std::unordered_map<RenderKey, RenderedText, RenderKeyHash> cache;
    // Render-cache statistics, for measuring.
    std::uint64_t cache_lookups = 0;
    std::uint64_t cache_hits = 0;
};

// One way of breaking a list.
struct FormatCandidate {
    bool hanging = false;         // continuation lines under the first argument
    std::uint64_t indent = 0;     // continuation column in fixed mode
    bool clause = false;          // render node entries from clause_start on as clauses
    std::size_t clause_start = 0;
    std::size_t first_line = 1;   // node entries kept on the first line
};

namespace format {

inline constexpr std::uint64_t kDefaultLineWidth = 102;

// Builds the tree of the datum starting at token `index`; `quoted` is set
// inside quoted data, where no head is recognised.
std::expected<BuiltNode, FormatRefusal> build_layout(FormatContext& ctx, std::size_t index, bool quoted);
std::size_t push_node(FormatContext& ctx, FormatNode node);
std::vector<std::size_t> collect_children(const FormatList& list);
std::string chars_to_string(std::u32string_view chars, std::uint64_t start, std::uint64_t end);

// Writes node `node` whose first character stands at `column`, followed on its
// last line by `trailing` characters.
RenderedText render_layout(FormatContext& ctx, std::size_t node, std::uint64_t column, std::uint64_t trailing,
                           bool clause);

// Re-lays out every top-level form that can be formatted safely, carries the
// carets over, reindents every line, all as one undo step. Returns the number
// of forms left as they were because they were malformed or did not lex back
// to the same tokens.
std::size_t reindent_with_style_guide(Document& doc, std::uint64_t line_width);
// As above, also reporting the render-cache statistics of the run.
std::size_t reindent_with_style_guide(Document& doc, std::uint64_t line_width, std::uint64_t& cache_lookups,
                                      std::uint64_t& cache_hits);

// As above; a result past the reindenting size bound changes nothing and
// the refusal to show is returned.
std::expected<std::size_t, std::string> checked_reindent_with_style_guide(Document& doc, std::uint64_t line_width);
std::expected<std::size_t, std::string> checked_reindent_with_style_guide(Document& doc, std::uint64_t line_width,
                                                                          std::uint64_t& cache_lookups,
                                                                          std::uint64_t& cache_hits);

// The offset in `new_text` that corresponds to `offset` in `old_text`, the two
// differing only in white space.
std::uint64_t map_offset(std::u32string_view old_text, std::u32string_view new_text, std::uint64_t offset);

}  // namespace format
}  // namespace nv
