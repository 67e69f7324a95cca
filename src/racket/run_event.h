/*
 * Gives a JSON message from the runner a typed form: one alternative of the RunEvent variant, with
 * the larger payloads as records that have their own deserialize. RunEventReader::read passes a
 * message to run_event::deserialize, then puts the shared frames into a visualizer step, and
 * DocRunner::try_next_event hands the events out. The variant has 20 alternatives for 19 tags,
 * since Terminated stands last without one. A new message kind therefore needs its alternative and
 * its tag at the same position, ahead of Terminated.
 */
#pragma once

// The runner's events and their payload records, read from the runner's
// JSON messages.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "racket/viz_step.h"
#include "racket/wire.h"

namespace nv {

enum class RacketErrorKind : std::uint8_t { Read, Syntax, Runtime, Break };
enum class OutputStream : std::uint8_t { Out, Err, Trace };

struct StackFrame {
    // None is distinct from an empty name, so test for presence before printing it.
    std::optional<std::string> name;
    Srcloc srcloc;  // flattened into the frame object on the wire
    // The reference is not const, which lets a decoder move strings out of v; treat v as spent
    // after the call. The same holds for the records below.
    static Result<StackFrame> deserialize(wire::Json& v);
};

struct ErrorReport {
    std::string message;
    // A report built without a kind counts as a runtime error.
    RacketErrorKind kind = RacketErrorKind::Runtime;
    std::vector<Srcloc> srclocs;
    std::vector<StackFrame> stack;
    static Result<ErrorReport> deserialize(wire::Json& v);
};

struct TestFailure {
    std::string message;
    Srcloc srcloc;
    static Result<TestFailure> deserialize(wire::Json& v);
};

// The counts and the failure list are separate fields, and the type does not tie them together:
// with 3 passed of 5, do not rely on failures holding two entries.
struct TestReport {
    std::uint64_t passed = 0;
    std::uint64_t total = 0;
    std::string text;
    std::vector<TestFailure> failures;
    static Result<TestReport> deserialize(wire::Json& v);
};

struct Local {
    std::string name;
    std::string value;
    static Result<Local> deserialize(wire::Json& v);
};

struct DebugFrame {
    std::string name;
    Srcloc srcloc;
    static Result<DebugFrame> deserialize(wire::Json& v);
};

struct PausedState {
    Srcloc srcloc;
    std::vector<Local> locals;
    std::vector<DebugFrame> stack;
    std::optional<std::string> result;
    static Result<PausedState> deserialize(wire::Json& v);
};

struct ProfileNode {
    std::string name;
    std::optional<Srcloc> srcloc;
    double self_ms = 0;
    double total_ms = 0;
    std::vector<std::uint64_t> callers;
    std::vector<std::uint64_t> callees;
    static Result<ProfileNode> deserialize(wire::Json& v);
};

struct ProfileReport {
    double total_ms = 0;
    std::vector<ProfileNode> nodes;
    static Result<ProfileReport> deserialize(wire::Json& v);
};

namespace run_event {

struct Started {
    std::string racket_version;
    std::string language;
};
struct Output {
    OutputStream stream = OutputStream::Out;
    std::string text;
    std::optional<ImageData> image;
};
struct Value {
    std::string text;
    std::vector<Segment> segments;
};
struct Error {
    ErrorReport report;
};
struct Tests {
    TestReport report;
};
struct Coverage {
    std::vector<wire::Pair> covered;
    std::vector<wire::Pair> uncovered;
};
struct Profile {
    ProfileReport report;
};
struct Paused {
    PausedState state;
};
// Resumed and InputWanted carry no data; which alternative the variant holds is the whole message.
struct Resumed {};
struct InputWanted {};
struct Completions {
    std::uint64_t id = 0;
    std::vector<std::string> items;
};
struct Ready {
    std::optional<std::uint64_t> id;
};
struct Memory {
    std::uint64_t mb = 0;
};
struct MemoryLimit {
    std::uint64_t mb = 0;
    std::uint64_t limit = 0;
};
struct Exit {
    std::int32_t code = 0;
};
struct Log {
    std::string level;
    std::optional<std::string> topic;
    std::string message;
};
// Reading this event makes RunEventReader forget its kept frames, so the first prefix-form step
// after it can only name a prefix of 0.
struct VizStart {
    std::uint64_t max_steps = 0;
    bool as_ids = false;
};
struct VizStepEvent {
    // Must not be null in a decoded event, because RunEventReader::read dereferences it unchecked.
    // The unique_ptr also makes RunEvent move-only.
    std::unique_ptr<VizStep> step;
};
struct VizEnd {
    std::uint64_t steps = 0;
    bool truncated = false;
};
struct Terminated {
    std::string stderr_text;
};

}  // namespace run_event

// Declared in the order of the wire tags; `Terminated` is made by the
// reader thread, never read.
using RunEvent = std::variant<run_event::Started, run_event::Output, run_event::Value, run_event::Error,
                              run_event::Tests, run_event::Coverage, run_event::Profile, run_event::Paused,
                              run_event::Resumed, run_event::InputWanted, run_event::Completions,
                              run_event::Ready, run_event::Memory, run_event::MemoryLimit, run_event::Exit,
                              run_event::Log, run_event::VizStart, run_event::VizStepEvent, run_event::VizEnd,
                              run_event::Terminated>;

namespace run_event {
// The 19 wire tags in declaration order.
extern const std::string_view tags[19];
// A prefix-form visualizer step arrives here with its frames array already taken out, so the
// absence of that array must not fail the step.
Result<RunEvent> deserialize(wire::Json v);
RunEvent terminated(std::string stderr_text);
}  // namespace run_event

Result<OutputStream> deserialize_output_stream(const wire::Json& v);
Result<RacketErrorKind> deserialize_error_kind(const wire::Json& v);

std::string fmt_debug(RacketErrorKind k);
std::string fmt_debug(OutputStream s);
std::string fmt_debug(const StackFrame& r);
std::string fmt_debug(const ErrorReport& r);
std::string fmt_debug(const TestFailure& r);
std::string fmt_debug(const TestReport& r);
std::string fmt_debug(const Local& r);
std::string fmt_debug(const DebugFrame& r);
std::string fmt_debug(const PausedState& r);
std::string fmt_debug(const ProfileNode& r);
std::string fmt_debug(const ProfileReport& r);
// An event payload such as Exit has no overload of its own; it converts to a RunEvent and lands
// here.
std::string fmt_debug(const RunEvent& e);

}  // namespace nv
