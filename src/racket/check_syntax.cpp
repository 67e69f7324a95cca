/*
 * Turns the JSON answer of a syntax check into typed records. CheckSyntaxResult::deserialize is
 * the entry point; its field table names a reader for each key, and the list fields use the
 * element readers above it. Each record reader works the same way: a static table pairs members
 * with value readers and marks them required or optional, and read_record does the reading. To add
 * a field, extend the matching table, and for the top-level result the key list as well.
 */
#include "racket/check_syntax.h"

namespace nv {

using wire::Json;
using wire::read_list;
using wire::read_optional;
using wire::read_record;

namespace {
// The order must follow the enumerators of ArrowKind, because the position found here is cast
// straight to the enum.
constexpr std::string_view arrow_kind_names[] = {"lexical", "imported", "tail"};
// Listed in the same order as the field table in CheckSyntaxResult::deserialize, so an index means
// the same field in both.
constexpr std::string_view result_keys[] = {"cache_id", "arrows",      "tooltips",    "colors",        "unused_requires",
                                            "docs",     "jumps",       "definitions", "require_opens", "errors"};
// Adapts the const parameter of deserialize_arrow_kind to the mutable Json reference that the
// other field readers take.
Result<racket::ArrowKind> read_kind(Json& v) { return deserialize_arrow_kind(v); }
}  // namespace

Result<racket::ArrowKind> deserialize_arrow_kind(const Json& v) {
    auto i = wire::read_unit_variant(v, arrow_kind_names);
    if (!i) return fail(i.error());
    // The cast has no range check of its own; it relies on the index coming from the three names,
    // so "tail" gives 2.
    return static_cast<racket::ArrowKind>(*i);
}

// Returns the key's position, or the number of keys when it is unknown: "jumps" gives 6, an
// unlisted key gives 10. Callers must compare with that count before using the result as an index.
std::size_t CheckSyntaxResult::field_from_str(std::string_view key) {
    for (std::size_t i = 0; i < std::size(result_keys); ++i)
        if (result_keys[i] == key) return i;
    return std::size(result_keys);
}

namespace check_syntax {

Result<Arrow> read_arrow(Json& v) {
    // Being static, the table is built on the first call and reused for every later arrow; the
    // other readers do the same.
    static const wire::Field<Arrow> fields[] = {
        NV_WIRE_FIELD(Arrow, from, wire::read_pair, required),
        NV_WIRE_FIELD(Arrow, to, wire::read_pair, required),
        NV_WIRE_FIELD(Arrow, kind, read_kind, required),
        NV_WIRE_FIELD(Arrow, actual, wire::read_bool, required),
    };
    return read_record<Arrow>(v, "Arrow", fields);
}

Result<Tooltip> read_tooltip(Json& v) {
    static const wire::Field<Tooltip> fields[] = {
        NV_WIRE_FIELD(Tooltip, start, wire::read_u64, required),
        NV_WIRE_FIELD(Tooltip, end, wire::read_u64, required),
        NV_WIRE_FIELD(Tooltip, text, wire::read_text, required),
    };
    return read_record<Tooltip>(v, "Tooltip", fields);
}

Result<ColorRange> read_color_range(Json& v) {
    static const wire::Field<ColorRange> fields[] = {
        NV_WIRE_FIELD(ColorRange, start, wire::read_u64, required),
        NV_WIRE_FIELD(ColorRange, end, wire::read_u64, required),
        NV_WIRE_FIELD(ColorRange, style, wire::read_text, required),
    };
    return read_record<ColorRange>(v, "ColorRange", fields);
}

// Only the range and the label are required. A documentation entry may come without path or
// anchor, so code using them must handle their absence.
Result<DocEntry> read_doc_entry(Json& v) {
    static const wire::Field<DocEntry> fields[] = {
        NV_WIRE_FIELD(DocEntry, start, wire::read_u64, required),
        NV_WIRE_FIELD(DocEntry, end, wire::read_u64, required),
        NV_WIRE_FIELD(DocEntry, label, wire::read_text, required),
        NV_WIRE_FIELD(DocEntry, path, read_optional<wire::read_text>, optional),
        NV_WIRE_FIELD(DocEntry, anchor, read_optional<wire::read_text>, optional),
    };
    return read_record<DocEntry>(v, "DocEntry", fields);
}

// The id is required while the path is optional, so a jump may name its target without saying
// which file holds it.
Result<Jump> read_jump(Json& v) {
    static const wire::Field<Jump> fields[] = {
        NV_WIRE_FIELD(Jump, start, wire::read_u64, required),
        NV_WIRE_FIELD(Jump, end, wire::read_u64, required),
        NV_WIRE_FIELD(Jump, path, read_optional<wire::read_text>, optional),
        NV_WIRE_FIELD(Jump, id, wire::read_text, required),
    };
    return read_record<Jump>(v, "Jump", fields);
}

Result<Definition> read_definition(Json& v) {
    static const wire::Field<Definition> fields[] = {
        NV_WIRE_FIELD(Definition, start, wire::read_u64, required),
        NV_WIRE_FIELD(Definition, end, wire::read_u64, required),
        NV_WIRE_FIELD(Definition, name, wire::read_text, required),
    };
    return read_record<Definition>(v, "Definition", fields);
}

// The range is required but the path is not, so an entry can exist without a file to open.
Result<RequireOpen> read_require_open(Json& v) {
    static const wire::Field<RequireOpen> fields[] = {
        NV_WIRE_FIELD(RequireOpen, start, wire::read_u64, required),
        NV_WIRE_FIELD(RequireOpen, end, wire::read_u64, required),
        NV_WIRE_FIELD(RequireOpen, path, read_optional<wire::read_text>, optional),
    };
    return read_record<RequireOpen>(v, "RequireOpen", fields);
}

// Source locations form a list, so one error can point to several places; each element is read by
// Srcloc::deserialize.
Result<SyntaxError> read_syntax_error(Json& v) {
    static const wire::Field<SyntaxError> fields[] = {
        NV_WIRE_FIELD(SyntaxError, message, wire::read_text, required),
        NV_WIRE_FIELD(SyntaxError, srclocs, read_list<Srcloc::deserialize>, required),
    };
    return read_record<SyntaxError>(v, "SyntaxError", fields);
}

}  // namespace check_syntax

Result<CheckSyntaxResult> CheckSyntaxResult::deserialize(Json& v) {
    using namespace check_syntax;
    using R = CheckSyntaxResult;
    // Only cache_id is optional; the lists are all marked required. unused_requires needs no
    // record of its own: its elements are bare pairs, read by the same read_pair as the two ends
    // of an arrow.
    static const wire::Field<R> fields[] = {
        NV_WIRE_FIELD(R, cache_id, read_optional<wire::read_u64>, optional),
        NV_WIRE_FIELD(R, arrows, read_list<read_arrow>, required),
        NV_WIRE_FIELD(R, tooltips, read_list<read_tooltip>, required),
        NV_WIRE_FIELD(R, colors, read_list<read_color_range>, required),
        NV_WIRE_FIELD(R, unused_requires, read_list<wire::read_pair>, required),
        NV_WIRE_FIELD(R, docs, read_list<read_doc_entry>, required),
        NV_WIRE_FIELD(R, jumps, read_list<read_jump>, required),
        NV_WIRE_FIELD(R, definitions, read_list<read_definition>, required),
        NV_WIRE_FIELD(R, require_opens, read_list<read_require_open>, required),
        NV_WIRE_FIELD(R, errors, read_list<read_syntax_error>, required),
    };
    return read_record<R>(v, "CheckSyntaxResult", fields);
}

}  // namespace nv
