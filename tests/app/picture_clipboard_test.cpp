// Pictures copied in one editor arrive in another through the App's
// process-wide picture table.

#include "app_fixture.h"
#include "app/images.h"
#include "editor_view/keys.h"
#include "util/utf8.h"

namespace nv::testing {
namespace {

PngImage red_pixel() {
    DecodedImage rgba{1, 1, {255, 0, 0, 255}};
    return *images::from_rgba(rgba);
}
PngImage blue_pixel() {
    DecodedImage rgba{1, 1, {0, 0, 255, 255}};
    return *images::from_rgba(rgba);
}

TEST_F(AppFixture, CopiedPictureIsRenumberedWhereThePasteTargetUsesItsCharacter) {
    make();
    auto& hooks = view::key_hooks();
    ASSERT_TRUE(hooks.publish_images);
    ASSERT_TRUE(hooks.remap_pasted);

    EditorView source("", 1), target("", 2);
    source.document.images[0xF0000] = red_pixel();
    target.document.images[0xF0000] = blue_pixel();

    std::string copied = "x" + utf8::encode(std::u32string(1, U'\U000F0000'));
    hooks.publish_images(source, copied);
    auto pasted = hooks.remap_pasted(target, copied);
    ASSERT_TRUE(pasted);
    std::u32string chars = utf8::decode(*pasted);
    ASSERT_EQ(chars.size(), 2u);
    // The target keeps its own picture; the pasted one takes a free character.
    EXPECT_NE(chars[1], U'\U000F0000');
    ASSERT_TRUE(target.document.images.count(chars[1]));
    EXPECT_TRUE(images::same_image(target.document.images[chars[1]], red_pixel()));
    EXPECT_TRUE(images::same_image(target.document.images[0xF0000], blue_pixel()));
}

}  // namespace
}  // namespace nv::testing
