// Racket transport: end-to-end event rate and throughput from a real racket
// child, reassembly of a 64 MiB chunked message, and decoding of a large
// check-syntax result.

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <sodium.h>

#include "racket/check_syntax.h"
#include "racket/chunk.h"
#include "racket/transport.h"

namespace {

// Heap in use and its peak, for the reassembly figure.
std::atomic<long long> heap_now{0};
// Highest value of heap_now since the last reset. BM_Reassemble64MiB resets it to the current
// level before each measurement.
std::atomic<long long> heap_peak{0};

// Counts the usable block size, not the requested one, because operator delete has only the
// pointer and must subtract the same amount. When the exchange fails, peak is reloaded, and the
// loop ends once another thread has stored a value at least as high as now.
void note_alloc(void* p) {
    if (!p) return;
    long long now = heap_now += static_cast<long long>(malloc_usable_size(p));
    long long peak = heap_peak.load();
    while (now > peak && !heap_peak.compare_exchange_weak(peak, now)) {
    }
}

}  // namespace

// Replaces the global operator new for the whole program, so library allocations made through it
// are counted too, while direct malloc calls are not. A request for 0 bytes asks for 1, since
// malloc(0) may return null and would look like a failure.
void* operator new(std::size_t n) {
    void* p = std::malloc(n ? n : 1);
    if (!p) throw std::bad_alloc();
    note_alloc(p);
    return p;
}
void operator delete(void* p) noexcept {
    // The size has to be read before the block is freed.
    if (p) heap_now -= static_cast<long long>(malloc_usable_size(p));
    std::free(p);
}
// Forwards to the unsized form, so a block is subtracted once whichever form is called.
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

namespace nv {
namespace {

// The sending end of the channel goes to the spawned runner and the receiving end to the returned
// RunnerProcess, which round_trip drains. A failed spawn aborts, as no figure could be measured.
RunnerProcess start_play() {
    RacketBackend backend{"racket", std::string(NV_SOURCE_DIR) + "/tests/racket/fixtures", std::nullopt};
    auto [tx, rx] = make_channel<RunEvent>(transport_limits::event_capacity);
    auto parts = transport::spawn_runner(backend.script_command("play.rkt", std::nullopt), std::move(tx), std::nullopt);
    if (!parts) std::abort();
    return RunnerProcess(std::move(*parts), std::move(rx));
}

// Makes the fixture send `count` events built by `racket_expr` and drains
// them, returning the bytes of text received.
std::size_t round_trip(RunnerProcess& p, const std::string& loop_body, int count) {
    // For a count of 10 the child evaluates (begin (for ([i 10]) BODY) (ready 1)), so the Ready
    // event follows the whole batch. The body is passed as an argument, so fmt does not interpret
    // braces inside it.
    auto sent = p.send_runner_command(runner_command::Eval{
        0, fmt::format("(begin (for ([i {}]) {}) (ready 1))", count, loop_body)});
    if (!sent) std::abort();
    std::size_t bytes = 0;
    for (;;) {
        auto e = p.events().recv();
        if (!e) std::abort();
        // Ready must be consumed here. If it stayed in the channel, the next round trip would stop
        // at it before its own events arrived.
        if (std::holds_alternative<run_event::Ready>(*e)) break;
        if (auto* o = std::get_if<run_event::Output>(&*e)) bytes += o->text.size();
    }
    return bytes;
}

void BM_EventsPerSecond(benchmark::State& state) {
    // The child is started and warmed up before the loop, so process start is not timed.
    auto p = start_play();
    const int n = 20000;
    round_trip(p, R"((emit "{\"ev\":\"memory\",\"mb\":1}"))", 10);  // warm up
    for (auto _ : state) round_trip(p, R"((emit "{\"ev\":\"memory\",\"mb\":1}"))", n);
    // Counts only the emitted events: 5 iterations of 20,000 make 100,000 items. The closing Ready
    // events are left out.
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_EventsPerSecond)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_OutputMegabytesPerSecond(benchmark::State& state) {
    auto p = start_play();
    // 400 events of 65,536 characters make 26,214,400 bytes, or 25 MiB, per iteration. The JSON
    // around the text crosses the pipe but is not counted.
    const int n = 400;
    // Output events of 64 KiB of text each.
    const std::string body =
        R"((emit (string-append "{\"ev\":\"output\",\"stream\":\"out\",\"text\":\"" (make-string 65536 #\x) "\"}")))";
    round_trip(p, body, 2);
    std::size_t bytes = 0;
    for (auto _ : state) bytes += round_trip(p, body, n);
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_OutputMegabytesPerSecond)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

std::string b64(std::string_view bytes) {
    // The length from libsodium includes the terminating NUL, which is popped below. Three input
    // bytes need a buffer of 5 and give 4 characters.
    std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    out.pop_back();
    return out;
}

void BM_Reassemble64MiB(benchmark::State& state) {
    // A 64 MiB JSON object of many short strings, in 262,144-byte pieces.
    std::string text = "{\"ev\":\"completions\",\"id\":1,\"items\":[";
    while (text.size() < chunk_limits::max_message - 64) text += "\"abcdefghijklmnopqrstuvwxyz012345\",";
    // Overwrites the comma after the last item. Each item adds 35 characters and the loop stops
    // within 64 of the limit, so the finished text, closing brace included, ends at least 29 bytes
    // below max_message.
    text.back() = ']';
    text += "}";
    std::vector<std::string> lines;
    // Each piece is encoded separately. 262,144 leaves remainder 1 when divided by 3, so full
    // pieces end in padding and cannot be joined before decoding. Only the piece that reaches the
    // end of the text is marked last.
    for (std::size_t i = 0; i < text.size(); i += 262'144)
        lines.push_back(fmt::format(R"({{"chunk":"{}","last":{}}})", b64(std::string_view(text).substr(i, 262'144)),
                                    i + 262'144 >= text.size() ? "true" : "false"));
    long long extra_peak = 0;
    for (auto _ : state) {
        // The encoded lines are already on the heap here. Starting the peak from this level leaves
        // them out and measures only what reassembly adds.
        long long base = heap_now.load();
        heap_peak = base;
        ChunkAssembler a;
        LineOutcome last;
        for (const auto& l : lines) last = a.push_line(l);
        if (last.kind != LineOutcome::Kind::message) std::abort();
        benchmark::DoNotOptimize(last.value);
        extra_peak = std::max(extra_peak, heap_peak.load() - base);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
    state.counters["peak_heap_MiB"] = static_cast<double>(extra_peak) / (1 << 20);
}
BENCHMARK(BM_Reassemble64MiB)->Unit(benchmark::kMillisecond)->Iterations(3);

// Builds a check-syntax result as text, with one entry per round in each of six arrays. Entry i
// starts at position 10i, so entry 2 has an arrow from [20,23] to [70,73]. Arrows go straight into
// s because they are the open array; the others are gathered apart and joined at the end.
std::string check_syntax_text(std::size_t target) {
    std::string s = R"({"cache_id":7,"arrows":[)";
    std::size_t i = 0;
    auto pos = [&] { return i * 10; };
    std::string tooltips, colors, docs, jumps, defs;
    // The lengths are summed before a round is added, so the result ends somewhat above target.
    while (s.size() + tooltips.size() + colors.size() + docs.size() + jumps.size() + defs.size() < target) {
        if (i) {
            s += ",";
            tooltips += ",";
            colors += ",";
            docs += ",";
            jumps += ",";
            defs += ",";
        }
        s += fmt::format(R"({{"from":[{},{}],"to":[{},{}],"kind":"lexical","actual":true}})", pos(), pos() + 3,
                         pos() + 50, pos() + 53);
        tooltips += fmt::format(R"({{"start":{},"end":{},"text":"1 bound occurrence"}})", pos(), pos() + 3);
        colors += fmt::format(R"({{"start":{},"end":{},"style":"lexically-bound-variable"}})", pos(), pos() + 3);
        docs += fmt::format(R"({{"start":{},"end":{},"label":"Visit docs for map","path":"/usr/share/doc/racket/reference/pairs.html","anchor":null}})",
                            pos(), pos() + 3);
        jumps += fmt::format(R"([{},{},"/usr/share/racket/collects/racket/private/map.rkt","map"])", pos(), pos() + 3);
        defs += fmt::format(R"([{},{},"f{}"])", pos(), pos() + 3, i);
        ++i;
    }
    s += "],\"tooltips\":[" + tooltips + "],\"colors\":[" + colors + "],\"unused_requires\":[[0,1]],\"docs\":[" + docs +
         "],\"jumps\":[" + jumps + "],\"definitions\":[" + defs +
         R"(],"require_opens":[],"errors":[{"message":"m","srclocs":[{"line":1}]}]})";
    return s;
}

void BM_DecodeCheckSyntax10MB(benchmark::State& state) {
    const std::string text = check_syntax_text(10'000'000);
    const wire::Json parsed = wire::Json::parse(text);
    for (auto _ : state) {
        state.PauseTiming();
        // Each iteration decodes a fresh copy, so nothing deserialize does to its input reaches
        // the next one. Copying is paused out of the timing, but destroying the copy and the
        // result is not.
        wire::Json copy = parsed;
        state.ResumeTiming();
        auto r = CheckSyntaxResult::deserialize(copy);
        if (!r) std::abort();
        benchmark::DoNotOptimize(r->arrows.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_DecodeCheckSyntax10MB)->Unit(benchmark::kMillisecond);

void BM_ParseAndDecodeCheckSyntax10MB(benchmark::State& state) {
    const std::string text = check_syntax_text(10'000'000);
    for (auto _ : state) {
        // Parsing is inside the loop here, on the same text as BM_DecodeCheckSyntax10MB, so
        // comparing the two shows roughly what parsing costs.
        auto v = wire::parse_json(text);
        auto r = CheckSyntaxResult::deserialize(*v);
        if (!r) std::abort();
        benchmark::DoNotOptimize(r->arrows.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ParseAndDecodeCheckSyntax10MB)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace nv

BENCHMARK_MAIN();
