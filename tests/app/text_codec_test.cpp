#include "app/text_codec.h"

#include <gtest/gtest.h>

#include <random>

namespace nv {
namespace {

using file_safety::decode_text;
using file_safety::encode_text;

TEST(TextCodec, RoundTripOfGeneratedTexts) {
    // Lines drawn from a few texts (repeats matter for mixed endings), joined
    // by LF, CR LF, lone CR or "\r\r\n", with or without a mark and a final break.
    const char* const lines[] = {"", "a", "(define x 1)", "  λ", "a", "tab\there", "ff\f", "a\r"};
    const char* const endings[] = {"\n", "\r\n", "\r", "\r\r\n"};
    std::mt19937 rng(3);
    for (int round = 0; round < 3000; ++round) {
        std::string bytes = rng() % 4 == 0 ? "\xEF\xBB\xBF" : "";
        const int n = static_cast<int>(rng() % 12);
        const int ending_kinds = 1 + static_cast<int>(rng() % 4);
        for (int i = 0; i < n; ++i) {
            bytes += lines[rng() % std::size(lines)];
            if (i + 1 < n || rng() % 2) bytes += endings[rng() % ending_kinds];
        }
        const DecodedText d = decode_text(bytes);
        ASSERT_FALSE(d.read_only) << bytes;
        ASSERT_EQ(encode_text(d.format, d.text), bytes) << bytes;
    }
}

TEST(TextCodec, FormatFlags) {
    struct Case {
        const char* bytes;
        bool bom, crlf;
        const char* text;
    };
    const Case cases[] = {
        {"\xEF\xBB\xBF", true, false, ""},
        {"\xEF\xBB\xBF\xEF\xBB\xBFx", true, false, "\xEF\xBB\xBFx"},  // one mark removed
        {"a\rb\rc\r", false, false, "a\rb\rc\r"},
        // A mixture stays as read, whichever ending has more lines.
        {"a\r\nb\r\nc\r\nd\ne\nf\n", false, false, "a\r\nb\r\nc\r\nd\ne\nf\n"},
        {"a\r\nb\r\nc\n", false, false, "a\r\nb\r\nc\n"},
        {"a\r\nb\r\n", false, true, "a\nb\n"},
        {"a\r\nb\rc", false, true, "a\nb\rc"},
        {"x\r\r\n", false, true, "x\r\n"},
        {"no break", false, false, "no break"},
        {"", false, false, ""},
    };
    for (const Case& c : cases) {
        const DecodedText d = decode_text(c.bytes);
        EXPECT_EQ(d.format.bom, c.bom) << c.bytes;
        EXPECT_EQ(d.format.crlf, c.crlf) << c.bytes;
        EXPECT_EQ(d.text, c.text) << c.bytes;
        EXPECT_EQ(encode_text(d.format, d.text), c.bytes);
    }
    EXPECT_EQ(encode_text(TextFormat{}, ""), "");
    EXPECT_EQ(encode_text(TextFormat{.crlf = true, .bom = true}, ""), "\xEF\xBB\xBF");
    EXPECT_EQ(encode_text(TextFormat{.crlf = true, .bom = false}, "a\nb"), "a\r\nb");
}

TEST(TextCodec, ReadOnlyForBinaryOrInvalid) {
    struct Case {
        std::string bytes;
        bool read_only;
    };
    const Case cases[] = {
        {std::string("a\0b", 3), true},
        {"esc\x1b[0m", true},
        {"next\xC2\x85line", true},
        {"del\x7f", true},
        {"vt\x0b", true},
        {"tab\t ff\f cr\r lf\n", false},
        {"\xC3\xA9t\xC3\xA9", false},
        {"bad \xFF byte", true},
        {std::string(5000, 'a') + "\x01", true},                    // past the first block
        {std::string(4095, 'a') + "\xC2\x85", true},               // across two blocks
        {std::string(4095, 'a') + "\xC2\xA0" + std::string(5000, 'b'), false},
    };
    for (const Case& c : cases) EXPECT_EQ(decode_text(c.bytes).read_only, c.read_only) << c.bytes;
    EXPECT_EQ(decode_text("bad \xFF\xC3 end").text, "bad \uFFFD\uFFFD end");
}

TEST(TextCodec, EditedTextKeepsEveryBreak) {
    // Lines whose text changes (as indentation does) or that are added keep
    // the break each one had; new lines get LF, or CR LF in a CR LF file.
    struct Case {
        const char* bytes;
        const char* edited;  // the editor's text after the edit
        const char* saved;
    };
    const Case cases[] = {
        {"one\r\ntwo\nthree\r\n", "one\r\n  two\nthree\r\n", "one\r\n  two\nthree\r\n"},
        {"one\r\ntwo\nthree\r\n", "one\r\nx\ntwo\nthree\r\n", "one\r\nx\ntwo\nthree\r\n"},
        {"a\nb\n", "a\n  b\n", "a\n  b\n"},
        {"a\r\nb\r\n", "a\n  b\nc\n", "a\r\n  b\r\nc\r\n"},
        {"a\rb\r", "x\na\r  b\r", "x\na\r  b\r"},
    };
    for (const Case& c : cases) EXPECT_EQ(encode_text(decode_text(c.bytes).format, c.edited), c.saved) << c.bytes;
    EXPECT_EQ(file_safety::split_lines_keep_endings("a\r\nb\nc"),
              (std::vector<LineWithEnding>{{"a", "\r\n"}, {"b", "\n"}, {"c", ""}}));
    EXPECT_EQ(file_safety::split_lines_keep_endings("\r\n"), (std::vector<LineWithEnding>{{"", "\r\n"}}));
}

}  // namespace
}  // namespace nv
