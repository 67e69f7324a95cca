/*
 * Loads the settings and session documents into their records and writes them back without losing
 * what is on disk. A load reads the bytes, parses them leniently and tests whether the document
 * reads as the record; if it does not, the bytes are backed up and the usable members are carried
 * over a document of defaults. A save runs the other way, merging the new text over the document
 * on disk before an atomic write. The two directions share the set of blocked paths, which a load
 * updates and a save consults. Problems found while loading queue up as notices until they are
 * taken.
 */
#include "config/recovery.h"

#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <unistd.h>

#include <fmt/format.h>

#include "platform/file_safety.h"
#include "config/config.h"
#include "config/zed_import.h"
#include "platform/fs.h"
#include "util/utf8.h"

namespace nv::recovery {
namespace {

std::mutex notices_mutex;
std::vector<std::string> notices;

// Settings and session files that could not be read at start: saving over
// them would replace the user's values with defaults, so saves wait until
// the file loads again.
std::mutex blocked_mutex;
// Paths are compared as plain strings, so a load and a later save must spell the path the same way
// for the block to apply.
std::set<std::string> blocked_paths;

// Each load calls this with its own outcome, so a later load that reads the file, or finds it
// missing, lifts the block. Repeating either state has no effect.
void set_blocked(const std::string& path, bool blocked) {
    std::lock_guard lock(blocked_mutex);
    if (blocked)
        blocked_paths.insert(path);
    else
        blocked_paths.erase(path);
}

bool is_blocked(const std::string& path) {
    std::lock_guard lock(blocked_mutex);
    return blocked_paths.contains(path);
}

using Pointer = json::Value::json_pointer;

// The empty path means the whole document, which is always there. Pointer text that does not parse
// throws, and that counts as an absent node.
bool has_node(const json::Value& doc, const std::string& path) {
    if (path.empty()) return true;
    try {
        return doc.contains(Pointer(path));
    } catch (const std::exception&) {
        return false;
    }
}

// The result points into `doc`, so it must be looked up again once the document is reassigned.
json::Value* node_at(json::Value& doc, const std::string& path) {
    if (!has_node(doc, path)) return nullptr;
    return path.empty() ? &doc : &doc.at(Pointer(path));
}

// The key has to be escaped because zoom keys are file paths: JSON Pointer writes a slash inside a
// key as ~1, and a bare one would be taken as a further level.
std::string child_path(const std::string& parent, std::string_view key) {
    return fmt::format("{}/{}", parent, json::pointer_escape(key));
}

// Expects `doc` to read as the record and keeps it so: each change is made on a copy, which
// replaces `doc` only if the whole copy still reads. For a session {"active": 3, "files": 7}, the
// whole value is refused, then 3 is taken at /active, while 7 is refused at /files and the default
// empty list stays.
void salvage(Record record, json::Value& doc, const std::string& path, const json::Value& value) {
    const auto reads = [record](const json::Value& d) { return reads_as(record, d); };

    // 1-3: the value taken whole.
    {
        json::Value trial = doc;
        if (json::Value* n = node_at(trial, path)) {
            *n = value;
            if (reads(trial)) {
                doc = std::move(trial);
                return;
            }
        }
    }

    if (value.is_object()) {
        const json::Value* here = node_at(doc, path);
        // Members need an object to go into, so a node of another kind is first swapped for an
        // empty one, provided the record accepts an object there.
        if (!here || !here->is_object()) {
            json::Value trial = doc;
            if (path.empty())
                trial = json::Value::object();
            else
                trial[Pointer(path)] = json::Value::object();
            if (reads(trial)) doc = std::move(trial);
        }
        for (auto it = value.begin(); it != value.end(); ++it) {
            const std::string q = child_path(path, it.key());
            if (!has_node(doc, q)) {
                // For a member `doc` lacks, the value itself is tried first, then an empty object,
                // an empty array and null; the first accepted one wins. A zoom entry holding "big"
                // fails all four, since a zoom must be a number, and is left out.
                const json::Value candidates[] = {it.value(), json::Value::object(), json::Value::array(), nullptr};
                for (const auto& c : candidates) {
                    json::Value trial = doc;
                    json::Value* parent = node_at(trial, path);
                    if (!parent || !parent->is_object()) break;
                    (*parent)[it.key()] = c;
                    if (reads(trial) && has_node(trial, q)) {
                        doc = std::move(trial);
                        break;
                    }
                }
            } else {
                salvage(record, doc, q, it.value());
            }
        }
        return;
    }

    if (value.is_array()) {
        {
            // The list is emptied first so that the file's elements replace the defaults instead
            // of following them. Session files ["a", 7, "b"] then become ["a", "b"], the refused 7
            // being passed over.
            json::Value trial = doc;
            if (path.empty())
                trial = json::Value::array();
            else
                trial[Pointer(path)] = json::Value::array();
            if (reads(trial)) doc = std::move(trial);
        }
        for (const auto& e : value) {
            json::Value trial = doc;
            json::Value* arr = node_at(trial, path);
            if (!arr || !arr->is_array()) return;
            arr->push_back(e);
            if (reads(trial)) {
                doc = std::move(trial);
                continue;
            }
            if (!e.is_object()) continue;
            // The copy still holds the refused element, so it is taken afresh. An empty object
            // then goes in at index n and is filled member by member: a project entry {"project":
            // "/p", "files": 7} keeps "/p" and gets an empty file list.
            trial = doc;
            arr = node_at(trial, path);
            const std::size_t n = arr->size();
            arr->push_back(json::Value::object());
            if (reads(trial)) {
                doc = std::move(trial);
                salvage(record, doc, fmt::format("{}/{}", path, n), e);
            }
        }
    }
    // Scalars: the node keeps the value it has.
}

// Starting from a serialized default record means the known members already exist as nodes, each
// with a value to fall back on.
json::Value defaults_document(Record record) {
    return record == Record::settings ? Settings{}.serialize_to_value() : Session{}.serialize_to_value();
}

// Backs up and raises the matching notice. Shared by both loaders.
void backup_with_notice(const std::string& path, std::string_view bytes) {
    // A failed backup does not stop the load. save_merged tries the backup again for such a file
    // and refuses to write while it fails.
    auto b = write_backup(path, bytes);
    if (b)
        push_notice(fmt::format("Recovered valid fields from {}. Original data is preserved at {}.", path, *b));
    else
        push_notice(fmt::format(
            "Could not back up {}: {}. Replacement is blocked until the file can be backed up.", path, b.error()));
}

// Reading, parsing and salvaging, shared by settings and session. Returns
// the document that reads as the record, or none for the defaults.
std::optional<json::Value> load_document(const std::string& path, Record record) {
    auto bytes = platform::read_config_file(path);
    // Only a read failure blocks saving. Readable bytes with bad content do not, because
    // save_merged handles them with its own backup.
    set_blocked(path, !bytes && !bytes.error().not_found());
    if (!bytes) {
        if (bytes.error().not_found()) return std::nullopt;
        push_notice(fmt::format("Could not read {}: {}", path, bytes.error().message));
        return std::nullopt;
    }
    auto doc = parse_config_json(*bytes);
    if (!doc) {
        backup_with_notice(path, *bytes);
        return std::nullopt;
    }
    if (reads_as(record, *doc)) return std::move(*doc);
    backup_with_notice(path, *bytes);
    json::Value built = defaults_document(record);
    salvage(record, built, "", *doc);
    if (!reads_as(record, built)) return std::nullopt;
    return built;
}

}  // namespace

Result<json::Value> parse_config_json(std::string_view bytes) {
    if (!utf8::valid(bytes)) return fail("stream did not contain valid UTF-8");
    while (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
    const std::string cleaned = json::strip_trailing_commas(bytes);
    json::ReadLimits limits;
    limits.duplicates = json::Duplicates::last_wins;
    return json::parse(cleaned, limits);
}

std::string backup_path(const std::string& path, unsigned n) {
    const std::size_t name_start = path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1;
    std::size_t dot = path.rfind('.');
    // A dot counts as the start of an extension only after the first character of the file name.
    // "/c/settings.json" has the stem "/c/settings", while "/c.d/settings" and "/c/.conf" are kept
    // whole.
    std::string stem = (dot != std::string::npos && dot > name_start) ? path.substr(0, dot) : path;
    return fmt::format("{}.json.recovery-{}.bak", stem, n);
}

Result<std::string> write_backup(const std::string& path, std::string_view bytes) {
    for (unsigned n = 0; n < 10000; ++n) {
        const std::string candidate = backup_path(path, n);
        // O_EXCL makes creation fail with EEXIST when the name is taken, so an earlier backup is
        // never overwritten, even if two processes race for the same number.
        int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            auto w = platform::write_all(fd, bytes);
            IoStatus done = w ? IoStatus{} : std::unexpected(w.error());
            // The copy is flushed to disk before success is reported, because save_merged may
            // replace the original right afterwards.
            if (done && ::fsync(fd) != 0) done = std::unexpected(platform::last_error());
            // The descriptor is closed even after a failure, but a close error is recorded only
            // when nothing failed earlier, so the first cause is the one reported.
            if (::close(fd) != 0 && done) done = std::unexpected(platform::last_error());
            if (!done) {
                // A truncated copy under this number would later be taken for
                // a different backup and never reused: remove it.
                ::unlink(candidate.c_str());
                return fail(done.error().message);
            }
            return candidate;
        }
        if (errno != EEXIST) return fail(platform::last_error().message);
        auto existing = platform::read_config_file(candidate);
        // Reusing an identical copy keeps repeated starts with the same damaged file from adding a
        // new backup each time. A taken name that cannot be read counts as different, and the next
        // number is tried.
        if (existing && *existing == bytes) return candidate;
    }
    return fail("Too many recovery backups");
}

bool reads_as(Record record, const json::Value& doc) {
    if (record == Record::settings) return Settings::from_json_value(doc).has_value();
    return Session::from_json_value(doc).has_value();
}

bool file_reads_as(const std::string& path, Record record) {
    auto bytes = platform::read_config_file(path);
    if (!bytes) return false;
    auto doc = parse_config_json(*bytes);
    return doc && reads_as(record, *doc);
}

Status save_merged(const std::string& path, std::string_view new_text, Record record) {
    if (is_blocked(path))
        return fail(fmt::format("{} could not be read at start; it is not saved over until it loads again", path));
    auto fresh = json::parse(new_text);
    if (!fresh) return fail(fresh.error());

    json::Value out;
    auto bytes = platform::read_config_file(path);
    if (!bytes) {
        if (!bytes.error().not_found()) return fail(bytes.error().message);
        out = std::move(*fresh);
    } else {
        auto old = parse_config_json(*bytes);
        if (!old) {
            auto b = write_backup(path, *bytes);
            if (!b) return fail(b.error());
            return fail(fmt::format("Malformed JSON is backed up; fix {} before saving: {}", path, old.error()));
        }
        // The document is valid JSON but has members the record refuses. It still serves as the
        // base of the merge, so the backup must succeed before anything is written.
        if (!reads_as(record, *old)) {
            auto b = write_backup(path, *bytes);
            if (!b) return fail(b.error());
        }
        out = std::move(*old);
        // Entries dropped from the zoom map must go from the file too.
        if (record == Record::session && out.is_object() && fresh->is_object() && fresh->contains("zooms"))
            out.erase("zooms");
        config::merge_json(out, std::move(*fresh));
    }
    auto w = file_safety::write_atomic(path, json::write_pretty(out));
    if (!w) return fail(w.error().message);
    return {};
}

Settings load_settings() { return load_settings_from(config::settings_path()); }

Settings load_settings_from(const std::string& path) {
    // Only a file that does not exist is a first run; any other failure to
    // look at it goes the "could not read" way below, so that imported
    // defaults never replace a file that is merely unreadable.
    if (platform::stat_errno(path) == ENOENT) {
        Settings s = import_zed_settings().value_or(Settings{});
        (void)Settings::save_to(path, s);
        // The result of the save is ignored, so these settings are returned even if the file could
        // not be written.
        return s;
    }
    auto doc = load_document(path, Record::settings);
    if (!doc) return Settings{};
    return Settings::from_json_value(*doc).value_or(Settings{});
}

Session load_session(const std::string& path) {
    auto doc = load_document(path, Record::session);
    if (!doc) return Session{};
    return Session::from_json_value(*doc).value_or(Session{});
}

void salvage_settings_fields(json::Value& doc, const std::string& path, const json::Value& value) {
    salvage(Record::settings, doc, path, value);
}

void salvage_session_fields(json::Value& doc, const std::string& path, const json::Value& value) {
    salvage(Record::session, doc, path, value);
}

void push_notice(std::string notice) {
    std::lock_guard lock(notices_mutex);
    notices.push_back(std::move(notice));
}

std::vector<std::string> take_notices() {
    std::lock_guard lock(notices_mutex);
    // Swapping in an empty list under the lock hands out each notice once.
    return std::exchange(notices, {});
}

}  // namespace nv::recovery
