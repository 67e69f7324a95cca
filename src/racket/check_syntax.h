#pragma once

// The records of the language server's check-syntax answer.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "racket/wire.h"

namespace nv {

namespace racket {
// The wire's arrow kinds; kept apart from the editor's arrows of the same
// name, which the application fills from these.
enum class ArrowKind : std::uint8_t { lexical, imported, tail };
}  // namespace racket

// "lexical" / "imported" / "tail", or {"<name>": null}.
Result<racket::ArrowKind> deserialize_arrow_kind(const wire::Json& v);

struct Arrow {
    wire::Pair from;
    wire::Pair to;
    racket::ArrowKind kind = racket::ArrowKind::lexical;
    bool actual = false;
};

struct Tooltip {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    std::string text;
};

struct ColorRange {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    std::string style;
};

struct DocEntry {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    std::string label;
    std::optional<std::string> path;
    std::optional<std::string> anchor;
};

struct Jump {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    std::optional<std::string> path;
    std::string id;
};

struct Definition {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    std::string name;
};

struct RequireOpen {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    std::optional<std::string> path;
};

struct SyntaxError {
    std::string message;
    std::vector<Srcloc> srclocs;
};

struct CheckSyntaxResult {
    std::optional<std::uint64_t> cache_id;
    std::vector<Arrow> arrows;
    std::vector<Tooltip> tooltips;
    std::vector<ColorRange> colors;
    std::vector<wire::Pair> unused_requires;
    std::vector<DocEntry> docs;
    std::vector<Jump> jumps;
    std::vector<Definition> definitions;
    std::vector<RequireOpen> require_opens;
    std::vector<SyntaxError> errors;

    // Index of the field a key fills, in declaration order; 10 for a key to
    // skip.
    static std::size_t field_from_str(std::string_view key);
    static Result<CheckSyntaxResult> deserialize(wire::Json& v);
};

namespace check_syntax {
Result<Arrow> read_arrow(wire::Json& v);
Result<Tooltip> read_tooltip(wire::Json& v);
Result<ColorRange> read_color_range(wire::Json& v);
Result<DocEntry> read_doc_entry(wire::Json& v);
Result<Jump> read_jump(wire::Json& v);
Result<Definition> read_definition(wire::Json& v);
Result<RequireOpen> read_require_open(wire::Json& v);
Result<SyntaxError> read_syntax_error(wire::Json& v);
}  // namespace check_syntax

}  // namespace nv
