/*
 * Drives the text prompts by passing prompts::confirm a prompt that already holds its input, so no
 * overlay or key press is involved. The outcome is then read from the folder on disk, the App's
 * documents and the latest toast. A symbol rename carries the document's id, its revision and the
 * ranges to replace, all fixed when the prompt is built. Confirming compares them with the App's
 * present state, which is why those cases build a prompt first and change the document afterwards.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/resource.h>

#include "app/prompts.h"
#include "app_fixture.h"

namespace nv::testing {
namespace {

namespace fs = std::filesystem;

class PromptKinds : public AppFixture {
protected:
    static TextPrompt with_input(TextPrompt p, std::string input) {
        p.input = std::move(input);
        return p;
    }
    // Binary mode keeps line ends as they are, so texts compare exactly. A file that cannot be
    // opened reads as "", just as an empty one does.
    static std::string read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
};

TEST_F(PromptKinds, NewFileMakesTheFileOnceAndOpensIt) {
    App& app = make();
    const std::string dir = folder("d");
    // Blanks around the name are trimmed, and a name without an extension gets .rkt.
    prompts::confirm(app, with_input(sidebar::new_file_prompt(dir), "  made  "));
    EXPECT_EQ(read(dir + "/made.rkt"), "#lang racket\n\n");
    ASSERT_FALSE(app.documents.empty());
    EXPECT_EQ(app.documents.back().path, std::optional<std::string>(dir + "/made.rkt"));
    // What is typed first goes after the template, not before "#lang".
    app.active_document()->editor.document.insert_text("(+ 1 2)", false, false);
    EXPECT_EQ(text_of(*app.active_document()), "#lang racket\n\n(+ 1 2)");
    prompts::confirm(app, with_input(sidebar::new_file_prompt(dir), "notes.txt"));
    EXPECT_EQ(read(dir + "/notes.txt"), "");

    // The extension is added before the lookup, so "made" collides with made.rkt.
    prompts::confirm(app, with_input(sidebar::new_file_prompt(dir), "made"));
    EXPECT_EQ(toast_texts().back(), "\u201cmade.rkt\u201d already exists here");
    // Names that are not one entry of the folder do nothing at all.
    const auto before = toast_texts().size();
    for (const char* bad : {"", "..", "a/b"}) prompts::confirm(app, with_input(sidebar::new_file_prompt(dir), bad));
    EXPECT_EQ(toast_texts().size(), before);
    EXPECT_FALSE(fs::exists(dir + "/a"));
}

TEST_F(PromptKinds, NewFileInATeachingLanguageGetsThatLanguage) {
    App& app = make();
    app.settings.default_language = "beginner";
    TeachingSettings chosen = TeachingSettings::for_language(Language::Beginner);
    // Set by hand so that the check below can tell that the chosen settings reach the new
    // document.
    chosen.tracing = true;
    app.settings.default_language_settings = chosen;
    const std::string dir = folder("d");
    prompts::confirm(app, with_input(sidebar::new_file_prompt(dir), "pets"));
    // A teaching language is kept on the document rather than written as a "#lang" template, so
    // the file starts empty.
    EXPECT_EQ(read(dir + "/pets.rkt"), "");
    const OpenDocument* doc = app.active_document();
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->path, std::optional<std::string>(dir + "/pets.rkt"));
    EXPECT_EQ(doc->language, Language::Beginner);
    EXPECT_TRUE(doc->teaching_settings.tracing);
    EXPECT_TRUE(doc->modified) << "its header is written at the next save";
    // Another kind of file gets no language.
    prompts::confirm(app, with_input(sidebar::new_file_prompt(dir), "notes.txt"));
    EXPECT_EQ(app.active_document()->language, Language::Module);
    EXPECT_FALSE(app.active_document()->modified);
}

TEST_F(PromptKinds, NewFolderAndRenamePath) {
    App& app = make();
    const std::string dir = folder("d");
    prompts::confirm(app, with_input(sidebar::new_folder_prompt(dir), "sub"));
    EXPECT_TRUE(fs::is_directory(dir + "/sub"));
    prompts::confirm(app, with_input(sidebar::new_folder_prompt(dir), "sub"));
    EXPECT_EQ(toast_texts().back(), "\u201csub\u201d already exists here");

    const std::string f = file("d/old.rkt", "(x)");
    TextPrompt rename{.kind = PromptKind::RenamePath, .title = "Rename", .path = f};
    // The input replaces the last part of the path; the folder stays the same.
    prompts::confirm(app, with_input(rename, "new.rkt"));
    EXPECT_FALSE(fs::exists(f));
    EXPECT_EQ(read(dir + "/new.rkt"), "(x)");
}

// A folder whose entries cannot be looked at (a link loop here, which holds
// for root too) is no "already exists": the reason is given.
TEST_F(PromptKinds, NewFileAndFolderWhereNothingCanBeLookedUpGiveTheReason) {
    App& app = make();
    const std::string dir = folder("d");
    // The link points to itself, so following it fails with ELOOP before any entry below it can be
    // looked up.
    fs::create_directory_symlink(dir + "/loop", dir + "/loop");
    // Built from the error code, as the wording differs between systems.
    const std::string reason = std::error_code(ELOOP, std::generic_category()).message();
    prompts::confirm(app, with_input(sidebar::new_file_prompt(dir + "/loop"), "x"));
    EXPECT_EQ(toast_texts().back(), "Could not create x.rkt: " + reason);
    prompts::confirm(app, with_input(sidebar::new_folder_prompt(dir + "/loop"), "sub"));
    EXPECT_EQ(toast_texts().back(), "Could not create \u201csub\u201d: " + reason);
}

// A write that fails once the file exists (here the file size limit of the
// process) removes the file again and says why, so that trying the same name
// once more creates it.
TEST_F(PromptKinds, NewFileWhoseWriteFailsLeavesNothingBehind) {
    App& app = make();
    const std::string dir = folder("d");
    struct rlimit before {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    struct rlimit tiny = before;
    // Lowering just the soft limit lets the process raise it again without privileges.
    tiny.rlim_cur = 4;  // "#lang racket\n\n" is 14 bytes
    // By default SIGXFSZ would end the test process; when it is ignored, the write fails with
    // EFBIG instead.
    auto* old_handler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tiny), 0);
    prompts::confirm(app, with_input(sidebar::new_file_prompt(dir), "big"));
    ::setrlimit(RLIMIT_FSIZE, &before);
    // Limit and handler are both restored before the first check, since they hold for the whole
    // process and would also affect files written by other code in it.
    std::signal(SIGXFSZ, old_handler);

    EXPECT_FALSE(fs::exists(dir + "/big.rkt"));
    ASSERT_FALSE(toast_texts().empty());
    EXPECT_EQ(toast_texts().back(), "Could not create big.rkt: " + std::string(std::strerror(EFBIG)));
    EXPECT_TRUE(app.documents.empty());
    prompts::confirm(app, with_input(sidebar::new_file_prompt(dir), "big"));
    EXPECT_EQ(read(dir + "/big.rkt"), "#lang racket\n\n");
}

TEST_F(PromptKinds, RenameSymbolIsRefusedUntilItsRenamedTextIsChecked) {
    App& app = make();
    app.open_file(file("r.rkt", "(define foo 1) foo"));
    OpenDocument& doc = app.documents.back();
    // Each call reads the revision afresh, so a prompt is current unless the text changes after it
    // was built. The ranges are half-open: in "(define foo 1) foo" the name fills 8 to 11 and 15
    // to 18.
    const auto prompt = [&](std::string input) {
        return with_input(prompts::rename_prompt(doc.id, doc.editor.document.buffer.revision, {{8, 11}, {15, 18}}, "foo"),
                          std::move(input));
    };
    const TextPrompt opened = prompt("foo");
    EXPECT_EQ(opened.title, "Rename \u201cfoo\u201d (2 occurrences)");
    EXPECT_EQ(opened.placeholder, "New name");
    EXPECT_EQ(opened.input, "foo");

    for (const char* bad : {"", "a b", "a(b", "x'"}) {
        prompts::confirm(app, prompt(bad));
        EXPECT_EQ(toast_texts().back(), "Not a valid identifier") << bad;
    }
    const TextPrompt stale = prompt("bar");
    // The blank lands at the end, where both ranges would still fit the text; the changed revision
    // alone causes the refusal.
    type(doc, " ");
    prompts::confirm(app, stale);
    EXPECT_EQ(toast_texts().back(), "The document changed while Rename was open. Run Rename again.");
    EXPECT_EQ(text_of(doc), "(define foo 1) foo ");

    doc.editor.read_only = true;
    // This prompt has the current revision, so being read-only is the reason left to refuse it.
    prompts::confirm(app, prompt("bar"));
    EXPECT_EQ(toast_texts().back(), "Rename refused: this tab is read-only.");
    doc.editor.read_only = false;

    // The rename waits for Check Syntax of the renamed text (see
    // rename_check_test); without a server it is refused, nothing changed.
    app.racket.backend_ensured = true;
    // Blanks inside a name are refused above, but those around it are trimmed, so " bar " gets as
    // far as the server check.
    prompts::confirm(app, prompt(" bar "));
    EXPECT_EQ(toast_texts().back(),
              "Rename refused: the renamed program could not be checked: the Racket server is not running.");
    EXPECT_EQ(text_of(doc), "(define foo 1) foo ");

    // Built before closing, because the lambda reads doc, which must not be used once the document
    // is gone.
    const TextPrompt orphan = prompt("baz");
    app.close_document(doc.id, true);
    prompts::confirm(app, orphan);
    EXPECT_EQ(toast_texts().back(), "Rename refused: the original tab was closed.");
}

}  // namespace
}  // namespace nv::testing
