/*
 * Converts the preferences record to and from JSON and stores it in a file. One ordered table
 * pairs each key with a read and a write function; reading looks entries up by key or by position,
 * and writing runs the table from top to bottom. Saves end in recovery::save_merged, with either
 * the whole record or just the keys that changed. Out-of-range values are kept as read, and the
 * usable_ functions bound them at the point of use.
 */
#include "config/settings.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <functional>

#include <fmt/format.h>

#include "config/config.h"
#include "config/recovery.h"
#include "platform/fs.h"

namespace nv {
namespace {

using json::OrderedValue;
using json::Value;

// The order of the names here and in indent_names must match the enumerators, because an index is
// cast to the enum and back: "block" at index 1 is CursorShape::Block.
constexpr std::array<std::string_view, 3> cursor_names = {"bar", "block", "underline"};
constexpr std::array<std::string_view, 3> indent_names = {"highlights", "lines", "off"};

// Like the readers below, leaves `out` untouched when the value has the wrong kind and returns the
// type error. Whole numbers count as numbers, so 16 reads as 16.0f, but null does not.
Status read_number(const Value& v, float& out) {
    if (!v.is_number()) return fail(json::type_error(v, "f32"));
    out = json::to_float32(v.get<double>());
    return {};
}

Status read_integer(const Value& v, std::uint64_t& out) {
    auto n = json::as_unsigned(v);
    if (!n) return fail(json::type_error(v, "u64"));
    out = *n;
    return {};
}

Status read_bool(const Value& v, bool& out) {
    if (!v.is_boolean()) return fail(json::type_error(v, "a boolean"));
    out = v.get<bool>();
    return {};
}

Status read_string(const Value& v, std::string& out) {
    if (!v.is_string()) return fail(json::type_error(v, "a string"));
    out = v.get<std::string>();
    return {};
}

// Null clears the optional, which differs from a missing key: wrap_guide_column null means no
// guide, while leaving the key out keeps the default 102. The value is read into a temporary
// first, so a failed read keeps what `out` held.
template <class T, class F>
Status read_optional(const Value& v, std::optional<T>& out, F read) {
    if (v.is_null()) {
        out.reset();
        return {};
    }
    T value{};
    if (auto s = read(v, value); !s) return s;
    out = std::move(value);
    return {};
}

// The match is exact, including case, and the index found becomes the enumerator: "underline" is
// at index 2, so `out` becomes CursorShape::Underline. A name not in the array fails the read.
template <class E, std::size_t N>
Status read_enum(const Value& v, const std::array<std::string_view, N>& names, E& out) {
    auto name = json::unit_variant_name(v);
    if (!name) return fail(name.error());
    for (std::size_t i = 0; i < N; ++i) {
        if (names[i] == *name) {
            out = static_cast<E>(i);
            return {};
        }
    }
    return fail(fmt::format("unknown variant `{}`", *name));
}

// A number beyond the float range (1e300 in the file) is kept as an
// infinity and written as null, which the next start salvages.
OrderedValue number(float v) { return std::isfinite(v) ? OrderedValue(json::float32_as_double(v)) : OrderedValue(nullptr); }

template <class T>
OrderedValue optional_value(const std::optional<T>& v) {
    return v ? OrderedValue(*v) : OrderedValue(nullptr);
}

// One key of the record. The name is a view, so it must refer to text that outlives the table,
// such as a string literal.
struct Field {
    std::string_view name;
    std::function<Status(const Value&, Settings&)> read;
    std::function<OrderedValue(const Settings&)> write;
};

// The macros turn the member's name into the JSON key, so renaming a member also renames its key
// in stored files. Members that need other handling have their Field written out in the table.
#define NV_BOOL(key)                                                                    \
    Field {                                                                             \
        #key, [](const Value& v, Settings& s) { return read_bool(v, s.key); },          \
            [](const Settings& s) { return OrderedValue(s.key); }                       \
    }
// Writing goes through number(), so a non-finite value comes out as null, which read_number then
// rejects.
#define NV_NUMBER(key)                                                                  \
    Field {                                                                             \
        #key, [](const Value& v, Settings& s) { return read_number(v, s.key); },        \
            [](const Settings& s) { return number(s.key); }                             \
    }
#define NV_OPT_STRING(key)                                                                              \
    Field {                                                                                             \
        #key, [](const Value& v, Settings& s) { return read_optional<std::string>(v, s.key, read_string); }, \
            [](const Settings& s) { return optional_value(s.key); }                                     \
    }
#define NV_OPT_INTEGER(key)                                                                                    \
    Field {                                                                                                    \
        #key, [](const Value& v, Settings& s) { return read_optional<std::uint64_t>(v, s.key, read_integer); }, \
            [](const Settings& s) { return optional_value(s.key); }                                            \
    }

// Built once, on the first call. The order is part of the format: serialize() writes keys in this
// order and the array form assigns elements by index, so inserting an entry in the middle shifts
// the meaning of later array elements. A new member of Settings needs an entry here to be read or
// saved.
const std::vector<Field>& fields() {
    static const std::vector<Field> table = {
        Field{"theme", [](const Value& v, Settings& s) { return read_string(v, s.theme); },
              [](const Settings& s) { return OrderedValue(s.theme); }},
        NV_NUMBER(buffer_font_size),
        NV_NUMBER(ui_font_size),
        NV_NUMBER(terminal_font_size),
        NV_NUMBER(line_height),
        Field{"cursor_shape", [](const Value& v, Settings& s) { return read_enum(v, cursor_names, s.cursor_shape); },
              [](const Settings& s) { return OrderedValue(std::string(to_string(s.cursor_shape))); }},
        NV_BOOL(cursor_blink),
        NV_BOOL(smooth_caret),
        NV_BOOL(test_results_in_editor),
        NV_BOOL(vim_mode),
        NV_BOOL(relative_line_numbers),
        NV_NUMBER(cursor_width),
        NV_OPT_STRING(cursor_color),
        NV_BOOL(rainbow_brackets),
        Field{"rainbow_colors",
              [](const Value& v, Settings& s) -> Status {
                  if (!v.is_array()) return fail(json::type_error(v, "a sequence"));
                  // Collected apart, so that one element that is not a string leaves the previous
                  // list whole. The texts are not checked as colours here; rainbow_color_values
                  // does the parsing.
                  std::vector<std::string> colors;
                  for (const auto& e : v) {
                      if (!e.is_string()) return fail(json::type_error(e, "a string"));
                      colors.push_back(e.get<std::string>());
                  }
                  s.rainbow_colors = std::move(colors);
                  return {};
              },
              [](const Settings& s) {
                  // Made an array explicitly, so an empty list is written as [] and not as null.
                  OrderedValue a = OrderedValue::array();
                  for (const auto& c : s.rainbow_colors) a.push_back(c);
                  return a;
              }},
        NV_BOOL(bracket_pair_highlight),
        Field{"indent_style", [](const Value& v, Settings& s) { return read_enum(v, indent_names, s.indent_style); },
              [](const Settings& s) { return OrderedValue(std::string(to_string(s.indent_style))); }},
        NV_BOOL(rainbow_indent_guides),
        NV_BOOL(show_line_numbers),
        NV_BOOL(highlight_active_line),
        NV_OPT_INTEGER(wrap_guide_column),
        NV_BOOL(autosave),
        Field{"autosave_delay_ms", [](const Value& v, Settings& s) { return read_integer(v, s.autosave_delay_ms); },
              [](const Settings& s) { return OrderedValue(s.autosave_delay_ms); }},
        NV_BOOL(show_tab_bar),
        NV_BOOL(auto_close_brackets),
        NV_BOOL(match_closing_brackets),
        NV_BOOL(online_check_syntax),
        NV_BOOL(show_binding_arrows),
        NV_BOOL(auto_complete),
        NV_BOOL(stepper_count_finish),
        NV_BOOL(stepper_include_tests),
        NV_BOOL(stepper_functional_focus),
        NV_BOOL(stepper_after_only),
        NV_BOOL(stepper_selection_only),
        NV_OPT_STRING(racket_path),
        NV_OPT_INTEGER(memory_limit_mb),
        NV_OPT_STRING(shell),
        NV_BOOL(restore_session),
        NV_BOOL(check_for_updates),
        Field{"default_language", [](const Value& v, Settings& s) { return read_string(v, s.default_language); },
              [](const Settings& s) { return OrderedValue(s.default_language); }},
        Field{"default_language_settings",
              [](const Value& v, Settings& s) -> Status {
                  if (v.is_null()) {
                      s.default_language_settings.reset();
                      return {};
                  }
                  auto t = TeachingSettings::deserialize(v);
                  if (!t) return fail(t.error());
                  s.default_language_settings = std::move(*t);
                  return {};
              },
              [](const Settings& s) {
                  return s.default_language_settings ? s.default_language_settings->serialize()
                                                     : OrderedValue(nullptr);
              }},
    };
    return table;
}

#undef NV_BOOL
#undef NV_NUMBER
#undef NV_OPT_STRING
#undef NV_OPT_INTEGER

}  // namespace

// The view refers to a string literal and stays valid after the call. The index is not checked, so
// the value must be one of the declared enumerators.
std::string_view to_string(CursorShape s) { return cursor_names[static_cast<std::size_t>(s)]; }
std::string_view to_string(IndentStyle s) { return indent_names[static_cast<std::size_t>(s)]; }

// Starts from the defaults and overwrites what the value supplies, which is how missing keys keep
// theirs. The first member that fails ends the reading with its key put before the message, and
// the partly filled record is dropped.
Result<Settings> Settings::from_json_value(const json::Value& value) {
    Settings s;
    const auto& table = fields();
    if (value.is_object()) {
        for (auto it = value.begin(); it != value.end(); ++it) {
            auto f = std::find_if(table.begin(), table.end(), [&](const Field& f) { return f.name == it.key(); });
            if (f == table.end()) continue;
            if (auto r = f->read(it.value(), s); !r) return fail(fmt::format("{}: {}", f->name, r.error()));
        }
        return s;
    }
    if (value.is_array()) {
        // Checked before the loop because table[i] has no bounds check of its own. A shorter array
        // is accepted: two elements set theme and buffer_font_size, and the rest stay at their
        // defaults.
        if (value.size() > table.size()) return fail("invalid length, expected fewer elements in array");
        for (std::size_t i = 0; i < value.size(); ++i)
            if (auto r = table[i].read(value[i], s); !r) return fail(fmt::format("{}: {}", table[i].name, r.error()));
        return s;
    }
    return fail(json::type_error(value, expecting));
}

std::string Settings::serialize() const {
    OrderedValue o = OrderedValue::object();
    // OrderedValue keeps insertion order, so the keys appear in table order.
    for (const auto& f : fields()) o[std::string(f.name)] = f.write(*this);
    return json::write_pretty(o);
}

json::Value Settings::serialize_to_value() const {
    // The record's text always reads back.
    return json::parse(serialize()).value_or(json::Value::object());
}

Status Settings::save(const Settings& settings) { return save_to(config::settings_path(), settings); }

Status Settings::save_to(const std::string& path, const Settings& settings) {
    // The folder has to exist before the file can be written, so failing to create it ends the
    // save with that error.
    if (auto d = platform::create_dirs(platform::parent_path(path)); !d) return fail(d.error().message);
    return recovery::save_merged(path, settings.serialize(), recovery::Record::settings);
}

Status Settings::save_changes(const Settings& settings, const Settings& baseline) {
    return save_changes_to(config::settings_path(), settings, baseline);
}

// Chooses between a full write and a partial one. The test for a missing file comes before the
// comparison, so a record equal to the baseline still gets its file created.
Status Settings::save_changes_to(const std::string& path, const Settings& settings, const Settings& baseline) {
    // No file to merge into (absent, or its folder unusable): the whole record
    // is written, so a failure to write it is reported.
    if (platform::stat_errno(path) != 0) return save_to(path, settings);
    // Both records take the same route through JSON text, so floats and nulls compare like for
    // like.
    const json::Value ours = settings.serialize_to_value();
    const json::Value before = baseline.serialize_to_value();
    json::Value changed = json::Value::object();
    // Collects the keys that differ: if only vim_mode was switched on, `changed` is {"vim_mode":
    // true} and that is all save_merged receives.
    for (auto it = ours.begin(); it != ours.end(); ++it)
        if (!before.contains(it.key()) || before[it.key()] != it.value()) changed[it.key()] = it.value();
    // Nothing differs, so the file is left alone, even one that does not read as settings.
    if (changed.empty()) return {};
    // A file salvaged at start still holds the member that spoilt it: the
    // first save writes the whole record over it (one backup, then a file
    // that reads), rather than a backup per change and a notice per start.
    if (!recovery::file_reads_as(path, recovery::Record::settings)) return save_to(path, settings);
    return recovery::save_merged(path, json::write_pretty(changed), recovery::Record::settings);
}

// An unset colour and a text that does not parse both give none.
std::optional<Color> Settings::cursor_color_value() const {
    if (!cursor_color) return std::nullopt;
    return theme::parse_hex_color(*cursor_color);
}

std::vector<Color> Settings::rainbow_color_values() const { return theme::parse_hex_colors(rainbow_colors); }

namespace {
// The finite test comes first because std::clamp would pass NaN through and turn an infinity into
// a limit. For the buffer font size, 200 becomes 96, but a stored 1e300, read as infinity, becomes
// the fallback 16. `lo` must not exceed `hi`.
float clamp_finite(float v, float lo, float hi, float fallback) {
    if (!std::isfinite(v)) return fallback;
    return std::clamp(v, lo, hi);
}
}  // namespace

// The fallbacks in these five functions equal the member defaults in Settings; a changed default
// has to be changed here too.
float Settings::usable_buffer_font_size() const { return clamp_finite(buffer_font_size, 6.0f, 96.0f, 16.0f); }
float Settings::usable_ui_font_size() const { return clamp_finite(ui_font_size, 8.0f, 48.0f, 14.0f); }
float Settings::usable_terminal_font_size() const { return clamp_finite(terminal_font_size, 6.0f, 96.0f, 15.0f); }
float Settings::usable_line_height() const { return clamp_finite(line_height, 1.0f, 4.0f, 1.6f); }
float Settings::usable_cursor_width() const { return clamp_finite(cursor_width, 0.5f, 16.0f, 2.0f); }
// A delay of 0 becomes 100. The template argument is spelled out because the literal 100 is an int
// and std::max needs both types equal.
std::uint64_t Settings::usable_autosave_delay_ms() const { return std::max<std::uint64_t>(autosave_delay_ms, 100); }
// An id that from_id does not know selects Module, while the stored text stays as it was.
Language Settings::usable_default_language() const {
    return language::from_id(default_language).value_or(Language::Module);
}

}  // namespace nv
