/*
 * Checks that ExecArray lays a command line out for exec: program first, arguments in order with
 * empty ones kept, and a null pointer last, even with no strings.
 */
#include "platform/process.h"

#include <gtest/gtest.h>

namespace nv {
namespace {

TEST(ExecArray, ProgramThenArgumentsThenNull) {
    const platform::ExecArray argv(platform::command_line("racket", {"-e", "", "(+ 1 2)"}));
    char* const* p = argv.get();
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p[0], "racket");
    EXPECT_STREQ(p[1], "-e");
    EXPECT_STREQ(p[2], "");
    EXPECT_STREQ(p[3], "(+ 1 2)");
    EXPECT_EQ(p[4], nullptr);
    const platform::ExecArray none({});
    EXPECT_EQ(none.get()[0], nullptr);
}

}  // namespace
}  // namespace nv
