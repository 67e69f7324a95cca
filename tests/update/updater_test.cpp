/*
 * Runs the updater from feed check to cached archive against a real local HTTPS server, then tests
 * its file handling on its own. Tests of the server group share one server process but have their
 * own folder, key and feed name. Some call `run_check` directly and compare the sequence of
 * published statuses; others call `start` and watch the background checks through the returned
 * handle. The running version is 1.0.0-beta.16 throughout, so 1.0.0 counts as an update. The later
 * tests need no server and build a `Context` with just the fields they use.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <mutex>

#include "update/semver.h"
#include "update/updater.h"
#include "update_support.h"

namespace nv::update {
namespace {

namespace fs = std::filesystem;
using test::TestKey;

// Against the HTTPS test server, with an ephemeral key and a stand-in
// executable in a writable folder.
class UpdaterServer : public ::testing::Test {
protected:
    // Runs once for the whole group, since making a certificate and starting Python for every test
    // would be slow. Files put on the server and lines in its log therefore outlive the test that
    // made them.
    static void SetUpTestSuite() {
        server_ = new test::TestServer;
        ASSERT_TRUE(server_->start());
    }
    static void TearDownTestSuite() { delete server_; }

    // Sets up a state in which an update can succeed: the executable exists in a writable folder
    // and the key matches `key`. Tests then spoil one thing at a time. The update folder itself is
    // not created here.
    void SetUp() override {
        test::write_bytes(dir / "app/norvalen", "old program");
        ctx.exe = dir / "app/norvalen";
        ctx.update_dir = dir / "update";
        ctx.feed_url = server_->url("/" + feed_name);
        ctx.feed_overridden = true;
        ctx.public_key = key.public_b64();
    }

    // A Shared whose repaint records every status published.
    std::shared_ptr<Shared> shared_recording() {
        auto s = std::make_shared<Shared>(ctx);
        // Captures the raw pointer because a shared_ptr stored inside the object's own callback
        // would keep it alive forever. The callback also writes to this fixture, so the Shared
        // must not publish after the test has ended.
        s->repaint.open([this, raw = s.get()] {
            std::lock_guard lock(seen_lock);
            seen.push_back(raw->status_copy());
        });
        return s;
    }

    void put_feed(const std::string& text) { server_->put(feed_name, text); }

    // Doubled braces are fmt's escape for literal ones. Values go in without JSON escaping, so
    // they must not contain quotes or backslashes.
    std::string offer_feed(const std::string& version, const Asset& a) {
        return fmt::format(R"({{"version":"{}","downloads":{{"linux-x86_64":{{"url":"{}","sha256":"{}","signature":"{}"}}}}}})",
                           version, a.url, a.sha256, a.signature);
    }

    // A valid cached update of `version` in the update folder.
    void cache(const std::string& version, const std::string& bytes) {
        std::string d = ctx.update_dir + "/" + version;
        test::write_bytes(d + "/update.zip", bytes);
        Receipt r{version, key.signed_asset(version, "https://e/a.zip", test::sha256_hex(bytes))};
        test::write_bytes(d + "/receipt.json", r.to_json());
    }

    std::size_t feed_requests() const {
        std::size_t n = 0;
        // The tab after the name ends the path in the log line, so a feed whose name merely starts
        // the same way isn't counted.
        for (const auto& l : server_->requests()) n += l.starts_with("/" + feed_name + "\t");
        return n;
    }

    static test::TestServer* server_;
    test::TempDir dir;
    TestKey key;
    Context ctx;
    // Each test its own feed name, so the request log tells tests apart.
    std::string feed_name = std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + ".json";
    std::mutex seen_lock;
    std::vector<UpdateStatus> seen;
};
test::TestServer* UpdaterServer::server_ = nullptr;

TEST_F(UpdaterServer, CheckOutcomes) {
    const std::string archive = "archive bytes";
    server_->put("good.zip", archive);
    const std::string sha = test::sha256_hex(archive);
    // A second valid key pair. The feed signed with it has a correct checksum and a file that is
    // really served, which leaves the signature as the only reason to refuse it.
    TestKey other;
    const struct {
        std::string feed;
        UpdateStatus last;
    } cases[] = {
        {R"({"version":"1.0.0-beta.16"})", UpToDate{}},
        {R"({"version":"1.0.0-beta.2"})", UpToDate{}},
        {R"({"version":"1.0.0","downloads":{"windows":{"url":"https://x","sha256":"s"}}})",
         Available{"1.0.0", "The update for this system isn't ready to install automatically yet."}},
        {offer_feed("1.0.0", other.signed_asset("1.0.0", server_->url("/good.zip"), sha)),
         Available{"1.0.0", "The update is not signed by the trusted release key"}},
        {R"({"version":5})", Failed{"Couldn't reach norvalen.ovrel.dev (bad feed: invalid type: integer, expected a string)."}},
    };
    for (const auto& c : cases) {
        put_feed(c.feed);
        // The list belongs to the fixture, so without this a case would also count the statuses of
        // the one before it.
        seen.clear();
        auto s = shared_recording();
        run_check(*s);
        // Exactly two entries means that no Downloading came in between. It must be an ASSERT,
        // because the next lines index into the list.
        ASSERT_EQ(seen.size(), 2u) << c.feed;
        EXPECT_EQ(seen[0], UpdateStatus{Checking{}});
        EXPECT_EQ(seen[1], c.last) << c.feed;
        // The feed file is gone; nothing was downloaded.
        EXPECT_TRUE(fs::is_empty(ctx.update_dir)) << c.feed;
    }
    // One request for each of the five cases: a check neither repeats a failed fetch nor skips
    // one.
    EXPECT_EQ(feed_requests(), std::size(cases));
}

TEST_F(UpdaterServer, UnreachableFeedFails) {
    ctx.feed_url = server_->url("/no-such-feed.json");
    auto s = shared_recording();
    run_check(*s);
    auto* f = std::get_if<Failed>(&s->status);
    ASSERT_NE(f, nullptr);
    // Exit code 22 is curl's answer to an HTTP error status such as 404. The message must carry
    // curl's own text inside the sentence.
    EXPECT_TRUE(f->message.starts_with("Couldn't reach norvalen.ovrel.dev (curl: (22)")) << f->message;
    EXPECT_TRUE(f->message.ends_with(").")) << f->message;
}

TEST_F(UpdaterServer, DownloadsToReadyWithReceipt) {
    const std::string archive = "the new version's archive";
    server_->put("new.zip", archive);
    // The same asset goes into the feed and is later compared with the receipt on disk, so the
    // updater has to store the offer exactly as it was signed.
    Asset offer = key.signed_asset("1.0.0", server_->url("/new.zip"), test::sha256_hex(archive));
    put_feed(offer_feed("1.0.0", offer));
    auto s = shared_recording();
    run_check(*s);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[1], UpdateStatus{Downloading{"1.0.0"}});
    EXPECT_EQ(seen[2], UpdateStatus{Ready{"1.0.0"}});
    EXPECT_EQ(test::read_bytes(ctx.update_dir + "/1.0.0/update.zip"), archive);
    EXPECT_EQ(test::read_bytes(ctx.update_dir + "/1.0.0/receipt.json"), (Receipt{"1.0.0", offer}.to_json()));
    // The check that guards a cached update must accept what the download has just written.
    EXPECT_TRUE(cached_update(ctx, "1.0.0"));
}

// All four offers carry valid signatures, so each gets past the signature check and fails in the
// download. The first is fetched whole and fails on its checksum; the others end with curl's codes
// 18 for a partial transfer, 22 for an HTTP error and 1 for an unsupported protocol.
TEST_F(UpdaterServer, FailedDownloadsLeaveNoUpdateFolder) {
    const std::string archive(100000, 'z');
    server_->put("big.zip", archive);
    const std::string sha = test::sha256_hex(archive);
    const struct {
        Asset offer;
        std::string note_part;
    } cases[] = {
        {key.signed_asset("1.0.0", server_->url("/big.zip"), std::string(64, 'a')),
         "The download didn't finish (the file didn't match its signed checksum)."},
        {key.signed_asset("1.0.0", server_->url("/cut/big.zip"), sha), "The download didn't finish (curl: (18)"},
        {key.signed_asset("1.0.0", server_->url("/missing.zip"), sha), "The download didn't finish (curl: (22)"},
        {key.signed_asset("1.0.0", server_->url("/redirect/big.zip"), sha), "The download didn't finish (curl: (1)"},
    };
    for (const auto& c : cases) {
        // Puts a note from an earlier failure in place, which also creates the folder again after
        // the previous case removed it. The check must clear away this file too, not just its own
        // leftovers.
        test::write_bytes(ctx.update_dir + "/failed", "0.9\nold note\n");
        put_feed(offer_feed("1.0.0", c.offer));
        auto s = shared_recording();
        run_check(*s);
        auto* a = std::get_if<Available>(&s->status);
        ASSERT_NE(a, nullptr) << c.offer.url;
        EXPECT_EQ(a->version, "1.0.0");
        EXPECT_TRUE(a->note.starts_with(c.note_part)) << a->note;
        EXPECT_FALSE(fs::exists(ctx.update_dir)) << c.offer.url;
    }
}

TEST_F(UpdaterServer, NotReplaceableIsAvailableBeforeDownloading) {
    const std::string archive = "x";
    server_->put("x.zip", archive);
    put_feed(offer_feed("1.0.0", key.signed_asset("1.0.0", server_->url("/x.zip"), test::sha256_hex(archive))));
    auto folder = test::read_only_folder(dir / "app");
    // Only for root does the helper return another folder. The executable must then be a file that
    // exists there, so the refusal is about writing and not about a missing program.
    if (folder != dir / "app") ctx.exe = folder + "/" + test::first_file(folder);
    auto s = shared_recording();
    run_check(*s);
    // Restored before the checks, so that the temporary folder can be removed whatever they find.
    fs::permissions(dir / "app", fs::perms::owner_all);
    EXPECT_EQ(s->status, (UpdateStatus{Available{
                             "1.0.0", fmt::format("Norvalen can't write to {}, so it can't replace itself.", folder)}}));
    // The log is shared by the group, but no other test uses the name x.zip, so any such line
    // would come from this check.
    for (const auto& l : server_->requests()) EXPECT_FALSE(l.starts_with("/x.zip")) << l;
}

TEST_F(UpdaterServer, TwoRequestsGiveTwoChecks) {
    put_feed(R"({"version":"1.0.0-beta.16"})");
    // Pushes the first timed check out of the test's reach, so that the requests counted come from
    // `request_check` alone.
    ctx.first_wait = std::chrono::hours(1);
    auto handle = start(ctx, false, nullptr);
    ASSERT_TRUE(handle.request_check());
    ASSERT_TRUE(handle.request_check());
    // Both requests are made at once, yet they must not be merged into one check.
    ASSERT_TRUE(test::eventually([&] { return feed_requests() == 2; }));
    // The server logs a request before the updater has dealt with the reply, so the count alone
    // doesn't show that the second check is over.
    ASSERT_TRUE(test::eventually([&] { return handle.shared->status_copy() == UpdateStatus{UpToDate{}}; }));
    auto change = handle.take_status_change();
    ASSERT_TRUE(change);
    EXPECT_EQ(change->first, UpdateStatus{UpToDate{}});
    // The second half of the pair is true for a check that was asked for and false for a timed
    // one. Taking the change uses it up, so the next call returns nothing.
    EXPECT_TRUE(change->second);
    EXPECT_FALSE(handle.take_status_change());
    for (const auto& l : server_->requests())
        if (l.starts_with("/" + feed_name)) {
            EXPECT_TRUE(l.ends_with("\tNorvalen/1.0.0-beta.16 (linux-x86_64)")) << l;
        }
}

TEST_F(UpdaterServer, TimedChecksFollowTheAutomaticFlag) {
    put_feed(R"({"version":"1.0.0-beta.16"})");
    ctx.first_wait = std::chrono::milliseconds(50);
    ctx.period = std::chrono::milliseconds(100);
    auto off = start(ctx, false, nullptr);
    // With a first wait of 50 ms and a period of 100 ms, about four checks would fall due in these
    // 400 ms. None may reach the server while the flag is off.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_EQ(feed_requests(), 0u);
    // Set on the running updater, not through a restart: the flag has to be read again at each due
    // time.
    off.shared->automatic.store(true);
    ASSERT_TRUE(test::eventually([&] { return feed_requests() >= 1; }));
    auto change = off.take_status_change();
    ASSERT_TRUE(change);
    EXPECT_FALSE(change->second);
}

TEST_F(UpdaterServer, ReadyIsAnsweredWithoutFetching) {
    cache("1.0.0", "cached");
    ctx.first_wait = std::chrono::hours(1);
    auto handle = start(ctx, true, nullptr);
    // Read right after `start` with no waiting, so the cached version must be taken up before
    // `start` returns.
    EXPECT_EQ(handle.shared->status_copy(), UpdateStatus{Ready{"1.0.0"}});
    // Taken up at start without a change to announce.
    EXPECT_FALSE(handle.take_status_change());
    ASSERT_TRUE(handle.request_check());
    // The status was Ready before and stays Ready, but a user who asks must still get an answer,
    // so the request itself has to produce a change.
    ASSERT_TRUE(test::eventually([&] { return handle.take_status_change().has_value(); }));
    EXPECT_EQ(feed_requests(), 0u);
    EXPECT_EQ(handle.ready_version(), "1.0.0");
}

TEST_F(UpdaterServer, StartupScanKeepsTheNewestAndTheNote) {
    cache("1.0.0", "one");
    cache("1.1.0", "one-one");
    cache("1.0.0-beta.16", "same as running");
    cache("0.9.0", "older");
    test::write_bytes(ctx.update_dir + "/1.2.0/update.zip", "no receipt");
    cache("1.3.0", "tampered");
    test::write_bytes(ctx.update_dir + "/1.3.0/update.zip", "tampered!");
    test::write_bytes(ctx.update_dir + "/stray.txt", "x");
    test::write_bytes(ctx.update_dir + "/feed-123.json", "{}");
    test::write_bytes(ctx.update_dir + "/failed", "1.0.0\nwhy\n");
    // A version folder that is a link: the link goes, its target stays.
    test::write_bytes(dir / "elsewhere/keep.txt", "mine");
    fs::create_directory_symlink(dir / "elsewhere", ctx.update_dir + "/2.0.0");
    ctx.first_wait = std::chrono::hours(1);
    auto handle = start(ctx, true, nullptr);
    EXPECT_EQ(handle.ready_version(), "1.1.0");
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(ctx.update_dir)) left.push_back(e.path().filename().string());
    // Directory order is unspecified, so the names are sorted before they are compared.
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"1.1.0", "failed"}));
    EXPECT_EQ(test::read_bytes(dir / "elsewhere/keep.txt"), "mine");
}

TEST_F(UpdaterServer, AutomationTurnsChecksOff) {
    cache("1.0.0", "one");
    ctx.automation = true;
    // SetUp marks the feed as overridden; the case wanted here is automation without an override.
    ctx.feed_overridden = false;
    ctx.first_wait = std::chrono::milliseconds(10);
    auto handle = start(ctx, true, nullptr);
    EXPECT_FALSE(handle.request_check());
    EXPECT_EQ(handle.shared->status_copy(), UpdateStatus{Idle{}});
    // Far longer than the 10 ms first wait, so a timer that was still running would have shown up
    // as a request.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(feed_requests(), 0u);
    // The cached version is neither taken up nor cleaned away.
    EXPECT_TRUE(fs::exists(ctx.update_dir + "/1.0.0/update.zip"));
}

// The first line is the version and the second the reason. Later lines are dropped, carriage
// returns are cut off and a missing reason becomes "unknown error". Reading uses up the file, even
// an empty one that yields no note, but text that isn't valid UTF-8 is left in place.
TEST(FailureNote, Reading) {
    test::TempDir dir;
    Context ctx;
    ctx.update_dir = dir.path;
    const struct {
        std::string text;
        std::optional<std::pair<std::string, std::string>> note;
        bool stays;
    } cases[] = {
        {"1.0.0\nCached update checksum mismatch\n", std::pair{"1.0.0", "Cached update checksum mismatch"}, false},
        {"1.0.0\r\nwhy\r\nmore\n", std::pair{"1.0.0", "why"}, false},
        {"1.0.0", std::pair{"1.0.0", "unknown error"}, false},
        {"\nwhy\n", std::pair{"", "why"}, false},
        {"", std::nullopt, false},
        {"1.0.0\n\xff\n", std::nullopt, true},
    };
    for (const auto& c : cases) {
        test::write_bytes(dir / "failed", c.text);
        EXPECT_EQ(take_failure_note(ctx), c.note) << c.text;
        EXPECT_EQ(fs::exists(dir / "failed"), c.stays) << c.text;
    }
    // The last case leaves its file behind, so it is deleted here to test the answer when there is
    // none.
    fs::remove(dir / "failed");
    EXPECT_EQ(take_failure_note(ctx), std::nullopt);
}

TEST(CleanupOldExe, DeletesOrGivesUp) {
    test::TempDir dir;
    test::write_bytes(dir / "norvalen.old", "old");
    cleanup_old_exe(dir / "norvalen.old", 3, std::chrono::milliseconds(1));
    EXPECT_FALSE(fs::exists(dir / "norvalen.old"));
    // A folder of that name cannot be deleted as a file: three tries.
    fs::create_directories(dir / "busy.old/x");
    auto t0 = std::chrono::steady_clock::now();
    cleanup_old_exe(dir / "busy.old", 3, std::chrono::milliseconds(30));
    // Three tries with 30 ms each make 90 ms, so the pause follows every failed try, the last one
    // included.
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(90));
    EXPECT_TRUE(fs::exists(dir / "busy.old/x"));
}

TEST(VersionDir, RefusesNonVersionsAndLinks) {
    test::TempDir dir;
    Context ctx;
    ctx.update_dir = dir.path;
    // The folder doesn't exist yet and the v is kept: the name is used as written, not in a
    // normalized form.
    EXPECT_EQ(*version_dir(ctx, "v1.2.3"), dir / "v1.2.3");
    // Several of these would lead out of the update folder if they were simply joined to its path,
    // so the text must be refused before any path is made from it.
    for (const char* bad : {"V1.2.3", "1.2", "01.2.3", "1.2.3 ", "", "1.2.4+/../../x", "1.2.4-a/b", "../1.2.3"})
        EXPECT_EQ(test::error_of(version_dir(ctx, bad)), "Invalid update version") << bad;
    fs::create_directory_symlink(dir.path, dir / "1.2.3");
    EXPECT_EQ(test::error_of(version_dir(ctx, "1.2.3")), "Update folder must not be a symbolic link");
}

TEST(CachedUpdate, EveryRefusal) {
    test::TempDir dir;
    TestKey key;
    Context ctx;
    ctx.update_dir = dir.path;
    ctx.public_key = key.public_b64();
    // Folder name and receipt version are separate so that they can disagree. Each refusal below
    // uses a version folder of its own, so a spoiled one can't affect the next.
    auto cache = [&](const std::string& folder, const std::string& receipt_version, const std::string& bytes) {
        test::write_bytes(dir / (folder + "/update.zip"), bytes);
        Receipt r{receipt_version, key.signed_asset(receipt_version, "https://e/a.zip", test::sha256_hex(bytes))};
        test::write_bytes(dir / (folder + "/receipt.json"), r.to_json());
    };
    cache("v1.2.3", "v1.2.3", "zip");
    auto ok = cached_update(ctx, "v1.2.3");
    ASSERT_TRUE(ok) << ok.error();
    EXPECT_EQ(ok->path, dir / "v1.2.3/update.zip");
    EXPECT_EQ(*sha256_fd(ok->fd), test::sha256_hex("zip"));  // rewound for the unpacking

    // Both name the same version, but the comparison is by text, so the leading v alone is a
    // mismatch.
    cache("1.2.3", "v1.2.3", "zip");
    EXPECT_EQ(test::error_of(cached_update(ctx, "1.2.3")), "Cached update version mismatch");
    cache("1.0.1", "1.0.1", "zip");
    // Same length as before, so a check of the size would miss it and only the checksum can tell.
    test::write_bytes(dir / "1.0.1/update.zip", "zap");
    EXPECT_EQ(test::error_of(cached_update(ctx, "1.0.1")), "Cached update checksum mismatch");
    cache("1.0.2", "1.0.2", "zip");
    fs::remove(dir / "1.0.2/update.zip");
    // The link leads to a file with the very same bytes. The checksum would match, which leaves
    // the link itself as the only reason to refuse.
    fs::create_symlink(dir / "v1.2.3/update.zip", dir / "1.0.2/update.zip");
    EXPECT_EQ(test::error_of(cached_update(ctx, "1.0.2")), "Cached archive must not be a symbolic link");
    cache("1.0.3", "1.0.3", "zip");
    fs::remove(dir / "1.0.3/receipt.json");
    EXPECT_NE(test::error_of(cached_update(ctx, "1.0.3")).find("No such file"), std::string::npos);
    cache("1.0.4", "1.0.4", "zip");
    // Gives a receipt of "zip{} {}", which is not JSON. Only the presence of an error is tested,
    // not its wording.
    test::write_bytes(dir / "1.0.4/receipt.json", test::read_bytes(dir / "1.0.3/update.zip") + "{} {}");
    EXPECT_NE(test::error_of(cached_update(ctx, "1.0.4")), "");
    cache("1.0.5", "1.0.5", "zip");
    Context other = ctx;
    // The files are intact and signed; only the key they are checked against differs.
    other.public_key = TestKey().public_b64();
    EXPECT_EQ(test::error_of(cached_update(other, "1.0.5")), "The update is not signed by the trusted release key");
    cache("1.0.6", "1.0.6", "zip");
    fs::remove(dir / "1.0.6/update.zip");
    EXPECT_NE(test::error_of(cached_update(ctx, "1.0.6")).find("No such file"), std::string::npos);
    EXPECT_EQ(test::error_of(cached_update(ctx, "nope")), "Invalid update version");
}

TEST(BuildDir, TargetWithCacheDirTagOrCMakeCache) {
    test::TempDir dir;
    test::write_bytes(dir / "a/target/CACHEDIR.TAG", "Signature");
    test::write_bytes(dir / "a/target/release/norvalen", "");
    // A folder with the tag's name must not count, so the marker has to be a file.
    fs::create_directories(dir / "b/target/CACHEDIR.TAG");
    test::write_bytes(dir / "b/target/release/norvalen", "");
    test::write_bytes(dir / "c/build/CMakeCache.txt", "");
    test::write_bytes(dir / "c/build/norvalen", "");
    test::write_bytes(dir / "d/bin/norvalen", "");
    // The marker lies one level above the program's own folder, so the search has to climb; in the
    // CMake case it lies right beside the program.
    EXPECT_TRUE(is_inside_build_dir(dir / "a/target/release/norvalen"));
    EXPECT_FALSE(is_inside_build_dir(dir / "b/target/release/norvalen"));
    EXPECT_TRUE(is_inside_build_dir(dir / "c/build/norvalen"));
    EXPECT_FALSE(is_inside_build_dir(dir / "d/bin/norvalen"));
}

}  // namespace
}  // namespace nv::update
