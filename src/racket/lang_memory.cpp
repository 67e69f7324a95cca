/*
 * Converts the map from file paths to language ids to and from JSON and keeps it on disk. Loading
 * passes the file's bytes through parse, and saving passes the map through to_text before an
 * atomic write. A file that exists but cannot be read sets keeps_file, which makes later saves
 * fail instead of replacing unknown content. remember_file_language changes one entry and saves by
 * itself, so the memory should first be loaded from the same folder, or the save drops what that
 * folder held.
 */
#include "racket/lang_memory.h"

#include <fmt/format.h>

#include "platform/file_safety.h"
#include "platform/fs.h"
#include "util/json.h"
#include "util/utf8.h"

namespace nv {
namespace {

constexpr std::string_view kFileName = "languages.json";

// Gives the whole map or an error: the first value that is not a string ends the conversion, so no
// partly filled map reaches the caller.
Result<std::map<std::string, std::string>> read_files(const json::Value& v) {
    if (!v.is_object()) return fail(json::type_error(v, "a map"));
    std::map<std::string, std::string> out;
    for (auto it = v.begin(); it != v.end(); ++it) {
        if (!it.value().is_string()) return fail(json::type_error(it.value(), "a string"));
        out[it.key()] = it.value().get<std::string>();
    }
    return out;
}

// How often the top-level object names "files": the reader keeps only the
// last of repeated keys, which is right for paths but not for the record's
// own field.
int top_level_files_keys(std::string_view text) {
    int count = 0;
    // Keys of the outermost object arrive at depth 1, so a path that is itself named "files"
    // inside the map arrives at depth 2 and is not counted. Returning true keeps the parsed
    // element and lets the parse go on.
    auto count_files = [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
        if (event == nlohmann::json::parse_event_t::key && depth == 1 && parsed == "files") ++count;
        return true;
    };
    const auto parsed = nlohmann::json::parse(text.begin(), text.end(), count_files, false);
    (void)parsed;
    return count;
}

}  // namespace

Result<std::string> LangMemory::to_text() const {
    json::Value map = json::Value::object();
    for (const auto& [path, id] : files) {
        // One bad path or id fails the whole text, so save reports an error and writes nothing
        // rather than silently losing an entry.
        if (!utf8::valid(path) || !utf8::valid(id)) return fail("path contains invalid UTF-8 characters");
        map[path] = id;
    }
    json::Value doc = json::Value::object();
    doc["files"] = std::move(map);
    return json::write_pretty(doc);
}

Result<LangMemory> LangMemory::parse(std::string_view text) {
    json::ReadLimits limits;
    limits.duplicates = json::Duplicates::last_wins;
    auto doc = json::parse(text, limits);
    if (!doc) return fail(doc.error());
    if (doc->is_array()) {
        if (doc->empty()) return fail("missing field `files`");
        if (doc->size() > 1) return fail("invalid length, expected one element in array");
        auto files = read_files((*doc)[0]);
        if (!files) return fail(files.error());
        return LangMemory{std::move(*files)};
    }
    if (!doc->is_object()) return fail(json::type_error(*doc, "struct LangMemory"));
    // The parsed document has already merged repeated keys, so the count has to come from the raw
    // text.
    const int keys = top_level_files_keys(text);
    if (keys == 0) return fail("missing field `files`");
    if (keys > 1) return fail("duplicate field `files`");
    auto files = read_files((*doc)["files"]);
    if (!files) return fail(files.error());
    return LangMemory{std::move(*files)};
}

LangMemory LangMemory::load(const std::string& config_dir, std::optional<std::string>* notice) {
    const std::string path = platform::join(config_dir, kFileName);
    auto bytes = platform::read_config_file(path);
    if (!bytes) {
        if (bytes.error().not_found()) return {};
        if (notice) *notice = fmt::format("Could not read {}: {}", path, bytes.error().message);
        LangMemory kept;
        kept.keeps_file = true;
        return kept;
    }
    auto parsed = parse(*bytes);
    return parsed ? std::move(*parsed) : LangMemory{};
}

Status LangMemory::save(const std::string& config_dir) const {
    const std::string path = platform::join(config_dir, kFileName);
    // Tested before the folder is created, so a refused save leaves the disk untouched.
    if (keeps_file) return fail(fmt::format("{} could not be read at start; it is not saved over", path));
    (void)platform::create_dirs(config_dir);  // a failure shows in the write
    auto text = to_text();
    if (!text) return fail(text.error());
    if (auto written = file_safety::write_atomic(path, *text); !written)
        return fail(written.error().message);
    return {};
}

Status LangMemory::remember_file_language(const std::string& config_dir, const std::string& path, Language lang) {
    if (lang == Language::R5rs || lang == Language::PrettyBig) {
        files[path] = std::string(language::id(lang));
        return save(config_dir);
    }
    if (files.erase(path) == 0) return {};
    return save(config_dir);
}

}  // namespace nv
