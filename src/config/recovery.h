#pragma once

// Reading, backing up, salvaging and safely rewriting settings.json and
// session.json, and the notices these raise at start.

#include <string>
#include <string_view>
#include <vector>

#include "config/session.h"
#include "config/settings.h"
#include "util/json.h"
#include "util/result.h"

namespace nv::recovery {

// UTF-8 bytes to a document: leading U+FEFF characters skipped, trailing
// commas removed (comments are not), duplicate keys keep their last value.
// The error names line and column when the reader knows them.
Result<json::Value> parse_config_json(std::string_view bytes);

// The backup name for `path` and number `n`: the extension replaced by
// "json.recovery-<n>.bak".
std::string backup_path(const std::string& path, unsigned n);

// Copies `bytes` (read from `path`) to the first backup name that is free
// or already holds exactly these bytes; returns that name. After 10,000
// names holding other contents: "Too many recovery backups".
Result<std::string> write_backup(const std::string& path, std::string_view bytes);

enum class Record { settings, session };

// Whether the document reads as the record.
bool reads_as(Record record, const json::Value& doc);

// Whether the file at `path` is JSON that reads as the record (false when
// it is missing or unreadable).
bool file_reads_as(const std::string& path, Record record);

// The common writer of both files: `new_text` (the record's own JSON text)
// is merged over the document on disk so that keys the program does not know
// survive; a file that does not read as the record is backed up first; one
// that is not JSON is backed up and left alone, and the save refused. The
// result is written in sorted two-space form through file_safety::write_atomic.
// For the session, `zooms` is replaced whole rather than merged. A file the
// last load could not read (missing is fine) is refused until a load reads it.
Status save_merged(const std::string& path, std::string_view new_text, Record record);

// Loads settings.json of the configuration folder; never fails. Without a
// file (it does not exist), runs the first-run import and saves it.
Settings load_settings();
Settings load_settings_from(const std::string& path);

// Loads a session file; never fails.
Session load_session(const std::string& path);

// Carries the members of `value` that fit over `doc` at the JSON Pointer
// `path`, one by one; `doc` always reads as the record.
void salvage_settings_fields(json::Value& doc, const std::string& path, const json::Value& value);
void salvage_session_fields(json::Value& doc, const std::string& path, const json::Value& value);

void push_notice(std::string notice);
std::vector<std::string> take_notices();

}  // namespace nv::recovery
