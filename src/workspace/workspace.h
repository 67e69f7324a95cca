#pragma once

// The folder state of one project: root and name, cached folder listings,
// the expanded folders and rows of the file tree, and the cells shared with
// the project's index thread (which watches the folder and keeps a sorted
// list of its files).

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/watcher.h"
#include "workspace/channel.h"
#include "workspace/listing.h"
#include "workspace/walker.h"

namespace nv {

// Lets any thread ask the window for a new frame. Both hooks may be empty.
struct Repainter {
    std::function<void()> repaint;
    std::function<void(std::chrono::milliseconds)> repaint_after;

    void request() const {
        if (repaint) repaint();
    }
    void request_after(std::chrono::milliseconds d) const {
        if (repaint_after) repaint_after(d);
        else request();
    }
};

using FileList = std::vector<std::string>;

// Shared between the UI thread, the index thread and the watcher callback.
struct WorkspaceCells {
    std::mutex files_mu;
    std::shared_ptr<const FileList> files = std::make_shared<const FileList>();
    std::atomic<uint64_t> generation{1};
    std::atomic<uint64_t> index_revision{0};
    std::atomic<bool> alive{true};
    std::atomic<bool> active{true};
    std::atomic<bool> events_overflowed{false};
    std::atomic<bool> repaint_pending{false};
    // The published index stopped at kMaxIndexedFiles with files left over.
    std::atomic<bool> files_truncated{false};
    std::mutex errors_mu;
    std::vector<std::string> errors;
};

constexpr std::size_t kEventChannelCapacity = 256;
constexpr std::size_t kMaxIndexedFiles = 100'000;

class Workspace {
public:
    // Canonicalises the folder and starts the index thread.
    static Workspace open(const std::string& folder, Repainter repainter);

    Workspace(Workspace&&) noexcept = default;
    Workspace& operator=(Workspace&& other) noexcept;
    // Tells the index thread to end; it stops within one wait or one item.
    ~Workspace();

    // Cached sorted listing of a folder; listed on first use.
    const std::vector<FolderEntry>& list_directory(const std::string& folder);
    void collect_tree_rows(const std::string& folder, unsigned depth, std::vector<TreeRow>& out);
    void reveal_path(const std::string& path);
    void refresh();
    void toggle_expanded(const std::string& folder);
    void collapse_all();
    bool is_expanded(const std::string& folder) const;
    void set_active(bool active);

    // Once per frame on the current workspace: turns change events into
    // dropped listings and a debounced re-index. Returns the error texts
    // waiting to be shown as notifications.
    std::vector<std::string> poll_changes();

    std::shared_ptr<const FileList> files_snapshot() const;
    // Whether the folder holds more files than the index keeps.
    bool index_truncated() const { return cells->files_truncated.load(); }
    uint64_t index_revision() const { return cells->index_revision.load(); }
    uint64_t generation() const { return cells->generation.load(); }

    std::string root;
    std::string name;
    std::optional<std::vector<TreeRow>> tree_rows;
    std::optional<std::chrono::steady_clock::time_point> reindex_deadline;
    // Keys are path_key() forms of folder paths.
    std::unordered_map<std::string, std::vector<FolderEntry>> listing_cache;
    std::unordered_set<std::string> expanded;

    std::shared_ptr<WorkspaceCells> cells;
    std::shared_ptr<WakeSignal> wake;
    std::shared_ptr<BoundedChannel<FsEvent>> events;
    Repainter repainter;

private:
    Workspace() = default;
    void release();
};

}  // namespace nv

namespace nv::workspace {

// A path in the form the listing cache and the expanded set use:
// components joined by single slashes, no "." components, no trailing slash.
std::string path_key(std::string_view path);

// True when `path` lies at or below `root`, component by component.
bool path_within(std::string_view root, std::string_view path);

// Whether a change at `path` concerns the project: below root, no ignored
// name on the way down, not one of the program's own temporary files.
bool path_change_matters(std::string_view root, std::string_view path);

// The entry filter of the index walk: keeps the root, rejects ignored names.
bool keep_index_entry(const WalkItem& item);

// Path order of the index: component by component, each compared by bytes.
bool path_less(std::string_view a, std::string_view b);

// The project's file index: every kept regular file below root, relative to
// it, in path order, at most `max_files`. None when cancelled says so.
// `truncated`, when given, tells whether files were left out.
std::optional<FileList> index_files(const std::string& root, const std::function<bool()>& cancelled = {},
                                    bool* truncated = nullptr, std::size_t max_files = kMaxIndexedFiles);

// What the user is told where a cut index could hide results.
inline constexpr const char* kIndexCutNotice = "Only the first 100,000 files of this folder are searched.";

struct ForwardContext {
    std::string root;
    std::shared_ptr<BoundedChannel<FsEvent>> events;
    std::shared_ptr<WorkspaceCells> cells;
    Repainter repainter;
};

// The watcher callback: filters an event and forwards it without blocking.
void forward_fs_event(const FsEventResult& result, const ForwardContext& ctx);

struct IndexThreadArgs {
    std::string root;
    std::shared_ptr<BoundedChannel<FsEvent>> events;
    std::shared_ptr<WakeSignal> wake;
    std::shared_ptr<WorkspaceCells> cells;
    Repainter repainter;
};

// The body of the index thread; returns once the workspace is dropped.
void index_thread(IndexThreadArgs args);

}  // namespace nv::workspace
