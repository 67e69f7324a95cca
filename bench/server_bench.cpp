// Language server script over pipes: Check Syntax of a large library file
// against show-content run in one racket, blue boxes from the cache and from
// a changed text, documentation search first and warm, and the server's
// resident memory.

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "racket/transport.h"

namespace nv {
namespace {

const std::string port_rkt = "/usr/share/racket/collects/racket/port.rkt";

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

ServerProcess start_server() {
    RacketBackend backend{"racket", std::string(NV_SOURCE_DIR) + "/backend", std::nullopt};
    auto [tx, rx] = make_channel<RawResponse>(transport_limits::event_capacity);
    auto parts = transport::spawn_server(backend.script_command("server.rkt", std::nullopt), std::move(tx),
                                         std::nullopt);
    if (!parts) {
        fmt::print(stderr, "server did not start: {}\n", parts.error());
        std::abort();
    }
    return ServerProcess(std::move(*parts), std::move(rx));
}

std::uint64_t next_id = 1;

// Sends the request and waits for its reply; other replies are dropped.
RawResponse ask(ServerProcess& p, ServerRequest request) {
    std::uint64_t id = next_id++;
    auto sent = p.send_server_request(ServerEnvelope{id, std::move(request)});
    if (!sent) std::abort();
    for (;;) {
        auto m = p.events().recv_for(std::chrono::seconds(120));
        if (!m || m->stderr_text) {
            fmt::print(stderr, "server gave no reply for {}\n", id);
            std::abort();
        }
        if (m->id && m->id->is_number_unsigned() && m->id->get<std::uint64_t>() == id) {
            if (!m->ok) fmt::print(stderr, "request {} failed: {}\n", id, m->error.value_or(""));
            return std::move(*m);
        }
    }
}

ServerRequest check_of(const std::string& path, std::string source) {
    return ServerRequest{server_request::CheckSyntax{path, std::move(source), 0, {}}};
}

ServerProcess& warm_server() {
    static ServerProcess p = [] {
        auto s = start_server();
        // Index built and the language loaded, as after the first frames.
        ask(s, ServerRequest{server_request::DocsSearch{"map", 5}});
        ask(s, check_of(port_rkt, read_file(port_rkt)));
        return s;
    }();
    return p;
}

long rss_kb(ServerProcess& p) {
    std::ifstream in(fmt::format("/proc/{}/status", p.parts().child->child.pid()));
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

void BM_ServerCheckSyntaxPortRkt(benchmark::State& state) {
    auto& p = warm_server();
    std::string text = read_file(port_rkt);
    for (auto _ : state) {
        auto r = ask(p, check_of(port_rkt, text));
        benchmark::DoNotOptimize(r);
    }
    state.counters["server_rss_mb"] = static_cast<double>(rss_kb(p)) / 1024.0;
}
BENCHMARK(BM_ServerCheckSyntaxPortRkt)->Unit(benchmark::kMillisecond)->Iterations(5);

// show-content timed inside one racket, so start-up is not counted.
void BM_ShowContentInProcessPortRkt(benchmark::State& state) {
    std::string cmd = fmt::format("racket {}/bench/show_content.rkt {} {}", NV_SOURCE_DIR, port_rkt,
                                  state.max_iterations);
    std::FILE* f = popen(cmd.c_str(), "r");
    if (!f) std::abort();
    for (auto _ : state) {
        double ms = 0;
        if (std::fscanf(f, "%lf", &ms) != 1) std::abort();
        state.SetIterationTime(ms / 1000.0);
    }
    pclose(f);
}
BENCHMARK(BM_ShowContentInProcessPortRkt)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

// A position on "provide" near the top of port.rkt.
std::uint64_t blue_pos(const std::string& text) { return text.find("(provide") + 1; }

void BM_BlueboxCached(benchmark::State& state) {
    auto& p = warm_server();
    std::string text = read_file(port_rkt);
    std::uint64_t id = next_id;
    ask(p, check_of(port_rkt, text));
    ask(p, ServerRequest{server_request::BlueboxCached{id, blue_pos(text)}});
    for (auto _ : state) {
        auto r = ask(p, ServerRequest{server_request::BlueboxCached{id, blue_pos(text)}});
        if (r.result.is_null()) state.SkipWithError("no blue box");
    }
}
BENCHMARK(BM_BlueboxCached)->Unit(benchmark::kMillisecond)->Iterations(20);

// A changed text: the server checks the program again to find the entry.
void BM_BlueboxFullChangedText(benchmark::State& state) {
    auto& p = warm_server();
    std::string text = read_file(port_rkt);
    for (auto _ : state) {
        text += "\n";
        auto r = ask(p, ServerRequest{server_request::Bluebox{port_rkt, text, 0, blue_pos(text), ""}});
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_BlueboxFullChangedText)->Unit(benchmark::kMillisecond)->Iterations(3);

// The floor of every request: pipes, request thread, reply.
void BM_CompletionsRoundTrip(benchmark::State& state) {
    auto& p = warm_server();
    for (auto _ : state) {
        auto r = ask(p, ServerRequest{server_request::Completions{"racket/base"}});
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_CompletionsRoundTrip)->Unit(benchmark::kMillisecond)->Iterations(20);

// From a server's start: the index is still being loaded by the warm-up.
void BM_DocsSearchFirst(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto p = start_server();
        state.ResumeTiming();
        auto r = ask(p, ServerRequest{server_request::DocsSearch{"string", 50}});
        benchmark::DoNotOptimize(r);
        state.PauseTiming();
        p.shutdown();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_DocsSearchFirst)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_DocsSearchWarm(benchmark::State& state) {
    auto& p = warm_server();
    for (auto _ : state) {
        auto r = ask(p, ServerRequest{server_request::DocsSearch{"string", 50}});
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_DocsSearchWarm)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
}  // namespace nv

BENCHMARK_MAIN();
