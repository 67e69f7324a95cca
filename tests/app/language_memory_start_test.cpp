// The language memory is read while the App is built, so files named on
// the command line open in their remembered language.

#include <fstream>

#include "app_fixture.h"
#include "util/json.h"

namespace nv {
namespace {

class LanguageMemoryStart : public testing::AppFixture {};

TEST_F(LanguageMemoryStart, CommandLineFileOpensInItsRememberedLanguage) {
    const std::string old = file("old.scm", "(define (f x) x)\n");
    const std::string big = file("big.rkt", "(display 1)\n");
    // Keys are the paths returned by file(), the same strings later passed to make(), so each
    // lookup can match.
    json::Value files = json::Value::object();
    files[old] = "r5rs";
    files[big] = "pretty-big";
    json::Value doc = json::Value::object();
    doc["files"] = files;
    // The temporary stream closes at the end of this statement, which flushes the file before
    // make() reads it.
    std::ofstream(config_ + "/languages.json") << json::write_pretty(doc);

    App& app = make({old, big});
    ASSERT_EQ(app.documents.size(), 2u);
    EXPECT_EQ(app.documents[0].language, Language::R5rs);
    EXPECT_EQ(app.documents[1].language, Language::PrettyBig);
    EXPECT_EQ(app.racket.lang_memory.files.size(), 2u);
}

TEST_F(LanguageMemoryStart, DamagedMemoryOpensFilesAsModules) {
    const std::string old = file("old.scm", "(define (f x) x)\n");
    // Valid JSON with a number where a language name belongs, so the parse succeeds and the entry
    // itself has to be rejected.
    std::ofstream(config_ + "/languages.json") << "{\"files\": {\"" << old << "\": 5}}";
    App& app = make({old});
    ASSERT_EQ(app.documents.size(), 1u);
    EXPECT_EQ(app.documents[0].language, Language::Module);
    // The bad entry is dropped from the memory, not kept as Module.
    EXPECT_TRUE(app.racket.lang_memory.files.empty());
}

}  // namespace
}  // namespace nv
