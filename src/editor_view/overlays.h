#pragma once

// What the editor view makes of a Check Syntax result and of the pointer
// resting on a symbol: the other occurrences of the binding under the caret,
// binding arrows from a definition to its uses, the Ctrl-hover link
// underline, and the hover popup with diagnostics, tooltips and the blue box
// (the signature documentation, asked for once per hovered symbol).

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "editor/lexer.h"
#include "editor/token_store.h"
#include "editor/view_model.h"
#include "editor_view/editor_view.h"
#include "kit/painter.h"
#include "theme/theme.h"

namespace nv::overlays {

// Seconds the pointer rests before the lookup and the popup.
inline constexpr double kHoverDelay = 0.45;
// A move shorter than this keeps the rest going.
inline constexpr float kRestRadius = 3.0f;
inline constexpr std::size_t kMaxArrows = 64;
inline constexpr float kHoverBodyWidth = 560.0f;

// ---- Occurrences ----
// The ranges of the visible symbol tokens spelled exactly like chars
// [start, end), walking from the first token of line `first` while tokens
// start at or before `last_end`.
std::vector<CharRange> collect_identifier_ranges(TokenView tokens, const CharReader& chars,
                                                 std::uint64_t start, std::uint64_t end,
                                                 std::uint64_t first_start, std::uint64_t last_end);
// The occurrences to highlight for a lone caret at p: from the lexical
// arrows of the Check Syntax result when it has any, else from the symbol
// tokens of the visible lines. Fewer than two means nothing to highlight.
std::vector<CharRange> occurrence_ranges(const EditorView& view, TokenView tokens, std::uint64_t p);

// ---- Hover ----
// Where the rest began after the pointer is seen at p at time `now`.
std::optional<EditorHover> next_hover(const std::optional<EditorHover>& hover, ImVec2 p, double now);
// The token under the pointer, counted only within a point of its ends.
std::optional<Token> hovered_token(const EditorView& view, TokenView tokens, ImVec2 p);
// The arrows touching the hovered token's range, at most 64, in list order.
std::vector<BindingArrow> arrows_for(const SyntaxOverlay& overlay, const Token& token);

// An arrow arcing above its two ends, with its head pointing down at E.
struct ArrowPath {
    ImVec2 start, control1, control2, end;
    ImVec2 head_left, head_right;
};
ArrowPath arrow_path(ImVec2 s, ImVec2 e);

struct PopupEntry {
    Color color;
    std::string text;
    bool operator==(const PopupEntry&) const = default;
};
// The popup's entries for the hovered token: overlapping kept diagnostics,
// then the tooltips covering it (equal texts once).
std::vector<PopupEntry> hover_entries(const EditorView& view, const Token& token, const Theme& theme);

// Where a hover popup of `size` goes for the token at x on the row
// [row_top, row_top + row_height): below the row, moved left to stay inside
// `bounds`; above the row when it does not fit below. It never covers the row.
kit::Rect hover_popup_rect(ImVec2 size, float x, float row_top, float row_height, const kit::Rect& bounds);

// The token a popup describes and the area it must stay in.
struct PopupAnchor {
    float x = 0, row_top = 0, row_height = 0;
    kit::Rect bounds;
};
// Shows the hover popup, sized to its text and placed by
// `hover_popup_rect`, over everything the views paint; returns its rectangle.
kit::Rect popup_frame(kit::GuiContext& gui, const PopupAnchor& at, const Theme& theme,
                      std::span<const std::string> lines, std::span<const PopupEntry> entries, float font_size);

// Paints the occurrence highlight (the text-area layer after the marks).
void paint_occurrences(const EditorView& view, kit::Painter& painter, const EditorOptions& options);
// The hover layer: tracking, link underline, arrows, the delayed lookup and
// the popup.
void show_hover(EditorView& view, kit::GuiContext& gui, kit::Painter& painter, const EditorOptions& options);

}  // namespace nv::overlays
