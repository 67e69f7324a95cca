/*
 * Drives an App through opening, creating, closing and quitting, and checks the state that
 * remains: the document list, the active index, notices, the overlay and the closed-tab stack.
 * Real files are written first, then a call such as open_file or close_document runs and the App's
 * fields are read directly. Where Racket would have to answer, a test puts a reader function,
 * cached words or a queued save into the App beforehand, so no server is needed. Several tests
 * delete a file before the call under test, which shows whether that call touches the disk. The
 * flag passed to close_document decides whether unsaved work raises a question (false) or is
 * dropped (true).
 */
#include <cstdio>
#include <sodium.h>

#include "app/documents.h"
#include "app_fixture.h"
#include "racket/metadata_header.h"

namespace nv {
namespace {

using testing::AppFixture;

// Adds nothing to the fixture; it exists so that these tests form a suite of their own.
class Documents : public AppFixture {};

// Lists display names in tab order, so one comparison checks which tabs are open, their order and
// their untitled numbers.
std::vector<std::string> names(const App& app) {
    std::vector<std::string> out;
    for (const auto& d : app.documents) out.push_back(app::document_display_name(d));
    return out;
}

TEST_F(Documents, SecondOpenOfTheSameFileReadsNothing) {
    App& app = make();
    std::string a = file("a.rkt", "#lang racket\n(a)\n");
    std::string b = file("b.rkt", "#lang racket\n(b)\n");
    app.open_file(a);
    app.open_file(b);
    ASSERT_EQ(app.documents.size(), 2u);
    EXPECT_EQ(app.active, 1u);
    // Gone from disk: a second read would fail with a notice.
    std::filesystem::remove(a);
    // Set by hand so that the check below can show that activating an already open file also
    // leaves the What's New view.
    app.whats_new_active = true;
    // The extra "/./" spells the same path differently, so a plain string comparison with the
    // stored path would miss the open document and try to read the deleted file.
    app.open_file(root_ + "/./a.rkt");
    EXPECT_EQ(app.documents.size(), 2u);
    EXPECT_EQ(app.active, 0u);
    EXPECT_TRUE(app.documents[0].editor.focus_requested);
    EXPECT_FALSE(app.whats_new_active);
    EXPECT_TRUE(app.toasts.empty());
    EXPECT_EQ(text_of(app.documents[0]), "#lang racket\n(a)\n");
}

TEST_F(Documents, OpenedFileRecord) {
    App& app = make();
    // A byte order mark and CRLF line ends: both must vanish from the editor's text, yet be
    // remembered in text_format.
    std::string bytes = "\xEF\xBB\xBF#lang racket\r\n(x)\r\n";
    std::string p = file("dir/crlf.rkt", bytes);
    // Zoom is remembered by path, so it has to be stored before the open that picks it up.
    app.zooms[p] = 1.5f;
    app.open_file(p);
    ASSERT_EQ(app.documents.size(), 1u);
    const OpenDocument& d = app.documents[0];
    EXPECT_EQ(d.path, p);
    EXPECT_EQ(d.id, 1u);
    EXPECT_EQ(d.untitled_number, 0u);
    EXPECT_EQ(text_of(d), "#lang racket\n(x)\n");
    EXPECT_TRUE(d.text_format.bom);
    EXPECT_TRUE(d.text_format.crlf);
    EXPECT_FLOAT_EQ(d.zoom, 1.5f);
    // The fingerprint covers the bytes as they lie on disk, with the mark and the carriage
    // returns, not the normalized editor text. Hashing text_of(d) would give another digest.
    FileFingerprint expected;
    crypto_hash_sha256(expected.digest.data(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    EXPECT_EQ(d.load_fingerprint, expected);
    EXPECT_FALSE(app::has_unsaved_changes(d));
    EXPECT_EQ(app::document_display_name(d), "crlf.rkt");
    ASSERT_FALSE(app.recents.files.empty());
    EXPECT_EQ(app.recents.files[0].path, p);
    EXPECT_TRUE(std::filesystem::exists(config_ + "/recent.json"));
}

TEST_F(Documents, PristineUntitledIsReplaced) {
    App& app = make();
    std::string a = file("a.rkt", "(a)");
    std::string b = file("b.rkt", "(b)");

    // An untouched untitled tab that is the only tab gives way to the opened file, so one tab
    // remains rather than two.
    app.new_file();
    app.open_file(a);
    EXPECT_EQ(names(app), (std::vector<std::string>{"a.rkt"}));

    // A modified untitled tab stays.
    app.close_document(app.documents[0].id, true);
    app.new_file();
    // One typed character is enough to make the tab count as modified and so keep its place.
    type(app.documents[0], "x");
    app.open_file(b);
    EXPECT_EQ(names(app), (std::vector<std::string>{"Untitled", "b.rkt"}));

    // So do two tabs.
    app.close_document(app.documents[0].id, true);
    // The new untitled tab is untouched, but b.rkt is open beside it. Replacement needs it to be
    // the sole tab, so a.rkt is added as a third.
    app.new_file();
    app.open_file(a);
    EXPECT_EQ(names(app), (std::vector<std::string>{"b.rkt", "Untitled", "a.rkt"}));
}

TEST_F(Documents, UntitledNumbersAreReusedFromTheTop) {
    App& app = make();
    app.new_file();
    app.new_file();
    app.new_file();
    EXPECT_EQ(names(app), (std::vector<std::string>{"Untitled", "Untitled 2", "Untitled 3"}));
    // A new number is one above the highest still in use. With 1, 2 and 3 open, closing 3 makes 3
    // the next number again.
    app.close_document(app.documents[2].id, false);
    app.new_file();
    EXPECT_EQ(names(app).back(), "Untitled 3");
    // Closing number 1 leaves 2 and 3, so the next tab is 4: the gap at the bottom is not filled.
    app.close_document(app.documents[0].id, false);
    app.new_file();
    EXPECT_EQ(names(app), (std::vector<std::string>{"Untitled 2", "Untitled 3", "Untitled 4"}));
    // Ids are never reused.
    EXPECT_EQ(app.documents.back().id, 5u);
}

TEST_F(Documents, CloseActivation) {
    // Positions count from 0 in the order before the close; an empty expected means that no
    // document is left.
    struct Case {
        size_t count, active, close;
        std::optional<size_t> expected;  // index into the original order
    };
    // The row {3, 2, 0, 2} is the one where index and document part ways: tab 2 stays active, but
    // with tab 0 gone its index must drop to 1. The test therefore compares ids, not indices.
    const Case cases[] = {
        {3, 1, 1, 0},  // closing the active tab activates the one to its left
        {3, 0, 0, 1},  // closing the first tab activates the new first
        {3, 0, 2, 0},  // closing a tab right of the active one changes nothing
        {3, 2, 0, 2},  // closing a tab left of the active one keeps it active
        {3, 2, 2, 1},
        {1, 0, 0, std::nullopt},
    };
    for (const auto& c : cases) {
        App& app = make();
        // Ids and paths are recorded up front because positions shift once a tab is closed.
        std::vector<uint64_t> ids;
        std::vector<std::string> paths;
        for (size_t i = 0; i < c.count; ++i) {
            paths.push_back(file("f" + std::to_string(i) + ".rkt", "(x)"));
            app.open_file(paths.back());
            ids.push_back(app.documents.back().id);
        }
        app.active = c.active;
        // Opening a file requests focus too. Clearing the flags means that a set flag afterwards
        // can come only from the close.
        for (auto& d : app.documents) d.editor.focus_requested = false;
        app.close_document(ids[c.close], false);
        ASSERT_EQ(app.documents.size(), c.count - 1);
        if (c.expected) {
            ASSERT_NE(app.active_document(), nullptr);
            EXPECT_EQ(app.active_document()->id, ids[*c.expected]) << c.active << " " << c.close;
            // Focus returns to the editor even when the closed tab was not the active one.
            EXPECT_TRUE(app.active_document()->editor.focus_requested);
        } else {
            // With no tabs left the index rests at 0, which is not a valid position;
            // active_document() returns null in that state, so callers have to test for it.
            EXPECT_EQ(app.active, 0u);
            EXPECT_EQ(app.active_document(), nullptr);
        }
        EXPECT_EQ(app.closed_tabs, std::vector<std::string>{paths[c.close]});
    }
}

TEST_F(Documents, ClosingAsksFirstForUnsavedChangesAndStacksOnlyFiles) {
    App& app = make();
    std::string a = file("a.rkt", "(a)");
    app.open_file(a);
    app.new_file();
    uint64_t file_id = app.documents[0].id, untitled_id = app.documents[1].id;
    type(app.documents[0], " more");

    // Without the flag, a modified document stays open and the overlay records its id, so that the
    // answer can be applied to the right tab.
    app.close_document(file_id, false);
    EXPECT_EQ(app.documents.size(), 2u);
    auto* confirm = std::get_if<overlays::CloseTabConfirm>(&app.overlay);
    ASSERT_NE(confirm, nullptr);
    EXPECT_EQ(confirm->document_id, file_id);

    // An untitled tab has no path to reopen, so closing it leaves the stack empty.
    app.close_document(untitled_id, false);
    EXPECT_TRUE(app.closed_tabs.empty());
    // The flag skips the question: the typed text is dropped and the path goes on the stack.
    app.close_document(file_id, true);
    EXPECT_TRUE(app.documents.empty());
    EXPECT_EQ(app.closed_tabs, std::vector<std::string>{a});
    app.close_document(12345, true);  // unknown ids are ignored
}

TEST_F(Documents, ClosingACleanTabWhoseFileWasJustDeletedAsks) {
    // Deleted before any file-monitor pass: Close itself finds it gone.
    App& app = make();
    std::string a = file("a.rkt", "(a)");
    app.open_file(a);
    const uint64_t id = app.documents[0].id;
    ASSERT_EQ(std::remove(a.c_str()), 0);
    // The text is unmodified, so only a look at the disk during the close can show that this tab
    // holds the last copy. The close marks the file as missing and asks.
    app.close_document(id, false);
    ASSERT_EQ(app.documents.size(), 1u);
    EXPECT_TRUE(app.documents[0].file_missing);
    ASSERT_NE(std::get_if<overlays::CloseTabConfirm>(&app.overlay), nullptr);
}

TEST_F(Documents, NewFileInTheDefaultLanguage) {
    App& app = make();
    app.new_file();
    OpenDocument& m = app.documents[0];
    EXPECT_EQ(text_of(m), "#lang racket\n\n");
    // The template is 12 characters and two newlines, so offset 14 is its end, on the empty line
    // below the #lang line.
    EXPECT_EQ(m.editor.document.buffer.selection, Selection::single(14, 14));
    EXPECT_EQ(m.language, Language::Module);
    // The template itself is the saved state: text put in by new_file does not count as a change.
    EXPECT_FALSE(app::has_unsaved_changes(m));
    EXPECT_TRUE(m.editor.focus_requested);

    app.settings.default_language = "beginner";
    app.new_file();
    OpenDocument& t = app.documents[1];
    EXPECT_EQ(app.active, 1u);
    // A teaching language is kept in the document's language and settings, so its editor text
    // starts empty, without a #lang line.
    EXPECT_EQ(text_of(t), "");
    EXPECT_EQ(t.language, Language::Beginner);
    EXPECT_EQ(t.teaching_settings, TeachingSettings::for_language(Language::Beginner));
    EXPECT_FALSE(app::has_unsaved_changes(t));
    type(t, "(+ 1 2)");
    EXPECT_TRUE(app::has_unsaved_changes(t));
}

TEST_F(Documents, UnreadableFileIsReportedAndChangesNothingElse) {
    App& app = make();
    app.new_file();
    app.whats_new_active = true;
    std::string missing = root_ + "/missing.rkt";
    app.open_file(missing);
    EXPECT_FALSE(app.whats_new_active);
    // The untouched untitled tab would give way to a file that opens; a failed read must leave it
    // in place.
    EXPECT_EQ(app.documents.size(), 1u);
    ASSERT_EQ(app.toasts.size(), 1u);
    EXPECT_EQ(app.toasts[0].kind, ToastKind::Error);
    EXPECT_TRUE(app.toasts[0].message.starts_with("Could not open " + missing + ": ")) << app.toasts[0].message;
    // The message has to go on after the prefix with a reason, but the wording of that reason is
    // left open.
    EXPECT_GT(app.toasts[0].message.size(), ("Could not open " + missing + ": ").size());
}

TEST_F(Documents, BinaryFileOpensReadOnlyWithItsNotice) {
    App& app = make();
    // The length is given because the literal contains a zero byte; without it the string would
    // end after two bytes.
    app.open_file(file("bin.rkt", std::string("a\xff\x00z", 4)));
    ASSERT_EQ(app.documents.size(), 1u);
    EXPECT_TRUE(app.documents[0].editor.read_only);
    EXPECT_FALSE(app.documents[0].is_wxme);
    EXPECT_EQ(toast_texts(), std::vector<std::string>{std::string(app::kReadOnlyNotice)});
}

TEST_F(Documents, WxmeFiles) {
    App& app = make();
    std::string wxme = file("w.rkt", std::string(app::kWxmeSignature) + " 01 binary...");
    ASSERT_EQ(app::kWxmeSignature.size(), 31u);

    // No language server (its first start failed): the open fails plainly
    // and nothing is lost.
    app.racket.backend_ensured = true;
    app.open_file(wxme);
    EXPECT_TRUE(app.documents.empty());
    EXPECT_EQ(toast_texts(), std::vector<std::string>{"Could not open " + wxme + ": The Racket server is not running."});

    // What the reader reports, and the editing state and notice that must follow from it.
    struct Case {
        std::vector<std::string> unsupported;
        uint64_t comments;
        bool read_only;
        std::string notice;
    };
    // Unsupported boxes decide the outcome: the first row also has 2 comments, but its notice
    // names only the boxes. The comment count appears only when the file stays editable.
    const Case cases[] = {
        {{"image-snip", "xml-box"}, 2, true,
         "Opened read-only: this file has boxes Norvalen can't edit yet (image-snip, xml-box). Use DrRacket to "
         "change it."},
        {{}, 3, false, "Comment boxes are shown as #| \u2026 |# comments (3)."},
    };
    for (const auto& c : cases) {
        App& a = make();
        // Stands in for the Racket conversion and checks that it is asked for the path being
        // opened.
        a.racket.wxme_reader = [&](const std::string& path) -> Result<WxmeRead> {
            EXPECT_EQ(path, wxme);
            WxmeRead r;
            r.text = "#lang racket\r\n(x)\r\n";
            r.unsupported = c.unsupported;
            r.comments = c.comments;
            return r;
        };
        a.open_file(wxme);
        ASSERT_EQ(a.documents.size(), 1u);
        EXPECT_TRUE(a.documents[0].is_wxme);
        EXPECT_EQ(a.documents[0].editor.read_only, c.read_only);
        EXPECT_EQ(text_of(a.documents[0]), "#lang racket\n(x)\n");
        // The CRLF line ends came from the converted text, not from the file's own format, so they
        // are normalized but not recorded.
        EXPECT_EQ(a.documents[0].text_format, TextFormat{});
        // Only the notice that says why: never the binary-file one as well.
        EXPECT_EQ(toast_texts(), std::vector<std::string>{c.notice});
    }

    App& failing = make();
    // A failure from the reader must reach the user with its own reason after the usual prefix.
    failing.racket.wxme_reader = [](const std::string&) -> Result<WxmeRead> { return fail("Racket took too long to answer."); };
    failing.open_file(wxme);
    EXPECT_EQ(toast_texts(), std::vector<std::string>{"Could not open " + wxme + ": Racket took too long to answer."});
}

TEST_F(Documents, TeachingHeaderStaysOutOfTheEditor) {
    App& app = make();
    TeachingSettings t = TeachingSettings::for_language(Language::Intermediate);
    t.tracing = true;
    // The program's own writer makes the header, so this is a round trip: opening the file has to
    // recover the same language and settings, and keep the header text exactly.
    std::string header = *lang::metadata_header(Language::Intermediate, "t", t);
    app.open_file(file("t.rkt", header + "(define x 1)\n"));
    const OpenDocument& d = app.documents[0];
    EXPECT_EQ(d.language, Language::Intermediate);
    EXPECT_EQ(d.teaching_settings, t);
    EXPECT_EQ(d.metadata_header, header);
    EXPECT_EQ(text_of(d), "(define x 1)\n");
    EXPECT_FALSE(app::has_unsaved_changes(d));
}

TEST_F(Documents, CompletionWordsComeFromTheCacheOfTheLanguage) {
    App& app = make();
    auto words = std::make_shared<std::vector<std::string>>(std::vector<std::string>{"define"});
    app.racket.completion_words["racket/base"] = words;
    app.open_file(file("a.rkt", "#lang racket/base\n"));
    app.open_file(file("b.rkt", "#lang racket\n"));
    // These compare shared pointers, so the editor and the Racket input must hold the very list in
    // the cache, not a copy with equal words.
    EXPECT_EQ(app.documents[0].editor.server_words, words);
    EXPECT_EQ(app.documents[0].racket.input.server_words, words);
    EXPECT_NE(app.documents[1].editor.server_words, words);
}

TEST_F(Documents, FileOpenInAnotherProjectTabIsActivatedThere) {
    App& app = make();
    std::string p = file("shared.rkt", "(x)");
    app.open_file(p);
    // Opening the project makes a second project tab with its own document list, so p is no longer
    // in app.documents when it is opened again.
    app.open_project(folder("proj"));
    ASSERT_EQ(app.current_project, 1u);
    app.open_file(p);
    EXPECT_EQ(app.current_project, 0u);
    ASSERT_EQ(app.documents.size(), 1u);
    EXPECT_EQ(app.documents[0].path, p);
    EXPECT_TRUE(app.project_tabs[1].documents.empty());
}

TEST_F(Documents, FileWithAPendingSaveActivatesTheDocumentBeingSaved) {
    App& app = make();
    std::string p = file("saving.rkt", "(old)");
    app.open_file(p);
    uint64_t id = app.documents[0].id;
    app.open_project(folder("proj"));
    // The request goes straight into the queue and no save is started, so the file stays pending
    // for the whole test.
    SaveRequest queued;
    queued.target = p;
    queued.document_id = id;
    app.saves.queue.queued.push_back(queued);
    std::filesystem::remove(p);  // a read would fail
    app.open_file(p);
    // The pending save leads back to its document's project tab, although the file itself can no
    // longer be read.
    EXPECT_EQ(app.current_project, 0u);
    EXPECT_EQ(app.active_document()->id, id);
    EXPECT_TRUE(app.toasts.empty());
    app.saves.queue.queued.clear();
}

TEST_F(Documents, QuitAsksOnlyWhenSomethingIsUnsaved) {
    App& app = make();
    app.new_file();
    app.request_quit();
    // Both flags are set only when nothing is unsaved; an untouched new file does not hold up the
    // quit.
    EXPECT_TRUE(app.quit_confirmed);
    EXPECT_TRUE(app.window_close_requested);

    App& dirty = make();
    dirty.new_file();
    type(dirty.documents[0], "x");
    dirty.request_quit();
    // With typed text, the request only raises the question, and both flags stay off.
    EXPECT_TRUE(std::holds_alternative<overlays::QuitConfirm>(dirty.overlay));
    EXPECT_FALSE(dirty.quit_confirmed);
    EXPECT_FALSE(dirty.window_close_requested);
}

}  // namespace
}  // namespace nv
