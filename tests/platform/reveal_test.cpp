#include "platform/reveal.h"

#include <gtest/gtest.h>

namespace nv::platform {
namespace {

using Argv = std::vector<std::string>;

TEST(Reveal, FileUriEscapesEverythingButPlainBytes) {
    EXPECT_EQ(file_uri("/home/u/my proj/a.rkt"), "file:///home/u/my%20proj/a.rkt");
    // Quotes and backslashes cannot end the D-Bus string literal early.
    EXPECT_EQ(file_uri("/x/it's\\\"], ['evil"), "file:///x/it%27s%5C%22%5D%2C%20%5B%27evil");
    EXPECT_EQ(file_uri("/λ"), "file:///%CE%BB");
}

TEST(Reveal, ShowItemsFirstThenTheFolder) {
    std::vector<Argv> calls;
    int bus_result = 0;
    auto runner = [&](const Argv& argv) {
        calls.push_back(argv);
        return argv.front() == "gdbus" ? bus_result : 0;
    };

    reveal_with("/home/u/a b.rkt", runner);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].front(), "gdbus");
    EXPECT_EQ(calls[0].at(calls[0].size() - 2), "['file:///home/u/a%20b.rkt']");
    EXPECT_EQ(calls[0].back(), "");

    calls.clear();
    bus_result = 1;  // no file manager on the bus
    reveal_with("/home/u/a b.rkt", runner);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1], (Argv{"xdg-open", "/home/u"}));

    // A folder given with a trailing separator is the folder itself.
    calls.clear();
    reveal_with("/home/u/proj/", runner);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].at(calls[0].size() - 2), "['file:///home/u/proj']");
    EXPECT_EQ(calls[1], (Argv{"xdg-open", "/home/u"}));
}

}  // namespace
}  // namespace nv::platform
