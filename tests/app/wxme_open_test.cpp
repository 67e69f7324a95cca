// Opening a file saved by DrRacket waits for the language server off the
// frame loop: a damaged file takes the server seconds, and its error must
// still reach the user.

#include <algorithm>

#include "racket_run_fixture.h"

namespace nv {
namespace {

class WxmeOpen : public testing::RacketRunFixture {};

TEST_F(WxmeOpen, ADamagedFileOpensWithoutHoldingTheFramesAndShowsItsError) {
    App& app = make_with_file("a.rkt", "#lang racket\n");
    ASSERT_TRUE(frames_until(app, [&] { return app.racket.server && app.racket.server->has_process(); }));
    std::string damaged(app::kWxmeSignature);
    damaged += "01 ## \n";
    for (std::size_t i = 0; damaged.size() < (1u << 20); ++i) damaged += static_cast<char>("(#|\"\x01\xff"[i % 7]);
    const std::string path = file("damaged.rkt", damaged);
    app.toasts.clear();

    app.open_file(path);
    // The call only asked: no tab and no answer yet.
    EXPECT_EQ(app.documents.size(), 1u);
    EXPECT_TRUE(app.toasts.empty());
    EXPECT_TRUE(std::any_of(app.racket.continuations.begin(), app.racket.continuations.end(), [](const auto& c) {
        return std::holds_alternative<continuation::WxmeOpen>(c.second);
    }));

    const std::string prefix = "Could not open " + path + ": ";
    ASSERT_TRUE(frames_until(app, [&] {
        return std::any_of(app.toasts.begin(), app.toasts.end(),
                           [&](const Toast& t) { return t.message.starts_with(prefix); });
    }));
    EXPECT_EQ(app.documents.size(), 1u);
}

}  // namespace
}  // namespace nv
