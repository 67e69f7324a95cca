#pragma once

// Printing without a print engine: the document becomes one self-contained,
// highlighted HTML page that the browser opens and prints.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/images.h"
#include "editor/document.h"
#include "theme/theme.h"
#include "util/result.h"

namespace nv {

class App;

namespace printing {

// The whole page for `title` and the document's text, highlighted with
// `theme`. Relexes the document first.
std::string document_html(std::string_view title, Document& document, const Theme& theme);

// "#rrggbb" (the alpha byte is not written).
std::string color_hex(Color color);

// Appends chars [start, end) to `out`, wrapped in a coloured span when a
// style is given.
void style_run(const std::u32string& chars, const ImageMap& images, std::string& out, std::size_t start,
               std::size_t end, const Highlight* style);

std::string text_run_html(std::u32string_view chars, const ImageMap& images);
// One character: an inline PNG for a picture the map holds, else the
// character escaped.
std::string image_html(const ImageMap& images, char32_t c);
// One table row per line of the body, numbered from 1.
std::string source_rows_html(std::string_view body);
// "&", "<" and ">" only.
std::string escape_html(std::string_view text);

// Where document `document_id`'s page goes: a file in the user's private
// temporary folder (mode 0700), so no other user can read or plant it.
Result<std::string> print_file_path(std::uint64_t document_id);

// Steps of the Print command up to the written page: its path, or none
// when no document is active or the page could not be written (reported).
std::optional<std::string> prepare_print_page(App& app);

// The Print command: writes the active document's page and opens it with the
// default program for HTML files.
void print_active_document(App& app);

}  // namespace printing
}  // namespace nv
