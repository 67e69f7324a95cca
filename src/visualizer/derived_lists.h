#pragma once

// Small list computations over recorded values that the views share: the
// names and texts of a struct's fields, the objects a list of values
// refers to, the globals worth showing, hash entries as named cells, and
// the points of an arrow's curve.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "racket/viz_step.h"

namespace nv::visualizer {

struct VizPoint {
    float x = 0;
    float y = 0;
    bool operator==(const VizPoint&) const = default;
};

std::vector<std::string> struct_field_names(const std::vector<VizNamed>& fields);
// The ids of the object references, in order.
std::vector<std::uint64_t> collect_present_items(const std::vector<VizRef>& values);
std::vector<std::uint64_t> collect_map_entries(const std::set<std::uint64_t>& positions);
// "•" for an object, "empty" for the empty list, else the value's text.
std::vector<std::string> field_texts(const std::vector<VizNamed>& fields, const std::vector<std::uint64_t>& left_out);
// The texts of the first `n` fields holding a primitive other than empty.
std::vector<std::string> data_field_texts(const std::vector<VizNamed>& fields,
                                          const std::vector<std::uint64_t>& left_out, std::size_t n);
// The named values that are not functions.
std::vector<VizNamed> shown_globals(const std::vector<VizNamed>& named);
std::vector<VizRef> values_of(const std::vector<VizNamed>& named);
std::vector<VizRef> value_refs_with(const std::vector<VizNamed>& named, const std::optional<VizRef>& extra);
// (name, text): "empty", a primitive's text, or empty text for an object.
std::vector<std::pair<std::string, std::string>> cell_texts(const std::vector<VizNamed>& named);
std::vector<VizNamed> label_values(const std::vector<VizRef>& values);
std::vector<VizNamed> hash_entry_cells(const std::vector<std::pair<VizRef, VizRef>>& pairs);
// Points of the cubic curve A, A + (0, bend), B - (0, bend), B at t = i / 24.
std::vector<VizPoint> curve_points(VizPoint a, float bend, VizPoint b, int first, int last);

}  // namespace nv::visualizer
