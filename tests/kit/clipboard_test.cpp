#include "kit/clipboard.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <string>
#include <vector>

#include "image_fixture.h"

namespace nv {
namespace {

// Every write and read goes to the installed backend; without one the text
// stays in the process, and restoring the replaced backend brings it back.
TEST(Clipboard, OnePathThroughTheInstalledBackend) {
    clipboard::set_text("kept");
    EXPECT_EQ(clipboard::text(), "kept");

    std::vector<std::string> written;
    clipboard::Backend previous = clipboard::install({
        [&](const std::string& t) { written.push_back(t); },
        [] { return std::string("from the system"); },
    });
    clipboard::set_text("copied");
    EXPECT_EQ(written, std::vector<std::string>{"copied"});
    EXPECT_EQ(clipboard::text(), "from the system");

    // Dear ImGui's own text fields take the same path once connected.
    ImGuiContext* ctx = ImGui::CreateContext();
    clipboard::connect(ImGui::GetIO());
    ImGui::SetClipboardText("from a field");
    EXPECT_EQ(std::string(ImGui::GetClipboardText()), "from the system");
    ImGui::DestroyContext(ctx);
    EXPECT_EQ(written, (std::vector<std::string>{"copied", "from a field"}));

    clipboard::install(std::move(previous));
    EXPECT_EQ(clipboard::text(), "kept");
}

// Ctrl+V gives the text when there is any; otherwise the picture, read off
// the UI thread, decoded and premultiplied, arrives on a later frame.
TEST(Clipboard, PasteGivesTheTextElseThePicture) {
    std::string text = "words";
    Result<Bytes> picture = png_of(3, 2, kPixels);
    int reads = 0, wakes = 0;
    clipboard::Backend previous = clipboard::install({
        [](const std::string&) {},
        [&] { return text; },
        [&]() -> Result<Bytes> {
            ++reads;
            return picture;
        },
    });
    clipboard::set_picture_waker([&] { ++wakes; });
    kit::EventList events;
    clipboard::paste(events);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(std::get<kit::PasteEvent>(events.at(0)).text, "words");
    EXPECT_EQ(reads, 0) << "no picture is read while there is text";

    text.clear();
    events.clear();
    clipboard::paste(events);
    EXPECT_EQ(events.size(), 0u);
    ASSERT_TRUE(clipboard::wait_for_picture_read(std::chrono::seconds(5)));
    EXPECT_EQ(wakes, 1);
    std::optional<kit::BitmapEvent> b = clipboard::take_picture();
    ASSERT_TRUE(b);
    EXPECT_EQ(b->width, 3u);
    EXPECT_EQ(b->height, 2u);
    // Premultiplied: half-transparent green (0, 255, 0, 128) becomes (0, 128, 0, 128).
    EXPECT_EQ(std::vector<std::uint8_t>(b->rgba->begin() + 4, b->rgba->begin() + 8),
              (std::vector<std::uint8_t>{0, 128, 0, 128}));
    EXPECT_FALSE(clipboard::take_picture()) << "taken once";

    // A clipboard without a picture, or with bytes that decode to nothing: no event.
    picture = fail("The clipboard holds no picture.");
    clipboard::paste(events);
    ASSERT_TRUE(clipboard::wait_for_picture_read(std::chrono::seconds(5)));
    picture = Bytes{1, 2, 3};
    clipboard::paste(events);
    ASSERT_TRUE(clipboard::wait_for_picture_read(std::chrono::seconds(5)));
    EXPECT_FALSE(clipboard::take_picture());
    EXPECT_EQ(reads, 3);

    clipboard::set_picture_waker({});
    clipboard::install(std::move(previous));
}

TEST(Clipboard, PremultiplyAndBack) {
    const std::vector<std::uint8_t> straight = {200, 100, 50, 128, 9, 9, 9, 0, 1, 2, 3, 255};
    const std::vector<std::uint8_t> pre = clipboard::premultiplied(straight);
    EXPECT_EQ(pre, (std::vector<std::uint8_t>{100, 50, 25, 128, 0, 0, 0, 0, 1, 2, 3, 255}));
    // Back: c × 255 / a + 0.5 truncated; alpha 0 and 255 keep their channels.
    EXPECT_EQ(clipboard::unpremultiplied(pre), (std::vector<std::uint8_t>{199, 100, 50, 128, 0, 0, 0, 0, 1, 2, 3, 255}));
    EXPECT_EQ(clipboard::unpremultiplied({200, 0, 0, 100}), (std::vector<std::uint8_t>{255, 0, 0, 100}))
        << "capped at 255";
}

}  // namespace
}  // namespace nv
