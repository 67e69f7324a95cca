#include "platform/fd.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace nv {
namespace {

bool is_open(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

TEST(Fd, OwnsExactlyOneDescriptorAtATime) {
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    const int a = fds[0], b = fds[1];
    {
        platform::Fd first(a);
        platform::Fd second(std::move(first));
        EXPECT_FALSE(first.valid());
        EXPECT_EQ(second.get(), a);

        // Taking another descriptor closes the held one; the same one is kept.
        second.reset(b);
        EXPECT_FALSE(is_open(a));
        second.reset(b);
        EXPECT_TRUE(is_open(b));

        // Released, it outlives its holder.
        EXPECT_EQ(second.release(), b);
        EXPECT_FALSE(second.valid());
    }
    EXPECT_TRUE(is_open(b));
    {
        platform::Fd again(b);
        platform::Fd other;
        other = std::move(again);
        EXPECT_TRUE(other.close());
        EXPECT_TRUE(other.close());  // nothing left to close
    }
    EXPECT_FALSE(is_open(b));
}

}  // namespace
}  // namespace nv
