/*
 * Drives RacketServer against a scripted fake server and, in the last server test, against the
 * real backend. A test sends requests, gets an id back for each, and later collects the outcome
 * stored under that id, either directly with take_result or by polling in wait_for. The word
 * passed as the completion language selects how the fake server behaves. Time limits are tested
 * with an injected clock, so thirty seconds pass without real waiting, while replies still travel
 * through a live process and arrive in real time.
 */
#include "racket/server_client.h"

#include <signal.h>

#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace nv {
namespace {

using namespace std::chrono_literals;
using Instant = RacketServer::Instant;

// The scripts directory decides which server a test talks to: the fixture folder, the source
// tree's backend folder, or a folder that does not exist for the start failure.
std::shared_ptr<RacketBackend> backend_in(const std::string& dir) {
    auto b = std::make_shared<RacketBackend>();
    b->racket_path = "racket";
    b->scripts_dir = dir;
    return b;
}

std::shared_ptr<RacketBackend> fake_backend() {
    return backend_in(std::string(NV_SOURCE_DIR) + "/tests/racket/fixtures/fake_server");
}

// For the fake server the language is a command word: "reply" gives the words a and b, "silent"
// stays pending, "die" ends the process. The real server gets a true language name here.
ServerRequest completions(std::string language) { return ServerRequest{server_request::Completions{std::move(language)}}; }

// A client over the fake server whose clock moves only when told to.
struct FakeClock {
    // The time sits behind a shared pointer because the server keeps its own copy of the clock
    // function. Both copies point at one Instant, so advance is seen by the server.
    std::shared_ptr<Instant> t = std::make_shared<Instant>(std::chrono::steady_clock::now());
    RacketServer::Clock clock() const {
        return [t = t] { return *t; };
    }
    void advance(std::chrono::nanoseconds d) { *t += d; }
};

// Polls until `id` has a result (real time, at most `limit`).
std::optional<ServerOutcome> wait_for(RacketServer& s, std::uint64_t id, std::chrono::seconds limit = 60s) {
    // The deadline uses the real clock, not the server's. With a FakeClock that stands still, the
    // loop would otherwise never end when a reply is missing.
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        s.poll_watchdog();
        if (auto r = s.take_result(id)) return r;
        // Handles messages as they arrive, so the result is looked up again straight after.
        // take_result removes the outcome, so a second call for the same id finds nothing.
        s.wait_message(20ms);
        if (auto r = s.take_result(id)) return r;
    }
    return std::nullopt;
}

// Folds the three states (nothing yet, a reply, a failure) into one string, so a failed comparison
// shows which state it met.
std::string error_of(const std::optional<ServerOutcome>& r) {
    if (!r) return "<no result>";
    return r->has_value() ? "<a reply>" : r->error();
}

std::vector<std::string> words_of(const std::optional<ServerOutcome>& r) {
    // A failure becomes one bracketed word, such as "<boom>", or "<<no result>>" when nothing
    // came, and so cannot match an expected word list by accident.
    if (!r || !r->has_value()) return {"<" + error_of(r) + ">"};
    // std::get throws if the reply is of another kind, so pass this only ids of completion
    // requests.
    return std::get<server_reply::Completions>((*r)->value).words;
}

TEST(RacketServer, RepliesAndFailuresReachTheirIds) {
    RacketServer s(fake_backend());
    ASSERT_TRUE(s.start().has_value());
    EXPECT_EQ(s.starts(), 1u);
    auto a = s.request(completions("reply"));
    auto b = s.request(completions("error"));
    auto c = s.request(completions("noerror"));
    auto d = s.request(completions("malformed"));
    // Ids count up from 1 in the order of the requests, so the fourth one is 4.
    EXPECT_EQ(a, 1u);
    EXPECT_EQ(d, 4u);
    EXPECT_EQ(words_of(wait_for(s, a)), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(error_of(wait_for(s, b)), "boom");
    EXPECT_EQ(error_of(wait_for(s, c)), "request failed");
    // A reply that does not decode still settles its request, with the decoder's text as the
    // error.
    EXPECT_EQ(error_of(wait_for(s, d)), "malformed Completions response: invalid type: map, expected a sequence");
    // Success, failure and a malformed reply must all release the pending entry, or the budget of
    // 32 would slowly run out.
    EXPECT_TRUE(s.pending().empty());
}

TEST(RacketServer, RepliesUnderOtherIdsAreDropped) {
    RacketServer s(fake_backend());
    ASSERT_TRUE(s.start().has_value());
    auto id = s.request(completions("badids"));
    EXPECT_EQ(words_of(wait_for(s, id)), (std::vector<std::string>{"own"}));
    // wait_for has already taken the request's own result, so anything left here would be a reply
    // stored under an id that was never requested.
    EXPECT_TRUE(s.results().empty());
}

TEST(RacketServer, BudgetOfThirtyTwoPending) {
    RacketServer s(fake_backend());
    ASSERT_TRUE(s.start().has_value());
    // All in one instant: the input queue takes the whole budget.
    for (int i = 0; i < 32; ++i) {
        auto id = s.request(completions("silent"));
        // A refused request has its error in the results as soon as request returns. That makes
        // this check catch a refusal within the first 32.
        ASSERT_FALSE(s.results().contains(id)) << error_of(s.take_result(id));
    }
    EXPECT_EQ(s.pending().size(), 32u);
    // The 33rd request still gets an id. Its refusal is stored at once, so no waiting is needed,
    // and it takes no pending slot.
    auto over = s.request(completions("reply"));
    EXPECT_EQ(error_of(s.take_result(over)), "Too many pending Racket requests");
    EXPECT_EQ(s.pending().size(), 32u);
}

TEST(RacketServer, CancelStoresCancelledAndDropsTheLateReply) {
    RacketServer s(fake_backend());
    ASSERT_TRUE(s.start().has_value());
    // A full budget sent and cancelled in one instant, then one more.
    for (int i = 0; i < 32; ++i) s.cancel(s.request(completions("silent")));
    for (const auto& [rid, r] : s.take_results()) EXPECT_EQ(error_of(r), "cancelled") << rid;
    // Accepted only if the 32 cancels freed their slots. Otherwise it would already hold the "Too
    // many pending" text, and cancel leaves an existing answer alone.
    auto id = s.request(completions("silent"));
    s.cancel(id);
    EXPECT_EQ(error_of(s.take_result(id)), "cancelled");
    EXPECT_TRUE(s.pending().empty());
    // The server's own "cancelled" reply arrives and finds nothing.
    auto after = s.request(completions("reply"));
    EXPECT_EQ(words_of(wait_for(s, after)), (std::vector<std::string>{"a", "b"}));
    // The outcome of this id was taken above. A late reply that was wrongly stored would show up
    // here as a second one.
    EXPECT_FALSE(s.take_result(id).has_value());

    // An id already answered keeps its answer.
    auto done = s.request(completions("error"));
    while (!s.results().contains(done)) s.wait_message(50ms);
    s.cancel(done);
    EXPECT_EQ(error_of(s.take_result(done)), "boom");
}

TEST(RacketServer, DeathFailsPendingWithTheLastEightStderrLines) {
    RacketServer s(fake_backend());
    ASSERT_TRUE(s.start().has_value());
    // Has no part in the crash. It shows that a death fails everything pending, not just the
    // request that caused it.
    auto quiet = s.request(completions("silent"));
    auto dies = s.request(completions("die"));
    std::string tail = "the Racket server stopped:\nline 13\nline 14\nline 15\nline 16\nline 17\nline 18\nline 19\nline 20";
    EXPECT_EQ(error_of(wait_for(s, dies)), tail);
    // Taken without waiting: the death settles both requests in the same step.
    EXPECT_EQ(error_of(s.take_result(quiet)), tail);
    EXPECT_FALSE(s.has_process());
    // The next request starts a new server.
    auto next = s.request(completions("reply"));
    // request starts the replacement process before it returns, so the count is already 2 while
    // the reply is still to come.
    EXPECT_EQ(s.starts(), 2u);
    EXPECT_EQ(words_of(wait_for(s, next)), (std::vector<std::string>{"a", "b"}));
}

TEST(RacketServer, ARequestAfterTheProcessExitedStartsANewOne) {
    RacketServer s(fake_backend());
    ASSERT_TRUE(s.start().has_value());
    s.request(completions("die"));
    while (s.process()->is_running()) std::this_thread::sleep_for(10ms);
    // Nothing has polled since the process ended, so the client has not yet dealt with the exit.
    // request must notice it by itself instead of writing to a dead process.
    auto id = s.request(completions("reply"));
    EXPECT_EQ(s.starts(), 2u);
    EXPECT_EQ(words_of(wait_for(s, id)), (std::vector<std::string>{"a", "b"}));
}

TEST(RacketServer, ARestartFailsWhatTheOldServerOwed) {
    RacketServer s(fake_backend());
    ASSERT_TRUE(s.start().has_value());
    std::vector<std::uint64_t> ids;
    for (int i = 0; i < 32; ++i) ids.push_back(s.request(completions("silent")));
    // Calling start on a running client replaces the process. What was pending is failed rather
    // than sent again, unlike after a time-out.
    ASSERT_TRUE(s.start().has_value());
    EXPECT_TRUE(s.pending().empty());
    // No colon and no quoted lines follow here, which is the form stopped_text gives for empty
    // standard error.
    for (auto id : ids) EXPECT_EQ(error_of(s.take_result(id)), "the Racket server stopped");
    // The budget is free again and the new server answers.
    auto id = s.request(completions("reply"));
    EXPECT_EQ(words_of(wait_for(s, id)), (std::vector<std::string>{"a", "b"}));
}

TEST(RacketServer, WatchdogKillsAfterThirtySecondsButUsesWaitingReplies) {
    FakeClock clock;
    RacketServer s(fake_backend(), clock.clock());
    ASSERT_TRUE(s.start().has_value());
    auto stuck = s.request(completions("silent"));
    auto answered = s.request(completions("reply"));
    while (!s.process()->events().has_waiting()) std::this_thread::sleep_for(5ms);

    // Both requests are now 30 s old, but the reply to the second is already in the channel.
    // Polling must use it before judging ages.
    clock.advance(30s);
    s.poll_watchdog();  // exactly 30 s is not over the limit
    EXPECT_TRUE(s.pending().contains(stuck));
    EXPECT_EQ(words_of(s.take_result(answered)), (std::vector<std::string>{"a", "b"}));

    // The age is now 30.5 s, past the limit.
    clock.advance(500ms);
    s.poll_watchdog();
    const std::string limit = "Racket analysis exceeded its 30-second time limit; server restarted";
    EXPECT_EQ(error_of(s.take_result(stuck)), limit);
    // The text and this recogniser must change together, since callers can tell a time-out from
    // another failure only by the wording.
    EXPECT_TRUE(RacketServer::is_time_limit_text(limit));
    EXPECT_TRUE(s.pending().empty());

    auto id = s.request(completions("reply"));
    EXPECT_EQ(s.starts(), 2u);
    EXPECT_EQ(words_of(wait_for(s, id)), (std::vector<std::string>{"a", "b"}));
}

// A request caught by another one's time-out goes to the fresh server under
// its own id and is answered there; a longer limit keeps a slow one going.
TEST(RacketServer, TimeOutSendsTheOthersAgainAndLimitsArePerRequest) {
    FakeClock clock;
    RacketServer s(fake_backend(), clock.clock());
    ASSERT_TRUE(s.start().has_value());
    auto stuck = s.request(completions("silent"));
    auto patient = s.request(completions("silent"), 300s);
    clock.advance(29s);
    auto innocent = s.request(completions("slow"));
    // At 31 s the ages are: stuck 31 s of 30, patient 31 s of 300, innocent 2 s of 30. Only the
    // first is over its limit.
    clock.advance(2s);
    s.poll_watchdog();
    EXPECT_EQ(error_of(s.take_result(stuck)), "Racket analysis exceeded its 30-second time limit; server restarted");
    // Here the poll itself starts the new process, because two requests still have to be sent
    // again.
    EXPECT_EQ(s.starts(), 2u);
    EXPECT_TRUE(s.pending().contains(patient));
    EXPECT_EQ(words_of(wait_for(s, innocent)), (std::vector<std::string>{"a", "b"}));

    s.set_time_limit(patient, 40s);
    // 41 s is over the new 40 s limit whether the age counts from the first sending or from the
    // second. The message names the limit in force for that request.
    clock.advance(41s);
    s.poll_watchdog();
    EXPECT_EQ(error_of(s.take_result(patient)), "Racket analysis exceeded its 40-second time limit; server restarted");
}

// An idle window sleeps until an event: the watchdog names when it must run
// again, never later than the earliest time limit.
TEST(RacketServer, WatchdogSaysWhenToPollAgain) {
    FakeClock clock;
    RacketServer s(fake_backend(), clock.clock());
    ASSERT_TRUE(s.start().has_value());
    // With nothing pending there is no time to wake for, so the watchdog returns no value.
    EXPECT_EQ(s.poll_watchdog(), std::nullopt);
    auto id = s.request(completions("silent"));
    EXPECT_EQ(s.poll_watchdog(), std::chrono::milliseconds(50));
    clock.advance(29'990ms);
    auto due = s.poll_watchdog();
    ASSERT_TRUE(due);
    EXPECT_LE(*due, 50ms);
    // 10 ms of the limit were left, and an age of exactly 30 s does not expire. The returned delay
    // must therefore be longer than 10 ms, or the next poll would find nothing to end.
    clock.advance(*due);
    s.poll_watchdog();
    EXPECT_TRUE(s.results().contains(id));
    EXPECT_EQ(s.poll_watchdog(), std::nullopt);
}

TEST(RacketServer, ACommandPastTheSizeLimitSaysSo) {
    RacketServer s(fake_backend());
    ASSERT_TRUE(s.start().has_value());
    // 5 shifted left by 20 is 5,242,880 bytes, above the 4,194,304 of 4 MiB. The request is
    // refused at once, so the error is taken without waiting.
    auto id = s.request(completions(std::string(5u << 20, 'x')));
    EXPECT_EQ(error_of(s.take_result(id)), "the file is larger than the 4 MiB that a Racket request can carry");
}

TEST(RacketServer, OnePollHandlesAtMost128Replies) {
    RacketServer s(fake_backend());
    ASSERT_TRUE(s.start().has_value());
    auto id = s.request(completions("flood"));
    int polls = 0;
    // wait_for would not do here: its wait_message calls also handle messages, outside the polls
    // being counted. The bound of 10000 ends the loop if the reply never comes.
    while (!s.results().contains(id) && polls < 10000) {
        // Let the reader thread fill the channel before each poll.
        while (s.process() && s.process()->is_running() && !s.process()->events().has_waiting())
            std::this_thread::sleep_for(1ms);
        std::this_thread::sleep_for(5ms);
        s.poll_watchdog();
        ++polls;
    }
    EXPECT_EQ(words_of(s.take_result(id)), (std::vector<std::string>{"own"}));
    // Two polls handle at most 256 of the replies, leaving 45 for a third. More polls are fine,
    // since the reader thread may lag behind.
    EXPECT_GE(polls, 3);  // 301 replies
}

TEST(RacketServer, DrainStopsOnceTwoMillisecondsHavePassed) {
    // Each reading of the clock moves it on by 1.5 ms.
    auto t = std::make_shared<Instant>(std::chrono::steady_clock::now());
    // The lambda returns the moved time by value, so the number of clock readings alone decides
    // how much time seems to pass.
    RacketServer s(fake_backend(), [t] { return *t += 1500us; });
    ASSERT_TRUE(s.start().has_value());
    auto a = s.request(completions("reply"));
    auto b = s.request(completions("reply"));
    auto c = s.request(completions("reply"));
    while (!s.process()->events().has_waiting()) std::this_thread::sleep_for(5ms);
    std::this_thread::sleep_for(100ms);  // all three replies sit in the channel
    s.poll_watchdog();
    EXPECT_EQ(s.results().size(), 1u);  // the second item's check sees 3 ms
    // Each poll handles at least one waiting reply even when the clock runs fast, so three polls
    // are enough for three replies.
    s.poll_watchdog();
    s.poll_watchdog();
    EXPECT_TRUE(s.results().contains(a));
    EXPECT_TRUE(s.results().contains(b));
    EXPECT_TRUE(s.results().contains(c));
}

TEST(RacketServer, StartFailureLeavesTheClientAsItWas) {
    auto b = backend_in("/nonexistent");
    b->racket_path = "/nonexistent/racket";
    RacketServer s(b);
    EXPECT_FALSE(s.start().has_value());
    // A failed start is not counted.
    EXPECT_EQ(s.starts(), 0u);
    // request tries to start the server again, and the failure becomes the result of this id.
    auto id = s.request(completions("reply"));
    EXPECT_TRUE(error_of(s.take_result(id)).starts_with("could not start the Racket server: ")) << error_of(s.take_result(id));
}

TEST(StoppedText, TailOfStandardError) {
    EXPECT_EQ(server_client::stopped_text(""), "the Racket server stopped");
    // Carriage returns are removed, and the final line feed adds no empty line.
    EXPECT_EQ(server_client::stopped_text("one\r\ntwo\n"), "the Racket server stopped:\none\ntwo");
}

// The real server: a kill -9 fails what it had, and a new process answers.
TEST(RacketServer, RealServerKilledIsReplacedOnTheNextRequest) {
    RacketServer s(backend_in(std::string(NV_SOURCE_DIR) + "/backend"));
    ASSERT_TRUE(s.start().has_value());
    auto first = s.request(completions("racket/base"));
    auto words = words_of(wait_for(s, first, 120s));
    EXPECT_NE(std::find(words.begin(), words.end(), "define"), words.end());

    auto check = s.request(ServerRequest{server_request::CheckSyntax{std::nullopt, "#lang racket\n(define x 1)\n", 0, {}}});
    ::kill(s.process()->parts().child->child.pid(), SIGKILL);
    auto err = error_of(wait_for(s, check));
    // Compared by its beginning only, because lines from the real server's standard error may
    // follow.
    EXPECT_TRUE(err.starts_with("the Racket server stopped")) << err;
    EXPECT_FALSE(s.has_process());

    auto again = s.request(completions("racket/base"));
    EXPECT_EQ(s.starts(), 2u);
    words = words_of(wait_for(s, again, 120s));
    EXPECT_NE(std::find(words.begin(), words.end(), "lambda"), words.end());
}

}  // namespace
}  // namespace nv
