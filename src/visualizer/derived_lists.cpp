/*
 * Turns recorded values into plain lists of texts, ids, named values and points, each function
 * building a new list and leaving its input alone. The field functions share one convention:
 * left_out holds field positions, not object ids, and the remaining fields keep their order. Most
 * texts come from one helper that reduces a value to a short string.
 */
#include "visualizer/derived_lists.h"

#include <algorithm>

namespace nv::visualizer {

namespace {

constexpr std::string_view kBullet = "\u2022";

bool left_out_at(const std::vector<std::uint64_t>& left_out, std::size_t i) {
    return std::find(left_out.begin(), left_out.end(), i) != left_out.end();
}

std::string short_text(const VizRef& v) {
    if (std::holds_alternative<VizObjectRef>(v)) return std::string(kBullet);
    const auto& p = std::get<VizPrimRef>(v);
    return p.k == "empty" ? "empty" : p.v;
}

}  // namespace

std::vector<std::string> struct_field_names(const std::vector<VizNamed>& fields) {
    std::vector<std::string> out;
    for (const auto& f : fields) out.push_back(f.first);
    return out;
}

// Primitives are skipped and repeats are kept, so an object referred to twice gives its id twice.
std::vector<std::uint64_t> collect_present_items(const std::vector<VizRef>& values) {
    std::vector<std::uint64_t> out;
    for (const auto& v : values)
        if (const auto* o = std::get_if<VizObjectRef>(&v)) out.push_back(o->id);
    return out;
}

// The set iterates in ascending order, so the positions come out sorted and without duplicates.
std::vector<std::uint64_t> collect_map_entries(const std::set<std::uint64_t>& positions) {
    return {positions.begin(), positions.end()};
}

std::vector<std::string> field_texts(const std::vector<VizNamed>& fields, const std::vector<std::uint64_t>& left_out) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < fields.size(); ++i)
        if (!left_out_at(left_out, i)) out.push_back(short_text(fields[i].second));
    return out;
}

std::vector<std::string> data_field_texts(const std::vector<VizNamed>& fields,
                                          const std::vector<std::uint64_t>& left_out, std::size_t n) {
    std::vector<std::string> out;
    // The limit counts accepted texts, not fields visited. With fields 1, empty, an object, 2, 3
    // and n = 2, the result is 1 and 2.
    for (std::size_t i = 0; i < fields.size() && out.size() < n; ++i) {
        const auto* p = std::get_if<VizPrimRef>(&fields[i].second);
        if (!left_out_at(left_out, i) && p && p->k != "empty") out.push_back(p->v);
    }
    return out;
}

std::vector<VizNamed> shown_globals(const std::vector<VizNamed>& named) {
    std::vector<VizNamed> out;
    for (const auto& g : named) {
        const auto* p = std::get_if<VizPrimRef>(&g.second);
        // An object reference has no primitive to inspect and is therefore kept.
        if (!p || p->k != "fn") out.push_back(g);
    }
    return out;
}

std::vector<VizRef> values_of(const std::vector<VizNamed>& named) {
    std::vector<VizRef> out;
    for (const auto& n : named) out.push_back(n.second);
    return out;
}

std::vector<VizRef> value_refs_with(const std::vector<VizNamed>& named, const std::optional<VizRef>& extra) {
    std::vector<VizRef> out = values_of(named);
    if (extra) out.push_back(*extra);
    return out;
}

std::vector<std::pair<std::string, std::string>> cell_texts(const std::vector<VizNamed>& named) {
    std::vector<std::pair<std::string, std::string>> out;
    // Objects are caught before short_text, which would give them a bullet instead of the empty
    // text wanted here.
    for (const auto& [name, v] : named)
        out.emplace_back(name, std::holds_alternative<VizObjectRef>(v) ? std::string() : short_text(v));
    return out;
}

std::vector<VizNamed> label_values(const std::vector<VizRef>& values) {
    std::vector<VizNamed> out;
    for (const auto& v : values) out.emplace_back("value", v);
    return out;
}

std::vector<VizNamed> hash_entry_cells(const std::vector<std::pair<VizRef, VizRef>>& pairs) {
    std::vector<VizNamed> out;
    // The key becomes a cell name through short_text, so names need not be unique: two object keys
    // both give a bullet.
    for (const auto& [k, v] : pairs) out.emplace_back(short_text(k), v);
    return out;
}

// Both ends of the range are included, and first > last gives no points; 0 to 24 covers the whole
// curve. The control points share their x with the end points, so the curve leaves and arrives
// vertically. From (0, 0) to (100, 200) with bend 40, i = 12 has weights 0.125, 0.375, 0.375 and
// 0.125 and gives (50, 100).
std::vector<VizPoint> curve_points(VizPoint a, float bend, VizPoint b, int first, int last) {
    const VizPoint c1{a.x, a.y + bend};
    const VizPoint c2{b.x, b.y - bend};
    std::vector<VizPoint> out;
    for (int i = first; i <= last; ++i) {
        const float t = static_cast<float>(i) / 24.0f;
        const float u = 1.0f - t;
        const float w0 = u * u * u, w1 = 3 * u * u * t, w2 = 3 * u * t * t, w3 = t * t * t;
        out.push_back({w0 * a.x + w1 * c1.x + w2 * c2.x + w3 * b.x, w0 * a.y + w1 * c1.y + w2 * c2.y + w3 * b.y});
    }
    return out;
}

}  // namespace nv::visualizer
