/*
 * Turns a reported location into a character range of a buffer and selects it in the active
 * editor. The document is settled before the range is computed, because the range depends on that
 * document's text.
 */
#include "app/source_jump.h"

#include <algorithm>

#include "app/app.h"
#include "app/srcloc_match.h"
#include "platform/fs.h"
#include "racket/positions.h"

namespace nv::racket_ui {

std::optional<std::pair<std::uint64_t, std::uint64_t>> srcloc_range(const Buffer& buffer, const Srcloc& loc) {
    const std::uint64_t len = buffer.len_chars();
    if (loc.pos) {
        const auto [start, end] = racket::PositionMap(buffer.text()).span_to_editor(*loc.pos, loc.span.value_or(0));
        // Both ends are clamped because the location may point past the text the buffer holds now.
        return std::pair{std::min(start, len), std::min(end, len)};
    }
    if (!loc.line) return std::nullopt;
    const std::uint64_t at =
        racket::line_column_to_editor(buffer.rope.to_chars(), std::max<std::uint32_t>(*loc.line, 1), loc.col.value_or(0));
    return std::pair{at, at};
}

std::pair<std::uint64_t, std::uint64_t> marked_range(const Buffer& buffer, const Srcloc& loc) {
    auto [start, end] = srcloc_range(buffer, loc).value_or(std::pair{buffer.len_chars(), buffer.len_chars()});
    // An empty range is widened by one: 5..5 becomes 5..6.
    return {start, std::max(end, start + 1)};
}

void reveal_srcloc(App& app, const Srcloc& loc) {
    if (loc.path) {
        const OpenDocument* active = app.active_document();
        if (!active || !srcloc_in_document(*active, loc)) {
            const std::optional<std::string> base =
                active && active->path ? std::optional(platform::containing_folder(*active->path)) : std::nullopt;
            app.open_file(*srcloc_file(loc, base));
            // Opening can change the active document, so the pointer is fetched again and the
            // match repeated before any selection moves.
            active = app.active_document();
            if (!active || !srcloc_in_document(*active, loc)) return;
        }
    }
    OpenDocument* doc = app.active_document();
    if (!doc) return;
    const auto range = srcloc_range(doc->editor.document.buffer, loc);
    if (!range) return;
    doc->editor.select_range(range->first, range->second);
    doc->editor.focus_requested = true;
}

}  // namespace nv::racket_ui
