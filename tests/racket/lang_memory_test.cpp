/*
 * Checks how LangMemory keeps a language name for each path in languages.json: the bytes it
 * writes, the forms it reads, what it does with damaged or unreadable files, and how language
 * detection uses it. The LanguagesFile tests each work in their own temporary folder, where the
 * config folder does not exist at the start. They compare the object in memory with what load()
 * returns and with the raw bytes on disk, because the two may differ after a save that fails.
 */
#include "racket/lang_memory.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "platform/fs.h"
#include "racket/metadata_header.h"

namespace nv {
namespace {

namespace fs = std::filesystem;

class LanguagesFile : public ::testing::Test {
protected:
    LanguagesFile() {
        // mkdtemp writes the chosen name over the X's, so the template must be an array that can
        // be changed, not a pointer to a literal.
        char tmpl[] = "/tmp/nv-languages-XXXXXX";
        dir = ::mkdtemp(tmpl);
        config = dir + "/config/norvalen";
    }
    ~LanguagesFile() override {
        std::error_code ec;
        // With an error_code, remove_all reports trouble there instead of throwing, and an
        // exception leaving a destructor would end the program.
        fs::remove_all(dir, ec);
    }
    std::string file() const { return config + "/languages.json"; }
    std::string read() const {
        std::ifstream in(file(), std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    void write(const std::string& bytes) const {
        fs::create_directories(config);
        // The unnamed stream is closed at the end of the statement, so the bytes are on file when
        // a test loads them next.
        std::ofstream(file(), std::ios::binary) << bytes;
    }
    std::string dir, config;
};

TEST_F(LanguagesFile, WrittenByteForByte) {
    LangMemory m;
    ASSERT_TRUE(m.save(config));  // the folder and its parents are created
    EXPECT_EQ(read(), "{\n  \"files\": {}\n}");
    m.files["C:\\work\\a \"b\".rkt"] = "r5rs";
    ASSERT_TRUE(m.save(config));
    EXPECT_EQ(read(), "{\n  \"files\": {\n    \"C:\\\\work\\\\a \\\"b\\\".rkt\": \"r5rs\"\n  }\n}");
    EXPECT_EQ(LangMemory::load(config), m);
    m.files["/b/é.rkt"] = "pretty-big";
    ASSERT_TRUE(m.save(config));
    EXPECT_EQ(LangMemory::load(config), m);
}

TEST_F(LanguagesFile, NonUtf8PathIsRefusedAndTheFileKept) {
    LangMemory m;
    m.files["/a.rkt"] = "r5rs";
    ASSERT_TRUE(m.save(config));
    const std::string before = read();
    m.files["/bad\xff.rkt"] = "r5rs";
    auto saved = m.save(config);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), "path contains invalid UTF-8 characters");
    EXPECT_EQ(read(), before);
}

TEST_F(LanguagesFile, DamagedFilesGiveAnEmptyMemoryAndStayUntouched) {
    EXPECT_EQ(LangMemory::load(config), LangMemory{});  // no file
    // A damaged file counts for nothing as a whole: the good entry before trailing text or under a
    // second "files" key is not rescued. A doubled "files" key is damage, though parse() accepts a
    // doubled path inside the map.
    const char* damaged[] = {
        "{}",
        R"({"files": {"/a.rkt": "r5rs")",
        R"({"files": {"/a.rkt": 3}})",
        R"({"files": {"/a.rkt": "r5rs"}} {})",
        R"({"files": {}, "files": {"/a.rkt": "r5rs"}})",
        R"({"files": ["/a.rkt"]})",
        R"([])",
        R"([{}, {}])",
        "3",
        "",
    };
    for (const char* text : damaged) {
        write(text);
        EXPECT_EQ(LangMemory::load(config), LangMemory{}) << text;
        EXPECT_EQ(read(), text);
    }
}

// What such a file holds is unknown: saving the memory would replace it.
TEST_F(LanguagesFile, AFileThatCannotBeReadIsReportedAndNeverSavedOver) {
    struct Case {
        const char* what;
        void (*make)(const std::string& path);
        // Held as a std::string because strerror may reuse its buffer on the next call.
        std::string reason;
    } cases[] = {
        {"a folder", [](const std::string& p) { fs::create_directory(p); }, std::strerror(EISDIR)},
        {"a symbolic link loop", [](const std::string& p) { fs::create_symlink(p, p); }, std::strerror(ELOOP)},
        {"a FIFO", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, "Not a regular file"},
        {"far too large",
         [](const std::string& p) {
             std::ofstream(p, std::ios::binary) << R"({"files": {}})";
             fs::resize_file(p, platform::kMaxConfigFileBytes + 1);  // sparse
         },
         "File too large (over 16 MiB)"},
    };
    fs::create_directories(config);
    for (const Case& c : cases) {
        c.make(file());
        // symlink_status looks at the link itself, where status would follow the loop and fail.
        const auto type = fs::symlink_status(file()).type();
        std::optional<std::string> notice;
        // A plain open of a FIFO for reading waits for a writer, so a load that did this would
        // hang here instead of giving its notice.
        LangMemory m = LangMemory::load(config, &notice);
        EXPECT_TRUE(m.files.empty()) << c.what;
        EXPECT_EQ(notice, "Could not read " + file() + ": " + c.reason) << c.what;
        // The save is refused because the file could not be read, yet the entry stays in m. The
        // type and size checks below show that nothing took the file's place.
        EXPECT_FALSE(m.remember_file_language(config, "/p/a.rkt", Language::R5rs)) << c.what;
        EXPECT_EQ(m.files.at("/p/a.rkt"), "r5rs") << c.what;  // kept in memory for this run
        EXPECT_EQ(fs::symlink_status(file()).type(), type) << c.what;
        if (type == fs::file_type::regular) {
            EXPECT_EQ(fs::file_size(file()), platform::kMaxConfigFileBytes + 1);
        }
        fs::remove(file());
    }
    // A missing file is no error.
    std::optional<std::string> notice;
    EXPECT_EQ(LangMemory::load(config, &notice), LangMemory{});
    EXPECT_EQ(notice, std::nullopt);
}

TEST(LangMemoryText, AcceptedForms) {
    // An unknown top-level key is skipped, and of the two entries for /a the later one wins.
    auto later = LangMemory::parse(R"({"other": 1, "files": {"/a": "r5rs", "/a": "pretty-big", "/b": "beginner"}})");
    ASSERT_TRUE(later) << later.error();
    EXPECT_EQ(later->files, (std::map<std::string, std::string>{{"/a", "pretty-big"}, {"/b", "beginner"}}));
    // An array with one item is read as if that item were the files map. With no items or two,
    // load() gives an empty memory, as the damaged files above show.
    auto array = LangMemory::parse(R"( [{"/a": "r5rs"}] )");
    ASSERT_TRUE(array) << array.error();
    EXPECT_EQ(array->files.at("/a"), "r5rs");
    // A nested "files" key is a path like any other.
    auto nested = LangMemory::parse(R"({"files": {"files": "r5rs"}})");
    ASSERT_TRUE(nested);
    EXPECT_EQ(nested->files.at("files"), "r5rs");
}

TEST_F(LanguagesFile, RememberRules) {
    LangMemory m;
    // A module file without an entry: nothing is written.
    ASSERT_TRUE(m.remember_file_language(config, "/p/a.rkt", Language::Module));
    EXPECT_FALSE(fs::exists(file()));
    ASSERT_TRUE(m.remember_file_language(config, "/p/a.rkt", Language::R5rs));
    EXPECT_EQ(LangMemory::load(config).files.at("/p/a.rkt"), "r5rs");
    // Saved again even when unchanged (the file was replaced meanwhile).
    write("{}");
    ASSERT_TRUE(m.remember_file_language(config, "/p/a.rkt", Language::R5rs));
    EXPECT_EQ(LangMemory::load(config), m);
    ASSERT_TRUE(m.remember_file_language(config, "/p/b.rkt", Language::PrettyBig));
    // For Beginner the r5rs entry of a.rkt is removed, not changed, and the file is saved, which
    // leaves b.rkt alone both in memory and on disk.
    ASSERT_TRUE(m.remember_file_language(config, "/p/a.rkt", Language::Beginner));
    EXPECT_EQ(m.files, (std::map<std::string, std::string>{{"/p/b.rkt", "pretty-big"}}));
    EXPECT_EQ(LangMemory::load(config), m);
    // Without an entry for the path, nothing is written.
    write("{}");
    ASSERT_TRUE(m.remember_file_language(config, "/p/a.rkt", Language::SdpVanilla));
    EXPECT_EQ(read(), "{}");
}

TEST_F(LanguagesFile, FailedSaveKeepsTheChangeInMemory) {
    fs::create_directories(dir);
    std::ofstream(dir + "/blocker") << "x";  // a file where the folder should be
    LangMemory m;
    auto saved = m.remember_file_language(dir + "/blocker/norvalen", "/p/a.rkt", Language::R5rs);
    EXPECT_FALSE(saved);
    EXPECT_EQ(m.files.at("/p/a.rkt"), "r5rs");
}

TEST_F(LanguagesFile, DetectionUsesTheLoadedMemory) {
    write(R"({"files": {"/p/big.rkt": "pretty-big", "/p/mod.rkt": "module", "/p/x.rkt": "nonsense"}})");
    LangMemory m = LangMemory::load(config);
    auto big = lang::detect_document_language(m, "/p/big.rkt", "(display 1)");
    EXPECT_EQ(big.language, Language::PrettyBig);
    EXPECT_EQ(big.settings, TeachingSettings::for_language(Language::PrettyBig));
    // The stored name "module" and one that is no language both give Module. A #lang line in the
    // text outweighs the pretty-big entry, and a document without a path has no entry to find.
    EXPECT_EQ(lang::detect_document_language(m, "/p/mod.rkt", "(display 1)").language, Language::Module);
    EXPECT_EQ(lang::detect_document_language(m, "/p/x.rkt", "(display 1)").language, Language::Module);
    EXPECT_EQ(lang::detect_document_language(m, "/p/big.rkt", "#lang racket\n").language, Language::Module);
    EXPECT_EQ(lang::detect_document_language(m, std::nullopt, "(display 1)").language, Language::Module);
}

}  // namespace
}  // namespace nv
