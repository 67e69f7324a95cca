// Copy, cut and paste at every caret, and applying a checked rename.

#include <algorithm>

#include "editor/document.h"
#include "editor/rename_text.h"
#include "util/utf8.h"

namespace nv {

CopyResult Document::copy() const {
    const auto& ranges = buffer.selection.ranges;
    CopyResult out;
    // One non-empty range is enough to choose this form; bare carets then add neither text nor a
    // separator.
    if (std::any_of(ranges.begin(), ranges.end(), [](const SelectionRange& r) { return !r.empty(); })) {
        bool first = true;
        for (const SelectionRange& r : ranges) {
            if (r.empty()) continue;
            if (!first) out.text += '\n';
            out.text += buffer.slice_to_string(r.min(), r.max());
            first = false;
        }
        return out;
    }
    for (const SelectionRange& r : ranges) {
        const std::uint64_t line = buffer.char_to_line(r.head);
        out.text += buffer.slice_to_string(buffer.line_to_char(line), buffer.line_end(line));
        // Each line gets its newline here, the last one too, unlike the joined selections above.
        out.text += '\n';
    }
    out.whole_lines = true;
    return out;
}

CopyResult Document::cut() {
    // The text has to be taken before either branch deletes it.
    CopyResult out = copy();
    if (out.whole_lines) {
        delete_lines();
        return out;
    }
    buffer.break_merge = true;
    std::vector<Edit> edits;
    // Bare carets get an edit as well, an empty one with equal ends, so there is one edit per
    // range.
    for (const SelectionRange& r : buffer.selection.ranges) edits.push_back(Edit{{}, r.min(), r.max()});
    document::apply_batch(*this, std::move(edits), std::nullopt, UndoKind::Other);
    document::collapse_to_heads(*this, true);
    return out;
}

namespace document {

// Picks the lowest unused key in [first, last] and stores the image under it, or returns nullopt
// and leaves the map unchanged when the range is full.
std::optional<char32_t> next_free_image_char(std::map<char32_t, PngImage>& images, const PngImage& image) {
    constexpr char32_t first = 0xF0000, last = 0xFFFFD;
    // Keys are ordered: the first gap in the run from the range's start.
    char32_t c = first;
    // With keys 0xF0000, 0xF0001 and 0xF0003 the loop stops at the third, leaving c at 0xF0002. A
    // full range runs c past last.
    for (auto it = images.lower_bound(first); it != images.end() && it->first == c; ++it) ++c;
    if (c > last) return std::nullopt;
    images.emplace(c, image);
    return c;
}

std::vector<Edit> collect_paste_edits(const std::vector<SelectionRange>& ranges,
                                      const std::vector<std::string>& pieces) {
    std::vector<Edit> edits;
    // Pairs by index up to the shorter list; any surplus on either side is ignored.
    const std::size_t n = std::min(ranges.size(), pieces.size());
    edits.reserve(n);
    for (std::size_t i = 0; i < n; ++i) edits.push_back(Edit{pieces[i], ranges[i].min(), ranges[i].max()});
    return edits;
}

}  // namespace document

void Document::paste(std::string_view raw) {
    std::string text;
    text.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        // Only a '\r' directly before '\n' is dropped; a lone one stays in the text.
        if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') continue;
        text += raw[i];
    }
    std::vector<std::string> pieces;
    for (std::size_t from = 0;;) {
        const std::size_t nl = text.find('\n', from);
        // There is at least one piece, empty for empty text, and a trailing newline adds an empty
        // one: "a\nb\n" gives three.
        pieces.push_back(text.substr(from, nl == std::string::npos ? std::string::npos : nl - from));
        if (nl == std::string::npos) break;
        from = nl + 1;
    }
    const auto& ranges = buffer.selection.ranges;
    // Copying several one-line selections and pasting over as many ranges gives each its own
    // piece. Whole lines copied at two carets split into three pieces, so they take the other
    // branch with the full text.
    if (ranges.size() >= 2 && pieces.size() == ranges.size()) {
        document::apply_batch(*this, document::collect_paste_edits(ranges, pieces), std::nullopt, UndoKind::Other);
        // The selection is read again after the batch, then each range is collapsed to its end.
        Selection sel = buffer.selection;
        for (SelectionRange& r : sel.ranges) r.anchor = r.head = r.max();
        buffer.set_selection(std::move(sel));
    } else {
        document::apply_batch(*this, buffer::edits_at_selection(ranges, text), std::nullopt, UndoKind::Other);
        document::collapse_to_heads(*this, false);
    }
    buffer.break_merge = true;
}

std::expected<void, RenameError> Document::rename_ranges(
    std::uint64_t revision, std::string_view old_name,
    const std::vector<std::pair<std::uint64_t, std::uint64_t>>& ranges, std::string_view new_name) {
    // The check comes before this method changes anything, so a refused rename returns its error
    // with the text, undo grouping and expansion_stack not yet touched here.
    auto sorted = document::checked_rename_ranges(*this, revision, old_name, ranges, new_name);
    if (!sorted) return std::unexpected(sorted.error());
    // The grouping state is reset before the replacement, so that replace_ranges does not run
    // inside a group left open earlier.
    buffer.undo_group_depth = 0;
    buffer.break_merge = true;
    buffer.group_has_entry = false;
    expansion_stack.clear();
    buffer.replace_ranges(*sorted, new_name);
    return {};
}

}  // namespace nv
