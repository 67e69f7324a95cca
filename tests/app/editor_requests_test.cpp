#include <gmock/gmock.h>

#include "app/server_requests.h"
#include "app_fixture.h"

namespace nv {
namespace {

using testing::AppFixture;

// "#lang racket\n(define (twice v) (* 2 v))\n(twice 4)\n": twice is bound
// at 22..27 and used at 41..46, v at 28..29 and 36..37; * (32) is imported.
constexpr std::string_view kSource = "#lang racket\n(define (twice v) (* 2 v))\n(twice 4)\n";

class EditorRequests : public AppFixture {
protected:
    App& app_with_check() {
        App& app = make({file("t.rkt", kSource)});
        app.racket.backend_ensured = true;  // no server: nothing answers
        OpenDocument& doc = app.documents.at(0);
        CheckSyntaxResult r;
        r.arrows = {Arrow{{22, 27}, {41, 46}, racket::ArrowKind::lexical, true},
                    Arrow{{28, 29}, {36, 37}, racket::ArrowKind::lexical, true},
                    Arrow{{6, 12}, {32, 33}, racket::ArrowKind::imported, true}};
        doc.racket.check_result = std::move(r);
        doc.racket.check_version = doc.editor.document.buffer.revision;
        return app;
    }
    void event(App& app, EditorEvent e) { racket_ui::handle_editor_event(app, 0, e); }
};

TEST_F(EditorRequests, RenameFindsTheBindingAndItsUsesOrSaysWhyNot) {
    App& app = app_with_check();
    event(app, editor_event::Rename{41});
    const auto* prompt = std::get_if<TextPrompt>(&app.overlay);
    ASSERT_NE(prompt, nullptr);
    EXPECT_EQ(prompt->title, "Rename \u201ctwice\u201d (2 occurrences)");
    EXPECT_EQ(prompt->input, "twice");
    EXPECT_EQ(prompt->ranges, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{22, 27}, {41, 46}}));

    const struct {
        std::uint64_t at;
        const char* says;
    } refused[] = {
        // Right after the use: Go to Definition takes it, Rename does not.
        {46, "Place the caret on an identifier defined in this file to rename it."},
        {32, "This identifier is imported from another module, so it can only be renamed where it is defined."},
    };
    for (const auto& c : refused) {
        app.toasts.clear();
        app.overlay = Overlay{};
        event(app, editor_event::Rename{c.at});
        EXPECT_EQ(std::get_if<TextPrompt>(&app.overlay), nullptr) << c.at;
        EXPECT_THAT(toast_texts(), ::testing::ElementsAre(c.says)) << c.at;
    }

    // After an edit the data is old: a check is asked for first.
    app.toasts.clear();
    type(app.documents[0], " ");
    event(app, editor_event::Rename{41});
    EXPECT_THAT(toast_texts(),
                ::testing::ElementsAre("Checking the current buffer; try the action again when Check Syntax finishes."));
}

// (define tmp 1) and a swap! macro whose template binds its own tmp: Check
// Syntax also draws arrows, not actual ones, from the module's tmp to the
// template's two; those are not references.
TEST_F(EditorRequests, RenameTakesOnlyActualArrowsAsReferences) {
    CheckSyntaxResult r;
    r.arrows = {Arrow{{21, 24}, {134, 137}, racket::ArrowKind::lexical, true},
                Arrow{{21, 24}, {121, 124}, racket::ArrowKind::lexical, true},
                Arrow{{21, 24}, {80, 83}, racket::ArrowKind::lexical, false},
                Arrow{{21, 24}, {107, 110}, racket::ArrowKind::lexical, false}};
    using Ranges = std::vector<std::pair<std::uint64_t, std::uint64_t>>;
    EXPECT_EQ(racket_ui::binding_ranges_at(r, 22), (Ranges{{21, 24}, {134, 137}, {121, 124}}));
    EXPECT_EQ(racket_ui::binding_ranges_at(r, 81), Ranges{});
}

TEST_F(EditorRequests, RenameRangesMustStillFitTheText) {
    const Document doc{std::string(kSource)};
    using Ranges = std::vector<std::pair<std::uint64_t, std::uint64_t>>;
    EXPECT_EQ(racket_ui::rename_source_name(doc, Ranges{{22, 27}, {41, 46}}), "twice");
    EXPECT_EQ(racket_ui::rename_source_name(doc, Ranges{{22, 27}, {40, 45}}), std::nullopt);  // other text
    EXPECT_EQ(racket_ui::rename_source_name(doc, Ranges{{22, 27}, {24, 29}}), std::nullopt);  // overlapping
    EXPECT_EQ(racket_ui::rename_source_name(doc, Ranges{{22, 27}, {49, 54}}), std::nullopt);  // past the end
    EXPECT_EQ(racket_ui::rename_source_name(doc, Ranges{{22, 22}}), std::nullopt);            // empty
}

TEST_F(EditorRequests, DocumentationWithoutALinkSearchesTheNameAtTheCaret) {
    App& app = app_with_check();
    Buffer& b = app.documents[0].editor.document.buffer;
    b.set_selection(Selection::single(43, 43));
    event(app, editor_event::Documentation{43});
    EXPECT_EQ(app.racket.docs_query, "twice");
    EXPECT_TRUE(app.racket.docs_focus_requested);
}

TEST_F(EditorRequests, RunSelectionEvaluatesTheSelectionOrTheCaretsLine) {
    App& app = app_with_check();
    RacketDocState& rs = app.documents[0].racket;
    Buffer& b = app.documents[0].editor.document.buffer;
    b.set_selection(Selection::single(49, 40));
    event(app, editor_event::EvaluateSelection{});
    // Without Racket the run cannot start; the expression waits for it.
    EXPECT_EQ(rs.pending_evals, (std::vector<std::string>{"(twice 4)"}));
    b.set_selection(Selection::single(20, 20));
    event(app, editor_event::EvaluateSelection{});
    EXPECT_EQ(rs.pending_evals.back(), "(define (twice v) (* 2 v))");
}

TEST_F(EditorRequests, ANamesSignatureReachesTheEditorsInThatCall) {
    App& app = app_with_check();
    OpenDocument& doc = app.documents[0];
    doc.editor.signature_head = "string-append";
    const std::string key = racket_ui::document_module_paths(app)[0] + '\0' + "string-append";
    app.racket.continuations[9] = continuation::NameBluebox{key};
    const std::vector<std::string> lines{"(string-append str ...) -> string?", "  str : string?"};
    racket_ui::apply_results(app, {{9, ServerReply{server_reply::Bluebox{Bluebox{lines, "procedure", std::nullopt}}}}});
    ASSERT_TRUE(doc.racket.name_bluebox.has_value());
    EXPECT_EQ(doc.racket.name_bluebox->first, "string-append");
    EXPECT_EQ(doc.racket.name_bluebox->second, lines);
    // A name cached as having no box clears it without asking.
    app.racket.name_blueboxes[racket_ui::document_module_paths(app)[0] + '\0' + "frob"] = std::nullopt;
    event(app, editor_event::SignatureLookup{"frob"});
    EXPECT_FALSE(doc.racket.name_bluebox.has_value());
}

// A call head that Check Syntax shows bound in the file gets no library's
// card, however the library's card of that name arrives: cached, answered,
// or from a check that came after it.
TEST_F(EditorRequests, ANameBoundInTheFileHasNoLibrarySignatureCard) {
    App& app = app_with_check();
    OpenDocument& doc = app.documents[0];
    const std::string module = racket_ui::document_module_paths(app)[0];
    const std::vector<std::string> library{"(twice v) -> any"};
    app.racket.name_blueboxes[module + '\0' + "twice"] = library;
    app.racket.name_blueboxes[module + '\0' + "*"] = std::vector<std::string>{"(* z ...) -> number?"};
    doc.editor.signature_head = "twice";
    doc.editor.signature_start = 41;
    event(app, editor_event::SignatureLookup{"twice", 41});
    EXPECT_FALSE(doc.racket.name_bluebox.has_value());
    // An imported head keeps its card.
    event(app, editor_event::SignatureLookup{"*", 32});
    ASSERT_TRUE(doc.racket.name_bluebox.has_value());
    EXPECT_EQ(doc.racket.name_bluebox->first, "*");

    // An answer by name for a head bound here is not shown.
    app.racket.name_blueboxes.erase(module + '\0' + "twice");
    app.racket.continuations[9] = continuation::NameBluebox{module + '\0' + "twice"};
    racket_ui::apply_results(app, {{9, ServerReply{server_reply::Bluebox{Bluebox{library, "procedure", std::nullopt}}}}});
    EXPECT_FALSE(doc.racket.name_bluebox.has_value());

    // While the check is older than the text, the name is looked up; the
    // next check takes the card away.
    type(doc, " ");
    event(app, editor_event::SignatureLookup{"twice", 41});
    ASSERT_TRUE(doc.racket.name_bluebox.has_value());
    CheckSyntaxResult again = *doc.racket.check_result;
    const std::uint64_t version = doc.editor.document.buffer.revision;
    app.racket.continuations[10] = continuation::CheckSyntax{doc.id, version, false};
    racket_ui::apply_results(app, {{10, ServerReply{server_reply::CheckSyntax{std::move(again)}}}});
    EXPECT_EQ(doc.racket.check_version, version);
    EXPECT_FALSE(doc.racket.name_bluebox.has_value());
}

}  // namespace
}  // namespace nv
