#pragma once

// The editor view's logic that needs no window: the decorations it keeps
// beside its document and how edits carry them, which diagnostics are shown,
// and the conversions between columns and points on a laid-out line. The
// widget fills these records and calls these functions each frame.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "editor/buffer.h"
#include "editor/char_reader.h"
#include "editor/lexer.h"
#include "editor/token_store.h"

namespace nv {

class Document;

enum class DiagnosticSeverity : std::uint8_t { Error = 0, Warning = 1 };

struct Diagnostic {
    // GUI clock seconds when first painted; drives the fade-in.
    std::optional<double> shown_since;
    std::string message;
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    DiagnosticSeverity severity = DiagnosticSeverity::Error;
    // Check Syntax results: hidden while edited inside, kept across overlapping edits.
    bool hide_while_editing = false;
    bool operator==(const Diagnostic&) const = default;
};

struct TestResult {
    std::string message;  // empty for a passing test
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    bool failed = false;
    bool operator==(const TestResult&) const = default;
};

// A coloured range set by the Racket side (run error, debugger pause, visualizer).
struct Mark {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    std::uint8_t kind = 0;
    bool operator==(const Mark&) const = default;
};

struct InlineNote {
    std::string text;
    std::uint64_t offset = 0;
    bool flag = false;
    bool operator==(const InlineNote&) const = default;
};

// The view's own arrow kinds, numbered as the language server's; kept in
// the view's namespace so both can be used side by side.
namespace view {
enum class ArrowKind : std::uint8_t { Lexical = 0, Imported = 1, Tail = 2 };
}

struct BindingArrow {
    std::uint64_t from_start = 0, from_end = 0;
    std::uint64_t to_start = 0, to_end = 0;
    view::ArrowKind kind = view::ArrowKind::Lexical;
    bool operator==(const BindingArrow&) const = default;
};

struct SyntaxTooltip {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    std::string text;
    bool operator==(const SyntaxTooltip&) const = default;
};

struct CharRange {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    bool operator==(const CharRange&) const = default;
};

// A range whose documentation lives at `url`.
struct DocLinkRange {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    std::string url;
    bool operator==(const DocLinkRange&) const = default;
};

struct SyntaxOverlay {
    std::vector<BindingArrow> arrows;
    std::vector<SyntaxTooltip> tooltips;
    std::vector<CharRange> unused_ranges;
    std::vector<DocLinkRange> doc_links;
    bool operator==(const SyntaxOverlay&) const = default;
};

struct BlueBox {
    std::uint64_t offset = 0;
    std::vector<std::string> lines;
    bool operator==(const BlueBox&) const = default;
};

// Every position an editor view keeps beside its document.
struct ViewDecorations {
    std::vector<Diagnostic> diagnostics;
    std::vector<TestResult> test_results;
    std::vector<Mark> marks;
    std::optional<SyntaxOverlay> syntax_overlay;
    std::optional<BlueBox> bluebox;
    std::vector<InlineNote> inline_notes;
    // Where the primary caret was when the text last changed.
    std::optional<std::uint64_t> editing_at;
};

// The keep mask, computed at most once per frame and text revision; every
// consumer of one frame reads the same flags.
class DiagnosticFilter {
public:
    // Recomputes when the frame, the revision, editing_at or the list changed.
    void refresh(std::uint64_t frame, std::uint64_t revision, const ViewDecorations& decorations);
    // Whether diagnostics[i] is shown; false for an index the mask lacks.
    bool keep_diagnostic(std::size_t i) const { return i < mask_.size() && mask_[i]; }
    const std::vector<bool>& mask() const { return mask_; }

private:
    struct Key {
        std::uint64_t frame = 0;
        std::uint64_t revision = 0;
        std::optional<std::uint64_t> editing_at;
        std::size_t count = 0;
        const void* data = nullptr;
        bool operator==(const Key&) const = default;
    };
    std::optional<Key> key_;
    std::vector<bool> mask_;
};

// What the frame observed, for updating editing_at after the input.
struct EditingFrame {
    bool text_changed = false;       // the revision moved during the input
    bool focused = false;            // the view holds keyboard focus
    bool selection_changed = false;  // ranges or primary differ from the frame start
    std::uint64_t caret = 0;         // head of the primary range
};

// Per-frame constants of the conversions, in screen points.
struct GeometryFrame {
    float text_start_x = 0;
    float text_top_y = 0;
    float scroll_x = 0;
    float scroll_y = 0;
    float row_height = 1;
    float char_width = 1;
};

// A stretch of a long line laid out on its own.
struct LinePiece {
    // One x per char boundary: first 0, last the piece's width.
    std::shared_ptr<const std::vector<float>> xs;
    std::uint64_t start = 0;  // columns [start, end) of the line
    std::uint64_t end = 0;
    float x = 0;  // left edge from the text start
    float width = 0;
};

struct LongLineLayout {
    std::vector<LinePiece> pieces;
    float total_width = 0;
};

// How one line is laid out this frame: in pieces, as one row whose boundary
// xs are known (one per char boundary, first 0), or neither (monospaced).
struct LineShape {
    const LongLineLayout* long_line = nullptr;
    const std::vector<float>* row_xs = nullptr;
};

// (left, top, right, bottom) in screen points.
struct ScreenRect {
    float left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const ScreenRect&) const = default;
};

// What the sideways scroll range depends on.
struct OverflowInput {
    float char_width = 1;
    float font_size = 14;
    float area_right = 0;
    float text_start_x = 0;
    std::uint64_t longest_line = 0;
    struct NotedLine {
        std::uint64_t length = 0;      // chars without the break
        std::uint64_t note_chars = 0;  // chars of all notes on the line
        std::uint64_t notes = 0;       // number of notes on the line
    };
    std::vector<NotedLine> noted_lines;
    float widest_long_line = 0;
};

class Rope;

namespace view {

// ---- Carrying positions through edits ----
// An offset at a replaced char moves to the replacement's start; an
// insertion exactly at the offset stays after it.
std::uint64_t shift_start(std::uint64_t x, const TextChange& change);
// An offset at a replaced char moves past the replacement; an insertion
// exactly at the offset moves it along.
std::uint64_t shift_end(std::uint64_t x, const TextChange& change);
// Start by the start rule, end by the end rule, end never below start.
void shift_range(std::uint64_t& start, std::uint64_t& end, const TextChange& change);
// [start, end) shares text with the replaced chars; an insertion only
// overlaps when strictly inside.
bool overlaps(std::uint64_t start, std::uint64_t end, const TextChange& change);
// Drops the entries an edit destroys and shifts everything else.
void apply_change(ViewDecorations& decorations, const TextChange& change);
// Takes the document's pending changes and applies them in order.
void shift_marks(ViewDecorations& decorations, Document& doc);

// ---- Which diagnostics are shown ----
// The text up to the first line feed, without a carriage return before it.
std::string_view first_line(std::string_view message);
// Hidden because the user is editing inside it.
bool hidden_while_editing(const Diagnostic& d, std::optional<std::uint64_t> editing_at);
// One flag per diagnostic: shown unless hidden while editing or a repeat of
// an earlier shown-or-repeated diagnostic (same range, severity and first
// line). Linear in the number of diagnostics.
std::vector<bool> keep_mask(std::span<const Diagnostic> diagnostics,
                            std::optional<std::uint64_t> editing_at);

// The new editing_at: set at the caret after an edit; otherwise kept while the
// caret stays inside the outermost form around it, cleared on focus loss.
std::optional<std::uint64_t> next_editing_at(std::optional<std::uint64_t> editing_at,
                                             const EditingFrame& frame, const Document& doc);

// ---- Line geometry ----
// Splits a line into pieces of at most piece_chars chars, x positions summed
// from the per-char advance widths.
LongLineLayout layout_from_advances(std::span<const float> advances, std::size_t piece_chars);

// Lines longer than this are laid out in pieces.
inline constexpr std::uint64_t kLongLineChars = 4096;
inline bool uses_pieces(std::uint64_t line_length) { return line_length > kLongLineChars; }
// Char ranges of the pieces of a long line: each ends at the first grapheme
// boundary at or after a multiple of byte_budget bytes of its UTF-8 text,
// the last at the line end. Pieces never split a grapheme cluster.
std::vector<CharRange> cut_pieces(std::u32string_view line, std::size_t byte_budget);
// Whether a piece needs a display layout: it is (partly) in view, or a
// selection end lies on it (ends included). Offsets are columns of the line.
bool piece_needs_display(const LinePiece& piece, float scroll_x, float area_width,
                         std::span<const SelectionRange> ranges, std::uint64_t line_start);

// Width an inline image is shown at, and the extra letter spacing that makes
// its placeholder space advance by that width plus 4.
float image_display_width(float width_px, float height_px, float row_height, float char_width);
float image_letter_spacing(float display_width, float char_width);

// How far the text can scroll sideways: the widest line (inline notes
// included, in char widths) or long line (in points) past the visible width.
float horizontal_overflow(const OverflowInput& in);

// Local x (from the text start) of a column of a long line.
float long_line_x(const LongLineLayout& layout, std::uint64_t column);
// Column of a long line under local x gx (>= 0).
std::uint64_t long_line_column(const LongLineLayout& layout, float gx);
// Index of the x nearest to px; the earlier one on a tie.
std::size_t nearest_boundary(std::span<const float> xs, float px);

// Screen x of a local x, and local x of a screen x.
float screen_x(const GeometryFrame& g, float local_x);
float local_x(const GeometryFrame& g, float x);
// Column under local x lx on a monospaced line.
std::uint64_t monospace_column(float lx, float char_width);
// The line under screen y: line_tops when given (wrapped rows), else fixed rows;
// clamped to [0, line_count - 1].
std::uint64_t line_at_y(const GeometryFrame& g, std::span<const float> line_tops, float y,
                        std::uint64_t line_count);

// Screen x of a column of a line.
float x_for_column(const GeometryFrame& g, LineShape shape, std::uint64_t column);
// Column under screen x on a line (not clamped to the line's length).
std::uint64_t column_at_x(const GeometryFrame& g, LineShape shape, float x);
// Top of a line in screen y (fixed rows unless line_tops has the line).
float line_top_y(const GeometryFrame& g, std::span<const float> line_tops, std::uint64_t line);
// Length of a line without its break.
std::uint64_t line_length(const Rope& text, std::uint64_t line);
// The char offset under a screen point: below the text lands on the last
// line, right of a line's end at its end, left of the text at its start.
std::uint64_t hit_test(const GeometryFrame& g, const Rope& text, std::span<const float> line_tops,
                       const std::function<LineShape(std::uint64_t)>& shape_of, float x, float y);
// The rectangle of columns [s, e) of a line of fixed rows.
ScreenRect range_rect_in_line(const GeometryFrame& g, LineShape shape, std::uint64_t line,
                              std::uint64_t s, std::uint64_t e);
// The filled rectangles that paint chars [start, end) on lines [first, last]:
// continued lines show half a char past their end; slivers under a point
// are skipped, except for an empty range.
std::vector<ScreenRect> range_rects(const GeometryFrame& g, const Rope& text,
                                    const std::function<LineShape(std::uint64_t)>& shape_of,
                                    std::uint64_t start, std::uint64_t end, std::uint64_t first,
                                    std::uint64_t last);
// Where a caret at `head` lands n lines away in a code view, keeping goal_column.
std::uint64_t vertical_target(const Rope& text, std::uint64_t head, std::uint64_t goal_column,
                              std::int64_t n);
// Whether a REPL input is ready to submit: something typed, every open
// bracket closed, no unterminated string or block comment last, and only
// white space after the caret.
bool input_is_complete(const CharReader& chars, TokenView tokens, std::uint64_t caret);

// The span a diagnostic is underlined over: at least one char, and only on
// the first line, without trailing white space, when it spans several lines.
std::pair<std::uint64_t, std::uint64_t> displayed_span(const CharReader& chars, std::uint64_t s,
                                                       std::uint64_t e);

// Index of the first token ending after o, and that token when it contains o.
std::pair<std::size_t, std::optional<Token>> token_at_offset(TokenView tokens,
                                                             std::uint64_t o);

}  // namespace view
}  // namespace nv
