#pragma once

// The problems of documents: their shown diagnostics and failed tests as one
// sorted list, its one-line summary, the counter's chips by kind, and the
// problems popup opened from the counter.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/open_document.h"
#include "editor_view/editor_view.h"
#include "kit/context.h"
#include "kit/widgets.h"
#include "theme/theme.h"

namespace nv::problems {

enum class ProblemKind : std::uint8_t { Error = 0, Warning = 1, FailedTest = 2 };

struct Problem {
    std::string text;  // the message's first line, trimmed
    std::uint64_t start = 0, end = 0;
    std::uint64_t line = 0;  // line of start, from 0
    ProblemKind kind = ProblemKind::Error;
    bool operator==(const Problem&) const = default;
};

struct ProblemChip {
    std::string glyph;
    Color colour;
    std::size_t count = 0;
};

// The glyph code point of a kind (filled icon family).
char32_t kind_glyph(ProblemKind kind);
Color kind_colour(const Theme& theme, ProblemKind kind);

// A message's first line (up to a line feed, one carriage return before it
// dropped) without white space at either end.
std::string first_line(std::string_view message);

// The shown diagnostics, then the failed tests, sorted stably by start and
// then by kind.
std::vector<Problem> collect_for_document(const EditorView& view);

// "2 errors, 1 warning, 1 failed test"; empty without problems.
std::string summary_text(std::span<const Problem> list);

// One chip per kind of `kinds` that occurs, in that order.
std::vector<ProblemChip> kind_chips(std::span<const Problem> list, std::span<const ProblemKind> kinds,
                                    const Theme& theme);

// The counter's number labels: each count in "medium" at 13 points in its
// chip's colour.
std::vector<std::shared_ptr<const kit::Galley>> chip_count_labels(kit::GuiContext& gui,
                                                                  std::span<const ProblemChip> chips);

// Walks the problems of all documents in tab order, each document's in its
// sorted order.
struct AllDocumentsIter {
    std::size_t document = 0;
    std::size_t problem = 0;
    std::vector<Problem> current;  // the problems of `document`, once read
    bool loaded = false;
};
struct DocumentProblem {
    std::string document_name;
    std::size_t document_index = 0;
    Problem problem;
};
std::optional<DocumentProblem> all_documents_iter_next(const std::vector<OpenDocument>& documents,
                                                       AllDocumentsIter& it);

// What the popup's user did this frame.
struct PopupOutcome {
    std::optional<std::size_t> clicked_row;
    bool open_panel = false;
};

// The popup's height for `rows` problems.
float popup_height(std::size_t rows);

// The popup's body in `rect` (its outer frame is painted here too): header
// with the summary, a scrolling list of rows, a divider and the footer that
// opens the Problems panel.
PopupOutcome popup_list(kit::Ui& ui, const kit::WidgetPalette& pal, const kit::Rect& rect,
                        std::span<const Problem> list, const Theme& theme);

}  // namespace nv::problems

namespace nv::sidebar {

// Paints one problem row inside `rect` (the caller handles fill and clicks):
// the kind's glyph in its colour, the text cut to fit, and `line_text`
// right-aligned in the muted colour.
void problem_row(kit::Ui& ui, const kit::WidgetPalette& pal, const kit::Rect& rect, const problems::Problem& p,
                 std::string_view line_text, const Theme& theme);

// The problems of every open document of the current project, in tab order.
std::vector<problems::DocumentProblem> collect_project_problems(const std::vector<OpenDocument>& documents);

}  // namespace nv::sidebar
