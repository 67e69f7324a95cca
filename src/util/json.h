#pragma once

// JSON helpers over nlohmann::json shared by every reader and writer of the
// program's files and messages.
//
// `json::Value` keeps object members in ascending byte order of their keys
// (std::map over std::string), so everything written from it comes out in
// that order. `json::OrderedValue` keeps insertion order, for record texts
// whose keys follow a declaration order.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "util/result.h"

namespace nv::json {

using Value = nlohmann::json;
using OrderedValue = nlohmann::ordered_json;

// What the reader does with a key given twice in one object.
enum class Duplicates { reject, last_wins };

struct ReadLimits {
    std::size_t max_bytes = 64u << 20;
    std::size_t max_depth = 256;
    Duplicates duplicates = Duplicates::reject;
    bool allow_bom = false;  // a leading UTF-8 byte order mark
};

// Parses exactly one JSON value (white space around it allowed, nothing
// else). A leading byte order mark is an error unless allowed. Strings must
// be valid UTF-8; comments and trailing commas are
// errors. The error text names the line and column where the reader knows
// them.
Result<Value> parse(std::string_view text, const ReadLimits& limits = {});

// Removes every comma that only white space (space, tab, CR, LF) separates
// from a closing brace or bracket; the white space and the bracket stay.
// Contents of strings are copied untouched (escapes honoured), and nothing
// else changes: comments and a leading U+FEFF pass through.
std::string strip_trailing_commas(std::string_view text);

// Two-space indentation, one member or element per line, "{}" and "[]" for
// empty containers, LF line breaks, UTF-8 strings, no byte order mark and no
// final line break. Keys come out in the value's own order. Non-finite
// numbers must not be present (callers replace them): they would be written
// as null.
std::string write_pretty(const Value& value);
std::string write_pretty(const OrderedValue& value);

// `text` as a JSON string literal, quotes included. Invalid UTF-8 is
// replaced by U+FFFD.
std::string quote(std::string_view text);

// One reference token of an RFC 6901 JSON Pointer: "~" becomes "~0", then
// "/" becomes "~1".
std::string pointer_escape(std::string_view token);

// The shortest decimal text that reads back as the same 32-bit float; whole
// numbers keep ".0" (16.0). Only for finite values.
std::string float32_text(float value);

// The 32-bit float as a JSON number value whose own writer gives the same
// text as `float32_text` (so 1.6f stays 1.6, not its 64-bit widening).
double float32_as_double(float value);

// A JSON number as a 32-bit float: a value beyond the float range becomes
// an infinity of its sign (a plain conversion of it is undefined).
float to_float32(double value);

// Reads an enumeration given either as a string naming the variant or as an
// object with exactly one member whose key names it and whose value is
// null. Returns the name; does not check that the name is a variant.
Result<std::string> unit_variant_name(const Value& value);

// Short name of the value's JSON type, for readers' error texts.
std::string_view type_name(const Value& value);

// "invalid type: <type>, expected <expected>", the readers' error text.
std::string type_error(const Value& value, std::string_view expected);

// A non-negative integer (no fraction, no exponent), or none.
std::optional<std::uint64_t> as_unsigned(const Value& value);

}  // namespace nv::json
