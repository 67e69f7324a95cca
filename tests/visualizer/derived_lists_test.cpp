/*
 * Checks the texts and ids that the list helpers derive from fields, hash entries and plain
 * values, then the sampling of a curve. The first test runs most helpers over one list that mixes
 * a number, an object reference, an empty list and a function.
 */
#include <gtest/gtest.h>

#include "visualizer/derived_lists.h"

namespace nv::visualizer {
namespace {

TEST(VizDerivedLists, FieldAndCellTexts) {
    const std::vector<VizNamed> fields = {{"val", VizPrimRef{"3", "num"}},
                                          {"next", VizObjectRef{7}},
                                          {"tail", VizPrimRef{"'()", "empty"}},
                                          {"f", VizPrimRef{"f", "fn"}}};
    EXPECT_EQ(struct_field_names(fields), (std::vector<std::string>{"val", "next", "tail", "f"}));
    // The set holds field indexes to leave out: 1 drops next. Without it the reference shows as a
    // bullet.
    EXPECT_EQ(field_texts(fields, {1}), (std::vector<std::string>{"3", "empty", "f"}));
    EXPECT_EQ(field_texts(fields, {}), (std::vector<std::string>{"3", "\u2022", "empty", "f"}));
    EXPECT_EQ(data_field_texts(fields, {}, 1), (std::vector<std::string>{"3"}));
    // References and empty lists are left out as well as index 0, so f alone remains, well under
    // the limit of 5.
    EXPECT_EQ(data_field_texts(fields, {0}, 5), (std::vector<std::string>{"f"}));
    EXPECT_EQ(shown_globals(fields).size(), 3u);
    EXPECT_EQ(collect_present_items(values_of(fields)), (std::vector<std::uint64_t>{7}));
    EXPECT_EQ(value_refs_with(fields, VizRef(VizObjectRef{9})).back(), VizRef(VizObjectRef{9}));
    auto cells = cell_texts(fields);
    EXPECT_EQ(cells[1], (std::pair<std::string, std::string>{"next", ""}));
    EXPECT_EQ(cells[2].second, "empty");
    auto entries = hash_entry_cells({{VizObjectRef{1}, VizPrimRef{"2", "num"}}, {VizPrimRef{"'a", "sym"}, VizObjectRef{3}}});
    EXPECT_EQ(entries[0].first, "\u2022");
    EXPECT_EQ(entries[1].first, "'a");
    EXPECT_EQ(label_values({VizObjectRef{1}})[0].first, "value");
    EXPECT_EQ(collect_map_entries({3, 1}), (std::vector<std::uint64_t>{1, 3}));
}

TEST(VizDerivedLists, CurvePointsRunFromAToB) {
    auto pts = curve_points({0, 0}, 10, {24, 48}, 0, 24);
    // Steps 0 to 24 count both ends, hence 25 points; a start past the end gives none.
    ASSERT_EQ(pts.size(), 25u);
    EXPECT_EQ(pts.front(), (VizPoint{0, 0}));
    EXPECT_FLOAT_EQ(pts.back().x, 24);
    EXPECT_FLOAT_EQ(pts.back().y, 48);
    EXPECT_FLOAT_EQ(pts[12].x, 12);
    EXPECT_EQ(curve_points({0, 0}, 1, {1, 1}, 3, 2).size(), 0u);
}

}  // namespace
}  // namespace nv::visualizer
