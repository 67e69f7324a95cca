#include <gtest/gtest.h>

#include <limits>

#include "app/toast.h"

namespace nv {
namespace {

TEST(ToastTest, SameTextReplacesAndExpiryIsStrict) {
    std::vector<Toast> list;
    toasts::push(list, "saved", ToastKind::Info, 1.0);
    toasts::push(list, "saved ", ToastKind::Info, 1.0);  // differs by a byte
    toasts::push(list, "Saved", ToastKind::Info, 1.0);
    toasts::push(list, "saved", ToastKind::Error, 2.0);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list.back().message, "saved");
    EXPECT_EQ(list.back().kind, ToastKind::Error);
    EXPECT_DOUBLE_EQ(list.back().expires_at, 5.5);
    toasts::push(list, "", ToastKind::Success, 2.0);
    EXPECT_EQ(list.size(), 4u);

    std::vector<Toast> one;
    toasts::push(one, "x", ToastKind::Info, 10.0);
    toasts::expire(one, 13.49);
    EXPECT_EQ(one.size(), 1u);
    toasts::expire(one, 13.5);
    EXPECT_TRUE(one.empty());
}

TEST(ToastTest, LifeStartsWhenFirstDrawn) {
    // Raised at 10, then the UI thread was held up until 14.1: the notice is
    // still drawn for its full 3.5 seconds.
    std::vector<Toast> list;
    toasts::push(list, "late", ToastKind::Error, 10.0);
    list.push_back({"own expiry", 12.0, ToastKind::Info});
    toasts::start_lives(list, 14.1);
    toasts::expire(list, 14.1);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_DOUBLE_EQ(list[0].expires_at, 17.6);
    // Later frames leave it alone.
    toasts::start_lives(list, 16.0);
    EXPECT_DOUBLE_EQ(list[0].expires_at, 17.6);
    toasts::expire(list, 17.6);
    EXPECT_TRUE(list.empty());
}

TEST(ToastTest, NeverExpiringNoticeNeedsNoRepaint) {
    std::vector<Toast> list;
    list.push_back({"backend", std::numeric_limits<double>::max(), ToastKind::Error});
    EXPECT_FALSE(toasts::next_expiry_delay(list, 100.0).has_value());
    toasts::expire(list, 1e300);
    EXPECT_EQ(list.size(), 1u);
    toasts::push(list, "other", ToastKind::Info, 100.0);
    EXPECT_DOUBLE_EQ(*toasts::next_expiry_delay(list, 101.0), 2.5);
    // Raising the same text replaces the never-expiring one.
    toasts::push(list, "backend", ToastKind::Info, 100.0);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_DOUBLE_EQ(list.back().expires_at, 103.5);
}

}  // namespace
}  // namespace nv
