/*
 * Turns the runner's JSON messages into typed RunEvent values and prints those values as debug
 * text. A message enters at run_event::deserialize, where its tag is matched against a fixed list.
 * The tag's index then selects the reader in read_content, which fills a struct from a table of
 * fields or calls the payload's own deserialize. Failures travel back as Result errors and are
 * passed on unchanged. The fmt_debug overloads go the other way, from the enums and small records
 * up to the whole event. Several name lists are tied to enum values or case numbers by position
 * alone, so their order matters.
 */
#include "racket/run_event.h"

namespace nv {

using wire::Json;
using wire::read_list;
using wire::read_optional;
using wire::read_record;

namespace {

// The index of a name here is cast straight to the enum, so both lists must keep the order of
// their enumerators. Swapping two names would still compile and would silently give the wrong kind
// or stream.
constexpr std::string_view error_kind_names[] = {"read", "syntax", "runtime", "break"};
constexpr std::string_view stream_names[] = {"out", "err", "trace"};

// The field tables below name these two as readers. They take a mutable Json like the other
// readers there, and forward to the public functions, which take a const one.
Result<RacketErrorKind> read_error_kind(Json& v) { return deserialize_error_kind(v); }
Result<OutputStream> read_stream(Json& v) { return deserialize_output_stream(v); }

}  // namespace

// The reader gives the index of the matched name, and that index is the enum's value: "syntax" is
// at index 1, the kind that fmt_debug prints as Syntax.
Result<RacketErrorKind> deserialize_error_kind(const Json& v) {
    auto i = wire::read_unit_variant(v, error_kind_names, true);
    if (!i) return fail(i.error());
    return static_cast<RacketErrorKind>(*i);
}

Result<OutputStream> deserialize_output_stream(const Json& v) {
    // A stream may also come as its bare index, so 2 gives the same stream as "trace". Anything
    // that is not an unsigned integer goes on to the lookup by name.
    if (v.is_number_unsigned()) {
        // Read at full 64-bit width, so that a huge number reaches the range check below as it is.
        // A narrowing read could wrap it into 0 to 2.
        auto u = v.get<std::uint64_t>();
        if (u > 2) return fail(fmt::format("invalid value: integer `{}`, expected variant index 0 <= i < 3", u));
        return static_cast<OutputStream>(u);
    }
    auto i = wire::read_unit_variant(v, stream_names, true);
    if (!i) return fail(i.error());
    return static_cast<OutputStream>(*i);
}

// Read by hand and not from a field table, because the frame's name and the members of its
// location sit side by side in one object. The same object is therefore handed whole to
// Srcloc::deserialize.
Result<StackFrame> StackFrame::deserialize(Json& v) {
    if (!v.is_object()) return fail(wire::type_error(v, "struct StackFrame"));
    StackFrame f;
    // A frame without a name member is accepted and keeps the default name. A name that is there
    // but can't be read fails the whole frame, and with it the report that holds it.
    if (auto n = v.find("name"); n != v.end()) {
        auto name = read_optional<wire::read_text>(*n);
        if (!name) return fail(name.error());
        f.name = std::move(*name);
    }
    auto loc = Srcloc::deserialize(v);
    if (!loc) return fail(loc.error());
    f.srcloc = std::move(*loc);
    return f;
}

// The table pairs each member with its reader and says whether it must be present. It is static,
// so it is built on the first call and shared by later ones. The other table-driven readers below
// work the same way. A new member needs a row here, and a field in fmt_debug if it is to be
// printed.
Result<ErrorReport> ErrorReport::deserialize(Json& v) {
    static const wire::Field<ErrorReport> fields[] = {
        NV_WIRE_FIELD(ErrorReport, message, wire::read_text, required),
        NV_WIRE_FIELD(ErrorReport, kind, read_error_kind, required),
        NV_WIRE_FIELD(ErrorReport, srclocs, read_list<Srcloc::deserialize>, required),
        NV_WIRE_FIELD(ErrorReport, stack, read_list<StackFrame::deserialize>, required),
    };
    return read_record<ErrorReport>(v, "ErrorReport", fields);
}

// The location is nested under its own "srcloc" key here, unlike in StackFrame, where its members
// lie beside the name.
Result<TestFailure> TestFailure::deserialize(Json& v) {
    static const wire::Field<TestFailure> fields[] = {
        NV_WIRE_FIELD(TestFailure, message, wire::read_text, required),
        NV_WIRE_FIELD(TestFailure, srcloc, Srcloc::deserialize, required),
    };
    return read_record<TestFailure>(v, "TestFailure", fields);
}

// The counts are taken as sent: passed is not compared with total, nor the number of failures with
// their difference.
Result<TestReport> TestReport::deserialize(Json& v) {
    static const wire::Field<TestReport> fields[] = {
        NV_WIRE_FIELD(TestReport, passed, wire::read_u64, required),
        NV_WIRE_FIELD(TestReport, total, wire::read_u64, required),
        NV_WIRE_FIELD(TestReport, text, wire::read_text, required),
        NV_WIRE_FIELD(TestReport, failures, read_list<TestFailure::deserialize>, required),
    };
    return read_record<TestReport>(v, "TestReport", fields);
}

// The value arrives as text already, so nothing here parses it as a Racket value.
Result<Local> Local::deserialize(Json& v) {
    static const wire::Field<Local> fields[] = {
        NV_WIRE_FIELD(Local, name, wire::read_text, required),
        NV_WIRE_FIELD(Local, value, wire::read_text, required),
    };
    return read_record<Local>(v, "Local", fields);
}

Result<DebugFrame> DebugFrame::deserialize(Json& v) {
    static const wire::Field<DebugFrame> fields[] = {
        NV_WIRE_FIELD(DebugFrame, name, wire::read_text, required),
        NV_WIRE_FIELD(DebugFrame, srcloc, Srcloc::deserialize, required),
    };
    return read_record<DebugFrame>(v, "DebugFrame", fields);
}

// Only result may be left out. A pause with no locals or no stack still has to send both lists,
// empty.
Result<PausedState> PausedState::deserialize(Json& v) {
    static const wire::Field<PausedState> fields[] = {
        NV_WIRE_FIELD(PausedState, srcloc, Srcloc::deserialize, required),
        NV_WIRE_FIELD(PausedState, locals, read_list<Local::deserialize>, required),
        NV_WIRE_FIELD(PausedState, stack, read_list<DebugFrame::deserialize>, required),
        NV_WIRE_FIELD(PausedState, result, read_optional<wire::read_text>, optional),
    };
    return read_record<PausedState>(v, "PausedState", fields);
}

// The location may be left out, but the other members may not. The callers and callees are read as
// plain unsigned integers, and neither this reader nor the one for ProfileReport compares them
// with the list of nodes.
Result<ProfileNode> ProfileNode::deserialize(Json& v) {
    static const wire::Field<ProfileNode> fields[] = {
        NV_WIRE_FIELD(ProfileNode, name, wire::read_text, required),
        NV_WIRE_FIELD(ProfileNode, srcloc, read_optional<Srcloc::deserialize>, optional),
        NV_WIRE_FIELD(ProfileNode, self_ms, wire::read_f64, required),
        NV_WIRE_FIELD(ProfileNode, total_ms, wire::read_f64, required),
        NV_WIRE_FIELD(ProfileNode, callers, read_list<wire::read_u64>, required),
        NV_WIRE_FIELD(ProfileNode, callees, read_list<wire::read_u64>, required),
    };
    return read_record<ProfileNode>(v, "ProfileNode", fields);
}

Result<ProfileReport> ProfileReport::deserialize(Json& v) {
    static const wire::Field<ProfileReport> fields[] = {
        NV_WIRE_FIELD(ProfileReport, total_ms, wire::read_f64, required),
        NV_WIRE_FIELD(ProfileReport, nodes, read_list<ProfileNode::deserialize>, required),
    };
    return read_record<ProfileReport>(v, "ProfileReport", fields);
}

namespace run_event {

// The index of a tag is the case number in read_content, so "paused" at 7 must stay with case 7.
// Inserting a tag in the middle renumbers all the cases after it; one added at the end needs the
// array size raised and a new case.
const std::string_view tags[19] = {"started", "output", "value",       "error",     "tests",
                                   "coverage", "profile", "paused",    "resumed",   "input-wanted",
                                   "completions", "ready", "memory",   "memory-limit", "exit",
                                   "log",      "viz-start", "viz-step", "viz-end"};

// Terminated has no tag in the list above, so no message from the runner can produce it. It is
// built here, from the error text the caller passes in.
RunEvent terminated(std::string stderr_text) { return Terminated{std::move(stderr_text)}; }

namespace {

// For events whose members lie directly in the message's content: the record that is read is
// itself an alternative of RunEvent. The given name is passed to read_record to identify the
// record.
template <class R>
Result<RunEvent> fields_of(Json& content, std::string_view name, std::span<const wire::Field<R>> fields) {
    auto r = read_record<R>(content, name, fields);
    if (!r) return fail(std::move(r.error()));
    return RunEvent(std::move(*r));
}

// For events that wrap a type with its own deserialize. P is read first, then wrap puts it into
// the event struct, so the payload's reader needs to know nothing of events.
template <class P, class Wrap>
Result<RunEvent> payload_of(Json& content, Wrap wrap) {
    auto r = P::deserialize(content);
    if (!r) return fail(std::move(r.error()));
    return RunEvent(wrap(std::move(*r)));
}

// The tag is an index into tags, and array_form tells whether the message came as an array. Only
// the two events without data look at array_form.
Result<RunEvent> read_content(std::size_t tag, Json& c, bool array_form) {
    static const wire::Field<Started> started[] = {
        NV_WIRE_FIELD(Started, racket_version, wire::read_text, required),
        NV_WIRE_FIELD(Started, language, wire::read_text, required),
    };
    static const wire::Field<Output> output[] = {
        NV_WIRE_FIELD(Output, stream, read_stream, required),
        NV_WIRE_FIELD(Output, text, wire::read_text, required),
        NV_WIRE_FIELD(Output, image, read_optional<ImageData::deserialize>, optional),
    };
    // The text is defaulted because the runner leaves it out, and case 2 then builds it. If it
    // were required, every such message would be refused.
    static const wire::Field<Value> value[] = {
        NV_WIRE_FIELD(Value, text, wire::read_text, defaulted),
        NV_WIRE_FIELD(Value, segments, read_list<wire::read_segment>, required),
    };
    static const wire::Field<Coverage> coverage[] = {
        NV_WIRE_FIELD(Coverage, covered, read_list<wire::read_pair>, required),
        NV_WIRE_FIELD(Coverage, uncovered, read_list<wire::read_pair>, required),
    };
    static const wire::Field<Completions> completions[] = {
        NV_WIRE_FIELD(Completions, id, wire::read_u64, required),
        NV_WIRE_FIELD(Completions, items, read_list<wire::read_text>, required),
    };
    static const wire::Field<Ready> ready[] = {
        NV_WIRE_FIELD(Ready, id, read_optional<wire::read_u64>, optional),
    };
    static const wire::Field<Memory> memory[] = {
        NV_WIRE_FIELD(Memory, mb, wire::read_u64, required),
    };
    static const wire::Field<MemoryLimit> memory_limit[] = {
        NV_WIRE_FIELD(MemoryLimit, mb, wire::read_u64, required),
        NV_WIRE_FIELD(MemoryLimit, limit, wire::read_u64, required),
    };
    static const wire::Field<Exit> exit[] = {
        NV_WIRE_FIELD(Exit, code, wire::read_i32, required),
    };
    static const wire::Field<Log> log[] = {
        NV_WIRE_FIELD(Log, level, wire::read_text, required),
        NV_WIRE_FIELD(Log, topic, read_optional<wire::read_text>, optional),
        NV_WIRE_FIELD(Log, message, wire::read_text, required),
    };
    // Here as_ids may be missing and then keeps its default, while max_steps must be sent.
    static const wire::Field<VizStart> viz_start[] = {
        NV_WIRE_FIELD(VizStart, max_steps, wire::read_u64, required),
        NV_WIRE_FIELD(VizStart, as_ids, wire::read_bool, defaulted),
    };
    static const wire::Field<VizEnd> viz_end[] = {
        NV_WIRE_FIELD(VizEnd, steps, wire::read_u64, required),
        NV_WIRE_FIELD(VizEnd, truncated, wire::read_bool, required),
    };
    switch (tag) {
    case 0: return fields_of<Started>(c, "variant RunEvent::Started", started);
    case 1: return fields_of<Output>(c, "variant RunEvent::Output", output);
    case 2: {
        // The runner sends only the segments; the value's text is theirs,
        // an image standing as "[image]".
        auto r = read_record<Value>(c, "variant RunEvent::Value", value);
        if (!r) return fail(std::move(r.error()));
        // A text that was sent is kept. Otherwise the segments are joined in order with nothing
        // between them, so "a", an image and "b" give "a[image]b". With no segments the text stays
        // empty.
        if (r->text.empty())
            for (const Segment& s : r->segments)
                r->text += std::holds_alternative<TextSegment>(s) ? std::get<TextSegment>(s).text : "[image]";
        return RunEvent(std::move(*r));
    }
    case 3: return payload_of<ErrorReport>(c, [](ErrorReport r) { return Error{std::move(r)}; });
    case 4: return payload_of<TestReport>(c, [](TestReport r) { return Tests{std::move(r)}; });
    case 5: return fields_of<Coverage>(c, "variant RunEvent::Coverage", coverage);
    case 6: return payload_of<ProfileReport>(c, [](ProfileReport r) { return Profile{std::move(r)}; });
    case 7: return payload_of<PausedState>(c, [](PausedState r) { return Paused{std::move(r)}; });
    case 8:
    case 9:
        // These two events carry no data, so leftover array elements are an error. The reported
        // length adds one for the tag itself: two leftovers give 3. In the other form, extra
        // content is ignored.
        if (array_form && !c.empty()) return fail(wire::too_long(c.size() + 1));
        if (tag == 8) return RunEvent(Resumed{});
        return RunEvent(InputWanted{});
    case 10: return fields_of<Completions>(c, "variant RunEvent::Completions", completions);
    case 11: return fields_of<Ready>(c, "variant RunEvent::Ready", ready);
    case 12: return fields_of<Memory>(c, "variant RunEvent::Memory", memory);
    case 13: return fields_of<MemoryLimit>(c, "variant RunEvent::MemoryLimit", memory_limit);
    case 14: return fields_of<Exit>(c, "variant RunEvent::Exit", exit);
    case 15: return fields_of<Log>(c, "variant RunEvent::Log", log);
    case 16: return fields_of<VizStart>(c, "variant RunEvent::VizStart", viz_start);
    case 17:
        // The step is moved to the heap and the event owns it through a unique_ptr, so a RunEvent
        // does not have to be as large as a step. Code that reads the event must dereference the
        // pointer, as fmt_debug does.
        return payload_of<VizStep>(c, [](VizStep s) { return VizStepEvent{std::make_unique<VizStep>(std::move(s))}; });
    case 18: return fields_of<VizEnd>(c, "variant RunEvent::VizEnd", viz_end);
    }
    // The cases cover all 19 tags, so this is reached only with an index outside them, for example
    // after a tag was added without its case.
    return fail("unknown runner event");
}

}  // namespace

// Takes the message by value and moves it on, so a caller that no longer needs its Json can move
// it in. read_tagged gets the tag list and read_content as the callback that reads the content.
Result<RunEvent> deserialize(Json v) {
    return wire::read_tagged<RunEvent>(std::move(v), tags, "a runner event", read_content);
}

}  // namespace run_event

// Indexed by the enum's value, so the names must keep its order too. They are capitalised and
// differ from the names on the wire, so this text can't be fed back to deserialize_error_kind.
std::string fmt_debug(RacketErrorKind k) {
    static constexpr std::string_view names[] = {"Read", "Syntax", "Runtime", "Break"};
    return std::string(names[static_cast<int>(k)]);
}

// A third list in stream order, besides stream_names and the enum. A new stream needs all three,
// and the limit of 2 in deserialize_output_stream raised.
std::string fmt_debug(OutputStream s) {
    static constexpr std::string_view names[] = {"Out", "Err", "Trace"};
    return std::string(names[static_cast<int>(s)]);
}

// Prints the location as a nested field, although on the wire its members lie beside the name.
std::string fmt_debug(const StackFrame& r) {
    return wire::DebugStruct("StackFrame").field("name", r.name).field("srcloc", r.srcloc).finish();
}
// The fields print in the order of the calls, here and in the overloads below. The strings are
// labels only, so renaming a member does not change the output until its label is changed as well.
std::string fmt_debug(const ErrorReport& r) {
    return wire::DebugStruct("ErrorReport")
        .field("message", r.message)
        .field("kind", r.kind)
        .field("srclocs", r.srclocs)
        .field("stack", r.stack)
        .finish();
}
std::string fmt_debug(const TestFailure& r) {
    return wire::DebugStruct("TestFailure").field("message", r.message).field("srcloc", r.srcloc).finish();
}
std::string fmt_debug(const TestReport& r) {
    return wire::DebugStruct("TestReport")
        .field("passed", r.passed)
        .field("total", r.total)
        .field("text", r.text)
        .field("failures", r.failures)
        .finish();
}
std::string fmt_debug(const Local& r) {
    return wire::DebugStruct("Local").field("name", r.name).field("value", r.value).finish();
}
std::string fmt_debug(const DebugFrame& r) {
    return wire::DebugStruct("DebugFrame").field("name", r.name).field("srcloc", r.srcloc).finish();
}
// The result is printed through its optional, so a pause without one still shows the field.
std::string fmt_debug(const PausedState& r) {
    return wire::DebugStruct("PausedState")
        .field("srcloc", r.srcloc)
        .field("locals", r.locals)
        .field("stack", r.stack)
        .field("result", r.result)
        .finish();
}
std::string fmt_debug(const ProfileNode& r) {
    return wire::DebugStruct("ProfileNode")
        .field("name", r.name)
        .field("srcloc", r.srcloc)
        .field("self_ms", r.self_ms)
        .field("total_ms", r.total_ms)
        .field("callers", r.callers)
        .field("callees", r.callees)
        .finish();
}
std::string fmt_debug(const ProfileReport& r) {
    return wire::DebugStruct("ProfileReport").field("total_ms", r.total_ms).field("nodes", r.nodes).finish();
}

// Events with their own members print as a struct, those that wrap a payload as a name around the
// payload's text, such as "Tests(...)", and the two without data as a bare name.
std::string fmt_debug(const RunEvent& e) {
    using namespace run_event;
    using wire::DebugStruct;
    // The choice is made at compile time because x has a different type in each instantiation, and
    // only the chosen branch has to compile. The last branch takes whatever is left, now
    // Terminated. A new alternative without its own branch lands there and fails to compile unless
    // it has a stderr_text member.
    return std::visit(
        [](const auto& x) -> std::string {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, Started>)
                return DebugStruct("Started").field("racket_version", x.racket_version).field("language", x.language).finish();
            else if constexpr (std::is_same_v<T, Output>)
                return DebugStruct("Output").field("stream", x.stream).field("text", x.text).field("image", x.image).finish();
            else if constexpr (std::is_same_v<T, Value>)
                return DebugStruct("Value").field("text", x.text).field("segments", x.segments).finish();
            else if constexpr (std::is_same_v<T, Error>) return "Error(" + fmt_debug(x.report) + ")";
            else if constexpr (std::is_same_v<T, Tests>) return "Tests(" + fmt_debug(x.report) + ")";
            else if constexpr (std::is_same_v<T, Coverage>)
                return DebugStruct("Coverage").field("covered", x.covered).field("uncovered", x.uncovered).finish();
            else if constexpr (std::is_same_v<T, Profile>) return "Profile(" + fmt_debug(x.report) + ")";
            else if constexpr (std::is_same_v<T, Paused>) return "Paused(" + fmt_debug(x.state) + ")";
            else if constexpr (std::is_same_v<T, Resumed>) return "Resumed";
            else if constexpr (std::is_same_v<T, InputWanted>) return "InputWanted";
            else if constexpr (std::is_same_v<T, Completions>)
                return DebugStruct("Completions").field("id", x.id).field("items", x.items).finish();
            else if constexpr (std::is_same_v<T, Ready>) return DebugStruct("Ready").field("id", x.id).finish();
            else if constexpr (std::is_same_v<T, Memory>) return DebugStruct("Memory").field("mb", x.mb).finish();
            else if constexpr (std::is_same_v<T, MemoryLimit>)
                return DebugStruct("MemoryLimit").field("mb", x.mb).field("limit", x.limit).finish();
            else if constexpr (std::is_same_v<T, Exit>) return DebugStruct("Exit").field("code", x.code).finish();
            else if constexpr (std::is_same_v<T, Log>)
                return DebugStruct("Log").field("level", x.level).field("topic", x.topic).field("message", x.message).finish();
            else if constexpr (std::is_same_v<T, VizStart>)
                return DebugStruct("VizStart").field("max_steps", x.max_steps).field("as_ids", x.as_ids).finish();
            else if constexpr (std::is_same_v<T, VizStepEvent>) return "VizStep(" + fmt_debug(*x.step) + ")";
            else if constexpr (std::is_same_v<T, VizEnd>)
                return DebugStruct("VizEnd").field("steps", x.steps).field("truncated", x.truncated).finish();
            else return DebugStruct("Terminated").field("stderr", x.stderr_text).finish();
        },
        e);
}

}  // namespace nv
