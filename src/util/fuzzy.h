#pragma once

// Two tools: the completion list's scorer (how well a typed prefix fits one
// word), and the palette's filters, which rank a list of texts against a
// pattern the user types (atoms split at spaces; ! negates, ^ anchors at
// the start, ' asks for a substring, $ anchors at the end).

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace nv::fuzzy {

// None when the query's chars do not all occur in the candidate, in order.
// Both are compared lower-cased (the full Unicode mapping, char by char). A
// candidate starting with the query scores 1000 less its length; otherwise
// each matched char scores 30 at the start or after one of ! * - / : > ?,
// 15 right after the previous matched char, else 5, less the candidate's
// length. An empty query matches with 0.
std::optional<std::int64_t> score(std::string_view query, std::string_view candidate);

// The chars of a text lower-cased as score() compares them.
std::u32string lower_chars(std::string_view text);

// One item that passed a filter: its index in the list passed in, the sum
// of its atoms' scores, and the matched grapheme positions, ascending.
struct FuzzyMatch {
    std::uint32_t index = 0;
    std::uint32_t score = 0;
    std::vector<std::uint32_t> positions;
    bool operator==(const FuzzyMatch&) const = default;
};

// A theme picker row: the name is matched, the source label is not.
struct ThemeLabel {
    std::string name;
    std::string source;
};

// The palette's matcher: the scoring tables and scratch memory reused for
// every item and every call, and the buffer into which a non-ASCII text is
// converted (one entry per grapheme cluster). Set up for paths: "/" and "\"
// are delimiters, and a prefix match is not preferred over others.
class Matcher {
public:
    Matcher();
    ~Matcher();
    Matcher(Matcher&&) noexcept;
    Matcher& operator=(Matcher&&) noexcept;

    struct Scratch;
    Scratch& scratch() { return *scratch_; }

private:
    std::unique_ptr<Scratch> scratch_;
};

// Each returns every item the query matches, best first; equal scores keep
// the input order. An empty pattern (no atoms) passes every item with 0.
std::vector<FuzzyMatch> filter_symbols(Matcher& m, std::string_view query, std::vector<std::string_view> items);
std::vector<FuzzyMatch> filter_labels(Matcher& m, std::string_view query, std::span<const std::string> items);
std::vector<FuzzyMatch> filter_themes(Matcher& m, std::string_view query, std::span<const ThemeLabel> items);

// A stretch of a shown text, in bytes, marked when it holds matched
// graphemes. The filters count positions in grapheme clusters, so a mark
// or an emoji's modifier before a match must not shift the marks.
struct MarkedSpan {
    std::size_t begin = 0, end = 0;
    bool marked = false;
    bool operator==(const MarkedSpan&) const = default;
};
// `positions` ascending, as the filters give them; positions past the end
// are ignored.
std::vector<MarkedSpan> marked_spans(std::string_view text, std::span<const std::uint32_t> positions);

}  // namespace nv::fuzzy
