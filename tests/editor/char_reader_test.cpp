/*
 * Checks CharReader, which gives indexed access to characters held either in a Rope or in a plain
 * UTF-32 string. A rope and a model string are built by the same random inserts, and whatever the
 * reader returns is compared with the model. Single reads go forwards, backwards and by jumps, and
 * range calls are made at, across and beyond the end. The last test covers readers with no text at
 * all.
 */
#include "editor/char_reader.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "editor/rope.h"
#include "util/utf8.h"

namespace nv {
namespace {

// A rope of many chunks, built by scattered inserts of mixed-width text so
// that chunk edges fall inside and between multi-byte characters' neighbours.
Rope scattered_rope(std::u32string& model) {
    const std::u32string pieces[] = {U"(define (f x) x)\n", U"λ→", U"\r\n", U"😀 ", U"é", U"abc\tdef"};
    // A fixed seed makes mt19937 give the same numbers on each run, so a failing position can be
    // found again.
    std::mt19937 rng(7);
    // The rope starts empty, so the caller's model must be empty too, or the two would differ from
    // the first insert on.
    Rope rope;
    for (int k = 0; k < 600; ++k) {
        const std::u32string& p = pieces[rng() % std::size(pieces)];
        std::uint64_t at = model.empty() ? 0 : rng() % (model.size() + 1);
        // Never between "\r" and "\n": the rope would count them apart.
        if (at > 0 && at < model.size() && model[at - 1] == U'\r' && model[at] == U'\n') ++at;
        rope.insert(at, utf8::encode(p));
        model.insert(at, p);
    }
    return rope;
}

TEST(CharReader, ReadsEveryCharacterInAnyOrder) {
    std::u32string model;
    const Rope rope = scattered_rope(model);
    ASSERT_EQ(rope.to_chars(), model);
    const CharReader r(rope);
    ASSERT_EQ(r.size(), model.size());
    for (std::uint64_t i = 0; i < model.size(); ++i) ASSERT_EQ(r[i], model[i]) << "forward at " << i;
    // The index is unsigned, so it is tested before being lowered; a test for i >= 0 would never
    // end the loop.
    for (std::uint64_t i = model.size(); i-- > 0;) ASSERT_EQ(r[i], model[i]) << "backward at " << i;
    std::mt19937 rng(11);
    for (int k = 0; k < 2000; ++k) {
        const std::uint64_t i = rng() % model.size();
        ASSERT_EQ(r[i], model[i]) << "jump to " << i;
    }
    // Reading at or past the end yields a null character, so callers can look ahead without
    // checking the size.
    EXPECT_EQ(r[model.size()], U'\0');
    EXPECT_EQ(r[model.size() + 100], U'\0');

    // A copy reads on its own after the original moved to another chunk.
    const CharReader copy = r;
    (void)r[0];
    EXPECT_EQ(copy[model.size() - 1], model.back());
    EXPECT_EQ(r[model.size() / 2], model[model.size() / 2]);
}

TEST(CharReader, RangesAgreeOverRopeAndArray) {
    std::u32string model;
    const Rope rope = scattered_rope(model);
    const CharReader over_rope(rope);
    const CharReader over_array(model);
    struct Case {
        std::uint64_t pos, n;
    };
    const std::uint64_t len = model.size();
    const Case cases[] = {{0, 0}, {0, 1}, {0, len}, {len / 3, 700}, {len - 1, 5}, {len, 3}, {len + 4, 2}, {5, CharReader::npos}};
    for (const Case& c : cases) {
        // std::u32string::substr throws when the position is past the size, whereas the reader
        // returns an empty string there.
        const std::u32string want = c.pos > len ? U"" : model.substr(c.pos, c.n);
        EXPECT_EQ(over_rope.substr(c.pos, c.n), want) << c.pos << "+" << c.n;
        EXPECT_EQ(over_array.substr(c.pos, c.n), want) << c.pos << "+" << c.n;
        // Adding npos to a position could wrap round to a small number, so an open-ended range
        // gets the real end.
        const std::uint64_t end = c.n == CharReader::npos ? len : c.pos + c.n;
        EXPECT_EQ(over_rope.to_utf8(c.pos, end), utf8::encode(want)) << c.pos << "+" << c.n;
        EXPECT_EQ(over_array.to_utf8(c.pos, end), utf8::encode(want)) << c.pos << "+" << c.n;
        // Past the end even an empty needle fails to match, so the row at len + 4 is left out
        // here. At exactly len the empty needle still matches.
        if (c.pos <= len) {
            EXPECT_TRUE(over_rope.matches(c.pos, want));
            EXPECT_TRUE(over_array.matches(c.pos, want));
        }
    }
    // A needle running past the end, or differing in its last character.
    EXPECT_FALSE(over_rope.matches(len - 1, U"xx"));
    std::u32string near = model.substr(100, 300);
    // None of the pieces contains "#", so this is sure to differ from the text, and only at the
    // last of 300 characters.
    near.back() = U'#';
    EXPECT_FALSE(over_rope.matches(100, near));
    EXPECT_FALSE(over_rope.matches(len + 1, U""));
}

TEST(CharReader, EmptyTexts) {
    const Rope empty;
    const CharReader r(empty);
    EXPECT_TRUE(r.empty());
    EXPECT_EQ(r[0], U'\0');
    EXPECT_EQ(r.substr(0), U"");
    // An end beyond the text is clamped, so asking for nine characters of nothing gives an empty
    // string.
    EXPECT_EQ(r.to_utf8(0, 9), "");
    EXPECT_TRUE(r.matches(0, U""));
    const Rope::Chunk c = empty.chunk_at(0);
    EXPECT_EQ(c.start, 0u);
    EXPECT_TRUE(c.text.empty());
    EXPECT_TRUE(CharReader().empty());
}

}  // namespace
}  // namespace nv
