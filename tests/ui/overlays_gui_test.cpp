// The editor view's overlays in the real window around the App, from a
// recorded Check Syntax reply: binding arrows and the hover popup with its
// tooltip and blue box, the sticky strip, the scroll bar with its ticks, and
// a picture with its preview. The frames are kept as screenshots.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "../app/recorded_replies.h"
#include "editor_view/inline_images.h"
#include "kit/image_codec.h"
#include "kit/shell.h"
#include "ui/app_window.h"
#include "util/png_image.h"

namespace nv {
namespace {

namespace fs = std::filesystem;

// Runs the App in a real window and drives it with a script counted in frames. OverlayProbe wraps
// ui::AppWindow, forwards the shell's calls to it, and after each ui pass calls step(), which
// rests the pointer on a symbol, captures a frame, inserts a picture, hovers it, captures again
// and quits. The results land in a Shots owned by the test, which checks them and writes the
// screenshots once the shell has returned.
struct Shots {
    kit::CapturedFrame hover, picture;
    std::optional<std::uint64_t> requested, expected;
    bool sticky = false;
};

class OverlayProbe final : public kit::ShellApp {
public:
    OverlayProbe(kit::ShellCreation& c, std::string file, Shots& shots)
        : inner_(c, {std::move(file)}, ""), shots_(shots) {}
    void raw_input(const kit::FrameInfo& i) override { inner_.raw_input(i); }
    void logic(const kit::FrameInfo& i) override { inner_.logic(i); }
    // step() comes after the inner ui pass, so it reads the geometry that this frame has just laid
    // out.
    void ui(const kit::FrameInfo& i) override {
        inner_.ui(i);
        step(i);
        // This ends a run whose script got stuck; a capture that was never made then fails the
        // width checks in the test.
        if (i.completed_frames > 2000) kit::Shell::current()->quit();
        // The script counts frames, so frames must keep coming even when the App has nothing new
        // to draw.
        inner_.gui().repaint().request_after(0.02);
    }
    kit::Rgba clear_color() const override { return inner_.clear_color(); }

private:
    EditorView& editor() { return inner_.app().documents.front().editor; }

    void point_at(ImVec2 p) { inner_.gui().events().synthetic().push(kit::PointerMoveEvent{p}); }

    // The frame arrives later through the callback, which writes through a reference: the target
    // must outlive the request, and step() waits some frames before it changes the scene or quits.
    void capture(kit::CapturedFrame& into) {
        kit::Shell::current()->capture_next_frame([&into](kit::CapturedFrame f) { into = std::move(f); });
    }

    void prepare() {
        EditorView& v = editor();
        inner_.app().settings.show_binding_arrows = true;
        // A blinking caret would make the screenshots depend on timing.
        inner_.app().settings.cursor_blink = false;
        auto reply = testing::recorded_reply("sticky_form");
        if (reply) testing::install_check_syntax(v, *reply);
        const Buffer& b = v.document.buffer;
        // A warning and an error for the overview ticks and the popup, and a
        // blue box for the = of (= n 1).
        v.diagnostics.push_back(Diagnostic{{}, "n is never negative here", b.line_to_char(5) + 4, b.line_to_char(5) + 9,
                                           DiagnosticSeverity::Warning});
        v.diagnostics.push_back(Diagnostic{{}, "expected a string", b.line_to_char(33) + 10, b.line_to_char(33) + 30});
        // This offset lies inside the warning's range of columns 4 to 9 and is also the blue box's
        // anchor, so resting on one point serves both.
        n_offset_ = b.line_to_char(5) + 6;
        v.bluebox = BlueBox{n_offset_, {"(= z w ...) -> boolean?", "  z : number?", "  w : number?"}};
        v.scroll.y = 4 * v.row_height;
    }

    // Turns a character offset into a line and column, then adds half a cell to the cell's top
    // left corner. The view must have been laid out, since the cell size comes from it.
    ImVec2 centre_of(std::uint64_t offset) {
        EditorView& v = editor();
        const Buffer& b = v.document.buffer;
        const std::uint64_t line = b.char_to_line(offset);
        const ImVec2 p = v.point_for_line_col(line, offset - b.line_to_char(line));
        return ImVec2(p.x + v.char_width / 2, p.y + v.row_height / 2);
    }

    void add_picture() {
        EditorView& v = editor();
        std::vector<std::uint8_t> rgba(240 * 120 * 4);
        for (std::size_t y = 0; y < 120; ++y)
            for (std::size_t x = 0; x < 240; ++x) {
                // Pixels are stored row by row, four bytes each: x = 10, y = 2 starts at (2 * 240
                // + 10) * 4 = 1960. The largest values written, x = 239 and y * 2 = 238, still fit
                // in a byte.
                std::uint8_t* px = &rgba[(y * 240 + x) * 4];
                px[0] = static_cast<std::uint8_t>(x), px[1] = static_cast<std::uint8_t>(y * 2), px[2] = 180, px[3] = 255;
            }
        const Buffer& b = v.document.buffer;
        const std::uint64_t at = b.line_end(9);
        v.document.buffer.selection = Selection::single(at, at);
        v.insert_image(*png_image_from_bytes(*image_codec::encode(240, 120, rgba)));
        picture_offset_ = at;
    }

    void step(const kit::FrameInfo& i) {
        // editor() takes the front document, so nothing may run before one is open.
        if (inner_.app().documents.empty()) return;
        // Frames are counted from the first one with a document, which keeps the script
        // independent of how long start-up takes.
        if (!opened_) opened_ = i.completed_frames;
        const std::uint64_t f = i.completed_frames - *opened_;
        if (f == 3) prepare();
        if (f == 6) point_at(centre_of(n_offset_)), rest_from_ = i.time;
        // The hover depends on elapsed time, so this waits for more than 0.8 seconds and not for a
        // number of frames. f > 6 ensures that rest_from_ has been set.
        if (f > 6 && phase_ == 0 && i.time - rest_from_ > 0.8) {
            phase_ = 1;
            shots_.requested = editor().hover_requested_at;
            shots_.expected = n_offset_;
            shots_.sticky = editor().scroll.y > 0 && editor().first_visible > 2;
            capture(shots_.hover);
            at_ = f;
        }
        // Three frames let the hover capture finish before the picture changes the view.
        if (phase_ == 1 && f == at_ + 3) {
            add_picture();
            phase_ = 2;
            at_ = f;
        }
        if (phase_ == 2 && f == at_ + 3) {
            EditorView& v = editor();
            // The script inserts a single picture, so the first entry is the one wanted. The box
            // is computed with the view's own metrics, and the + 1 below gives the column just
            // past the picture's character.
            const PngImage& pic = v.document.images.begin()->second;
            const kit::Rect box = inline_images::picture_box(
                v.x_for_column(9, picture_offset_ - v.document.buffer.line_to_char(9) + 1),
                v.point_for_line_col(9, 0).y, v.row_height, v.char_width, pic.width, pic.height);
            point_at(ImVec2((box.min.x + box.max.x) / 2, (box.min.y + box.max.y) / 2));
            phase_ = 3;
            at_ = f;
        }
        if (phase_ == 3 && f == at_ + 6) {
            capture(shots_.picture);
            phase_ = 4;
            at_ = f;
        }
        // The wait lets the last capture arrive before the shell stops.
        if (phase_ == 4 && f == at_ + 3) kit::Shell::current()->quit();
    }

    ui::AppWindow inner_;
    Shots& shots_;
    std::optional<std::uint64_t> opened_;
    std::uint64_t n_offset_ = 0, picture_offset_ = 0, at_ = 0;
    double rest_from_ = 0;
    // 0 waits for the hover, 1 has asked for its capture, 2 has inserted the picture, 3 has the
    // pointer on it, and 4 has asked for the second capture. at_ holds the frame of the last
    // change.
    int phase_ = 0;
};

TEST(GuiOverlays, ArrowsPopupStickyStripScrollBarAndPicture) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
    // The process id keeps parallel runs apart, and remove_all clears what an earlier process with
    // the same id left.
    const fs::path dir = fs::temp_directory_path() / ("nv-overlays-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "cfg");
    const std::string file = (dir / "sticky_form.rkt").string();
    fs::copy_file(testing::check_syntax_fixture("sticky_form.rkt"), file);
    ::setenv("NORVALEN_CONFIG_DIR", (dir / "cfg").c_str(), 1);
    kit::WindowOptions o;
    o.backend = kit::Backend::Software;
    o.width = 1100;
    o.height = 640;
    Shots shots;
    auto st = kit::run_shell(o, kit::default_font_definitions(),
                            [&](kit::ShellCreation& c) { return std::make_unique<OverlayProbe>(c, file, shots); });
    ::unsetenv("NORVALEN_CONFIG_DIR");
    // Cleaning up comes before the assertions because a failed ASSERT returns from the test at
    // once.
    fs::remove_all(dir);
    ASSERT_TRUE(st) << st.error();
    EXPECT_EQ(shots.requested, shots.expected) << "the rested symbol was looked up";
    EXPECT_TRUE(shots.sticky);
    ASSERT_GT(shots.hover.width, 0);
    ASSERT_GT(shots.picture.width, 0);
    const fs::path out = fs::path(NV_BINARY_DIR) / "screenshots";
    fs::create_directories(out);
    EXPECT_TRUE(kit::write_png((out / "overlays-hover.png").string(), shots.hover));
    EXPECT_TRUE(kit::write_png((out / "overlays-picture.png").string(), shots.picture));
    // The directory named here must already exist, since copy_file does not create it.
    if (const char* keep = std::getenv("NV_GUI_KEEP_SHOTS")) {
        fs::copy_file(out / "overlays-hover.png", fs::path(keep) / "overlays-hover.png", fs::copy_options::overwrite_existing);
        fs::copy_file(out / "overlays-picture.png", fs::path(keep) / "overlays-picture.png",
                      fs::copy_options::overwrite_existing);
    }
}

}  // namespace
}  // namespace nv
