/*
 * Renders wire values as readable text, choosing the form from the static type. debug hands a
 * value to DebugOf, whose specializations for optionals, vectors, pairs and maps call debug again
 * on their contents, until debug_value settles a leaf as a bool, number, quoted string, compact
 * JSON or, for records, an fmt_debug overload. DebugStruct builds the braced record form from such
 * texts, one field at a time. The records themselves are plain data compared member by member.
 */
#pragma once

// The small records shared by the Racket protocol's messages (source
// locations, spans, images, printed-value segments, visualizer value
// references) and the diagnostic text form every wire record has.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "racket/wire_reader.h"

namespace nv {

// Each part can be absent by itself, and equality keeps absent apart from zero: a line of nullopt
// differs from a line of 0.
struct Srcloc {
    std::optional<std::string> path;
    std::optional<std::uint32_t> line;
    std::optional<std::uint32_t> col;
    std::optional<std::uint64_t> pos;
    std::optional<std::uint64_t> span;

    // The reference is mutable like that of the wire readers, some of which move strings out, so
    // don't count on v keeping its contents.
    static Result<Srcloc> deserialize(wire::Json& v);
    bool operator==(const Srcloc&) const = default;
};

struct SrcSpan {
    std::uint64_t pos = 0;
    std::uint64_t span = 0;

    static Result<SrcSpan> deserialize(wire::Json& v);
    bool operator==(const SrcSpan&) const = default;
};

struct ImageData {
    std::string png;  // Base64, not decoded here
    std::uint32_t width = 0;
    std::uint32_t height = 0;

    static Result<ImageData> deserialize(wire::Json& v);
    bool operator==(const ImageData&) const = default;
};

// First alternative of Segment, so a default-constructed Segment holds an empty text, not an
// image.
struct TextSegment {
    std::string text;
    bool operator==(const TextSegment&) const = default;
};

// One piece of a printed value: text or an image. Untagged on the wire.
using Segment = std::variant<TextSegment, ImageData>;

struct VizObjectRef {
    std::uint64_t id = 0;  // "ref" on the wire
    bool operator==(const VizObjectRef&) const = default;
};

struct VizPrimRef {
    std::string v;
    std::string k;
    bool operator==(const VizPrimRef&) const = default;
};

using VizRef = std::variant<VizObjectRef, VizPrimRef>;

namespace wire {
Result<Segment> read_segment(Json& v);
Result<VizRef> read_viz_ref(Json& v);
}  // namespace wire

std::string fmt_debug(const Srcloc& s);
std::string fmt_debug(const SrcSpan& s);
std::string fmt_debug(const ImageData& s);
std::string fmt_debug(const Segment& s);
std::string fmt_debug(const VizRef& s);

namespace wire {

std::string debug_quote(std::string_view text);

// Declared before the specializations that call it: for an int or a std::string element,
// argument-dependent lookup would not find a later declaration in this namespace.
template <class T>
std::string debug(const T& x);

template <class T>
std::string debug_value(const T& x) {
    // Only the branch chosen for T is compiled, so a type outside the first four cases needs an
    // fmt_debug overload.
    if constexpr (std::is_same_v<T, bool>) return x ? "true" : "false";
    else if constexpr (std::is_arithmetic_v<T>) return fmt::format("{}", x);
    else if constexpr (std::is_same_v<T, std::string>) return debug_quote(x);
    else if constexpr (std::is_same_v<T, Json>) return to_compact(x);
    else return fmt_debug(x);
}

template <class T>
struct DebugOf {
    static std::string text(const T& x) { return debug_value(x); }
};
template <class T>
struct DebugOf<std::optional<T>> {
    static std::string text(const std::optional<T>& x) { return x ? "Some(" + debug(*x) + ")" : "None"; }
};
template <class T>
struct DebugOf<std::vector<T>> {
    static std::string text(const std::vector<T>& xs) {
        std::string out = "[";
        for (std::size_t i = 0; i < xs.size(); ++i) {
            if (i) out += ", ";
            out += debug(xs[i]);
        }
        return out + "]";
    }
};
template <class A, class B>
struct DebugOf<std::pair<A, B>> {
    // Appended piece by piece: g++ 12 at -O3 takes `"(" + std::string&&` for
    // an overlapping copy (a false -Wrestrict).
    static std::string text(const std::pair<A, B>& p) {
        std::string out = "(";
        out += debug(p.first);
        out += ", ";
        out += debug(p.second);
        out += ")";
        return out;
    }
};
template <class K, class V>
struct DebugOf<std::map<K, V>> {
    // Entries come out in key order, whatever the insertion order: keys 2 and 1 mapped to true and
    // false give {1: false, 2: true}.
    static std::string text(const std::map<K, V>& m) {
        std::string out = "{";
        bool first = true;
        for (const auto& [k, v] : m) {
            out += (first ? "" : ", ") + debug(k) + ": " + debug(v);
            first = false;
        }
        return out + "}";
    }
};

template <class T>
std::string debug(const T& x) {
    return DebugOf<T>::text(x);
}

// "Name { a: 1, b: None }"; "Name" alone without fields.
class DebugStruct {
public:
    explicit DebugStruct(std::string_view name) : out_(name) {}
    template <class T>
    DebugStruct& field(std::string_view name, const T& value) {
        // The post-increment yields 0 on the first call only, which opens the brace; later calls
        // add a comma.
        out_ += fields_++ ? ", " : " { ";
        out_ += name;
        out_ += ": ";
        out_ += debug(value);
        return *this;
    }
    // The closing brace goes on a copy, so out_ stays open and finish can be called again.
    std::string finish() { return fields_ ? out_ + " }" : out_; }

private:
    std::string out_;
    int fields_ = 0;
};

}  // namespace wire
}  // namespace nv
