#pragma once

// Find and replace of an editor view: the matches of the query in the whole
// document, recomputed only when the query, a toggle or the text changed;
// stepping through them with wrap-around; replacing one or all of them as a
// single undo step each; and the floating find panel.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "editor/view_model.h"

namespace nv {
class EditorView;
struct EditorOptions;
namespace kit {
class GuiContext;
class Painter;
}  // namespace kit

namespace find {

// At most this many matches of a pattern are examined (empty ones count).
inline constexpr std::size_t kMaxMatches = 100'000;

struct Query {
    std::string text;
    bool match_case = false;
    bool use_regex = false;
    bool whole_word = false;
};

struct Result {
    std::vector<CharRange> matches;  // ascending, non-overlapping, never empty
    bool invalid = false;            // the pattern did not compile
};

// The pattern searched for: the query (escaped unless it is a regular
// expression), as group 1, between word delimiters with whole_word.
std::string pattern(const Query& q);

// Every match of the query in `text`, as char offsets. With whole_word the
// search resumes at the end of each word, so the delimiter after one word
// can stand before the next ("x x" finds both).
Result search(std::string_view text, const Query& q);

// The index of the first match starting at or after `start`, else the last
// (0 when there is none).
std::size_t current_after(const std::vector<CharRange>& matches, std::uint64_t start);

// The counter's text: "2 of 5", or "No results".
std::string counter_text(const std::vector<CharRange>& matches, std::size_t current);

}  // namespace find

namespace view {

// Turns a shortcut in glyph form ("⌘G") into the platform's text; set by
// the program (unset: shown as written).
std::function<std::string(std::string_view)>& shortcut_label_hook();

// The panel of a Code view while find_open; drawn among the popups.
void find_panel(EditorView& view, kit::GuiContext& gui, const EditorOptions& options);

}  // namespace view
}  // namespace nv
