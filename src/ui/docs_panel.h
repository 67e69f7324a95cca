#pragma once

// The Docs panel: a search field over every installed manual, searched as
// the user types, and the hits; a click opens a hit's page in the browser.

#include <string>
#include <string_view>

#include "app/app.h"
#include "kit/context.h"
#include "kit/painter.h"
#include "racket/server_replies.h"

namespace nv::racket_ui {

inline constexpr float kDocsRow = 44.0f;

// The glyph that marks a hit of `kind`, as the icon font can draw it.
char32_t docs_hit_glyph(std::string_view kind);
// The hit's second line: its kind, two spaces, its libraries.
std::string docs_hit_detail(const DocsHit& hit);

void docs_panel(App& app, kit::GuiContext& gui, kit::Painter& p, const kit::Rect& rect);

}  // namespace nv::racket_ui
