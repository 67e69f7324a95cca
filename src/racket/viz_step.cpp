/*
 * Decodes the JSON of one recorded step into typed records and prints those records as debug text.
 * VizStep::deserialize is the outermost reader: its table pairs each field with a reader, and the
 * list fields hand their elements to the readers of frames, objects, evaluations and named values.
 * Call frames end up behind shared const pointers in a VizFrames list. The readers take the JSON
 * by mutable reference and may move strings out of it, so a value is good for one decoding.
 */
#include "racket/viz_step.h"

namespace nv {

using wire::Json;
using wire::read_list;
using wire::read_optional;
using wire::read_record;

namespace {

// A pair is an array of exactly two elements, in the order given.
template <auto A, auto B>
auto read_two(Json& v) -> Result<std::pair<typename decltype(A(v))::value_type, typename decltype(B(v))::value_type>> {
    // The size is settled before either element is touched, and a longer array is refused rather
    // than cut: one element gives the length error, three give too_long.
    if (!v.is_array()) return fail(wire::type_error(v, "a tuple of size 2"));
    if (v.size() < 2) return fail(wire::length_error(v.size(), "a tuple of size 2"));
    if (v.size() > 2) return fail(wire::too_long(v.size()));
    auto a = A(v[0]);
    if (!a) return fail(std::move(a.error()));
    auto b = B(v[1]);
    if (!b) return fail(std::move(b.error()));
    return std::pair{std::move(*a), std::move(*b)};
}

// Reads a name and its value: ["x", {"ref": 7}] becomes "x" with VizObjectRef{7}.
constexpr auto read_named = read_two<wire::read_text, wire::read_viz_ref>;
constexpr auto read_ref_pair = read_two<wire::read_viz_ref, wire::read_viz_ref>;

// Moves the decoded frame into shared read-only storage, which list nodes then point to.
Result<SharedVizFrame> read_shared_frame(Json& v) {
    auto f = VizFrame::deserialize(v);
    if (!f) return fail(std::move(f.error()));
    return std::make_shared<const VizFrame>(std::move(*f));
}

// Pushes the frames in array order, so the first element becomes the outermost frame and the last
// one back(). Each decoding makes new frame objects: two non-empty lists read from equal JSON
// still differ under VizFrames' pointer comparison.
Result<VizFrames> read_frames(Json& v) {
    auto list = read_list<read_shared_frame>(v);
    if (!list) return fail(std::move(list.error()));
    return VizFrames(*list);
}

}  // namespace

// No field is required: an absent one, also at the end of the array form,
// takes its default; null is accepted only by the optional fields.
Result<VizEval> VizEval::deserialize(Json& v) {
    // Initialized once, even if two threads make the first call together, and only read after
    // that.
    static const wire::Field<VizEval> fields[] = {
        NV_WIRE_FIELD(VizEval, pos, read_optional<wire::read_u64>, defaulted),
        NV_WIRE_FIELD(VizEval, span, wire::read_u64, defaulted),
        NV_WIRE_FIELD(VizEval, args, read_list<wire::read_viz_ref>, defaulted),
        NV_WIRE_FIELD(VizEval, value, read_optional<wire::read_viz_ref>, defaulted),
    };
    return read_record<VizEval>(v, "VizEval", fields);
}

Result<VizFrame> VizFrame::deserialize(Json& v) {
    static const wire::Field<VizFrame> fields[] = {
        NV_WIRE_FIELD(VizFrame, name, wire::read_text, defaulted),
        NV_WIRE_FIELD(VizFrame, vars, read_list<read_named>, defaulted),
        NV_WIRE_FIELD(VizFrame, replaced, wire::read_bool, defaulted),
        NV_WIRE_FIELD(VizFrame, nargs, wire::read_u64, defaulted),
        NV_WIRE_FIELD(VizFrame, pos, read_optional<wire::read_u64>, defaulted),
        NV_WIRE_FIELD(VizFrame, span, wire::read_u64, defaulted),
        NV_WIRE_FIELD(VizFrame, done, read_list<VizEval::deserialize>, defaulted),
    };
    return read_record<VizFrame>(v, "VizFrame", fields);
}

Result<VizObject> VizObject::deserialize(Json& v) {
    // No row depends on `k`: an object lacking what its kind would need still decodes, with
    // defaults in those places, so users must test the optionals and sizes.
    static const wire::Field<VizObject> fields[] = {
        NV_WIRE_FIELD(VizObject, id, wire::read_u64, defaulted),
        NV_WIRE_FIELD(VizObject, k, wire::read_text, defaulted),
        NV_WIRE_FIELD(VizObject, name, read_optional<wire::read_text>, defaulted),
        NV_WIRE_FIELD(VizObject, first, read_optional<wire::read_viz_ref>, defaulted),
        NV_WIRE_FIELD(VizObject, rest, read_optional<wire::read_viz_ref>, defaulted),
        NV_WIRE_FIELD(VizObject, fields, read_list<read_named>, defaulted),
        NV_WIRE_FIELD(VizObject, items, read_list<wire::read_viz_ref>, defaulted),
        NV_WIRE_FIELD(VizObject, len, read_optional<wire::read_u64>, defaulted),
        NV_WIRE_FIELD(VizObject, pairs, read_list<read_ref_pair>, defaulted),
        NV_WIRE_FIELD(VizObject, png, read_optional<wire::read_text>, defaulted),
        NV_WIRE_FIELD(VizObject, width, wire::read_u32, defaulted),
        NV_WIRE_FIELD(VizObject, height, wire::read_u32, defaulted),
        NV_WIRE_FIELD(VizObject, text, read_optional<wire::read_text>, defaulted),
    };
    return read_record<VizObject>(v, "VizObject", fields);
}

Result<VizStep> VizStep::deserialize(Json& v) {
    // An absent `failed` stays distinct from false, while an absent `output` and an empty one look
    // the same after decoding.
    static const wire::Field<VizStep> fields[] = {
        NV_WIRE_FIELD(VizStep, index, wire::read_u64, defaulted),
        NV_WIRE_FIELD(VizStep, kind, wire::read_text, defaulted),
        NV_WIRE_FIELD(VizStep, pos, read_optional<wire::read_u64>, defaulted),
        NV_WIRE_FIELD(VizStep, span, wire::read_u64, defaulted),
        NV_WIRE_FIELD(VizStep, name, read_optional<wire::read_text>, defaulted),
        NV_WIRE_FIELD(VizStep, value, read_optional<wire::read_viz_ref>, defaulted),
        NV_WIRE_FIELD(VizStep, failed, read_optional<wire::read_bool>, defaulted),
        NV_WIRE_FIELD(VizStep, globals, read_list<read_named>, defaulted),
        NV_WIRE_FIELD(VizStep, frames, read_frames, defaulted),
        NV_WIRE_FIELD(VizStep, objects, read_list<VizObject::deserialize>, defaulted),
        NV_WIRE_FIELD(VizStep, evals, read_list<VizEval::deserialize>, defaulted),
        NV_WIRE_FIELD(VizStep, output, wire::read_text, defaulted),
        NV_WIRE_FIELD(VizStep, top_done, read_list<VizEval::deserialize>, defaulted),
    };
    return read_record<VizStep>(v, "VizStep", fields);
}

// Tests the names one at a time and stops at the first that is no procedure. For "f, g" the first
// pass finds the comma at 1, tests "f" and drops 3 characters; the second finds no comma, tests
// "g" and returns true.
bool VizStep::defines_functions() const {
    if (kind != "define" || !name || globals.empty()) return false;
    auto is_function = [this](std::string_view part) {
        for (const auto& [global, value] : globals) {
            // Null when the global holds a heap reference, which therefore does not count as a
            // function. The scan goes on past a mismatch, so with a repeated name one "fn" entry
            // is enough.
            const auto* p = std::get_if<VizPrimRef>(&value);
            if (global == part && p && p->k == "fn") return true;
        }
        return false;
    };
    std::string_view rest = *name;
    for (;;) {
        std::size_t comma = rest.find(", ");
        // With npos, substr takes all that is left, so the last or only name is tested before the
        // loop returns true.
        if (!is_function(rest.substr(0, comma))) return false;
        if (comma == std::string_view::npos) return true;
        rest.remove_prefix(comma + 2);
    }
}

std::string fmt_debug(const VizEval& r) {
    return wire::DebugStruct("VizEval")
        .field("pos", r.pos)
        .field("span", r.span)
        .field("args", r.args)
        .field("value", r.value)
        .finish();
}

std::string fmt_debug(const VizFrame& r) {
    return wire::DebugStruct("VizFrame")
        .field("name", r.name)
        .field("vars", r.vars)
        .field("replaced", r.replaced)
        .field("nargs", r.nargs)
        .field("pos", r.pos)
        .field("span", r.span)
        .field("done", r.done)
        .finish();
}

// A null pointer prints None; a set one prints the bare frame, so the sharing does not show in the
// text.
std::string fmt_debug(const SharedVizFrame& r) { return r ? fmt_debug(*r) : "None"; }

std::string fmt_debug(const VizObject& r) {
    return wire::DebugStruct("VizObject")
        .field("id", r.id)
        .field("k", r.k)
        .field("name", r.name)
        .field("first", r.first)
        .field("rest", r.rest)
        .field("fields", r.fields)
        .field("items", r.items)
        .field("len", r.len)
        .field("pairs", r.pairs)
        .field("png", r.png)
        .field("width", r.width)
        .field("height", r.height)
        .field("text", r.text)
        .finish();
}

// The frame list is printed through a vector of its pointers, outermost first; no frame is copied.
std::string fmt_debug(const VizStep& r) {
    return wire::DebugStruct("VizStep")
        .field("index", r.index)
        .field("kind", r.kind)
        .field("pos", r.pos)
        .field("span", r.span)
        .field("name", r.name)
        .field("value", r.value)
        .field("failed", r.failed)
        .field("globals", r.globals)
        .field("frames", r.frames.to_vector())
        .field("objects", r.objects)
        .field("evals", r.evals)
        .field("output", r.output)
        .field("top_done", r.top_done)
        .finish();
}

}  // namespace nv
