#include <gmock/gmock.h>

#include <cstdio>

#include "app/prompts.h"
#include "app/rename_check.h"
#include "app/server_requests.h"
#include "editor/rename_text.h"
#include "racket_run_fixture.h"

namespace nv {
namespace {

using rename_check::Ranges;
using ::testing::HasSubstr;

Arrow lexical(wire::Pair from, wire::Pair to, bool actual = true) {
    return Arrow{from, to, racket::ArrowKind::lexical, actual};
}

TEST(RenameCheck, RenamedRangesMoveByWhatEachEarlierRenameAdded) {
    // The binding need not come first in the text.
    const auto r = rename_check::renamed_ranges({{20, 23}, {5, 8}, {30, 33}}, 3, 5);
    EXPECT_EQ(r.ranges, (Ranges{{5, 10}, {22, 27}, {34, 39}}));
    EXPECT_EQ(r.binding, 1u);
    const auto shorter = rename_check::renamed_ranges({{5, 8}, {20, 23}}, 3, 1);
    EXPECT_EQ(shorter.ranges, (Ranges{{5, 6}, {18, 19}}));
}

// The renamed texts, with their arrows as Check Syntax gives them.
TEST(RenameCheck, RefusesWhatBindsDifferentlyAndNamesTheBinding) {
    // (define x 1) (define (f y) (+ x y)) renamed x -> y.
    const std::u32string captured = U"(define y 1)\n(define (f y) (+ y y))";
    const rename_check::Renamed renamed{{{8, 9}, {30, 31}}, 0};
    CheckSyntaxResult after;
    after.arrows = {lexical({24, 25}, {30, 31}), lexical({24, 25}, {32, 33})};
    EXPECT_EQ(rename_check::capture_refusal(after, renamed, captured, false),
              "Rename refused: \u201cy\u201d at 2:18 would be captured by the binding of \u201cy\u201d at 2:12.");

    // (define (f x) (+ x y)) renamed x -> y: the parameter takes the outer y.
    const std::u32string captures = U"(define y 1)\n(define (f y) (+ y y))";
    const rename_check::Renamed param{{{24, 25}, {30, 31}}, 0};
    EXPECT_EQ(rename_check::capture_refusal(after, param, captures, false),
              "Rename refused: the renamed binding at 2:12 would capture the \u201cy\u201d at 2:20.");

    // A template's names are no references: arrows to them are not actual.
    CheckSyntaxResult fine;
    fine.arrows = {lexical({24, 25}, {30, 31}), lexical({8, 9}, {32, 33}, false)};
    EXPECT_EQ(rename_check::capture_refusal(fine, param, captures, false), std::nullopt);

    // A use the binding no longer reaches.
    CheckSyntaxResult lost;
    EXPECT_EQ(rename_check::capture_refusal(lost, param, captures, false),
              "Rename refused: \u201cy\u201d at 2:18 would no longer refer to the renamed binding at 2:12.");

    // A new error (a duplicate definition, say) refuses; one that was there
    // before the rename does not by itself.
    CheckSyntaxResult broken = fine;
    broken.errors = {SyntaxError{"/tmp/a.rkt:1:8: module: identifier already defined\n  at: y", {}}};
    EXPECT_THAT(rename_check::capture_refusal(broken, param, captures, false).value_or(""),
                HasSubstr("Rename refused: the renamed program does not expand: module: identifier already defined"));
    EXPECT_EQ(rename_check::capture_refusal(broken, param, captures, true), std::nullopt);
}

TEST(RenameCheck, RenamedTextIsRefusedAsTheRenameWouldBe) {
    const Document doc{std::string("(define foo 1) foo")};
    const auto rev = doc.buffer.revision;
    EXPECT_EQ(document::renamed_text(doc, rev, "foo", {{15, 18}, {8, 11}}, "long-name"), "(define long-name 1) long-name");
    EXPECT_EQ(document::renamed_text(doc, rev + 1, "foo", {{8, 11}}, "x").error(), RenameError::DocumentChanged);
    EXPECT_EQ(document::renamed_text(doc, rev, "foo", {{8, 11}}, "a b").error(), RenameError::InvalidIdentifier);
    EXPECT_EQ(document::renamed_text(doc, rev, "foo", {{8, 11}, {9, 12}}, "x").error(), RenameError::InvalidLocations);
    EXPECT_EQ(document::renamed_text(doc, rev, "foo", {{7, 10}}, "x").error(), RenameError::IdentifierChanged);
}

// Against the real language server: the rename is applied only when the
// renamed program binds the same way.
class RenameWithServer : public testing::RacketRunFixture {
protected:
    OpenDocument& checked(App& app) {
        OpenDocument& doc = app.documents.at(0);
        racket_ui::request_check_syntax(app, 0, true);
        EXPECT_TRUE(frames_until(app, [&] {
            return doc.racket.check_result && doc.racket.check_version == doc.editor.document.buffer.revision;
        }));
        return doc;
    }
    // F2 at `at`, the prompt answered with `name`, then frames until the
    // text changes or a refusal shows.
    void rename(App& app, std::uint64_t at, const std::string& name) {
        app.toasts.clear();
        racket_ui::handle_editor_event(app, 0, editor_event::Rename{at});
        auto* prompt = std::get_if<TextPrompt>(&app.overlay);
        ASSERT_NE(prompt, nullptr) << ::testing::PrintToString(toast_texts());
        TextPrompt answered = *prompt;
        answered.input = name;
        app.overlay = overlays::None{};
        const std::string before = text_of(app.documents[0]);
        prompts::confirm(app, answered);
        EXPECT_TRUE(frames_until(app, [&] { return text_of(app.documents[0]) != before || !app.toasts.empty(); }));
    }
    // What racket prints running `text`.
    std::string run(const std::string& text) {
        const std::string path = file("run.rkt", text);
        std::string out;
        FILE* p = ::popen(("racket " + path).c_str(), "r");
        if (!p) return out;
        char buf[256];
        while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
        ::pclose(p);
        return out;
    }
};

TEST_F(RenameWithServer, AMacroTemplatesOwnBindingIsNotRenamedWithTheModuleVariable) {
    const std::string program =
        "#lang racket\n(define tmp 1)\n(define y 2)\n"
        "(define-syntax-rule (swap! a b) (let ([tmp a]) (set! a b) (set! b tmp)))\n(swap! tmp y)\n(list tmp y)\n";
    ASSERT_EQ(run(program), "'(2 1)\n");
    App& app = make_with_file("swap.rkt", program);
    checked(app);
    // The template's [tmp a] is its own binding, not a use of the module's.
    app.toasts.clear();
    racket_ui::handle_editor_event(app, 0, editor_event::Rename{80});
    EXPECT_EQ(std::get_if<TextPrompt>(&app.overlay), nullptr);
    app.overlay = overlays::None{};

    racket_ui::handle_editor_event(app, 0, editor_event::Rename{22});
    const auto* prompt = std::get_if<TextPrompt>(&app.overlay);
    ASSERT_NE(prompt, nullptr);
    EXPECT_EQ(prompt->title, "Rename \u201ctmp\u201d (3 occurrences)");
    rename(app, 22, "a");
    const std::string renamed = text_of(app.documents[0]);
    EXPECT_EQ(renamed,
              "#lang racket\n(define a 1)\n(define y 2)\n"
              "(define-syntax-rule (swap! a b) (let ([tmp a]) (set! a b) (set! b tmp)))\n(swap! a y)\n(list a y)\n")
        << ::testing::PrintToString(toast_texts());
    EXPECT_EQ(run(renamed), "'(2 1)\n");
}

TEST_F(RenameWithServer, ANameThatWouldBeCapturedIsRefused) {
    const std::string program = "#lang racket\n(define x 1)\n(define (f y) (+ x y))\n(f 2)\n";
    App& app = make_with_file("capture.rkt", program);
    checked(app);
    rename(app, 21, "y");
    EXPECT_EQ(text_of(app.documents[0]), program);
    EXPECT_THAT(toast_texts(), ::testing::ElementsAre(
                                   "Rename refused: \u201cy\u201d at 3:18 would be captured by the binding of \u201cy\u201d "
                                   "at 3:12."));
    // A name nothing captures goes through.
    rename(app, 21, "z");
    EXPECT_EQ(text_of(app.documents[0]), "#lang racket\n(define z 1)\n(define (f y) (+ z y))\n(f 2)\n");
}

}  // namespace
}  // namespace nv
