/*
 * Follows a source location from an error or a link to the text it names. The first tests turn a
 * location into a range that always fits the buffer, the next decide whether a location belongs to
 * a given document, and the last open the file and select the range through
 * racket_ui::reveal_srcloc. The matching and opening tests work on real files made by the fixture,
 * since links and missing files can only be tried on a disk.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "app/source_jump.h"
#include "app/srcloc_match.h"
#include "app_fixture.h"

namespace nv {
namespace {

namespace fs = std::filesystem;
using racket_ui::srcloc_in_document;
using racket_ui::srcloc_range;
using Range = std::pair<std::uint64_t, std::uint64_t>;

// Offset and span are used as they are: the offset counts from 0, and without a span the range is
// empty.
Srcloc at_pos(std::uint64_t pos, std::optional<std::uint64_t> span = std::nullopt) {
    return Srcloc{.pos = pos, .span = span};
}
// Lines count from 1 and columns from 0; a missing column means the start of the line.
Srcloc at_line(std::uint32_t line, std::optional<std::uint32_t> col = std::nullopt) {
    return Srcloc{.line = line, .col = col};
}

TEST(SrclocRange, ClampsToTheText) {
    const Buffer buffer("(define x 1)\n  (car x)\nend");  // 27 chars, lines at 0, 13, 23
    struct Case {
        Srcloc loc;
        std::optional<Range> range;
    };
    const std::vector<Case> cases = {
        {at_pos(10), Range{10, 10}},
        {at_pos(15, 7), Range{15, 22}},
        {at_pos(20, 100), Range{20, 26}},
        {at_pos(400, 3), Range{26, 26}},
        {at_line(1), Range{0, 0}},
        {at_line(0), Range{0, 0}},
        {at_line(2, 2), Range{15, 15}},
        {at_line(2, 12), Range{25, 25}},  // runs on into the next line
        {at_line(3, 50), Range{26, 26}},
        {at_line(9), Range{23, 23}},
        {Srcloc{.line = 2, .pos = 1}, Range{1, 1}},  // pos wins
        {Srcloc{}, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(srcloc_range(buffer, c.loc), c.range) << fmt_debug(c.loc);
}

class SrclocMatch : public testing::AppFixture {};

TEST_F(SrclocMatch, SameFileInAnyFormButNeverAnother) {
    const std::string real = file("src/prog.rkt", "#lang racket\n");
    const std::string other = file("src/other.rkt", "#lang racket\n");
    const std::string link = root_ + "/linked";
    // Gives the same file a second path whose text differs, so only a look at the disk can show
    // that the two are one file.
    fs::create_directory_symlink(fs::path(real).parent_path(), link);
    const std::string via_link = link + "/prog.rkt";
    auto loc = [](std::string p) { return Srcloc{.path = std::move(p)}; };

    // A location without a path fits whatever document it is asked about, even an untitled one; a
    // location with a path never fits an untitled one.
    EXPECT_TRUE(srcloc_in_document(Srcloc{}, std::nullopt));
    EXPECT_TRUE(srcloc_in_document(Srcloc{}, real));
    EXPECT_FALSE(srcloc_in_document(loc(real), std::nullopt));
    // Component-wise, without the disk: these names do not exist.
    EXPECT_TRUE(srcloc_in_document(loc("/no/such//./dir/f.rkt"), std::string("\\no\\such\\dir\\f.rkt")));
    EXPECT_TRUE(srcloc_in_document(loc(real), real));
    EXPECT_FALSE(srcloc_in_document(loc(other), real));
    // Through the link, either side.
    EXPECT_TRUE(srcloc_in_document(loc(via_link), real));
    EXPECT_TRUE(srcloc_in_document(loc(real), via_link));
    // A relative location is taken from the document's folder.
    EXPECT_TRUE(srcloc_in_document(loc("prog.rkt"), real));
    EXPECT_TRUE(srcloc_in_document(loc("../src/prog.rkt"), via_link));
    EXPECT_FALSE(srcloc_in_document(loc("other.rkt"), real));
    // A file that does not exist must simply fail to match, without an error from the disk lookup.
    EXPECT_FALSE(srcloc_in_document(loc("missing.rkt"), real));
}

class RevealSrcloc : public testing::AppFixture {};

TEST_F(RevealSrcloc, OpensTheNamedFileAndSelectsThere) {
    const std::string a = file("a.rkt", "#lang racket\n(define (first-of x) (car x))\n");
    const std::string b = file("b.rkt", "#lang racket\n(+ 1 2)\n");
    App& app = make({a});
    ASSERT_EQ(app.documents.size(), 1u);
    // Offset 13 with span 7 is exactly "(+ 1 2)", right after the 13 characters of the first line.
    racket_ui::reveal_srcloc(app, Srcloc{.path = b, .pos = 13, .span = 7});
    ASSERT_EQ(app.documents.size(), 2u);
    const OpenDocument& doc = *app.active_document();
    EXPECT_EQ(doc.path, b);
    const auto& sel = doc.editor.document.buffer.selection;
    ASSERT_EQ(sel.ranges.size(), 1u);
    // The anchor is at the start and the head at the end, so the caret stands after the selected
    // text.
    EXPECT_EQ(sel.ranges[0].anchor, 13u);
    EXPECT_EQ(sel.ranges[0].head, 20u);
    EXPECT_TRUE(doc.editor.focus_requested);
    // Editor lines count from 0, so this is the second line of the file.
    EXPECT_EQ(doc.editor.scroll_to_line, 1u);
    EXPECT_TRUE(doc.editor.force_recentre);
}

TEST_F(RevealSrcloc, AMissingFileLeavesTheActiveDocumentAlone) {
    const std::string a = file("a.rkt", "#lang racket\n(define (first-of x) (car x))\n");
    App& app = make({a});
    OpenDocument& doc = *app.active_document();
    // The caret is put at 3, away from the requested 13, so a selection wrongly applied to this
    // document would be noticed.
    doc.editor.select_range(3, 3);
    // Cleared because opening the document may have set it; afterwards only reveal_srcloc could
    // set it again.
    doc.editor.focus_requested = false;
    racket_ui::reveal_srcloc(app, Srcloc{.path = root_ + "/gone.rkt", .pos = 13, .span = 7});
    EXPECT_EQ(app.documents.size(), 1u);
    EXPECT_EQ(doc.editor.document.buffer.selection.ranges[0].head, 3u);
    EXPECT_FALSE(doc.editor.focus_requested);
    const auto toasts = toast_texts();
    ASSERT_EQ(toasts.size(), 1u);
    // Only the start of the message is compared, because the reason after the colon may differ
    // between systems.
    EXPECT_TRUE(toasts[0].starts_with("Could not open " + root_ + "/gone.rkt: ")) << toasts[0];
}

}  // namespace
}  // namespace nv
