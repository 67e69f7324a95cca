// Theme files from anywhere: the lenient clean-up, the family reader and the
// Zed conversion.

#include <cstddef>
#include <cstdint>

#include "fuzz_check.h"
#include "theme/lenient_json.h"
#include "theme/loader.h"
#include "theme/zed.h"
#include "util/json.h"

using namespace nv;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::as_text(data, size);

    // The clean-up leaves strict JSON as it is.
    const std::string cleaned = theme::strip_trailing_commas(text);
    if (json::parse(text)) NV_FUZZ_CHECK(cleaned == text, "theme clean-up changed strict JSON");

    // A family read twice into one list adds nothing the second time.
    ThemeList list;
    theme::parse_theme_family(list, text);
    const std::size_t first = list.size();
    theme::parse_theme_family(list, text);
    NV_FUZZ_CHECK(list.size() == first, "the same family added its themes twice");

    // The conversion alone, on the value itself and on each listed theme:
    // the same value converts to the same theme, which keeps its name.
    auto doc = json::parse(cleaned, {.duplicates = json::Duplicates::last_wins, .allow_bom = true});
    if (!doc) return 0;
    auto check_one = [](const json::Value& v) {
        auto a = theme::from_zed_theme_json(v);
        if (!a) return;
        auto b = theme::from_zed_theme_json(v);
        NV_FUZZ_CHECK(b && *a == *b, "the Zed conversion is not deterministic");
        NV_FUZZ_CHECK(a->name == v.at("name").get<std::string>(), "the converted theme lost its name");
        (void)debug_text(*a);
        for (std::uint8_t cls = 0; cls < 20; ++cls) (void)a->style_for_token(cls, 7);
    };
    check_one(*doc);
    if (doc->is_object())
        if (auto themes = doc->find("themes"); themes != doc->end() && themes->is_array())
            for (const auto& t : *themes) check_one(t);
    return 0;
}
