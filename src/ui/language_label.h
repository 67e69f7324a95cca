#pragma once

// The language chip's text and glyph for a document: the teaching level's
// short name, or the "#lang" line's language, or "Racket".

#include <string>

#include "app/open_document.h"

namespace nv::racket_ui {

std::string language_short_label(const OpenDocument& doc);
char32_t language_icon(const OpenDocument& doc);

}  // namespace nv::racket_ui
