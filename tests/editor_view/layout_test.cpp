// Line layout through the kit: colour sections, tabs, images, the long-line
// piece path, the REPL's wrapped rows, and geometry over real layouts.

#include "frame_fixture.h"
#include "util/utf8.h"

namespace nv::testing {
namespace {

// Checks how EditorView turns lines into layouts and maps between columns and screen positions.
// Some tests build a single line's job and spread its sections into one colour per char. Others
// draw frames first, because the caches and geometry they read (line_layouts, long_lines,
// line_tops, char_width) are filled as the view is drawn. The longest-line tests need no ImGui
// context: they edit or load a buffer and compare the view's line lengths with the buffer's own.
// Jobs take theme_ and settings_ through options(), so a test that changes settings_ affects the
// jobs and frames after it.
class ViewLayoutTest : public ViewFrameTest {
protected:
    ViewLayoutTest() {
        // Every theme entry gets its own number, 1 to 10, so a colour found in a job names exactly
        // one entry and a mix-up between, say, punctuation and a rainbow depth cannot pass.
        theme_.rainbow = {Color::rgb(1, 0, 0), Color::rgb(2, 0, 0), Color::rgb(3, 0, 0),
                          Color::rgb(4, 0, 0), Color::rgb(5, 0, 0), Color::rgb(6, 0, 0)};
        theme_.syntax.punctuation.color = Color::rgb(7, 7, 7);
        theme_.syntax.comment.color = Color::rgb(8, 8, 8);
        theme_.error = Color::rgb(9, 9, 9);
        theme_.editor_fg = Color::rgb(10, 10, 10);
    }
    // The range covers the line without its line break, which line_len leaves out. Tokens come
    // from the whole document, so a line inside a multi-line comment is still coloured by the
    // token that began earlier.
    kit::LayoutJob job_of_line(EditorView& v, std::uint64_t line) {
        const Buffer& b = v.document.buffer;
        const std::uint64_t s = b.line_to_char(line);
        return v.build_line_job(s, s + b.line_len(line), options(), v.document.tokens());
    }
    // The colour of each char of a job.
    static std::vector<kit::Rgba> char_colors(const kit::LayoutJob& job) {
        // Sections hold byte offsets, so each slice is counted in chars: an "é" takes two bytes
        // but adds one entry. The result can then be indexed by column, as long as the sections
        // cover the text in order.
        std::vector<kit::Rgba> out;
        for (const kit::LayoutSection& s : job.sections)
            for (std::size_t i = 0; i < utf8::count_chars(job.text.substr(s.byte_start, s.byte_end - s.byte_start)); ++i)
                out.push_back(s.format.color);
        return out;
    }
};

TEST_F(ViewLayoutTest, SectionsFollowTheTokens) {
    auto v = make_view("(define x 1) #| one\ntwo\nthree |# (f)\n\n)");
    const auto line0 = char_colors(job_of_line(*v, 0));
    const auto line1 = char_colors(job_of_line(*v, 1));
    const auto line2 = char_colors(job_of_line(*v, 2));
    const kit::Rgba comment = rgba_of(theme_.syntax.comment.color);
    // Pins the length first, since the loop below would pass without checking anything on an empty
    // list.
    ASSERT_EQ(line1.size(), 3u);
    for (kit::Rgba c : line1) EXPECT_EQ(c, comment) << "the middle of a block comment";
    EXPECT_EQ(line0[0], rgba_of(theme_.rainbow[0])) << "the first line keeps its own styles";
    EXPECT_EQ(line0.back(), comment);
    EXPECT_EQ(line2[0], comment);
    EXPECT_EQ(line2.back(), rgba_of(theme_.rainbow[0])) << "after the comment: the bracket again";

    // An empty line: one empty section, one row of the font's height.
    const kit::LayoutJob empty = job_of_line(*v, 3);
    // The section must exist even without text, because it carries the font that gives the blank
    // line its height.
    ASSERT_EQ(empty.sections.size(), 1u);
    EXPECT_TRUE(empty.text.empty());
    auto g = kit::layout(gui_.fonts(), empty);
    ASSERT_EQ(g->rows.size(), 1u);
    EXPECT_GT(g->size.y, 0);
    EXPECT_TRUE(g->rows[0].glyphs.empty());

    // A closing bracket without partner: the error colour.
    EXPECT_EQ(char_colors(job_of_line(*v, 4))[0], rgba_of(theme_.error));
}

TEST_F(ViewLayoutTest, BracketColoursByDepthOrPunctuation) {
    // The eight opening brackets sit at columns 0 to 7, the x at 8 and the closing ones from 9.
    // Column 7 has depth 7, and 7 mod 6 picks rainbow[1].
    auto v = make_view("((((((((x))))))))");
    const auto colors = char_colors(job_of_line(*v, 0));
    EXPECT_EQ(colors[7], rgba_of(theme_.rainbow[1])) << "depth 7 of a 6-colour rainbow";
    EXPECT_EQ(colors[0], rgba_of(theme_.rainbow[0]));
    // With the rainbow off, depth no longer matters: the outermost and innermost opening brackets
    // and the first closing one share the punctuation colour.
    settings_.rainbow_brackets = false;
    for (std::size_t i : {0, 7, 9}) EXPECT_EQ(char_colors(job_of_line(*v, 0))[i], rgba_of(theme_.syntax.punctuation.color));
}

TEST_F(ViewLayoutTest, TabLaysOutLikeASpace) {
    auto tab = make_view("(a\tb)");
    auto space = make_view("(a b)");
    auto gt = kit::layout(gui_.fonts(), job_of_line(*tab, 0));
    auto gs = kit::layout(gui_.fonts(), job_of_line(*space, 0));
    // Compares the position of every char, not just the total width, so a tab that shifted only
    // the b would be caught.
    EXPECT_EQ(gt->rows[0].char_x, gs->rows[0].char_x);
    EXPECT_FLOAT_EQ(gt->size.x, gs->size.x);
}

TEST_F(ViewLayoutTest, UnusedBindingFadedOnlyAtItsOwnToken) {
    auto v = make_view("(define (f x) (g x))");
    const auto& tokens = v->document.tokens();
    // Finds the parameter at char 11 and its use at char 17. The text is a single line starting at
    // 0, so these document offsets also index the colour list.
    std::vector<std::uint64_t> xs;
    for (const Token& t : tokens)
        if (t.kind == TokenKind::Symbol && v->document.chars()[t.start] == U'x') xs.push_back(t.start);
    ASSERT_EQ(xs.size(), 2u);
    v->syntax_overlay = SyntaxOverlay{};
    v->syntax_overlay->unused_ranges.push_back(CharRange{xs[0], xs[0] + 1});
    const auto colors = char_colors(job_of_line(*v, 0));
    // Checks the highlight class separately, so a change in how the tokenizer classes parameters
    // fails here and is not mistaken for a fault in the fading.
    const bool eligible = [&] {
        for (const Token& t : tokens)
            if (t.start == xs[0]) return t.highlight == HighlightClass::Variable || t.highlight == HighlightClass::Function;
        return false;
    }();
    ASSERT_TRUE(eligible) << "a parameter is coloured as a variable or function";
    EXPECT_EQ(colors[xs[0]].a, 120);
    EXPECT_EQ(colors[xs[1]].a, 255) << "the same name elsewhere keeps its colour";
}

TEST_F(ViewLayoutTest, ImagesAdvanceByTheirDisplayWidthPlusFour) {
    const char32_t image_char = 0xF0000;
    std::string text = "a";
    utf8::append(text, image_char);
    text += "b";
    auto v = make_view(text);
    v->document.images[image_char] = PngImage{nullptr, nullptr, 100, 50};
    frame(*v);  // measures the font's char width
    // Set after the frame so that drawing does not replace it. At an image height of 20 the 100 by
    // 50 picture keeps its proportions and becomes 40 wide.
    v->row_height = 24;
    auto g = kit::layout(gui_.fonts(), job_of_line(*v, 0));
    // Three chars give four positions: the left edge of each, then the end of the row. Entry 2
    // minus entry 1 is therefore the image's advance.
    ASSERT_EQ(g->rows[0].char_x.size(), 4u);
    EXPECT_NEAR(g->rows[0].char_x[2] - g->rows[0].char_x[1], 44.0f, 0.01f) << "G = 20: 40 wide, plus 4";
}

TEST_F(ViewLayoutTest, LinesOverFourThousandCharsTakeThePiecePath) {
    // Tests both sides of the limit: 4096 chars still get an ordinary layout, 4097 are split into
    // pieces.
    for (std::uint64_t n : {4096u, 4097u}) {
        auto v = make_view("(x)\n" + std::string(n, 'a') + "\n(y)");
        v->select_range(4 + n / 2, 4 + n / 2);
        frame(*v);
        frame(*v);
        if (n == 4096) {
            EXPECT_FALSE(v->long_lines.contains(1));
            EXPECT_TRUE(v->line_layouts.contains(1));
            continue;
        }
        ASSERT_TRUE(v->long_lines.contains(1));
        const LongLineEntry& e = v->long_lines.at(1);
        EXPECT_GT(e.layout.pieces.size(), 1u);
        EXPECT_EQ(e.layout.pieces.back().end, n);
        // Scrolled far right: the piece under the caret still has its layout.
        v->scroll.x = e.layout.total_width - 100;
        v->layout_line_cached(gui_.fonts(), 1, options(), v->document.tokens());
        const LongLineEntry& after = v->long_lines.at(1);
        for (std::size_t i = 0; i < after.layout.pieces.size(); ++i) {
            const LinePiece& p = after.layout.pieces[i];
            // Both ends are inclusive: a caret exactly between two pieces belongs to both, so both
            // need a layout.
            const bool under_caret = p.start <= n / 2 && n / 2 <= p.end;
            // Testing the left side is enough, because the scroll offset leaves only the last 100
            // points of the line and nothing lies beyond the right edge.
            const bool in_view = p.x + p.width >= v->scroll.x;
            EXPECT_EQ(after.displays[i] != nullptr, under_caret || in_view) << i;
        }
    }
}

TEST_F(ViewLayoutTest, LongLineRoundTripsScrolledToItsMiddle) {
    // Mixed widths: wide chars and narrow ones, so only the measured piece
    // positions agree both ways.
    std::string line;
    for (int i = 0; i < 10'000; ++i) line += (i % 13 == 0) ? "é" : (i % 5 == 0 ? " " : "m");
    auto v = make_view("(x)\n" + line + "\n(y)");
    v->select_range(4 + 5'000, 4 + 5'000);
    frame(*v);
    ASSERT_TRUE(v->long_lines.contains(1));
    v->scroll.x = v->long_lines.at(1).layout.total_width / 2 - 300;
    frame(*v);
    ASSERT_TRUE(v->long_lines.contains(1));
    // Drawing a frame may move the scroll offset, so this confirms that the round trip below
    // really runs far from the line's start.
    EXPECT_GT(v->scroll.x, 1000) << "scrolled to the middle";
    // Aims at the middle of the row, so rounding cannot pick the line above or below.
    const float y = v->point_for_line_col(1, 0).y + v->row_height / 2;
    // Includes column 10,000, the position after the last char. The first mismatch ends the test
    // instead of reporting thousands.
    for (std::uint64_t c = 0; c <= 10'000; ++c)
        ASSERT_EQ(v->hit_test(v->x_for_column(1, c), y), 4 + c) << "column " << c;
    EXPECT_EQ(v->hit_test(1e9f, y), 4u + 10'000u) << "right of the line: its end";
}

TEST_F(ViewLayoutTest, ShortLinesRoundTripAndClampToTheText) {
    auto v = make_view("(define (f x)\n  (+ x 1))\n");
    frame(*v);
    for (std::uint64_t line = 0; line < 2; ++line) {
        const Buffer& b = v->document.buffer;
        const float y = v->point_for_line_col(line, 0).y + v->row_height / 2;
        for (std::uint64_t c = 0; c <= b.line_len(line); ++c)
            EXPECT_EQ(v->hit_test(v->x_for_column(line, c), y), b.line_to_char(line) + c) << line << ":" << c;
    }
    // The trailing line break leaves an empty third line, so any x on it gives the end of the
    // document.
    EXPECT_EQ(v->hit_test(v->text_origin.x + 3 * v->char_width, 1000), v->document.buffer.len_chars())
        << "below the text: the last line";
    EXPECT_EQ(v->hit_test(0, v->text_origin.y + 1.5f * v->row_height), 14u) << "left of the text: line start";
    EXPECT_FLOAT_EQ(v->content_width, 0);
    EXPECT_FLOAT_EQ(v->text_bottom, rect_.max.y) << "no room kept for a sideways scroll bar";
}

TEST_F(ViewLayoutTest, ReplInputWrapsIntoRows) {
    std::string text = "(define lst '(";
    for (int i = 0; i < 60; ++i) text += "item ";
    text += "))\n(+ 1 2)";
    auto v = make_view(text);
    frame(*v, {}, ImVec2(-FLT_MAX, -FLT_MAX), false, EditorKind::Repl);
    // Two lines give three entries: the top of each line and the bottom of the last.
    ASSERT_EQ(v->line_tops.size(), 3u);
    const float h0 = v->line_tops[1] - v->line_tops[0];
    EXPECT_GE(h0, 2 * v->row_height) << "the long line wraps";
    EXPECT_FLOAT_EQ(v->line_tops[2] - v->line_tops[1], v->row_height);
    EXPECT_FLOAT_EQ(v->content_height, v->line_tops.back());

    const kit::Galley& g = *v->line_layouts.at(0);
    ASSERT_GE(g.rows.size(), 2u);
    const std::uint64_t second_row_start = g.rows[1].char_begin;
    const std::uint64_t hit = v->hit_test(v->text_origin.x + 3 * v->char_width, v->text_origin.y + g.rows[1].y + 2);
    EXPECT_GE(hit, second_row_start);
    EXPECT_LT(hit, g.rows[1].char_end);

    // Down from the first row stays in the same line, on its second row.
    v->document.buffer.selection = Selection::single(3, 3);
    v->move_vertical(1, false);
    const std::uint64_t head = v->document.buffer.selection.head();
    EXPECT_GE(head, second_row_start);
    EXPECT_LT(head, g.rows[1].char_end);
    EXPECT_FALSE(v->caret_on_edge_row(false));
    v->document.buffer.selection = Selection::single(v->document.buffer.len_chars(), v->document.buffer.len_chars());
    EXPECT_TRUE(v->caret_on_edge_row(true));
}

TEST_F(ViewLayoutTest, LongLineLayoutsRebuiltWhenTheKeyChanges) {
    auto v = make_view(std::string(5000, 'a'));
    frame(*v);
    // Taken as a copy, because later frames replace the view's key and the comparison needs the
    // old hash.
    const LayoutKey first = *v->layout_key;
    auto xs = v->long_lines.at(0).layout.pieces.front().xs;
    frame(*v);
    EXPECT_EQ(v->long_lines.at(0).layout.pieces.front().xs, xs) << "kept while nothing changed";
    // The text has no brackets, yet the setting still changes the hash: the key follows the
    // settings, not whether they affect this text.
    settings_.rainbow_brackets = !settings_.rainbow_brackets;
    frame(*v);
    EXPECT_NE(v->layout_key->style_hash, first.style_hash);
    // Inserts one char at the start, so the pieces must now cover 5001 chars.
    v->document.buffer.apply_edits({Edit{"b", 0, 0}}, std::nullopt, UndoKind::Typing);
    frame(*v);
    EXPECT_EQ(v->layout_key->revision, v->document.buffer.revision);
    EXPECT_EQ(v->long_lines.at(0).layout.pieces.back().end, 5001u);
}

}  // namespace
}  // namespace nv::testing

namespace nv::testing {
namespace {

// The longest line, carried through single edits, agrees with a full count.
TEST(ViewLongestLine, FollowsEditsOfEveryKind) {
    EditorView v("(a)\n(bb)\r\nccc\rdd\n", 1);
    auto full = [](const EditorView& w) {
        std::uint64_t m = 0;
        for (std::uint64_t l = 0; l < w.document.buffer.len_lines(); ++l) m = std::max(m, w.document.buffer.line_len(l));
        return m;
    };
    // Asked once before any edit, so the steps below start from known lengths and carry them
    // forward.
    EXPECT_EQ(v.longest_line_length(), full(v));
    std::uint32_t seed = 7;
    // A fixed seed makes a failing step repeatable. Unsigned overflow wraps by definition, and
    // dividing by 65536 drops the low bits, which repeat quickly in this kind of generator.
    auto next = [&](std::uint32_t n) { return (seed = seed * 1103515245u + 12345u) / 65536u % n; };
    // The empty piece makes a pure deletion. The lone "\r" and "\n" can join with or split a
    // neighbouring "\r\n", which changes the line count in ways a plain insertion does not.
    const char* pieces[] = {"x", "\n", "long line of text", "\r\n", "", "\r", "\n\n", "é\u2028"};
    for (int step = 0; step < 400; ++step) {
        Buffer& b = v.document.buffer;
        const std::uint64_t len = b.len_chars();
        // Adding one to the length lets an edit start at the very end of the text.
        const std::uint64_t s = len ? next(static_cast<std::uint32_t>(len + 1)) : 0;
        const std::uint64_t e = std::min<std::uint64_t>(len, s + next(4));
        const int batches = step % 17 == 0 ? 2 : 1;  // now and then two edits in one frame
        // Positions are clamped again because the first of two edits may have shortened the
        // buffer: deleting 10 to 13 of 13 chars leaves 10, so the second becomes 10 to 10.
        for (int k = 0; k < batches; ++k)
            b.apply_edits({Edit{pieces[next(8)], std::min(s, b.len_chars()), std::min(e, b.len_chars())}}, std::nullopt,
                          UndoKind::Other);
        ASSERT_EQ(v.longest_line_length(), full(v)) << "step " << step;
    }
}

// Every line is measured as the buffer counts it, in chunks that break lines
// with "\n" alone and in chunks with every other break, multi-byte
// characters included.
TEST(ViewLongestLine, MeasuresEveryLineOfALargeText) {
    std::string text;
    for (int i = 0; i < 400; ++i) text += std::string(static_cast<std::size_t>(i % 37), 'a') + "λ\n";
    const char* breaks[] = {"\r\n", "\r", "\v", "\f", "\u0085", "\u2028", "\u2029", "\n"};
    for (int i = 0; i < 400; ++i) text += std::string(static_cast<std::size_t>(i % 11), 'b') + "é" + breaks[i % 8];
    // The longest line ends in a lone "\r", so 5000 comes out only if that counts as a break and
    // is left out of the length.
    text += std::string(5000, 'c') + "\r";
    EditorView v(text, 1);
    const Buffer& b = v.document.buffer;
    EXPECT_EQ(v.longest_line_length(), 5000u);
    // Checked before the loop, which indexes line_lengths by the buffer's line numbers.
    ASSERT_EQ(v.line_lengths.size(), b.len_lines());
    for (std::uint64_t l = 0; l < b.len_lines(); ++l) ASSERT_EQ(v.line_lengths[l], b.line_len(l)) << "line " << l;
}

}  // namespace
}  // namespace nv::testing

namespace nv::testing {
namespace {

// A size first drawn with a stand-in font is measured again once the atlas
// has it: no layout keeps the stand-in's advances.
TEST_F(ViewLayoutTest, LayoutsMeasuredAgainAfterTheAtlasRebuild) {
    auto v = make_view("#lang racket\n" + std::string(5000, 'a'));
    // The caret is at column 87 of the long line, inside its first piece.
    v->select_range(100, 100);
    // Draws at a chosen font size. The atlas is rebuilt before NewFrame, since ImGui locks it
    // while a frame is open, and cached labels are cleared because they were measured with the old
    // atlas.
    auto frame_at = [&](float size) {
        if (gui_.fonts().rebuild_if_needed()) gui_.labels().clear();
        gui_.set_time(time_ += dt_);
        ImGui::NewFrame();
        gui_.apply_focus_request();
        kit::Painter painter(ImGui::GetForegroundDrawList(), &gui_.fonts());
        v->show(gui_, painter, rect_, EditorOptions{theme_, settings_, size, EditorKind::Code});
        ImGui::Render();
        gui_.next_frame();
    };
    frame_at(23.0f);  // not baked yet: drawn with the nearest size
    // The rebuild at the start of this call bakes size 23, so this frame must drop the layouts
    // measured in the one before.
    frame_at(23.0f);
    EditorOptions o{theme_, settings_, 23.0f, EditorKind::Code};
    // Laid out directly, past the view's caches, as the reference. Chars 0 to 12 are the whole
    // first line.
    const auto fresh = kit::layout(gui_.fonts(), v->build_line_job(0, 12, o, v->document.tokens()));
    ASSERT_TRUE(v->line_layouts.contains(0));
    EXPECT_FLOAT_EQ(v->line_layouts.at(0)->size.x, fresh->size.x);
    // The font is monospaced, so twelve advances must add up to the line's width. This shows that
    // char_width was measured again too.
    EXPECT_NEAR(v->char_width * 12, fresh->size.x, 0.5f);
    const auto piece = kit::layout(gui_.fonts(), v->build_line_job(13, 13 + 100, o, v->document.tokens()));
    // The long line starts at char 13. Entry 100 is the offset after its first 100 chars, so it
    // must match the width of those chars laid out alone.
    EXPECT_NEAR(v->long_lines.at(1).layout.pieces.front().xs->at(100), piece->size.x, 0.5f);
}

}  // namespace
}  // namespace nv::testing
