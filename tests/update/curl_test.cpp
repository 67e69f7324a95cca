/*
 * Checks how curl is called and how its failures are told. The helpers are tested first: the first
 * line of curl's output, the text for an exit code and the argument list. Then real downloads run
 * against a local test server shared by the suite, where an error must begin with curl's own code.
 */
#include <gtest/gtest.h>

#include "update/curl.h"
#include "update_support.h"

namespace nv::update {
namespace {

TEST(FirstLine, Table) {
    // Blank lines are passed over, the chosen line is trimmed at both ends, and input without text
    // gives none. A byte that is not valid UTF-8 becomes the replacement character.
    const struct {
        std::string bytes;
        std::optional<std::string> line;
    } cases[] = {
        {"", std::nullopt},
        {"\n \r\n\t\n", std::nullopt},
        {"curl: (22) The requested URL returned error: 404\n", "curl: (22) The requested URL returned error: 404"},
        {"\n   \r\n  curl: (6) Could not resolve host  \r\nsecond\n", "curl: (6) Could not resolve host"},
        {"\xe2\x80\x83\xc2\xa0 x \xe3\x80\x80\n", "x"},
        {"bad \xff byte", "bad \xef\xbf\xbd byte"},
        {"no line feed", "no line feed"},
    };
    for (const auto& c : cases) EXPECT_EQ(first_line(c.bytes), c.line) << c.bytes;
}

TEST(CurlExitText, DecimalAndHex) {
    EXPECT_EQ(curl_exit_text(22), "curl exited with exit code: 22");
    EXPECT_EQ(curl_exit_text(0xc0000135u), "curl exited with exit code: 0xc0000135");
}

TEST(CurlArguments, HttpsAndHttpFeeds) {
    const std::vector<std::string> common = {"-fsSL", "--retry", "2", "--connect-timeout", "20", "--max-time", "30",
                                             "-A", "Norvalen/1.0.0-beta.16 (linux-x86_64)", "-o", "/u/feed-1.json"};
    auto https = curl_arguments("https://e/version.json", "/u/feed-1.json", 30);
    // The protocol limits go first and cover redirects too, so an https download cannot be led to
    // plain http.
    std::vector<std::string> want = {"--proto", "=https", "--proto-redir", "=https"};
    want.insert(want.end(), common.begin(), common.end());
    want.push_back("https://e/version.json");
    EXPECT_EQ(https, want);

    auto http = curl_arguments("http://e/version.json", "/u/feed-1.json", 30);
    want = common;
    want.push_back("http://e/version.json");
    EXPECT_EQ(http, want);
    // Shorter than "https://" or only its look-alike: no https limits.
    EXPECT_EQ(curl_arguments("https:/", "o", 1).front(), "-fsSL");
    EXPECT_EQ(curl_arguments("HTTPS://e", "o", 1).front(), "-fsSL");
}

class CurlServer : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        server_ = new test::TestServer;
        ASSERT_TRUE(server_->start());
        server_->put("body.bin", std::string(200000, 'b'));
    }
    static void TearDownTestSuite() { delete server_; }
    static test::TestServer* server_;
    test::TempDir out;
};
test::TestServer* CurlServer::server_ = nullptr;

TEST_F(CurlServer, DownloadsAndReportsCurlsOwnErrors) {
    auto ok = download_with_curl(server_->url("/body.bin"), out / "body", 30);
    ASSERT_TRUE(ok) << ok.error();
    EXPECT_EQ(test::read_bytes(out / "body"), std::string(200000, 'b'));
    auto reqs = server_->requests();
    ASSERT_FALSE(reqs.empty());
    EXPECT_EQ(reqs.back(), "/body.bin\tNorvalen/1.0.0-beta.16 (linux-x86_64)");

    // With -f, code 22 is an HTTP error status; 18 is a body that ended early, and 1 a protocol
    // curl may not use, here met after a redirect. Only the start is compared, as the wording
    // after the code is curl's.
    const struct {
        const char* path;
        const char* error;
    } cases[] = {
        {"/missing.bin", "curl: (22)"},
        {"/cut/body.bin", "curl: (18)"},
        {"/redirect/body.bin", "curl: (1)"},
    };
    for (const auto& c : cases) {
        auto r = download_with_curl(server_->url(c.path), out / "x", 30);
        ASSERT_FALSE(r) << c.path;
        EXPECT_TRUE(r.error().starts_with(c.error)) << c.path << ": " << r.error();
    }
}

}  // namespace
}  // namespace nv::update
