/*
 * Validates a symbol rename against the current document and composes the renamed text without
 * editing it. renamed_text first runs checked_rename_ranges and passes its error on unchanged; on
 * success it relies on the returned ranges being sorted, disjoint and within the text.
 */
#include "editor/rename_text.h"

#include <algorithm>

#include "editor/lexer.h"
#include "util/utf8.h"

namespace nv::document {

namespace {

// The lexer reads an unfinished "|" or a trailing backslash as part of one symbol,
// but the reader rejects them: a name must close every "|" it opens.
bool quoting_complete(std::u32string_view name) {
    bool in_bars = false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (name[i] == U'|') {
            in_bars = !in_bars;
        } else if (name[i] == U'\\' && !in_bars) {
            // Outside bars a backslash consumes the next character, so a\|b opens no bar and is
            // complete. Inside bars it is an ordinary character.
            if (++i == name.size()) return false;
        }
    }
    return !in_bars;
}

}  // namespace

std::expected<RenameRanges, RenameError> checked_rename_ranges(const Document& doc, std::uint64_t revision,
                                                             std::string_view old_name, const RenameRanges& ranges,
                                                             std::string_view new_name) {
    const Buffer& buffer = doc.buffer;
    // Checked first because offsets taken from another revision may point at different text.
    if (revision != buffer.revision) return std::unexpected(RenameError::DocumentChanged);
    if (old_name.empty() || new_name.empty()) return std::unexpected(RenameError::InvalidIdentifier);
    // The new name must read back as one symbol and nothing else: "12", "#t",
    // "." or "a|b" would change what the program means.
    const std::u32string name = utf8::decode(new_name);
    if (std::any_of(name.begin(), name.end(), [](char32_t c) { return document::is_delimiter(c); }))
        return std::unexpected(RenameError::InvalidIdentifier);
    const std::vector<Token> lexed = lexer::lex(name);
    if (lexed.size() != 1 || lexed[0].kind != TokenKind::Symbol || lexed[0].start != 0 ||
        lexed[0].end != name.size() || !lexed[0].closed)
        return std::unexpected(RenameError::InvalidIdentifier);
    if (!quoting_complete(name)) return std::unexpected(RenameError::InvalidIdentifier);
    if (ranges.empty()) return std::unexpected(RenameError::InvalidLocations);
    auto sorted = ranges;
    std::sort(sorted.begin(), sorted.end());
    std::uint64_t prev = 0;
    const std::uint64_t len = buffer.len_chars();
    for (const auto& [s, e] : sorted) {
        // After sorting, a start below the previous end means an overlap or a duplicate: 3-6 with
        // 5-8 is refused, 3-6 with 6-9 passes. Empty ranges and ends past the text are refused
        // too.
        if (s < prev || s >= e || e > len) return std::unexpected(RenameError::InvalidLocations);
        if (buffer.slice_to_string(s, e) != old_name) return std::unexpected(RenameError::IdentifierChanged);
        prev = e;
    }
    return sorted;
}

std::expected<std::string, RenameError> renamed_text(const Document& doc, std::uint64_t revision,
                                                     std::string_view old_name, const RenameRanges& ranges,
                                                     std::string_view new_name) {
    auto sorted = checked_rename_ranges(doc, revision, old_name, ranges, new_name);
    if (!sorted) return std::unexpected(sorted.error());
    std::string out;
    std::uint64_t at = 0;
    // Copies the gap before each range, then the new name. Renaming f to go in "(f x f)" at 1-2
    // and 5-6 gives "(go x go)", the last bracket coming from the tail copy after the loop.
    for (const auto& [s, e] : *sorted) {
        out += doc.buffer.slice_to_string(at, s);
        out += new_name;
        at = e;
    }
    out += doc.buffer.slice_to_string(at, doc.buffer.len_chars());
    return out;
}


}  // namespace nv::document
