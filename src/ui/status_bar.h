#pragma once

// The status bar's segments: Vim mode, the terminal, problems and outline
// buttons and the caret's breadcrumb on the left; the update button, the
// Racket status, the running program's memory use and the caret position on
// the right. The texts are plain functions; `chrome::status_bar` draws.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/app.h"
#include "editor/lexer.h"
#include "editor/token_store.h"
#include "editor/outline.h"
#include "kit/context.h"
#include "kit/painter.h"
#include "kit/widgets.h"
#include "theme/theme.h"
#include "ui/language_label.h"

namespace nv::status {

// "1023 MB", "1 GB", "1.5 GB".
std::string format_memory_mb(std::uint64_t mb);
// The memory tooltip for a limit (none: no limit).
std::string memory_tooltip(std::optional<std::uint64_t> limit_mb);
// "2 cursors  Ln 1, Col 1 (17 selected)" from 1-based line and column.
std::string caret_text(std::size_t ranges, std::uint64_t line, std::uint64_t column, std::uint64_t selected);
// The caret text of a view: its primary head (or Vim's visual cursor).
std::string caret_text(const EditorView& view);
// The folder names from the project root down to the file's folder: the
// root's name first; only it when the file lies elsewhere; none without a
// root or a file.
std::vector<std::string> path_segments(const std::optional<std::string>& root, std::string_view root_name,
                                       const std::optional<std::string>& file);
// The name of the last top-level definition that starts at or before
// `caret`; its end plays no part, so between and after definitions the
// previous one is named. None before the first.
std::optional<std::string> definition_at(const std::vector<OutlineItem>& outline, std::uint64_t caret);

// The page updates are downloaded from.
std::string download_page();

}  // namespace nv::status

namespace nv::chrome {

// The chevron of the breadcrumb, in `colour`.
void status_icon_text(kit::Ui& ui, Color colour);

// The bottom strip, 32 points high over the full width.
void status_bar(App& app, kit::GuiContext& gui, kit::Painter& painter, const kit::Rect& rect);

}  // namespace nv::chrome
