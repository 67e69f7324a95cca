#pragma once

// Plain-English explanations of recorded steps: who calls whom with which
// arguments, what a question asks and what its answer means, what a
// function returns and who goes on with the result. Sentences are lists of
// typed pieces, so that the panel can set names, program text and values
// apart from the words around them.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "racket/viz_step.h"
#include "visualizer/recording.h"
#include "visualizer/sexp.h"

namespace nv::visualizer {

namespace piece {
struct Plain {
    std::string text;
    bool operator==(const Plain&) const = default;
};
// A name from the program: a function, variable or field.
struct Name {
    std::string text;
    bool operator==(const Name&) const = default;
};
// Program text, or a waiting form with its hole as "•••".
struct Code {
    std::string text;
    bool operator==(const Code&) const = default;
};
// The text of a call of `random`.
struct Quote {
    std::string text;
    bool operator==(const Quote&) const = default;
};
struct Value {
    std::string text;
    bool operator==(const Value&) const = default;
};
// A heap value, tied to its object's box by id.
struct Object {
    std::string text;
    std::uint64_t id = 0;
    bool operator==(const Object&) const = default;
};
struct Answer {
    bool yes = false;
    bool operator==(const Answer&) const = default;
};
}  // namespace piece

using ExplainPiece =
    std::variant<piece::Plain, piece::Name, piece::Code, piece::Quote, piece::Value, piece::Object, piece::Answer>;
using ExplainLine = std::vector<ExplainPiece>;

// One part of a form waiting for a call's result.
namespace segment {
struct Text {
    std::string text;
    bool operator==(const Text&) const = default;
};
struct Value {
    std::string text;
    bool operator==(const Value&) const = default;
};
// Where the awaited call's value goes.
struct Gap {
    bool operator==(const Gap&) const = default;
};
}  // namespace segment

using PendingSegment = std::variant<segment::Text, segment::Value, segment::Gap>;

struct Explanation {
    // The step's program text with its white space runs made single spaces.
    std::string code;
    ExplainLine headline;
    std::vector<ExplainLine> lines;
    // One line per primitive operation the step evaluated.
    std::vector<ExplainLine> evals;
};

// The program text from a character offset, at most `length` characters.
using SourceReader = std::function<std::u32string(std::uint64_t start, std::uint64_t length)>;

namespace explain {

struct ExplainContext {
    const VizRecording& recording;
    const VizStep& step;
    const SourceReader& reader;
    std::map<std::pair<std::uint64_t, std::uint64_t>, VizRef> eval_values;
    std::map<std::string, VizRef, std::less<>> bindings;
    std::map<std::string, std::string, std::less<>> accessors;
};

ExplainContext make_context(const VizRecording& recording, const VizStep& step, const SourceReader& reader);

// Reads the text the run was recorded from, not the document as it is now:
// an edit after the run must not change what the steps quote.
SourceReader recording_reader(const VizRecording& recording);

std::string piece_text(const ExplainPiece& piece);
std::string pieces_text(const ExplainLine& pieces);

ExplainPiece value_piece(const VizRecording& recording, const VizStep& step, const VizRef& value);
// Words for a program form: (first lst) reads "the first item of lst".
ExplainLine describe_value(const ExplainContext& context, const sexp::SexpNode& form);
std::optional<std::string> describe_type(const VizRecording& recording, std::string_view name);
std::optional<std::string> comparison_words(std::string_view name);
std::optional<std::string> constructor_struct(const VizRecording& recording, std::string_view name);
// "a, b and c".
ExplainLine join_and(const std::vector<ExplainLine>& phrases);

// One line per evaluated primitive, leaving out the one of `left_out`.
std::vector<ExplainLine> eval_lines(const ExplainContext& context,
                                    const std::optional<std::pair<std::uint64_t, std::uint64_t>>& left_out);
// "It builds a new posn with x 3 and y 4", for constructor calls (that
// built `built`, when given).
std::vector<ExplainLine> constructor_lines(const ExplainContext& context, const std::optional<VizRef>& built);
// "(random 10) picked 7".
std::vector<ExplainLine> random_lines(const ExplainContext& context);
std::optional<ExplainLine> next_random_line(const ExplainContext& context, std::size_t& eval_index);

// The form left waiting for the call after frame `frame_index` (or, at the
// top level, the step's first frame), with what it already computed shown
// by value and the call as a gap; none when nothing waits around the call.
std::optional<std::vector<PendingSegment>> waiting_segments(const VizRecording& recording, const VizStep& step,
                                                            bool from_frame, std::size_t frame_index);
void pending_segments(const VizRecording& recording, std::uint64_t step, const sexp::SexpNode& form,
                      std::size_t hole_start, std::size_t hole_end, const std::vector<VizEval>& done,
                      const std::vector<VizNamed>& vars, bool head_position, std::vector<PendingSegment>& out);
std::string segments_text(const std::vector<PendingSegment>& segments);

// The text with each run of white space made one space, trimmed at both ends.
std::string squeeze_space(std::u32string_view text);

Explanation explain_step(const VizRecording& recording, const VizStep& step, const SourceReader& reader);
// One short line for lists of steps: "n = 5", "→ returns 120", "x is 5  → Yes".
std::optional<std::string> step_summary(const VizStep& step, const Explanation& explanation);

}  // namespace explain
}  // namespace nv::visualizer
