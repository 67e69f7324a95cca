/*
 * Checks how an App brings up its Racket side, and how the language choice and the status label
 * behave. One group empties the script cache and then calls app.logic frame by frame: the first
 * frame finds Racket and sets up the script folder, while compiling and the version answer settle
 * over later frames and are polled for. The other group marks the bring-up as done and runs no
 * frames, so its tests set state directly and look at the result of each call. Fields set in one
 * step stay set for the next, so the order of checks matters.
 */
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <limits>
#include <thread>

#include <gmock/gmock.h>

#include "app/racket_ui.h"
#include "app/runner_events.h"
#include "app_fixture.h"
#include "racket/backend_scripts.h"

namespace nv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::AppFixture;

// Direct calls of app.logic and frames_until count up the same frames_, so frame numbers keep
// rising through a test. The expectations need Racket installed at /usr/bin/racket.
class RacketBringUp : public AppFixture {
protected:
    // These watch the scripts being installed and compiled: no seed.
    void SetUp() override {
        // The removal has to follow the base set-up: scripts already in the cache when the App
        // runs its first frame would leave no install to watch.
        AppFixture::SetUp();
        std::filesystem::remove_all(root_ + "/cache/norvalen");
    }
    // The folder name is computed from the scripts and the executable path, so the expected path
    // follows a change to either without an edit here.
    std::string scripts_folder() const {
        return root_ + "/cache/norvalen/" +
               racket::scripts_folder_name(racket::scripts_hash(racket::backend_scripts(), "/usr/bin/racket"));
    }
    // Frames until `done` holds, at most two minutes.
    template <class Done>
    bool frames_until(App& app, Done done) {
        // The deadline is fixed once and tested between frames, so one slow frame can overrun it.
        // The steady clock keeps a change of the system time from stretching or cutting the wait.
        for (auto deadline = std::chrono::steady_clock::now() + 120s; std::chrono::steady_clock::now() < deadline;) {
            app.logic(++frames_);
            if (done()) return true;
            std::this_thread::sleep_for(20ms);
        }
        // Giving up with false lets the caller's expectation fail instead of hanging the test run.
        return false;
    }
    uint64_t frames_ = 0;
};

TEST_F(RacketBringUp, FirstFrameLocatesInstallsAndProbes) {
    App& app = make();
    // Making the App locates nothing yet; that work belongs to the first frame.
    EXPECT_FALSE(app.racket.backend_located());
    app.logic(++frames_);
    EXPECT_TRUE(app.racket.backend_ensured);
    EXPECT_FALSE(app.racket.racket_not_found);
    EXPECT_EQ(app.racket.racket_executable, "/usr/bin/racket");
    ASSERT_TRUE(app.racket.backend_located());
    EXPECT_EQ(app.racket.backend->scripts_dir, scripts_folder());
    struct stat st {};
    ASSERT_EQ(::stat(scripts_folder().c_str(), &st), 0);
    // The mask drops the file type but keeps the set-id and sticky bits, so a mode of 040700 gives
    // 0700 and one extra bit of any kind fails the check.
    EXPECT_EQ(st.st_mode & 07777, 0700u);

    // Held so that the last check can compare pointers: the same object after another frame shows
    // that the bring-up did not run twice.
    const auto backend = app.racket.backend;
    // Compiling and the version query finish independently, so the wait needs both.
    ASSERT_TRUE(frames_until(app, [&] { return app.racket.scripts_settled() && app.racket.racket_version; }));
    EXPECT_EQ(backend->compile_status(), CompileStatus(compile::Ready{}));
    // This is the version of the installed Racket, so the test depends on that release.
    EXPECT_EQ(app.racket.racket_version, "8.7");
    EXPECT_FALSE(app.racket.version_receiver.has_value());
    EXPECT_TRUE(app.toasts.empty());
    // Never again in this run.
    app.logic(++frames_);
    EXPECT_EQ(app.racket.backend, backend);
}

TEST_F(RacketBringUp, WithoutRacketNothingStarts) {
    App& app = make();
    // Set before the first frame, because that is when Racket is looked for. A configured path
    // that does not exist is not replaced by /usr/bin/racket.
    app.settings.racket_path = root_ + "/no-such-racket";
    app.logic(++frames_);
    EXPECT_TRUE(app.racket.racket_not_found);
    EXPECT_FALSE(app.racket.racket_executable.has_value());
    EXPECT_FALSE(app.racket.version_receiver.has_value());
    EXPECT_FALSE(app.racket.backend_located());
    EXPECT_FALSE(app.racket.scripts_settled());
    // The search comes before the install, so a failed search leaves not even the cache folder
    // behind.
    EXPECT_FALSE(fs::exists(root_ + "/cache/norvalen"));
    EXPECT_TRUE(app.toasts.empty());
}

TEST_F(RacketBringUp, RefusedFolderStaysOnScreen) {
    // The mode is set in a second step because the umask trims the one used at creation: with a
    // umask of 022 the folder would start as 0755.
    fs::create_directories(scripts_folder());
    ::chmod(scripts_folder().c_str(), 0777);
    App& app = make();
    app.logic(++frames_);
    EXPECT_FALSE(app.racket.backend_located());
    EXPECT_EQ(app.racket.racket_executable, "/usr/bin/racket");  // the package commands still find raco
    ASSERT_EQ(app.toasts.size(), 1u);
    EXPECT_EQ(app.toasts[0].message,
              "Could not start Racket: " + scripts_folder() + " is not a private folder of this user");
    EXPECT_EQ(app.toasts[0].kind, ToastKind::Error);
    // No clock reading gets past the largest double, so the toast does not time out.
    EXPECT_EQ(app.toasts[0].expires_at, std::numeric_limits<double>::max());
    // The folder is judged before anything is written into it.
    EXPECT_FALSE(fs::exists(scripts_folder() + "/common.rkt"));
    // The version is still asked for.
    EXPECT_TRUE(frames_until(app, [&] { return app.racket.racket_version.has_value(); }));
}

}  // namespace
}  // namespace nv

namespace nv {
namespace {

class LanguageChoice : public testing::AppFixture {};

// Each language choice must edit the text as one undo step of its own, separate from typing that
// follows it.
TEST_F(LanguageChoice, LangLineGoesAndComesBackAsOneUndoStepEach) {
    App& app = make();
    app.racket.backend_ensured = true;  // no Racket side needed
    app.new_file();
    OpenDocument& doc = app.documents.back();
    doc.editor.document.buffer.set_text("#lang racket\n\n  \n(+ 1 2)\n");
    // The blank lines after the removed line go with it, including the one that holds only spaces,
    // so the text starts at the first expression.
    racket_ui::apply_language_choice(app, Language::Beginner, TeachingSettings::for_language(Language::Beginner));
    EXPECT_EQ(text_of(doc), "(+ 1 2)\n");
    EXPECT_EQ(doc.language, Language::Beginner);
    EXPECT_TRUE(doc.modified);
    EXPECT_EQ(doc.racket.check_deadline, 0.0);
    // Typing right after the change shows that the two are not merged: the first undo takes back
    // only the x, the second brings back the whole `#lang` block.
    type(doc, "x");
    EXPECT_TRUE(doc.editor.document.buffer.undo());
    EXPECT_EQ(text_of(doc), "(+ 1 2)\n");
    EXPECT_TRUE(doc.editor.document.buffer.undo());
    EXPECT_EQ(text_of(doc), "#lang racket\n\n  \n(+ 1 2)\n");

    doc.editor.document.buffer.set_text("(+ 1 2)\n");
    racket_ui::apply_language_choice(app, Language::Module, TeachingSettings{});
    EXPECT_EQ(text_of(doc), "#lang racket\n\n(+ 1 2)\n");
    // A leading empty line already serves as the separator, so the result has one blank line after
    // `#lang racket`, not two.
    doc.editor.document.buffer.set_text("\n(x)");
    racket_ui::apply_language_choice(app, Language::Module, TeachingSettings{});
    EXPECT_EQ(text_of(doc), "#lang racket\n\n(x)");
    // With nothing but the `#lang` line and its blank line, the text becomes empty.
    doc.editor.document.buffer.set_text("#lang racket\n\n");
    racket_ui::apply_language_choice(app, Language::R5rs, TeachingSettings::for_language(Language::R5rs));
    EXPECT_EQ(text_of(doc), "");
}

// Comments and a script line before `#lang` are the user's: a teaching
// level takes only the `#lang` line, and a module's `#lang` line goes after
// the script line.
TEST_F(LanguageChoice, CommentsAndScriptLineBeforeLangStay) {
    App& app = make();
    app.racket.backend_ensured = true;
    app.new_file();
    OpenDocument& doc = app.documents.back();
    struct Case {
        const char* text;
        Language language;
        const char* after;
    };
    // In the second row the `#lang x` inside a comment stays, the indent before the real line
    // goes, and a lone carriage return counts as a line end. In the third row the block comment
    // shares the line, so `(x)` moves up beside it. Ordinary comments, unlike a script line, end
    // up below an added `#lang` line, as the last row shows.
    const Case cases[] = {
        {";; my notes\n#lang racket\n\n(+ 1 2)\n", Language::Beginner, ";; my notes\n(+ 1 2)\n"},
        {"; ünï #lang x\n#| b |#\n  #lang racket\r(+ 1 2)\r", Language::Intermediate, "; ünï #lang x\n#| b |#\n(+ 1 2)\r"},
        {"#| b |# #lang racket\n(x)", Language::Beginner, "#| b |# (x)"},
        {"#!/usr/bin/env racket\n#lang racket/base\n(x)\n", Language::Beginner, "#!/usr/bin/env racket\n(x)\n"},
        {"#!/usr/bin/env racket\n(x)\n", Language::Module, "#!/usr/bin/env racket\n#lang racket\n\n(x)\n"},
        {"#!/usr/bin/env racket\n\n(x)\n", Language::Module, "#!/usr/bin/env racket\n#lang racket\n\n(x)\n"},
        {"#!/usr/bin/env racket", Language::Module, "#!/usr/bin/env racket\n#lang racket\n\n"},
        {";; c\n(x)\n", Language::Module, "#lang racket\n\n;; c\n(x)\n"},
    };
    for (const Case& c : cases) {
        doc.editor.document.buffer.set_text(c.text);
        // Starts from a language other than the one applied, so that every row is a real change.
        doc.language = c.language == Language::Module ? Language::Beginner : Language::Module;
        racket_ui::apply_language_choice(app, c.language, TeachingSettings::for_language(c.language));
        EXPECT_EQ(text_of(doc), c.after) << c.text;
        // Tests only the teaching levels; for Module the second operand is false and the check
        // passes whatever the text.
        EXPECT_FALSE(lang::hash_lang_name(text_of(doc)).has_value() && c.language != Language::Module) << c.text;
    }
}

TEST_F(LanguageChoice, StatusLabel) {
    App& app = make();
    app.racket.backend_ensured = true;
    EXPECT_EQ(racket_ui::status_label(app).first, "");
    app.racket.racket_version = "8.7";
    EXPECT_EQ(racket_ui::status_label(app).first, "Racket 8.7");
    // A new backend has no compile result yet, and that hides the known version.
    app.racket.backend = std::make_shared<RacketBackend>();
    EXPECT_EQ(racket_ui::status_label(app).first, "Preparing Racket tools\u2026");
    // A failed compile is settled too, so the version shows again.
    app.racket.backend->set_compile_status(compile::Failed{"x"});
    EXPECT_EQ(racket_ui::status_label(app).first, "Racket 8.7");
    app.racket.racket_not_found = true;
    EXPECT_EQ(racket_ui::status_label(app), std::make_pair(std::string("Racket not found"), app.theme.error));
}

TEST_F(LanguageChoice, StatusLabelShowsTheRunningProgramsState) {
    App& app = make();
    app.racket.backend_ensured = true;
    app.racket.racket_version = "8.7";
    app.new_file();
    app.new_file();
    EXPECT_EQ(racket_ui::status_label(app).first, "Racket 8.7");
    // The tabs are told apart through app.active, so the test does not depend on which one
    // new_file makes active.
    RacketDocState& active = app.documents[app.active].racket;
    RacketDocState& other = app.documents[app.active == 0 ? 1 : 0].racket;
    // The flags pile up without being cleared: waiting for input wins over running, and a memory
    // pause wins over both.
    active.running = true;
    EXPECT_EQ(racket_ui::status_label(app), std::make_pair(std::string("Running\u2026"), app.theme.success));
    active.waiting_for_input = true;
    EXPECT_EQ(racket_ui::status_label(app), std::make_pair(std::string("Waiting for input"), app.theme.info));
    active.memory_pause = std::pair<std::uint64_t, std::uint64_t>{65, 64};
    EXPECT_EQ(racket_ui::status_label(app).first, "Paused: memory limit");
    // Another document paused in the debugger shows while the active one
    // is no debug run.
    other.runner.emplace(RunnerProcess(ProcessParts{}, Receiver<RunEvent>{}));
    other.instrument = Instrument::debug;
    other.debug_pause = PausedState{};
    EXPECT_EQ(racket_ui::status_label(app), std::make_pair(std::string("Paused"), app.theme.warning));
    // As soon as the active document is a debug run itself, its own state is shown again, although
    // the other one is still paused.
    active.runner.emplace(RunnerProcess(ProcessParts{}, Receiver<RunEvent>{}));
    active.instrument = Instrument::debug;
    EXPECT_EQ(racket_ui::status_label(app).first, "Paused: memory limit");
}

TEST_F(LanguageChoice, StatusLabelFollowsTheRuns) {
    App& app = make({file("a.rkt", "#lang racket\n"), file("b.rkt", "#lang racket\n")});
    app.racket.backend_ensured = true;
    app.racket.racket_version = "8.7";
    ASSERT_EQ(app.documents.size(), 2u);
    app.active = 1;
    OpenDocument& first = app.documents[0];
    OpenDocument& active = app.documents[1];
    using L = std::pair<std::string, Color>;
    active.racket.running = true;
    EXPECT_EQ(racket_ui::status_label(app), (L{"Running\u2026", app.theme.success}));
    active.racket.waiting_for_input = true;
    EXPECT_EQ(racket_ui::status_label(app), (L{"Waiting for input", app.theme.info}));
    active.racket.memory_pause = std::pair<std::uint64_t, std::uint64_t>{1, 2};
    EXPECT_EQ(racket_ui::status_label(app), (L{"Paused: memory limit", app.theme.warning}));
    // Another tab's state does not show ...
    active.racket.running = active.racket.waiting_for_input = false;
    active.racket.memory_pause.reset();
    first.racket.running = true;
    // A recorded pause is not enough by itself: without a runner started for debugging the label
    // ignores it.
    first.racket.debug_pause = PausedState{};
    EXPECT_EQ(racket_ui::status_label(app).first, "Racket 8.7");
    // ... except a debugger pause of the first debug run.
    RacketBackend backend{"racket", std::string(NV_SOURCE_DIR) + "/backend", std::nullopt};
    // Starts a runner from the backend folder of the source tree. The check below must stop the
    // test on failure, since the result is dereferenced next.
    auto runner = racket_ui::spawn_runner(backend);
    ASSERT_TRUE(runner.has_value()) << runner.error();
    first.racket.runner.emplace(std::move(*runner));
    first.racket.instrument = Instrument::debug;
    EXPECT_EQ(racket_ui::status_label(app), (L{"Paused", app.theme.warning}));
    // Compiling and a missing racket come first.
    app.racket.backend = std::make_shared<RacketBackend>();
    EXPECT_EQ(racket_ui::status_label(app).first, "Preparing Racket tools\u2026");
    app.racket.racket_not_found = true;
    EXPECT_EQ(racket_ui::status_label(app).first, "Racket not found");
}

}  // namespace
}  // namespace nv
