// Dock layout operations and the reading of sizes beyond the float range.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "config/layout.h"

namespace nv {
namespace {

using K = PanelItem::Kind;
// Builds a panel item; the id tells terminals apart and stays 0 for the other kinds here.
PanelItem item(K k, std::uint64_t id = 0) { return PanelItem{k, id}; }

TEST(LayoutOps, RemovePanelTakesTheFirstCopyPerDockAndKeepsTheIndex) {
    struct Case {
        const char* what;
        std::function<void(Layout&)> before;
        PanelItem removed;
        std::function<void(const Layout&)> check;
    };
    // Each case starts from a fresh default layout, whose left dock holds Files, Outline and
    // Search in that order and whose bottom dock holds Problems alone; the expected lists and
    // indexes follow from those contents.
    const Case cases[] = {
        {"the only item: the dock empties and closes, active 0",
         [](Layout& l) { l.bottom.open = true; }, item(K::Problems),
         [](const Layout& l) {
             EXPECT_TRUE(l.bottom.items.empty());
             EXPECT_FALSE(l.bottom.open);
             EXPECT_EQ(l.bottom.active, 0u);
         }},
        {"active past the new end is clamped", [](Layout& l) { l.left.active = 2; }, item(K::Files),
         [](const Layout& l) {
             EXPECT_EQ(l.left.items, (std::vector{item(K::Outline), item(K::Search)}));
             // Three items with index 2 become two, so the index drops to the last valid one, 1.
             EXPECT_EQ(l.left.active, 1u);
             EXPECT_TRUE(l.left.open);
         }},
        {"an earlier item goes: the index stays, the next item shows", [](Layout& l) { l.left.active = 1; },
         item(K::Files),
         [](const Layout& l) {
             EXPECT_EQ(l.left.active, 1u);
             // Index 1 was Outline; with Files gone the same index names Search.
             EXPECT_EQ(l.left.items[l.left.active], item(K::Search));
         }},
        {"two copies in one dock: only the first goes",
         [](Layout& l) { l.left.items = {item(K::Files), item(K::Outline), item(K::Files)}; }, item(K::Files),
         [](const Layout& l) { EXPECT_EQ(l.left.items, (std::vector{item(K::Outline), item(K::Files)})); }},
        {"one copy in each sidebar: both go",
         [](Layout& l) { l.right.items.push_back(item(K::Files)); }, item(K::Files),
         [](const Layout& l) {
             EXPECT_FALSE(l.find_panel(item(K::Files)));
             // The right dock had five items of its own, six with the added copy, and is back to
             // five.
             EXPECT_EQ(l.right.items.size(), 5u);
         }},
        {"terminals match by id", [](Layout& l) { l.bottom.items = {item(K::Terminal, 3), item(K::Terminal, 7)}; },
         item(K::Terminal, 7),
         [](const Layout& l) { EXPECT_EQ(l.bottom.items, (std::vector{item(K::Terminal, 3)})); }},
        {"an absent item changes nothing", [](Layout&) {}, item(K::Log),
         [](const Layout& l) { EXPECT_EQ(l, Layout::default_layout()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Layout l = Layout::default_layout();
        c.before(l);
        l.remove_panel(c.removed);
        c.check(l);
    }
}

TEST(LayoutOps, RevealPanelOpensWhereTheItemIsOrAppends) {
    Layout l = Layout::default_layout();
    // Problems already sits in the bottom dock, so that dock opens and the requested side, Right,
    // is ignored.
    l.reveal_panel(item(K::Problems), DockSide::Right);
    EXPECT_TRUE(l.bottom.open);
    EXPECT_EQ(l.bottom.active, 0u);
    EXPECT_EQ(l.right, Layout::default_layout().right);

    // Terminal 9 is in no dock yet, so it is appended to the requested one and becomes active:
    // index 1, after Problems.
    l.reveal_panel(item(K::Terminal, 9), DockSide::Bottom);
    EXPECT_EQ(l.bottom.items.back(), item(K::Terminal, 9));
    EXPECT_EQ(l.bottom.active, 1u);

    // With a copy in both sidebars, the left one is found first.
    l.right.items.push_back(item(K::Files));
    EXPECT_EQ(l.find_panel(item(K::Files)), (std::pair{DockSide::Left, std::size_t{0}}));
}

TEST(LayoutOps, SizesBeyondTheFloatRangeReadAsInfinite) {
    const float max = std::numeric_limits<float>::max();
    EXPECT_EQ(json::to_float32(300.0), 300.0f);
    EXPECT_EQ(json::to_float32(1e39), std::numeric_limits<float>::infinity());
    EXPECT_EQ(json::to_float32(-1e300), -std::numeric_limits<float>::infinity());
    EXPECT_EQ(json::to_float32(static_cast<double>(max)), max);
    // The step between floats just below the largest one is about 6e-8 of its value, so an excess
    // of 1e-9 is far under half a step and does not reach infinity.
    EXPECT_EQ(json::to_float32(static_cast<double>(max) * (1 + 1e-9)), max) << "rounds back to the largest float";
    EXPECT_TRUE(std::isnan(json::to_float32(std::nan(""))));

    auto dock = DockState::from_json(json::Value::parse(R"({"open": true, "size": 1e39, "items": [], "active": 0})"));
    ASSERT_TRUE(dock) << dock.error();
    EXPECT_TRUE(std::isinf(dock->size));
    // Written back as the default size, so the session stays readable.
    EXPECT_EQ(dock->to_json(260.0f)["size"].dump(), "260.0");
}

}  // namespace
}  // namespace nv
