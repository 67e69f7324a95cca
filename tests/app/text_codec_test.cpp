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
        bool bom, crlf, mixed;
        const char* text;
    };
    const Case cases[] = {
        {"\xEF\xBB\xBF", true, false, false, ""},
        {"\xEF\xBB\xBF\xEF\xBB\xBFx", true, false, false, "\xEF\xBB\xBFx"},  // one mark removed
        {"a\rb\rc\r", false, false, false, "a\rb\rc\r"},
        {"a\r\nb\r\nc\r\nd\ne\nf\n", false, false, true, "a\nb\nc\nd\ne\nf\n"},  // a tie
        {"a\r\nb\r\nc\n", false, true, true, "a\nb\nc\n"},
        {"a\r\nb\r\n", false, true, false, "a\nb\n"},
        {"x\r\r\n", false, true, false, "x\r\n"},
        {"no break", false, false, false, "no break"},
        {"", false, false, false, ""},
    };
    for (const Case& c : cases) {
        const DecodedText d = decode_text(c.bytes);
        EXPECT_EQ(d.format.bom, c.bom) << c.bytes;
        EXPECT_EQ(d.format.crlf, c.crlf) << c.bytes;
        EXPECT_EQ(!d.format.line_endings().empty(), c.mixed) << c.bytes;
        EXPECT_EQ(d.text, c.text) << c.bytes;
        EXPECT_EQ(encode_text(d.format, d.text), c.bytes);
    }
    EXPECT_EQ(encode_text(TextFormat{}, ""), "");
    EXPECT_EQ(encode_text(TextFormat{{}, true, true}, ""), "\xEF\xBB\xBF");
    EXPECT_EQ(encode_text(TextFormat{{}, true, false}, "a\nb"), "a\r\nb");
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

TEST(TextCodec, EditedMixedFileKeepsEndingsByLine) {
    const std::string bytes = "one\r\ntwo\nthree\r\nfour\nfive\r\n";
    DecodedText d = decode_text(bytes);
    ASSERT_EQ(d.text, "one\ntwo\nthree\nfour\nfive\n");
    // A new line after line 3 takes the ending of the old line 4 ("four", LF);
    // the moved-down lines keep their own endings by text.
    EXPECT_EQ(encode_text(d.format, "one\ntwo\nthree\nx\nfour\nfive\n"),
              "one\r\ntwo\nthree\r\nx\nfour\nfive\r\n");
    // Past the old line count a new line takes the default ending.
    EXPECT_EQ(encode_text(d.format, "one\ntwo\nthree\nfour\nfive\nsix\nseven\n"),
              "one\r\ntwo\nthree\r\nfour\nfive\r\nsix\r\nseven\r\n");
    EXPECT_EQ(file_safety::split_lines_keep_endings("a\r\nb\nc"),
              (std::vector<LineWithEnding>{{"a", "\r\n"}, {"b", "\n"}, {"c", ""}}));
    EXPECT_EQ(file_safety::split_lines_keep_endings("\r\n"), (std::vector<LineWithEnding>{{"", "\r\n"}}));
}

}  // namespace
}  // namespace nv
