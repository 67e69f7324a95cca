#pragma once

// A runner started over pipes for the benchmarks, and the waits on its
// events; a runner that fails to start, ends or goes quiet aborts the run.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <variant>

#include <fmt/format.h>

#include "racket/transport.h"

namespace nv::bench {

// The runner script from `backend_dir`.
inline RacketProcess<RunEvent> start_runner(const std::string& backend_dir) {
    RacketBackend backend{"racket", backend_dir, std::nullopt};
    auto [tx, rx] = make_channel<RunEvent>(transport_limits::event_capacity);
    auto parts = transport::spawn_runner(backend.script_command("runner.rkt", std::nullopt), std::move(tx),
                                         std::nullopt);
    if (!parts) {
        fmt::print(stderr, "runner did not start: {}\n", parts.error());
        std::abort();
    }
    return RacketProcess<RunEvent>(std::move(*parts), std::move(rx));
}

// Receives until `pred` holds.
template <class Pred>
void wait_for(RacketProcess<RunEvent>& p, Pred pred) {
    for (;;) {
        auto e = p.events().recv_for(std::chrono::seconds(300));
        if (!e || std::holds_alternative<run_event::Terminated>(*e)) {
            fmt::print(stderr, "runner ended or went quiet\n");
            std::abort();
        }
        if (pred(*e)) return;
    }
}

// A spare runner has loaded its tooling once it answers a completion.
inline void wait_loaded(RacketProcess<RunEvent>& p) {
    if (!p.send_runner_command(runner_command::Complete{1, ""})) std::abort();
    wait_for(p, [](const RunEvent& e) { return std::holds_alternative<run_event::Completions>(e); });
}

}  // namespace nv::bench
