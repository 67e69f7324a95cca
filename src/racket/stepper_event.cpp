/*
 * Reads one stepper message into a `StepperEvent` and prints events for debugging. `deserialize`
 * finds the message's tag among `tags`, and `read_content` uses the tag's position to choose the
 * record to read. The end of the process has no JSON form: `terminated` builds that event
 * directly, and the reader thread sends it last.
 */
#include "racket/stepper_event.h"

namespace nv {

using wire::Json;
using wire::read_list;
using wire::read_optional;

Result<StepExpr> StepExpr::deserialize(Json& v) {
    static const wire::Field<StepExpr> fields[] = {
        NV_WIRE_FIELD(StepExpr, text, wire::read_text, required),
        NV_WIRE_FIELD(StepExpr, highlights, read_list<wire::read_pair>, required),
    };
    return wire::read_record<StepExpr>(v, "StepExpr", fields);
}

Result<Step> Step::deserialize(Json& v) {
    // The two source spans may be missing and `images` falls back to an empty map; the expressions
    // on both sides must be present, though a list may be empty.
    static const wire::Field<Step> fields[] = {
        NV_WIRE_FIELD(Step, index, wire::read_u64, required),
        NV_WIRE_FIELD(Step, kind, wire::read_text, required),
        NV_WIRE_FIELD(Step, before, read_list<StepExpr::deserialize>, required),
        NV_WIRE_FIELD(Step, after, read_list<StepExpr::deserialize>, required),
        NV_WIRE_FIELD(Step, before_src, read_optional<SrcSpan::deserialize>, optional),
        NV_WIRE_FIELD(Step, after_src, read_optional<SrcSpan::deserialize>, optional),
        NV_WIRE_FIELD(Step, images, wire::read_text_map, defaulted),
    };
    return wire::read_record<Step>(v, "Step", fields);
}

namespace stepper_event {

StepperEvent terminated(std::string stderr_text) { return Terminated{std::move(stderr_text)}; }

namespace {

// The position of a tag is the case number in `read_content`, so both must change together:
// "paused" is 3. `Terminated` has no tag, so a message from the process cannot pose as its end.
constexpr std::string_view tags[] = {"step", "step-error", "error", "paused", "finished"};

// Reads a record that has no `deserialize` of its own, then lets the variant pick its alternative
// from the type `R`.
template <class R>
Result<StepperEvent> fields_of(Json& c, std::string_view name, std::span<const wire::Field<R>> fields) {
    auto r = wire::read_record<R>(c, name, fields);
    if (!r) return fail(std::move(r.error()));
    return StepperEvent(std::move(*r));
}

Result<StepperEvent> read_content(std::size_t tag, Json& c) {
    static const wire::Field<StepError> step_error[] = {
        NV_WIRE_FIELD(StepError, index, wire::read_u64, required),
        NV_WIRE_FIELD(StepError, before, read_list<StepExpr::deserialize>, required),
        NV_WIRE_FIELD(StepError, message, wire::read_text, required),
        NV_WIRE_FIELD(StepError, before_src, read_optional<SrcSpan::deserialize>, optional),
        NV_WIRE_FIELD(StepError, images, wire::read_text_map, defaulted),
    };
    static const wire::Field<Error> error[] = {NV_WIRE_FIELD(Error, message, wire::read_text, required)};
    static const wire::Field<Paused> paused[] = {NV_WIRE_FIELD(Paused, count, wire::read_u64, required)};
    static const wire::Field<Finished> finished[] = {NV_WIRE_FIELD(Finished, count, wire::read_u64, required)};
    switch (tag) {
    // `Step` is a public record with its own reader, so it does not go through `fields_of`.
    case 0: {
        auto s = Step::deserialize(c);
        if (!s) return fail(std::move(s.error()));
        return StepperEvent(std::move(*s));
    }
    case 1: return fields_of<StepError>(c, "variant StepperEvent::StepError", step_error);
    case 2: return fields_of<Error>(c, "variant StepperEvent::Error", error);
    case 3: return fields_of<Paused>(c, "variant StepperEvent::Paused", paused);
    // Tag 4, "finished", is the only one left for this branch; a sixth tag would land here too
    // unless it gets its own case.
    default: return fields_of<Finished>(c, "variant StepperEvent::Finished", finished);
    }
}

}  // namespace

Result<StepperEvent> deserialize(Json v) {
    // The callback's last argument is ignored, as the tag and the content are enough to choose the
    // record.
    return wire::read_tagged<StepperEvent>(std::move(v), tags, "internally tagged enum StepperEvent",
                                           [](std::size_t tag, Json& c, bool) { return read_content(tag, c); });
}

}  // namespace stepper_event

std::string fmt_debug(const StepExpr& e) {
    return wire::DebugStruct("StepExpr").field("text", e.text).field("highlights", e.highlights).finish();
}

std::string fmt_debug(const StepperEvent& e) {
    using wire::DebugStruct;
    // Visiting the variant gives each event its own name and fields, with nested expressions
    // printed by their own `fmt_debug` overloads or helpers.
    return std::visit(
        [](const auto& x) -> std::string {
            using T = std::decay_t<decltype(x)>;
            // The tests must be `if constexpr`: the lambda is compiled once for each alternative,
            // and `x.index`, for example, does not exist in `Paused`. The final `else` takes
            // `Terminated`, whose member `stderr_text` is printed as "stderr".
            if constexpr (std::is_same_v<T, Step>)
                return DebugStruct("Step")
                    .field("index", x.index)
                    .field("kind", x.kind)
                    .field("before", x.before)
                    .field("after", x.after)
                    .field("before_src", x.before_src)
                    .field("after_src", x.after_src)
                    .field("images", x.images)
                    .finish();
            else if constexpr (std::is_same_v<T, stepper_event::StepError>)
                return DebugStruct("StepError")
                    .field("index", x.index)
                    .field("before", x.before)
                    .field("message", x.message)
                    .field("before_src", x.before_src)
                    .field("images", x.images)
                    .finish();
            else if constexpr (std::is_same_v<T, stepper_event::Error>)
                return DebugStruct("Error").field("message", x.message).finish();
            else if constexpr (std::is_same_v<T, stepper_event::Paused>)
                return DebugStruct("Paused").field("count", x.count).finish();
            else if constexpr (std::is_same_v<T, stepper_event::Finished>)
                return DebugStruct("Finished").field("count", x.count).finish();
            else return DebugStruct("Terminated").field("stderr", x.stderr_text).finish();
        },
        e);
}

}  // namespace nv
