/*
 * Keeps the lists of recently opened projects and files, stores them as JSON, and words their
 * paths and ages for display. Remembering a path changes only the list in memory; saving then
 * reads the file again, merges its entries in, and writes the result. Loading is all or nothing:
 * unreadable or damaged content gives empty lists rather than an error. Entries go newest first
 * and are held to a maximum count, by both remembering and merging.
 */
#include "config/recents.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>

#include <fmt/format.h>

#include "platform/file_safety.h"
#include "config/config.h"
#include "platform/folders.h"
#include "platform/fs.h"
#include "util/utf8.h"

namespace nv {
namespace {

using json::OrderedValue;
using json::Value;

Result<std::uint64_t> read_time(const Value& v) {
    auto n = json::as_unsigned(v);
    if (!n) return fail(json::type_error(v, "u64"));
    return *n;
}

// Resolves symbolic links and relative parts so that one place reached by two names gets one
// entry. When the path cannot be resolved, for example because nothing exists there, it is kept as
// given.
std::string canonical_or_same(std::string_view path) {
    const std::string p(path);
    char buf[PATH_MAX];
    if (::realpath(p.c_str(), buf)) return buf;
    return p;
}

}  // namespace

// Accepts an object with both fields, where other keys are ignored, or the pair [path, opened_at].
// Either way the path must be a string and the time an unsigned integer.
Result<RecentProject> RecentProject::deserialize(const Value& value) {
    RecentProject r;
    if (value.is_object()) {
        bool have_path = false, have_time = false;
        for (auto it = value.begin(); it != value.end(); ++it) {
            if (it.key() == "path") {
                if (!it.value().is_string()) return fail(json::type_error(it.value(), "a string"));
                r.path = it.value().get<std::string>();
                have_path = true;
            } else if (it.key() == "opened_at") {
                auto t = read_time(it.value());
                if (!t) return fail(t.error());
                r.opened_at = *t;
                have_time = true;
            }
        }
        if (!have_path) return fail("missing field `path`");
        if (!have_time) return fail("missing field `opened_at`");
        return r;
    }
    if (value.is_array()) {
        if (value.size() != 2) return fail(fmt::format("invalid length {}, expected 2 elements", value.size()));
        if (!value[0].is_string()) return fail(json::type_error(value[0], "a string"));
        auto t = read_time(value[1]);
        if (!t) return fail(t.error());
        return RecentProject{value[0].get<std::string>(), *t};
    }
    return fail(json::type_error(value, "struct RecentProject"));
}

// One bad entry fails the whole list, and Recents::parse in turn then gives up both lists.
Result<std::vector<RecentProject>> RecentProject::visit_list(const Value& value) {
    if (!value.is_array()) return fail(json::type_error(value, "a sequence"));
    std::vector<RecentProject> out;
    for (const auto& e : value) {
        auto r = deserialize(e);
        if (!r) return fail(r.error());
        out.push_back(std::move(*r));
    }
    return out;
}

OrderedValue RecentProject::serialize_list(const std::vector<RecentProject>& list, std::vector<std::string>* skipped) {
    OrderedValue a = OrderedValue::array();
    for (const auto& r : list) {
        // A path on disk may be any bytes, but JSON text must be valid UTF-8. Such an entry is
        // left out of the output and reported through `skipped`, while it stays in the list in
        // memory.
        if (!utf8::valid(r.path)) {
            if (skipped) skipped->push_back(r.path);
            continue;
        }
        OrderedValue e = OrderedValue::object();
        e["path"] = r.path;
        e["opened_at"] = r.opened_at;
        a.push_back(std::move(e));
    }
    return a;
}

Recents Recents::load() { return load_from(projects::recent_path()); }

Recents Recents::load_from(const std::string& path) {
    auto bytes = platform::read_config_file(path);
    if (!bytes) return {};
    return parse(*bytes);
}

Recents Recents::parse(std::string_view text) {
    if (!utf8::valid(text)) return {};
    // recent.json is the program's own file: strict, a key given twice is an
    // error like any other damage.
    auto doc = json::parse(text);
    if (!doc) return {};
    Recents out;
    if (doc->is_object()) {
        for (auto it = doc->begin(); it != doc->end(); ++it) {
            if (it.key() != "projects" && it.key() != "files") continue;
            auto list = RecentProject::visit_list(it.value());
            // Returns a new empty value rather than `out`, so a good list read earlier is not kept
            // beside a damaged one.
            if (!list) return {};
            (it.key() == "projects" ? out.projects : out.files) = std::move(*list);
        }
        return out;
    }
    if (doc->is_array()) {
        // By position the first list is projects and the second files; a missing one stays empty.
        if (doc->size() > 2) return {};
        for (std::size_t i = 0; i < doc->size(); ++i) {
            auto list = RecentProject::visit_list((*doc)[i]);
            if (!list) return {};
            (i == 0 ? out.projects : out.files) = std::move(*list);
        }
        return out;
    }
    return {};
}

void Recents::remember(std::vector<RecentProject>& list, std::string_view path) {
    remember_at(list, path, projects::now_seconds());
}

void Recents::remember_at(std::vector<RecentProject>& list, std::string_view path, std::uint64_t now) {
    std::string p = canonical_or_same(path);
    // Erasing before the insertion makes reopening a path move it to the front with its new time,
    // instead of leaving two entries.
    std::erase_if(list, [&](const RecentProject& r) { return platform::same_path(r.path, p); });
    list.insert(list.begin(), RecentProject{std::move(p), now});
    // The newest entry sits at the front, so the cut falls on the end of the list.
    if (list.size() > max_entries) list.resize(max_entries);
}

std::string Recents::serialize(std::vector<std::string>* skipped) const {
    OrderedValue o = OrderedValue::object();
    o["projects"] = RecentProject::serialize_list(projects, skipped);
    o["files"] = RecentProject::serialize_list(files, skipped);
    return json::write_pretty(o);
}

std::optional<std::string> Recents::save() { return save_to(projects::recent_path()); }

namespace {

// The two lists as one, newest first: another instance on this folder may
// have opened paths since we read the file. A path in both keeps its newer
// time; on equal times ours comes first.
std::vector<RecentProject> merged_list(const std::vector<RecentProject>& ours, const std::vector<RecentProject>& disk) {
    // Ours go in first, and the stable sort below relies on that to put them ahead on equal times.
    // If we hold A at 100 and the file holds A at 150 and B at 120, the result is A at 150, then B
    // at 120.
    std::vector<RecentProject> out = ours;
    for (const auto& d : disk) {
        auto same = std::find_if(out.begin(), out.end(),
                                 [&](const RecentProject& r) { return platform::same_path(r.path, d.path); });
        if (same == out.end()) out.push_back(d);
        else same->opened_at = std::max(same->opened_at, d.opened_at);
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const RecentProject& a, const RecentProject& b) { return a.opened_at > b.opened_at; });
    // Cutting before the sort could drop a newer entry from the file, since those are appended
    // behind ours.
    if (out.size() > Recents::max_entries) out.resize(Recents::max_entries);
    return out;
}

}  // namespace

std::optional<std::string> Recents::save_to(const std::string& path) {
    (void)platform::create_dirs(platform::parent_path(path));
    // The merge has to happen before the write, which replaces the file's content and would
    // otherwise lose what another instance added. The merged lists also become the ones in memory.
    if (auto bytes = platform::read_config_file(path)) {
        // Damaged content parses to empty lists, so the merge then adds nothing and the write puts
        // our entries in its place.
        const Recents disk = parse(*bytes);
        projects = merged_list(projects, disk.projects);
        files = merged_list(files, disk.files);
    } else if (bytes.error().code == EFBIG) {
        // Far larger than any list this program writes: not ours to replace.
        return std::nullopt;
    }
    std::vector<std::string> skipped;
    const std::string text = serialize(&skipped);
    (void)file_safety::write_atomic(path, text);
    // The flag limits the notice to one per Recents object, as the same unwritable paths would
    // turn up again at each save.
    if (skipped.empty() || skipped_noticed_) return std::nullopt;
    skipped_noticed_ = true;
    return fmt::format("{} recent path(s) are not valid UTF-8 and are not remembered, for example {}",
                       skipped.size(), json::quote(skipped.front()));
}

namespace projects {

// With home "/home/u/", the path "/home/u/src/a.rkt" becomes "~/src/a.rkt". Trailing separators of
// the home folder are dropped first, down to a single character, so that the prefix test works
// with or without them.
std::string display_path_in(std::string_view path, std::optional<std::string_view> home) {
    if (!home || home->empty()) return std::string(path);
    std::string_view h = *home;
    while (h.size() > 1 && (h.back() == '/' || h.back() == '\\')) h.remove_suffix(1);
    // The length test also makes sure a character exists at the separator's place and after it, so
    // the home folder itself is shown in full.
    if (path.size() <= h.size() + 1 || path.substr(0, h.size()) != h) return std::string(path);
    // Without this check "/home/u2/a" would pass as lying inside "/home/u".
    const char sep = path[h.size()];
    if (sep != '/' && sep != '\\') return std::string(path);
    return "~/" + std::string(path.substr(h.size() + 1));
}

std::string display_path(std::string_view path) {
    std::optional<std::string> home = platform::home_dir();
    return display_path_in(path, home ? std::optional<std::string_view>(*home) : std::nullopt);
}

std::string recent_path() { return platform::join(config::config_dir(), "recent.json"); }

std::uint64_t now_seconds() {
    const auto d = std::chrono::system_clock::now().time_since_epoch();
    const auto s = std::chrono::duration_cast<std::chrono::seconds>(d).count();
    // A clock set before 1970 gives a negative count, which would become a huge number when made
    // unsigned.
    return s < 0 ? 0 : static_cast<std::uint64_t>(s);
}

std::string relative_time_text(std::uint64_t opened_at) { return relative_time_text_at(opened_at, now_seconds()); }

std::string relative_time_text_at(std::uint64_t opened_at, std::uint64_t now) {
    // An opening time ahead of the clock, as after the clock was set back, counts as age 0; the
    // unsigned subtraction would wrap around.
    const std::uint64_t age = opened_at > now ? 0 : now - opened_at;
    if (age < 60) return "just now";
    std::string_view unit;
    std::uint64_t n;
    // Each unit is cut down to whole numbers: 7199 seconds is "1 hour ago" and 7200 is "2 hours
    // ago".
    if (age < 3600) {
        unit = "minute";
        n = age / 60;
    } else if (age < 86400) {
        unit = "hour";
        n = age / 3600;
    } else if (age < 2592000) {
        unit = "day";
        n = age / 86400;
    } else {
        // A month counts as 30 days and is the largest unit, so 400 days reads "13 months ago".
        unit = "month";
        n = age / 2592000;
    }
    if (n == 1) return fmt::format("1 {} ago", unit);
    return fmt::format("{} {}s ago", n, unit);
}

}  // namespace projects
}  // namespace nv
