#pragma once

// Whether a place the runner reports belongs to an open document. Racket
// prints paths in whatever form it read them, so the test accepts the same
// file written differently but never another file.

#include <optional>
#include <string>

#include "app/open_document.h"
#include "racket/wire.h"

namespace nv::racket_ui {

// A location without a path belongs to the document asked about; one with a
// path never to an untitled document. Paths are compared component by
// component ("/" and "\" alike) before the disk is asked: a relative
// location resolves against the document's folder, and both sides are then
// compared in their canonical forms.
bool srcloc_in_document(const Srcloc& loc, const std::optional<std::string>& document_path);
bool srcloc_in_document(const OpenDocument& doc, const Srcloc& loc);

// The file a location names, a relative one taken from `base_folder`; none
// without a path.
std::optional<std::string> srcloc_file(const Srcloc& loc, const std::optional<std::string>& base_folder);

}  // namespace nv::racket_ui
