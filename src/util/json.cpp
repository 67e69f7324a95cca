/*
 * Turns JSON text into a value tree under size, depth and duplicate-key limits, and turns values,
 * strings and floats back into text. In `parse`, checks on the raw text run first, then nlohmann's
 * reader drives `Builder` through SAX events. `Builder` writes straight into `root` and keeps a
 * stack of the containers still open; a callback that returns false ends the read and leaves its
 * reason in `error_`. The remaining functions keep no state between calls, and callers run
 * `strip_trailing_commas` themselves, since `parse` does not.
 */
#include "util/json.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <vector>

#include <fmt/format.h>

#include "util/utf8.h"

namespace nv::json {
namespace {

// Builds the value tree itself so that it can count depth and see keys given
// twice, which nlohmann's own builder silently overwrites.
class Builder {
public:
    explicit Builder(const ReadLimits& limits) : limits_(limits) {}

    bool null() { return place(Value(nullptr)); }
    bool boolean(bool v) { return place(Value(v)); }
    bool number_integer(Value::number_integer_t v) { return place(Value(v)); }
    bool number_unsigned(Value::number_unsigned_t v) { return place(Value(v)); }
    bool number_float(Value::number_float_t v, const Value::string_t&) {
        if (!std::isfinite(v)) return stop("number out of range");
        return place(Value(v));
    }
    bool string(Value::string_t& v) { return place(Value(std::move(v))); }
    bool binary(Value::binary_t&) { return stop("unexpected binary value"); }

    bool start_object(std::size_t) { return open(Value::object()); }
    bool start_array(std::size_t) { return open(Value::array()); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    // Runs before the member's value arrives. Under `last_wins` the earlier member is erased here,
    // so for {"a":1,"a":2} `slot` creates "a" afresh and 2 is stored.
    bool key(Value::string_t& k) {
        Value& obj = *stack_.back();
        auto it = obj.find(k);
        if (it != obj.end()) {
            if (limits_.duplicates == Duplicates::reject)
                return stop(fmt::format("duplicate key {}", quote(k)));
            obj.erase(it);
        }
        key_ = std::move(k);
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
        // nlohmann prefixes "[json.exception.parse_error.101] "; the rest
        // ("parse error at line 1, column 3: ...") is the useful part.
        std::string_view what = ex.what();
        // Both tests are needed: "] " may also occur inside the message proper, and only a text
        // opening with "[json." has a prefix to cut.
        if (auto p = what.find("] "); p != std::string_view::npos && what.starts_with("[json."))
            what.remove_prefix(p + 2);
        // The text quotes the bytes last read, which may end inside a
        // character or be invalid UTF-8; the message itself must be text.
        error_ = utf8::valid(what) ? std::string(what) : utf8::encode(utf8::decode(what));
        return false;
    }

    Value root;
    std::string error_;

private:
    bool stop(std::string message) {
        error_ = std::move(message);
        return false;
    }

    // Makes the place for the next value: the root when nothing is open, a new null element at the
    // end of an array, or the member named by the last key.
    Value* slot() {
        if (stack_.empty()) return &root;
        Value& top = *stack_.back();
        if (top.is_array()) {
            top.push_back(nullptr);
            return &top.back();
        }
        return &top[key_];
    }

    bool place(Value v) {
        *slot() = std::move(v);
        return true;
    }

    bool open(Value v) {
        // The test precedes the push, so exactly `max_depth` containers may be open at once. With
        // a limit of 2, [[1]] passes and the third bracket of [[[1]]] fails.
        if (stack_.size() >= limits_.max_depth)
            return stop(fmt::format("nesting deeper than {} levels", limits_.max_depth));
        // The container is stored first and its address taken in the tree, so later children go
        // into the stored value and not into the moved-from argument.
        Value* s = slot();
        *s = std::move(v);
        stack_.push_back(s);
        return true;
    }

    bool close() {
        stack_.pop_back();
        return true;
    }

    const ReadLimits& limits_;
    // Innermost container last. The pointers stay good because only the top container changes: an
    // array may move its elements when it grows, but by then its child containers have been closed
    // and popped.
    std::vector<Value*> stack_;
    // One key is enough for all levels: `slot` uses it for the member's value, even a container,
    // before any inner key can replace it.
    std::string key_;
};

template <class V>
std::string write_pretty_impl(const V& value) {
    try {
        return value.dump(2, ' ', false, nlohmann::detail::error_handler_t::replace);
    } catch (const std::exception&) {
        // Only reachable for values no reader produces.
        return "null";
    }
}

}  // namespace

Result<Value> parse(std::string_view text, const ReadLimits& limits) {
    if (text.size() > limits.max_bytes)
        return fail(fmt::format("JSON text of {} bytes is larger than the limit of {} bytes", text.size(),
                                limits.max_bytes));
    // The check is needed because nlohmann's reader skips a leading mark silently.
    if (!limits.allow_bom && text.starts_with("\xEF\xBB\xBF"))
        return fail("parse error at line 1, column 1: unexpected byte order mark");
    // nlohmann's reader takes a NUL byte for the end of the input and would
    // accept whatever follows it; no JSON text holds one.
    if (const auto nul = text.find('\0'); nul != std::string_view::npos) {
        const std::string_view before = text.substr(0, nul);
        const auto line_start = before.rfind('\n');
        return fail(fmt::format("parse error at line {}, column {}: invalid character NUL",
                                std::count(before.begin(), before.end(), '\n') + 1,
                                nul - (line_start == std::string_view::npos ? 0 : line_start + 1) + 1));
    }
    Builder b(limits);
    bool ok = false;
    try {
        // The two flags demand that nothing but white space follows the value, and make comments
        // an error.
        ok = Value::sax_parse(text.begin(), text.end(), &b, Value::input_format_t::json, true, false);
    } catch (const std::exception& e) {
        const std::string_view what = e.what();
        return fail(utf8::valid(what) ? std::string(what) : utf8::encode(utf8::decode(what)));
    }
    if (!ok) return fail(b.error_.empty() ? std::string("invalid JSON") : b.error_);
    return std::move(b.root);
}

std::string strip_trailing_commas(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            out += c;
            if (c == '\\' && i + 1 < text.size())
                out += text[++i];
            else if (c == '"')
                in_string = false;
            continue;
        }
        if (c == '"') {
            in_string = true;
        } else if (c == ',') {
            // Only `j` looks ahead; `i` stays, so the white space is still copied. "[1, ]" becomes
            // "[1 ]", while "[1,,]" loses just its last comma and remains invalid.
            std::size_t j = i + 1;
            while (j < text.size() && (text[j] == ' ' || text[j] == '\t' || text[j] == '\n' || text[j] == '\r')) ++j;
            if (j < text.size() && (text[j] == '}' || text[j] == ']')) continue;
        }
        out += c;
    }
    return out;
}

std::string write_pretty(const Value& value) { return write_pretty_impl(value); }
std::string write_pretty(const OrderedValue& value) { return write_pretty_impl(value); }

std::string quote(std::string_view text) {
    Value v = utf8::valid(text) ? std::string(text) : utf8::encode(utf8::decode(text));
    return v.dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace);
}

std::string pointer_escape(std::string_view token) {
    std::string out;
    out.reserve(token.size());
    // A single pass over the input means the "~" of an inserted "~1" is not escaped again: "a/b~"
    // gives "a~1b~0".
    for (char c : token) {
        if (c == '~')
            out += "~0";
        else if (c == '/')
            out += "~1";
        else
            out += c;
    }
    return out;
}

std::string float32_text(float value) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, value);
    std::string s(buf, r.ptr);
    // 16 becomes "16.0", while "1.6" and "1e+20" stay as they are. The "n" keeps ".0" off "inf"
    // and "nan".
    if (s.find_first_of(".eEn") == std::string::npos) s += ".0";
    return s;
}

double float32_as_double(float value) {
    if (!std::isfinite(value)) return value;
    // Going through the text gives the double nearest to 1.6, where a cast of 1.6f would give
    // about 1.6000000238.
    const std::string s = float32_text(value);
    double d = 0;
    std::from_chars(s.data(), s.data() + s.size(), d);
    return d;
}

float to_float32(double value) {
    // NaN must leave first: every comparison below is false for it, and it would come out as
    // negative infinity.
    if (std::isnan(value)) return std::numeric_limits<float>::quiet_NaN();
    // This is 2^128 - 2^104, and floats just below it lie 2^104 apart, so half a step is 2^103.
    // Thus 3.4028235e38 still gives the largest float, and 3.5e38 gives infinity.
    constexpr double kMax = std::numeric_limits<float>::max();
    if (std::fabs(value) <= kMax) return static_cast<float>(value);
    // Up to half a step past the largest float rounds back to it.
    const float edge = std::fabs(value) < kMax + std::ldexp(1.0, 103) ? std::numeric_limits<float>::max()
                                                                        : std::numeric_limits<float>::infinity();
    return value > 0 ? edge : -edge;
}

Result<std::string> unit_variant_name(const Value& value) {
    if (value.is_string()) return value.get<std::string>();
    if (value.is_object()) {
        // An empty object fails here too, so `begin` below always has a member. {"a":null} yields
        // "a"; {"a":1} fails with "invalid type: integer, expected unit variant".
        if (value.size() != 1) return fail("invalid type: expected map with a single key");
        auto it = value.begin();
        if (!it.value().is_null())
            return fail(type_error(it.value(), "unit variant"));
        return it.key();
    }
    return fail(type_error(value, "string or map"));
}

std::string_view type_name(const Value& value) {
    switch (value.type()) {
        case Value::value_t::null: return "null";
        case Value::value_t::boolean: return "boolean";
        case Value::value_t::number_integer:
        case Value::value_t::number_unsigned: return "integer";
        case Value::value_t::number_float: return "floating point";
        case Value::value_t::string: return "string";
        case Value::value_t::array: return "sequence";
        case Value::value_t::object: return "map";
        default: return "value";
    }
}

std::string type_error(const Value& value, std::string_view expected) {
    return fmt::format("invalid type: {}, expected {}", type_name(value), expected);
}

std::optional<std::uint64_t> as_unsigned(const Value& value) {
    // Unsigned comes first because `is_number_integer` is true for it as well, and values above
    // the signed 64-bit range would not survive the signed read. A float such as 5.0 gives none.
    if (value.is_number_unsigned()) return value.get<std::uint64_t>();
    if (value.is_number_integer() && value.get<std::int64_t>() >= 0)
        return static_cast<std::uint64_t>(value.get<std::int64_t>());
    return std::nullopt;
}

}  // namespace nv::json
