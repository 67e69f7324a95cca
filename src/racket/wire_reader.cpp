/*
 * Checks single JSON values and converts them to C++ ones, and writes JSON text and error wording.
 * Text enters through parse_json, which tests nesting and NUL bytes before the library parses it;
 * the readers then test a value's JSON type, and an integer's range, before taking it. Failures
 * travel as message texts in the Result, and a reader that calls another passes the inner message
 * up unchanged. Nothing is kept between calls, but read_text, read_text_map and read_any move data
 * out of the value they are given.
 */
#include "racket/wire_reader.h"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "util/utf8.h"

namespace nv::wire {

std::string describe(const Json& v) {
    switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return fmt::format("boolean `{}`", v.get<bool>());
    case Json::value_t::number_integer: return fmt::format("integer `{}`", v.get<std::int64_t>());
    case Json::value_t::number_unsigned: return fmt::format("integer `{}`", v.get<std::uint64_t>());
    // dump keeps the decimal point, so 1.0 is shown as 1.0 and can be told from the integer 1.
    case Json::value_t::number_float: return fmt::format("floating point `{}`", v.dump());
    case Json::value_t::string: {
        const auto& s = v.get_ref<const std::string&>();
        // The limit is in characters, while substr below needs a byte offset. The replace handler
        // matters because dump by default throws on invalid UTF-8, which would turn an error
        // message into an exception.
        if (utf8::count_chars(s) <= 60) return fmt::format("string {}", v.dump(-1, ' ', false, Json::error_handler_t::replace));
        Json cut = s.substr(0, utf8::byte_offset(s, 60));
        return fmt::format("string {}...", cut.dump(-1, ' ', false, Json::error_handler_t::replace));
    }
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    default: return "value";
    }
}

std::string type_error(const Json& found, std::string_view expected) {
    return fmt::format("invalid type: {}, expected {}", describe(found), expected);
}

std::string missing_field(std::string_view key) { return fmt::format("missing field `{}`", key); }

std::string length_error(std::size_t found, std::string_view expected) {
    return fmt::format("invalid length {}, expected {}", found, expected);
}

std::string too_long(std::size_t found) {
    return fmt::format("invalid length {}, expected fewer elements in array", found);
}

std::string unknown_variant(std::string_view found, std::span<const std::string_view> names) {
    std::string list;
    for (std::size_t i = 0; i < names.size(); ++i) {
        // The last separator differs: three names a, b, c read "a, b or c" and two read "a or b",
        // each name in backquotes.
        if (i) list += i + 1 == names.size() ? " or " : ", ";
        list += fmt::format("`{}`", names[i]);
    }
    return fmt::format("unknown variant `{}`, expected one of {}", found, list);
}

// The result is a position in tags, so a caller's handling depends on the order of that list.
// Matching is exact and case-sensitive.
Result<std::size_t> read_tag(const Json& ev, std::span<const std::string_view> tags) {
    if (!ev.is_string()) return fail(type_error(ev, "variant identifier"));
    const auto& s = ev.get_ref<const std::string&>();
    for (std::size_t i = 0; i < tags.size(); ++i)
        if (tags[i] == s) return i;
    return fail(unknown_variant(s, tags));
}

namespace {

// For a value of the right type that does not fit, such as -1 read as u32; type_error covers
// values of the wrong type.
std::string value_error(const Json& v, std::string_view expected) {
    return fmt::format("invalid value: {}, expected {}", describe(v), expected);
}

template <class T>
Result<T> read_integer(const Json& v, std::string_view expected) {
    // Unsigned must be tested first: is_number_integer is also true for unsigned values, and one
    // above the int64 maximum would turn negative when fetched as int64. A float such as 5.0
    // matches neither test and ends as a type error.
    if (v.is_number_unsigned()) {
        auto u = v.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return fail(value_error(v, expected));
        return static_cast<T>(u);
    }
    if (v.is_number_integer()) {
        auto i = v.get<std::int64_t>();
        if constexpr (std::is_unsigned_v<T>) {
            // Must precede the cast below: as a u64, -1 would become 18446744073709551615 and pass
            // the range test.
            if (i < 0) return fail(value_error(v, expected));
            if (static_cast<std::uint64_t>(i) > std::numeric_limits<T>::max()) return fail(value_error(v, expected));
        } else {
            if (i < std::numeric_limits<T>::min() || i > std::numeric_limits<T>::max())
                return fail(value_error(v, expected));
        }
        return static_cast<T>(i);
    }
    return fail(type_error(v, expected));
}

}  // namespace

Result<std::uint64_t> read_u64(Json& v) { return read_integer<std::uint64_t>(v, "u64"); }
Result<std::uint32_t> read_u32(Json& v) { return read_integer<std::uint32_t>(v, "u32"); }
Result<std::int32_t> read_i32(Json& v) { return read_integer<std::int32_t>(v, "i32"); }

// Integer literals are accepted too, so 3 reads as 3.0; magnitudes above 2^53 may be rounded.
Result<double> read_f64(Json& v) {
    if (!v.is_number()) return fail(type_error(v, "f64"));
    return v.get<double>();
}

Result<bool> read_bool(Json& v) {
    if (!v.is_boolean()) return fail(type_error(v, "a boolean"));
    return v.get<bool>();
}

Result<std::string> read_text(Json& v) {
    if (!v.is_string()) return fail(type_error(v, "a string"));
    // v stays a JSON string but with unspecified content, so a value can be read this way only
    // once.
    return std::move(v.get_ref<std::string&>());
}

Result<Pair> read_pair(Json& v) {
    if (!v.is_array()) return fail(type_error(v, "a tuple of size 2"));
    // Checked before indexing, because operator[] on a mutable JSON array extends a short one with
    // nulls instead of failing.
    if (v.size() < 2) return fail(length_error(v.size(), "a tuple of size 2"));
    if (v.size() > 2) return fail(too_long(v.size()));
    auto a = read_u64(v[0]);
    if (!a) return fail(a.error());
    auto b = read_u64(v[1]);
    if (!b) return fail(b.error());
    return Pair{*a, *b};
}

Result<TextMap> read_text_map(Json& v) {
    if (!v.is_object()) return fail(type_error(v, "a map"));
    TextMap out;
    for (auto it = v.begin(); it != v.end(); ++it) {
        // The first value that is not a string ends the read; strings before it have already been
        // moved out of v by then.
        auto s = read_text(it.value());
        if (!s) return fail(s.error());
        out.emplace(it.key(), std::move(*s));
    }
    return out;
}

Result<Json> read_any(Json& v) { return std::move(v); }

Result<std::size_t> read_unit_variant(const Json& v, std::span<const std::string_view> names,
                                      bool empty_object_ok) {
    auto find = [&](std::string_view s) -> Result<std::size_t> {
        for (std::size_t i = 0; i < names.size(); ++i)
            if (names[i] == s) return i;
        return fail(unknown_variant(s, names));
    };
    if (v.is_string()) return find(v.get_ref<const std::string&>());
    if (v.is_object()) {
        if (v.size() != 1) return fail(type_error(v, "map with a single key"));
        auto it = v.begin();
        // The key is looked up before the value is examined, so an unknown name is reported as
        // such even when its value is wrong too.
        auto index = find(it.key());
        if (!index) return index;
        const Json& inner = it.value();
        // With names a and b, both "b" and {"b": null} give 1; {"b": {}} gives 1 only with
        // empty_object_ok, and {"b": 5} fails.
        if (inner.is_null() || (empty_object_ok && inner.is_object() && inner.empty())) return index;
        return fail(type_error(inner, "unit variant"));
    }
    return fail(type_error(v, "string or map"));
}

namespace {

// nlohmann words its errors "[json.exception.parse_error.101] parse error at
// line 1, column 5: <description>"; this gives "<description> at line 1
// column 5".
// nlohmann's text quotes the bytes last read, which need not be UTF-8; the
// message shown to the user is.
std::string parse_error_text(const std::string& raw) {
    const std::string what = utf8::valid(raw) ? raw : utf8::encode(utf8::decode(raw));
    std::string_view w(what);
    if (auto close = w.find("] "); close != std::string_view::npos) w.remove_prefix(close + 2);
    constexpr std::string_view at = "at line ";
    auto pos = w.find(at);
    auto colon = w.find(": ");
    // A message without a position in the expected shape is returned as it is, less the bracketed
    // prefix.
    if (pos == std::string_view::npos || colon == std::string_view::npos || colon < pos) return std::string(w);
    std::string_view where = w.substr(pos + at.size(), colon - pos - at.size());  // "1, column 5"
    std::string_view desc = w.substr(colon + 2);
    auto comma = where.find(", column ");
    if (comma == std::string_view::npos) return std::string(w);
    return fmt::format("{} at line {} column {}", desc, where.substr(0, comma), where.substr(comma + 9));
}

}  // namespace

Result<Json> parse_json(std::string_view text, std::size_t max_depth) {
    // The nesting test runs first, so no deep structure is ever built.
    std::size_t depth = 0;
    // Brackets inside strings are not nesting, so the scan has to follow where strings begin and
    // end.
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (in_string) {
            // Skips the escaped character, so \" does not end the string. A backslash as the last
            // byte moves i past the end, and the loop stops.
            if (c == '\\') ++i;
            else if (c == '"') in_string = false;
            continue;
        }
        if (c == '"') in_string = true;
        else if (c == '[' || c == '{') {
            if (++depth > max_depth) {
                std::size_t line = 1, col = 1;
                for (std::size_t j = 0; j < i; ++j) {
                    if (text[j] == '\n') line++, col = 1;
                    else col++;
                }
                return fail(fmt::format("recursion limit exceeded at line {} column {}", line, col));
            }
        } else if (c == ']' || c == '}') {
            // A surplus closing bracket must not wrap the unsigned count; the parser reports such
            // text below.
            if (depth) --depth;
        }
    }
    // nlohmann's reader takes a NUL byte for the end of the input and would
    // accept whatever follows it; no JSON text holds one.
    if (const auto nul = text.find('\0'); nul != std::string_view::npos) {
        const std::string_view before = text.substr(0, nul);
        const auto line_start = before.rfind('\n');
        return fail(fmt::format("invalid character NUL at line {} column {}",
                                std::count(before.begin(), before.end(), '\n') + 1,
                                nul - (line_start == std::string_view::npos ? 0 : line_start + 1) + 1));
    }
    try {
        return Json::parse(text.begin(), text.end());
    } catch (const Json::exception& e) {
        return fail(parse_error_text(e.what()));
    }
}

std::string to_compact(const Json& v) { return v.dump(-1, ' ', false, Json::error_handler_t::replace); }

void append_quoted(std::string& out, std::string_view text) {
    // Declared outside the block because text may point into it for the rest of the function.
    std::string repaired;
    if (!utf8::valid(text)) {
        repaired = utf8::encode(utf8::decode(text));
        text = repaired;
    }
    static constexpr char hex[] = "0123456789abcdef";
    out.push_back('"');
    // Start of the stretch not yet copied. For a"b the quote at index 1 flushes a, sets run to 2
    // and adds the escape; the append after the loop writes b.
    std::size_t run = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Where char is signed, UTF-8 bytes from 0x80 up would be negative and be taken for
        // control characters without this cast.
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out.append(text.data() + run, i - run);
        run = i + 1;
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        default:
            out += "\\u00";
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    out.append(text.data() + run, text.size() - run);
    out.push_back('"');
}

}  // namespace nv::wire
