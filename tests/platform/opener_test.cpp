/*
 * Checks that open_with refuses an empty target or one starting with a dash, and that a failed
 * start names the program.
 */
#include "platform/opener.h"

#include <gtest/gtest.h>

namespace nv::platform {
namespace {

TEST(Opener, RefusesTargetsThatReadAsOptions) {
    for (const char* target : {"", "-x", "--help"}) {
        // "true" can be started, as the next test shows, so the refusal comes from the target.
        auto r = open_with("true", target);
        EXPECT_FALSE(r) << target;
    }
}

TEST(Opener, StartsTheOpenerOrSaysWhyNot) {
    EXPECT_TRUE(open_with("true", "/tmp/page.html"));
    auto missing = open_with("nv-no-such-opener", "/tmp/page.html");
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().starts_with("Could not start nv-no-such-opener: ")) << missing.error();
}

}  // namespace
}  // namespace nv::platform
