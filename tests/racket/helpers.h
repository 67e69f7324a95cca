/*
 * Starts Racket child processes on the scripts in the fixtures folder and exchanges commands and
 * events with them for the tests. The start functions hand the sending end of a new channel to a
 * spawn function and keep the receiving end in the RacketProcess, from which next() takes one
 * event at a time.
 */
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "racket/transport.h"

namespace nv::test {

inline std::string fixture(const std::string& name) {
    return std::string(NV_SOURCE_DIR) + "/tests/racket/fixtures/" + name;
}

inline RacketBackend fixture_backend() {
    return RacketBackend{"racket", std::string(NV_SOURCE_DIR) + "/tests/racket/fixtures", std::nullopt};
}

template <class M>
RacketProcess<M> start(const std::string& script,
                       Result<ProcessParts> (*spawn)(platform::ProcessCommand, Sender<M>, std::optional<Repaint>),
                       std::optional<Repaint> repaint = std::nullopt) {
    auto [tx, rx] = make_channel<M>(transport_limits::event_capacity);
    auto parts = spawn(fixture_backend().script_command(script, std::nullopt), std::move(tx), std::move(repaint));
    EXPECT_TRUE(parts.has_value()) << parts.error();
    return RacketProcess<M>(std::move(*parts), std::move(rx));
}

inline RunnerProcess start_runner(const std::string& script = "play.rkt") {
    return start<RunEvent>(script, &transport::spawn_runner);
}

inline ServerProcess start_server(const std::string& script = "play.rkt") {
    return start<RawResponse>(script, &transport::spawn_server);
}

template <class M>
std::optional<M> next(RacketProcess<M>& p, std::chrono::seconds timeout = std::chrono::seconds(30)) {
    return p.events().recv_for(timeout);
}

// Makes the fixture evaluate a Racket expression.
template <class M>
void eval(RacketProcess<M>& p, const std::string& racket) {
    // The runner's eval command is used whatever M is, and tests send it to server processes as
    // well. A failed ASSERT leaves only this function, so the calling test goes on.
    auto sent = p.send_runner_command(runner_command::Eval{0, racket});
    ASSERT_TRUE(sent.has_value()) << sent.error();
}

}  // namespace nv::test
