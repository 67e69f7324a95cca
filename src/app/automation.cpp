/*
 * Turns a JSON automation script into typed steps and supplies the lookups for key names, commands
 * and wait conditions. Script::deserialize parses the text and hands each element of "steps" to
 * read_step, which finds the name's index in kStepNames and lets read_content build the matching
 * Step alternative. The readers return a Result and the first error ends the read; on its way out
 * it gains the step's name, its number and, through StepLocator, a position. Step and condition
 * names are checked while reading, whereas key and command texts are stored as written. The tables
 * are constants and no function keeps state between calls.
 */
#include "app/automation.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include <fmt/format.h>
#include <unicode/ustring.h>

#include "platform/fs.h"
#include "util/json.h"
#include "util/utf8.h"

namespace nv {
namespace automation {
namespace {

using json::Value;

// The position in this list is the number read_content switches on: "open" is 0, "click_id" is 32.
// A new name therefore goes at the end together with its own case; one inserted in the middle
// would shift the later names onto the wrong readers.
constexpr std::array<std::string_view, 36> kStepNames = {
    "open",      "open_folder", "new_file",   "type",          "key",         "command",
    "menu",      "click",       "double_click", "right_click", "hover",       "show_viz_step",
    "viz_play",  "right_panel_width", "mouse_down", "mouse_up", "drag",        "scroll",
    "wait_ms",   "wait_frames", "wait_until", "screenshot",    "record",      "theme",
    "language",  "log_diagnostics", "log",    "quit",
    "log_docs",  "log_modules", "log_bluebox", "log_terminal", "click_id",
    "log_state", "hold_clock", "wait_file",
};
// This compares counts alone. Two names in swapped places still compile, so the order has to be
// checked against the cases of read_content by hand.
static_assert(kStepNames.size() == std::variant_size_v<Step::Kind>);

// How a value is named in a type error: its kind, and scalars also their text.
std::string describe(const Value& v) {
    // Arrays, objects and null are named by kind alone, which keeps a large misplaced value out of
    // the message. dump() writes a string with its quotes and escapes, so abc is reported as
    // string "abc".
    switch (v.type()) {
        case Value::value_t::boolean:
        case Value::value_t::number_integer:
        case Value::value_t::number_unsigned:
        case Value::value_t::number_float:
            return fmt::format("{} `{}`", json::type_name(v), v.dump());
        case Value::value_t::string: return fmt::format("string {}", v.dump());
        default: return std::string(json::type_name(v));
    }
}

// The result is a bare std::unexpected, which converts to a Result of whatever type the caller
// returns, so one helper serves readers of strings, numbers and pairs alike.
std::unexpected<std::string> type_error(const Value& v, std::string_view expected) {
    return fail(fmt::format("invalid type: {}, expected {}", describe(v), expected));
}

Result<std::string> as_string(const Value& v) {
    if (!v.is_string()) return type_error(v, "a string");
    return v.get<std::string>();
}

Result<bool> as_bool(const Value& v) {
    if (!v.is_boolean()) return type_error(v, "a boolean");
    return v.get<bool>();
}

Result<std::uint64_t> as_u64(const Value& v) {
    if (auto n = json::as_unsigned(v)) return *n;
    // An integer that as_unsigned turned down, such as -3, has the right type but a wrong value
    // and gets its own wording. Values that are no integers go on to the type error.
    if (v.is_number_integer())
        return fail(fmt::format("invalid value: {}, expected a non-negative integer", describe(v)));
    return type_error(v, "a non-negative integer");
}

Result<double> as_number(const Value& v) {
    if (!v.is_number()) return type_error(v, "a number");
    return v.get<double>();
}

Result<float> as_f32(const Value& v) {
    auto n = as_number(v);
    if (!n) return std::unexpected(n.error());
    return json::to_float32(*n);
}

// An array of exactly two elements, each read by `read`.
template <class Read>
auto as_pair(const Value& v, std::string_view expected, Read read)
    -> Result<std::pair<typename std::invoke_result_t<Read, const Value&>::value_type,
                        typename std::invoke_result_t<Read, const Value&>::value_type>> {
    // `expected` describes the pair as a whole and is used for a wrong kind or length. An error
    // inside an element comes from `read` and describes that element; the first bad one ends the
    // read, so [true, "x"] read as numbers complains about true alone.
    if (!v.is_array()) return type_error(v, expected);
    if (v.size() != 2) return fail(fmt::format("invalid length {}, expected {}", v.size(), expected));
    auto a = read(v[0]);
    if (!a) return std::unexpected(a.error());
    auto b = read(v[1]);
    if (!b) return std::unexpected(b.error());
    return std::pair{std::move(*a), std::move(*b)};
}

Result<Point> as_point(const Value& v) {
    auto p = as_pair(v, "an array of two numbers", as_f32);
    if (!p) return std::unexpected(p.error());
    return Point{p->first, p->second};
}

// Both fields must be present before either is type-checked, so a missing `seconds` is reported
// ahead of a `path` of the wrong type. Other keys in the object are ignored.
Result<Step::Record> as_record(const Value& v) {
    if (!v.is_object()) return type_error(v, "struct Record");
    auto path = v.find("path");
    if (path == v.end()) return fail("missing field `path`");
    auto seconds = v.find("seconds");
    if (seconds == v.end()) return fail("missing field `seconds`");
    auto p = as_string(*path);
    if (!p) return std::unexpected(p.error());
    auto s = as_number(*seconds);
    if (!s) return std::unexpected(s.error());
    return Step::Record{std::move(*p), *s};
}

// A region id: its name, or [name, n] for the n-th of a list.
Result<Step::ClickId> as_region_id(const Value& v) {
    // A bare name means entry 0, so "row" and ["row", 0] give the same id.
    if (v.is_string()) return Step::ClickId{v.get<std::string>(), 0};
    constexpr std::string_view expected = "a string or an array of a string and a non-negative integer";
    if (!v.is_array()) return type_error(v, expected);
    if (v.size() != 2) return fail(fmt::format("invalid length {}, expected {}", v.size(), expected));
    auto name = as_string(v[0]);
    if (!name) return std::unexpected(name.error());
    auto n = as_u64(v[1]);
    if (!n) return std::unexpected(n.error());
    // The range is tested before the cast below, which would otherwise wrap: 4294967296 would
    // silently become index 0.
    if (*n > UINT32_MAX) return fail(fmt::format("invalid value: {}, expected a 32-bit index", describe(v[1])));
    return Step::ClickId{std::move(*name), static_cast<std::uint32_t>(*n)};
}

// A wait_until condition: its name, what it waits for, and its test.
struct Condition {
    std::string_view name;
    std::string_view checks;
    bool (*holds)(const ConditionState&);
};

// The wait_until conditions, one row per name.
using CS = ConditionState;
// The lambdas capture nothing and so convert to plain function pointers, which lets the table be
// constexpr. Rows worded about the current document also require has_document, so with no document
// open "saved" and "unsaved" are both false. as_condition lists the names in this order when it
// rejects one.
constexpr auto kConditions = std::to_array<Condition>({
    {"check-done", "the current document's Check Syntax result is in, none pending or scheduled",
     [](const CS& s) { return s.has_document && s.check_result && !s.check_in_flight && !s.check_scheduled; }},
    {"docs-ready", "no documentation search is waiting", [](const CS& s) { return !s.docs_search_waiting; }},
    {"run-finished", "a document is open and its program is not running",
     [](const CS& s) { return s.has_document && !s.program_running; }},
    {"stepper-ready", "the stepper session shows a step or has ended",
     [](const CS& s) { return s.has_document && s.stepper_session && (s.stepper_has_step || s.stepper_ended); }},
    {"stepper-settled", "the stepper session has ended or waits to be asked for more",
     [](const CS& s) { return s.has_document && s.stepper_session && (s.stepper_ended || s.stepper_awaits_more); }},
    {"macros-ready", "the macro stepper started and waits for nothing",
     [](const CS& s) { return s.has_document && s.macro_started && !s.macro_waiting; }},
    {"racket-ready", "racket located, the backend scripts settled and the language server up",
     [](const CS& s) { return s.backend_located && s.scripts_settled && s.language_server; }},
    {"modules-ready", "the current document's module graph is in", [](const CS& s) { return s.has_document && !s.modules_loading; }},
    {"server-idle", "no language-server follow-up pending and no check due", [](const CS& s) { return !s.server_busy; }},
    {"terminal-exited", "the newest terminal tab's program has ended", [](const CS& s) { return !s.terminal_running; }},
    {"saved", "the current document's tab shows no unsaved changes and no save of it is queued", [](const CS& s) { return s.has_document && !s.unsaved; }},
    {"unsaved", "the current document's tab shows unsaved changes, or a save of it is queued",
     [](const CS& s) { return s.has_document && s.unsaved; }},
    {"debug-paused", "the debugger shows a pause no action has answered", [](const CS& s) { return s.debug_paused; }},
    {"program-printed", "the current document's program is running and has written to its output",
     [](const CS& s) { return s.has_document && s.program_running && s.program_printed; }},
    {"memory-paused", "the current document's program is stopped at its memory limit",
     [](const CS& s) { return s.has_document && s.memory_paused; }},
    {"disk-current", "the current document is unmodified and its file holds what it loaded or last saved",
     [](const CS& s) { return s.has_document && !s.unsaved && s.matches_disk; }},
    {"disk-change-noticed", "the current document was told that its file changed or disappeared on disk",
     [](const CS& s) { return s.has_document && s.disk_change_noticed; }},
    {"notice-shown", "a notice is on screen, its time running", [](const CS& s) { return s.notice_drawn; }},
    {"viz-ready", "the visualizer's recording is finished, not playing, and its diagram is still",
     [](const CS& s) { return s.has_document && s.viz_settled; }},
    {"settings-saved", "no settings change waits to be written", [](const CS& s) { return !s.settings_save_waiting; }},
    {"racket-missing", "the start looked for racket and found none", [](const CS& s) { return s.racket_missing; }},
    {"racket-version-known", "racket's version is known to the program",
     [](const CS& s) { return s.racket_version_known; }},
    {"check-in-flight", "the current document's Check Syntax request is out",
     [](const CS& s) { return s.has_document && s.check_in_flight; }},
    {"update-checked", "an update check ran and its answer is in", [](const CS& s) { return s.update_answered; }},
    {"project-indexed", "a folder is open and its file index is published, no re-index due",
     [](const CS& s) { return s.project_indexed; }},
    {"terminal-printed", "the newest terminal tab's screen shows some text",
     [](const CS& s) { return s.terminal_printed; }},
    {"confirmation-shown", "a tab, quit or folder close asks about unsaved changes",
     [](const CS& s) { return s.confirmation_shown; }},
});

// Checking the name at read time makes a misspelt condition fail the whole script at once. Left
// until the run, condition_holds would answer false for it on each call and the wait could not be
// met.
Result<std::string> as_condition(const Value& v) {
    auto name = as_string(v);
    if (!name) return name;
    for (const Condition& c : kConditions)
        if (c.name == *name) return name;
    std::string list;
    for (const Condition& c : kConditions) {
        if (!list.empty()) list += ", ";
        list += fmt::format("`{}`", c.name);
    }
    return fail(fmt::format("unknown condition `{}`, expected one of {}", *name, list));
}

// Wraps the content read by `read` into the step alternative `S`.
template <class S, class Read>
Result<Step::Kind> make(const Value& v, Read read) {
    // `S` is built by brace initialisation from the one value that `read` returns, so this fits
    // step types with a single member. Steps with two members, such as Menu and Drag, are
    // assembled by hand in read_content.
    auto c = read(v);
    if (!c) return std::unexpected(c.error());
    return Step::Kind{S{std::move(*c)}};
}

Result<Step::Kind> read_content(std::size_t index, const Value& v) {
    using S = Step;
    // `index` comes from step_index and is thus below kStepNames.size(). Each number must agree
    // with the name at that place in the list; the compiler does not check this link.
    switch (index) {
        case 0: return make<S::Open>(v, as_string);
        case 1: return make<S::OpenFolder>(v, as_string);
        case 2: return make<S::NewFile>(v, as_bool);
        case 3: return make<S::Type>(v, as_string);
        case 4: return make<S::Key>(v, as_string);
        case 5: return make<S::Command>(v, as_string);
        case 6: {
            auto p = as_pair(v, "an array of two strings", as_string);
            if (!p) return std::unexpected(p.error());
            return S::Kind{S::Menu{std::move(p->first), std::move(p->second)}};
        }
        case 7: return make<S::Click>(v, as_point);
        case 8: return make<S::DoubleClick>(v, as_point);
        case 9: return make<S::RightClick>(v, as_point);
        case 10: return make<S::Hover>(v, as_point);
        case 11: return make<S::ShowVizStep>(v, as_u64);
        case 12: return make<S::VizPlay>(v, as_bool);
        case 13: return make<S::RightPanelWidth>(v, as_f32);
        case 14: return make<S::MouseDown>(v, as_point);
        case 15: return make<S::MouseUp>(v, as_point);
        case 16: {
            // Pairs nest here: [[10, 20], [30, 40]] is read as two points, each of them again an
            // array of two numbers, and becomes a drag from (10, 20) to (30, 40).
            auto p = as_pair(v, "an array of two points", as_point);
            if (!p) return std::unexpected(p.error());
            return S::Kind{S::Drag{p->first, p->second}};
        }
        case 17: return make<S::Scroll>(v, as_point);
        case 18: return make<S::WaitMs>(v, as_u64);
        case 19: return make<S::WaitFrames>(v, as_u64);
        case 20: return make<S::WaitUntil>(v, as_condition);
        case 21: return make<S::Screenshot>(v, as_string);
        case 22: {
            // as_record already returns the finished step alternative, so the value goes straight
            // into the variant without make.
            auto r = as_record(v);
            if (!r) return std::unexpected(r.error());
            return S::Kind{std::move(*r)};
        }
        case 23: return make<S::Theme>(v, as_string);
        case 24: return make<S::Language>(v, as_string);
        case 25: return make<S::LogDiagnostics>(v, as_bool);
        case 26: return make<S::Log>(v, as_string);
        case 27: return make<S::Quit>(v, as_bool);
        case 28: return make<S::LogDocs>(v, as_bool);
        case 29: return make<S::LogModules>(v, as_bool);
        case 30: return make<S::LogBluebox>(v, as_bool);
        case 31: return make<S::LogTerminal>(v, as_bool);
        case 33: return make<S::LogState>(v, as_bool);
        case 34: return make<S::HoldClock>(v, as_bool);
        case 35: return make<S::WaitFile>(v, as_string);
        // This is index 32, "click_id", the one number without a case. A name added without a case
        // would also land here and be read as a region id.
        default: {
            auto id = as_region_id(v);
            if (!id) return std::unexpected(id.error());
            return S::Kind{std::move(*id)};
        }
    }
}

// The match is exact, letter case included. Its result is the index for read_content, not merely a
// sign that the name exists.
std::optional<std::size_t> step_index(std::string_view name) {
    for (std::size_t i = 0; i < kStepNames.size(); ++i)
        if (kStepNames[i] == name) return i;
    return std::nullopt;
}

std::string unknown_step(std::string_view name) {
    std::string list;
    for (auto n : kStepNames) {
        if (!list.empty()) list += ", ";
        list += fmt::format("`{}`", n);
    }
    return fmt::format("unknown variant `{}`, expected one of {}", name, list);
}

// A step is an object with one key, the step's name. {"wait_ms": 50} finds index 18, reads 50 with
// as_u64 and yields a WaitMs step.
Result<Step> read_step(const Value& v) {
    if (v.is_string()) {
        // A name alone: every step has content.
        const std::string name = v.get<std::string>();
        // An unknown name is reported first, since it is the more useful message. A known one,
        // such as "new_file" written alone, is told that a map is needed.
        if (!step_index(name)) return fail(unknown_step(name));
        return fail(fmt::format("invalid type: string {}, expected a map with a single key", v.dump()));
    }
    if (!v.is_object()) return type_error(v, "a map with a single key");
    // An empty object names no step, and two keys in one object would leave open which step runs
    // first, so both are refused.
    if (v.size() != 1)
        return fail(fmt::format("invalid length {}, expected a map with a single key", v.size()));
    const auto it = v.begin();
    const auto index = step_index(it.key());
    if (!index) return fail(unknown_step(it.key()));
    auto kind = read_content(*index, it.value());
    // The step's name is put in front because the inner message speaks of the value alone;
    // deserialize then adds the number and position around it.
    if (!kind) return fail(fmt::format("`{}`: {}", it.key(), kind.error()));
    return Step{std::move(*kind)};
}

// The key-name table, indexed like `InputKey`.
constexpr auto kKeyNames = std::to_array<std::string_view>({
    "ArrowDown", "ArrowLeft", "ArrowRight", "ArrowUp", "Escape", "Tab", "Backspace", "Enter",
    "Space", "Insert", "Delete", "Home", "End", "PageUp", "PageDown", "Comma", "Backslash",
    "Slash", "OpenBracket", "CloseBracket", "Backtick", "Minus", "Period", "Equals", "Semicolon",
    "Quote", "Num0", "Num1", "Num2", "Num3", "Num4", "Num5", "Num6", "Num7", "Num8", "Num9",
    "A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M", "N", "O", "P", "Q", "R", "S",
    "T", "U", "V", "W", "X", "Y", "Z", "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10",
    "F11", "F12", "F13", "F14", "F15", "F16", "F17", "F18", "F19", "F20",
});
// key_from_name casts a table index to InputKey and key_name does the reverse, so the table must
// have exactly one entry per enumerator, in the same order.
static_assert(kKeyNames.size() == static_cast<std::size_t>(InputKey::F20) + 1);
// A spot check in the middle of the table: an entry missing before "Quote" and an extra one after
// it would cancel out in the size check but fail here.
static_assert(kKeyNames[static_cast<std::size_t>(InputKey::Quote)] == "Quote");

// Further names of the table: the digits and the punctuation that has no
// alias of its own.
constexpr std::array<std::pair<std::string_view, InputKey>, 17> kKeySymbols = {{
    {"0", InputKey::Num0}, {"1", InputKey::Num1}, {"2", InputKey::Num2}, {"3", InputKey::Num3},
    {"4", InputKey::Num4}, {"5", InputKey::Num5}, {"6", InputKey::Num6}, {"7", InputKey::Num7},
    {"8", InputKey::Num8}, {"9", InputKey::Num9}, {"-", InputKey::Minus}, {"=", InputKey::Equals},
    {",", InputKey::Comma}, {";", InputKey::Semicolon}, {"[", InputKey::OpenBracket},
    {"]", InputKey::CloseBracket}, {"'", InputKey::Quote},
}};

// parse_key_combo alone searches these, after lower-casing the part, so the words must be written
// in lower case. key_from_name does not know them: "esc" gives it no result.
constexpr std::array<std::pair<std::string_view, InputKey>, 11> kKeyAliases = {{
    {".", InputKey::Period}, {"/", InputKey::Slash}, {"\\", InputKey::Backslash},
    {"`", InputKey::Backtick}, {"up", InputKey::ArrowUp}, {"down", InputKey::ArrowDown},
    {"left", InputKey::ArrowLeft}, {"right", InputKey::ArrowRight}, {"esc", InputKey::Escape},
    {"enter", InputKey::Enter}, {"return", InputKey::Enter},
}};

// Only the bytes A to Z change, whatever the locale. Bytes of multi-byte UTF-8 characters lie
// above that range, so valid UTF-8 stays valid.
std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// `s` with its first character upper-cased by the full Unicode mapping
// (which may turn it into several characters), the rest unchanged.
std::string upper_first(std::string_view s) {
    const std::u32string chars = utf8::decode(s);
    if (chars.empty()) return {};
    std::u16string first;
    const char32_t c = chars[0];
    // ICU works on UTF-16, so a character above U+FFFF is split into a surrogate pair. For U+10428
    // the remainder is 0x428, which gives 0xD801 and 0xDC28.
    if (c >= 0x10000) {
        first += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
        first += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
        first += static_cast<char16_t>(c);
    }
    // Eight units leave room for a character that grows: "ß" becomes "SS". The empty locale name
    // in the call below selects ICU's root rules, so the result does not depend on the user's
    // language.
    std::u16string upper(8, u'\0');
    UErrorCode status = U_ZERO_ERROR;
    const int32_t n = u_strToUpper(upper.data(), static_cast<int32_t>(upper.size()), first.data(),
                                   static_cast<int32_t>(first.size()), "", &status);
    // A result that exactly fills the buffer is only a warning to ICU, about the missing
    // terminator, and is accepted. On a failure the text is returned unchanged.
    if (U_FAILURE(status) || n > static_cast<int32_t>(upper.size())) return std::string(s);
    upper.resize(static_cast<std::size_t>(n));
    std::u32string out;
    // Joins surrogate pairs back into single characters: 0xD801 and 0xDC00 give 0x10000 + 0x400 +
    // 0, which is U+10400. The `++i` inside the expression consumes the second unit.
    for (std::size_t i = 0; i < upper.size(); ++i) {
        char32_t u = upper[i];
        if (u >= 0xD800 && u < 0xDC00 && i + 1 < upper.size())
            u = 0x10000 + ((u - 0xD800) << 10) + (upper[++i] - 0xDC00);
        out += u;
    }
    out.append(chars, 1);
    return utf8::encode(out);
}

// Where each element of the root object's "steps" array begins in a text
// that already parsed, so that step errors can name a line and column like
// the reader's own errors do.
class StepLocator {
public:
    // The whole walk happens in the constructor, so `offsets` is complete once the object exists.
    // It stays empty when the root is not an object.
    explicit StepLocator(std::string_view text) : t_(text) {
        ws();
        if (i_ < t_.size() && t_[i_] == '{') object(true);
    }
    std::vector<std::size_t> offsets;

private:
    void ws() {
        while (i_ < t_.size() && (t_[i_] == ' ' || t_[i_] == '\t' || t_[i_] == '\n' || t_[i_] == '\r'))
            ++i_;
    }
    // Starts on the opening quote, ends just past the closing one and returns the raw text between
    // them, escapes undecoded. A backslash takes the next character with it, so an escaped quote
    // does not end the string; that jump of two can pass the end of the text, hence the min.
    std::string_view string() {
        const std::size_t start = ++i_;
        while (i_ < t_.size() && t_[i_] != '"') i_ += t_[i_] == '\\' ? 2 : 1;
        const std::size_t end = std::min(i_, t_.size());
        ++i_;
        return t_.substr(start, end - start);
    }
    // Moves i_ past one value of whatever kind. `record_elements` matters for an array alone and
    // is not passed down, so arrays nested inside a step add no offsets.
    void value(bool record_elements = false) {
        if (i_ >= t_.size()) return;
        const char c = t_[i_];
        if (c == '"') {
            string();
        } else if (c == '{') {
            object(false);
        } else if (c == '[') {
            ++i_;
            ws();
            while (i_ < t_.size() && t_[i_] != ']') {
                // Noted after the blanks and before the element is consumed, so the offset is that
                // of the element's first character.
                if (record_elements) offsets.push_back(i_);
                value();
                ws();
                if (i_ < t_.size() && t_[i_] == ',') ++i_;
                ws();
            }
            ++i_;
        } else {
            // Numbers, true, false and null need no parsing of their own: they run up to the next
            // comma, closing bracket or blank.
            while (i_ < t_.size() && t_[i_] != ',' && t_[i_] != ']' && t_[i_] != '}' && t_[i_] != ' ' &&
                   t_[i_] != '\t' && t_[i_] != '\n' && t_[i_] != '\r')
                ++i_;
        }
    }
    void object(bool root) {
        ++i_;
        ws();
        while (i_ < t_.size() && t_[i_] == '"') {
            // A key spelled with escapes is not recognised; its steps then
            // go without a position.
            const std::string_view key = string();
            // `root` is false for inner objects, so a "steps" key inside a step's content is
            // passed over like other keys.
            const bool steps = root && key == "steps";
            ws();
            ++i_;  // ':'
            ws();
            value(steps);
            ws();
            if (i_ < t_.size() && t_[i_] == ',') ++i_;
            ws();
        }
        ++i_;
    }

    std::string_view t_;
    std::size_t i_ = 0;
};

// " at line L column C" for a byte offset (columns count characters).
std::string position(std::string_view text, std::size_t offset) {
    const std::string_view before = text.substr(0, offset);
    const std::size_t line_start = before.rfind('\n') == std::string_view::npos ? 0 : before.rfind('\n') + 1;
    const auto line = std::count(before.begin(), before.end(), '\n') + 1;
    return fmt::format(" at line {} column {}", line, utf8::count_chars(before.substr(line_start)) + 1);
}

}  // namespace

// The span points into a constant with static lifetime, so callers may keep it. Its order is that
// of the indexes used by read_content.
std::span<const std::string_view> step_names() { return kStepNames; }

}  // namespace automation

// Checks run in a fixed order: syntax, the root's kind, the steps, unknown keys, then the optional
// settings. The first failure is returned and the partly filled script is dropped.
Result<Script> Script::deserialize(std::string_view text) {
    auto parsed = json::parse(text);
    if (!parsed) return fail(parsed.error());
    const json::Value& root = *parsed;
    if (!root.is_object()) return automation::type_error(root, "struct Script");
    Script script;
    auto steps = root.find("steps");
    if (steps == root.end()) return fail("missing field `steps`");
    if (!steps->is_array()) return automation::type_error(*steps, "a sequence of steps");
    for (std::size_t i = 0; i < steps->size(); ++i) {
        auto step = automation::read_step((*steps)[i]);
        if (!step) {
            // The text is scanned a second time only once a step has failed, so a good script does
            // not pay for it.
            const auto offsets = automation::StepLocator(text).offsets;
            // The offsets are used only when the walk found as many elements as the parser did.
            // With "steps" spelt through escapes it finds none, and the message then goes without
            // a position instead of with a wrong one.
            const std::string at =
                offsets.size() == steps->size() ? automation::position(text, offsets[i]) : std::string();
            return fail(fmt::format("step {}: {}{}", i + 1, step.error(), at));
        }
        script.steps.push_back(std::move(*step));
    }
    // After the steps, whose errors come first: a key the runner does not know is a script mistake (a misspelt
    // `window` would otherwise pass unnoticed).
    constexpr std::array<std::string_view, 3> kKeys = {"steps", "window", "restore_session"};
    for (auto it = root.begin(); it != root.end(); ++it)
        if (std::find(kKeys.begin(), kKeys.end(), it.key()) == kKeys.end())
            return fail(fmt::format("unknown field `{}`, expected one of `steps`, `window`, `restore_session`", it.key()));
    auto window = root.find("window");
    // A null window counts as an absent one and leaves the size unset, in which case
    // initial_window_size uses its default.
    if (window != root.end() && !window->is_null()) {
        auto size = automation::as_pair(*window, "an array of two numbers", automation::as_f32);
        if (!size) return fail(fmt::format("`window`: {}", size.error()));
        script.window = *size;
    }
    auto restore = root.find("restore_session");
    if (restore != root.end()) {
        // Unlike `window`, null is an error here. An absent key leaves the member at its initial
        // value.
        if (!restore->is_boolean()) return fail(fmt::format("`restore_session`: {}", automation::type_error(*restore, "a boolean").error()));
        script.restore_session = restore->get<bool>();
    }
    return script;
}

namespace automation {

// The two layers tell apart "no script" and "bad script". An unset variable, an unreadable file or
// text that is not UTF-8 gives nullopt; a file that was read but holds a mistake gives a Result
// with the error.
std::optional<Result<Script>> load(const char* env_value) {
    if (env_value == nullptr) return std::nullopt;
    const std::string_view path = env_value;
    if (!utf8::valid(path)) return std::nullopt;
    auto text = platform::read_file(std::string(path));
    if (!text || !utf8::valid(*text)) return std::nullopt;
    return Script::deserialize(*text);
}

// Loads the script by itself, apart from other callers of load, because only the size is wanted. A
// script error is not reported from here; it leads to the default size like a missing script does.
std::pair<float, float> initial_window_size(const char* env_value) {
    auto script = load(env_value);
    if (script && *script && (*script)->window) return *(*script)->window;
    return {kDefaultWindowWidth, kDefaultWindowHeight};
}

std::string error_line(std::string_view error) {
    // The error may quote a step name as written, control characters and
    // all; the line stays one line.
    std::string text;
    text.reserve(error.size());
    for (char c : error) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '\n') text += "\\n";
        else if (c == '\r') text += "\\r";
        else if (c == '\t') text += "\\t";
        else if (u < 0x20 || u == 0x7f) text += fmt::format("\\u{:04x}", u);
        else text += c;
    }
    return fmt::format("automation script error: {}", text);
}

// The full names are tried first, then the symbols; both compare with letter case, so "s" is
// unknown here while "S" is found. parse_key_combo evens out the case before giving up.
std::optional<InputKey> key_from_name(std::string_view name) {
    for (std::size_t i = 0; i < kKeyNames.size(); ++i)
        if (kKeyNames[i] == name) return static_cast<InputKey>(i);
    for (const auto& [n, k] : kKeySymbols)
        if (n == name) return k;
    return std::nullopt;
}

// The key indexes the table without a range check, so it must be a real InputKey enumerator.
std::string_view key_name(InputKey key) { return kKeyNames[static_cast<std::size_t>(key)]; }

// Splits at each plus sign and sorts the parts into modifiers and a key, in whatever order they
// come: "Ctrl+Shift+S" sets ctrl and shift and ends with InputKey::S. As the plus sign is the
// separator, it cannot itself be named as the key: "ctrl++" ends in an empty part and is unknown.
std::optional<KeyCombo> parse_key_combo(std::string_view text) {
    KeyCombo combo;
    std::optional<InputKey> key;
    std::size_t start = 0;
    while (true) {
        const std::size_t plus = text.find('+', start);
        // For the last part `plus` is npos, and the large count that results is cut to the end of
        // the text by substr.
        const std::string part = ascii_lower(text.substr(start, plus - start));
        if (part == "ctrl" || part == "control") {
            combo.ctrl = true;
        } else if (part == "shift") {
            combo.shift = true;
        } else if (part == "alt" || part == "opt" || part == "option") {
            combo.alt = true;
        } else if (part == "cmd" || part == "command") {
            combo.command = true;
        } else {
            // Every key part replaces the previous one, so an unrecognised
            // last part leaves the combination unknown.
            key = key_from_name(part);
            // The part is in lower case by now, so its first letter is raised to meet the table's
            // spelling: "s" becomes "S", "f5" becomes "F5" and "tab" becomes "Tab". Symbols such
            // as "-" were already found by the first lookup.
            if (!key) key = key_from_name(upper_first(part));
            if (!key) {
                for (const auto& [n, k] : kKeyAliases)
                    if (n == part) key = k;
            }
        }
        if (plus == std::string_view::npos) break;
        start = plus + 1;
    }
    // Modifiers alone, as in "ctrl+shift", do not make a combination.
    if (!key) return std::nullopt;
    combo.key = *key;
    return combo;
}

// The text may be a command's name or its label, matched exactly; the first entry that fits by
// either wins. The pointer leads into the caller's table and lives no longer than that does; null
// means no match.
const CommandInfo* find_by_label(std::span<const CommandInfo> table, std::string_view text) {
    for (const auto& entry : table)
        if (commands::name(entry.command) == text || entry.label == text) return &entry;
    return nullptr;
}

// Evaluates the state it is given once and does not wait; for a wait the caller has to ask again
// with fresh state.
bool condition_holds(const ConditionState& s, std::string_view name) {
    for (const Condition& c : kConditions)
        if (c.name == name) return c.holds(s);
    return false;  // the reader turns unknown names away
}

}  // namespace automation
}  // namespace nv
