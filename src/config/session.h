#pragma once

// session.json: the open project tabs, their files, the dock layout and the
// zoom factor of each file.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "config/layout.h"
#include "util/json.h"
#include "util/result.h"

namespace nv {

struct ProjectSession {
    std::optional<std::string> project;
    std::vector<std::string> files;
    std::uint64_t active = 0;

    bool operator==(const ProjectSession&) const = default;

    static Result<ProjectSession> from_json_value(const json::Value& value);
};

struct Session {
    std::optional<std::string> project;
    std::vector<std::string> files;
    std::uint64_t active = 0;
    Layout layout = Layout::default_layout();
    std::vector<ProjectSession> projects;
    std::uint64_t current = 0;
    std::map<std::string, float> zooms;

    bool operator==(const Session&) const = default;

    // Object form (every key optional, unknown keys ignored) or array form
    // (members in declaration order).
    static Result<Session> from_json_value(const json::Value& value);

    // The record's JSON text (two-space indentation, declaration order).
    // Paths that are not valid UTF-8 cannot be written: a file is left out
    // of its list, a project entry (or the top-level project) whose folder
    // has such a path is left out or written as null, and a zoom entry is
    // dropped; each such path is appended to `skipped` so the caller can
    // tell the user once. Zooms that are not finite are dropped too.
    std::string serialize(std::vector<std::string>* skipped = nullptr) const;

    json::Value serialize_to_value() const;

    // Merges `text` over the file at `path` and writes it atomically (see
    // recovery::save_merged); `zooms` is replaced whole.
    static Status save(const std::string& path, std::string_view text);
};

namespace projects {
// The configuration folder joined with "session.json".
std::string session_path();
}  // namespace projects

}  // namespace nv
