#include <gtest/gtest.h>

#include "app/prompts.h"

namespace nv::prompts {
namespace {

TEST(PromptsTest, NewFileNamesAndPaths) {
    const std::pair<const char*, const char*> cases[] = {
        {"test", "/d/test.rkt"},    // no extension: .rkt
        {"a.txt", "/d/a.txt"},      // kept
        {"x.", "/d/x."},            // an empty extension counts
        {".hidden", "/d/.hidden.rkt"},  // a leading dot is no extension
    };
    for (const auto& [name, want] : cases) EXPECT_EQ(new_file_path("/d", name), want) << name;
    EXPECT_EQ(new_file_path("/d/", "t"), "/d/t.rkt");
    for (const char* bad : {"", ".", "..", "a/b", "a\\b"}) EXPECT_FALSE(plain_name(bad)) << bad;
    EXPECT_TRUE(plain_name("a b.rkt"));
}

}  // namespace
}  // namespace nv::prompts
