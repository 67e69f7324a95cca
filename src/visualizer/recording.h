#pragma once

// The replayable trace of one visualized run. Steps arrive from the
// runner's "viz-step" events in order; appending one shares the frames
// that did not change, folds a run of function definitions into one step,
// moves the step's heap objects into a per-object history (so any object
// can be looked up as of any step) and learns which fields of each struct
// type link its instances into chains.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "racket/positions.h"
#include "racket/viz_step.h"
#include "visualizer/sexp.h"

namespace nv::visualizer {

struct ObjectVersion {
    std::uint64_t step = 0;
    VizObject object;
};

struct VizRecording {
    // A stored step's `objects` is empty: they live in `history`.
    std::vector<VizStep> steps;
    // (step index, value) of every "result" step with a value.
    std::vector<std::pair<std::uint64_t, VizRef>> results;
    // Per step, its frames not replaced by a tail call.
    std::vector<std::uint64_t> depths;
    // The program text the positions point into, and the data read from it.
    std::u32string source;
    // Racket's positions in `source` to its offsets.
    racket::PositionMap positions;
    std::vector<sexp::SexpNode> items;
    std::unordered_map<std::uint64_t, std::vector<ObjectVersion>> history;
    // Per struct type name, field positions that held an instance of the
    // same type, an end (false or the empty list), or anything else.
    std::unordered_map<std::string, std::set<std::uint64_t>> self_link_fields;
    std::unordered_map<std::string, std::set<std::uint64_t>> end_fields;
    std::unordered_map<std::string, std::set<std::uint64_t>> other_fields;
    // Field names of each struct type, from its first recorded object.
    std::unordered_map<std::string, std::vector<std::string>> struct_fields;
    // Bumped whenever an already recorded step changes (a run of
    // definitions folded into one), so views keyed by step index alone
    // know to look again.
    std::uint64_t revision = 0;
    std::uint64_t max_steps = 0;
    bool as_ids = false;
    bool finished = false;
    bool truncated = false;
    // How the run ended when its program did not finish by itself (an
    // exit, Kill, its process gone): the statement Interactions shows,
    // which the last "end" step states too.
    std::optional<std::string> ending;

    // The version of an object holding at a step; none before its first.
    const VizObject* object_at(std::uint64_t id, std::uint64_t step) const;
    // The fields through which a recursive struct chains, ascending; none
    // for other objects and types that never linked to themselves.
    std::optional<std::vector<std::uint64_t>> link_fields(const VizObject& object) const;

    std::uint64_t last_index() const { return steps.empty() ? 0 : steps.size() - 1; }
    // Where a call started at step i returns (or the next step).
    std::uint64_t step_over_target(std::uint64_t i) const;
    // Where the call running at step i returns.
    std::uint64_t step_out_target(std::uint64_t i) const;
    // The previous step at the same or an outer call depth.
    std::uint64_t step_back_target(std::uint64_t i) const;

    // Appends `value` as the teaching languages print it ((list 1 2 3),
    // (make-posn 3 4)), objects as of `step`; stops adding parts once `out`
    // holds more than `budget` characters. Objects nest four deep at most.
    void print_value(const VizRef& value, std::uint64_t step, unsigned depth, std::string& out,
                     unsigned budget) const;
    // The printed value, cut to `budget` characters and "…" when it runs
    // more than 12 past it.
    std::string value_text(const VizRef& value, std::uint64_t step, unsigned budget) const;
    // The short form used inside sentences: "a vector of 5", "posn 3 4".
    std::string describe_ref(const VizRef& value, std::uint64_t step) const;
};

// `describe_ref` of each value, in order.
std::vector<std::string> describe_fields(const VizRecording& recording, const std::vector<VizNamed>& named,
                                         std::uint64_t step);

void set_source_text(VizRecording& recording, std::string_view text);
void record_step(VizRecording& recording, VizStep step);
// Ends a recording whose run ended by `statement`. One the runner left open
// (and not cut at its step limit) gets the "end" step it would have sent:
// the last step's globals, no call running.
void end_recording(VizRecording& recording, std::string statement);

}  // namespace nv::visualizer
