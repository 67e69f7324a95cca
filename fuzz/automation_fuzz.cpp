// Automation scripts: any text gives a script or one of the reader's error
// texts, which the program prints as its exit-2 line.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <variant>

#include "app/automation.h"
#include "fuzz_check.h"
#include "util/json.h"
#include "util/utf8.h"

using namespace nv;

namespace {

// The forms an error takes: a JSON reading error, a wrong root, a missing
// `steps`, a bad step (numbered, at a place in the text when it is known)
// a bad `window`, or a key the script format does not have.
std::size_t leading_number(std::string_view& s) {
    std::size_t n = 0, digits = 0;
    while (digits < s.size() && s[digits] >= '0' && s[digits] <= '9' && digits < 18) n = n * 10 + (s[digits++] - '0');
    s.remove_prefix(digits);
    return digits == 0 ? 0 : n;
}

bool is_script_error(std::string_view error, std::string_view text) {
    if (error.starts_with("invalid type: ") || error == "missing field `steps`" || error.starts_with("`window`: "))
        return true;
    if (error.starts_with("unknown field `"))
        return error.ends_with("`, expected one of `steps`, `window`, `restore_session`");
    if (error.starts_with("step ")) {
        std::string_view rest = error.substr(5);
        if (leading_number(rest) == 0 || !rest.starts_with(": ") || rest.size() == 2) return false;
        const auto at = rest.rfind(" at line ");
        if (at == std::string_view::npos) return true;
        std::string_view place = rest.substr(at + 9);
        const std::size_t line = leading_number(place);
        if (line == 0 || !place.starts_with(" column ")) return true;  // the step's own text
        place.remove_prefix(8);
        const std::size_t lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
        return leading_number(place) > 0 && place.empty() && line <= lines;
    }
    // Otherwise it is the JSON reader's own text.
    auto parsed = json::parse(text);
    return !parsed && error == parsed.error();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::as_text(data, size);
    auto script = Script::deserialize(text);
    if (!script) {
        const std::string& e = script.error();
        const std::string line = automation::error_line(e);
        NV_FUZZ_CHECK(!e.empty(), "an empty script error");
        NV_FUZZ_CHECK(line.find('\n') == std::string::npos && line.find('\r') == std::string::npos,
                      "the error is not one line: " + fuzz::excerpt(line));
        NV_FUZZ_CHECK(utf8::valid(line), "the error line is not UTF-8: " + fuzz::excerpt(line));
        NV_FUZZ_CHECK(is_script_error(e, text), "not a script error text: " + fuzz::excerpt(e));
        return 0;
    }
    for (const auto& s : script->steps) {
        if (const auto* key = std::get_if<automation::Step::Key>(&s.kind)) {
            if (auto combo = automation::parse_key_combo(key->combo))
                NV_FUZZ_CHECK(automation::key_from_name(automation::key_name(combo->key)) == combo->key,
                              "a key's name does not name it");
        }
    }
    return 0;
}
