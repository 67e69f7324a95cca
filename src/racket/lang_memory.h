#pragma once

// The per-file memory of the languages that leave no mark in a file's text
// (R5RS, Pretty Big), kept in "languages.json" in the configuration folder.

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "racket/lang.h"
#include "util/result.h"

namespace nv {

struct LangMemory {
    // File path -> language id.
    std::map<std::string, std::string> files;
    // The file could not be read when loaded: what it holds is unknown, so
    // it is not replaced.
    bool keeps_file = false;

    bool operator==(const LangMemory&) const = default;

    // {"files": {path: id, ...}} in the two-space pretty form, without a
    // final line feed. Fails for a path that is not valid UTF-8.
    Result<std::string> to_text() const;
    // The object form ("files" required once, other members skipped, a
    // path given twice keeps its later id) or an array holding the map.
    static Result<LangMemory> parse(std::string_view text);

    // What the folder's "languages.json" holds; empty when the file is
    // missing or damaged (it is then left alone until the next save replaces
    // it). A file that is there but cannot be read (no regular file, no
    // permission, far too large) gives "Could not read {path}: {reason}" in
    // `notice`, and this memory never saves over it.
    static LangMemory load(const std::string& config_dir, std::optional<std::string>* notice = nullptr);
    // Replaces the folder's "languages.json" atomically, creating the
    // folder when missing.
    Status save(const std::string& config_dir) const;

    // Records the language a file is now in: R5RS and Pretty Big are kept
    // (and saved every time), any other language drops the entry (saved
    // only when there was one). The change stays in memory when the save
    // fails.
    Status remember_file_language(const std::string& config_dir, const std::string& path, Language lang);
};

}  // namespace nv
