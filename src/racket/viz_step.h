#pragma once

// The records in which a visualized run reaches the editor: one `VizStep`
// per recorded step, with its call frames, heap objects and primitive
// evaluations, all holding values through `VizRef`. Decoded on the runner's
// reader thread from the "viz-step" event after its frame list was rebuilt.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "racket/viz_frames.h"
#include "racket/wire.h"

namespace nv {

using VizNamed = std::pair<std::string, VizRef>;

// A primitive operation with its arguments and result, or (without
// arguments) one value a body has already worked out.
struct VizEval {
    std::optional<std::uint64_t> pos;
    std::uint64_t span = 0;
    std::vector<VizRef> args;
    std::optional<VizRef> value;

    static Result<VizEval> deserialize(wire::Json& v);
    bool operator==(const VizEval&) const = default;
};

// One call on the shadow stack. Immutable once decoded: a recording shares
// equal consecutive frames between its steps.
struct VizFrame {
    std::string name;
    std::vector<VizNamed> vars;
    bool replaced = false;
    std::uint64_t nargs = 0;
    std::optional<std::uint64_t> pos;
    std::uint64_t span = 0;
    std::vector<VizEval> done;

    static Result<VizFrame> deserialize(wire::Json& v);
    bool operator==(const VizFrame&) const = default;
};


// One heap object as of a step; only the fields of its kind are filled.
struct VizObject {
    std::uint64_t id = 0;
    std::string k;
    std::optional<std::string> name;
    std::optional<VizRef> first;
    std::optional<VizRef> rest;
    std::vector<VizNamed> fields;
    std::vector<VizRef> items;
    std::optional<std::uint64_t> len;
    std::vector<std::pair<VizRef, VizRef>> pairs;
    std::optional<std::string> png;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::optional<std::string> text;

    static Result<VizObject> deserialize(wire::Json& v);
    bool operator==(const VizObject&) const = default;
};

struct VizStep {
    std::uint64_t index = 0;
    std::string kind;
    std::optional<std::uint64_t> pos;
    std::uint64_t span = 0;
    std::optional<std::string> name;
    std::optional<VizRef> value;
    std::optional<bool> failed;
    std::vector<VizNamed> globals;
    VizFrames frames;
    std::vector<VizObject> objects;
    std::vector<VizEval> evals;
    std::string output;
    std::vector<VizEval> top_done;

    static Result<VizStep> deserialize(wire::Json& v);
    // A "define" step whose every name is a global bound to a procedure.
    bool defines_functions() const;
};

std::string fmt_debug(const VizEval& r);
std::string fmt_debug(const VizFrame& r);
std::string fmt_debug(const SharedVizFrame& r);
std::string fmt_debug(const VizObject& r);
std::string fmt_debug(const VizStep& r);

}  // namespace nv
