#pragma once

// Saving open documents. A save never writes into its target: the contents
// go to a private file beside it ("." + name + ".norvalen-save-<pid>-<n>.tmp",
// created 0600), which is flushed, given the target's mode and renamed over
// the target only when the target still holds what the document expects.
// Otherwise the user's text is kept in a conflict copy
// ("<name>.norvalen-conflict-<k>.rkt") and the target is left alone.
//
// At most 32 saves exist at a time (in flight plus queued). Saves of one
// document, and saves into one folder, never run at the same time, so no
// save of this program can change a target between the fingerprint check
// and the rename. The App entry points (save_document, save_all,
// fail_document_save, open_document_paths) are declared in app.h.

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/close_flow.h"
#include "platform/file_safety.h"
#include "app/images.h"
#include "app/text_codec.h"
#include "platform/fs.h"
#include "racket/channel.h"
#include "racket/lang.h"
#include "util/result.h"

namespace nv {

class App;

// Why a document is saved. Only Autosave behaves differently: its failures
// are reported with "Autosave paused. " and a moved file is not asked for.
enum class SaveMode : std::uint8_t {
    Save = 0,
    SaveAs = 1,
    Autosave = 2,
    CloseTab = 3,
    CloseProject = 4,
    Quit = 5,
};

// Outcomes of save_document and the pipeline's steps: Pending is in flight,
// queued or merged; Failed is refused or failed, and already reported.
enum class SaveOutcome : std::uint8_t { Done, Pending, Failed };

// Everything one save needs, captured when it is asked for; later edits of
// the document do not affect it.
struct SaveRequest {
    std::string target;
    TeachingSettings teaching_settings;
    // The complete contents, metadata header included.
    std::string text;
    TextFormat format;
    std::optional<std::string> document_path;
    std::uint64_t document_id = 0;
    std::uint64_t revision = 0;
    // The buffer's state() of the text written, which undo or redo may bring
    // back after later edits.
    std::uint64_t text_state = 0;
    // The pictures whose characters occur in the text.
    ImageMap pictures;
    // What the target is believed to hold; none: believed not to exist.
    std::optional<FileFingerprint> expected;
    bool wxme = false;
    // The target is known to differ from `expected`.
    bool conflict = false;
    SaveMode mode = SaveMode::Save;
    Language language = Language::Module;
    // A private folder of the program (under the configuration folder) for
    // the backups of in-place writes, and for the private file when the
    // target's folder takes none; empty when there is no such folder.
    std::string backup_folder;
};

// The language server's answer to a WXME write: success or its error text.
using WxmeAnswer = Status;

struct InFlightSave {
    Receiver<WxmeAnswer> result;
    SaveRequest request;
    std::string private_path;
};

struct SaveQueue {
    static constexpr std::size_t kMaxSaves = 32;

    std::vector<InFlightSave> in_flight;
    std::deque<SaveRequest> queued;
    std::optional<PendingClose> pending_close;
    // Folders already swept of stale temporaries in this run.
    std::set<std::string> swept_folders;
    // How long one frame may spend completing and starting saves. Each
    // frame still does at least one step, so a slow machine only slows
    // saving down; tests that follow the queue step by step widen it.
    std::chrono::nanoseconds frame_budget = std::chrono::milliseconds(3);

    std::size_t size() const { return in_flight.size() + queued.size(); }
    bool has_saves() const { return !in_flight.empty() || !queued.empty(); }
    // No save in flight or queued and no pending close with saves to run:
    // file-change reports may be applied.
    bool idle() const;
    // A save of the document is in flight or queued, or the pending close
    // still has to start one.
    bool is_pending(std::uint64_t document_id) const;
    // Whether `request` has to wait for a save in flight (same document,
    // or a target in the same folder).
    bool must_wait(const SaveRequest& request) const;
};

namespace racket_ui {
// Asks the language server to write `text` with its pictures in the WXME
// format into `path`. The receiver later delivers one answer. Fails at once
// with "The Racket server is not running." while no server runs.
Result<Receiver<WxmeAnswer>> request_wxme_write(App& app, const std::string& path, const std::string& text,
                                                const ImageMap& pictures);
}  // namespace racket_ui

namespace saves {

// Plain words for a failed write ("the disk is full", ...).
std::string describe_write_error(const IoError& error);

// The canonical form of a target: the path itself when it resolves, else
// its resolved folder joined with its name, else the path unchanged.
std::string canonical_target(const std::string& path);

// The text request's file work, independent of the App: creates the
// private file with the encoded text, flushed. Returns the private path, or
// the message for the user.
Result<std::string> write_private_text(const SaveRequest& request);

// What finishing a written private file came to.
struct FinishOutcome {
    bool ok = false;
    // The new contents' fingerprint when ok.
    std::optional<FileFingerprint> written;
    // The message for the user when not ok.
    std::string message;
};
// The part of finish_save that touches only files: gives the private file
// the target's mode, compares the target with the expectation and replaces
// it, or makes a conflict copy.
FinishOutcome finish_file(const SaveRequest& request, const std::string& private_path);

// Moves the private file to the first free conflict name; returns the
// message naming both paths (or where the snapshot remains).
std::string make_conflict_copy(const std::string& private_path, const SaveRequest& request);

// Starts one save: a text save completes within the call, a WXME save stays
// in flight.
SaveOutcome write_private_save_file(App& app, SaveRequest request);
// Completes one save; `wxme_error` is the language server's failure, if any.
SaveOutcome finish_save(App& app, SaveRequest request, const std::string& private_path,
                        std::optional<std::string> wxme_error);

// Frame-logic step: completes finished WXME saves, starts the saves a
// pending close needs and the queued saves that may start, within about
// 3 ms; asks for a repaint when work remains.
void poll_saves(App& app);

// Sweeps the folder of `path` of stale temporaries once per run; called
// when a file of it is opened and before the first save into it.
void sweep_folder_once(App& app, const std::string& path);

}  // namespace saves
}  // namespace nv
