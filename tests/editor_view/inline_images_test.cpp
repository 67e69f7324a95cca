// Pictures in the text, their preview and their image URIs; inserting and
// pasting pictures; failed-test boxes.

#include <memory>
#include <string>

#include "editor_view/inline_images.h"
#include "frame_fixture.h"
#include "kit/image_codec.h"
#include "util/png_image.h"

namespace nv::testing {
namespace {

// Makes a real PNG by encoding opaque pixels and reading the bytes back, so views can decode it.
// Green, blue and alpha stay at 255, and a different red gives a different picture.
PngImage picture(std::uint32_t w, std::uint32_t h, std::uint8_t red = 200) {
    std::vector<std::uint8_t> rgba(std::size_t(w) * h * 4, 255);
    for (std::size_t i = 0; i < rgba.size(); i += 4) rgba[i] = red;
    return *png_image_from_bytes(*image_codec::encode(w, h, rgba));
}

// A PNG header claiming a size, with no pixels behind it.
PngImage claimed(std::uint32_t w, std::uint32_t h) {
    // Changes just the size fields; png still holds the small 1 x 1 picture. A view that ignored
    // the claimed size could therefore decode it, and that would show up as an extra upload.
    PngImage p = picture(1, 1);
    p.width = w;
    p.height = h;
    return p;
}

std::string image_char(char32_t c) {
    std::string s;
    utf8::append(s, c);
    return s;
}

TEST(PictureBoxes, BoxPreviewAndLabel) {
    struct Case {
        std::uint32_t w, h;
        float width;
    } cases[] = {
        {100, 50, 32},       // G = 16
        {10, 500, 6.4f},     // the minimum 0.4 G
        {5000, 10, 16 * 8},  // at most 16 chars
        {0, 0, 6.4f},
    };
    for (const Case& c : cases) {
        // The first argument is the x just after the picture's character, so boxes grow leftwards
        // from a fixed right edge. A row of 20 less a margin of 2 above and below gives G = 16:
        // 100 x 50 becomes 32 wide, while 5000 x 10 would be 8000 and is capped at 128.
        const kit::Rect box = inline_images::picture_box(300, 100, 20, 8, c.w, c.h);
        EXPECT_FLOAT_EQ(box.max.x, 298) << c.w;
        // A tolerance is used because the width is a difference of two much larger floats, which
        // loses precision.
        EXPECT_NEAR(box.max.x - box.min.x, c.width, 1e-4) << c.w;
        EXPECT_FLOAT_EQ(box.min.y, 102);
        EXPECT_FLOAT_EQ(box.max.y, 118);
    }
    // The scale is 0.32 here and applies to both sides, so 1000 x 200 becomes 320 x 64 and keeps
    // its proportions.
    EXPECT_FLOAT_EQ(1000 * inline_images::preview_scale(1000, 200), 320);
    EXPECT_FLOAT_EQ(200 * inline_images::preview_scale(1000, 200), 64);
    EXPECT_FLOAT_EQ(inline_images::preview_scale(50, 50), 2) << "at most twice the size";
    // A zero size must give the upper limit, not a division by zero.
    EXPECT_FLOAT_EQ(inline_images::preview_scale(0, 0), 2);
    EXPECT_EQ(inline_images::size_label(1000, 200), "1000 \u00D7 200");
    // Room for a failed test's message: none, icon only, or the message.
    EXPECT_LT(inline_images::test_message_room(800, 760, 13.6f), 0);
    // Of the 100 between the two positions, 49.6 is held back and 50.4 remains. The case above has
    // just 40 between them, so its room is negative, which means no message fits.
    EXPECT_FLOAT_EQ(inline_images::test_message_room(800, 700, 13.6f), 50.4f);
}

class PictureTest : public ViewFrameTest {
protected:
    // The base's members release their textures after this class is gone, so
    // the counts live where the callbacks can still reach them.
    struct Counts {
        std::intptr_t uploads = 0;
        int releases = 0;
    };
    PictureTest() {
        // Replaces the texture renderer with counters, so no graphics device is needed. The
        // running count doubles as the texture handle, which keeps handles non-null and distinct.
        // The callbacks hold the counts by shared pointer.
        gui_.images().set_renderer(
            [c = counts_](const DecodedImage&) { return reinterpret_cast<ImageTexture>(++c->uploads); },
            [c = counts_](ImageTexture) { ++c->releases; });
    }
    std::shared_ptr<Counts> counts_ = std::make_shared<Counts>();
    // Members are initialised in declaration order, so these references must stay below counts_.
    std::intptr_t& uploads = counts_->uploads;
    int& releases = counts_->releases;
};

TEST_F(PictureTest, UrisNameEachPictureByItsOwnNumberAndGoWithTheirDocuments) {
    const PngImage red = picture(4, 2), blue = picture(4, 2, 10);
    const std::string a = inline_images::embedded_uri(gui_, red);
    EXPECT_EQ(inline_images::embedded_uri(gui_, PngImage(red)), a) << "copies share the picture";
    const std::string b = inline_images::embedded_uri(gui_, blue);
    EXPECT_NE(a, b);
    EXPECT_TRUE(a.starts_with("bytes://embedded/") && a.ends_with(".png")) << a;
    EXPECT_EQ(a.find("0x"), std::string::npos) << "no address in the URI";

    // A view paints its pictures; once no document holds one, its texture goes.
    {
        auto v = std::make_unique<EditorView>("x" + image_char(0xF0000) + "y", 4);
        v->document.images[0xF0000] = picture(100, 50);
        frame(*v);
        EXPECT_EQ(uploads, 1);
        // The two pictures named above and the one in the view. Naming a picture registers it
        // without uploading it, so there is just one upload.
        EXPECT_EQ(inline_images::registered(gui_), 3u);
    }
    // Has to come after the view is destroyed, since its document held the third picture. The
    // local red and blue still hold theirs, so two remain registered, and the single release is
    // for the one texture that was uploaded.
    inline_images::release_unheld(gui_);
    EXPECT_EQ(releases, 1);
    EXPECT_EQ(inline_images::registered(gui_), 2u);
    // The numbers are never reused.
    const std::string c = inline_images::embedded_uri(gui_, picture(1, 1));
    EXPECT_NE(c, a);
    EXPECT_NE(c, b);
}

TEST_F(PictureTest, AnOversizedPictureIsAnEmptyBoxAndHoveringShowsThePreview) {
    auto v = make_view("a" + image_char(0xF0000) + "b" + image_char(0xF0001));
    v->document.images[0xF0000] = claimed(100000, 100000);
    v->document.images[0xF0001] = picture(1000, 200);
    frame(*v);
    Drawn d = frame(*v);
    EXPECT_TRUE(d.has(alpha_of(theme_.text_muted, 140))) << "the empty box";
    // Two frames have been drawn, so a count of 1 also shows that the normal picture's texture is
    // kept between frames.
    EXPECT_EQ(uploads, 1) << "the oversized one is never decoded";

    // The pointer on the second picture: a 320 x 64 preview under it.
    const std::uint64_t line = 0;
    // The text is four characters long, and column 4 is the position after the second picture,
    // which is the right edge picture_box expects.
    const kit::Rect box = inline_images::picture_box(v->x_for_column(line, 4), v->point_for_line_col(0, 0).y,
                                                     v->row_height, v->char_width, 1000, 200);
    const ImVec2 at((box.min.x + box.max.x) / 2, (box.min.y + box.max.y) / 2);
    Drawn hovered = frame(*v, {}, at);
    // The picture's pixels have a red of 200, so the white searched for is the colour of the drawn
    // vertices, not of the image. The y limits keep out the rest of the frame, with half a unit
    // spare for rounding.
    Box white = hovered.of(kit::Rgba{255, 255, 255, 255}, box.max.y + 6, box.max.y + 12 + 64.5f);  // above the label
    ASSERT_GT(white.vertices, 0);
    EXPECT_NEAR(white.right - white.left, 320, 1);
    EXPECT_NEAR(white.bottom - white.top, 64, 1);
    EXPECT_NEAR(white.left, box.min.x + 6, 1);
}

TEST_F(PictureTest, InsertingAndPastingPictures) {
    // Three carets get the same character.
    auto v = make_view("a¦b¦c¦");
    const PngImage red = picture(2, 2);
    // The view allots one character for the picture and inserts it at all three carets, so the
    // document stores a single entry. The first character given out is 0xF0000.
    v->insert_image(red);
    const std::string c = image_char(0xF0000);
    EXPECT_EQ(v->document.buffer.text(), "a" + c + "b" + c + "c" + c);
    ASSERT_EQ(v->document.images.size(), 1u);

    // Every picture character taken: nothing is stored, nothing inserted.
    auto full = make_view("z¦");
    // Fills the whole range, 65534 characters with both ends included. The picture inserted next
    // is a different one, so overwriting the last entry would show in the pointer comparison
    // below.
    for (char32_t ch = 0xF0000; ch <= 0xFFFFD; ++ch) full->document.images.emplace(ch, red);
    full->insert_image(picture(3, 3));
    EXPECT_EQ(full->document.buffer.text(), "z");
    EXPECT_EQ(full->document.images.size(), 0xFFFFDu - 0xF0000u + 1);
    EXPECT_EQ(full->document.images.rbegin()->second.png, red.png);

    // A pasted bitmap (premultiplied) becomes a picture of straight pixels.
    auto code = make_view("¦", 5);
    focus(*code);
    // One RGBA pixel whose colours are already multiplied by its alpha of 128.
    kit::BitmapEvent bitmap{std::make_shared<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>{100, 50, 25, 128}), 1, 1};
    frame(*code, {bitmap});
    ASSERT_EQ(code->document.images.size(), 1u);
    const PngImage& pasted = code->document.images.begin()->second;
    auto decoded = image_codec::decode(*pasted.png);
    ASSERT_TRUE(decoded);
    // Undoing the alpha multiplies by 255 / 128 and rounds: 100 gives 199, 50 gives 100 and 25
    // gives 50. Alpha stays as it was.
    EXPECT_EQ(decoded->rgba, (std::vector<std::uint8_t>{199, 100, 50, 128}));
    // Characters are allotted per document, so this new one starts again at 0xF0000, the same
    // character as in the first view.
    EXPECT_EQ(code->document.buffer.text(), c);
    // Too few pixels: dropped.
    frame(*code, {kit::BitmapEvent{bitmap.rgba, 2, 2}});
    // A 2 x 2 bitmap needs 16 bytes and the buffer has 4, so the count is still that of the first
    // paste.
    EXPECT_EQ(code->document.images.size(), 1u);

    // The REPL input takes no pictures.
    auto repl = make_view("¦", 6);
    focus(*repl, EditorKind::Repl);
    // The same bitmap that was accepted above, so the editor kind is what makes the difference. A
    // position of -FLT_MAX is ImGui's way of saying there is no mouse.
    frame(*repl, {bitmap}, ImVec2(-FLT_MAX, -FLT_MAX), false, EditorKind::Repl);
    EXPECT_TRUE(repl->document.images.empty());
}

TEST_F(PictureTest, FailedTestBoxes) {
    auto v = make_view("(check-equal? 1 2)\n(check-equal? 1 1)");
    // The numbers are text offsets with an exclusive end: the first check fills 0 to 18, the
    // newline is at 18 and the second check runs from 19 to 37. The last field marks a failure.
    v->test_results = {{"expected 2, got 1", 0, 18, true}, {"", 19, 37, false}};
    frame(*v);
    const kit::Rgba tint = alpha_of(theme_.error, 30);
    const Box one = frame(*v).of(tint);
    ASSERT_GT(one.vertices, 0);
    EXPECT_LT(one.bottom, v->point_for_line_col(1, 0).y) << "only the failing line has a box";
    // The box starts two character widths after the end of the failing check, at column 18.
    EXPECT_NEAR(one.left, v->x_for_column(0, 18) + 2 * v->char_width, 1);
    // The results stay in the view; turning the setting off must be enough to hide the box.
    settings_.test_results_in_editor = false;
    EXPECT_FALSE(frame(*v).has(tint));
}

TEST_F(PictureTest, NotesOfOneLineAreOneBlockAfterItsEnd) {
    auto v = make_view("(define x 1)\n(f x)");
    // Offsets 3 and 8 are both on the first line, whose newline is at 12; 14 is on the second. The
    // flag selects the other colour.
    v->inline_notes = {{"1", 3, false}, {"2", 8, false}, {"9", 14, true}};
    frame(*v);
    Drawn d = frame(*v);
    const float line0 = v->point_for_line_col(0, 0).y, line1 = v->point_for_line_col(1, 0).y;
    const kit::Rgba plain = alpha_of(theme_.text_accent, 225), flagged = alpha_of(theme_.terminal.ansi[5], 225);
    const Box both = d.of(plain, line0, line0 + v->row_height);
    ASSERT_GT(both.vertices, 0);
    // Notes begin two characters after the line's last column, 12, wherever in the line their
    // offsets point.
    const float start = v->x_for_column(0, 12) + 2 * v->char_width;
    EXPECT_NEAR(both.left, start, 2);
    // "1", three spaces, "2": the second glyph four note-font advances on.
    const float advance = v->char_width * std::round(0.86f * 16) / 16;
    // The note font is 0.86 of 16 rounded to 14, so one advance is 0.875 of a character. Searching
    // from two advances in leaves out the "1", so the left edge found is that of the "2".
    const Box second = d.of(plain, line0, line0 + v->row_height, start + 2 * advance);
    EXPECT_NEAR(second.left - both.left, 4 * advance, 1.5f);
    // The flagged note must replace the plain colour on its line, not be drawn as well as it.
    EXPECT_EQ(d.of(plain, line1, line1 + v->row_height).vertices, 0);
    EXPECT_GT(d.of(flagged, line1, line1 + v->row_height).vertices, 0) << "the current step's values";
}

}  // namespace
}  // namespace nv::testing
