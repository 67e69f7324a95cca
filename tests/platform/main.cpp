// The tests' own main: a child reaper started anew runs this program again
// as the reaper (platform/process_group.h).

#include <gtest/gtest.h>

#include "platform/process_group.h"

int main(int argc, char** argv) {
    nv::platform::serve_as_child_reaper(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
