// Every reader of text from outside the program (configuration files,
// themes, automation scripts, the backend's wire lines, the update feed, a
// file's language header), given a million levels of nesting: each reports
// the input as bad or ignores it, none runs out of stack.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "app/automation.h"
#include "config/recents.h"
#include "config/recovery.h"
#include "racket/chunk.h"
#include "racket/lang_memory.h"
#include "racket/metadata_header.h"
#include "racket/wire_reader.h"
#include "theme/loader.h"
#include "update/feed.h"
#include "util/json.h"

namespace nv {
namespace {

// A reader that recursed once per level would need a million stack frames. The nested objects cost
// six bytes a level, so the largest texts are about 6 MB.
constexpr int kLevels = 1'000'000;

// Reserving the full length first means the million appends never reallocate.
std::string repeated(std::string_view piece, int times) {
    std::string out;
    out.reserve(piece.size() * times);
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

// Closed and unclosed arrays, and objects nested through a key, inside the
// field each reader looks at first.
std::vector<std::string> deep_json(std::string_view before, std::string_view after) {
    // The first two texts are balanced once before and after surround them, so a refusal cannot be
    // put down to a missing bracket. The third never closes and leaves after out, so the input
    // ends at its full depth.
    const std::string arrays = repeated("[", kLevels) + repeated("]", kLevels);
    const std::string objects = repeated("{\"a\":", kLevels) + "1" + repeated("}", kLevels);
    return {std::string(before) + arrays + std::string(after), std::string(before) + objects + std::string(after),
            std::string(before) + repeated("[", kLevels)};
}

TEST(DeepInput, EveryOutsideReaderRefusesAMillionLevels) {
    struct Reader {
        const char* name;
        std::string_view before, after;
        // Turns each reader's own way of reporting into one bool, so a single loop can demand
        // false from them all.
        std::function<bool(const std::string&)> accepted;
    };
    const Reader readers[] = {
        {"json", "", "", [](const std::string& t) { return json::parse(t).has_value(); }},
        {"settings and session", "{\"x\": ", "}",
         [](const std::string& t) { return recovery::parse_config_json(t).has_value(); }},
        {"recent files", "{\"projects\": ", "}",
         [](const std::string& t) { return !Recents::parse(t).projects.empty(); }},
        {"language memory", "{\"files\": ", "}",
         [](const std::string& t) { return LangMemory::parse(t).has_value(); }},
        {"automation script", "{\"steps\": ", "}",
         [](const std::string& t) { return Script::deserialize(t).has_value(); }},
        {"theme", "{\"themes\": ", "}",
         [](const std::string& t) {
             // The theme loader reports through the list it fills, so a list still empty counts as
             // a refusal.
             ThemeList list;
             theme::parse_theme_family(list, t);
             return !list.empty();
         }},
        {"wire record", "{\"ev\": \"out\", \"text\": ", "}",
         [](const std::string& t) { return wire::parse_json(t).has_value(); }},
        {"wire line", "{\"ev\": \"out\", \"text\": ", "}",
         [](const std::string& t) {
             // A new assembler for each text, so one failed line cannot affect the next.
             ChunkAssembler chunks;
             return chunks.push_line(t).kind != LineOutcome::Kind::failed;
         }},
        {"update feed", "{\"version\": ", "}",
         [](const std::string& t) { return update::read_feed(t).has_value(); }},
    };
    // The message shows the first 40 characters, since printing a failing text whole would write
    // megabytes.
    for (const Reader& r : readers)
        for (const std::string& text : deep_json(r.before, r.after))
            EXPECT_FALSE(r.accepted(text)) << r.name << ": " << text.substr(0, 40);

    // The nesting follows #reader directly on the third line, so the header parser has to read the
    // deep datum to find where the header ends.
    const std::string header = ";; a\n;; b\n#reader";
    for (const std::string& third : {repeated("(", kLevels), repeated("(", kLevels) + repeated(")", kLevels),
                                     repeated("#(", kLevels), repeated("[", kLevels) + repeated("]", kLevels)}) {
        // Ordinary code follows the deep line. The parser must find no header at all and fall back
        // to Module.
        const auto parsed = lang::parse_metadata_header(header + third + "\n(define x 1)\n");
        EXPECT_TRUE(parsed.header.empty()) << third.substr(0, 10);
        EXPECT_EQ(parsed.language, Language::Module);
    }
}

}  // namespace
}  // namespace nv
