#include "workspace/search.h"

#include <algorithm>
#include <cstring>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "platform/fs.h"
#include "util/utf8.h"

namespace nv {

SearchClient& SearchClient::operator=(SearchClient&& other) noexcept {
    if (this != &other) {
        release();
        requests = std::move(other.requests);
        results = std::move(other.results);
        generation = std::move(other.generation);
        pending = other.pending;
    }
    return *this;
}

SearchClient::~SearchClient() { release(); }

void SearchClient::release() {
    if (requests) requests->close();
    if (results) results->close();
}

}  // namespace nv

namespace nv::search {

namespace {

constexpr std::string_view kExtensions[] = {"ss", "md", "rkt", "scm", "txt", "rktl", "rktd", "json", "toml", "scrbl"};

bool stale(const SearchCounter& counter, uint64_t generation) {
    return counter.load(std::memory_order_relaxed) != generation;
}

std::optional<std::string> read_candidate(const std::string& path) {
    // Refuses FIFOs, devices and links without waiting, files over the
    // limit by their size, and files that grew past it while being read.
    auto text = platform::read_regular_file(path, kMaxFileBytes);
    if (!text) return std::nullopt;
    return std::move(*text);
}

}  // namespace

bool searched_extension(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return false;
    const std::string_view ext = name.substr(dot + 1);
    return std::ranges::find(kExtensions, ext) != std::end(kExtensions);
}

std::vector<std::string> collect_candidates(const SearchRequest& request) {
    std::vector<std::pair<std::string, std::string>> keyed;  // (key, path)
    if (request.root && request.index) {
        std::string prefix = *request.root;
        if (prefix.empty() || prefix.back() != '/') prefix.push_back('/');
        keyed.reserve(request.index->size() + request.open_texts.size());
        for (const auto& rel : *request.index) {
            // Index paths come from the walk already in key form.
            std::string path = prefix + rel;
            keyed.emplace_back(path, path);
        }
    }
    for (const auto& [path, text] : request.open_texts) keyed.emplace_back(workspace::path_key(path), path);
    std::ranges::stable_sort(keyed, [](const auto& a, const auto& b) { return workspace::path_less(a.first, b.first); });
    auto same = std::ranges::unique(keyed, [](const auto& a, const auto& b) { return a.first == b.first; });
    keyed.erase(same.begin(), same.end());
    std::vector<std::string> out;
    out.reserve(keyed.size());
    for (auto& [key, path] : keyed) out.push_back(std::move(path));
    return out;
}

namespace {

// The hits of one file's text, at most `limit` (0: no cap); false when the
// counter moved away from `gen` meanwhile.
bool scan_text(const std::string& path, std::string_view t, const std::string& query, unsigned query_chars,
               const SearchCounter& counter, uint64_t gen, std::size_t limit, std::vector<SearchHit>& hits) {
    // A literal needle in valid UTF-8 can only match on character
    // boundaries, so a byte search finds exactly the leftmost match of
    // each line. Lines are walked from match to match; the counter is
    // read at every matching line.
    std::size_t from = 0;     // where the next find starts
    std::size_t counted = 0;  // lines before `counted_at` are numbered
    std::size_t counted_at = 0;
    while (from < t.size()) {
        if (stale(counter, gen)) return false;
        const void* found = ::memmem(t.data() + from, t.size() - from, query.data(), query.size());
        if (!found) break;
        const std::size_t pos = static_cast<const char*>(found) - t.data();
        const std::size_t nl_before = pos == 0 ? std::string_view::npos : t.rfind('\n', pos - 1);
        const std::size_t line_start = nl_before == std::string_view::npos ? 0 : nl_before + 1;
        std::size_t line_end = t.find('\n', pos);
        const std::size_t next_line = line_end == std::string_view::npos ? t.size() : line_end + 1;
        if (line_end == std::string_view::npos) line_end = t.size();
        std::size_t content_end = line_end;
        if (line_end < t.size() && content_end > line_start && t[content_end - 1] == '\r') --content_end;
        if (pos + query.size() > content_end) {
            // The match ran into the line's "\r\n": look further along.
            from = pos + 1;
            continue;
        }
        counted += static_cast<std::size_t>(std::count(t.begin() + counted_at, t.begin() + line_start, '\n'));
        counted_at = line_start;
        const std::string_view line = t.substr(line_start, content_end - line_start);
        hits.push_back(SearchHit{path, std::string(line), static_cast<unsigned>(counted),
                                 static_cast<unsigned>(utf8::count_chars(line.substr(0, pos - line_start))),
                                 query_chars});
        if (limit != 0 && hits.size() >= limit) return true;
        from = next_line;
    }
    return true;
}

// How many threads share one search: one per core, at most eight.
std::size_t pool_size(std::size_t files) {
    const std::size_t cores = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 8);
    return std::clamp<std::size_t>(files, 1, cores);
}

}  // namespace

// Files are claimed in path order by a pool of threads and each file's hits
// kept in its slot; a thread always finishes the file it claimed, so the
// claimed files are a prefix of the list and their slots, joined in order
// and cut at the cap, are what a single thread walking the files would
// give. Once the finished files hold the cap between them, every file not
// yet claimed comes after those hits and no more are claimed, which also
// bounds what the slots hold.
std::vector<SearchHit> run_search(const SearchRequest& request, const SearchCounter& counter, std::size_t max_hits) {
    const uint64_t gen = request.generation;
    const std::string& query = request.query;
    if (!utf8::valid(query) || utf8::count_chars(query) < kMinQueryChars) return {};
    // A line never holds its own break, so such a query matches nothing.
    if (query.find('\n') != std::string::npos) return {};
    const auto query_chars = static_cast<unsigned>(utf8::count_chars(query));

    std::unordered_map<std::string, const std::string*> open;
    for (const auto& [path, text] : request.open_texts) open.emplace(workspace::path_key(path), &text);

    std::vector<std::string> files = collect_candidates(request);
    std::erase_if(files, [](const std::string& path) { return !searched_extension(path); });
    const std::size_t n = files.size();

    std::vector<std::vector<SearchHit>> slots(n);
    std::atomic<std::size_t> next{0};
    std::atomic<bool> stop{false};
    std::atomic<bool> went_stale{false};
    std::atomic<std::size_t> held{0};  // hits in finished slots

    auto work = [&] {
        for (;;) {
            if (stop.load(std::memory_order_relaxed)) return;
            if (stale(counter, gen)) {
                went_stale = true;
                stop = true;
                return;
            }
            const std::size_t i = next.fetch_add(1, std::memory_order_relaxed);
            if (i >= n) return;
            const std::string& path = files[i];
            std::vector<SearchHit> hits;
            std::optional<std::string> owned;
            const std::string* text = nullptr;
            if (auto it = open.find(workspace::path_key(path)); it != open.end()) {
                text = it->second;
            } else {
                owned = read_candidate(path);
                if (owned && utf8::valid(*owned)) text = &*owned;
            }
            if (text && !scan_text(path, *text, query, query_chars, counter, gen, max_hits, hits)) {
                went_stale = true;
                stop = true;
                return;
            }
            const std::size_t found = hits.size();
            slots[i] = std::move(hits);
            if (max_hits != 0 && held.fetch_add(found) + found >= max_hits) stop = true;
        }
    };

    {
        std::vector<std::jthread> helpers;
        const std::size_t wanted = pool_size(n);
        for (std::size_t k = 1; k < wanted; ++k) {
            try {
                helpers.emplace_back(work);
            } catch (const std::system_error&) {
                break;  // fewer threads: the calling one still does the rest
            }
        }
        work();
    }
    if (went_stale) return {};

    std::vector<SearchHit> hits;
    const std::size_t claimed = std::min(next.load(), n);
    for (std::size_t i = 0; i < claimed; ++i) {
        for (SearchHit& h : slots[i]) {
            if (max_hits != 0 && hits.size() >= max_hits) return hits;
            hits.push_back(std::move(h));
        }
    }
    return hits;
}

void search_thread(std::shared_ptr<HandoffChannel<SearchRequest>> requests,
                   std::shared_ptr<HandoffChannel<SearchBatch>> results, std::shared_ptr<SearchCounter> counter) {
    for (;;) {
        std::optional<SearchRequest> request = requests->recv();
        if (!request) return;
        if (counter->load() != request->generation) continue;
        std::vector<SearchHit> hits = run_search(*request, *counter);
        if (counter->load() != request->generation) continue;
        if (!results->send(SearchBatch{request->generation, std::move(hits)})) return;
        request->context.request();
    }
}

SearchClient spawn_search_worker() {
    SearchClient client;
    client.requests = std::make_shared<HandoffChannel<SearchRequest>>(1);
    client.results = std::make_shared<HandoffChannel<SearchBatch>>(1);
    client.generation = std::make_shared<SearchCounter>(0);
    try {
        std::thread(search_thread, client.requests, client.results, client.generation).detach();
    } catch (const std::system_error&) {
        // No worker: offers keep failing and search shows nothing, which
        // the rest of the program does not depend on.
        client.requests->close();
    }
    return client;
}

void cancel_search(SearchClient& client) {
    client.generation->fetch_add(1);
    client.pending = true;
    while (client.results->try_recv()) {
    }
}

void start_search(SearchClient& client, std::string query, std::optional<std::string> root,
                  std::shared_ptr<const FileList> index, std::map<std::string, std::string> open_texts,
                  Repainter context) {
    SearchRequest request{std::move(query), std::move(root), std::move(index), std::move(open_texts), context,
                          client.generation->load()};
    if (client.requests->try_send(std::move(request)) == SendResult::sent) {
        client.pending = false;
        return;
    }
    context.request_after(kRetryDelay);
}

std::optional<std::vector<SearchHit>> poll_results(SearchClient& client) {
    std::optional<std::vector<SearchHit>> newest;
    while (auto batch = client.results->try_recv())
        if (batch->generation == client.generation->load()) newest = std::move(batch->hits);
    return newest;
}

}  // namespace nv::search
