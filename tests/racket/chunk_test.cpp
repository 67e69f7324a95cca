/*
 * Feeds lines to ChunkAssembler::push_line and checks what each one yields: nothing yet, a whole
 * JSON message, or a failure with its text. Helpers encode bytes as Base64 and cut a text into
 * chunk lines, and a table drives most of the rules. The assembler carries two things from line to
 * line: the bytes of an unfinished message, and the number of visualizer frames that the next step
 * may refer back to. The order of the lines pushed therefore matters, and the later tests reuse
 * one assembler to show it.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sodium.h>
#include <fmt/format.h>

#include "racket/chunk.h"
#include "util/utf8.h"

namespace nv {
namespace {

using wire::Json;

std::string b64(std::string_view bytes) {
    std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    out.pop_back();  // the terminating NUL
    return out;
}

std::string chunk_line(std::string_view bytes, bool last) {
    return fmt::format(R"({{"chunk":"{}","last":{}}})", b64(bytes), last ? "true" : "false");
}

// Lines cut into pieces of `piece` bytes, as the scripts' writer sends them.
std::vector<std::string> chunked(std::string_view text, std::size_t piece) {
    std::vector<std::string> lines;
    // A piece is the last when it reaches the end of the text. Ten bytes in pieces of 4 start at
    // 0, 4 and 8, and only 8 + 4 >= 10 sets the flag. An empty text gives no lines at all.
    for (std::size_t i = 0; i < text.size(); i += piece)
        lines.push_back(chunk_line(text.substr(i, piece), i + piece >= text.size()));
    return lines;
}

// "P" pending, "M" message, "F:<text>" failure whose text starts so.
std::string outcome_code(const LineOutcome& o) {
    switch (o.kind) {
    case LineOutcome::Kind::pending: return "P";
    case LineOutcome::Kind::message: return "M";
    default: return "F:" + o.text;
    }
}

struct Case {
    std::string name;
    std::vector<std::string> lines;
    std::vector<std::string> expected;
};

TEST(ChunkAssembler, LimitsAndRulesTable) {
    std::string mib_plus_one = "\"" + std::string(1'048'575, 'x') + "\"";  // 1,048,577 bytes of JSON
    // Four full pieces hold 1,048,576 bytes and the fifth holds the closing quote alone, so the
    // JSON is complete only with the fifth line.
    auto five = chunked(mib_plus_one, 262'144);
    std::string max_text(524'288, 'A');  // valid Base64 of 393,216 zero bytes
    // The Base64 rows vary YQ==, the encoding of one byte. In YR== the second character sets one
    // of the four bits that no byte uses, and this must fail too. The frame rows rest on the total
    // left by the step before: with 4 frames a prefix of 5 reaches past the end, and viz-start
    // drops the total to zero, so even a prefix of 1 fails after it.
    std::vector<Case> cases = {
        {"five chunks", five, {"P", "P", "P", "P", "M"}},
        {"last missing", {R"({"chunk":"YQ=="})"}, {"F:missing Racket chunk terminator"}},
        {"last not boolean", {R"({"chunk":"YQ==","last":1})"}, {"F:missing Racket chunk terminator"}},
        {"chunk not a string", {R"({"chunk":5,"last":true})"}, {"F:invalid Racket chunk"}},
        {"chunk text at its limit", {fmt::format(R"({{"chunk":"{}","last":false}})", max_text)}, {"P"}},
        {"chunk text one over", {fmt::format(R"({{"chunk":"{}A","last":false}})", max_text)},
         {"F:Racket chunk exceeded its size limit"}},
        {"empty chunk", {R"({"chunk":"","last":true})"}, {"F:Racket response exceeded its logical size limit"}},
        {"no padding", {R"({"chunk":"YQ","last":true})"}, {"F:invalid Base64"}},
        {"padding inside", {R"({"chunk":"Y=Q=","last":true})"}, {"F:invalid Base64"}},
        {"trailing bits set", {R"({"chunk":"YR==","last":true})"}, {"F:invalid Base64"}},
        {"white space", {R"({"chunk":"Y Q==","last":true})"}, {"F:invalid Base64"}},
        {"url alphabet", {R"({"chunk":"-_-_","last":true})"}, {"F:invalid Base64"}},
        {"single last chunk", {chunk_line("[1,2]", true)}, {"M"}},
        {"joined text not JSON", {chunk_line("[1,", true)}, {"F:"}},
        {"interleaved", {chunk_line("[1,", false), R"({"ev":"resumed"})"}, {"P", "F:interleaved Racket response chunks"}},
        {"plain after complete", {chunk_line("[1]", true), R"({"ev":"resumed"})"}, {"M", "M"}},
        {"not JSON", {"hello"}, {"F:"}},
        {"trailing text", {"{} x"}, {"F:"}},
        {"127 levels", {std::string(127, '[') + std::string(127, ']')}, {"M"}},
        {"128 levels", {std::string(128, '[') + std::string(128, ']')}, {"F:"}},
        {"prefix kept", {R"({"ev":"viz-step","frames":[1,2,3]})", R"({"ev":"viz-step","frame_prefix":2,"frames":[9]})"},
         {"M", "M"}},
        {"prefix beyond frames", {R"({"ev":"viz-step","frames":[1,2,3,4]})", R"({"ev":"viz-step","frame_prefix":5,"frames":[]})"},
         {"M", "F:invalid visualizer frame prefix"}},
        {"prefix after viz-start", {R"({"ev":"viz-step","frames":[1]})", R"({"ev":"viz-start"})",
                                    R"({"ev":"viz-step","frame_prefix":1,"frames":[]})"},
         {"M", "M", "F:invalid visualizer frame prefix"}},
        {"frames missing", {R"({"ev":"viz-step","frame_prefix":0})"}, {"F:missing visualizer frames"}},
        {"frames not an array", {R"({"ev":"viz-step","frames":{}})"}, {"F:missing visualizer frames"}},
    };
    // 64 and 65 frames in total.
    std::string frames64 = "[0";
    for (int i = 1; i < 64; ++i) frames64 += "," + std::to_string(i);
    frames64 += "]";
    cases.push_back({"64 frames", {R"({"ev":"viz-step","frames":)" + frames64 + "}"}, {"M"}});
    // The limit counts kept and new frames together: a prefix of 64 and one frame sent make 65.
    cases.push_back({"65 frames", {R"({"ev":"viz-step","frames":)" + frames64 + "}",
                                   R"({"ev":"viz-step","frame_prefix":64,"frames":[64]})"},
                     {"M", "F:visualizer frame limit exceeded"}});
    for (const auto& c : cases) {
        // Chunks or frames left by one row would change the result of the next, so no row shares
        // an assembler.
        ChunkAssembler a;
        ASSERT_EQ(c.lines.size(), c.expected.size()) << c.name;
        for (std::size_t i = 0; i < c.lines.size(); ++i) {
            std::string got = outcome_code(a.push_line(c.lines[i]));
            // Only as much of the result is compared as the row gives, so "F:" alone accepts any
            // failure text.
            EXPECT_EQ(got.substr(0, c.expected[i].size()), c.expected[i]) << c.name << " line " << i << ": " << got;
        }
    }
}

TEST(ChunkAssembler, JsonErrorsCarryTheirPosition) {
    ChunkAssembler a;
    auto o = a.push_line("{\"a\": tru}");
    ASSERT_EQ(o.kind, LineOutcome::Kind::failed);
    EXPECT_THAT(o.text, testing::HasSubstr(" at line 1 column "));
    // A NUL byte would end nlohmann's reading early and hide what follows.
    auto nul = a.push_line(std::string_view("{\"ev\":\"ready\"}\0{", 16));
    ASSERT_EQ(nul.kind, LineOutcome::Kind::failed);
    // The view is given its length of 16 because a plain literal would stop at the NUL. The object
    // before it takes 14 bytes, which puts the NUL at column 15.
    EXPECT_EQ(nul.text, "invalid character NUL at line 1 column 15");
    // The error quotes the bytes read, which may stop inside a character.
    auto cut = a.push_line("tru\xE2\x82\xAC");
    ASSERT_EQ(cut.kind, LineOutcome::Kind::failed);
    EXPECT_TRUE(utf8::valid(cut.text)) << cut.text;
}

TEST(ChunkAssembler, SixtyFourMebibytesExactlyAndOneMore) {
    const std::size_t limit = chunk_limits::max_message;
    // The two quotes count towards the limit, so limit - 2 letters make a JSON text of exactly the
    // limit.
    std::string text = "\"" + std::string(limit - 2, 'z') + "\"";
    auto lines = chunked(text, 393'216);
    ChunkAssembler a;
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) ASSERT_EQ(a.push_line(lines[i]).kind, LineOutcome::Kind::pending);
    auto done = a.push_line(lines.back());
    ASSERT_EQ(done.kind, LineOutcome::Kind::message) << done.text;
    EXPECT_EQ(done.value.get_ref<const std::string&>().size(), limit - 2);
    EXPECT_EQ(a.buffered(), 0u);

    // One more letter inside the quotes takes the text to limit + 1. The assembler is the one used
    // above, so bytes still counted from the first message would make a line fail before the last.
    text.insert(1, "z");
    lines = chunked(text, 393'216);
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) ASSERT_EQ(a.push_line(lines[i]).kind, LineOutcome::Kind::pending);
    auto over = a.push_line(lines.back());
    EXPECT_EQ(over.text, "Racket response exceeded its logical size limit");
}

TEST(ChunkAssembler, FixUps) {
    ChunkAssembler a;
    a.push_line(R"({"ev":"viz-step","frames":[{"f":1},{"f":2},{"f":3}]})");
    // A step keeps its prefix of the frames before it and passes on only
    // the frames it sent (the event reader shares the kept ones).
    auto step = a.push_line(R"({"ev":"viz-step","frame_prefix":2,"frames":[{"f":9}]})");
    EXPECT_EQ(step.value["frames"], Json::parse(R"([{"f":9}])"));
    EXPECT_EQ(viz_frame_prefix(step.value), 2u);
    EXPECT_EQ(a.viz_frames(), 3u);
    // A prefix that is absent, negative, a float or a string counts as 0 instead of failing the
    // line, so the one frame sent replaces those before it.
    for (const char* prefix : {"", R"("frame_prefix":-1,)", R"("frame_prefix":2.0,)", R"("frame_prefix":"2",)"}) {
        auto s = a.push_line(fmt::format(R"({{"ev":"viz-step",{}"frames":[{{"f":7}}]}})", prefix));
        EXPECT_EQ(viz_frame_prefix(s.value), 0u) << prefix;
        EXPECT_EQ(a.viz_frames(), 1u) << prefix;
    }
    // Another letter case or a trailing blank is no fix-up tag.
    auto other = a.push_line(R"({"ev":"Viz-Step","frame_prefix":9})");
    EXPECT_EQ(other.kind, LineOutcome::Kind::message);

    struct {
        const char* line;
        Json text;  // null: no "text" key expected... see below
        bool has_text;
    } values[] = {
        {R"({"ev":"value","segments":[{"text":"a"},{"png":"AA==","width":1,"height":1},{"text":"b"}]})", "ab", true},
        {R"({"ev":"value"})", "", true},
        {R"({"ev":"value","text":null,"segments":[{"text":"a"}]})", nullptr, true},
        {R"({"ev":"value ","segments":[{"text":"a"}]})", nullptr, false},
    };
    // A segment without text, such as the picture, adds nothing to the joined "ab". A "text" key
    // already there is left alone, even when it is null.
    for (const auto& v : values) {
        auto m = a.push_line(v.line);
        ASSERT_EQ(m.kind, LineOutcome::Kind::message);
        EXPECT_EQ(m.value.contains("text"), v.has_text) << v.line;
        if (v.has_text) {
            EXPECT_EQ(m.value["text"], v.text) << v.line;
        }
    }
}

}  // namespace
}  // namespace nv
