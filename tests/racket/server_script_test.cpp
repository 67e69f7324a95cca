// The real language-server script through the transport: every kind of
// reply it writes decodes with the program's reply readers.

#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "racket/check_syntax.h"
#include "racket/server_replies.h"
#include "racket/transport.h"

namespace nv {
namespace {

// One server process serves the whole suite, so the tests share its cache and one run of ids.
class ServerScript : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        RacketBackend backend{"racket", std::string(NV_SOURCE_DIR) + "/backend", std::nullopt};
        // The sending end goes to the transport and the receiving end to ServerProcess, which then
        // hands out the messages through events().
        auto [tx, rx] = make_channel<RawResponse>(transport_limits::event_capacity);
        auto parts = transport::spawn_server(backend.script_command("server.rkt", std::nullopt), std::move(tx),
                                             std::nullopt);
        ASSERT_TRUE(parts.has_value()) << parts.error();
        server = new ServerProcess(std::move(*parts), std::move(rx));
    }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }

    // Sends one request and blocks until the message with its id arrives, skipping others. It
    // returns a value, so gtest's ASSERT macros cannot be used inside. On failure it records the
    // error and returns a default response.
    static RawResponse ask(ServerRequest request) {
        std::uint64_t id = next_id++;
        auto sent = server->send_server_request(ServerEnvelope{id, std::move(request)});
        EXPECT_TRUE(sent.has_value());
        for (;;) {
            // The 120 s apply to each wait for a message, not to the whole call.
            auto m = server->events().recv_for(std::chrono::seconds(120));
            // A message that carries standard error text also ends the wait, as a failure.
            if (!m || m->stderr_text) {
                ADD_FAILURE() << "no reply for " << id;
                return RawResponse{};
            }
            // The id may be missing or of another JSON type, so both are checked before it is read
            // as a number.
            if (m->id && m->id->is_number_unsigned() && m->id->get<std::uint64_t>() == id) return std::move(*m);
        }
    }

    static inline ServerProcess* server = nullptr;
    static inline std::uint64_t next_id = 1;
};

// Counted from 0, the first three lines take 18, 28 and 9 characters, so nope starts at 55, and
// map covers 33 to 35. Tests below rely on these positions, so an edit here moves them.
const std::string program = "#lang racket/base\n(define (f x) (map add1 x))\n(f '(1))\nnope\n";

TEST_F(ServerScript, CheckSyntaxResultDecodes) {
    auto ok = ask(ServerRequest{
        server_request::CheckSyntax{std::nullopt, "#lang racket/base\n(define (f x) x)\n(f 1)\n", 0, {}}});
    ASSERT_TRUE(ok.ok) << ok.error.value_or("");
    auto r = CheckSyntaxResult::deserialize(ok.result);
    ASSERT_TRUE(r.has_value()) << r.error();
    // The cache id equals the id of the request that filled the cache. It is 1 because this is the
    // first ask of the suite, so no other may run before it.
    EXPECT_EQ(r->cache_id, std::optional<std::uint64_t>(1));
    EXPECT_TRUE(r->errors.empty());
    ASSERT_EQ(r->definitions.size(), 1u);
    EXPECT_EQ(r->definitions[0].name, "f");
    EXPECT_FALSE(r->arrows.empty());
    EXPECT_FALSE(r->docs.empty());

    auto failed = ask(ServerRequest{server_request::CheckSyntax{"/tmp/nv-script-test.rkt", program, 0, {}}});
    // A program that does not compile is still a successful reply; the problem is listed in
    // errors.
    ASSERT_TRUE(failed.ok);
    auto e = CheckSyntaxResult::deserialize(failed.result);
    ASSERT_TRUE(e.has_value()) << e.error();
    ASSERT_EQ(e->errors.size(), 1u);
    // rfind with start 0 can match only at the beginning, so this is a prefix test.
    EXPECT_EQ(e->errors[0].message.rfind("nope: unbound identifier", 0), 0u) << e->errors[0].message;
    ASSERT_EQ(e->errors[0].srclocs.size(), 1u);
    EXPECT_EQ(e->errors[0].srclocs[0].pos, std::optional<std::uint64_t>(55));
}

TEST_F(ServerScript, BlueboxDocsMacroGraphAndJumpRepliesDecode) {
    auto check = ask(ServerRequest{server_request::CheckSyntax{"/tmp/nv-script-blue.rkt", program, 0, {}}});
    ASSERT_TRUE(check.ok);
    // ask has already moved next_id on, so the check's own id is one less. Read it before the next
    // ask. Position 34 below falls inside map.
    std::uint64_t cache_id = next_id - 1;
    auto blue = ask(ServerRequest{server_request::BlueboxCached{cache_id, 34}});
    ASSERT_TRUE(blue.ok) << blue.error.value_or("");
    auto box = server_replies::read_bluebox_reply(blue.result);
    ASSERT_TRUE(box.has_value()) << box.error();
    // Two layers: the outer one says that the reply decoded, the inner one that a box was found.
    // Null would pass the first and fail here.
    ASSERT_TRUE(box->has_value());
    EXPECT_EQ((*box)->kind, "procedure");
    EXPECT_TRUE((*box)->doc.has_value());

    auto docs = ask(ServerRequest{server_request::DocsSearch{"string-append", 5}});
    ASSERT_TRUE(docs.ok);
    auto hits = server_replies::read_docs_hits(docs.result);
    ASSERT_TRUE(hits.has_value()) << hits.error();
    ASSERT_FALSE(hits->empty());
    EXPECT_EQ(hits->front().name, "string-append");

    auto macro = ask(ServerRequest{server_request::MacroSteps{
        std::nullopt, "#lang racket/base\n(define-syntax-rule (m) 1)\n(m)\n", 0, 60, "standard", {}}});
    ASSERT_TRUE(macro.ok) << macro.error.value_or("");
    auto steps = server_replies::read_macro_steps(macro.result);
    ASSERT_TRUE(steps.has_value()) << steps.error();
    EXPECT_FALSE(steps->empty());

    auto graph = ask(
        ServerRequest{server_request::ModuleGraph{std::nullopt, "#lang racket/base\n(require racket/list)\n", true}});
    ASSERT_TRUE(graph.ok) << graph.error.value_or("");
    auto g = ModuleGraph::deserialize(graph.result);
    ASSERT_TRUE(g.has_value()) << g.error();
    // The source was sent without a path, so its node gets this fixed label and comes first.
    EXPECT_EQ(g->nodes.front().label, "unsaved-editor");

    // Needs the Racket collections installed under this very path.
    auto jump = ask(ServerRequest{server_request::JumpTarget{"/usr/share/racket/collects/racket/list.rkt", "first"}});
    ASSERT_TRUE(jump.ok) << jump.error.value_or("");
    auto j = server_replies::read_jump_target_reply(jump.result);
    ASSERT_TRUE(j.has_value()) << j.error();
    ASSERT_TRUE(j->has_value());
    EXPECT_GT((*j)->line, 1u);
}

TEST_F(ServerScript, WxmeReadDecodes) {
    // Reads a file of the installed realm package, so the test depends on that package too.
    auto r = ask(ServerRequest{server_request::WxmeRead{"/usr/share/racket/pkgs/realm/chapter5/ufo-source.rkt"}});
    ASSERT_TRUE(r.ok) << r.error.value_or("");
    auto f = WxmeFile::deserialize(r.result);
    ASSERT_TRUE(f.has_value()) << f.error();
    EXPECT_EQ(f->images.size(), 1u);
    // These four bytes are the UTF-8 form of the character, 983040 in decimal, which is how the
    // decode table in the reply tests keys an image.
    EXPECT_NE(f->text.find("\xF3\xB0\x80\x80"), std::string::npos);  // U+F0000
    EXPECT_TRUE(f->unsupported.empty());
}

}  // namespace
}  // namespace nv
