// The strict JSON reader: limits, duplicate keys, and the writer's text
// reading back as the same value.

#include <cstddef>
#include <cstdint>

#include "fuzz_check.h"
#include "util/json.h"
#include "util/utf8.h"

using namespace nv;

namespace {

std::size_t depth_of(const json::Value& v) {
    if (!v.is_structured()) return 0;
    std::size_t d = 0;
    for (const auto& e : v) d = std::max(d, depth_of(e));
    return d + 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::as_text(data, size);

    auto strict = json::parse(text);
    auto lenient = json::parse(text, {.duplicates = json::Duplicates::last_wins, .allow_bom = true});
    if (strict) {
        NV_FUZZ_CHECK(lenient && *lenient == *strict, "a strict reading differs from the lenient one");
        NV_FUZZ_CHECK(depth_of(*strict) <= json::ReadLimits{}.max_depth, "nesting past the depth limit was read");

        // The written form reads back as the same value.
        const std::string pretty = json::write_pretty(*strict);
        auto again = json::parse(pretty);
        NV_FUZZ_CHECK(again && *again == *strict, "write_pretty does not read back: " + fuzz::excerpt(pretty));

        // Valid JSON holds no trailing comma to strip.
        NV_FUZZ_CHECK(json::strip_trailing_commas(text) == text, "trailing-comma removal changed valid JSON");

        // Depth and size limits hold exactly.
        const std::size_t depth = depth_of(*strict);
        if (depth > 0) {
            NV_FUZZ_CHECK(!json::parse(text, {.max_depth = depth - 1}), "depth limit not enforced");
            NV_FUZZ_CHECK(json::parse(text, {.max_depth = depth}).has_value(), "depth limit off by one");
        }
        if (size > 0) NV_FUZZ_CHECK(!json::parse(text, {.max_bytes = size - 1}), "size limit not enforced");
    }

    // An error is a message for the user: never empty, always UTF-8.
    if (!strict)
        NV_FUZZ_CHECK(!strict.error().empty() && utf8::valid(strict.error()),
                      "a reading error that is not text: " + fuzz::excerpt(strict.error()));

    // Whatever trailing-comma removal gives, reading it must not crash.
    (void)json::parse(json::strip_trailing_commas(text), {.duplicates = json::Duplicates::last_wins});

    // Any bytes quoted give a JSON string of their (repaired) text.
    auto quoted = json::parse(json::quote(text));
    NV_FUZZ_CHECK(quoted && quoted->is_string(), "quote() is not a JSON string");
    if (utf8::valid(text)) NV_FUZZ_CHECK(quoted->get<std::string>() == text, "quote() changed valid text");
    (void)json::pointer_escape(text);
    return 0;
}
