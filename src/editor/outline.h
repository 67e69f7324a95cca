#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace nv {

class Document;

enum class OutlineKind : std::uint8_t {
    Function = 0,
    Value = 1,
    Syntax = 2,
    Structure = 3,
    Module = 4,
    Test = 5,
};

// One definition, module or test form of a document.
struct OutlineItem {
    std::string name;
    std::uint64_t start = 0;       // the form's opening bracket
    std::uint64_t name_start = 0;  // the token taken as its name
    std::uint64_t depth = 0;       // 0 at top level, +1 per enclosing module
    OutlineKind kind = OutlineKind::Value;
    bool operator==(const OutlineItem&) const = default;
};

using OutlineSpan = std::pair<std::uint64_t, std::uint64_t>;

namespace document {

// Examines the form opened by token `open` and appends its entry (and, for
// a module, those of its direct subforms) and the spans that decide them.
void outline_from_form(const Document& doc, std::size_t open, std::vector<OutlineItem>& items,
                       std::vector<OutlineSpan>& spans, std::uint64_t depth);

}  // namespace document
}  // namespace nv
