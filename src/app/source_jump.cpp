#include "app/source_jump.h"

#include <algorithm>

#include "app/app.h"
#include "app/srcloc_match.h"
#include "platform/fs.h"

namespace nv::racket_ui {

std::optional<std::pair<std::uint64_t, std::uint64_t>> srcloc_range(const Buffer& buffer, const Srcloc& loc) {
    const std::uint64_t len = buffer.len_chars();
    if (loc.pos) {
        const std::uint64_t start = std::min(*loc.pos, len);
        const std::uint64_t span = loc.span.value_or(0);
        const std::uint64_t end = span > len - start ? len : start + span;
        return std::pair{start, end};
    }
    if (!loc.line) return std::nullopt;
    const std::uint64_t lines = std::max<std::uint64_t>(buffer.len_lines(), 1);
    const std::uint64_t line = std::min<std::uint64_t>(std::max<std::uint32_t>(*loc.line, 1) - 1, lines - 1);
    const std::uint64_t at = std::min(buffer.line_to_char(line) + loc.col.value_or(0), len);
    return std::pair{at, at};
}

void reveal_srcloc(App& app, const Srcloc& loc) {
    if (loc.path) {
        const OpenDocument* active = app.active_document();
        if (!active || !srcloc_in_document(*active, loc)) {
            const std::optional<std::string> base =
                active && active->path ? std::optional(platform::containing_folder(*active->path)) : std::nullopt;
            app.open_file(*srcloc_file(loc, base));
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
