/*
 * Reads the small records that larger messages are built from and prints them as debug text. Plain
 * records go through a field table and read_record, while the two untagged unions try their
 * alternatives in a fixed order and take the first that fits. The unions move text out of the
 * JSON, so a matched value can be read once.
 */
#include "racket/wire.h"

namespace nv {

using wire::Json;

Result<Srcloc> Srcloc::deserialize(Json& v) {
    // All five fields may be absent, unlike those of SrcSpan, so users must test each one.
    static const wire::Field<Srcloc> fields[] = {
        NV_WIRE_FIELD(Srcloc, path, wire::read_optional<wire::read_text>, optional),
        NV_WIRE_FIELD(Srcloc, line, wire::read_optional<wire::read_u32>, optional),
        NV_WIRE_FIELD(Srcloc, col, wire::read_optional<wire::read_u32>, optional),
        NV_WIRE_FIELD(Srcloc, pos, wire::read_optional<wire::read_u64>, optional),
        NV_WIRE_FIELD(Srcloc, span, wire::read_optional<wire::read_u64>, optional),
    };
    return wire::read_record<Srcloc>(v, "Srcloc", fields);
}

Result<SrcSpan> SrcSpan::deserialize(Json& v) {
    static const wire::Field<SrcSpan> fields[] = {
        NV_WIRE_FIELD(SrcSpan, pos, wire::read_u64, required),
        NV_WIRE_FIELD(SrcSpan, span, wire::read_u64, required),
    };
    return wire::read_record<SrcSpan>(v, "SrcSpan", fields);
}

Result<ImageData> ImageData::deserialize(Json& v) {
    static const wire::Field<ImageData> fields[] = {
        NV_WIRE_FIELD(ImageData, png, wire::read_text, required),
        NV_WIRE_FIELD(ImageData, width, wire::read_u32, required),
        NV_WIRE_FIELD(ImageData, height, wire::read_u32, required),
    };
    return wire::read_record<ImageData>(v, "ImageData", fields);
}

namespace wire {

Result<Segment> read_segment(Json& v) {
    if (v.is_object()) {
        // Text wins: an object with a string "text" is a TextSegment even if it also has image
        // fields. A "text" of another type falls through to the image reader.
        auto it = v.find("text");
        if (it != v.end() && it->is_string()) return Segment(TextSegment{std::move(it->get_ref<std::string&>())});
    }
    if (auto image = ImageData::deserialize(v)) return Segment(std::move(*image));
    return fail("data did not match any variant of untagged enum Segment");
}

Result<VizRef> read_viz_ref(Json& v) {
    if (v.is_object()) {
        auto ref = v.find("ref");
        if (ref != v.end()) {
            // A "ref" that is no u64 is not an error yet, as "v" with "k" may still match. With
            // all three valid, as in {"ref": 7, "v": "1", "k": "n"}, the result is
            // VizObjectRef{7}.
            if (auto id = read_u64(*ref)) return VizRef(VizObjectRef{*id});
        }
        auto vv = v.find("v");
        auto kk = v.find("k");
        // Both types are checked before either string is moved, so a mismatch here moves nothing.
        if (vv != v.end() && kk != v.end() && vv->is_string() && kk->is_string())
            return VizRef(VizPrimRef{std::move(vv->get_ref<std::string&>()), std::move(kk->get_ref<std::string&>())});
    }
    return fail("data did not match any variant of untagged enum VizRef");
}

std::string debug_quote(std::string_view text) {
    std::string out;
    append_quoted(out, text);
    return out;
}

}  // namespace wire

std::string fmt_debug(const Srcloc& s) {
    return wire::DebugStruct("Srcloc")
        .field("path", s.path)
        .field("line", s.line)
        .field("col", s.col)
        .field("pos", s.pos)
        .field("span", s.span)
        .finish();
}

std::string fmt_debug(const SrcSpan& s) {
    return wire::DebugStruct("SrcSpan").field("pos", s.pos).field("span", s.span).finish();
}

std::string fmt_debug(const ImageData& s) {
    return wire::DebugStruct("ImageData").field("png", s.png).field("width", s.width).field("height", s.height).finish();
}

std::string fmt_debug(const Segment& s) {
    if (auto* t = std::get_if<TextSegment>(&s)) return wire::DebugStruct("Segment::Text").field("text", t->text).finish();
    // Reached for images; a third alternative in Segment would make std::get throw.
    return "Segment::Image(" + fmt_debug(std::get<ImageData>(s)) + ")";
}

std::string fmt_debug(const VizRef& s) {
    // The alternatives print as Object and Prim, not under their C++ names.
    if (auto* o = std::get_if<VizObjectRef>(&s)) return wire::DebugStruct("Object").field("id", o->id).finish();
    const auto& p = std::get<VizPrimRef>(s);
    return wire::DebugStruct("Prim").field("v", p.v).field("k", p.k).finish();
}

}  // namespace nv
