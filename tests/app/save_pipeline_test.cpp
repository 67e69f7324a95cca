/*
 * Saves real files in a temporary work folder through App::save_document and the saves:: helpers,
 * then compares the outcome, the bytes on disk, the folder listing and the toasts. A test gets a
 * document index from open or add, edits with type, saves, and checks what is left. Plain saves
 * finish inside save_document, while WXME saves return Pending and go on only once the test has
 * answered the fake server and called saves::poll_saves. Dialogs are answered from dialog_answer,
 * and the names they proposed pile up in dialog_names. Toasts pile up too, so last_message speaks
 * for the newest one, not necessarily for the latest save.
 */
#include "app/save_pipeline.h"

#include <cerrno>
#include <sys/wait.h>

#include <fmt/format.h>

#include "save_test_fixture.h"

namespace nv {
namespace {

using namespace save_test;

class SavePipeline : public SaveFixture {};

// A failed stat is recorded as a test failure and the zeroed struct then yields mode 0. The mask
// drops the file type bits, so a regular file's 0100640 comes back as 0640.
mode_t mode_of(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

TEST_F(SavePipeline, CleanSaveRewritesTheSameBytesAndKeepsTheMode) {
    // BOM, mixed CR LF / LF and no final line break must all come back.
    const std::string bytes = "\xEF\xBB\xBF#lang racket\r\n(define x 1)\n(+ x 1)\r\n; end";
    const std::string target = file("b.rkt");
    write_file(target, bytes);
    ::chmod(target.c_str(), 0640);
    auto i = open(target);

    EXPECT_EQ(app->save_document(i, false, SaveMode::Save), SaveOutcome::Done);
    EXPECT_EQ(read_file(target), bytes);
    // 0640 differs from the 0600 of a private file and from the 0644 a new file gets under umask
    // 022, so this match shows that the old mode was carried over.
    EXPECT_EQ(mode_of(target), 0640u);
    EXPECT_FALSE(dirty(i));
    EXPECT_FALSE(app->documents[i].disk_change_noticed);
    // The exact listing also proves that no private file or conflict copy was left beside the
    // target. Later tests use names() in the same way.
    EXPECT_EQ(names(), std::vector<std::string>{"b.rkt"});
    EXPECT_TRUE(app->toasts.empty());
    // This has to be an ASSERT: front() on an empty list is undefined, so the test must stop here
    // if nothing was recorded.
    ASSERT_FALSE(app->recents.files.empty());
    EXPECT_EQ(app->recents.files.front().path, target);
}

TEST_F(SavePipeline, EditedDocumentIsWrittenAndBecomesClean) {
    const std::string target = file("b.rkt");
    write_file(target, "#lang racket\r\n(a)\r\n");
    auto i = open(target);
    type(i, "(b)\n");
    ASSERT_TRUE(dirty(i));
    EXPECT_EQ(app->save_document(i, false, SaveMode::Save), SaveOutcome::Done);
    // New lines take the file's CR LF.
    EXPECT_EQ(read_file(target), "#lang racket\r\n(a)\r\n(b)\r\n");
    EXPECT_FALSE(dirty(i));
    // open set load_fingerprint from the old bytes. The save must move it on to the new ones, or
    // the following save would take this program's own write for an outside edit.
    EXPECT_EQ(app->documents[i].load_fingerprint, file_safety::file_fingerprint(target).value());
    // The next save expects what this one wrote: no conflict.
    type(i, "(c)\n");
    EXPECT_EQ(app->save_document(i, false, SaveMode::Save), SaveOutcome::Done);
    EXPECT_EQ(names(), std::vector<std::string>{"b.rkt"});
}

// Undo or redo back to the text the file holds leaves nothing unsaved: no
// mark, no question on closing or quitting; one step away it is unsaved again.
TEST_F(SavePipeline, UndoBackToTheLoadedOrSavedTextIsNothingUnsaved) {
    const std::string target = file("b.rkt");
    write_file(target, "#lang racket\n(a)\n");
    auto i = open(target);
    // The reference points into app->documents, so no document may be added or removed while b is
    // in use. close_document comes after its last use.
    Buffer& b = app->documents[i].editor.document.buffer;
    type(i, "x");
    ASSERT_TRUE(dirty(i));
    ASSERT_TRUE(b.undo());
    EXPECT_FALSE(dirty(i)) << "back at the loaded text";
    EXPECT_TRUE(app->unsaved_document_names().empty());
    ASSERT_TRUE(b.redo());
    EXPECT_TRUE(dirty(i));
    ASSERT_TRUE(b.undo());
    // Typing after the undo starts a different branch from the loaded text. The document was clean
    // one step earlier and must count as changed again, although x is gone.
    type(i, "y");
    EXPECT_TRUE(dirty(i));

    EXPECT_EQ(app->save_document(i, false, SaveMode::Save), SaveOutcome::Done);
    ASSERT_FALSE(dirty(i));
    // The save moved the clean point from the loaded text to the text with y, so undoing to what
    // was once clean now makes the document dirty.
    ASSERT_TRUE(b.undo());
    EXPECT_TRUE(dirty(i)) << "the file holds the y";
    ASSERT_TRUE(b.redo());
    EXPECT_FALSE(dirty(i)) << "redo is back at the saved text";

    // Closing after an edit undone asks nothing.
    type(i, "w");
    ASSERT_TRUE(b.undo());
    EXPECT_FALSE(dirty(i));
    app->close_document(app->documents[i].id, false);
    EXPECT_TRUE(std::holds_alternative<overlays::None>(app->overlay));
    EXPECT_TRUE(app->documents.empty()) << "closed without asking";
}

TEST_F(SavePipeline, OutsideEditKeepsTheTargetAndWritesConflictCopies) {
    const std::string target = file("b.rkt");
    write_file(target, "#lang racket\n(old)\n");
    auto i = open(target);
    type(i, "(mine)\n");
    // Written behind the document's back: its load_fingerprint still describes the (old) version,
    // and that mismatch is what the save has to notice.
    write_file(target, "#lang racket\n(theirs)\n");

    EXPECT_EQ(app->save_document(i, false, SaveMode::Save), SaveOutcome::Failed);
    EXPECT_EQ(read_file(target), "#lang racket\n(theirs)\n");
    // The copy's name is the whole target name, the marker, a number and .rkt once more. Numbering
    // starts at 0, and since that copy stays on disk, the second attempt below gets 1.
    const std::string copy = file("b.rkt.norvalen-conflict-0.rkt");
    EXPECT_EQ(read_file(copy), "#lang racket\n(old)\n(mine)\n");
    EXPECT_EQ(last_message(), "Save conflict at " + target + ". Disk data was kept; your saved snapshot is preserved at " +
                                  copy + ". Use Save As or Revert.");
    EXPECT_TRUE(app->documents[i].disk_change_noticed);
    // The conflict copy doesn't count as a save. The document stays dirty because its own path
    // still holds other text.
    EXPECT_TRUE(dirty(i));

    // A second attempt takes the next free name; the target is still theirs.
    EXPECT_EQ(app->save_document(i, false, SaveMode::Autosave), SaveOutcome::Failed);
    EXPECT_EQ(read_file(file("b.rkt.norvalen-conflict-1.rkt")), "#lang racket\n(old)\n(mine)\n");
    EXPECT_TRUE(last_message().starts_with("Autosave paused. Save conflict at ")) << last_message();
    EXPECT_EQ(read_file(target), "#lang racket\n(theirs)\n");
}

TEST_F(SavePipeline, DeletedTargetIsWrittenBackToItsOwnPath) {
    // No disk data is left to keep: the document is the only copy.
    const std::string target = file("b.rkt");
    write_file(target, "#lang racket\n");
    auto i = open(target);
    type(i, "(kept)");
    ::unlink(target.c_str());
    // The test sets both flags by hand, as if the deletion had already been noticed. The save must
    // then succeed regardless and clear disk_change_noticed.
    app->documents[i].disk_change_noticed = true;
    app->documents[i].file_missing = true;
    // The folder still exists, so the file can be created again at its old path. dialog_answer is
    // unset, so a save that asked for a new path would be refused and this check would fail.
    EXPECT_EQ(app->save_document(i, false, SaveMode::Save), SaveOutcome::Done);
    EXPECT_EQ(names(), std::vector<std::string>{"b.rkt"});
    EXPECT_EQ(read_file(target), "#lang racket\n(kept)");
    EXPECT_TRUE(app->toasts.empty()) << last_message();
    EXPECT_FALSE(dirty(i));
    EXPECT_FALSE(app->documents[i].disk_change_noticed);
}

TEST_F(SavePipeline, SaveAsWritesANewFileAndRefusesAPathOpenElsewhere) {
    const std::string other = file("other.rkt");
    write_file(other, "#lang racket\n(other)\n");
    open(other);
    // A document without a path makes even a plain Save ask for one, so SaveMode::Save below goes
    // through the dialog and receives dialog_answer.
    auto untitled = add(std::nullopt, "#lang racket\n(new)\n");
    app->documents[untitled].untitled_number = 1;

    dialog_answer = other;
    EXPECT_EQ(app->save_document(untitled, false, SaveMode::Save), SaveOutcome::Failed);
    EXPECT_EQ(last_message(), "Save cancelled: this path is already open in another tab.");
    EXPECT_EQ(read_file(other), "#lang racket\n(other)\n");
    EXPECT_TRUE(app->documents[untitled].disk_change_noticed);

    dialog_answer = file("fresh.rkt");
    EXPECT_EQ(app->save_document(untitled, false, SaveMode::Save), SaveOutcome::Done);
    EXPECT_EQ(read_file(file("fresh.rkt")), "#lang racket\n(new)\n");
    EXPECT_EQ(app->documents[untitled].path, file("fresh.rkt"));
    EXPECT_FALSE(app->documents[untitled].disk_change_noticed);
    // A new file gets the ordinary mode for new files, not the private one.
    const mode_t mask = ::umask(022);
    ::umask(mask);
    // The mask can only be read by setting it, hence the two umask calls, the second of which puts
    // the old value back. With a mask of 022 the expected mode is 0666 & ~022 = 0644.
    EXPECT_EQ(mode_of(file("fresh.rkt")), 0666u & ~mask);

    // Cancelling the dialog refuses the save.
    dialog_answer.reset();
    EXPECT_EQ(app->save_document(untitled, true, SaveMode::SaveAs), SaveOutcome::Failed);
    // One name for each of the three saves: the refused one, the one that wrote fresh.rkt and the
    // cancelled one. The last proposes fresh.rkt because the document took that path when it was
    // saved.
    EXPECT_EQ(dialog_names, (std::vector<std::string>{"Untitled.rkt", "Untitled.rkt", "fresh.rkt"}));
}

TEST_F(SavePipeline, ProposedNameDropsTrailingRktAndAFileCreatedMeanwhileIsNotReplaced) {
    // add only creates the document, not a file. Its name ends in .rkt twice, and the dialog must
    // propose it with a single .rkt, as x.rkt.
    auto i = add(file("x.rkt.rkt"), "#lang racket\n");
    dialog_answer.reset();
    app->save_document(i, true, SaveMode::SaveAs);
    EXPECT_EQ(dialog_names, std::vector<std::string>{"x.rkt"});

    // Expected absent, but someone creates the file before the rename.
    SaveRequest r;
    r.target = file("late.rkt");
    r.text = "mine";
    // The two stages are called directly, without save_document, so that the test can create the
    // target between them: the text is already in its private file when the other version appears.
    auto priv = saves::write_private_text(r);
    ASSERT_TRUE(priv) << priv.error();
    write_file(r.target, "theirs");
    auto out = saves::finish_file(r, *priv);
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(read_file(r.target), "theirs");
    // The text must survive the refusal, so finish_file leaves it under a conflict name, just as a
    // conflict found by save_document does.
    EXPECT_EQ(read_file(file("late.rkt.norvalen-conflict-0.rkt")), "mine");
}

TEST_F(SavePipeline, MovedFileDuringAutosaveAndSave) {
    const std::string sub = file("sub");
    fs::create_directory(sub);
    const std::string target = sub + "/m.rkt";
    write_file(target, "#lang racket\n");
    auto i = open(target);
    type(i, "1");
    // The folder goes along with the file, so the old path can't simply be written again as in
    // DeletedTargetIsWrittenBackToItsOwnPath. A new place has to be chosen.
    fs::remove_all(sub);

    EXPECT_EQ(app->save_document(i, false, SaveMode::Autosave), SaveOutcome::Failed);
    EXPECT_EQ(last_message(), "Couldn't autosave m.rkt: it was moved or deleted. Save it to choose a new place.");
    // Autosave runs unasked and so must not open a dialog. It only reports, and the explicit Save
    // below is the one that asks.
    EXPECT_TRUE(dialog_names.empty());

    dialog_answer = file("m.rkt");
    EXPECT_EQ(app->save_document(i, false, SaveMode::Save), SaveOutcome::Done);
    EXPECT_EQ(messages().back(), "m.rkt was moved or deleted. Choose where to save it.");
    EXPECT_EQ(dialog_names, std::vector<std::string>{"m.rkt"});
    EXPECT_EQ(read_file(file("m.rkt")), "#lang racket\n1");
}

TEST_F(SavePipeline, ReadOnlyDocumentIsNeverSaved) {
    const std::string target = file("bin.rkt");
    // The length is passed because the constructor that takes only a pointer would stop at the
    // zero byte and store just "a".
    write_file(target, std::string("a\0b", 3));
    auto i = open(target);
    // Set by hand, since the fixture's open decodes the bytes but doesn't derive read_only from
    // them.
    app->documents[i].editor.read_only = true;
    EXPECT_EQ(app->save_document(i, false, SaveMode::Save), SaveOutcome::Failed);
    EXPECT_EQ(last_message(),
              "This file is read-only because its encoding or content cannot be edited safely. The original file is "
              "preserved.");
    EXPECT_EQ(read_file(target), std::string("a\0b", 3));
    // Only one document exists, so index 99 is out of range. It must give Failed and not reach
    // into the vector.
    EXPECT_EQ(app->save_document(99, false, SaveMode::Save), SaveOutcome::Failed);
}

TEST_F(SavePipeline, MetadataHeaderGoesBackByteForByteUntilTheLanguageChanges) {
    const std::string header =
        ";; The first three lines of this file were inserted by DrRacket. They record metadata\n"
        ";; about the language level of this file in a form that our tools can easily process.\n"
        "#reader(lib \"htdp-beginner-reader.ss\" \"lang\")((modname h) (read-case-sensitive #t) (teachpacks ()) "
        "(htdp-settings #(#t constructor repeating-decimal #f #t none #f () #f)))\n";
    const std::string target = file("h.rkt");
    write_file(target, header + "(+ 1 2)\n");
    auto i = open(target);
    // Without this check the test could pass for the wrong reason: if the header weren't
    // recognised, it would stay in the buffer and come back as ordinary text.
    ASSERT_FALSE(app->documents[i].metadata_header.empty());
    EXPECT_EQ(app->documents[i].editor.document.buffer.text(), "(+ 1 2)\n");
    EXPECT_EQ(app->save_document(i, false, SaveMode::Save), SaveOutcome::Done);
    EXPECT_EQ(read_file(target), header + "(+ 1 2)\n");
    EXPECT_EQ(app->documents[i].metadata_header, header);
}

// Every break of the file, of whatever kind, stays byte for byte through a
// line typed at the top, Reindent All and Undo, each followed by a save.
TEST_F(SavePipeline, ReindentAndUndoKeepEveryLineBreak) {
    struct Case {
        const char* name;
        std::string eol[5];  // after each of the five lines
        const char* typed;   // the break the typed line gets on disk
    };
    // Only the file that uses CR LF throughout expects CR LF after the typed line; the others
    // expect LF. In mixed-cr that holds although LF occurs once, against two CR and two CR LF.
    const Case cases[] = {
        {"lf", {"\n", "\n", "\n", "\n", "\n"}, "\n"},
        {"crlf", {"\r\n", "\r\n", "\r\n", "\r\n", "\r\n"}, "\r\n"},
        {"cr", {"\r", "\r", "\r", "\r", "\r"}, "\n"},
        {"mixed", {"\n", "\r\n", "\n", "\r\n", "\n"}, "\n"},
        {"mixed-cr", {"\r", "\r\n", "\n", "\r", "\r\n"}, "\n"},
    };
    const char* const lines[] = {"#lang racket", "(define (f x)", "(+ x", "1))", "(f 2)"};
    // Reindenting changes the third and fourth lines only. The body moves in by two columns, and
    // the 1 lines up under the x, at column 2 + 3 = 5.
    const char* const indented[] = {"#lang racket", "(define (f x)", "  (+ x", "     1))", "(f 2)"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string original, reindented;
        for (int k = 0; k < 5; ++k) {
            original += std::string(lines[k]) + c.eol[k];
            reindented += std::string(indented[k]) + c.eol[k];
        }
        const std::string target = file(std::string(c.name) + ".rkt");
        write_file(target, original);
        const auto i = open(target);
        Document& doc = app->documents[i].editor.document;
        doc.buffer.selection = Selection::single(0, 0);
        doc.insert_text(";; e", false, false);
        doc.insert_newline(true);
        const std::string typed = std::string(";; e") + c.typed;
        ASSERT_EQ(app->save_document(i, false, SaveMode::Save), SaveOutcome::Done);
        EXPECT_EQ(read_file(target), typed + original);

        doc.reindent_all();
        ASSERT_EQ(app->save_document(i, false, SaveMode::Save), SaveOutcome::Done);
        EXPECT_EQ(read_file(target), typed + reindented);

        // One undo must take back the whole reindent, although it changed two lines, and leave the
        // typed line in place.
        ASSERT_TRUE(doc.buffer.undo());
        ASSERT_EQ(app->save_document(i, false, SaveMode::Save), SaveOutcome::Done);
        EXPECT_EQ(read_file(target), typed + original);
    }
}

TEST_F(SavePipeline, WxmeSaveWithoutServerFailsClearlyAndStaysDirty) {
    const std::string target = file("w.rkt");
    write_file(target, "#lang racket\n");
    auto i = open(target);
    // The flag alone sends the save to the WXME writer; the file on disk is plain text. No fake
    // server is installed here, so the app's own path to the Racket server is used.
    app->documents[i].is_wxme = true;
    // A run whose server never started.
    app->racket.backend_ensured = true;
    type(i, "(x)");
    EXPECT_EQ(app->save_document(i, false, SaveMode::Save), SaveOutcome::Failed);
    EXPECT_EQ(last_message(), "Save failed: The Racket server is not running.");
    EXPECT_TRUE(dirty(i));
    EXPECT_TRUE(app->documents[i].disk_change_noticed);
    // The failed save must not leave its private file behind, and the target below still has its
    // old bytes.
    EXPECT_EQ(names(), std::vector<std::string>{"w.rkt"});
    EXPECT_EQ(read_file(target), "#lang racket\n");
}

TEST_F(SavePipeline, WxmeSavesInFlightQueueAndChainWithoutFalseConflicts) {
    // install stores a callback that points at this object, so it must stay where it is for as
    // long as saves can still start.
    FakeWxmeServer server;
    server.install(*app);
    const std::string target = file("w.rkt");
    write_file(target, "#lang racket\n");
    auto i = open(target);
    app->documents[i].is_wxme = true;

    type(i, "(1)");
    EXPECT_EQ(app->save_document(i, false, SaveMode::Save), SaveOutcome::Pending);
    ASSERT_EQ(server.calls.size(), 1u);
    // The private file is reserved beside the target, readable only by us.
    EXPECT_EQ(platform::parent_path(server.calls[0].path), dir);
    EXPECT_EQ(mode_of(server.calls[0].path), 0600u);
    EXPECT_TRUE(app->saves.queue.is_pending(app->documents[i].id));

    // The same save again adds nothing; a newer one waits in the queue.
    EXPECT_EQ(app->save_document(i, false, SaveMode::Save), SaveOutcome::Pending);
    // size() counts the save in flight as well as the waiting ones, while queued holds only the
    // waiting ones. So size() is 1 here with nothing queued, and the newer text below makes
    // queued.size() 1.
    EXPECT_EQ(app->saves.queue.size(), 1u);
    type(i, "(2)");
    EXPECT_EQ(app->save_document(i, false, SaveMode::Save), SaveOutcome::Pending);
    EXPECT_EQ(app->saves.queue.queued.size(), 1u);

    saves::poll_saves(*app);  // nothing answered yet
    EXPECT_EQ(server.calls.size(), 1u);
    server.succeed(0);
    // The pipeline may stop after its per-frame budget; later frames go on.
    for (int k = 0; k < 100 && server.calls.size() < 2; ++k) saves::poll_saves(*app);
    // The request took its text when the save was asked for, so the (2) typed since then isn't in
    // this file.
    EXPECT_EQ(read_file(target), "WXME:#lang racket\n(1)");
    // The queued save started and expects what the first one wrote.
    ASSERT_EQ(server.calls.size(), 2u);
    server.succeed(1);
    // The limit on rounds turns a queue that never empties into a failed check instead of a hang.
    for (int k = 0; k < 100 && !app->saves.queue.idle(); ++k) saves::poll_saves(*app);
    // By now the file no longer matches what open read. The second save goes through because it
    // expects the first one's bytes, and no conflict copy appears in the listing below.
    EXPECT_EQ(read_file(target), "WXME:#lang racket\n(1)(2)");
    EXPECT_FALSE(dirty(i));
    EXPECT_TRUE(app->toasts.empty()) << last_message();
    EXPECT_TRUE(app->saves.queue.idle());
    EXPECT_EQ(names(), std::vector<std::string>{"w.rkt"});
}

TEST_F(SavePipeline, WxmeServerErrorOrLostAnswerFailsAndRemovesThePrivateFile) {
    FakeWxmeServer server;
    server.install(*app);
    const std::string target = file("w.rkt");
    write_file(target, "#lang racket\n");
    auto i = open(target);
    app->documents[i].is_wxme = true;
    type(i, "x");
    app->save_document(i, false, SaveMode::Save);
    server.fail(0, "write failed");
    saves::poll_saves(*app);
    EXPECT_EQ(last_message(), "Save failed: write failed");

    app->save_document(i, false, SaveMode::Save);
    // The failed save must have left the queue: a second call shows that the retry started afresh
    // and wasn't taken for a repeat of a pending save.
    ASSERT_EQ(server.calls.size(), 2u);
    // Destroying the sender closes the channel, so the receiver sees a disconnect. Merely not
    // answering would leave the save pending, as in the test before.
    server.calls[1].answer.reset();  // the server went away without answering
    saves::poll_saves(*app);
    EXPECT_EQ(last_message(), "Save failed: Racket save task disconnected");
    EXPECT_TRUE(dirty(i));
    EXPECT_EQ(names(), std::vector<std::string>{"w.rkt"});
}

TEST_F(SavePipeline, TheThirtyThirdSaveIsRefused) {
    FakeWxmeServer server;
    server.install(*app);
    // One WXME save in flight holds the folder; the others must queue.
    auto first = add(file("w.rkt"), "#lang racket\n");
    app->documents[first].is_wxme = true;
    type(first, "x");
    ASSERT_EQ(app->save_document(first, false, SaveMode::Save), SaveOutcome::Pending);
    std::vector<std::size_t> docs;
    // These documents exist only in memory, so any f*.rkt file found later must have been written
    // by the queue.
    for (int n = 0; n < 32; ++n) {
        docs.push_back(add(file(fmt::format("f{}.rkt", n)), "#lang racket\n"));
        type(docs.back(), "y");
    }
    // One save in flight plus 31 waiting fills the limit of 32, which leaves docs[31] as the
    // thirty-third.
    for (int n = 0; n < 31; ++n) ASSERT_EQ(app->save_document(docs[n], false, SaveMode::Save), SaveOutcome::Pending) << n;
    EXPECT_EQ(app->saves.queue.size(), 32u);

    EXPECT_EQ(app->save_document(docs[31], false, SaveMode::Save), SaveOutcome::Failed);
    EXPECT_EQ(last_message(), "Too many queued saves; retry Save when current writes finish.");
    EXPECT_TRUE(app->documents[docs[31]].disk_change_noticed);
    // A newer save of a queued document replaces its request in place.
    type(docs[5], "z");
    // This is accepted although the queue is full, because it takes no new place.
    EXPECT_EQ(app->save_document(docs[5], false, SaveMode::Save), SaveOutcome::Pending);
    EXPECT_EQ(app->saves.queue.size(), 32u);
    // The save in flight isn't part of queued, so docs[5] sits at index 5. Its text now has both
    // the y and the later z.
    EXPECT_EQ(app->saves.queue.queued[5].text, "#lang racket\nyz");

    // Once the folder is free the queue drains, oldest first.
    server.succeed(0);
    for (int k = 0; k < 1000 && !app->saves.queue.idle(); ++k) saves::poll_saves(*app);
    EXPECT_TRUE(app->saves.queue.idle());
    EXPECT_EQ(read_file(file("f5.rkt")), "#lang racket\nyz");
    // The refused save must not have been kept for later: its file is still absent after the queue
    // has emptied.
    EXPECT_FALSE(fs::exists(file("f31.rkt")));
}

// Codes with a plain wording ignore the system's text, and some share one wording. EIO stands for
// a code without a wording, where the error's own text must come through unchanged.
TEST(SaveErrors, WriteErrorsInPlainWords) {
    struct Case {
        int code;
        const char* words;
    } cases[] = {
        {ENOENT, "its folder no longer exists"},
        {EACCES, "you don't have permission to write there"},
        {EPERM, "you don't have permission to write there"},
        {EROFS, "that disk is read-only"},
        {ENOSPC, "the disk is full"},
        {EDQUOT, "the disk is full"},
        {EIO, "own text"},
    };
    for (const auto& c : cases) EXPECT_EQ(saves::describe_write_error(IoError{c.code, "own text"}), c.words) << c.code;
}

TEST_F(SavePipeline, AFolderThatCannotTakeThePrivateFileIsReported) {
    auto u = add(std::nullopt, "#lang racket\n");
    // The folder gone was never created, so the save fails while making the private file, before
    // there is anything to rename.
    dialog_answer = file("gone/x.rkt");
    EXPECT_EQ(app->save_document(u, true, SaveMode::SaveAs), SaveOutcome::Failed);
    EXPECT_EQ(last_message(), "Could not prepare save: its folder no longer exists");
    EXPECT_TRUE(app->documents[u].disk_change_noticed);

    if (::geteuid() == 0) return;  // root ignores folder permissions
    // A new file in a folder this user cannot add to.
    ::chmod(dir.c_str(), 0500);
    // Mode 0500 still lets the folder be listed and entered but not added to. The private file
    // can't be created, and the message has to blame permissions rather than a missing folder.
    dialog_answer = file("new.rkt");
    EXPECT_EQ(app->save_document(u, true, SaveMode::SaveAs), SaveOutcome::Failed);
    ::chmod(dir.c_str(), 0700);
    EXPECT_EQ(last_message(), "Could not prepare save: you don't have permission to write there");
    EXPECT_FALSE(fs::exists(file("new.rkt")));
}

// The cases that need a user other than root: run as root, the test runs
// this program again as "nobody" for its own body.
bool ran_as_nobody(const std::string& test) {
    // False tells the caller to run its body in this process. It also ends the recursion, since
    // the child runs as nobody and comes through here.
    if (::geteuid() != 0) return false;
    if (std::system("command -v runuser >/dev/null") != 0) return false;
    // The link is resolved here because inside the shell or runuser /proc/self would mean that
    // other process.
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    const std::string command = "runuser -u nobody -- '" + self + "' --gtest_filter=" + test + " 2>&1";
    std::string out;
    FILE* f = ::popen(command.c_str(), "r");
    EXPECT_NE(f, nullptr);
    // True even though nothing ran: the failure is already recorded, and the caller must not go on
    // to run its body as root.
    if (!f) return true;
    char buf[512];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, f)) out.append(buf, n);
    const int status = ::pclose(f);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
    // A skipped test also exits with 0, so the output is searched to make sure that the body
    // really ran.
    EXPECT_EQ(out.find("[  SKIPPED ]"), std::string::npos) << out;
    return true;
}

std::vector<std::string> backups_in(const std::string& config_dir) {
    std::vector<std::string> out;
    std::error_code ec;
    // With the error code, a missing save-backups folder gives an empty range instead of an
    // exception. No folder and an empty folder both count as no backups.
    for (const auto& e : fs::directory_iterator(config_dir + "/save-backups", ec))
        out.push_back(e.path().filename().string());
    return out;
}

TEST_F(SavePipeline, ASaveKeepsTheFilesOwnerAndHardLinks) {
    const std::string target = file("b.rkt");
    const std::string link = file("link.rkt");
    write_file(target, "#lang racket\n");
    ASSERT_EQ(::link(target.c_str(), link.c_str()), 0);
    struct stat before {};
    ::stat(target.c_str(), &before);
    auto i = open(target);
    type(i, "(linked)");
    EXPECT_EQ(app->save_document(i, false, SaveMode::Save), SaveOutcome::Done) << last_message();
    EXPECT_EQ(read_file(link), "#lang racket\n(linked)");
    struct stat after {};
    ::stat(target.c_str(), &after);
    // A rename would give the target a new inode and leave link.rkt with the old text. The same
    // inode and a link count of 2 show that the bytes were written into the existing file.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_nlink, 2u);
    EXPECT_EQ(names(), (std::vector<std::string>{"b.rkt", "link.rkt"}));
    EXPECT_TRUE(backups_in(config_dir).empty());
    EXPECT_FALSE(dirty(i));
    // The next save of the linked file expects what this one wrote.
    type(i, "(again)");
    EXPECT_EQ(app->save_document(i, false, SaveMode::Save), SaveOutcome::Done) << last_message();
    EXPECT_EQ(read_file(link), "#lang racket\n(linked)(again)");

    if (::geteuid() != 0) return;  // only root may give a file to another user
    const std::string owned = file("owned.rkt");
    write_file(owned, "#lang racket\n");
    ASSERT_EQ(::chown(owned.c_str(), 65534, 65534), 0);
    ::chmod(owned.c_str(), 0640);
    auto o = open(owned);
    type(o, "(root)");
    EXPECT_EQ(app->save_document(o, false, SaveMode::Save), SaveOutcome::Done) << last_message();
    struct stat st {};
    ::stat(owned.c_str(), &st);
    // A file newly created by root would belong to root, so this checks that the save kept or
    // restored the owner as well as the mode.
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(read_file(owned), "#lang racket\n(root)");
}

TEST_F(SavePipeline, AReadOnlyFileIsRefusedAndAFileInAReadOnlyFolderIsWrittenInPlace) {
    if (ran_as_nobody("SavePipeline.AReadOnlyFileIsRefusedAndAFileInAReadOnlyFolderIsWrittenInPlace")) return;
    const std::string locked = file("locked.rkt");
    write_file(locked, "#lang racket\n");
    ::chmod(locked.c_str(), 0444);
    auto l = open(locked);
    type(l, "(x)");
    EXPECT_EQ(app->save_document(l, false, SaveMode::Save), SaveOutcome::Failed);
    EXPECT_EQ(last_message(), locked + " is read-only");
    EXPECT_EQ(read_file(locked), "#lang racket\n");
    EXPECT_TRUE(app->documents[l].disk_change_noticed);

    const std::string target = file("b.rkt");
    write_file(target, "#lang racket\n");
    ::chmod(target.c_str(), 0640);
    auto i = open(target);
    type(i, "(in place)");
    ::chmod(dir.c_str(), 0500);
    // The folder takes no new entries now, so neither a private file nor a rename can work there,
    // but the file itself is still writable. The result is kept so that the folder's mode is
    // restored before anything is checked.
    const SaveOutcome saved = app->save_document(i, false, SaveMode::Save);
    ::chmod(dir.c_str(), 0700);
    EXPECT_EQ(saved, SaveOutcome::Done) << last_message();
    EXPECT_EQ(read_file(target), "#lang racket\n(in place)");
    EXPECT_EQ(mode_of(target), 0640u);
    EXPECT_EQ(names(), (std::vector<std::string>{"b.rkt", "locked.rkt"}));
    EXPECT_FALSE(dirty(i));
    // Neither the staged bytes nor the backup stay behind.
    for (const auto& name : backups_in(config_dir)) EXPECT_FALSE(name.ends_with(".backup")) << name;
    EXPECT_EQ(backups_in(config_dir).size(), 0u);
}

TEST_F(SavePipeline, SaveAsOntoAPathOpenInAnotherProjectTabIsRefused) {
    const std::string other = file("other.rkt");
    write_file(other, "#lang racket\n(other)\n");
    auto o = open(other);
    ProjectTab parked = ProjectTab::empty();
    // Moving the document into a parked project tab takes it out of app->documents, so the check
    // for an open path has to look through project_tabs as well.
    parked.documents.push_back(std::move(app->documents[o]));
    app->documents.clear();
    app->project_tabs.push_back(std::move(parked));
    auto mine = add(file("mine.rkt"), "#lang racket\n(mine)\n");

    dialog_answer = other;
    EXPECT_EQ(app->save_document(mine, true, SaveMode::SaveAs), SaveOutcome::Failed);
    EXPECT_EQ(last_message(), "Save cancelled: this path is already open in another tab.");
    EXPECT_EQ(read_file(other), "#lang racket\n(other)\n");
    EXPECT_FALSE(fs::exists(file("mine.rkt")));
}

// The snapshot a failed save names outlives the next start: another
// process (the saver, now gone) failed to rename over the target, and the
// sweep of leftovers that the next open in that folder runs keeps the file
// the message gave, holding the user's text.
TEST_F(SavePipeline, TheSnapshotAFailedSaveNamesOutlivesTheNextStart) {
    const std::string target = file("b.rkt");
    write_file(target, "#lang racket\n");
    auto i = open(target);
    type(i, "(kept)\n");
    // An append-only folder takes new files but no rename over an entry,
    // even from root.
    const std::string quoted = "'" + dir + "'";
    // chattr needs the right privileges and a file system with this attribute, so the test is
    // skipped where the command fails.
    if (std::system(("chattr +a " + quoted + " 2>/dev/null").c_str()) != 0) GTEST_SKIP() << "no chattr here";
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // The child gets a copy of the App and saves with that, so the parent's documents and toasts
    // don't change. The pipe is needed to bring the message back.
    const pid_t saver = ::fork();
    ASSERT_GE(saver, 0);
    if (saver == 0) {
        ::close(fds[0]);
        const bool failed = app->save_document(i, false, SaveMode::Save) == SaveOutcome::Failed;
        const std::string message = last_message();
        const bool sent = ::write(fds[1], message.data(), message.size()) == static_cast<ssize_t>(message.size());
        // Leaving here keeps the child from returning into the fixture's teardown, which would
        // delete the folders that the parent still has to read.
        std::_Exit(failed && sent ? 0 : 1);
    }
    ::close(fds[1]);
    std::string message;
    char buf[512];
    // The loop ends when read returns 0, which needs every write end closed. That is why the
    // parent closed its own copy first.
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) message.append(buf, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(saver, &status, 0);
    (void)std::system(("chattr -a " + quoted).c_str());
    // The append-only mark is removed before this first check that can end the test, because the
    // fixture couldn't empty the folder otherwise.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << message;

    const std::string lead = "Save failed: Operation not permitted. Snapshot retained at ";
    ASSERT_TRUE(message.starts_with(lead) && message.ends_with(".")) << message;
    // Cuts off the lead and the final full stop, leaving the bare path: "... retained at /a/b."
    // gives "/a/b".
    const std::string kept = message.substr(lead.size(), message.size() - lead.size() - 1);
    file_safety::sweep_stale_temporaries(dir);
    // The snapshot may lie outside the work folder, so its own folder is swept too. The child has
    // been waited for by now, so what it left behind belongs to a process that no longer runs.
    file_safety::sweep_stale_temporaries(platform::containing_folder(kept));
    EXPECT_EQ(read_file(kept), "#lang racket\n(kept)\n") << kept;
    EXPECT_EQ(read_file(target), "#lang racket\n");
}

}  // namespace
}  // namespace nv
