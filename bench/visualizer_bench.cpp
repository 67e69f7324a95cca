// The visualizer's editor side: a recorded step from its runner line to the
// document's recording (frame rebuild, decoding, sharing, object history),
// what a long deep recording keeps in memory, and the program-text reader's
// speed on ordinary and on pathological text.

#include <string>
#include <unordered_set>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "racket/chunk.h"
#include "racket/run_event.h"
#include "racket/run_event_reader.h"
#include "util/utf8.h"
#include "visualizer/recording.h"
#include "visualizer/sexp.h"

namespace nv {
namespace {

constexpr int kSteps = 1500;

std::string frame_json(int depth, int step, bool changed) {
    return fmt::format(R"({{"name":"walk","vars":[["n",{{"v":"{}","k":"num"}}],["acc",{{"ref":{}}}]],)"
                       R"("replaced":false,"nargs":2,"pos":{},"span":14,"done":[{{"pos":40,"span":7,"value":{{"v":"{}","k":"num"}}}}]}})",
                       depth, depth + 1, 100 + depth, changed ? step : depth);
}

// The lines a recursion `depth` deep sends: every step changes only the
// innermost frame and one list cell.
std::vector<std::string> step_lines(int depth) {
    std::vector<std::string> lines;
    std::string all;
    for (int d = 0; d < depth; ++d) {
        if (d) all += ',';
        all += frame_json(d, 0, false);
    }
    lines.push_back(R"({"ev":"viz-start","max_steps":1500})");
    lines.push_back(fmt::format(R"({{"ev":"viz-step","index":0,"kind":"call","frame_prefix":0,"frames":[{}]}})", all));
    for (int i = 1; i < kSteps; ++i)
        lines.push_back(fmt::format(
            R"({{"ev":"viz-step","index":{},"kind":"{}","pos":{},"span":5,"name":"walk","frame_prefix":{},)"
            R"("frames":[{}],"globals":[["xs",{{"ref":1}}],["walk",{{"v":"walk","k":"fn"}}]],)"
            R"("objects":[{{"id":{},"k":"cons","first":{{"v":"{}","k":"num"}},"rest":{{"ref":1}}}}],)"
            R"("evals":[{{"pos":40,"span":7,"args":[{{"v":"{}","k":"num"}},{{"v":"1","k":"num"}}],"value":{{"v":"{}","k":"num"}}}}],)"
            R"("output":"","top_done":[]}})",
            i, i % 2 ? "question" : "call", 100 + i % depth, depth - 1, frame_json(depth - 1, i, true), 2 + i % 50, i,
            i, i + 1));
    return lines;
}

// One runner line as the reader thread and the pump take it.
struct Feed {
    ChunkAssembler chunks;
    RunEventReader events;
};

void feed(visualizer::VizRecording& rec, Feed& chunks, const std::string& line) {
    auto outcome = chunks.chunks.push_line(line);
    auto event = chunks.events.read(std::move(outcome.value));
    if (!event) std::abort();
    if (auto* s = std::get_if<run_event::VizStepEvent>(&*event)) visualizer::record_step(rec, std::move(*s->step));
    if (auto* s = std::get_if<run_event::VizStart>(&*event)) rec.max_steps = s->max_steps;
}

// The heap bytes of a string: none while it fits in the string itself.
std::size_t heap_bytes(const std::string& s) { return s.capacity() > std::string().capacity() ? s.capacity() + 1 : 0; }

// What a recording holds: each frame once, however many steps share it.
std::size_t approx_bytes(const visualizer::VizRecording& rec) {
    std::unordered_set<const VizFrame*> frames;
    std::unordered_set<const VizFrames::Node*> nodes;
    std::size_t bytes = rec.steps.capacity() * sizeof(VizStep) + rec.depths.capacity() * sizeof(std::uint64_t);
    auto ref_bytes = [](const VizRef& r) {
        const auto* p = std::get_if<VizPrimRef>(&r);
        return sizeof(VizRef) + (p ? heap_bytes(p->v) + heap_bytes(p->k) : 0);
    };
    // What an evaluation holds outside itself: its arguments and the
    // strings of its value.
    auto eval_heap = [&](const VizEval& e) {
        std::size_t n = 0;
        for (const auto& a : e.args) n += ref_bytes(a);
        if (e.value) n += ref_bytes(*e.value) - sizeof(VizRef);
        return n;
    };
    for (const VizStep& s : rec.steps) {
        bytes += heap_bytes(s.output);
        // The list nodes a step holds of its own, with their control blocks.
        for (const VizFrames::Node* n = s.frames.innermost(); n && nodes.insert(n).second; n = n->outer.get())
            bytes += sizeof(VizFrames::Node) + 16;
        for (const auto& g : s.globals) bytes += sizeof(VizNamed) - sizeof(VizRef) + heap_bytes(g.first) + ref_bytes(g.second);
        for (const auto& e : s.evals) bytes += sizeof(VizEval) + eval_heap(e);
        for (const auto& f : s.frames) {
            if (!frames.insert(f.get()).second) continue;
            bytes += sizeof(VizFrame) + 16 + heap_bytes(f->name) + f->done.capacity() * sizeof(VizEval);
            for (const auto& e : f->done) bytes += eval_heap(e);
            for (const auto& v : f->vars) bytes += sizeof(VizNamed) - sizeof(VizRef) + heap_bytes(v.first) + ref_bytes(v.second);
        }
    }
    for (const auto& [id, versions] : rec.history) bytes += 32 + versions.capacity() * sizeof(visualizer::ObjectVersion);
    return bytes;
}

// Frame rebuild, decoding and recording of one step, over 1500 steps 30
// frames deep.
void BM_DecodeAndRecordStep(benchmark::State& state) {
    const auto lines = step_lines(30);
    std::size_t bytes = 0;
    for (auto _ : state) {
        visualizer::VizRecording rec;
        Feed chunks;
        for (const auto& line : lines) feed(rec, chunks, line);
        bytes = approx_bytes(rec);
        benchmark::DoNotOptimize(rec.steps.data());
    }
    // Seconds per step.
    state.counters["per_step"] =
        benchmark::Counter(kSteps, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["bytes_per_step"] = static_cast<double>(bytes) / kSteps;
}
BENCHMARK(BM_DecodeAndRecordStep)->Unit(benchmark::kMillisecond);

// The same recording with every frame kept apart, as without sharing.
void BM_RecordingBytesUnshared(benchmark::State& state) {
    const auto lines = step_lines(30);
    std::size_t bytes = 0;
    for (auto _ : state) {
        visualizer::VizRecording rec;
        Feed chunks;
        for (const auto& line : lines) feed(rec, chunks, line);
        for (VizStep& s : rec.steps) {
            VizFrames apart;
            for (const auto& f : s.frames) apart.push_back(std::make_shared<const VizFrame>(*f));
            s.frames = std::move(apart);
        }
        bytes = approx_bytes(rec);
    }
    state.counters["bytes_per_step"] = static_cast<double>(bytes) / kSteps;
}
BENCHMARK(BM_RecordingBytesUnshared)->Unit(benchmark::kMillisecond)->Iterations(3);

std::u32string program_text(std::size_t bytes) {
    const std::string unit =
        "(define (insert x sorted) ; keeps it sorted\n"
        "  (cond [(empty? sorted) (list x)]\n"
        "        [(<= x (first sorted)) (cons x sorted)]\n"
        "        [else (cons (first sorted) (insert x (rest sorted)))]))\n"
        "#| a block |# (check-expect (insert 2 '(1 3)) '(1 2 3)) \"a \\\"string\\\"\" #\\space\n";
    std::string text;
    while (text.size() < bytes) text += unit;
    return utf8::decode(text);
}

void BM_ParseAll(benchmark::State& state) {
    const std::u32string text = program_text(1 << 20);
    for (auto _ : state) benchmark::DoNotOptimize(visualizer::sexp::parse_all(text));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_ParseAll)->Unit(benchmark::kMillisecond);

void BM_ParseDeep(benchmark::State& state) {
    const char32_t c = state.range(0) ? U'\'' : U'(';
    const std::u32string text = std::u32string(100'000, c) + U"x";
    for (auto _ : state) benchmark::DoNotOptimize(visualizer::sexp::parse_all(text));
    state.SetLabel(state.range(0) ? "100,000 quotes" : "100,000 brackets");
}
BENCHMARK(BM_ParseDeep)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace nv

BENCHMARK_MAIN();
