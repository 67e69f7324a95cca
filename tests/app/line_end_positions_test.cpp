// Every place exchanged with Racket lands on the same characters whatever
// the file's line ends: Racket counts a CR LF as one position, the editor
// holds a mixed file's pairs as two characters.

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "app/breakpoints.h"
#include "app/prompts.h"
#include "app/racket_commands.h"
#include "app/racket_ui.h"
#include "app/server_requests.h"
#include "app/source_jump.h"
#include "racket_run_fixture.h"

namespace nv {
namespace {

// The line ends after each of the program's six lines.
struct Endings {
    const char* name;
    std::array<const char*, 6> ends;
};

const Endings kEndings[] = {
    {"lf", {"\n", "\n", "\n", "\n", "\n", "\n"}},
    {"crlf", {"\r\n", "\r\n", "\r\n", "\r\n", "\r\n", "\r\n"}},
    {"cr", {"\r", "\r", "\r", "\r", "\r", "\r"}},
    {"crlf_then_lf", {"\r\n", "\r\n", "\n", "\n", "\n", "\n"}},
    {"all_three", {"\n", "\r\n", "\r", "\r\n", "\n", "\r\n"}},
};

// A block comment: Racket ends a ";" comment at LF only, not at a lone CR.
constexpr std::array<const char*, 6> kLines = {
    "#lang racket", "(define x 1)", "(define (f y) (+ y x))", "#| four |#", "(f 2)", "(car 5)",
};

class LineEndPositions : public testing::RacketRunFixture, public ::testing::WithParamInterface<Endings> {
protected:
    static std::string program() {
        std::string text;
        for (std::size_t i = 0; i < kLines.size(); ++i) text += std::string(kLines[i]) + GetParam().ends[i];
        return text;
    }
    static std::u32string chars(const OpenDocument& doc) { return doc.editor.document.buffer.rope.to_chars(); }
    static std::uint64_t find(const OpenDocument& doc, std::u32string_view what, std::uint64_t from = 0) {
        const auto at = chars(doc).find(what, from);
        EXPECT_NE(at, std::u32string::npos);
        return at;
    }
    static std::string slice(const OpenDocument& doc, std::uint64_t start, std::uint64_t end) {
        return doc.editor.document.buffer.slice_to_string(start, end);
    }
    static std::pair<std::uint64_t, std::uint64_t> selected(const OpenDocument& doc) {
        const SelectionRange r = doc.editor.document.buffer.selection.primary_range();
        return {r.min(), r.max()};
    }
    static const Mark* mark_of(const OpenDocument& doc, std::uint8_t kind) {
        for (const Mark& m : doc.editor.marks)
            if (m.kind == kind) return &m;
        return nullptr;
    }
};

TEST_P(LineEndPositions, CheckSyntaxArrowsAndRenameLandOnTheirCharacters) {
    App& app = make_with_file(std::string(GetParam().name) + ".rkt", program());
    OpenDocument& doc = app.documents.at(0);
    const std::uint64_t def_x = find(doc, U"(define x") + 8;
    const std::uint64_t use_x = find(doc, U"x))");

    racket_ui::request_check_syntax(app, 0, true);
    ASSERT_TRUE(frames_until(app, [&] { return doc.racket.check_result.has_value(); }));
    bool arrow = false;
    for (const Arrow& a : doc.racket.check_result->arrows)
        arrow |= a.from == wire::Pair{def_x, def_x + 1} && a.to == wire::Pair{use_x, use_x + 1};
    EXPECT_TRUE(arrow);

    // F2 on the use of x finds both places, and the rename writes the new
    // name over them and nothing else.
    racket_ui::handle_editor_event(app, 0, editor_event::Rename{use_x});
    const auto* prompt = std::get_if<TextPrompt>(&app.overlay);
    ASSERT_NE(prompt, nullptr);
    EXPECT_EQ(prompt->old_name, "x");
    const std::string before = doc.editor.document.buffer.text();
    TextPrompt typed = *prompt;
    typed.input = "xs";
    prompts::confirm(app, typed);
    ASSERT_TRUE(frames_until(app, [&] { return doc.editor.document.buffer.text() != before; }));
    std::string expected;
    for (std::size_t i = 0; i < kLines.size(); ++i) {
        std::string line = kLines[i];
        if (i == 1) line = "(define xs 1)";
        if (i == 2) line = "(define (f y) (+ y xs))";
        // A file of CR LF only is held with LF.
        expected += line + (std::string_view(GetParam().name) == "crlf" ? "\n" : GetParam().ends[i]);
    }
    EXPECT_EQ(doc.editor.document.buffer.text(), expected);
}

using RunPositions = LineEndPositions;

TEST_P(RunPositions, ErrorsTheirLinksAndBreakpointsLandOnTheirCharacters) {
    App& app = make_with_file(std::string(GetParam().name) + ".rkt", program());
    OpenDocument& doc = app.documents.at(0);
    const std::uint64_t call = find(doc, U"(f 2)");
    const std::uint64_t car = find(doc, U"(car 5)");

    // A breakpoint on the line of (f 2): the debugger pauses there.
    racket_ui::toggle_breakpoint(app, 0, 4);
    racket_ui::run_racket_command(app, Command::Debug);
    ASSERT_TRUE(frames_until(app, [&] { return doc.racket.debug_pause.has_value(); }));
    const Mark* pause = mark_of(doc, 3);
    ASSERT_NE(pause, nullptr);
    EXPECT_EQ(slice(doc, pause->start, pause->end), "(f 2)");
    EXPECT_EQ(selected(doc), (std::pair{call, call}));
    racket_ui::toggle_breakpoint(app, 0, 4);

    // The error: its mark, the caret and the link all cover (car 5).
    racket_ui::run_racket_command(app, Command::Run);
    const transcript::Error* error = nullptr;
    ASSERT_TRUE(frames_until(app, [&] {
        for (const auto& e : doc.racket.transcript)
            if ((error = std::get_if<transcript::Error>(&e))) return true;
        return false;
    }));
    const Mark* marked = mark_of(doc, 0);
    ASSERT_NE(marked, nullptr);
    EXPECT_EQ(slice(doc, marked->start, marked->end), "(car 5)");
    EXPECT_EQ(selected(doc), (std::pair{car, car}));
    const ErrorReport& report = error->report;
    ASSERT_FALSE(report.srclocs.empty() && report.stack.empty());
    const Srcloc link = report.srclocs.empty() ? report.stack.front().srcloc : report.srclocs.front();
    doc.editor.select_range(0, 0);
    racket_ui::reveal_srcloc(app, link);
    EXPECT_EQ(selected(doc), (std::pair{car, car + 7}));
}

const auto kName = [](const auto& info) { return std::string(info.param.name); };
INSTANTIATE_TEST_SUITE_P(Files, LineEndPositions, ::testing::ValuesIn(kEndings), kName);
INSTANTIATE_TEST_SUITE_P(Files, RunPositions, ::testing::ValuesIn(kEndings), kName);

}  // namespace
}  // namespace nv
