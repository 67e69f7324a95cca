// The Interactions transcript without a window: the texts its views show,
// and whole frames in a headless ImGui context (culling by cached heights,
// a 3001-line output run, the height cache's key, links and the pause box's
// answers, the test card's width).

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include <cfloat>
#include <functional>

#include "kit/context.h"
#include "kit/icons.h"
#include "kit/region.h"
#include "theme/loader.h"
#include "ui/chrome_colors.h"
#include "ui/transcript_view.h"

namespace nv {
namespace {

using namespace racket_ui;

// Ctrl+R is Vim's redo: in Vim mode the hint names the ways to run that work there.
TEST(TranscriptTexts, EmptyHintNamesAWayToRunThatWorks) {
    // The argument tells whether Vim mode is on. Only the non-Vim wording is pinned in full; the
    // Vim wording is checked by the keys it must and must not name, so its other words may change
    // freely.
    EXPECT_EQ(empty_transcript_hint(false), "Press Ctrl+R to run the definitions, then evaluate expressions below.");
    const std::string vim = empty_transcript_hint(true);
    EXPECT_EQ(vim.find("Ctrl+R"), std::string::npos);
    EXPECT_NE(vim.find("F5"), std::string::npos);
    EXPECT_NE(vim.find("Run button"), std::string::npos);
}

// Sizes stay in whole megabytes up to 1023 and turn to gigabytes of 1024 MB from there. One
// decimal is kept and a zero decimal dropped: 2100 / 1024 is 2.05 and shows as 2.1, while 2090 /
// 1024 is 2.04, rounds to 2.0 and shows as 2.
TEST(TranscriptTexts, MemorySizes) {
    struct Case {
        std::uint64_t mb;
        const char* text;
    };
    for (const Case& c : {Case{0, "0 MB"}, Case{300, "300 MB"}, Case{1023, "1023 MB"}, Case{1024, "1 GB"},
                          Case{1536, "1.5 GB"}, Case{2048, "2 GB"}, Case{1100, "1.1 GB"}, Case{2100, "2.1 GB"},
                          Case{2090, "2 GB"}, Case{3072, "3 GB"}})
        EXPECT_EQ(memory_size_text(c.mb), c.text) << c.mb;
}

TEST(TranscriptTexts, PauseOffersTwiceTheLimitOrSixtyFourMore) {
    // The pair is the memory in use, then the limit. The offer grows from the limit alone: with
    // 300 MB in use over a limit of 256, it is 2 × 256 = 512.
    EXPECT_EQ(memory_pause_title({300, 256}), "Paused: the program is using 300 MB of memory, over its 256 MB limit.");
    EXPECT_EQ(keep_going_label({300, 256}), "Keep Going (up to 512 MB)");
    // The larger of the two raises wins. For a limit of 32, doubling gives only 64 and adding 64
    // gives 96; from a limit of 64 up, doubling is at least as much.
    EXPECT_EQ(raised_memory_limit(32), 96u);
    EXPECT_EQ(keep_going_label({1100, 1024}), "Keep Going (up to 2 GB)");
    EXPECT_EQ(raised_memory_limit(1536), 3072u);
    EXPECT_EQ(keep_going_label({2000, 1536}), "Keep Going (up to 3 GB)");
    constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
    // kMax / 2 + 1 is 2^63, whose double is 2^64 and would wrap to 0 in 64 bits. The result must
    // stop at the largest value, or the raised limit would fall below the old one. For kMax - 3,
    // adding 64 would wrap as well.
    EXPECT_EQ(raised_memory_limit(kMax / 2 + 1), kMax) << "the doubling saturates";
    EXPECT_EQ(raised_memory_limit(kMax - 3), kMax);
}

// Every number is followed by a line feed, the last one too, so the text is fully terminated and
// callers that compare it with trimmed output must drop the final character.
std::string numbered_lines(int from, int to) {
    std::string s;
    for (int i = from; i <= to; ++i) s += std::to_string(i) + "\n";
    return s;
}

TEST(TranscriptTexts, OutputRunsShowAtMostTheirLast3000Lines) {
    const std::string whole = numbered_lines(1, 3000);
    EXPECT_EQ(count_lines(whole), 3000u);
    // The limit is inclusive: 3000 lines get no hidden-lines line, and only the final line feed is
    // taken off.
    EXPECT_EQ(output_run_text(whole), whole.substr(0, whole.size() - 1)) << "exactly 3000 lines show whole";
    const std::string more = numbered_lines(1, 3001);
    const std::string shown = output_run_text(more);
    std::string rest = numbered_lines(2, 3001);
    rest.pop_back();
    EXPECT_EQ(shown, "… 1 earlier lines hidden …\n" + rest);
    EXPECT_EQ(count_lines(shown), 3001u) << "the hidden-lines line and lines 2 to 3001";
    // The unterminated tail counts as a line: 3004 + 1 = 3005 lines, of which the last 3000 show,
    // so 5 are hidden and the first one shown is 6.
    const std::string unterminated = numbered_lines(1, 3004) + "tail";
    EXPECT_TRUE(output_run_text(unterminated).starts_with("… 5 earlier lines hidden …\n6\n"));
    EXPECT_TRUE(output_run_text(unterminated).ends_with("3004\ntail"));

    // The whole run of line feeds at the end is trimmed, not just one.
    EXPECT_EQ(output_run_text("a\n\n\n"), "a");
    EXPECT_EQ(output_run_text("a\r\n"), "a\r") << "only line feeds are trimmed";
    EXPECT_EQ(output_run_text(""), "");
    // A final line feed ends the last line and does not start another, so both spellings count two
    // lines.
    EXPECT_EQ(count_lines("a\nb"), 2u);
    EXPECT_EQ(count_lines("a\nb\n"), 2u);
}

TEST(TranscriptTexts, BannerLinesAndOverlines) {
    // Unlike output_run_text, the banner drops the carriage return before a line feed. The final
    // line feed adds no empty line, but an empty line between two others is kept.
    EXPECT_EQ(banner_lines("Welcome to Racket v8.7 [cs].\r\nLanguage: racket\n"),
              (std::vector<std::string>{"Welcome to Racket v8.7 [cs].", "Language: racket"}));
    EXPECT_EQ(banner_lines("one"), std::vector<std::string>{"one"});
    EXPECT_EQ(banner_lines("a\n\nb"), (std::vector<std::string>{"a", "", "b"}));

    // U+0305 is the combining overline, which follows the character it covers. The marks are taken
    // out of the text and returned as indices into what is left: in 0.3 the marked 3 is at index
    // 2.
    const Overlined third = strip_overlines("0.3\u0305");
    EXPECT_EQ(third.text, "0.3");
    EXPECT_EQ(third.marked, std::vector<std::size_t>{2});
    const Overlined leading = strip_overlines("\u03051/7");
    EXPECT_EQ(leading.text, "1/7");
    EXPECT_TRUE(leading.marked.empty()) << "a mark with nothing before it is dropped";
    // Indices refer to the text without marks, so the first mark does not shift the second: 0.14
    // has its 1 at 2 and its 4 at 3.
    EXPECT_EQ(strip_overlines("0.1\u03054\u0305").marked, (std::vector<std::size_t>{2, 3}));
}

// Builds a location in which each part may be absent; an absent path stands for code that has no
// file. The pos and span fields are left at their defaults, and a test that needs them sets them
// afterwards.
Srcloc at(std::optional<std::string> path, std::optional<std::uint32_t> line, std::optional<std::uint32_t> col) {
    Srcloc s;
    s.path = std::move(path);
    s.line = line;
    s.col = col;
    return s;
}

TEST(TranscriptTexts, ValuePiecesFlowInRowsWithoutSpacing) {
    // "(list ", a picture and " 3)": one row, each piece on its bottom.
    FlowLayout f = flow_pieces({{42, 17}, {20, 20}, {21, 17}}, 400);
    // The widths add up to 42 + 20 + 21 = 83, well within 400. The row is as tall as its tallest
    // piece, 20, so text 17 high starts 3 down to share the picture's bottom edge.
    ASSERT_EQ(f.at.size(), 3u);
    EXPECT_FLOAT_EQ(f.at[0].x, 0);
    EXPECT_FLOAT_EQ(f.at[1].x, 42);
    EXPECT_FLOAT_EQ(f.at[2].x, 62);
    EXPECT_FLOAT_EQ(f.at[0].y, 3);
    EXPECT_FLOAT_EQ(f.at[1].y, 0);
    EXPECT_FLOAT_EQ(f.height, 20);
    // What does not fit starts the next row; a piece wider than the width
    // has a row of its own.
    f = flow_pieces({{60, 10}, {50, 30}, {120, 5}, {10, 10}}, 100);
    // 60 + 50 is over 100, so the second piece wraps below the first row of 10. Its row is 30
    // high, which puts the 120-wide piece at 40; nothing fits beside that one, so the last piece
    // starts at 40 + 5 = 45 and the height is 55.
    EXPECT_FLOAT_EQ(f.at[1].x, 0);
    EXPECT_FLOAT_EQ(f.at[1].y, 10);
    EXPECT_FLOAT_EQ(f.at[2].y, 40);
    EXPECT_FLOAT_EQ(f.at[3].x, 0);
    EXPECT_FLOAT_EQ(f.at[3].y, 45);
    EXPECT_FLOAT_EQ(f.height, 55);
    EXPECT_FLOAT_EQ(flow_pieces({}, 100).height, 0);
}

TEST(TranscriptTexts, ErrorLinks) {
    struct Case {
        std::vector<Srcloc> srclocs;
        std::vector<StackFrame> stack;
        // Decides what a location without a path means: the definitions, which can be jumped to,
        // or the interactions, which cannot. A location with a path is active either way.
        bool in_definitions;
        std::optional<std::string> label;
        bool active;
    };
    // The error's own locations are tried before its stack. A missing column is shown as 0, but a
    // location without a line is no candidate at all; when nothing qualifies there is no link.
    const std::vector<Case> cases = {
        {{at("/tmp/p/err.rkt", 2, 21)}, {}, true, "err.rkt:2:21", true},
        {{at(std::nullopt, 3, 4)}, {}, false, "interactions:3:4", false},
        {{at(std::nullopt, 3, 4)}, {}, true, "definitions:3:4", true},
        {{at("/x/a.rkt", 7, std::nullopt)}, {}, false, "a.rkt:7:0", true},
        // A location without a line is passed over, and the stack's first located frame used.
        {{at("/x/a.rkt", std::nullopt, 1)}, {StackFrame{"f", at("/x/b.rkt", std::nullopt, 0)}, StackFrame{"g", at("/x/c.rkt", 9, 2)}},
         false, "c.rkt:9:2", true},
        {{}, {StackFrame{std::nullopt, at("/x/only.rkt", 5, 1)}}, false, "only.rkt:5:1", true},
        {{}, {}, true, std::nullopt, false},
    };
    for (const Case& c : cases) {
        transcript::Error e;
        e.report.srclocs = c.srclocs;
        e.report.stack = c.stack;
        e.in_definitions = c.in_definitions;
        const std::optional<ErrorLink> link = error_link(e);
        // This has to stop the test on a mismatch, because the label is dereferenced below
        // whenever a link came back.
        ASSERT_EQ(link.has_value(), c.label.has_value()) << c.label.value_or("none");
        if (!link) continue;
        EXPECT_EQ(link->label, *c.label);
        EXPECT_EQ(link->active, c.active) << link->label;
    }
    // A stack line shows no column. A frame without a name becomes a question mark, a missing path
    // reads as the definitions and a missing line as 0.
    EXPECT_EQ(stack_line(StackFrame{std::nullopt, at(std::nullopt, std::nullopt, 0)}), "?   definitions:0");
    EXPECT_EQ(stack_line(StackFrame{"loop", at("C:\\w\\m.rkt", 12, 0)}), "loop   m.rkt:12");
    EXPECT_EQ(stack_title(2), "Stack (2 frames)");
    // Nothing follows the last separator, so the file part is empty. In the next case the byte
    // 0xFF cannot occur in UTF-8 and is replaced by U+FFFD, which keeps the label valid text.
    EXPECT_EQ(file_part(std::string("/")), "");
    EXPECT_EQ(file_part(std::string("bad\xff.rkt")), "bad\uFFFD.rkt");
}

TEST(TranscriptTexts, TestSummaries) {
    // The arguments are the tests passed, the tests run and whether any failed. The failed count
    // is the difference, 5 - 3 = 2.
    EXPECT_EQ(test_summary_text(0, 0, false), "No tests");
    EXPECT_EQ(test_summary_text(5, 5, false), "All 5 tests passed");
    EXPECT_EQ(test_summary_text(3, 5, true), "2 of 5 tests failed") << "whatever the failures listed";
    EXPECT_EQ(test_summary_text(7, 9, true), "2 of 9 tests failed");
    const Theme theme = theme::find_theme({}, theme::kDefaultThemeName);
    EXPECT_EQ(test_card_look(theme, false).glyph, icons::kTestsPassed);
    EXPECT_EQ(test_card_look(theme, false).fill, theme.success_bg);
    EXPECT_EQ(test_card_look(theme, true).glyph, char32_t{0xE888});
    EXPECT_EQ(test_card_look(theme, true).accent, theme.error);
}

// Whole frames of the view in a headless ImGui context.
class TranscriptFrame : public ::testing::Test {
protected:
    // The ImGui context borrows the font atlas owned by gui_, so gui_ has to be built first and
    // must outlive the context.
    TranscriptFrame() : gui_(kit::program_font_definitions({})) {
        ctx_ = ImGui::CreateContext(&gui_.fonts().atlas());
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(1000, 800);
        io.DeltaTime = 1.0f / 60;
        // Without a file name ImGui neither reads nor writes saved settings, so no state passes
        // from one run to the next.
        io.IniFilename = nullptr;
        gui_.fonts().rebuild_if_needed();
    }
    // A destructor's body runs before the members are destroyed, so the context is gone before the
    // atlas it uses.
    ~TranscriptFrame() override { ImGui::DestroyContext(ctx_); }

    // One frame; returns the vertices drawn.
    std::vector<ImDrawVert> frame(const std::function<void(kit::Painter&)>& body, ImVec2 mouse = {-FLT_MAX, -FLT_MAX},
                                  bool down = false) {
        ImGuiIO& io = ImGui::GetIO();
        // Fonts are rebuilt between frames only, and the labels held from before a rebuild are
        // dropped with it.
        if (gui_.fonts().rebuild_if_needed()) gui_.labels().clear();
        gui_.events().clear();
        // The pointer and button must be set before NewFrame, which derives presses and releases
        // from the change since the last frame. The default position is ImGui's value for no
        // mouse.
        io.MousePos = mouse;
        io.MouseDown[0] = down;
        ImGui::NewFrame();
        gui_.apply_focus_request();
        // The foreground draw list belongs to no window, so the body can draw without opening one.
        kit::Painter painter(ImGui::GetForegroundDrawList(), &gui_.fonts());
        body(painter);
        ImGui::Render();
        gui_.next_frame();
        // The vertices are copied out because ImGui reuses its draw buffers in the next frame.
        std::vector<ImDrawVert> out;
        const ImDrawData* data = ImGui::GetDrawData();
        for (int i = 0; i < data->CmdListsCount; ++i)
            out.insert(out.end(), data->CmdLists[i]->VtxBuffer.begin(), data->CmdLists[i]->VtxBuffer.end());
        return out;
    }

    // Draws the view once with the fixture's current state. heights_ is filled in by the view and
    // stays between calls, so a later frame can skip what an earlier one measured.
    TranscriptResult view(ImVec2 mouse = {-FLT_MAX, -FLT_MAX}, bool down = false, bool to_end = false) {
        TranscriptResult r;
        frame([&](kit::Painter& p) {
            r = interactions_view(gui_, p, rect_, 42, TranscriptInput{entries_, pause_, heights_, key_, theme_, font_, to_end});
        }, mouse, down);
        return r;
    }
    // Frames until the fonts of every size in use are baked.
    TranscriptResult settle() {
        view();
        return view();
    }
    // A picture of that size in the GUI's image cache, with a stand-in texture.
    std::uint64_t picture(float w, float h) {
        // The texture handle is an arbitrary non-null value. Nothing here renders the draw data,
        // so it is never used as a texture.
        gui_.images().set_renderer([](const DecodedImage&) { return reinterpret_cast<ImageTexture>(0x10); },
                                   [](ImageTexture) {});
        DecodedImage pixels{static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h), {}};
        // Four bytes a pixel, all zero. The running number in the name below gives each picture
        // its own entry in the cache.
        pixels.rgba.resize(std::size_t(pixels.width) * pixels.height * 4);
        return *gui_.images().add_decoded(fmt::format("bytes://test-picture-{}", ++pictures_), std::move(pixels));
    }
    int pictures_ = 0;
    // Colours are compared exactly after the conversion to ImGui's packed form. A match shows that
    // something was drawn in that colour, not where.
    bool drew(kit::Rgba color, const std::vector<ImDrawVert>& v) {
        const ImU32 want = kit::to_straight_u32(color);
        return std::any_of(v.begin(), v.end(), [&](const ImDrawVert& d) { return d.col == want; });
    }

    kit::GuiContext gui_;
    ImGuiContext* ctx_ = nullptr;
    Theme theme_ = theme::find_theme({}, theme::kDefaultThemeName);
    highlight::Font font_{"monospace", 14};
    kit::Rect rect_{{20, 20}, {620, 420}};
    std::vector<TranscriptEntry> entries_;
    std::optional<MemoryPause> pause_;
    // One height for each entry, in the same order. Tests clear it or cut its end to have entries
    // measured again.
    std::vector<float> heights_;
    std::optional<TranscriptHeightKey> key_;
};

TEST_F(TranscriptFrame, OnlyEntriesInViewAreLaidOutOnceMeasured) {
    for (int i = 0; i < 400; ++i) entries_.push_back(transcript::Text{fmt::format("line {}", i), i % 2 ? OutputStream::Err : OutputStream::Out});
    settle();
    // The frames that baked the fonts have already measured the entries; dropping those heights
    // makes the next frame a first one again.
    heights_.clear();
    TranscriptResult r = view();
    ASSERT_EQ(heights_.size(), 400u);
    EXPECT_EQ(r.laid_out, 400u) << "the first frame after a reset measures every entry";
    r = view();
    EXPECT_GT(r.laid_out, 0u);
    // The view is 400 points high, and 30 rows would leave about 13 points for each, less than the
    // font size of 14.
    EXPECT_LT(r.laid_out, 30u) << "a 400-point view holds a few dozen rows at most";
    const float total = r.content_height;
    // Appending to the last run re-measures only that run (the owner cuts its height).
    heights_.pop_back();
    r = view();
    EXPECT_EQ(heights_.size(), 400u);
    EXPECT_FLOAT_EQ(r.content_height, total);
    // A new width, font size or theme empties the cache.
    rect_.max.x -= 50;
    // The width goes from 600 to 550, which can wrap text differently, so no cached height may be
    // kept. The colour change further down flips a single bit, the smallest change a theme can
    // have.
    EXPECT_EQ(view().laid_out, 400u);
    font_.size = 15;
    EXPECT_EQ(view().laid_out, 400u);
    theme_.text_muted.r ^= 1;
    EXPECT_EQ(view().laid_out, 400u);
    // With nothing changed since the last frame the heights are valid again, and only the rows in
    // view are laid out.
    EXPECT_LT(view().laid_out, 30u);
}

TEST_F(TranscriptFrame, ScrollingToTheEndDrawsTheLastEntries) {
    for (int i = 0; i < 200; ++i) entries_.push_back(transcript::Notice{fmt::format("notice {}", i)});
    settle();
    // The scroll to the end is asked for in one frame only; the next frame passes no such request
    // and must find the view still there.
    view({-FLT_MAX, -FLT_MAX}, false, true);
    const TranscriptResult r = view();
    EXPECT_LT(r.laid_out, 40u);
    // The view now sits at the end: the last entry was drawn this frame, the first was not.
    const float last_top = r.content_height - 6 - 8 - heights_.back();
    EXPECT_GT(last_top, rect_.height()) << "the content is taller than the view";
    EXPECT_EQ(heights_.size(), 200u);
}

TEST_F(TranscriptFrame, A3001LineRunShowsTheHiddenLineAndTheRest) {
    entries_.push_back(transcript::Text{numbered_lines(1, 3001), OutputStream::Out});
    settle();
    const float h3001 = heights_.at(0);
    entries_[0] = transcript::Text{numbered_lines(1, 3000), OutputStream::Out};
    // The entry's text was replaced in place, so its old height is dropped by hand, as the owner
    // does when a run grows.
    heights_.clear();
    view();
    const float h3000 = heights_.at(0);
    // All rows are equally high, so h3000 / 3000 is the height of one row.
    EXPECT_FLOAT_EQ(h3001, h3000 + (h3000 / 3000.0f)) << "one more row: the hidden-lines line";
    entries_[0] = transcript::Text{numbered_lines(1, 100'000), OutputStream::Out};
    heights_.clear();
    view();
    EXPECT_FLOAT_EQ(heights_.at(0), h3001) << "however long the run, 3001 rows show";
}

TEST_F(TranscriptFrame, ErrorLinkClickWritesItsLocation) {
    transcript::Error e;
    e.report.message = "car: contract violation";
    e.report.srclocs = {at("/tmp/p/err.rkt", 2, 21)};
    // The position and span are set because a click must hand back the whole location, not just
    // the parts its label shows.
    e.report.srclocs[0].pos = 40;
    e.report.srclocs[0].span = 7;
    e.in_definitions = true;
    entries_.push_back(e);
    settle();
    // The link row lies below the message row; sweep the box's left side for it.
    std::optional<Srcloc> clicked;
    for (float y = rect_.min.y + 6; y < rect_.min.y + 6 + heights_.at(0) && !clicked; y += 2) {
        // Each probe takes three frames: the pointer arrives with the button up, the button goes
        // down, and it comes up again. Without the first and last, a held button would not count
        // as a new press at the next height.
        view({rect_.min.x + 16, y}, false);
        const TranscriptResult r = view({rect_.min.x + 16, y}, true);
        view({rect_.min.x + 16, y}, false);
        clicked = r.clicked;
    }
    ASSERT_TRUE(clicked);
    EXPECT_EQ(clicked->pos, 40u);
    EXPECT_EQ(clicked->path, "/tmp/p/err.rkt");

    // The same location from a REPL expression without a path does nothing.
    auto& err = std::get<transcript::Error>(entries_[0]);
    // The label now falls back to the interactions, so the link is still shown but inactive. The
    // sweep covers the whole entry, since a press anywhere in it must give no location.
    err.in_definitions = false;
    err.report.srclocs[0].path.reset();
    bool any = false;
    for (float y = rect_.min.y + 6; y < rect_.min.y + 6 + heights_.at(0); y += 2) {
        view({rect_.min.x + 16, y}, false);
        any = any || view({rect_.min.x + 16, y}, true).clicked.has_value();
        view({rect_.min.x + 16, y}, false);
    }
    EXPECT_FALSE(any);
}

TEST_F(TranscriptFrame, StackSectionOpensOnItsTitle) {
    transcript::Error e;
    e.report.message = "boom";
    e.report.stack = {StackFrame{"inner", at("/x/a.rkt", 3, 1)}, StackFrame{"outer", at("/x/b.rkt", 9, 0)}};
    entries_.push_back(e);
    settle();
    const float closed = heights_.at(0);
    // Click down the box's left edge until a press opens the section.
    std::optional<Srcloc> clicked;
    float opened = closed;
    // The sweep stops at the first press that changes the entry's height. Going on could press the
    // title again and close the section.
    for (float y = rect_.min.y + 6; y < rect_.min.y + 6 + closed && opened == closed; y += 2) {
        view({rect_.min.x + 20, y}, false);
        clicked = view({rect_.min.x + 20, y}, true).clicked;
        view({rect_.min.x + 20, y}, false);
        opened = heights_.at(0);
    }
    EXPECT_GT(opened, closed) << "two frames are listed once open";
    // The listed frames are links; the last one names b.rkt.
    for (float y = rect_.min.y + 6 + closed; y < rect_.min.y + 6 + opened && !(clicked && clicked->line == 9u); y += 2) {
        view({rect_.min.x + 40, y}, false);
        clicked = view({rect_.min.x + 40, y}, true).clicked;
        view({rect_.min.x + 40, y}, false);
    }
    ASSERT_TRUE(clicked);
    EXPECT_EQ(clicked->path, "/x/b.rkt");
}

TEST_F(TranscriptFrame, EmptyTranscriptShowsTheHintThenThePauseBox) {
    pause_ = MemoryPause{300, 256};
    const TranscriptResult r = settle();
    // The frame is drawn directly, not through view, because the vertices are needed here and view
    // returns only the result.
    const std::vector<ImDrawVert> v = frame([&](kit::Painter& p) {
        interactions_view(gui_, p, rect_, 42, TranscriptInput{entries_, pause_, heights_, key_, theme_, font_, false});
    });
    EXPECT_TRUE(drew(ui::rgba(theme_.text_placeholder), v)) << "the hint";
    EXPECT_TRUE(drew(ui::rgba(theme_.warning_bg), v)) << "the pause box";
    EXPECT_GT(r.content_height, 80.0f);

    // Find and press the accent button, then the Stop button, by sweeping the box's bottom row.
    std::optional<MemoryChoice> keep, stop;
    // The height of the buttons is measured upward from the end of the content, so it does not
    // depend on how tall the text above them is.
    const float row_y = rect_.min.y + r.content_height - 6 - 8 - 10 - 15;
    // The sweep ends at the first answer other than Keep Going, so that button has to lie to the
    // left of Stop. Several steps may hit the same button; the last answer is kept.
    for (float x = rect_.min.x + 20; x < rect_.max.x && !stop; x += 6) {
        view({x, row_y}, false);
        const TranscriptResult pressed = view({x, row_y}, true);
        view({x, row_y}, false);
        if (!pressed.memory) continue;
        if (std::holds_alternative<memory_choice::KeepGoing>(*pressed.memory)) keep = pressed.memory;
        else stop = pressed.memory;
    }
    ASSERT_TRUE(keep);
    EXPECT_EQ(std::get<memory_choice::KeepGoing>(*keep).limit_mb, 512u);
    ASSERT_TRUE(stop);
}

TEST_F(TranscriptFrame, WideImagesScaleDownToTheView) {
    rect_ = kit::Rect{{20, 20}, {20 + 400 + 12, 620}};  // 400 points for entries beside the scroll bar
    const auto drawn_width = [&](float w, float h) {
        entries_ = {transcript::Value{{transcript::ImagePiece{picture(w, h), w, h}}}};
        heights_.clear();
        const std::vector<ImDrawVert> v = frame([&](kit::Painter& p) {
            interactions_view(gui_, p, rect_, 42, TranscriptInput{entries_, pause_, heights_, key_, theme_, font_, false});
        });
        // The picture's corners are told apart by texture coordinates: its left edge comes from
        // the corner at 0, 0 and its right edge from the vertices where x is 1.
        float lo = FLT_MAX, hi = -FLT_MAX;
        for (const ImDrawVert& d : v)
            if (d.col == IM_COL32_WHITE && d.uv.x == 1.0f) hi = std::max(hi, d.pos.x);
            else if (d.col == IM_COL32_WHITE && d.uv.x == 0.0f && d.uv.y == 0.0f) lo = std::min(lo, d.pos.x);
        return std::pair{hi - lo, heights_.at(0)};
    };
    // 800 points have to fit in 400, a factor of one half, so the height goes from 300 to 150. The
    // smaller picture below already fits and is not enlarged.
    const auto [w, h] = drawn_width(800, 300);
    EXPECT_FLOAT_EQ(w, 400);
    EXPECT_FLOAT_EQ(h, 150) << "half its height";
    const auto [nw, nh] = drawn_width(120, 90);
    EXPECT_FLOAT_EQ(nw, 120);
    EXPECT_FLOAT_EQ(nh, 90);
}

TEST_F(TranscriptFrame, AValueOfTextAndAPictureIsOneRow) {
    // Where the picture ends, and the entry's height.
    const auto drawn = [&](transcript::Value value) {
        entries_ = {std::move(value)};
        heights_.clear();
        // Settling first bakes the fonts the text needs; the heights are then dropped so that the
        // measured frame works with the final glyph sizes.
        settle();
        heights_.clear();
        const std::vector<ImDrawVert> v = frame([&](kit::Painter& p) {
            interactions_view(gui_, p, rect_, 42, TranscriptInput{entries_, pause_, heights_, key_, theme_, font_, false});
        });
        // The picture's right edge: its vertices are the only white ones at
        // the texture's right side.
        float right = -FLT_MAX;
        for (const ImDrawVert& d : v)
            if (d.col == IM_COL32_WHITE && d.uv.x == 1.0f) right = std::max(right, d.pos.x);
        return std::pair{right, heights_.at(0)};
    };
    const transcript::ImagePiece circle{picture(20, 20), 20, 20};
    // Both drawings use the same 20-point picture, so the difference between their right edges is
    // how far the text before it pushed it along.
    const auto [alone, alone_height] = drawn(transcript::Value{{circle}});
    const auto [after, height] = drawn(transcript::Value{{std::string("(list "), circle, std::string(" 3)")}});
    // The same text laid out by itself gives the expected width and height; half a point is
    // allowed below for rounding.
    auto text = highlight::transcript_galley(gui_, "(list ", theme_, font_, 400);
    EXPECT_FLOAT_EQ(alone_height, 20);
    EXPECT_GT(after - alone, 0) << "the picture follows the text on its row";
    EXPECT_LE(after - alone, text->size.x + 0.5f) << "with no space between them";
    EXPECT_FLOAT_EQ(height, std::max(20.0f, text->size.y)) << "one row, not three";
}

TEST_F(TranscriptFrame, TestCardFillsTheWidthAndTakesItsColours) {
    TestReport passed{5, 5, "", {}};
    TestReport failed{3, 5, "", {TestFailure{"Actual value 3 differs from 4, the expected value.", at("/x/t.rkt", 4, 0)}}};
    std::optional<Srcloc> clicked;
    const kit::Rect clip{{0, 0}, {1000, 800}};
    const auto bounds = [&](const TestReport& report, Color fill) {
        const std::vector<ImDrawVert> v = frame([&](kit::Painter& p) {
            test_summary_card(gui_, p, ImVec2(50, 50), report, theme_, font_, clicked, 300, clip);
        });
        // If nothing has the colour, lo stays at FLT_MAX, which the last check uses to show that
        // the fill was not drawn.
        float lo = FLT_MAX, hi = -FLT_MAX;
        const ImU32 want = kit::to_straight_u32(ui::rgba(fill));
        for (const ImDrawVert& d : v)
            if (d.col == want) lo = std::min(lo, d.pos.x), hi = std::max(hi, d.pos.x);
        return std::pair{lo, hi};
    };
    // This first frame only gets the card's fonts baked; its result is not used.
    bounds(passed, theme_.success_bg);
    auto [lo, hi] = bounds(passed, theme_.success_bg);
    // The fill's anti-aliased fringe lies half a point inside the edge.
    EXPECT_NEAR(lo, 50, 0.75f);
    EXPECT_NEAR(hi, 350, 0.75f) << "300 points available, the card 300 wide";
    auto [rlo, rhi] = bounds(failed, theme_.error_bg);
    // Each edge may be off by 0.75, so the width may be off by twice that.
    EXPECT_NEAR(rhi - rlo, 300, 1.5f);
    EXPECT_EQ(bounds(failed, theme_.success_bg).first, FLT_MAX) << "a failure turns the card red";
}

}  // namespace
}  // namespace nv
