#pragma once

// The reading rules every record of the Racket protocol follows: an object
// by key (unknown keys skipped, required keys present and not null,
// optional ones absent when missing or null) or an array of the fields in
// declaration order; integers only as integer literals within range; texts
// only as strings. Errors are texts naming what was found and expected.

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "util/result.h"

namespace nv::wire {

using Json = nlohmann::json;
using Pair = std::pair<std::uint64_t, std::uint64_t>;
using TextMap = std::map<std::string, std::string>;

// "integer `5`", "string \"x\"", "map", ... for error texts.
std::string describe(const Json& value);
std::string type_error(const Json& found, std::string_view expected);
std::string missing_field(std::string_view key);
std::string length_error(std::size_t found, std::string_view expected);
std::string too_long(std::size_t found);
std::string unknown_variant(std::string_view found, std::span<const std::string_view> names);

Result<std::uint64_t> read_u64(Json& v);
Result<std::uint32_t> read_u32(Json& v);
Result<std::int32_t> read_i32(Json& v);
Result<double> read_f64(Json& v);
Result<bool> read_bool(Json& v);
Result<std::string> read_text(Json& v);  // moves the string out
Result<Pair> read_pair(Json& v);         // [a, b] of unsigned 64-bit
Result<TextMap> read_text_map(Json& v);  // object of strings
Result<Json> read_any(Json& v);          // any value, moved

// An enumeration by wire name, or an object whose single key names it and
// whose value is null (or also {} when `empty_object_ok`). Gives the index.
Result<std::size_t> read_unit_variant(const Json& v, std::span<const std::string_view> names,
                                      bool empty_object_ok = false);

template <auto F>
auto read_optional(Json& v) -> Result<std::optional<typename decltype(F(v))::value_type>> {
    using T = typename decltype(F(v))::value_type;
    if (v.is_null()) return std::optional<T>();
    auto r = F(v);
    if (!r) return fail(std::move(r.error()));
    return std::optional<T>(std::move(*r));
}

template <auto F>
auto read_list(Json& v) -> Result<std::vector<typename decltype(F(v))::value_type>> {
    using T = typename decltype(F(v))::value_type;
    if (!v.is_array()) return fail(type_error(v, "a sequence"));
    std::vector<T> out;
    out.reserve(v.size());
    for (auto& e : v) {
        auto r = F(e);
        if (!r) return fail(std::move(r.error()));
        out.push_back(std::move(*r));
    }
    return out;
}

enum class Presence : std::uint8_t { required, optional, defaulted };

template <class R>
struct Field {
    std::string_view key;
    Status (*read)(R&, Json&);
    Presence presence;
};

template <class R, auto Member, auto F>
Status set_member(R& r, Json& v) {
    auto x = F(v);
    if (!x) return fail(std::move(x.error()));
    r.*Member = std::move(*x);
    return {};
}

// A field of record R read by F into member m.
#define NV_WIRE_FIELD(R, m, F, presence) \
    ::nv::wire::Field<R> { #m, &::nv::wire::set_member<R, &R::m, F>, ::nv::wire::Presence::presence }

// Object form by key, array form by position. `name` is the record's type
// name for the expectation texts ("struct <name>", "struct <name> with N
// elements"). Trailing defaulted fields may be left off an array.
template <class R>
Result<R> read_record(Json& v, std::string_view name, std::span<const Field<R>> fields, R r = R{}) {
    const std::size_t n = fields.size();
    if (v.is_object()) {
        std::uint64_t seen = 0;
        for (auto it = v.begin(); it != v.end(); ++it) {
            const std::string& key = it.key();
            for (std::size_t i = 0; i < n; ++i) {
                if (fields[i].key == key) {
                    if (auto s = fields[i].read(r, it.value()); !s) return fail(std::move(s.error()));
                    seen |= std::uint64_t{1} << i;
                    break;
                }
            }
        }
        for (std::size_t i = 0; i < n; ++i)
            if (!(seen >> i & 1) && fields[i].presence == Presence::required)
                return fail(missing_field(fields[i].key));
        return r;
    }
    if (v.is_array()) {
        std::size_t min = 0;
        for (std::size_t i = 0; i < n; ++i)
            if (fields[i].presence != Presence::defaulted) min = i + 1;
        if (v.size() < min) return fail(length_error(v.size(), "struct " + std::string(name) + " with " + std::to_string(n) + " elements"));
        if (v.size() > n) return fail(too_long(v.size()));
        for (std::size_t i = 0; i < v.size(); ++i)
            if (auto s = fields[i].read(r, v[i]); !s) return fail(std::move(s.error()));
        return r;
    }
    return fail(type_error(v, "struct " + std::string(name)));
}

// Parses exactly one JSON value, at most `max_depth` levels of arrays and
// objects. The error text carries the line and column where known.
Result<Json> parse_json(std::string_view text, std::size_t max_depth = 127);

// Compact JSON of a value; invalid UTF-8 in strings becomes U+FFFD.
std::string to_compact(const Json& v);

// Appends `text` as a JSON string literal: the escapes JSON requires,
// everything else as UTF-8 (invalid sequences become U+FFFD).
void append_quoted(std::string& out, std::string_view text);

// Index of an "ev" tag among `tags`.
Result<std::size_t> read_tag(const Json& ev, std::span<const std::string_view> tags);

// An "ev"-tagged record in its object form ({"ev": tag, ...}) or its array
// form ([tag, ...]): the tag is taken out and `read(tag index, rest, is_array)`
// reads what remains. `what` names the record in the error for other values.
template <class T, class Read>
Result<T> read_tagged(Json v, std::span<const std::string_view> tags, std::string_view what, Read read) {
    if (v.is_object()) {
        auto ev = v.find("ev");
        if (ev == v.end()) return fail(missing_field("ev"));
        auto tag = read_tag(*ev, tags);
        if (!tag) return fail(std::move(tag.error()));
        v.erase(ev);
        return read(*tag, v, false);
    }
    if (v.is_array()) {
        if (v.empty()) return fail(missing_field("ev"));
        auto tag = read_tag(v[0], tags);
        if (!tag) return fail(std::move(tag.error()));
        v.erase(v.begin());
        return read(*tag, v, true);
    }
    return fail(type_error(v, what));
}

}  // namespace nv::wire
