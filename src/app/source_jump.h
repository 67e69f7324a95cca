#pragma once

// Following a source location the Racket panels show as a link: the file it
// names is opened unless it is the active document, and the location is
// selected there, scrolled into view and given the keyboard focus.

#include <cstdint>
#include <optional>
#include <utility>

#include "editor/buffer.h"
#include "racket/wire.h"

namespace nv {
class App;
}

namespace nv::racket_ui {

// The (start, end) a location Racket reported covers in `buffer`, clamped
// to its text: from pos and span when there is a pos, else the start of
// `line` (0 counts as 1) plus col; none with neither. Racket's count is
// mapped to the buffer's (racket/positions.h): every place a Srcloc lands
// in an editor is found here.
std::optional<std::pair<std::uint64_t, std::uint64_t>> srcloc_range(const Buffer& buffer, const Srcloc& loc);

// The range a mark of the location covers: at least one character, at the
// end of the text without a place.
std::pair<std::uint64_t, std::uint64_t> marked_range(const Buffer& buffer, const Srcloc& loc);

// Opens the location's file when it is not the active document, then
// selects the location there. A file that cannot be opened stops here with
// the opening's own notice, so no other document's selection moves.
void reveal_srcloc(App& app, const Srcloc& loc);

}  // namespace nv::racket_ui
