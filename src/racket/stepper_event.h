/*
 * Defines the events a stepper process can give: steps, a failing step, a general error, a pause,
 * a finish and the end of the process. Five are read from JSON by `deserialize`; the sixth is made
 * by `terminated`.
 */
#pragma once

// The stepper's events, read from its JSON messages.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "racket/wire.h"

namespace nv {

struct StepExpr {
    std::string text;
    std::vector<wire::Pair> highlights;  // [start, end) in code points
    static Result<StepExpr> deserialize(wire::Json& v);
};

// The spans are optional because a step need not have a source position.
struct Step {
    std::uint64_t index = 0;
    std::string kind;
    std::vector<StepExpr> before;
    std::vector<StepExpr> after;
    std::optional<SrcSpan> before_src;
    std::optional<SrcSpan> after_src;
    wire::TextMap images;
    static Result<Step> deserialize(wire::Json& v);
};

namespace stepper_event {

// Has no `after`, since the failing step gives a message in place of a result.
struct StepError {
    std::uint64_t index = 0;
    std::vector<StepExpr> before;
    std::string message;
    std::optional<SrcSpan> before_src;
    wire::TextMap images;
};
struct Error {
    std::string message;
};
struct Paused {
    std::uint64_t count = 0;
};
struct Finished {
    std::uint64_t count = 0;
};
// Carries the collected standard error text, including any failure of the reading itself.
struct Terminated {
    std::string stderr_text;
};

}  // namespace stepper_event

using StepperEvent = std::variant<Step, stepper_event::StepError, stepper_event::Error, stepper_event::Paused,
                                  stepper_event::Finished, stepper_event::Terminated>;

namespace stepper_event {
// Takes the JSON by value, so callers should move it in.
Result<StepperEvent> deserialize(wire::Json v);
StepperEvent terminated(std::string stderr_text);
}  // namespace stepper_event

std::string fmt_debug(const StepExpr& e);
std::string fmt_debug(const StepperEvent& e);

}  // namespace nv
