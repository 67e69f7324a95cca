#pragma once

// What the automation's log steps print of the program's state, each as one
// line of JSON: the documentation search, a document's module graph, the
// blue box card and a terminal tab.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/docs_modules.h"
#include "kit/context.h"
#include "kit/painter.h"

namespace nv {
class TerminalSession;
}

namespace nv::automation {

// {query, in_flight, hits [{name, kind, libs, url}]}; url is null for a hit
// without a page.
std::string docs_report(const DocsState& docs);

// null, or {include_libs, loading, error, nodes [{label, path, lib}],
// edges [[from, to]], layers [[node]]}.
std::string modules_report(const std::optional<ModuleGraphState>& state);

// {name, lines, rect}: the document's blue box (null and [] when it has
// none) and the card's rectangle [x0, y0, x1, y1] painted in the last frame,
// or null.
std::string bluebox_report(const std::optional<std::pair<std::string, std::vector<std::string>>>& box,
                           const std::optional<kit::Rect>& painted);

// {title, exit, text} of a terminal tab: exit is null while its program
// runs; text is the history and the screen, blanks ending a line or the
// whole dropped. null when there is no tab.
std::string terminal_report(TerminalSession* session);

// The card's rectangle as painted this frame (none: not painted), and as
// the frame before the current one left it.
void note_bluebox_painted(kit::GuiContext& gui, const std::optional<kit::Rect>& rect);
std::optional<kit::Rect> bluebox_painted(kit::GuiContext& gui);

}  // namespace nv::automation
