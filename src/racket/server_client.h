#pragma once

// The program's side of the language server: one long-lived racket running
// "server.rkt". Requests get ids and go out through the process's input
// queue; replies are drained a few at a time per frame and stored by id for
// the callers to collect. A request older than 30 seconds kills the server,
// and a server that dies fails what it still had. Everything here runs on
// the UI thread.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "racket/commands.h"
#include "racket/server_reply.h"
#include "racket/transport.h"

namespace nv {

// A finished request: the decoded reply or the error text for the user.
using ServerOutcome = Result<ServerReply>;

class RacketServer {
public:
    using Instant = std::chrono::steady_clock::time_point;
    using Clock = std::function<Instant()>;

    struct Pending {
        ServerRequestKind kind = ServerRequestKind::CheckSyntax;
        Instant since{};
        std::chrono::seconds limit{30};
        // Kept to be sent again when another request's time-out restarts
        // the server under it.
        ServerRequest request;
    };

    static constexpr std::size_t max_pending = 32;
    static constexpr std::size_t reply_capacity = 16;
    static constexpr std::chrono::seconds time_limit{30};
    static constexpr std::size_t drain_items = 128;
    static constexpr std::chrono::milliseconds drain_budget{2};
    static constexpr std::chrono::milliseconds repaint_every{50};

    // No process yet; `start` makes one.
    explicit RacketServer(std::shared_ptr<const RacketBackend> backend, Clock clock = {});

    // Starts a fresh server and makes it current. A replaced server's
    // waiting replies are used first; what it still owed then fails, so
    // that nothing of it lingers in the request budget.
    Status start();

    // Always a new id; a request that could not be sent already has its
    // failure among the results. `limit` is how long it may take before
    // the server is stopped for it.
    std::uint64_t request(ServerRequest request, std::chrono::seconds limit = time_limit);

    // A pending request gets a new time limit, counted from when it was sent.
    void set_time_limit(std::uint64_t id, std::chrono::seconds limit);

    // Gives a pending request up ("cancelled"); nothing for any other id.
    void cancel(std::uint64_t id);

    // Once per frame: applies waiting replies (at most 128, about 2 ms),
    // then kills the server when a request still pending is past its time
    // limit (30 seconds unless asked otherwise), failing that request and
    // sending the others again to a fresh server, then asks for a repaint
    // while replies wait. Returns how soon it wants to be polled again
    // while requests are outstanding: a window that sleeps until input must
    // still wake for the next reply and for the time limit.
    std::optional<std::chrono::milliseconds> poll_watchdog();

    // One item of the reply channel; `stderr_text` marks the end of output.
    void handle_message(RawResponse message);

    // Waits at most `timeout` for one reply and applies it; false when
    // nothing came.
    bool wait_message(std::chrono::milliseconds timeout);

    static std::string_view request_failed_text() { return "request failed"; }
    // The failure of a request that ran past its time limit, and the test
    // for one.
    static std::string time_limit_text(std::chrono::seconds limit = time_limit);
    static bool is_time_limit_text(std::string_view error);
    // The failure of a request whose text is more than a command may carry.
    static std::string_view too_large_text() {
        return "the file is larger than the 4 MiB that a Racket request can carry";
    }

    // Every finished result, leaving none.
    std::map<std::uint64_t, ServerOutcome> take_results();
    // One finished result, leaving the others.
    std::optional<ServerOutcome> take_result(std::uint64_t id);

    const std::map<std::uint64_t, Pending>& pending() const { return pending_; }
    const std::map<std::uint64_t, ServerOutcome>& results() const { return results_; }
    std::uint32_t starts() const { return starts_; }
    std::uint64_t next_id() const { return next_id_; }
    bool has_process() const { return process_.has_value(); }
    // The running process, for tests that need to reach it (a kill).
    ServerProcess* process() { return process_ ? &*process_ : nullptr; }
    Instant now() const { return clock_(); }

private:
    void fail_pending(const std::string& text);
    void drain();
    // Sends a request under `id`; false with its failure stored when it
    // could not go out.
    bool send(std::uint64_t id, Pending pending);

    std::optional<ServerProcess> process_;
    std::shared_ptr<const RacketBackend> backend_;
    std::map<std::uint64_t, Pending> pending_;
    std::map<std::uint64_t, ServerOutcome> results_;
    std::uint64_t next_id_ = 1;
    std::uint32_t starts_ = 0;
    Clock clock_;
    std::optional<Instant> last_repaint_;
};

namespace server_client {
// "the Racket server stopped", with the last 8 lines of its standard error.
std::string stopped_text(std::string_view stderr_text);
}  // namespace server_client

}  // namespace nv
