/*
 * Checks the rope, and the line queries of Buffer on top of it, against a plain string of
 * characters whose line breaks are found by a fresh scan. The fuzz tests apply each random edit to
 * both sides at the same character offset, then compare lengths, lines, single characters and
 * slices. Text enters the rope as UTF-8 but positions count characters, so the two must be edited
 * in step. The remaining tests aim at fixed hard spots: "\r\n" split or joined by edits, very
 * large texts, and invalid bytes.
 */
#include "editor/rope.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "editor/buffer.h"
#include "util/utf8.h"

namespace nv {
namespace {

// The model: a plain character string and its break ends computed by a scan.
void break_ends(const std::u32string& t, std::vector<std::uint64_t>& ends) {
    // The fuzz loop passes the same vector at every step, so old ends must go first.
    ends.clear();
    for (std::size_t i = 0; i < t.size(); ++i) {
        const char32_t c = t[i];
        if (c == U'\r') {
            // Steps over the "\n" so that the pair counts as one break: "a\r\nb" yields the single
            // end 3.
            if (i + 1 < t.size() && t[i + 1] == U'\n') ++i;
            ends.push_back(i + 1);
        } else if (c == U'\n' || c == 0x0B || c == 0x0C || c == 0x85 || c == 0x2028 || c == 0x2029) {
            ends.push_back(i + 1);
        }
    }
}

std::vector<std::uint64_t> break_ends(const std::u32string& t) {
    std::vector<std::uint64_t> ends;
    break_ends(t, ends);
    return ends;
}

std::uint64_t model_line(const std::vector<std::uint64_t>& ends, std::uint64_t pos) {
    return std::upper_bound(ends.begin(), ends.end(), pos) - ends.begin();
}

std::uint64_t model_line_start(const std::vector<std::uint64_t>& ends, std::uint64_t line, std::uint64_t len) {
    if (line == 0) return 0;
    // Line ends.size() is the last one and starts at the last end; any line beyond it is clamped
    // to the text length.
    return line <= ends.size() ? ends[line - 1] : len;
}

std::uint64_t model_line_end(const std::u32string& t, const std::vector<std::uint64_t>& ends, std::uint64_t line) {
    if (line >= ends.size()) return t.size();
    const std::uint64_t next = ends[line];
    // The end excludes the break itself: for "a\r\n" next is 3 and the result 1. The test for next
    // >= 2 keeps the index from going below zero when the text opens with a one-character break.
    return next >= 2 && t[next - 1] == U'\n' && t[next - 2] == U'\r' ? next - 2 : next - 1;
}

struct Fuzzer {
    std::mt19937_64 rng;
    explicit Fuzzer(std::uint64_t seed) : rng(seed) {}

    // Zero is handled apart because a remainder by zero is undefined.
    std::uint64_t below(std::uint64_t n) { return n == 0 ? 0 : rng() % n; }

    std::u32string text(std::size_t n) {
        // "\r" and "\n" appear twice each to make pairs frequent in both orders, and the last
        // three letters take two, three and four bytes in UTF-8.
        static const char32_t alphabet[] = {U'a', U'b', U' ', U'(', U')', U'\n', U'\r', U'\r', U'\n',
                                            0x0B, 0x0C, 0x85, 0x2028, 0x2029, U'é', U'€', U'😀'};
        std::u32string s;
        for (std::size_t i = 0; i < n; ++i) s.push_back(alphabet[below(std::size(alphabet))]);
        return s;
    }

    std::size_t length() {
        const auto r = below(100);
        if (r < 70) return 1 + below(4);
        if (r < 95) return 1 + below(60);
        return 300 + below(2000);  // large enough to go through split and join
    }
};

void expect_same(const Buffer& b, const std::u32string& model) {
    ASSERT_EQ(b.rope.to_chars(), model);
    ASSERT_EQ(b.rope.len_bytes(), utf8::encode(model).size());
    const auto ends = break_ends(model);
    ASSERT_EQ(b.len_lines(), ends.size() + 1);
    // Goes one line past the last, so the clamping is compared too.
    for (std::uint64_t l = 0; l <= ends.size() + 1; ++l) {
        ASSERT_EQ(b.line_to_char(l), model_line_start(ends, l, model.size())) << l;
        ASSERT_EQ(b.line_end(l), model_line_end(model, ends, l)) << l;
    }
}

void run_fuzz(std::uint64_t seed, int ops, std::size_t soft_cap, int full_check_every) {
    Fuzzer f(seed);
    std::u32string model = f.text(soft_cap / 2);
    Buffer b(utf8::encode(model));
    std::vector<std::uint64_t> ends;
    for (int op = 0; op < ops; ++op) {
        const auto r = f.below(10);
        // Below the cap about six steps in ten insert and one removes; the rest only query. Above
        // it four insert and six remove, which holds the size near the cap.
        if (r < 4 || (r < 6 && model.size() < soft_cap)) {
            const std::uint64_t pos = f.below(model.size() + 1);
            const std::u32string ins = f.text(f.length());
            b.rope.insert(pos, utf8::encode(ins));
            model.insert(pos, ins);
        } else if (r < 7 || model.size() > soft_cap) {
            const std::uint64_t s = f.below(model.size() + 1);
            const std::uint64_t e = std::min<std::uint64_t>(model.size(), s + f.length());
            b.rope.remove(s, e);
            model.erase(s, e - s);
        }
        // One query of each kind per step, against a scan of the model.
        break_ends(model, ends);
        ASSERT_EQ(b.len_chars(), model.size()) << "op " << op;
        ASSERT_EQ(b.len_lines(), ends.size() + 1) << "op " << op;
        // Can reach one past the end, where char_at must give nothing; the line query is compared
        // with the line of the text's end.
        const std::uint64_t pos = f.below(model.size() + 2);
        ASSERT_EQ(b.char_to_line(pos), model_line(ends, std::min<std::uint64_t>(pos, model.size()))) << "op " << op;
        const auto c = b.char_at(pos);
        if (pos < model.size()) ASSERT_EQ(c, model[pos]) << "op " << op;
        else ASSERT_FALSE(c.has_value());
        const std::uint64_t line = f.below(ends.size() + 2);
        ASSERT_EQ(b.line_to_char(line), model_line_start(ends, line, model.size())) << "op " << op;
        ASSERT_EQ(b.line_end(line), model_line_end(model, ends, line)) << "op " << op;
        // The end is left unclipped on purpose: slice_chars must cut it at the text's end as
        // substr does. The start never exceeds the length, for which substr would throw.
        const std::uint64_t s = f.below(model.size() + 1), e = s + f.length();
        ASSERT_EQ(b.rope.slice_chars(s, e), model.substr(s, e - s)) << "op " << op;
        if (op % full_check_every == 0) expect_same(b, model);
    }
    expect_same(b, model);
}

TEST(Rope, DifferentialFuzzAgainstStringModel) { run_fuzz(1, 100'000, 4'000, 5'000); }

TEST(Rope, DifferentialFuzzOnLargeText) { run_fuzz(2, 1'500, 200'000, 300); }

TEST(Rope, CrlfCountsOnceWhereverItIsCut) {
    // Build "\r" and "\n" apart, at chunk seams and inside chunks.
    const std::string big(3000, 'x');
    for (std::size_t at : {0ul, 1ul, 255ul, 256ul, 511ul, 512ul, 1024ul, 2999ul, 3000ul}) {
        Rope r(big);
        // Inserting "\n" first and then "\r" at the same place forms the pair from two separate
        // edits.
        r.insert(at, "\n");
        r.insert(at, "\r");
        EXPECT_EQ(r.len_breaks(), 1u) << at;
        EXPECT_EQ(r.char_to_line(at + 1), 0u) << at;  // between "\r" and "\n"
        EXPECT_EQ(r.char_to_line(at + 2), 1u) << at;
        EXPECT_EQ(r.line_to_char(1), at + 2) << at;
        r.remove(at + 1, at + 2);  // leaves a lone "\r"
        EXPECT_EQ(r.len_breaks(), 1u) << at;
        EXPECT_EQ(r.line_to_char(1), at + 1) << at;
    }
    Rope r(std::string(2000, 'y') + "\r" + std::string(2000, 'z') + "\n");
    EXPECT_EQ(r.len_breaks(), 2u);
    // Offsets 2001 to 4001 hold exactly the "z" run, so two lone breaks become one pair without
    // either being touched.
    r.remove(2001, 4001);  // joins the "\r" and the "\n"
    EXPECT_EQ(r.to_string(), std::string(2000, 'y') + "\r\n");
    EXPECT_EQ(r.len_breaks(), 1u);
    EXPECT_EQ(r.line_to_char(1), 2002u);
    EXPECT_EQ(r.char_to_line(2001), 0u);
}

// A text of several megabytes is built and decoded in parts: wherever the
// parts are cut (inside a multi-byte character, between "\r" and "\n"), the
// rope holds the text.
TEST(Rope, LargeTextBuiltAndDecodedInParts) {
    // Each shift moves the repeated block by one byte, so a cut at a fixed byte offset falls on a
    // different byte of it.
    for (std::size_t shift : {0u, 1u, 2u, 3u}) {
        std::string bytes(shift, 'x');
        while (bytes.size() < 9'000'000) bytes += "(define λ)\r\n😀\n\r\u2028ab";
        const Rope r(bytes);
        const std::u32string chars = utf8::decode(bytes);
        ASSERT_EQ(r.to_string(), bytes) << shift;
        ASSERT_EQ(r.to_chars(), chars) << shift;
        const auto ends = break_ends(chars);
        ASSERT_EQ(r.len_breaks(), ends.size()) << shift;
        // Samples the lines to save time. Each block has four breaks and the stride is odd, so the
        // samples pass through all four kinds.
        for (std::uint64_t line = 1; line < ends.size(); line += 99'991)
            ASSERT_EQ(r.line_to_char(line), ends[line - 1]) << shift << " line " << line;
    }
}

TEST(Rope, EveryBreakKindAndInvalidInput) {
    Rope r(std::string("a\nb\r\nc\rd\ve\ff") + "\u0085g\u2028h\u2029i");
    EXPECT_EQ(r.len_breaks(), 8u);
    EXPECT_EQ(r.len_lines(), 9u);
    // The literal is split because "\xffb" would be read as a single hex escape.
    Rope bad(std::string("a\xff") + "b");
    EXPECT_EQ(bad.to_string(), "a\uFFFDb");
    EXPECT_EQ(bad.len_chars(), 3u);
    Rope empty;
    EXPECT_EQ(empty.len_lines(), 1u);
    EXPECT_EQ(empty.line_to_char(5), 0u);
    EXPECT_FALSE(empty.char_at(0));
    Rope copy = r;
    // Editing the copy must leave r unchanged, so their lengths differ by the two inserted
    // characters.
    copy.insert(0, "zz");
    EXPECT_EQ(r.len_chars() + 2, copy.len_chars());
}

}  // namespace
}  // namespace nv
