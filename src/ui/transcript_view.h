#pragma once

// The Interactions transcript: the entries of one document's runs drawn one
// after another in a scroll area, with the framed report views (error box,
// test card, memory-limit pause). Entries out of view are not laid out: the
// height they took when last drawn stands in for them. The texts the views
// show are plain functions, checked without a window.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/racket_state.h"
#include "editor_view/highlight.h"
#include "kit/context.h"
#include "kit/painter.h"
#include "racket/run_event.h"
#include "theme/theme.h"

namespace nv::racket_ui {

// The answer to a memory-limit pause.
namespace memory_choice {
struct KeepGoing {
    std::uint64_t limit_mb = 0;
    bool operator==(const KeepGoing&) const = default;
};
struct Stop {
    bool operator==(const Stop&) const = default;
};
}  // namespace memory_choice
using MemoryChoice = std::variant<memory_choice::KeepGoing, memory_choice::Stop>;

// The program's memory in use and its limit, in MB.
struct MemoryPause {
    std::uint64_t mb = 0, limit = 0;
};

// "300 MB", "2 GB", "1.5 GB".
std::string memory_size_text(std::uint64_t mb);
// The limit Keep Going offers: twice the old one, at least 64 MB more.
std::uint64_t raised_memory_limit(std::uint64_t limit);
std::string memory_pause_title(const MemoryPause& pause);
std::string keep_going_label(const MemoryPause& pause);

// Lines of a text: line feeds, plus one when text follows the last one.
std::size_t count_lines(std::string_view text);
// What an output run shows: its trailing line feeds dropped, or past 3000
// lines only the last 3000 under a line naming how many are hidden.
inline constexpr std::size_t kShownOutputLines = 3000;
std::string output_run_text(std::string_view text);
// A banner's lines (a carriage return before a line feed is dropped).
std::vector<std::string> banner_lines(std::string_view text);

// A value text without the runner's repeating-digit marks (U+0305), with the
// character index of each marked digit in the cleaned text.
struct Overlined {
    std::string text;
    std::vector<std::size_t> marked;
};
Overlined strip_overlines(std::string_view text);

// A value's pieces of these sizes in one left-to-right row with no space
// between them, wrapping where the next piece does not fit in `width`;
// each piece sits on the bottom of its row. Their top-left offsets and the
// height of all rows.
struct FlowLayout {
    std::vector<ImVec2> at;
    float height = 0;
};
FlowLayout flow_pieces(const std::vector<ImVec2>& sizes, float width);

// The last component of a path ("" for none).
std::string file_part(const std::optional<std::string>& path);

// The error box's source link: the first location with a line among the
// report's locations, then its stack frames' locations.
struct ErrorLink {
    std::string label;  // "err.rkt:2:21", "definitions:3:0", "interactions:1:4"
    bool active = false;
    Srcloc location;
};
std::optional<ErrorLink> error_link(const transcript::Error& error);
// One line of the stack section: "name   file:line".
std::string stack_line(const StackFrame& frame);
std::string stack_title(std::size_t frames);

// "No tests", "All 5 tests passed", "2 of 9 tests failed".
std::string test_summary_text(std::uint64_t passed, std::uint64_t total, bool failures_listed);
// The card's glyph, accent and fill from the number of failures.
struct TestCardLook {
    char32_t glyph = 0;
    Color accent, fill;
};
TestCardLook test_card_look(const Theme& theme, bool failures);

// What the entry heights were measured with; any change empties them. An
// atlas build counts too: sizes not yet baked were measured with a stand-in.
struct TranscriptHeightKey {
    float width = 0, font_size = 0;
    std::string theme;
    int font_builds = 0;
    bool operator==(const TranscriptHeightKey&) const = default;
};
// Every field of the theme, so that any colour change is noticed.
std::string theme_fingerprint(const Theme& theme);

// What the panel hands the view each frame.
struct TranscriptInput {
    const std::vector<TranscriptEntry>& entries;
    std::optional<MemoryPause> memory_pause;
    std::vector<float>& heights;
    std::optional<TranscriptHeightKey>& key;
    const Theme& theme;
    highlight::Font font;
    bool scroll_to_end = false;
    bool vim_mode = false;  // Ctrl+R is Vim's redo: the hint names other ways to run
};

// The line an empty transcript shows.
std::string empty_transcript_hint(bool vim_mode);

// What the user did in the view this frame.
struct TranscriptResult {
    std::optional<Srcloc> clicked;
    std::optional<MemoryChoice> memory;
    std::size_t laid_out = 0;  // entries built this frame
    float content_height = 0;
};

// Draws the transcript into `rect`, a scroll area whose offset lives in the
// GUI memory under `scroll_id`.
TranscriptResult interactions_view(kit::GuiContext& gui, kit::Painter& painter, const kit::Rect& rect,
                                   std::uint32_t scroll_id, const TranscriptInput& input);

// The framed test report (green when nothing failed, red otherwise) of
// `width` points, its top-left at `pos`; returns its height. A click on a
// located failure writes it to `clicked`.
float test_summary_card(kit::GuiContext& gui, kit::Painter& painter, ImVec2 pos, const TestReport& report,
                        const Theme& theme, const highlight::Font& font, std::optional<Srcloc>& clicked, float width,
                        const kit::Rect& clip);

}  // namespace nv::racket_ui
