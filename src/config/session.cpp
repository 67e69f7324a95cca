/*
 * Converts the session record to and from JSON. Reading runs through one generic reader that
 * matches object keys or array positions against a key table and passes each value to a field
 * function; the first field that fails rejects the whole record with the key's name in the error.
 * Writing builds an ordered document by hand, leaving out values JSON cannot carry and reporting
 * the paths among them. The key tables, the switch cases and the names used in writing must agree.
 * Saving hands finished text to the recovery code, which merges it into the file.
 */
#include "config/session.h"

#include <array>
#include <cmath>

#include <fmt/format.h>

#include "config/config.h"
#include "config/recovery.h"
#include "platform/folders.h"
#include "platform/fs.h"
#include "util/utf8.h"

namespace nv {
namespace {

using json::OrderedValue;
using json::Value;

// Null clears the path; a value of any other type than string is an error and leaves `out`
// untouched.
Status read_path(const Value& v, std::optional<std::string>& out) {
    if (v.is_null()) {
        out.reset();
        return {};
    }
    if (!v.is_string()) return fail(json::type_error(v, "a string"));
    out = v.get<std::string>();
    return {};
}

// Elements gather in a local list, so `out` changes only when all of them are strings; a single
// other element fails the list.
Status read_paths(const Value& v, std::vector<std::string>& out) {
    if (!v.is_array()) return fail(json::type_error(v, "a sequence"));
    std::vector<std::string> paths;
    for (const auto& e : v) {
        if (!e.is_string()) return fail(json::type_error(e, "a string"));
        paths.push_back(e.get<std::string>());
    }
    out = std::move(paths);
    return {};
}

// The number is not compared with the length of any list here, so it can lie past the end.
Status read_index(const Value& v, std::uint64_t& out) {
    auto n = json::as_unsigned(v);
    if (!n) return fail(json::type_error(v, "usize"));
    out = *n;
    return {};
}

// Reads an object or an array form against a list of field readers.
template <class T, std::size_t N, class F>
Result<T> read_record(const Value& v, const std::array<std::string_view, N>& keys, std::string_view name, F field) {
    // Fields the input does not mention keep the initial values of T, so both {} and [] read as a
    // default record.
    T out;
    if (v.is_object()) {
        for (auto it = v.begin(); it != v.end(); ++it)
            for (std::size_t i = 0; i < N; ++i)
                if (keys[i] == it.key())
                    if (auto s = field(i, it.value(), out); !s) return fail(fmt::format("{}: {}", keys[i], s.error()));
        return out;
    }
    if (v.is_array()) {
        // A shorter array is accepted and fills the leading fields: [null, ["a"]] sets the project
        // and files and leaves `active` at 0. The limit also keeps `keys[i]` in range below.
        if (v.size() > N) return fail("invalid length, expected fewer elements in array");
        for (std::size_t i = 0; i < v.size(); ++i)
            if (auto s = field(i, v[i], out); !s) return fail(fmt::format("{}: {}", keys[i], s.error()));
        return out;
    }
    return fail(json::type_error(v, name));
}

OrderedValue path_list(const std::vector<std::string>& paths, std::vector<std::string>* skipped) {
    OrderedValue a = OrderedValue::array();
    for (const auto& p : paths) {
        if (utf8::valid(p))
            a.push_back(p);
        else if (skipped)
            skipped->push_back(p);
    }
    return a;
}

// An absent path and one that cannot be written both come out as null; only the second is reported
// through `skipped`.
OrderedValue optional_path(const std::optional<std::string>& p, std::vector<std::string>* skipped) {
    if (!p) return nullptr;
    if (utf8::valid(*p)) return *p;
    if (skipped) skipped->push_back(*p);
    return nullptr;
}

}  // namespace

Result<ProjectSession> ProjectSession::from_json_value(const Value& value) {
    // A key's place in this table is both its case number in the switch and its position in the
    // array form, so reordering would change how existing arrays are read.
    static constexpr std::array<std::string_view, 3> keys = {"project", "files", "active"};
    return read_record<ProjectSession>(value, keys, "struct ProjectSession",
                                       [](std::size_t i, const Value& v, ProjectSession& p) -> Status {
                                           switch (i) {
                                               case 0: return read_path(v, p.project);
                                               case 1: return read_paths(v, p.files);
                                               default: return read_index(v, p.active);
                                           }
                                       });
}

Result<Session> Session::from_json_value(const Value& value) {
    // The last key, "zooms", is handled by the default case. A key added after it needs a case of
    // its own, or its value would be read as the zoom map.
    static constexpr std::array<std::string_view, 7> keys = {"project", "files",   "active", "layout",
                                                             "projects", "current", "zooms"};
    return read_record<Session>(value, keys, "struct Session", [](std::size_t i, const Value& v, Session& s) -> Status {
        switch (i) {
            case 0: return read_path(v, s.project);
            case 1: return read_paths(v, s.files);
            case 2: return read_index(v, s.active);
            case 3: {
                auto l = Layout::from_json(v);
                if (!l) return fail(l.error());
                s.layout = std::move(*l);
                return {};
            }
            case 4: {
                if (!v.is_array()) return fail(json::type_error(v, "a sequence"));
                std::vector<ProjectSession> projects;
                // One entry that does not read fails the entire session here; when loading, the
                // recovery code then tries the entries one by one.
                for (const auto& e : v) {
                    auto p = ProjectSession::from_json_value(e);
                    if (!p) return fail(p.error());
                    projects.push_back(std::move(*p));
                }
                s.projects = std::move(projects);
                return {};
            }
            case 5: return read_index(v, s.current);
            default: {
                if (!v.is_object()) return fail(json::type_error(v, "a map"));
                std::map<std::string, float> zooms;
                for (auto it = v.begin(); it != v.end(); ++it) {
                    if (!it.value().is_number()) return fail(json::type_error(it.value(), "f32"));
                    zooms[it.key()] = json::to_float32(it.value().get<double>());
                }
                s.zooms = std::move(zooms);
                return {};
            }
        }
    });
}

std::string Session::serialize(std::vector<std::string>* skipped) const {
    OrderedValue o = OrderedValue::object();
    o["project"] = optional_path(project, skipped);
    o["files"] = path_list(files, skipped);
    o["active"] = active;
    o["layout"] = layout.to_json();
    o["projects"] = OrderedValue::array();
    for (const auto& p : projects) {
        // Checked before the entry is built because writing null instead would turn it into an
        // entry without a project. The files of an entry dropped this way are not added to
        // `skipped`.
        if (p.project && !utf8::valid(*p.project)) {
            if (skipped) skipped->push_back(*p.project);
            continue;
        }
        OrderedValue e = OrderedValue::object();
        e["project"] = optional_path(p.project, skipped);
        e["files"] = path_list(p.files, skipped);
        e["active"] = p.active;
        o["projects"].push_back(std::move(e));
    }
    o["current"] = current;
    o["zooms"] = OrderedValue::object();
    for (const auto& [path, zoom] : zooms) {
        if (!utf8::valid(path)) {
            if (skipped) skipped->push_back(path);
            continue;
        }
        // JSON has no form for NaN or infinity. These entries are dropped without a report, since
        // `skipped` is for paths that cannot be written.
        if (!std::isfinite(zoom)) continue;
        o["zooms"][path] = json::float32_as_double(zoom);
    }
    return json::write_pretty(o);
}

// Going through the text gives the same document a saved file would hold. Should parsing fail, the
// empty object still reads as a default session.
Value Session::serialize_to_value() const { return json::parse(serialize()).value_or(Value::object()); }

Status Session::save(const std::string& path, std::string_view text) {
    return recovery::save_merged(path, text, recovery::Record::session);
}

namespace projects {
std::string session_path() { return platform::join(config::config_dir(), "session.json"); }
}  // namespace projects

}  // namespace nv
