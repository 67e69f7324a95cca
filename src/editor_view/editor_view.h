#pragma once

// The code-editor widget of one document (and of the REPL input): the
// document with its view state, drawn and driven once per frame by show().
// Requests that need the application (go to definition, save, REPL submit …)
// are queued in `events` for the owner to take after the call.

#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "config/settings.h"
#include "editor/document.h"
#include "editor/view_model.h"
#include "editor/vim/state.h"
#include "editor_view/scroll_bars.h"
#include "theme/theme.h"
#include "kit/context.h"
#include "kit/painter.h"
#include "kit/region.h"
#include "kit/text.h"

namespace nv {

// A document editor with gutter and sideways scrolling, or the soft-wrapped
// REPL input without either.
enum class EditorKind : std::uint8_t { Code = 0, Repl = 1 };
std::string_view debug_name(EditorKind kind);

// What every show() call is given.
struct EditorOptions {
    const Theme& theme;
    const Settings& settings;
    float font_size = 16.0f;  // points
    EditorKind kind = EditorKind::Code;
};

// Requests for the owner, performed after show() returns. The variant index
// is the request's kind number.
namespace editor_event {
struct GoToDefinition { std::uint64_t offset = 0; bool operator==(const GoToDefinition&) const = default; };
struct Rename { std::uint64_t offset = 0; bool operator==(const Rename&) const = default; };
struct Documentation { std::uint64_t offset = 0; bool operator==(const Documentation&) const = default; };
struct ToggleBreakpoint { std::uint64_t line = 0; bool operator==(const ToggleBreakpoint&) const = default; };
struct HoverLookup { std::uint64_t offset = 0; bool operator==(const HoverLookup&) const = default; };
// The head of the call around the caret: its name and where it starts.
struct SignatureLookup {
    std::string name;
    std::uint64_t start = 0;
    bool operator==(const SignatureLookup&) const = default;
};
struct SubmitInput { bool operator==(const SubmitInput&) const = default; };
struct HistoryPrevious { bool operator==(const HistoryPrevious&) const = default; };
struct HistoryNext { bool operator==(const HistoryNext&) const = default; };
struct EvaluateSelection { bool operator==(const EvaluateSelection&) const = default; };
struct ReindentWithStyleGuide { bool operator==(const ReindentWithStyleGuide&) const = default; };
struct Save { bool operator==(const Save&) const = default; };
struct Close { bool force = false; bool operator==(const Close&) const = default; };
// Runs the Command whose variant name is `name`.
struct RunCommand { std::string name; bool operator==(const RunCommand&) const = default; };
struct AppCommand {
    std::variant<Save, Close, RunCommand> command;
    bool operator==(const AppCommand&) const = default;
};
}  // namespace editor_event

using EditorEvent =
    std::variant<editor_event::GoToDefinition, editor_event::Rename, editor_event::Documentation,
                 editor_event::ToggleBreakpoint, editor_event::HoverLookup, editor_event::SignatureLookup,
                 editor_event::SubmitInput, editor_event::HistoryPrevious, editor_event::HistoryNext,
                 editor_event::EvaluateSelection, editor_event::ReindentWithStyleGuide,
                 editor_event::AppCommand>;
inline std::uint8_t event_kind(const EditorEvent& e) { return static_cast<std::uint8_t>(e.index()); }

// The Vim status-bar segments: the mode label, then the recording, the
// pending keys and the message, each in its colour.
struct VimStatusSegment {
    std::string text;
    Color color;
    bool operator==(const VimStatusSegment&) const = default;
};
struct VimStatus {
    VimStatusSegment label;
    std::vector<VimStatusSegment> segments;
};

// Where the pointer came to rest, and when.
struct EditorHover {
    ImVec2 position{0, 0};
    double since = 0;
};

struct EditorFlash {
    bool active = false;
    std::uint64_t start = 0, end = 0;
    double started_at = 0;
};

struct VimScroll {
    std::uint8_t kind = 0;  // 0 centre, 1 top, 2 bottom, 3 by lines
    std::int64_t amount = 0;
};

struct LayoutKey {
    std::uint64_t revision = 0;
    std::uint64_t style_hash = 0;
    bool operator==(const LayoutKey&) const = default;
};

struct SmoothCaret {
    bool valid = false;
    float x = 0, y = 0;
};

struct EditorModifiers {
    bool alt = false, ctrl = false, shift = false, mac_cmd = false, command = false;
    bool operator==(const EditorModifiers&) const = default;
};

// One row of the completion list; `local` for a word of the document.
struct CompletionRow {
    std::string text;
    bool local = false;
    bool operator==(const CompletionRow&) const = default;
};

struct CompletionPopup {
    std::vector<CompletionRow> rows;  // 1 to 60
    std::uint64_t anchor = 0;         // where the completed prefix starts
    std::size_t selected = 0;
};

// What the find matches were computed for; no revision never equals the
// document's, so the next refresh searches again.
struct FindKey {
    std::string query;
    std::optional<std::uint64_t> revision;
    bool match_case = false, use_regex = false, whole_word = false;
    bool operator==(const FindKey&) const = default;
};

// A line longer than kLongLineChars: its measured pieces, and a display
// layout for each piece in view or under a selection end (null otherwise).
struct LongLineEntry {
    LongLineLayout layout;
    std::vector<std::shared_ptr<const kit::Galley>> displays;
};

struct PieceMeasure {
    std::shared_ptr<const std::vector<float>> xs;
    float width = 0;
};

// Colour, italics and fading of one run of a line.
struct SectionStyle {
    kit::Rgba color;
    bool italics = false;
    bool faded = false;
};

class EditorView : public ViewDecorations {
public:
    // A view over a new document made from `text`, at revision 0 with
    // nothing to undo; `id` is its GUI identity.
    EditorView(std::string_view text, uint32_t id) : document(text), id(id) {}

    // ---- State (decorations of the document come from ViewDecorations) ----
    std::set<std::uint64_t> breakpoints;
    std::optional<float> goal_column;
    std::optional<LayoutKey> layout_key;
    std::optional<std::pair<std::uint64_t, std::uint64_t>> drag_origin;
    std::optional<EditorHover> hover;
    std::optional<std::uint64_t> hover_requested_at;
    std::optional<std::uint64_t> scroll_to_line;
    EditorFlash flash;
    std::optional<VimState> vim;
    std::optional<VimScroll> vim_scroll;
    Document document;
    // Find bar.
    std::string find_query, replace_text;
    std::vector<CharRange> find_matches;
    std::optional<FindKey> find_key;
    std::size_t find_current = 0;
    bool find_open = false, replace_open = false, match_case = false, use_regex = false,
         whole_word = false, find_focus_pending = false, find_invalid = false;
    // Top of each line in a soft-wrapped (REPL) layout, plus the total height.
    std::vector<float> line_tops;
    std::vector<EditorEvent> events;
    std::optional<CompletionPopup> completion;
    std::optional<std::string> signature_head;
    std::uint64_t signature_start = 0;
    double last_wheel_time = 0;
    std::uint8_t wheel_axis = 2;  // 0 vertical, 1 horizontal, 2 undecided
    // Completion words supplied by the Racket side, shared with the REPL input.
    std::shared_ptr<std::vector<std::string>> server_words = std::make_shared<std::vector<std::string>>();
    uint32_t id = 0;
    // Layout caches: whole lines of this frame, long lines in pieces, and the
    // measured pieces by content.
    std::unordered_map<std::uint64_t, std::shared_ptr<const kit::Galley>> line_layouts;
    std::unordered_map<std::uint64_t, LongLineEntry> long_lines;
    std::unordered_map<std::uint64_t, PieceMeasure> piece_cache;
    std::optional<std::pair<std::uint64_t, std::uint64_t>> longest_line;  // (revision, chars)
    // Length of every line, for the longest-line scan: valid for
    // line_lengths_revision, carried through the changes seen since.
    std::vector<std::uint32_t> line_lengths;
    std::optional<std::uint64_t> line_lengths_revision;
    std::vector<TextChange> changes_since_lengths;
    // Laid-out lines by job, so an unchanged line is not shaped again.
    kit::GalleyCache galleys{1024};
    // The font atlas build the cached layouts were measured with: a size
    // drawn with a stand-in font until the rebuild is measured again.
    int font_builds = -1;
    float pixels_per_point = 1.0f;
    ImVec2 scroll{0, 0};  // offsets in points
    double last_activity = 0;
    ImVec2 area_min{INFINITY, INFINITY};
    float area_right = -INFINITY;
    float text_bottom = -INFINITY;
    ImVec2 text_origin{0, 0};
    float row_height = 20.0f;
    float char_width = 8.0f;
    SmoothCaret smooth_caret;
    // Edits are refused while set.
    bool read_only = false;
    EditorModifiers last_modifiers;
    bool had_focus = false;
    bool press_placed_caret = false;
    bool word_drag = false;
    bool ensure_caret_visible = false;
    bool force_recentre = false;
    // Take the keyboard focus the next time the view is drawn.
    bool focus_requested = false;

    // ---- Derived each frame (read by input, scrolling and painting) ----
    EditorKind kind = EditorKind::Code;
    float gutter_width = 0;
    float content_width = 0;   // horizontal overflow: the largest sideways scroll
    float content_height = 0;
    std::uint64_t first_visible = 0, last_visible = 0;
    DiagnosticFilter diagnostic_filter;
    // The text area's interaction of this frame.
    kit::RegionResponse response;
    // What the scroll bars saw of the pointer this frame.
    scroll_bars::BarsFrame scroll_bars_frame;
    // Where an input-method window belongs while focused: the text area and
    // the primary caret's rectangle (none without focus).
    std::optional<std::pair<kit::Rect, kit::Rect>> ime_area;

    // ---- The frame ----
    // One frame of the widget in `rect`, painted with `painter` (show without
    // a painter uses the current window's draw list). Returns the text
    // area's interaction.
    kit::RegionResponse show(kit::GuiContext& gui, kit::Painter& painter, kit::Rect rect,
                            const EditorOptions& options);
    kit::RegionResponse show(kit::GuiContext& gui, kit::Rect rect, const EditorOptions& options);

    // The single range (anchor, head), clamped to the text, recentred into view.
    void select_range(std::uint64_t anchor, std::uint64_t head);
    // Inserts an image character for `image` at every caret.
    void insert_image(const PngImage& image);

    // ---- Vim mode (vim_input.cpp) ----
    // One key through the Vim state, its effects applied; nothing without one.
    void handle_vim_key(const Settings& settings, char32_t key);
    // None without a Vim state.
    std::optional<VimStatus> vim_status_segments(const Theme& theme) const;
    bool vim_visual() const {
        return vim && (vim->mode == VimMode::Visual || vim->mode == VimMode::VisualLine);
    }

    // Carries every decoration through the document's pending changes.
    void shift_marks();
    // Whether diagnostics[i] is shown: one keep mask per frame and revision.
    bool keep_diagnostic(std::size_t i) const { return diagnostic_filter.keep_diagnostic(i); }
    const std::vector<bool>& diagnostic_keep_mask(std::uint64_t frame);

    // ---- Find and replace (find.cpp) ----
    // Opens the find bar (with the replace row); a one-line selection
    // becomes the query.
    void open_find(bool with_replace);
    // Brings the matches up to date with the query, toggles and text.
    void refresh_find_matches();
    // Selects the next (or previous) match after the selection's start, wrapping.
    void goto_find_match(bool forward);
    // Replaces the current match, then selects the first match at or after
    // the inserted text; one undo step.
    void replace_find_match();
    // Replaces every match; one undo step for all.
    void replace_all_find_matches();
    // Closes the bar and gives the keyboard focus back to the text.
    void close_find();

    // ---- Completion (completion.cpp) ----
    // (start offset, prefix) of the identifier before the primary caret.
    std::optional<std::pair<std::uint64_t, std::string>> completion_prefix();
    // Recomputes, opens or closes the completion list.
    void update_completions(bool forced);
    // After typed text: closes, refreshes or opens the list.
    void after_typing(std::string_view typed, bool auto_complete);
    // Puts row `index` of the open list over the prefix and closes the list.
    void accept_completion(std::size_t index);

    // ---- Layout (layout.cpp) ----
    SectionStyle token_style(const Token& token, const EditorOptions& options) const;
    kit::LayoutJob build_line_job(std::uint64_t start, std::uint64_t end, const EditorOptions& options,
                                 TokenView tokens) const;
    // Lays out every line soft-wrapped at `width` (REPL); returns the height.
    float layout_wrapped_lines(kit::FontBank& fonts, float width, const EditorOptions& options);
    // Pieces of a long line, measured once per layout key; no-op for short lines.
    void layout_line_cached(kit::FontBank& fonts, std::uint64_t line, const EditorOptions& options,
                            TokenView tokens);
    // Code-kind layout of the visible lines [first, last].
    void layout_visible_lines(kit::FontBank& fonts, const EditorOptions& options);
    void paint_line(kit::Painter& painter, std::uint64_t line, float centre_y, kit::Rgba fallback) const;
    float horizontal_overflow(float area_right_x, float text_start_x, float char_w, float font_size,
                              EditorKind k);
    // Length in chars of the longest line, once per revision.
    std::uint64_t longest_line_length();
    // Line lengths of the current text measured elsewhere (view::line_lengths_of
    // of the text the view was made from), so that the first frame need not
    // measure them; ignored unless there is one per line.
    void take_line_lengths(std::vector<std::uint32_t> lengths);
    static std::uint64_t style_fingerprint(const EditorOptions& options, float pixels_per_point,
                                           float row_h);

    // ---- Geometry (geometry.cpp) ----
    GeometryFrame geometry() const;
    LineShape shape_of(std::uint64_t line) const;
    float line_top(std::uint64_t line) const;  // relative to the text top
    float x_for_column(std::uint64_t line, std::uint64_t column) const;
    ImVec2 point_for_line_col(std::uint64_t line, std::uint64_t column) const;
    std::uint64_t hit_test(float x, float y) const;
    std::vector<ScreenRect> range_rects_in_line(std::uint64_t line, std::uint64_t s, std::uint64_t e) const;
    // The filled rectangles of chars [start, end) on lines [first, last].
    std::vector<ScreenRect> range_rect_list(std::uint64_t start, std::uint64_t end, std::uint64_t first,
                                            std::uint64_t last) const;
    void range_rects(kit::Painter& painter, std::uint64_t start, std::uint64_t end, std::uint64_t first,
                     std::uint64_t last, kit::Rgba color) const;
    std::pair<std::uint64_t, std::uint64_t> displayed_span(std::uint64_t s, std::uint64_t e) const;
    void move_vertical(std::int64_t rows, bool extend);
    bool caret_on_edge_row(bool last) const;
    bool input_is_complete();
    // Visible lines of this frame's scroll position.
    std::pair<std::uint64_t, std::uint64_t> visible_lines() const;
    float visible_height() const;

    // ---- Painting (paint.cpp) ----
    void paint(kit::GuiContext& gui, kit::Painter& painter, const EditorOptions& options, bool has_focus);
    void paint_carets(kit::GuiContext& gui, kit::Painter& painter, const EditorOptions& options,
                      bool has_focus, const Selection& selection);

private:
    float top_inset() const { return kind == EditorKind::Code ? 6.0f : 0.0f; }
};

namespace view {

// Appends chars [start, end) of the document with one style (tabs as
// spaces, image characters as sized spaces).
void push_layout_section(kit::LayoutJob& job, const EditorView& view, std::uint64_t start, std::uint64_t end,
                         const SectionStyle& style, const EditorOptions& options);

// The length of every line of `text` as Buffer::line_len counts it.
std::vector<std::uint32_t> line_lengths_of(std::string_view text);

// Input queries of the frame's events.
bool escape_pressed(kit::GuiContext& gui);
bool enter_pressed(kit::GuiContext& gui);
bool button_clicked(int button);
bool button_double_clicked(int button);
bool button_triple_clicked(int button);
bool command_held();

}  // namespace view

// Theme colours as the painter takes them (both premultiplied).
inline kit::Rgba rgba_of(Color c) { return kit::Rgba{c.r, c.g, c.b, c.a}; }
kit::Rgba alpha_of(Color c, std::uint8_t alpha);

}  // namespace nv
