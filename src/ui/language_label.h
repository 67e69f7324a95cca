#pragma once

// The language chip's text and glyph for a document: the teaching level's
// short name, or the "#lang" line's language, or "Racket".

#include <string>
#include <string_view>

#include "app/open_document.h"

namespace nv::racket_ui {

// The language named by a "#lang" line within the first 400 characters.
std::string hash_lang_name(std::u32string_view head);

std::string language_short_label(const OpenDocument& doc);
char32_t language_icon(const OpenDocument& doc);

}  // namespace nv::racket_ui
