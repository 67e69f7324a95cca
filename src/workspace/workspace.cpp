/*
 * Keeps a project's file tree and its sorted file index in step with the disk, split between the
 * owner of the Workspace and one detached index thread. Watcher events pass through
 * forward_fs_event into a bounded channel; poll_changes drains it, drops stale listings and, once
 * changes settle, raises the generation and wakes the thread. The thread then walks the folder
 * again, publishes a new immutable list under a mutex and asks for a repaint. Both sides hold the
 * cells, wake signal and channel by shared pointer, so the thread may outlive its Workspace and
 * ends when it sees alive turn false.
 */
#include "workspace/workspace.h"

#include <algorithm>
#include <thread>

#include <fmt/format.h>

#include "platform/dir.h"
#include "platform/fs.h"
#include "util/utf8.h"

namespace nv::workspace {

namespace {

constexpr auto kWait = std::chrono::milliseconds(250);
constexpr auto kDebounce = std::chrono::milliseconds(150);
// Bounds the work of one poll_changes call, so a steady stream of events cannot hold up a frame.
constexpr std::size_t kMaxPollEvents = 256;
constexpr std::size_t kMaxWatcherErrors = 8;

// The views point into p, so its storage must outlive the result. "/a//./b/" gives "a" and "b";
// ".." is kept as an ordinary component.
std::vector<std::string_view> components(std::string_view p) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i <= p.size()) {
        std::size_t j = p.find('/', i);
        if (j == std::string_view::npos) j = p.size();
        std::string_view c = p.substr(i, j - i);
        if (!c.empty() && c != ".") out.push_back(c);
        i = j + 1;
    }
    return out;
}

std::string lossy(std::string_view s) {
    return utf8::valid(s) ? std::string(s) : utf8::encode(utf8::decode(s));
}

}  // namespace

// "a//b/./" becomes "a/b" and "/" stays "/", while "" and "." both become "". Since ".." is not
// resolved, "a/../b" and "b" have different keys.
std::string path_key(std::string_view path) {
    std::string out;
    bool absolute = path.starts_with('/');
    for (auto c : components(path)) {
        if (!out.empty() || absolute) out += '/';
        out += c;
    }
    if (out.empty() && absolute) out.push_back('/');
    return out;
}

// Whole components are compared, so "/a/b" contains "/a/b/c" but not "/a/bc". An absolute and a
// relative path never match.
bool path_within(std::string_view root, std::string_view path) {
    if (root.starts_with('/') != path.starts_with('/')) return false;
    auto r = components(root);
    auto p = components(path);
    // The size test must come first: std::equal reads as many elements from p as r holds.
    return p.size() >= r.size() && std::equal(r.begin(), r.end(), p.begin());
}

bool path_change_matters(std::string_view root, std::string_view path) {
    if (!path_within(root, path)) return false;
    auto r = components(root);
    auto p = components(path);
    // Starts below the root, so a project that itself lies inside a folder with an ignored name
    // still gets its changes.
    for (std::size_t i = r.size(); i < p.size(); ++i) {
        std::string c = lossy(p[i]);
        if (is_ignored_dir_name(c)) return false;
        if (c.find(".norvalen-") != std::string::npos && c.ends_with(".tmp")) return false;
    }
    return true;
}

bool keep_index_entry(const WalkItem& item) {
    if (item.depth == 0) return true;
    std::string n = platform::file_name(item.path);
    return !is_ignored_dir_name(lossy(n.empty() ? item.path : n));
}

// Comparing by component keeps a folder's contents together: "a/b" sorts before "a-b" because "a"
// is less than "a-b", although '-' comes before '/' in plain byte order.
bool path_less(std::string_view a, std::string_view b) {
    std::size_t i = 0, j = 0;
    for (;;) {
        bool a_end = i >= a.size(), b_end = j >= b.size();
        // With all earlier components equal, the path that ends first is less; two that end
        // together are equal and give false, as sorting requires.
        if (a_end || b_end) return a_end && !b_end;
        std::size_t ie = a.find('/', i), je = b.find('/', j);
        if (ie == std::string_view::npos) ie = a.size();
        if (je == std::string_view::npos) je = b.size();
        int c = a.substr(i, ie - i).compare(b.substr(j, je - j));
        if (c != 0) return c < 0;
        i = ie + 1;
        j = je + 1;
    }
}

// cancelled is asked once per visited item. An abandoned walk returns before `truncated` is
// written, so the caller's value is then unchanged.
std::optional<FileList> index_files(const std::string& root, const std::function<bool()>& cancelled, bool* truncated,
                                    std::size_t max_files) {
    FileList list;
    bool abandoned = false;
    bool cut = false;
    WalkOptions opt;
    opt.skip_hidden = true;
    opt.git_global_excludes = true;
    opt.filter = keep_index_entry;
    std::string prefix = root;
    if (prefix.empty() || prefix.back() != '/') prefix.push_back('/');
    walk(root, opt, [&](const WalkItem& item) {
        if (cancelled && cancelled()) {
            abandoned = true;
            return false;
        }
        if (item.type != platform::EntryType::file) return true;
        if (!item.path.starts_with(prefix)) return true;
        // One file past the cap tells a full folder from one exactly at it.
        if (list.size() >= max_files) {
            cut = true;
            return false;
        }
        list.push_back(item.path.substr(prefix.size()));
        return true;
    });
    if (abandoned) return std::nullopt;
    if (truncated) *truncated = cut;
    // The cap was applied in walk order, so sorting only arranges the files already chosen.
    std::stable_sort(list.begin(), list.end(), [](const std::string& x, const std::string& y) { return path_less(x, y); });
    return list;
}

void forward_fs_event(const FsEventResult& result, const ForwardContext& ctx) {
    if (!result) {
        std::lock_guard lock(ctx.cells->errors_mu);
        if (ctx.cells->errors.size() < kMaxWatcherErrors) ctx.cells->errors.push_back("File watcher: " + result.error());
    } else {
        FsEvent e = *result;
        // Dropped before the repaint request below, so mere reads of project files cause no new
        // frames.
        if ((e.kind == FsEventKind::access || e.kind == FsEventKind::other) && !e.rescan) return;
        std::erase_if(e.paths, [&](const std::string& p) { return !path_change_matters(ctx.root, p); });
        // A rescan or an event of kind any goes on even without paths, because poll_changes
        // answers it by clearing the whole listing cache.
        if (e.paths.empty() && !e.rescan && e.kind != FsEventKind::any) return;
        // The flag stands in for the event that was not sent: poll_changes then clears every
        // listing and schedules a re-index, so the details of the lost event are not needed.
        if (ctx.events->try_send(std::move(e)) != SendResult::sent) ctx.cells->events_overflowed.store(true);
    }
    // Only the first event since the last poll asks for a frame; poll_changes resets the flag.
    if (!ctx.cells->repaint_pending.exchange(true)) ctx.repainter.request();
}

namespace {

enum class WalkEnd { published, abandoned };

WalkEnd index_walk(const IndexThreadArgs& a, uint64_t g) {
    WorkspaceCells& c = *a.cells;
    auto cancelled = [&] { return !c.alive.load() || !c.active.load() || c.generation.load() != g; };
    bool truncated = false;
    auto list = index_files(a.root, cancelled, &truncated);
    // Asked again because the generation can move on after the last item, while the list is being
    // sorted.
    if (!list || cancelled()) return WalkEnd::abandoned;
    auto shared = std::make_shared<const FileList>(std::move(*list));
    {
        // Only the pointer is swapped under the lock. Readers that took a snapshot earlier keep
        // the old list alive and unchanged.
        std::lock_guard lock(c.files_mu);
        c.files = std::move(shared);
        c.files_truncated.store(truncated);
    }
    // Raised after the list is in place, so whoever sees the new revision finds that list or a
    // later one.
    c.index_revision.fetch_add(1);
    a.repainter.request();
    return WalkEnd::published;
}

}  // namespace

void index_thread(IndexThreadArgs a) {
    WorkspaceCells& c = *a.cells;
    std::unique_ptr<Watcher> watcher;
    bool watch_attempted = false;
    // The generation starts at 1, so 0 makes the first active pass build an index.
    uint64_t published = 0;
    for (;;) {
        if (!c.alive.load()) return;
        if (!c.active.load()) {
            watcher.reset();
            watch_attempted = false;
            a.wake->wait_for(kWait);
            continue;
        }
        if (!watcher && !watch_attempted) {
            // Set before the attempt, so a failed watch is reported once and not retried on every
            // pass; only going inactive clears it.
            watch_attempted = true;
            ForwardContext ctx{a.root, a.events, a.cells, a.repainter};
            auto w = Watcher::create([ctx](const FsEventResult& r) { forward_fs_event(r, ctx); },
                                     [](std::string_view n) { return is_ignored_dir_name(n); });
            Status st = w ? (*w)->watch_recursive(a.root) : Status(std::unexpected(w.error()));
            if (st) {
                watcher = std::move(*w);
            } else {
                {
                    std::lock_guard lock(c.errors_mu);
                    c.errors.push_back(fmt::format(
                        "Could not watch {}: {}. Open files still use periodic reconciliation.", lossy(a.root),
                        st.error()));
                }
                a.repainter.request();
            }
        }
        // Read once before the walk. A bump during the walk then differs from `published` and
        // leads to another walk, and so does an abandoned one, which leaves `published` as it was.
        uint64_t g = c.generation.load();
        if (g != published && index_walk(a, g) == WalkEnd::published) published = g;
        a.wake->wait_for(kWait);
    }
}

}  // namespace nv::workspace

namespace nv {

Workspace Workspace::open(const std::string& folder, Repainter repainter) {
    Workspace w;
    w.root = platform::canonical_path(folder).value_or(folder);
    std::string last = platform::file_name(w.root);
    w.name = last.empty() ? w.root : workspace::lossy(last);
    w.events = std::make_shared<BoundedChannel<FsEvent>>(kEventChannelCapacity);
    w.wake = std::make_shared<WakeSignal>();
    w.cells = std::make_shared<WorkspaceCells>();
    w.repainter = std::move(repainter);
    w.expanded.insert(workspace::path_key(w.root));
    workspace::IndexThreadArgs args{w.root, w.events, w.wake, w.cells, w.repainter};
    // The thread gets its own copies and shared pointers, never a reference to w, which is moved
    // out to the caller.
    std::thread(workspace::index_thread, std::move(args)).detach();
    return w;
}

// A moved-from Workspace has null cells and nothing to stop. alive is cleared before the wake, so
// the woken thread sees it and returns.
void Workspace::release() {
    if (!cells) return;
    cells->alive.store(false);
    wake->send();
    events->close();
}

Workspace& Workspace::operator=(Workspace&& other) noexcept {
    if (this != &other) {
        // Needed before the members are replaced: the old index thread holds its own pointer to
        // the cells and would otherwise run on.
        release();
        root = std::move(other.root);
        name = std::move(other.name);
        tree_rows = std::move(other.tree_rows);
        reindex_deadline = other.reindex_deadline;
        listing_cache = std::move(other.listing_cache);
        expanded = std::move(other.expanded);
        cells = std::move(other.cells);
        wake = std::move(other.wake);
        events = std::move(other.events);
        repainter = std::move(other.repainter);
    }
    return *this;
}

Workspace::~Workspace() { release(); }

// The reference points into the cache. Listing further folders leaves it valid, but erasing its
// key or clearing the cache ends it.
const std::vector<FolderEntry>& Workspace::list_directory(const std::string& folder) {
    std::string key = workspace::path_key(folder);
    auto it = listing_cache.find(key);
    if (it != listing_cache.end()) return it->second;
    return listing_cache[key] = workspace::list_folder(folder);
}

void Workspace::collect_tree_rows(const std::string& folder, unsigned depth, std::vector<TreeRow>& out) {
    // A copy, because the loop moves the entries out and the cached listing must stay whole.
    std::vector<FolderEntry> entries = list_directory(folder);
    for (auto& e : entries) {
        bool open = e.is_dir && is_expanded(e.path);
        std::string path = e.path;
        out.push_back({std::move(e), depth, open});
        if (open) collect_tree_rows(path, depth + 1, out);
    }
}

bool Workspace::is_expanded(const std::string& folder) const { return expanded.contains(workspace::path_key(folder)); }

// Expands the ancestors, not the path itself. With root "/p", "/p/a/b.rkt" expands "/p/a" and
// "/p", then stops at "/", which is outside the root.
void Workspace::reveal_path(const std::string& path) {
    std::string candidate = platform::parent_path(workspace::path_key(path));
    while (!candidate.empty() && workspace::path_within(root, candidate)) {
        expanded.insert(workspace::path_key(candidate));
        std::string up = platform::parent_path(candidate);
        if (up == candidate) break;
        candidate = up;
    }
    tree_rows.reset();
}

void Workspace::refresh() {
    listing_cache.clear();
    tree_rows.reset();
    cells->generation.fetch_add(1);
    wake->send();
}

void Workspace::toggle_expanded(const std::string& folder) {
    std::string key = workspace::path_key(folder);
    if (!expanded.erase(key)) expanded.insert(key);
    tree_rows.reset();
}

void Workspace::collapse_all() {
    expanded.clear();
    expanded.insert(workspace::path_key(root));
    tree_rows.reset();
}

void Workspace::set_active(bool active) {
    cells->active.store(active);
    wake->send();
}

std::shared_ptr<const FileList> Workspace::files_snapshot() const {
    std::lock_guard lock(cells->files_mu);
    return cells->files;
}

std::vector<std::string> Workspace::poll_changes() {
    // Reset before the channel is drained, so an event that arrives during this call asks for
    // another frame.
    cells->repaint_pending.store(false);
    bool changed = false;
    std::vector<std::string> dirty;
    if (cells->events_overflowed.exchange(false)) {
        changed = true;
        listing_cache.clear();
    }
    for (std::size_t n = 0; n < workspace::kMaxPollEvents; ++n) {
        auto e = events->try_recv();
        if (!e) break;
        if (e->kind == FsEventKind::any || e->rescan) {
            changed = true;
            listing_cache.clear();
        }
        // Other modifications leave the names in a folder as they are, so neither the listings nor
        // the index need them.
        bool structural = e->kind == FsEventKind::create || e->kind == FsEventKind::remove ||
                          (e->kind == FsEventKind::modify && e->modify == FsModifyKind::name);
        if (!structural) continue;
        for (const auto& p : e->paths) {
            if (!workspace::path_change_matters(root, p)) continue;
            std::string parent = platform::parent_path(workspace::path_key(p));
            if (parent.empty()) continue;
            dirty.push_back(std::move(parent));
            changed = true;
        }
    }
    for (const auto& d : dirty) listing_cache.erase(workspace::path_key(d));
    auto now = std::chrono::steady_clock::now();
    if (changed) {
        tree_rows.reset();
        // Each poll that finds a change moves the deadline: changes polled at 0 and 100 ms make
        // the re-index due at 250 ms, not 150.
        reindex_deadline = now + workspace::kDebounce;
    }
    if (reindex_deadline) {
        if (now >= *reindex_deadline) {
            reindex_deadline.reset();
            cells->generation.fetch_add(1);
            wake->send();
        } else {
            // Without further events no frame might come to check the deadline, so one is
            // requested. Rounding up keeps it from landing a fraction of a millisecond early.
            auto left = std::chrono::ceil<std::chrono::milliseconds>(*reindex_deadline - now);
            repainter.request_after(left);
        }
    }
    std::vector<std::string> errors;
    {
        std::lock_guard lock(cells->errors_mu);
        errors.swap(cells->errors);
    }
    return errors;
}

}  // namespace nv
