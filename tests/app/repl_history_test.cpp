/*
 * Steps through the input history with plain strings: the first back keeps the text being typed,
 * and going forward past the newest entry returns it and ends browsing.
 */
#include <gtest/gtest.h>

#include "app/repl_history.h"

namespace nv {
namespace {

TEST(ReplHistory, BrowsesBackAndForwardAndRestoresTheTypedInput) {
    ReplHistory h;
    EXPECT_EQ(h.back("typed"), std::nullopt);
    EXPECT_EQ(h.forward(), std::nullopt);
    h.record("A");
    h.record("B");
    EXPECT_EQ(h.back("X"), "B");
    EXPECT_EQ(h.back("B"), "A");
    // At the oldest entry back repeats it.
    EXPECT_EQ(h.back("A"), "A");
    EXPECT_EQ(h.forward(), "B");
    EXPECT_EQ(h.forward(), "X");
    EXPECT_FALSE(h.position.has_value());
    // Not browsing, forward keeps whatever is typed.
    EXPECT_EQ(h.forward(), std::nullopt);
}

TEST(ReplHistory, KeepsNoImmediateRepeatsAndSubmissionEndsBrowsing) {
    ReplHistory h;
    h.record("A");
    h.record("A");
    h.record("B");
    h.record("A");
    EXPECT_EQ(h.entries, (std::vector<std::string>{"A", "B", "A"}));
    EXPECT_EQ(h.back(""), "A");
    h.record("C");
    EXPECT_FALSE(h.position.has_value());
    // Browsing starts over from the newest entry, not from where it stood before C was recorded.
    EXPECT_EQ(h.back("new"), "C");
}

}  // namespace
}  // namespace nv
