/*
 * Feeds scripts, paths, key texts, labels and state flags to the automation code and compares what
 * comes back. Script text goes through Script::deserialize, which gives either a script or an
 * error text, while automation::load adds an outer optional that is empty when the file could not
 * be read as text. The later tests check the lookups by name: key combos, commands and wait
 * conditions. The table-driven tests hold their expectations in local Case arrays, so a new rule
 * usually means a new row. The tests that touch the disk use a fixture with a temporary folder,
 * and the others need no setup.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include <stdlib.h>

#include "app/automation.h"

namespace nv {
namespace {

namespace fs = std::filesystem;
using automation::Point;
using automation::Step;

// The script lists one step of each kind in the order of the alternatives in Step's kind variant.
// A kind added in the middle shifts the later indices, so the list, the count of 36 and the fixed
// indices below must change together.
TEST(AutomationScriptTest, ReadsEveryStepKind) {
    const auto script = Script::deserialize(R"({"steps": [
        {"open": "a.rkt"}, {"open_folder": "/p"}, {"new_file": true}, {"type": "ab\ncd"},
        {"key": "ctrl+s"}, {"command": "ReindentAll"}, {"menu": ["File", "Save"]},
        {"click": [1, 2.5]}, {"double_click": [3, 4]}, {"right_click": [5, 6]}, {"hover": [7, 8]},
        {"show_viz_step": 99}, {"viz_play": false}, {"right_panel_width": 320.5},
        {"mouse_down": [1, 1]}, {"mouse_up": [2, 2]}, {"drag": [[0, 0], [80, 0]]},
        {"scroll": [0, -3]}, {"wait_ms": 250}, {"wait_frames": 0}, {"wait_until": "check-done"},
        {"screenshot": "s.png"}, {"record": {"path": "v.mp4", "seconds": 3, "fps": 60}},
        {"theme": "One Dark"}, {"language": "beginner"}, {"log_diagnostics": true},
        {"log": "hi"}, {"quit": true}, {"log_docs": true}, {"log_modules": true}, {"log_bluebox": false},
        {"log_terminal": true}, {"click_id": ["docs-hit", 3]}, {"log_state": true},
        {"hold_clock": true}, {"wait_file": "/run/go"}]})");
    ASSERT_TRUE(script) << script.error();
    // Stops here on a wrong count, because the loop and the fixed indices up to 35 would otherwise
    // read past the end.
    ASSERT_EQ(script->steps.size(), 36u);
    // The position in the script must equal the variant index, for example "drag" at 16 and
    // "wait_file" at 35. This is what makes the std::get calls below pick the right alternative; a
    // wrong one would throw.
    for (std::size_t i = 0; i < 36; ++i) EXPECT_EQ(script->steps[i].kind.index(), i) << i;
    EXPECT_FALSE(script->window);
    const auto& s = script->steps;
    // In the raw string the \n is a backslash and an n, which the JSON parser turns into a line
    // break. The expected literal on this line holds the real line break.
    EXPECT_EQ(std::get<Step::Type>(s[3].kind).text, "ab\ncd");
    EXPECT_EQ(std::get<Step::Menu>(s[6].kind).item, "Save");
    // 2.5 has an exact float form, so the point can be compared with plain equality.
    EXPECT_EQ(std::get<Step::Click>(s[7].kind).at, (Point{1, 2.5f}));
    EXPECT_EQ(std::get<Step::ShowVizStep>(s[11].kind).step, 99u);
    EXPECT_FLOAT_EQ(std::get<Step::RightPanelWidth>(s[13].kind).width, 320.5f);
    // A width beyond the float range is infinite, not an undefined conversion.
    const auto wide = Script::deserialize(R"({"steps": [{"right_panel_width": 1e300}]})");
    // 1e300 is a valid double but far above the largest float, about 3.4e38, so the script still
    // parses and the narrowing gives infinity.
    ASSERT_TRUE(wide) << wide.error();
    EXPECT_TRUE(std::isinf(std::get<Step::RightPanelWidth>(wide->steps[0].kind).width));
    EXPECT_EQ(std::get<Step::Drag>(s[16].kind).to, (Point{80, 0}));
    EXPECT_EQ(std::get<Step::Scroll>(s[17].kind).delta, (Point{0, -3}));
    const auto& rec = std::get<Step::Record>(s[22].kind);
    EXPECT_EQ(rec.path, "v.mp4");
    // The script writes the integer 3, which is accepted where a floating-point number of seconds
    // is stored.
    EXPECT_DOUBLE_EQ(rec.seconds, 3.0);
    EXPECT_TRUE(std::get<Step::Quit>(s[27].kind).on);
    // "log_bluebox" is false in the script, so the step is still created and carries the false
    // value instead of being dropped.
    EXPECT_FALSE(std::get<Step::LogBluebox>(s[30].kind).on);
    EXPECT_EQ(std::get<Step::ClickId>(s[32].kind).name, "docs-hit");
    EXPECT_EQ(std::get<Step::ClickId>(s[32].kind).n, 3u);
    EXPECT_TRUE(std::get<Step::HoldClock>(s[34].kind).on);
    EXPECT_EQ(std::get<Step::WaitFile>(s[35].kind).path, "/run/go");
    // "click_id" takes a bare string as well as a name with an index. The bare form gets index 0,
    // while ["docs-hit", 3] above gives 3.
    const auto bare = Script::deserialize(R"({"steps": [{"click_id": "modules-libs"}]})");
    ASSERT_TRUE(bare) << bare.error();
    EXPECT_EQ(std::get<Step::ClickId>(bare->steps[0].kind).name, "modules-libs");
    EXPECT_EQ(std::get<Step::ClickId>(bare->steps[0].kind).n, 0u);
    // The list of names runs parallel to the variant: entry 16 names the same kind as index 16
    // above.
    EXPECT_EQ(automation::step_names()[16], "drag");
}

// Both session keys are optional. A missing or null window leaves the optional empty, and a
// missing restore_session reads as false. An empty list of steps is a valid script.
TEST(AutomationScriptTest, WindowSizeAndSessionKeys) {
    auto sized = Script::deserialize(R"({"steps": [], "window": [1280, 720]})");
    ASSERT_TRUE(sized) << sized.error();
    EXPECT_TRUE(sized->steps.empty());
    ASSERT_TRUE(sized->window);
    EXPECT_EQ(*sized->window, (std::pair<float, float>{1280, 720}));
    // Blanks before the object and a line break after it are accepted, unlike the stray x after
    // the object in the malformed cases below.
    auto null_window = Script::deserialize("  {\"window\": null, \"steps\": []}\n");
    ASSERT_TRUE(null_window) << null_window.error();
    EXPECT_FALSE(null_window->window);
    EXPECT_FALSE(null_window->restore_session);
    auto restoring = Script::deserialize(R"({"restore_session": true, "steps": []})");
    ASSERT_TRUE(restoring) << restoring.error();
    EXPECT_TRUE(restoring->restore_session);
}

TEST(AutomationScriptTest, RejectsMalformedScripts) {
    struct Case {
        const char* text;
        // A fragment that must occur somewhere in the error, so the rest of the wording can change
        // without breaking the row.
        const char* error_part;
    };
    // The rows cover JSON syntax, repeated and missing keys, wrong types, wrong lengths and
    // numbers out of range. For the range, 4294967296 is 2^32, one more than a 32-bit index can
    // hold. A bare "quit" and a bare "nosuch" give different errors: the first is a known step
    // lacking its value, the second an unknown name.
    const Case cases[] = {
        {R"({"steps": ["quit"]})", "expected a map with a single key"},
        {R"({"steps": [{"quit": 1}]})", "integer `1`, expected a boolean"},
        {R"({"steps": [{"record": {"path": "v.mp4"}}]})", "missing field `seconds`"},
        {R"({"steps": [{"record": {"seconds": 2}}]})", "missing field `path`"},
        {R"({"steps": [], "steps": []})", "duplicate key \"steps\""},
        {R"({"steps": [{"record": {"path": "a", "path": "b", "seconds": 1}}]})", "duplicate key"},
        {R"({"steps": []} x)", "line 1"},
        {R"({"steps": [],})", "parse error"},
        {R"({"window": [1, 2]})", "missing field `steps`"},
        {R"([])", "expected struct Script"},
        {R"({"steps": {}})", "expected a sequence"},
        {R"({"steps": [{"nosuch": 1}]})", "unknown variant `nosuch`"},
        {R"({"steps": ["nosuch"]})", "unknown variant `nosuch`"},
        {R"({"steps": [{}]})", "invalid length 0"},
        {R"({"steps": [{"log": "a", "quit": true}]})", "invalid length 2"},
        {R"({"steps": [{"wait_ms": -1}]})", "invalid value: integer `-1`"},
        {R"({"steps": [{"wait_frames": 1.5}]})", "floating point `1.5`"},
        {R"({"steps": [{"click": [1, 2, 3]}]})", "invalid length 3"},
        {R"({"steps": [{"click": [1, "2"]}]})", "expected a number"},
        {R"({"steps": [{"drag": [[0, 0]]}]})", "invalid length 1"},
        {R"({"steps": [{"menu": ["File", 2]}]})", "expected a string"},
        {R"({"steps": [{"open": null}]})", "null, expected a string"},
        {R"({"steps": [], "window": [1280]})", "`window`: invalid length 1"},
        {R"({"steps": [], "restore_session": 1})", "`restore_session`: invalid type: integer `1`, expected a boolean"},
        // A key the runner does not know would otherwise be dropped unseen.
        {R"({"window_size": [1200, 800], "steps": []})",
         "unknown field `window_size`, expected one of `steps`, `window`, `restore_session`"},
        {R"({"steps": [], "extra": {"x": 1}})", "unknown field `extra`"},
        // A misspelt condition would otherwise hold at once and let a case pass.
        {R"({"steps": [{"wait_until": "run-finshed"}]})",
         "step 1: `wait_until`: unknown condition `run-finshed`, expected one of `check-done`, "},
        {R"({"steps": [{"wait_until": ""}]})", "unknown condition ``"},
        {R"({"steps": [{"click_id": ["docs-hit"]}]})", "`click_id`: invalid length 1"},
        {R"({"steps": [{"click_id": ["docs-hit", -1]}]})", "invalid value: integer `-1`"},
        {R"({"steps": [{"click_id": ["docs-hit", 4294967296]}]})", "expected a 32-bit index"},
        {R"({"steps": [{"click_id": [1, 2]}]})", "expected a string"},
        {R"({"steps": [{"click_id": 7}]})", "expected a string or an array"},
        {R"({"steps": [{"log_docs": "yes"}]})", "expected a boolean"},
    };
    for (const auto& c : cases) {
        auto r = Script::deserialize(c.text);
        // Ends the test at the first script that is wrongly accepted, since the next line needs an
        // error to read.
        ASSERT_FALSE(r) << c.text;
        EXPECT_NE(r.error().find(c.error_part), std::string::npos) << c.text << " -> " << r.error();
    }
    // The failing step is named by its position.
    auto second = Script::deserialize(R"({"steps": [{"log": "a"}, {"quit": 1}]})");
    ASSERT_FALSE(second);
    // Steps are counted from 1 in messages, so the entry at index 1 is called step 2.
    EXPECT_TRUE(second.error().starts_with("step 2: `quit`: ")) << second.error();
    // and by the line and column where it begins, past strings holding
    // brackets, escaped quotes and other keys named "steps".
    auto located = Script::deserialize(
        "{\"x\": {\"steps\": [1]},\n \"steps\": [{\"log\": \"]\\\"[\"},\n"
        "   {\"type\": \"\u00e9\"}, {\"wait_ms\": 1.5}]}");
    ASSERT_FALSE(located);
    // The key "x" is not a known field either, yet the error of the step is the one expected here.
    EXPECT_TRUE(located.error().starts_with("step 3: `wait_ms`: ")) << located.error();
    // On the third line, three blanks, the 13 characters of {"type": "é"}, a comma and a blank
    // fill columns 1 to 18, so the wait_ms step begins at 19. The é counts as one column although
    // it takes two bytes in UTF-8; counting bytes would give 20.
    EXPECT_TRUE(located.error().ends_with(" at line 3 column 19")) << located.error();
    EXPECT_EQ(automation::error_line("x"), "automation script error: x");
    // A step name is quoted as written; the standard-error line stays one line.
    auto odd = Script::deserialize("{\"steps\": [{\"wait\\r\\n\\u0001\": 1}]}");
    ASSERT_FALSE(odd);
    // The JSON escapes decode to a real carriage return, line feed and control character in the
    // step name. The expected text has them as visible escapes again.
    EXPECT_TRUE(automation::error_line(odd.error()).starts_with(
        "automation script error: step 1: unknown variant `wait\\r\\n\\u0001`, expected one of `open`, "))
        << automation::error_line(odd.error());
}

class AutomationLoadTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A folder of this test's own: tests run in parallel processes.
        std::string templ = (fs::temp_directory_path() / "nv-automation-XXXXXX").string();
        // mkdtemp replaces the XXXXXX in place, which is why templ is a mutable string and dir_ is
        // set from it afterwards.
        ASSERT_NE(::mkdtemp(templ.data()), nullptr);
        dir_ = templ;
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string write(const std::string& name, const std::string& text) {
        const auto p = dir_ / name;
        // The stream is a temporary, so it is closed and flushed at the end of this statement,
        // before the caller gets the path. Binary mode keeps the bytes as given, including the
        // invalid ones a test writes.
        std::ofstream(p, std::ios::binary) << text;
        return p.string();
    }
    fs::path dir_;
};

// An input that cannot be read as text gives an empty optional and no error to report. This covers
// a null path, a missing file, a folder and a file that is not UTF-8, as the byte 0xff cannot
// occur in UTF-8.
TEST_F(AutomationLoadTest, SilentWithoutAReadableScript) {
    EXPECT_FALSE(automation::load(nullptr));
    EXPECT_FALSE(automation::load((dir_ / "missing.json").c_str()));
    EXPECT_FALSE(automation::load((dir_ / "bad\xff.json").c_str()));
    EXPECT_FALSE(automation::load(dir_.c_str()));  // a folder is not a text
    const auto binary = write("binary.json", "{\"steps\": [\xff]}");
    EXPECT_FALSE(automation::load(binary.c_str()));
    EXPECT_EQ(automation::initial_window_size(nullptr), (std::pair<float, float>{1480, 940}));
}

TEST_F(AutomationLoadTest, ParsesOrReportsTheFile) {
    const auto good = write("good.json", R"({"steps": [{"quit": true}], "window": [1280, 720]})");
    auto loaded = automation::load(good.c_str());
    ASSERT_TRUE(loaded);
    // The outer optional says the file was read, the inner result whether it parsed; hence the
    // second dereference here and in the checks below.
    ASSERT_TRUE(*loaded) << loaded->error();
    EXPECT_EQ((*loaded)->steps.size(), 1u);
    EXPECT_EQ(automation::initial_window_size(good.c_str()), (std::pair<float, float>{1280, 720}));

    // The window entry in this script is well formed, so getting the default size below shows that
    // nothing is salvaged from a script with one bad step.
    const auto bad = write("bad.json", R"({"steps": [{"quit": 1}], "window": [1280, 720]})");
    auto failed = automation::load(bad.c_str());
    ASSERT_TRUE(failed);
    EXPECT_FALSE(*failed);
    // A script that does not parse keeps the default size.
    EXPECT_EQ(automation::initial_window_size(bad.c_str()), (std::pair<float, float>{1480, 940}));
}

TEST(AutomationKeyComboTest, Table) {
    struct Case {
        const char* text;
        std::optional<KeyCombo> want;
    };
    const KeyCombo ctrl_shift_p{.key = InputKey::P, .ctrl = true, .shift = true};
    // Parts are split at +, compared without regard to case, and the modifiers add up. The last
    // part that is not a modifier sets the key, even if that leaves none: "nosuchkey+s" gives S,
    // but "ctrl+s+nosuchkey" gives nothing. Modifiers alone give nothing either.
    const Case cases[] = {
        {"Ctrl+Shift+P", ctrl_shift_p},
        {"ctrl+shift+p", ctrl_shift_p},
        {"control+SHIFT+p", ctrl_shift_p},
        {"ctrl+return", KeyCombo{.key = InputKey::Enter, .ctrl = true}},
        {"enter", KeyCombo{.key = InputKey::Enter}},
        {"alt+opt+option+up", KeyCombo{.key = InputKey::ArrowUp, .alt = true}},
        {"cmd+.", KeyCombo{.key = InputKey::Period, .command = true}},
        {"command+/", KeyCombo{.key = InputKey::Slash, .command = true}},
        {"\\", KeyCombo{.key = InputKey::Backslash}},
        {"`", KeyCombo{.key = InputKey::Backtick}},
        {"esc", KeyCombo{.key = InputKey::Escape}},
        {"arrowdown", std::nullopt},  // only the first character is raised
        {"ArrowDown", std::nullopt},  // parts are lowered first
        {"f5", KeyCombo{.key = InputKey::F5}},
        {"ctrl+0", KeyCombo{.key = InputKey::Num0, .ctrl = true}},
        {"ctrl+-", KeyCombo{.key = InputKey::Minus, .ctrl = true}},
        {"tab", KeyCombo{.key = InputKey::Tab}},
        {"a+b", KeyCombo{.key = InputKey::B}},  // the last key part decides
        {"\xC5\xBF", KeyCombo{.key = InputKey::S}},  // long s upper-cases to S
        {"ctrl", std::nullopt},
        {"ctrl+shift", std::nullopt},
        {"ctrl+s+nosuchkey", std::nullopt},
        {"nosuchkey+s", KeyCombo{.key = InputKey::S}},
        {"ctrl+", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(automation::parse_key_combo(c.text), c.want) << c.text;
    // Round trip over the key values from 0 up to and including F20: a key without a name, or two
    // keys sharing one, would fail here.
    for (std::size_t i = 0; i <= static_cast<std::size_t>(InputKey::F20); ++i) {
        const auto k = static_cast<InputKey>(i);
        EXPECT_EQ(automation::key_from_name(automation::key_name(k)), k);
    }
}

TEST(AutomationCommandTest, FindsByNameOrLabel) {
    const auto table = commands::table();
    const CommandInfo* by_name = automation::find_by_label(table, "ReindentAll");
    ASSERT_NE(by_name, nullptr);
    EXPECT_EQ(by_name->command, Command::ReindentAll);
    // Compares pointers, so the label must lead to the same table entry as the name, not merely to
    // an equal one.
    EXPECT_EQ(automation::find_by_label(table, by_name->label), by_name);
    // Unlike key combos, command names must match in case.
    EXPECT_EQ(automation::find_by_label(table, "reindentall"), nullptr);
    EXPECT_EQ(automation::find_by_label(table, ""), nullptr);
}

TEST(AutomationConditionTest, Table) {
    using S = automation::ConditionState;
    const S none;  // no backend, no document
    S doc;
    doc.has_document = true;
    // Takes a pointer to a member and returns a copy of doc with that one flag set, so rows can be
    // built without changing doc.
    auto with = [&](auto field) {
        S s = doc;
        s.*field = true;
        return s;
    };
    S checked = with(&S::check_result);
    S stepped = with(&S::stepper_session);
    stepped.stepper_has_step = true;
    S stepper_ended = with(&S::stepper_session);
    stepper_ended.stepper_ended = true;
    // Built from the default state without a document, which shows that "racket-ready" does not
    // need one. It does need the language server, as no_server differs from it in that flag alone.
    S ready;
    ready.backend_located = ready.scripts_settled = ready.language_server = true;
    S no_server = ready;
    no_server.language_server = false;

    struct Case {
        S state;
        const char* name;
        bool holds;
    };
    // Rows come in near pairs that differ in one flag, to show which flag decides. "check-done"
    // needs a result with no check in flight or scheduled. "stepper-ready" accepts a first step or
    // an ended session, while "stepper-settled" rejects a step alone until the stepper has ended
    // or awaits more. With no document, "docs-ready" holds but "run-finished" does not.
    const Case cases[] = {
        {none, "check-done", false},
        {doc, "check-done", false},
        {checked, "check-done", true},
        {[&] { S s = checked; s.check_in_flight = true; return s; }(), "check-done", false},
        {[&] { S s = checked; s.check_scheduled = true; return s; }(), "check-done", false},
        {none, "docs-ready", true},
        {with(&S::docs_search_waiting), "docs-ready", false},
        {none, "run-finished", false},
        {doc, "run-finished", true},
        {with(&S::program_running), "run-finished", false},
        {doc, "stepper-ready", false},
        {with(&S::stepper_session), "stepper-ready", false},
        {stepped, "stepper-ready", true},
        {stepper_ended, "stepper-ready", true},
        {doc, "stepper-settled", false},
        {with(&S::stepper_session), "stepper-settled", false},
        {stepped, "stepper-settled", false},
        {stepper_ended, "stepper-settled", true},
        {[&] { S s = stepped; s.stepper_awaits_more = true; return s; }(), "stepper-settled", true},
        {doc, "macros-ready", false},
        {with(&S::macro_started), "macros-ready", true},
        {[&] { S s = with(&S::macro_started); s.macro_waiting = true; return s; }(), "macros-ready", false},
        {none, "racket-ready", false},
        {ready, "racket-ready", true},
        {no_server, "racket-ready", false},
        {doc, "saved", true},
        {doc, "unsaved", false},
        {with(&S::unsaved), "saved", false},
        {with(&S::unsaved), "unsaved", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(automation::condition_holds(c.state, c.name), c.holds) << c.name;
}

}  // namespace
}  // namespace nv
