// The Search panel's list: file headings and the count line.

#include <gtest/gtest.h>

#include "app/project_search.h"
#include "ui/search_panel.h"

namespace nv {
namespace {

TEST(SearchPanelList, AHeadingWhereverTheFileChanges) {
    const auto hit = [](std::string path, unsigned line) { return SearchHit{std::move(path), "x", line, 0, 1}; };
    const std::vector<SearchHit> hits = {hit("/p/a.rkt", 0), hit("/p/a.rkt", 4), hit("/p/b.rkt", 1),
                                         hit("/p/a.rkt", 9)};
    using sidebar::kSearchHeadingRow;
    using sidebar::kSearchHitRow;
    const float h = kSearchHeadingRow, r = kSearchHitRow;
    const std::vector<sidebar::SearchListRow> want = {
        {0, 0, true},         {h, 0, false},             {h + r, 1, false},          {h + 2 * r, 2, true},
        {2 * h + 2 * r, 2, false}, {2 * h + 3 * r, 3, true}, {3 * h + 3 * r, 3, false},
    };
    EXPECT_EQ(sidebar::search_list_rows(hits), want);
    EXPECT_TRUE(sidebar::search_list_rows({}).empty());
    // The count names distinct files, not runs of them.
    EXPECT_EQ(project_search::count_line(hits), "4 results in 2 files");
}

}  // namespace
}  // namespace nv
