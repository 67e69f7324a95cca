// The scripts' common layer in a real racket child, read through the
// transport: chunked messages reassembled, malformed commands reported on
// standard error, the DeinProgramm advanced header readable.

#include <chrono>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "helpers.h"

namespace nv {
namespace {

using namespace std::chrono_literals;
using test::eval;
using test::next;

TEST(CommonLayer, FiveMegabyteReplyIsChunkedAndRebuilt) {
    auto p = test::start_server("common_child.rkt");
    eval(p, R"((emit (hasheq 'id 5 'ok #t
                            'result (for/list ([i 350000]) (format "item-~a-é\n" i)))))");
    auto reply = next(p, 60s);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->id, wire::Json(5));
    EXPECT_TRUE(reply->ok);
    ASSERT_TRUE(reply->result.is_array());
    ASSERT_EQ(reply->result.size(), 350000u);
    std::size_t bytes = 0;
    for (std::size_t i = 0; i < reply->result.size(); ++i) {
        const auto& item = reply->result[i].get_ref<const std::string&>();
        bytes += item.size();
        if (i % 9973 == 0) {
            EXPECT_EQ(item, fmt::format("item-{}-é\n", i));
        }
    }
    EXPECT_GT(bytes, 5'000'000u);
}

TEST(CommonLayer, OversizedReplyArrivesAsAFailedReply) {
    // One shared 1 MiB string 65 times: an encoding past 64 MiB, which the
    // child sees from the strings' lengths without encoding them.
    auto p = test::start_server("common_child.rkt");
    eval(p, R"((emit (hasheq 'id 6 'ok #t 'result (build-list 65 (lambda (i) (make-string 1048576 #\a))))))");
    eval(p, R"((emit (hasheq 'id 7 'ok #t 'result (make-string 1048000 #\b))))");
    auto failed = next(p, 120s);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->id, wire::Json(6));
    EXPECT_FALSE(failed->ok);
    EXPECT_EQ(failed->error, "Racket response exceeded the 64 MiB analysis limit");
    auto after = next(p, 60s);  // just under the chunking threshold: one line
    ASSERT_TRUE(after);
    EXPECT_EQ(after->id, wire::Json(7));
    EXPECT_EQ(after->result.get_ref<const std::string&>().size(), 1048000u);
}

TEST(CommonLayer, MalformedCommandIsReportedAndTheChildGoesOn) {
    auto p = test::start_server("common_child.rkt");
    ASSERT_TRUE(transport::queue_line(p.parts(), "{bad"));
    ASSERT_TRUE(transport::queue_line(p.parts(), "[1]"));
    eval(p, R"((begin (flush-output (current-error-port)) (emit (hasheq 'id 1 'ok #t))))");
    auto reply = next(p);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->id, wire::Json(1));
    p.parts().stdin_queue.reset();
    auto end = next(p);
    ASSERT_TRUE(end && end->stderr_text);
    EXPECT_THAT(*end->stderr_text, testing::StartsWith("halvex: bad command \"{bad\": "));
    EXPECT_THAT(*end->stderr_text, testing::Not(testing::HasSubstr("[1]")));
}

TEST(CommonLayer, DeinProgrammAdvancedHeaderReads) {
    // DrRacket's header for the level names "advanced-reader.rkt"; the
    // child reads a file starting with it and answers with the module form.
    auto p = test::start_server("common_child.rkt");
    eval(p, R"((let* ([text (string-append
                  ";; Die ersten drei Zeilen dieser Datei wurden von DrRacket eingefügt.\n;; über\n"
                  "#reader(lib \"advanced-reader.rkt\" \"deinprogramm\" \"sdp\")((modname x) (read-case-sensitive #f) (teachpacks ()) (deinprogramm-settings #(#f write repeating-decimal #f #t none datum #f ())))\n"
                  "(define x 1)\n")]
                   [stx (with-handlers ([exn:fail? exn-message])
                          (parameterize ([read-accept-reader #t])
                            (read-syntax 'x (open-input-string text))))])
              (emit (hasheq 'id 2 'ok #t 'result (if (syntax? stx) (format "~a" (car (syntax->datum stx))) stx)))))");
    auto reply = next(p, 60s);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->result, wire::Json("module"));
}

}  // namespace
}  // namespace nv
