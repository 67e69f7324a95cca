/*
 * Tests text search over a project, first as a direct call and then through the worker thread and
 * its client. A request carries the query, a file index, the edited texts of open documents and a
 * generation number; run_search gives results only while the shared counter still equals that
 * number. On the client side cancel_search moves the counter and marks a search as pending,
 * start_search hands the request to a bounded channel, and poll_results takes back batches of the
 * current generation. The last test compares counts with ripgrep where it is installed.
 */
#include "workspace/search.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <map>
#include <sstream>
#include <thread>

#include "temp_tree.h"

namespace nv {
namespace {

using namespace std::chrono_literals;

// The index is built during this call, so a test must create its files first. The generation keeps
// its default, which the counters started at 0 further down rely on.
SearchRequest request_for(const test::TempTree& t, std::string query, std::map<std::string, std::string> open = {}) {
    SearchRequest r;
    r.query = std::move(query);
    r.root = t.root();
    r.index = std::make_shared<const FileList>(*workspace::index_files(t.root()));
    r.open_texts = std::move(open);
    return r;
}

// The counter starts at the request's own generation and nothing else can reach it, so this search
// is never stale. It uses the default cap.
std::vector<SearchHit> run(const SearchRequest& r) {
    SearchCounter counter{r.generation};
    return search::run_search(r, counter);
}

TEST(project_search, QueriesMatchLiterallyAndCaseSensitively) {
    test::TempTree t;
    t.file("a.rkt", "(define x 1)\n(Define y)\n  defineX define define\n");
    t.file("dots.txt", "a.b\naxb\n");
    struct Case {
        const char* query;
        std::vector<std::pair<unsigned, unsigned>> hits;  // (line, column)
    };
    // Lines and columns count from 0: in "  defineX" the "d" is at column 2, so "ef" is found at
    // column 3.
    const Case cases[] = {
        {"d", {}},                          // one character: no search
        {"ef", {{0, 2}, {1, 2}, {2, 3}}},   // two characters are enough
        {"(define", {{0, 0}}},              // pattern characters are literal
        {"Define", {{1, 1}}},               // case matters
        {"define", {{0, 1}, {2, 2}}},       // one hit per line, at the first match
        {"a.b", {{0, 0}}},                  // a dot matches only a dot
        {"é", {}},                          // one character, however many bytes
    };
    for (const auto& c : cases) {
        std::vector<std::pair<unsigned, unsigned>> got;
        for (const auto& h : run(request_for(t, c.query))) got.emplace_back(h.line, h.column);
        EXPECT_EQ(got, c.hits) << c.query;
    }
}

TEST(project_search, ExtensionsSizesAndEncodings) {
    test::TempTree t;
    for (const char* name : {"a.ss", "b.md", "c.rkt", "d.scm", "e.txt", "f.rktl", "g.rktd", "h.json", "i.toml", "j.scrbl",
                             "k.RKT", "l.rkt.bak", "noext", "m.Md", "sub/n.rkt"})
        t.file(name, "needle\n");
    // "needle\n" is 7 bytes, so this file is exactly 2,000,000 bytes and is still searched. The
    // next one is a single byte larger and is skipped.
    t.file("exact.rkt", std::string(2'000'000 - 7, 'x') + "needle\n");
    t.file("over.rkt", std::string(2'000'001 - 7, 'x') + "needle\n");
    // One invalid UTF-8 sequence excludes the whole file, even though the match stands before it.
    t.file("bad.rkt", "needle \xff\xfe\n");
    std::vector<std::string> files;
    // Each file has one matching line, so the hits double as the list of searched files, in path
    // order.
    for (const auto& h : run(request_for(t, "needle"))) files.push_back(h.path.substr(t.root().size() + 1));
    const std::vector<std::string> want{"a.ss",   "b.md",   "c.rkt",  "d.scm",   "e.txt",    "exact.rkt",
                                        "f.rktl", "g.rktd", "h.json", "i.toml", "j.scrbl", "sub/n.rkt"};
    EXPECT_EQ(files, want);
    // A name that is nothing but ".rkt" has no extension, and a dot in a folder name does not
    // count.
    EXPECT_FALSE(search::searched_extension("/p/.rkt"));
    EXPECT_FALSE(search::searched_extension("/p.rkt/x"));
}

TEST(project_search, LinesColumnsAndLineBreaks) {
    test::TempTree t;
    t.file("crlf.rkt", "one\r\ntwo ab\r\n\r\nab\r\nlast ab");
    t.file("u.rkt", "é; ab é\nxx\n");
    auto hits = run(request_for(t, "ab"));
    ASSERT_EQ(hits.size(), 4u);
    EXPECT_EQ(hits[0], (SearchHit{t.path("crlf.rkt"), "two ab", 1, 4, 2}));
    EXPECT_EQ(hits[1], (SearchHit{t.path("crlf.rkt"), "ab", 3, 0, 2}));
    EXPECT_EQ(hits[2], (SearchHit{t.path("crlf.rkt"), "last ab", 4, 5, 2}));
    // "é" takes two bytes but one column, so "ab" is at column 3 and not at byte offset 4.
    EXPECT_EQ(hits[3], (SearchHit{t.path("u.rkt"), "é; ab é", 0, 3, 2}));
    // Columns and lengths count characters.
    hits = run(request_for(t, "b é"));
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].column, 4u);
    EXPECT_EQ(hits[0].length, 3u);
    // The "\r" of a line break is not part of the line.
    EXPECT_TRUE(run(request_for(t, "ab\r")).empty());
    EXPECT_TRUE(run(request_for(t, "two\nab")).empty());
}

TEST(project_search, OpenDocumentsAreSearchedAsEdited) {
    test::TempTree t;
    test::TempTree outside;
    t.file("a.rkt", "old text\n");
    t.file("b.rkt", "keep old\n");
    // The key spells the path with "//./", so it has to be normalized before it can replace a.rkt
    // from the index.
    const std::map<std::string, std::string> open{{t.root() + "//./a.rkt", "new\nold edited\n"},
                                                  {outside.path("far.rkt"), "old far\n"},
                                                  {outside.path("far.png"), "old png\n"}};
    // The same file named two ways is searched once, in its edited form;
    // the outside document takes part, its picture does not.
    std::map<std::string, std::pair<std::string, unsigned>> got;
    for (const auto& h : run(request_for(t, "old", open))) got[h.path] = {h.line_text, h.line};
    const std::map<std::string, std::pair<std::string, unsigned>> want{{t.path("a.rkt"), {"old edited", 1}},
                                                                       {t.path("b.rkt"), {"keep old", 0}},
                                                                       {outside.path("far.rkt"), {"old far", 0}}};
    EXPECT_EQ(got, want);

    // With no folder open only the open documents take part.
    SearchRequest r = request_for(t, "old", open);
    // The index still lists b.rkt, but without a root it is not used: the two hits come from the
    // open a.rkt and far.rkt.
    r.root.reset();
    EXPECT_EQ(run(r).size(), 2u);
}

TEST(project_search, StopsAtTheCapInPathAndLineOrder) {
    test::TempTree t;
    std::string text;
    for (int i = 0; i < 1000; ++i) text += "hit\n";
    for (const char* name : {"b.rkt", "a/z.rkt", "c.rkt"}) t.file(name, text);
    const auto hits = run(request_for(t, "hit"));
    // The default cap is 2000: a/z.rkt and b.rkt supply 1000 hits each, so c.rkt gives none.
    ASSERT_EQ(hits.size(), 2000u);
    EXPECT_EQ(hits.front().path, t.path("a/z.rkt"));
    EXPECT_EQ(hits[1000].path, t.path("b.rkt"));
    EXPECT_EQ(hits[1000].line, 0u);
    EXPECT_EQ(hits.back().path, t.path("b.rkt"));
    EXPECT_EQ(hits.back().line, 999u);
    SearchCounter counter{0};
    // A cap of 0 means no limit.
    EXPECT_EQ(search::run_search(request_for(t, "hit"), counter, 0).size(), 3000u);
}

// Files are scanned by several threads at once: the hits still come in path
// and line order, and the cap cuts them where one thread walking the files
// would, also when a later file finishes first.
TEST(project_search, ManyFilesKeepOrderAndCapAcrossThreads) {
    test::TempTree t;
    std::vector<std::pair<std::string, int>> files;  // in path order
    for (int f = 0; f < 60; ++f) {
        char name[32];  // room for any int, so no truncation is possible
        // Two digits with a leading zero make the text order of the names equal to the order of f.
        std::snprintf(name, sizeof name, "f%02d.rkt", f);
        // Uneven counts, zero for f00, let the caps fall inside files. The files up to f12 hold
        // 126 hits together, so a cap of 137 ends 11 hits into the 21 of f13.
        const int n = (f * 37) % 23;
        // Early files are large, so later ones tend to finish first.
        std::string text(f < 4 ? 1'500'000 : 10, ' ');
        text += "\n";
        for (int l = 0; l < n; ++l) text += "x hit " + std::to_string(l) + "\n";
        t.file(name, text);
        files.emplace_back(t.path(name), n);
    }
    std::vector<std::pair<std::string, unsigned>> expected;
    for (const auto& [path, n] : files)
        for (int l = 0; l < n; ++l) expected.emplace_back(path, static_cast<unsigned>(l + 1));
    // No limit, the smallest cap, one that cuts inside a file, and one equal to the total, which
    // must cut nothing.
    for (const std::size_t cap : {std::size_t{0}, std::size_t{1}, std::size_t{137}, expected.size()}) {
        SearchCounter counter{0};
        const auto hits = search::run_search(request_for(t, "hit"), counter, cap);
        const std::size_t want = cap == 0 ? expected.size() : cap;
        ASSERT_EQ(hits.size(), want) << cap;
        for (std::size_t k = 0; k < want; ++k) {
            ASSERT_EQ(hits[k].path, expected[k].first) << cap << " " << k;
            ASSERT_EQ(hits[k].line, expected[k].second) << cap << " " << k;
            ASSERT_EQ(hits[k].column, 2u);
        }
    }
}

// Moving the counter while the threads are busy gives nothing, never part
// of the result.
TEST(project_search, CancelledMidSearchGivesNothingPartial) {
    test::TempTree t;
    std::string text;
    for (int l = 0; l < 20'000; ++l) text += "(hit)\n";
    for (int f = 0; f < 40; ++f) t.file("f" + std::to_string(f) + ".rkt", text);
    const SearchRequest r = request_for(t, "hit");
    // The uncancelled run gives the full count, 40 files of 20,000 lines, that the cancelled runs
    // are measured against.
    SearchCounter whole{0};
    const std::size_t all = search::run_search(r, whole, 0).size();
    ASSERT_EQ(all, 800'000u);
    for (int delay_us : {0, 200, 2000}) {
        SearchCounter counter{0};
        std::thread mover([&] {
            std::this_thread::sleep_for(std::chrono::microseconds(delay_us));
            counter.fetch_add(1);
        });
        const std::size_t got = search::run_search(r, counter, 0).size();
        // The counter lives in this loop pass, so the thread that changes it must end first.
        mover.join();
        // Both outcomes are valid, since the search may finish before the counter moves. Any count
        // in between would be a partial result.
        EXPECT_TRUE(got == 0 || got == all) << delay_us << ": " << got;
    }
}

TEST(project_search, StaleSearchReturnsNothing) {
    test::TempTree t;
    t.file("a.rkt", "ab\n");
    SearchRequest r = request_for(t, "ab");
    r.generation = 4;
    SearchCounter moved{5};
    EXPECT_TRUE(search::run_search(r, moved).empty());
    SearchCounter current{4};
    EXPECT_EQ(search::run_search(r, current).size(), 1u);
}

TEST(project_search, FifoInTheIndexIsSkippedWithoutWaiting) {
    test::TempTree t;
    t.file("a.rkt", "ab\n");
    ASSERT_EQ(::mkfifo(t.path("x.rkt").c_str(), 0644), 0);
    SearchRequest r = request_for(t, "ab");
    // The index holds only regular files; a stale index may still name it.
    auto index = *r.index;
    // The shared index is const, so a copy is extended. "x.rkt" sorts after "a.rkt", so the list
    // stays in path order.
    index.push_back("x.rkt");
    r.index = std::make_shared<const FileList>(index);
    std::vector<SearchHit> hits;
    std::thread worker([&] { hits = run(r); });
    worker.join();  // a blocking open would hang here
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].path, t.path("a.rkt"));
}

// ---- the worker and its client ----

struct RepaintLog {
    // Guards both fields, since the callbacks may run on the worker thread while the test reads
    // them.
    std::mutex mu;
    int now = 0;
    std::vector<std::chrono::milliseconds> later;
    // The callbacks hold a pointer to this object, so it must outlive whatever keeps the
    // Repainter.
    Repainter repainter() {
        return Repainter{[this] {
                             std::lock_guard l(mu);
                             ++now;
                         },
                         [this](std::chrono::milliseconds d) {
                             std::lock_guard l(mu);
                             later.push_back(d);
                         }};
    }
};

// Polls for about five seconds, then returns nullopt, so a worker that never answers fails the
// test instead of hanging it.
std::optional<std::vector<SearchHit>> wait_for_results(SearchClient& c) {
    for (int i = 0; i < 500; ++i) {
        if (auto r = search::poll_results(c)) return r;
        std::this_thread::sleep_for(10ms);
    }
    return std::nullopt;
}

TEST(search_worker, OnlyTheLastSearchIsShown) {
    test::TempTree t;
    t.file("a.rkt", "alpha\nbeta\n");
    auto index = std::make_shared<const FileList>(*workspace::index_files(t.root()));
    // Declared before the client so that it is destroyed after it, because requests carry
    // callbacks into this log.
    RepaintLog log;
    SearchClient c = search::spawn_search_worker();
    EXPECT_FALSE(c.pending);
    for (const char* q : {"al", "alp", "be"}) {
        // Comes before each new search: it makes the earlier generation stale and sets pending,
        // which start_search clears once the channel takes the request.
        search::cancel_search(c);
        EXPECT_TRUE(c.pending);
        // Earlier requests may be refused while the worker is busy: the
        // panel offers again on a later frame.
        for (int i = 0; i < 500 && c.pending; ++i) {
            search::start_search(c, q, t.root(), index, {}, log.repainter());
            if (c.pending) std::this_thread::sleep_for(1ms);
        }
        ASSERT_FALSE(c.pending);
    }
    auto hits = wait_for_results(c);
    ASSERT_TRUE(hits);
    ASSERT_EQ(hits->size(), 1u);
    // Only "be" matches "beta", so a late batch from "al" or "alp" would show up here as "alpha".
    EXPECT_EQ((*hits)[0].line_text, "beta");
    // Leaves time for a leftover batch to arrive before checking that none is returned.
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(search::poll_results(c));

    // A search without hits still answers, with an empty list.
    search::cancel_search(c);
    search::start_search(c, "zz", t.root(), index, {}, log.repainter());
    hits = wait_for_results(c);
    ASSERT_TRUE(hits);
    EXPECT_TRUE(hits->empty());
    std::lock_guard l(log.mu);
    EXPECT_GE(log.now, 1);
}

TEST(search_worker, FullRequestChannelKeepsThePendingSearch) {
    // A client without a worker: the channel holds what it is given.
    SearchClient c;
    // With room for one request and nobody receiving, the second send is certain to be refused.
    c.requests = std::make_shared<HandoffChannel<SearchRequest>>(1);
    c.results = std::make_shared<HandoffChannel<SearchBatch>>(1);
    c.generation = std::make_shared<SearchCounter>(0);
    RepaintLog log;
    search::cancel_search(c);
    search::start_search(c, "ab", std::nullopt, nullptr, {}, log.repainter());
    EXPECT_FALSE(c.pending);
    search::cancel_search(c);
    search::start_search(c, "abc", std::nullopt, nullptr, {}, log.repainter());
    // The refused search stays pending and asks for a repaint in 25 ms, which gives the caller
    // another frame to offer it again.
    EXPECT_TRUE(c.pending);
    ASSERT_EQ(log.later.size(), 1u);
    EXPECT_EQ(log.later[0], 25ms);
    auto waiting = c.requests->try_recv();
    ASSERT_TRUE(waiting);
    EXPECT_EQ(waiting->query, "ab");
    // Each cancel_search adds one to the counter and start_search copies its value, so "ab"
    // carries 1. Offering "abc" again does not move the counter, which is why it arrives with 2.
    EXPECT_EQ(waiting->generation, 1u);
    search::start_search(c, "abc", std::nullopt, nullptr, {}, log.repainter());
    EXPECT_FALSE(c.pending);
    EXPECT_EQ(c.requests->try_recv()->generation, 2u);

    // A closed channel refuses the same way.
    c.requests->close();
    search::cancel_search(c);
    search::start_search(c, "ab", std::nullopt, nullptr, {}, log.repainter());
    EXPECT_TRUE(c.pending);
}

TEST(search_worker, PollKeepsTheLatestCurrentBatch) {
    SearchClient c;
    c.requests = std::make_shared<HandoffChannel<SearchRequest>>(1);
    c.results = std::make_shared<HandoffChannel<SearchBatch>>(2);
    c.generation = std::make_shared<SearchCounter>(3);
    auto batch = [](uint64_t g, std::string text) { return SearchBatch{g, {SearchHit{"/p.rkt", std::move(text), 0, 0, 2}}}; };
    ASSERT_EQ(c.results->try_send(batch(3, "first")), SendResult::sent);
    ASSERT_EQ(c.results->try_send(batch(3, "second")), SendResult::sent);
    // One poll empties the channel and returns the newer of the two batches, so the next poll
    // finds nothing.
    auto hits = search::poll_results(c);
    ASSERT_TRUE(hits);
    EXPECT_EQ((*hits)[0].line_text, "second");
    EXPECT_FALSE(search::poll_results(c));

    // A batch made before the newest cancel is never returned.
    ASSERT_EQ(c.results->try_send(batch(3, "old")), SendResult::sent);
    // Moves the counter without cancel_search, leaving the old batch in the channel for
    // poll_results itself to reject.
    c.generation->fetch_add(1);
    EXPECT_FALSE(search::poll_results(c));
    ASSERT_EQ(c.results->try_send(batch(3, "late")), SendResult::sent);
    search::cancel_search(c);
    // cancel_search also empties the result channel, so stale batches do not take up room there.
    EXPECT_EQ(c.results->size(), 0u);
}

TEST(search_worker, WorkerEndsWhenTheClientIsDropped) {
    auto requests = std::make_shared<HandoffChannel<SearchRequest>>(1);
    auto results = std::make_shared<HandoffChannel<SearchBatch>>(1);
    auto counter = std::make_shared<SearchCounter>(0);
    std::thread worker(search::search_thread, requests, results, counter);
    // A finished batch nobody takes: the worker waits on the full channel.
    ASSERT_EQ(results->try_send(SearchBatch{}), SendResult::sent);
    SearchRequest r;
    r.query = "ab";
    r.open_texts = {{"/x.rkt", "ab\n"}};
    ASSERT_EQ(requests->try_send(std::move(r)), SendResult::sent);
    // Gives the worker time to finish the search and block on sending its result.
    std::this_thread::sleep_for(20ms);
    requests->close();
    // Closing the results releases the blocked send, and closing the requests ends the wait for
    // more work. If the worker stayed blocked, join would not return.
    results->close();
    worker.join();
}

// Per-file counts against ripgrep on a generated tree, less what the search
// skips on purpose (invalid UTF-8, files over the limit).
TEST(project_search, CountsEqualRipgrep) {
    if (std::system("rg --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "ripgrep is not installed";
    test::TempTree t;
    const std::array<const char*, 4> words{"define", "(define", "lambda", "x"};
    unsigned seed = 7;
    // A small generator of its own keeps the tree the same on each run. Unsigned overflow wraps by
    // definition, and the upper bits are used because the low bits of such a generator repeat
    // quickly.
    auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7fff; };
    for (int f = 0; f < 60; ++f) {
        std::string text;
        const int lines = static_cast<int>(next() % 200);
        for (int l = 0; l < lines; ++l) {
            const int n = static_cast<int>(next() % 6);
            for (int w = 0; w < n; ++w) text += std::string(words[next() % words.size()]) + (next() % 3 ? " " : "é");
            text += next() % 5 ? "\n" : "\r\n";
        }
        // ".RKT" and ".c" are not searched, so a third of the files must be absent from both
        // counts.
        const char* exts[] = {".rkt", ".md", ".scrbl", ".RKT", ".c", ".json"};
        t.file("d" + std::to_string(f % 7) + "/f" + std::to_string(f) + exts[f % 6], text);
    }
    t.file("bad.rkt", "(define \xff\n");
    t.file(".hidden/h.rkt", "(define\n");
    t.file("compiled/c.rkt", "(define\n");
    // -c counts matching lines, which equals one hit per line, and -F takes "(define" literally.
    // The added type repeats the searched extensions. Ripgrep skips hidden folders by itself, but
    // compiled and bad.rkt have to be excluded by hand.
    const std::string cmd = "cd '" + t.root() +
                            "' && rg -c -F --type-add 'nv:*.{ss,md,rkt,scm,txt,rktl,rktd,json,toml,scrbl}' -t nv "
                            "-g '!compiled' -g '!bad.rkt' '(define' .";
    std::map<std::string, unsigned> want;
    FILE* p = ::popen(cmd.c_str(), "r");
    ASSERT_TRUE(p);
    char buf[4096];
    while (std::fgets(buf, sizeof buf, p)) {
        std::string line = buf;
        const auto colon = line.rfind(':');
        // A line looks like "./d0/f0.rkt:12". The last colon separates the count, and dropping the
        // first two characters removes "./".
        want[t.root() + "/" + line.substr(2, colon - 2)] = static_cast<unsigned>(std::stoul(line.substr(colon + 1)));
    }
    ::pclose(p);
    // Two empty maps would compare equal, so this makes sure ripgrep really found files.
    ASSERT_GT(want.size(), 10u);
    std::map<std::string, unsigned> got;
    SearchCounter counter{0};
    // Runs without a cap, since a cut list would make the last counts too small.
    for (const auto& h : search::run_search(request_for(t, "(define"), counter, 0)) ++got[h.path];
    EXPECT_EQ(got, want);
}

}  // namespace
}  // namespace nv
