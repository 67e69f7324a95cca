/*
 * Builds one step by hand and passes it to record_step, giving the diagram and canvas benchmarks
 * the same input without a runner. Objects are added first, in three separate id ranges: 1 to 40
 * for the list, 100 to 139 for the tree and 200 to 419 for the rest, 300 in all. The frames'
 * variables then refer to them by id, which is what makes them reachable.
 */
#pragma once

// A recorded step at the visualizer's caps: 64 frames of 64 variables and
// 300 reachable objects, among them a 40-cell list and a 40-deep tree.

#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "visualizer/recording.h"

namespace nv::bench_viz {

using visualizer::VizRecording;

inline VizRef num(int v) { return VizPrimRef{std::to_string(v), "num"}; }
inline VizRef ref(std::uint64_t id) { return VizObjectRef{id}; }

inline VizRecording capped_recording() {
    VizRecording rec;
    std::string source = "(define (walk n acc) (if (= n 0) acc (+ n (walk (- n 1) (cons n acc)))))\n(walk 64 empty)\n";
    visualizer::set_source_text(rec, source);
    VizStep s;
    s.kind = "question";
    // Counted from 0, offset 25 with span 7 is the test (= n 0) in the source above.
    s.pos = 25;
    s.span = 7;
    s.value = VizPrimRef{"#false", "bool"};
    // A 40-cell list from id 1.
    for (std::uint64_t i = 1; i <= 40; ++i) {
        VizObject c;
        c.id = i;
        c.k = "cons";
        c.first = num(static_cast<int>(i));
        c.rest = i == 40 ? VizRef(VizPrimRef{"'()", "empty"}) : ref(i + 1);
        s.objects.push_back(c);
    }
    // A 40-deep chain of tree nodes from id 100, one leaf beside each.
    for (std::uint64_t i = 139; i >= 100; --i) {
        VizObject n;
        n.id = i;
        n.k = "struct";
        n.name = "node";
        n.fields = {{"val", num(static_cast<int>(i))},
                    {"left", i == 139 ? VizRef(VizPrimRef{"#false", "bool"}) : ref(i + 1)},
                    {"right", VizPrimRef{"#false", "bool"}}};
        s.objects.push_back(n);
    }
    // The rest: boxes, vectors and posns.
    for (std::uint64_t i = 200; i < 420; ++i) {
        VizObject o;
        o.id = i;
        // By remainder: 200 is a struct, 201 a vector, 202 a box, and so on.
        o.k = i % 3 == 0 ? "vector" : i % 3 == 1 ? "box" : "struct";
        if (o.k == "struct") {
            o.name = "posn";
            o.fields = {{"x", num(static_cast<int>(i))}, {"y", num(2)}};
        } else {
            o.items = {num(static_cast<int>(i)), num(1)};
        }
        s.objects.push_back(o);
    }
    // Runs on across frames, so each of these objects is referred to by one variable.
    std::uint64_t next_object = 200;
    for (int f = 0; f < 64; ++f) {
        VizFrame frame{"walk", {}, false, 2, 51, 24, {}};
        for (int v = 0; v < 64; ++v) {
            VizRef value = num(v);
            // Every frame points at the same list head and tree root. v2 to v5 take four new
            // objects a frame, so the 220 last through frame 54 (ids 416 to 419); later frames
            // keep plain numbers there.
            if (v == 0) value = ref(1);
            else if (v == 1) value = ref(100);
            else if (v < 6 && next_object < 420) value = ref(next_object++);
            frame.vars.emplace_back(fmt::format("v{}", v), value);
        }
        // Frames are shared as const, so the variables have to be filled in before this.
        s.frames.push_back(std::make_shared<const VizFrame>(std::move(frame)));
    }
    s.evals = {VizEval{26, 1, {}, num(0)}, VizEval{28, 1, {}, num(3)}};
    visualizer::record_step(rec, std::move(s));
    return rec;
}

}  // namespace nv::bench_viz
