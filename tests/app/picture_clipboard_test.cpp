// Pictures copied in one editor arrive in another through the App's
// process-wide picture table.

#include <chrono>
#include <thread>

#include "app/documents.h"
#include "app/images.h"
#include "app_fixture.h"
#include "editor_view/keys.h"
#include "kit/clipboard.h"
#include "kit/context.h"
#include "kit/image_codec.h"
#include "save_test_fixture.h"
#include "util/utf8.h"

namespace nv::testing {
namespace {

// Builds an opaque one-pixel picture and encodes it through from_rgba, so tests can tell pictures
// apart by colour.
PngImage pixel(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    DecodedImage rgba{1, 1, {r, g, b, 255}};
    return *images::from_rgba(rgba);
}
PngImage red_pixel() { return pixel(255, 0, 0); }
PngImage blue_pixel() { return pixel(0, 0, 255); }
// Decodes back to raw pixels, so that comparisons rest on colour and not on how the PNG was
// encoded.
std::vector<std::uint8_t> pixels(const PngImage& img) { return image_codec::decode(*img.png)->rgba; }

TEST_F(AppFixture, CopiedPictureIsRenumberedWhereThePasteTargetUsesItsCharacter) {
    // The App is wanted here for what it sets up; the next lines require both clipboard hooks to
    // be in place.
    make();
    auto& hooks = view::key_hooks();
    ASSERT_TRUE(hooks.publish_images);
    ASSERT_TRUE(hooks.remap_pasted);

    EditorView source("", 1), target("", 2);
    // Both documents use the same character for different pictures. Pasting the text unchanged
    // would show blue where red was copied.
    source.document.images[0xF0000] = red_pixel();
    target.document.images[0xF0000] = blue_pixel();

    std::string copied = "x" + utf8::encode(std::u32string(1, U'\U000F0000'));
    // The copied text carries only the character, not the picture. Publishing has to come first,
    // so that remap_pasted can find the red picture for it.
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

// Two pictures copied from one document into another that holds a picture
// of its own: each keeps its own character, in the editor and in what its
// save hands to the WXME writer.
TEST_F(AppFixture, EveryPastedPictureKeepsItsOwnCharacterAndIsSaved) {
    App& app = make({file("b.rkt", "#lang racket\n")});
    save_test::FakeWxmeServer writer;
    writer.install(app);
    const PngImage red = red_pixel(), blue = blue_pixel(), green = pixel(0, 255, 0);
    const std::size_t a = app.add_document(std::nullopt, "");
    // Both pointers are taken after add_document, since adding a document may move the ones
    // already in the list.
    OpenDocument* source = &app.documents[a];
    source->editor.insert_image(red);
    source->editor.insert_image(blue);
    OpenDocument* target = &app.documents[0];
    Buffer& tb = target->editor.document.buffer;
    // Puts the caret at the end, so green follows the existing text and the paste then follows
    // green. That fixes the order expected below.
    tb.set_selection(Selection::single(tb.len_chars(), tb.len_chars()));
    target->editor.insert_image(green);

    kit::GuiContext gui(kit::program_font_definitions({}));
    const EditorOptions options{app.theme, app.settings, 16.0f, EditorKind::Code};
    source->editor.document.buffer.select_all();
    ASSERT_TRUE(view::ordinary_key_event(source->editor, gui, options, kit::CopyEvent{}));
    ASSERT_TRUE(view::ordinary_key_event(target->editor, gui, options, kit::PasteEvent{clipboard::text()}));

    using Rgba = std::vector<std::uint8_t>;
    const std::vector<Rgba> want{pixels(green), pixels(red), pixels(blue)};
    // Lists pictures in text order. A picture character without a map entry adds an empty item, so
    // a lost picture makes the comparison fail and is not passed over.
    auto pictures_of = [](std::string_view text, const ImageMap& map) {
        std::vector<Rgba> out;
        for (char32_t c : utf8::decode(text))
            if (images::is_image_char(c)) out.push_back(map.contains(c) ? pixels(map.at(c)) : Rgba{});
        return out;
    };
    EXPECT_EQ(pictures_of(text_of(*target), target->editor.document.images), want);

    app.save_document(0, false, SaveMode::Save);
    std::uint64_t frame = 0;
    // Saving goes on over several frames, so the test runs app.logic until the condition holds. It
    // gives up after 2000 rounds of 5 ms, about ten seconds.
    auto frames_until = [&](auto done) {
        for (int i = 0; i < 2000 && !done(); ++i) {
            app.logic(++frame);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return done();
    };
    ASSERT_TRUE(frames_until([&] { return !writer.calls.empty(); })) << ::testing::PrintToString(toast_texts());
    EXPECT_EQ(pictures_of(writer.calls[0].text, writer.calls[0].pictures), want);
    // The document counts as saved once the writer's answer has come back and a later frame has
    // handled it.
    writer.succeed(0);
    EXPECT_TRUE(frames_until([&] { return !app::has_unsaved_changes(app.documents[0]); }));
}

}  // namespace
}  // namespace nv::testing
