#pragma once

// The Profiler panel: the current document's last profile, its functions
// ranked by self time, each row a bar of its share of the total.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "app/app.h"
#include "kit/context.h"
#include "kit/painter.h"
#include "racket/run_event.h"

namespace nv::racket_ui {

inline constexpr std::size_t kProfilerRows = 200;

// The nodes shown, at most kProfilerRows: by self time, largest first;
// equal ones keep the report's order. They point into the report.
std::vector<const ProfileNode*> profile_rows(const ProfileReport& report);
// "Total 13 ms": the total rounded to a whole number.
std::string profile_total_label(double total_ms);
// "12.6 ms".
std::string profile_ms_text(double ms);
// The bar's share of the row: self over total, clamped to 0..1; none
// without a total.
std::optional<float> profile_bar_fraction(double self_ms, double total_ms);

// The rows of the first kProfilerRows nodes from `top`; returns the clicked
// node's location, and the height drawn in `height`.
std::optional<std::optional<Srcloc>> profiler_row(kit::GuiContext& gui, kit::Painter& p, const kit::Rect& area,
                                                  float top, const std::vector<const ProfileNode*>& nodes, double total_ms,
                                                  const Theme& theme, float& height);

// The panel body for documents[index].
void profiler_panel(App& app, kit::GuiContext& gui, kit::Painter& p, const kit::Rect& rect, std::size_t index);

}  // namespace nv::racket_ui
