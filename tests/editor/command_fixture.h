#pragma once

// Editor fixtures written as text with the selection marked inside it:
//   ¦  a bare caret
//   ‹  a range's anchor      ›  a range's head
// so "a‹bc›d" selects "bc" forwards and "a›bc‹d" backwards. The marks are
// not Racket characters, so brackets, bars and quotes read as themselves.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "editor/document.h"
#include "util/utf8.h"

namespace nv::testing {

inline constexpr std::string_view kCaret = "¦";
inline constexpr std::string_view kAnchor = "‹";
inline constexpr std::string_view kHead = "›";

struct Marked {
    std::string text;
    Selection selection;
};

inline Marked parse_marked(std::string_view marked) {
    Marked out;
    out.selection.ranges.clear();
    std::uint64_t pos = 0;
    constexpr std::uint64_t kNone = ~std::uint64_t{0};
    std::uint64_t anchor = kNone, head = kNone;
    for (std::size_t i = 0; i < marked.size();) {
        const std::string_view rest = marked.substr(i);
        if (rest.starts_with(kCaret)) {
            out.selection.ranges.push_back({pos, pos});
            i += kCaret.size();
        } else if (rest.starts_with(kAnchor)) {
            if (head != kNone) out.selection.ranges.push_back({pos, head}), head = kNone;
            else anchor = pos;
            i += kAnchor.size();
        } else if (rest.starts_with(kHead)) {
            if (anchor != kNone) out.selection.ranges.push_back({anchor, pos}), anchor = kNone;
            else head = pos;
            i += kHead.size();
        } else {
            const unsigned char c = static_cast<unsigned char>(marked[i]);
            std::size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
            out.text.append(marked.substr(i, n));
            i += n;
            ++pos;
        }
    }
    if (out.selection.ranges.empty()) out.selection.ranges.push_back({0, 0});
    std::stable_sort(out.selection.ranges.begin(), out.selection.ranges.end(),
                     [](const SelectionRange& a, const SelectionRange& b) { return a.min() < b.min(); });
    out.selection.primary = 0;
    return out;
}

// A document holding the marked text with its selection (primary: the first range).
inline std::unique_ptr<Document> make_doc(std::string_view marked) {
    Marked m = parse_marked(marked);
    auto doc = std::make_unique<Document>(m.text);
    doc->buffer.selection = m.selection;
    return doc;
}

// The document's text with its selection marked.
inline std::string render(const Document& doc) {
    const std::u32string text = utf8::decode(doc.buffer.text());
    std::string out;
    const auto& ranges = doc.buffer.selection.ranges;
    for (std::uint64_t p = 0; p <= text.size(); ++p) {
        for (const SelectionRange& r : ranges)
            if (!r.empty() && r.max() == p) out += r.head == p ? kHead : kAnchor;
        for (const SelectionRange& r : ranges)
            if (r.empty() && r.head == p) out += kCaret;
        for (const SelectionRange& r : ranges)
            if (!r.empty() && r.min() == p) out += r.head == p ? kHead : kAnchor;
        if (p < text.size()) utf8::append(out, text[p]);
    }
    return out;
}

// One row of a command table: the marked text before, the command, the
// marked text after.
struct CommandCase {
    const char* before;
    std::function<void(Document&)> command;
    const char* after;
};

inline void expect_rows(const std::vector<CommandCase>& rows) {
    for (const CommandCase& row : rows) {
        auto doc = make_doc(row.before);
        row.command(*doc);
        EXPECT_EQ(render(*doc), row.after) << "before: " << row.before;
    }
}

}  // namespace nv::testing
