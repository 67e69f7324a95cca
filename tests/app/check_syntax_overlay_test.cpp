// The editor view's Check Syntax overlays against recorded replies: the
// occurrences of the binding under the caret, the binding arrows and the
// hover popup with its one lookup per symbol.

#include <cstdio>

#include "../editor_view/frame_fixture.h"
#include "recorded_replies.h"
#include "editor_view/overlays.h"
#include "theme/chrome_colors.h"

namespace nv::testing {
namespace {

std::string run_racket(const std::string& args) {
    std::string out;
    if (FILE* f = ::popen(("racket " + args + " 2>&1").c_str(), "r")) {
        char buf[4096];
        while (std::size_t n = std::fread(buf, 1, sizeof buf, f)) out.append(buf, n);
        ::pclose(f);
    }
    return out;
}

TEST(RecordedReplies, AreWhatCheckSyntaxReportsForTheirSources) {
    for (const char* name : {"bindings", "sticky_form"}) {
        SCOPED_TRACE(name);
        const std::string fresh = run_racket(check_syntax_fixture("record_replies.rkt").string() + " " +
                                             check_syntax_fixture(std::string(name) + ".rkt").string());
        EXPECT_TRUE(fresh == read_fixture(std::string(name) + ".json")) << "record it again: " << fresh.substr(0, 300);
        auto reply = recorded_reply(name);
        ASSERT_TRUE(reply) << reply.error();
        EXPECT_FALSE(reply->arrows.empty());
        EXPECT_FALSE(reply->tooltips.empty());
    }
}

class OverlayTest : public ViewFrameTest {
protected:
    std::unique_ptr<EditorView> bindings_view(bool with_reply = true) {
        auto v = std::make_unique<EditorView>(read_fixture("bindings.rkt"), 7);
        if (with_reply) {
            auto reply = recorded_reply("bindings");
            EXPECT_TRUE(reply) << reply.error();
            if (reply) install_check_syntax(*v, *reply);
        }
        return v;
    }
    // The char offset of the first `needle` in the view's text.
    static std::uint64_t offset_of(const EditorView& v, std::string_view needle) {
        const std::u32string& chars = v.document.chars();
        return chars.find(utf8::decode(needle));
    }
    // The point at the middle of a char offset's column on its line.
    ImVec2 point_at(const EditorView& v, std::uint64_t offset) {
        const Buffer& b = v.document.buffer;
        const std::uint64_t line = b.char_to_line(offset);
        const ImVec2 p = v.point_for_line_col(line, offset - b.line_to_char(line));
        return ImVec2(p.x + v.char_width / 2, p.y + v.row_height / 2);
    }
    std::vector<CharRange> occurrences(EditorView& v, std::uint64_t caret) {
        v.document.buffer.selection = Selection::single(caret, caret);
        frame(v);
        return overlays::occurrence_ranges(v, v.document.tokens(), caret);
    }
};

TEST_F(OverlayTest, OccurrencesFromTheArrowsOrFromTheTokens) {
    // (define (f x) x): the parameter and its use.
    auto v = bindings_view();
    const std::uint64_t x = offset_of(*v, "x)");
    EXPECT_EQ(occurrences(*v, x), (std::vector<CharRange>{{x, x + 1}, {x + 3, x + 4}}));
    // With the caret on the use: the same two.
    EXPECT_EQ(occurrences(*v, x + 3).size(), 2u);
    // height: binding and one use.
    const std::uint64_t h = offset_of(*v, "height");
    EXPECT_EQ(occurrences(*v, h + 2).size(), 2u);

    // Without a result every visible symbol spelled the same counts.
    auto plain = bindings_view(false);
    const std::uint64_t w = offset_of(*plain, "w ");
    EXPECT_EQ(occurrences(*plain, w).size(), 2u);
    // A keyword highlights nothing without arrows.
    EXPECT_EQ(occurrences(*plain, offset_of(*plain, "define") + 1).size(), 0u);

    // A single occurrence is found but not painted.
    auto lonely = make_view("(let ([y¦ 1]) 2)", 9);
    focus(*lonely);
    Drawn d = frame(*lonely);
    EXPECT_EQ(overlays::occurrence_ranges(*lonely, lonely->document.tokens(), 7).size(), 1u);
    EXPECT_FALSE(d.has(alpha_of(theme_.highlight_read, 120)));
    // Two occurrences are.
    focus(*v);
    v->document.buffer.selection = Selection::single(x, x);
    EXPECT_TRUE(frame(*v).has(alpha_of(theme_.highlight_read, 120)));
}

TEST_F(OverlayTest, HoverRestsWithinThreePointsAndLooksUpEachSymbolOnce) {
    const auto same = overlays::next_hover(EditorHover{{100, 100}, 1.0}, ImVec2(102, 100), 2.0);
    EXPECT_DOUBLE_EQ(same->since, 1.0) << "2 points keep the rest";
    const auto moved = overlays::next_hover(EditorHover{{100, 100}, 1.0}, ImVec2(103, 100), 2.0);
    EXPECT_DOUBLE_EQ(moved->since, 2.0) << "3 points restart it";

    auto v = bindings_view();
    frame(*v);
    const std::uint64_t width = offset_of(*v, "width");
    const ImVec2 at = point_at(*v, width);
    auto lookups = [&] {
        std::size_t n = 0;
        for (const EditorEvent& e : v->events) n += std::holds_alternative<editor_event::HoverLookup>(e);
        return n;
    };
    for (int i = 0; i < 10; ++i) frame(*v, {}, at);
    EXPECT_EQ(lookups(), 0u) << "nothing before 0.45 s";
    time_ += 0.5;
    for (int i = 0; i < 5; ++i) frame(*v, {}, ImVec2(at.x + (i % 2) * 2, at.y));
    ASSERT_EQ(lookups(), 1u);
    EXPECT_EQ(v->events.back(), EditorEvent(editor_event::HoverLookup{width}));
    EXPECT_EQ(v->hover_requested_at, width);

    // Another symbol asks again, once.
    const ImVec2 other = point_at(*v, offset_of(*v, "height"));
    frame(*v, {}, other);
    time_ += 0.5;
    for (int i = 0; i < 3; ++i) frame(*v, {}, other);
    EXPECT_EQ(lookups(), 2u);
}

TEST_F(OverlayTest, ArrowsAndThePopupForTheHoveredBinding) {
    settings_.show_binding_arrows = true;
    auto v = bindings_view();
    frame(*v);
    const std::uint64_t x = offset_of(*v, "x)");
    const ImVec2 at = point_at(*v, x);
    const kit::Rgba lexical = alpha_of(theme_.text_accent, 200);
    EXPECT_FALSE(frame(*v).has(lexical)) << "no arrows without a hovered binding";
    Drawn d = frame(*v, {}, at);
    EXPECT_TRUE(d.has(lexical));
    const kit::Rgba popup = rgba_of(ChromeColors::from_theme(theme_).popup);
    EXPECT_FALSE(d.has(popup)) << "the popup waits for the rest";
    time_ += 0.5;
    Drawn later = frame(*v, {}, at);
    const Box box = later.of(popup);
    ASSERT_GT(box.vertices, 0);
    // Sized to its one short line of text, not to the body width, and below
    // the hovered row.
    EXPECT_GT(box.right - box.left, 60);
    EXPECT_LT(box.right - box.left, 260);
    EXPECT_NEAR(box.top, v->point_for_line_col(1, 0).y + v->row_height + 4, 1);

    // With a blue box for the symbol, the documentation box shows too.
    v->bluebox = BlueBox{x, {"(f x) -> any", "  x : any/c"}};
    const ChromeColors chrome = ChromeColors::from_theme(theme_);
    EXPECT_TRUE(frame(*v, {}, at).has(rgba_of(theme::lerp_color(chrome.popup, theme_.text_accent, 0.08f))));
}

TEST(OverlayShapes, HoverPopupBelowTheRowInsideTheEditorElseAbove) {
    const kit::Rect editor{{0, 0}, {800, 400}};
    struct {
        const char* what;
        float x, row_top;
        kit::Rect want;
    } cases[] = {
        {"below, at the token", 100, 40, {{100, 64}, {300, 114}}},
        {"pushed left at the right edge", 700, 40, {{600, 64}, {800, 114}}},
        {"above at the bottom", 100, 360, {{100, 306}, {300, 356}}},
        {"below near the top", 100, 20, {{100, 44}, {300, 94}}},
    };
    for (const auto& c : cases) {
        const kit::Rect r = overlays::hover_popup_rect(ImVec2(200, 50), c.x, c.row_top, 20, editor);
        EXPECT_EQ(r.min.x, c.want.min.x) << c.what;
        EXPECT_EQ(r.min.y, c.want.min.y) << c.what;
        EXPECT_EQ(r.max.x, c.want.max.x) << c.what;
        EXPECT_EQ(r.max.y, c.want.max.y) << c.what;
        EXPECT_TRUE(r.min.y >= c.row_top + 20 || r.max.y <= c.row_top) << c.what << ": over the hovered row";
    }
    // A small editor: held at its left edge, and below when above has no room either.
    const kit::Rect narrow = overlays::hover_popup_rect(ImVec2(300, 50), 50, 40, 20, kit::Rect{{10, 0}, {200, 80}});
    EXPECT_EQ(narrow.min.x, 10);
    EXPECT_EQ(narrow.min.y, 64);
}

TEST(OverlayShapes, ArrowsArcAndEntriesRepeatNoText) {
    const overlays::ArrowPath same_line = overlays::arrow_path(ImVec2(10, 50), ImVec2(30, 50));
    EXPECT_FLOAT_EQ(same_line.control1.y, 38) << "arcs up by 12 even on one line";
    EXPECT_FLOAT_EQ(same_line.head_left.x, 26.5f);
    EXPECT_FLOAT_EQ(same_line.head_left.y, 43);
    EXPECT_FLOAT_EQ(overlays::arrow_path(ImVec2(0, 0), ImVec2(0, 1000)).control2.y, 940) << "at most 60";

    EditorView v("(f xyz)", 3);
    v.syntax_overlay = SyntaxOverlay{{}, {{3, 6, "1 bound occurrence"}, {0, 7, "1 bound occurrence"}, {3, 4, "too short"}}, {}};
    const Theme th = theme::find_theme({}, theme::kDefaultThemeName);
    const Token t{3, 6, TokenKind::Symbol};
    const auto entries = overlays::hover_entries(v, t, th);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0], (overlays::PopupEntry{th.text_muted, "1 bound occurrence"}));
    // 64 arrows at most.
    SyntaxOverlay many;
    for (int i = 0; i < 100; ++i) many.arrows.push_back(BindingArrow{3, 6, 10, 11});
    EXPECT_EQ(overlays::arrows_for(many, t).size(), 64u);
}

}  // namespace
}  // namespace nv::testing
