/*
 * Runs requests against a Racket server child and turns each into one outcome per id. A request
 * waits in pending_ until a reply, a cancel, a time limit or the server's end moves its id to
 * results_, where the caller collects it. The child is started on demand by send, and
 * poll_watchdog has to be called repeatedly, since it both takes in replies and enforces the
 * limits. The methods take no lock around this shared state, so calls must not overlap.
 */
#include "racket/server_client.h"

#include <vector>

#include <fmt/format.h>

namespace nv {

namespace {
// Shared by time_limit_text and is_time_limit_text; the ending is spelled out in both, so a change
// to it must be made twice.
constexpr std::string_view time_limit_prefix = "Racket analysis exceeded its ";
constexpr std::string_view stopped = "the Racket server stopped";
constexpr std::size_t stopped_tail_lines = 8;
}  // namespace

namespace server_client {
std::string stopped_text(std::string_view stderr_text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    // The bound includes size() so that an empty text, or one ending in a line feed, makes a last
    // pass that adds an empty line; the pop after the loop removes it again.
    while (start <= stderr_text.size()) {
        std::size_t nl = stderr_text.find('\n', start);
        std::string_view line = stderr_text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (nl == std::string_view::npos) break;
        start = nl + 1;
    }
    // A text ending in a line feed has no further line after it.
    if (!lines.empty() && lines.back().empty()) lines.pop_back();
    // Ten lines give from = 2, which keeps the last eight. The comparison comes first because the
    // unsigned subtraction would wrap for a shorter text.
    std::size_t from = lines.size() > stopped_tail_lines ? lines.size() - stopped_tail_lines : 0;
    std::string tail;
    for (std::size_t i = from; i < lines.size(); ++i) {
        if (i > from) tail += '\n';
        tail += lines[i];
    }
    if (tail.empty()) return std::string(stopped);
    return fmt::format("{}:\n{}", stopped, tail);
}
}  // namespace server_client

std::string RacketServer::time_limit_text(std::chrono::seconds limit) {
    return fmt::format("{}{}-second time limit; server restarted", time_limit_prefix, limit.count());
}

// Compares only the two ends, so the text matches whatever number of seconds stands between them.
bool RacketServer::is_time_limit_text(std::string_view error) {
    return error.starts_with(time_limit_prefix) && error.ends_with("time limit; server restarted");
}

RacketServer::RacketServer(std::shared_ptr<const RacketBackend> backend, Clock clock)
    : backend_(std::move(backend)), clock_(std::move(clock)) {
    if (!clock_) clock_ = [] { return std::chrono::steady_clock::now(); };
}

void RacketServer::fail_pending(const std::string& text) {
    for (const auto& [id, p] : pending_) results_[id] = fail(text);
    pending_.clear();
}

// The new child is spawned before the old one is touched, so a failed spawn leaves process_ and
// pending_ as they were.
Status RacketServer::start() {
    auto [tx, rx] = make_channel<RawResponse>(reply_capacity);
    auto parts = transport::spawn_server(backend_->script_command("server.rkt", std::nullopt), std::move(tx),
                                         backend_->repaint);
    if (!parts) return fail(std::move(parts.error()));
    if (process_) {
        // Answers the old server already gave are kept; whatever it still
        // owes will never come.
        while (process_) {
            // handle_message resets process_ when it meets the stop message, hence the loop's test
            // on every pass.
            auto item = process_->events().try_recv();
            if (!item) break;
            handle_message(std::move(*item));
        }
        // The request that caused this start is not in pending_ yet, so it is not failed along
        // with the old ones.
        fail_pending(std::string(stopped));
        process_.reset();
    }
    process_.emplace(std::move(*parts), std::move(rx));
    ++starts_;
    return {};
}

// Returns an id in every case. A refused or unsendable request has its failure in results_ under
// that id, so the caller needs just one way to learn the outcome.
std::uint64_t RacketServer::request(ServerRequest request, std::chrono::seconds limit) {
    const std::uint64_t id = next_id_++;
    if (pending_.size() >= max_pending) {
        results_[id] = fail("Too many pending Racket requests");
        return id;
    }
    const ServerRequestKind kind = request_kind(request);
    send(id, Pending{kind, clock_(), limit, std::move(request)});
    return id;
}

// Sends the request, starting a server first if none runs. The entry joins pending_ only once the
// send has worked; otherwise the failure is stored and false returned. The entry keeps the request
// itself so that poll_watchdog can send it again.
bool RacketServer::send(std::uint64_t id, Pending pending) {
    if (!process_ || !process_->is_running()) {
        if (auto s = start(); !s) {
            results_[id] = fail("could not start the Racket server: " + s.error());
            return false;
        }
    }
    if (auto s = process_->send_server_request(ServerEnvelope{id, pending.request}); !s) {
        // The size limit is the request's own, not a fault of the server.
        results_[id] = fail(s.error() == transport::command_too_large_text
                                ? std::string(too_large_text())
                                : "the Racket server is not running: " + s.error());
        return false;
    }
    // Set again after the send, so that time spent starting the server does not count against the
    // limit.
    pending.since = clock_();
    pending_[id] = std::move(pending);
    return true;
}

// Does nothing for an id that is no longer pending. The age still counts from the send, so a limit
// below it makes the request overdue at the next poll.
void RacketServer::set_time_limit(std::uint64_t id, std::chrono::seconds limit) {
    if (auto it = pending_.find(id); it != pending_.end()) it->second.limit = limit;
}

void RacketServer::cancel(std::uint64_t id) {
    // Erasing first means a reply that still arrives finds no entry and is dropped. An id that
    // already has its outcome keeps it.
    if (pending_.erase(id) == 0) return;
    if (process_) (void)process_->send_cancel(CancelRequest{"cancel", id});
    results_[id] = fail("cancelled");
}

// Bounded by both a count and a time budget, so a flood of replies cannot hold the caller; what
// remains waits for the next call.
void RacketServer::drain() {
    const Instant began = clock_();
    for (std::size_t i = 0; i < drain_items && process_; ++i) {
        if (clock_() - began > drain_budget) break;
        auto item = process_->events().try_recv();
        if (!item) break;
        handle_message(std::move(*item));
    }
}

// Returns how long the caller may wait before polling again, or none when nothing is pending or
// queued.
std::optional<std::chrono::milliseconds> RacketServer::poll_watchdog() {
    // Replies that already arrived count before the time limit does.
    drain();
    const Instant now = clock_();
    // A request sent again below has a start later than now, so its age is taken as zero instead
    // of negative.
    auto age = [&](const Pending& p) { return now > p.since ? now - p.since : Instant::duration::zero(); };
    std::vector<std::uint64_t> overdue;
    for (const auto& [id, p] : pending_)
        if (age(p) > p.limit) overdue.push_back(id);
    // One overdue request costs the whole process. The rest are moved out of pending_ before being
    // resent, because send adds to that map and start fails whatever it finds there. The first
    // resend starts the new server and the following ones use it.
    if (!overdue.empty()) {
        process_.reset();
        for (std::uint64_t id : overdue) {
            results_[id] = fail(time_limit_text(pending_[id].limit));
            pending_.erase(id);
        }
        // The others did nothing wrong: they go to the fresh server, their
        // time counted anew.
        for (auto& [id, p] : std::exchange(pending_, {})) send(id, std::move(p));
    }
    const bool queued = process_ && process_->events().has_waiting();
    if (queued && backend_->repaint && *backend_->repaint) {
        // Asks for a repaint at most once per repaint_every. The last test lets it through if the
        // clock has gone back.
        if (!last_repaint_ || now - *last_repaint_ >= repaint_every || now < *last_repaint_) {
            last_repaint_ = now;
            (*backend_->repaint)();
        }
    }
    if (pending_.empty() && !queued) return std::nullopt;
    auto due = std::chrono::duration_cast<std::chrono::milliseconds>(repaint_every);
    for (const auto& [id, p] : pending_) {
        // With a limit of 30 s and an age of 29.99 s this gives 10 + 1 = 11 ms. The extra
        // millisecond is there because a request is overdue only when its age is past the limit,
        // not equal to it.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(p.limit - age(p)) + std::chrono::milliseconds(1);
        due = std::min(due, std::max(left, std::chrono::milliseconds(1)));
    }
    return due;
}

void RacketServer::handle_message(RawResponse message) {
    // A message with stderr text means the server has ended, so every pending request fails with
    // the tail of that text.
    if (message.stderr_text) {
        fail_pending(server_client::stopped_text(*message.stderr_text));
        process_.reset();
        return;
    }
    if (!message.id || !message.id->is_number_integer()) return;
    // A negative id would convert to a huge unsigned one, -1 becoming 2^64 - 1, so it is dropped
    // first.
    if (message.id->is_number_integer() && !message.id->is_number_unsigned() && message.id->get<std::int64_t>() < 0)
        return;
    const std::uint64_t id = message.id->get<std::uint64_t>();
    auto it = pending_.find(id);
    if (it == pending_.end()) return;
    // Copied before the erase invalidates the iterator; the kind decides how the result is
    // decoded.
    const ServerRequestKind kind = it->second.kind;
    pending_.erase(it);
    if (message.ok)
        results_[id] = ServerReply::decode(kind, std::move(message.result));
    else
        results_[id] = fail(message.error ? std::move(*message.error) : std::string(request_failed_text()));
}

// True means a message was handled, not that a request was settled: a reply with an unknown id
// counts too.
bool RacketServer::wait_message(std::chrono::milliseconds timeout) {
    if (!process_) return false;
    auto item = process_->events().recv_for(timeout);
    if (!item) return false;
    handle_message(std::move(*item));
    return true;
}

std::map<std::uint64_t, ServerOutcome> RacketServer::take_results() { return std::exchange(results_, {}); }

// Hands an outcome out once; a second call for the id gives none, as does a call while it is still
// pending.
std::optional<ServerOutcome> RacketServer::take_result(std::uint64_t id) {
    auto it = results_.find(id);
    if (it == results_.end()) return std::nullopt;
    ServerOutcome out = std::move(it->second);
    results_.erase(it);
    return out;
}

}  // namespace nv
