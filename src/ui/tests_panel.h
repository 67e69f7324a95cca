#pragma once

// The Tests panel: the current document's last test report under a toolbar
// ("Show in editor" and Clear), and the button that re-runs the program with
// test coverage.

#include <cstddef>
#include <optional>
#include <string_view>

#include "app/app.h"
#include "kit/context.h"
#include "kit/painter.h"

namespace nv::racket_ui {

// Whether the editor shows uncovered-code marks.
bool has_uncovered_marks(const EditorView& view);
// "Re-run with coverage" over uncovered marks, else "Run with test coverage".
std::string_view coverage_button_label(bool uncovered_marks);

// The one-shot coverage request: set by the button while the report is
// drawn, taken (and removed) once drawing is done, so one click is one run.
void raise_run_coverage(kit::GuiContext& gui);
std::optional<bool> take_run_coverage(kit::GuiContext& gui);

// The toolbar row: the "Show in editor" switch (saved at once; a failed save
// is reported) and Clear; true when Clear was pressed.
bool tests_toolbar(App& app, kit::GuiContext& gui, kit::Painter& p, const kit::Rect& row);

// The panel body for documents[index].
void tests_panel(App& app, kit::GuiContext& gui, kit::Painter& p, const kit::Rect& rect, std::size_t index);

}  // namespace nv::racket_ui
