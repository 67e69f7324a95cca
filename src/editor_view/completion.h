#pragma once

// Identifier completion: the prefix before the caret, the words of the
// document near it and of the language, ranked by the fuzzy scorer, and the
// rows of the open list.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "editor/buffer.h"
#include "editor/lexer.h"
#include "editor/token_store.h"
#include "kit/color.h"
#include "kit/painter.h"

namespace nv {
class EditorView;
struct EditorOptions;
struct CompletionRow;
namespace kit {
class GuiContext;
}  // namespace kit

namespace view {

// Tokens scanned on each side of the caret for document words.
inline constexpr std::size_t kCompletionTokenWindow = 4000;
// Rows the list holds at most.
inline constexpr std::size_t kCompletionRows = 60;
// Document words rank this much above words of the language.
inline constexpr std::int64_t kLocalBonus = 30;

// The distinct texts (sorted by bytes) of the symbol tokens within the
// token window around `anchor`, leaving out the token starting at it.
std::vector<std::string> collect_completion_words(TokenView tokens, std::uint64_t anchor,
                                                  const Buffer& buffer);

// The ranked rows for `prefix`: document words (local) before server words,
// each scored, best first, each text once, at most 60.
std::vector<CompletionRow> rank_completions(std::string_view prefix, const std::vector<std::string>& local_words,
                                            const std::vector<std::string>& server_words);

// The first row drawn when `visible` rows show and row `selected` must be
// among them.
std::size_t first_visible_row(std::size_t rows, std::size_t selected, std::size_t visible);

struct CompletionListStyle {
    float width = 300;
    float row_height = 26;
    std::size_t visible_rows = 10;
    kit::Rgba hover, selected;
};

// Draws the visible rows of the open list with its top-left at `origin`;
// returns a row the pointer chose this frame.
std::optional<std::size_t> completion_list_rows(EditorView& view, kit::GuiContext& gui, kit::Painter& painter,
                                                ImVec2 origin, const CompletionListStyle& style,
                                                const EditorOptions& options);

}  // namespace view
}  // namespace nv
