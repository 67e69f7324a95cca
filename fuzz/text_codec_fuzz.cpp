// Decoding a source file's bytes: a file that opens editable saves back to
// the same bytes, and invalid UTF-8 becomes U+FFFD.

#include <cstddef>
#include <cstdint>

#include "app/text_codec.h"
#include "fuzz_check.h"
#include "util/utf8.h"

using namespace nv;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes = fuzz::as_text(data, size);

    // UTF-8 itself: valid text round-trips, anything else is repaired into
    // valid text with U+FFFD in place of the bad bytes.
    const std::u32string chars = utf8::decode(bytes);
    const std::string again = utf8::encode(chars);
    NV_FUZZ_CHECK(utf8::valid(again), "encode gave invalid UTF-8");
    if (utf8::valid(bytes)) {
        NV_FUZZ_CHECK(again == bytes, "valid UTF-8 did not round-trip");
        NV_FUZZ_CHECK(utf8::count_chars(bytes) == chars.size(), "count_chars disagrees with decode");
        NV_FUZZ_CHECK(utf8::byte_offset(bytes, chars.size()) == bytes.size(), "byte_offset past the end is wrong");
    } else {
        NV_FUZZ_CHECK(chars.find(U'\uFFFD') != std::u32string::npos, "invalid UTF-8 decoded without U+FFFD");
    }
    NV_FUZZ_CHECK(chars.size() <= bytes.size(), "more characters than bytes");

    // The editor's text: saving it unchanged gives the file's bytes back.
    const DecodedText decoded = file_safety::decode_text(bytes);
    if (!decoded.read_only) {
        NV_FUZZ_CHECK(utf8::valid(decoded.text), "editable text is not UTF-8");
        const std::string saved = file_safety::encode_text(decoded.format, decoded.text);
        NV_FUZZ_CHECK(saved == bytes, "an unchanged file does not save back byte for byte: " + fuzz::excerpt(bytes));
    }
    std::string joined;
    for (const auto& [line, ending] : file_safety::split_lines_keep_endings(bytes)) joined += line + ending;
    NV_FUZZ_CHECK(joined == bytes, "lines with their endings are not the text");
    return 0;
}
