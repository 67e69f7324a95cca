#include <gtest/gtest.h>

#include "kit/context.h"
#include "kit/cursor.h"

namespace nv::kit {
namespace {

TEST(CursorTest, LastRequestOfTheFrameWinsThenDefault) {
    CursorRequest r;
    EXPECT_EQ(r.take(), CursorShape::Default);
    r.want(CursorShape::IBeam);
    r.want(CursorShape::Hand);
    EXPECT_EQ(r.take(), CursorShape::Hand);
    EXPECT_EQ(r.current(), CursorShape::Default) << "the next frame starts from the arrow";
}

TEST(CursorTest, BitmapEncoding) {
    // Ten columns round up to two bytes a row; bits run from the high bit.
    const char* rows[] = {"X.        ", "         X", "          "};
    CursorBitmap b = cursor::encode_bitmap(rows, 1, 2);
    EXPECT_EQ(b.width, 16);
    EXPECT_EQ(b.height, 3);
    EXPECT_EQ(b.hot_x, 1);
    EXPECT_EQ(b.hot_y, 2);
    EXPECT_EQ(b.data, (std::vector<uint8_t>{0x80, 0, 0, 0x40, 0, 0}));
    EXPECT_EQ(b.mask, (std::vector<uint8_t>{0xC0, 0, 0, 0x40, 0, 0}));

    CursorBitmap g = cursor::grab_bitmap();
    EXPECT_EQ(g.width, 16);
    EXPECT_EQ(g.height, 16);
    EXPECT_EQ(g.data.size(), 32u);
    // Every black pixel is opaque, and the hot spot lies on the hand.
    for (size_t i = 0; i < g.data.size(); ++i) EXPECT_EQ(g.data[i] & ~g.mask[i], 0) << i;
    EXPECT_TRUE(g.mask[g.hot_y * 2 + g.hot_x / 8] & (0x80 >> (g.hot_x % 8)));
}

}  // namespace
}  // namespace nv::kit
