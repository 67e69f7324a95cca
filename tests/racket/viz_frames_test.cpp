#include "racket/viz_frames.h"

#include <algorithm>
#include <string>

#include <gtest/gtest.h>

#include "racket/viz_step.h"

namespace nv {
namespace {

SharedVizFrame named(std::string name) {
    VizFrame f;
    f.name = std::move(name);
    return std::make_shared<const VizFrame>(std::move(f));
}

std::string names(const VizFrames& frames) {
    std::string out;
    for (const auto& f : frames) out += f->name;
    out += '|';
    for (auto it = frames.rbegin(); it != frames.rend(); ++it) out += (*it)->name;
    return out;
}

TEST(VizFrames, OutermostFirstAndSharedPrefixes) {
    const VizFrames abc{named("a"), named("b"), named("c")};
    EXPECT_EQ(abc.size(), 3u);
    EXPECT_EQ(abc[0]->name, "a");
    EXPECT_EQ(abc[2]->name, "c");
    EXPECT_EQ(abc.back()->name, "c");
    EXPECT_EQ(names(abc), "abc|cba");
    EXPECT_EQ(names(VizFrames{}), "|");
    EXPECT_TRUE(abc.prefix(0).empty());
    EXPECT_EQ(abc.prefix(9), abc);

    // A list grown from a prefix shares the prefix's nodes and leaves the
    // original as it was.
    VizFrames abd = abc.prefix(2);
    abd.push_back(named("d"));
    EXPECT_EQ(names(abd), "abd|dba");
    EXPECT_EQ(names(abc), "abc|cba");
    EXPECT_EQ(abd.prefix(2).innermost(), abc.prefix(2).innermost());
    EXPECT_EQ(abd[1], abc[1]);

    // Equal by the frames they point to, not by their nodes.
    EXPECT_NE(abd, abc);
    EXPECT_EQ(VizFrames(abc.to_vector()), abc);
    EXPECT_NE(VizFrames(abc.prefix(2).to_vector()), abc);
    EXPECT_EQ(std::count_if(abc.begin(), abc.end(), [](const SharedVizFrame& f) { return f->name != "b"; }), 2);
}

}  // namespace
}  // namespace nv
