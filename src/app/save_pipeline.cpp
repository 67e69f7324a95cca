/*
 * Puts a document's text on disk while protecting both the user's text and whatever another
 * program wrote to the target. App::save_document settles the target, captures a SaveRequest and
 * then starts it, queues it or merges it into a waiting one. write_private_save_file fills a
 * private file, directly for text or through the language server for WXME, and finish_save
 * compares fingerprints, puts the file in place and updates the document. The shared state is
 * app.saves.queue, and poll_saves has to be called repeatedly for in-flight and queued saves to
 * move on.
 */
#include "app/save_pipeline.h"

#include <cerrno>
#include <chrono>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "app/app.h"
#include "platform/dir.h"
#include "platform/in_place_write.h"
#include "racket/metadata_header.h"
#include "util/utf8.h"

namespace nv {

bool SaveQueue::idle() const {
    if (has_saves()) return false;
    return !pending_close || pending_close->saves_to_run.empty();
}

// The pending close is searched as well because its saves_to_run holds bare document ids, for
// which no SaveRequest has been captured yet.
bool SaveQueue::is_pending(std::uint64_t document_id) const {
    for (const auto& s : in_flight)
        if (s.request.document_id == document_id) return true;
    for (const auto& r : queued)
        if (r.document_id == document_id) return true;
    if (pending_close)
        for (auto id : pending_close->saves_to_run)
            if (id == document_id) return true;
    return false;
}

// Compares with in-flight saves only; order among queued requests is left to the callers. With a
// save to /a/x.rkt in flight, another document's save to /a/y.rkt waits and one to /b/z.rkt does
// not.
bool SaveQueue::must_wait(const SaveRequest& request) const {
    const std::string folder = platform::parent_path(request.target);
    for (const auto& s : in_flight) {
        if (s.request.document_id == request.document_id) return true;
        if (platform::same_path(platform::parent_path(s.request.target), folder)) return true;
    }
    return false;
}

namespace saves {
namespace {

bool same_fingerprint(const std::optional<FileFingerprint>& a, const std::optional<FileFingerprint>& b) {
    return a == b;
}

// Two absent paths are equal, but an absent and a present one are not, so a request captured from
// a document without a path matches it only while it still has none.
bool same_optional_path(const std::optional<std::string>& a, const std::optional<std::string>& b) {
    if (!a || !b) return !a && !b;
    return platform::same_path(*a, *b);
}

}  // namespace

// The phrases are fragments that callers put after "Save failed: " or "Could not prepare save: ",
// so they start in lower case and carry no full stop.
std::string describe_write_error(const IoError& error) {
    switch (error.code) {
        case ENOENT: return "its folder no longer exists";
        case EACCES:
        case EPERM: return "you don't have permission to write there";
        case EROFS: return "that disk is read-only";
        case ENOSPC:
        case EDQUOT: return "the disk is full";
        default: return error.message;
    }
}

// The second step serves a file that does not exist yet: with a folder "link" resolving to /data,
// "link/new.rkt" becomes "/data/new.rkt". The names "." and ".." are left out because they stand
// for folders, not for an entry to be created in one.
std::string canonical_target(const std::string& path) {
    if (auto resolved = platform::canonical_path(path)) return *resolved;
    const std::string name = platform::file_name(path);
    if (!name.empty() && name != "." && name != "..") {
        if (auto folder = platform::canonical_path(platform::containing_folder(path)))
            return platform::join(*folder, name);
    }
    return path;
}

namespace {

// Tries the target's own folder first, then the backup folder. Each failed step of the fallback
// returns the first error, so the user hears about the target's folder and not about the program's
// own.
IoResult<file_safety::PrivateFile> create_private_file(const SaveRequest& request) {
    auto created = file_safety::create_private_file(request.target);
    if (created || request.backup_folder.empty()) return created;
    // A folder we may not add to can still hold a file we may write: the
    // new bytes wait in the program's own folder and go in place.
    const int code = created.error().code;
    // The fallback is for permission errors on a target that can itself be written. access also
    // fails when the target does not exist, so a new file in a closed folder keeps the original
    // error.
    if ((code != EACCES && code != EPERM) || ::access(request.target.c_str(), W_OK) != 0) return created;
    if (auto made = platform::create_dirs(request.backup_folder); !made) return created;
    // The mode is set on each use, even when the folder already existed, because the user's text
    // is about to be stored there; if it cannot be made private, the fallback is given up.
    if (::chmod(request.backup_folder.c_str(), 0700) != 0) return created;
    if (auto beside = file_safety::create_private_file_in(request.backup_folder, request.target)) return beside;
    return created;
}

}  // namespace

Result<std::string> write_private_text(const SaveRequest& request) {
    auto created = create_private_file(request);
    if (!created) return fail(fmt::format("Could not prepare save: {}", describe_write_error(created.error())));
    // The path is copied out first because the PrivateFile is moved into fill_private_file on the
    // next step.
    std::string path = created->path;
    const std::string bytes = file_safety::encode_text(request.format, request.text);
    if (auto filled = file_safety::fill_private_file(std::move(*created), bytes); !filled)
        return fail(fmt::format("Save failed: {}", describe_write_error(filled.error())));
    return path;
}

namespace {

// Where the user's text stays after a failed save: under a name the sweep
// of leftovers at the next start never takes, or, when it cannot be moved,
// the private file itself.
std::string keep_snapshot(const std::string& private_path, const SaveRequest& request) {
    auto kept = file_safety::retain_snapshot(private_path, request.target, request.backup_folder);
    return kept ? *kept : private_path;
}

}  // namespace

// After a successful move private_path no longer names the snapshot, so callers return straight
// away with this message. If the move fails, keep_snapshot supplies the place to name instead.
std::string make_conflict_copy(const std::string& private_path, const SaveRequest& request) {
    auto copy = file_safety::move_to_conflict_copy(private_path, request.target);
    if (copy)
        return fmt::format(
            "Save conflict at {}. Disk data was kept; your saved snapshot is preserved at {}. Use Save As or "
            "Revert.",
            request.target, *copy);
    return fmt::format("Save stopped: disk data was kept. Your snapshot remains at {} (could not move recovery copy: {}).",
                       keep_snapshot(private_path, request), copy.error().message);
}

// Works in a fixed order: target mode, fingerprint of the new contents, conflict checks, then
// placement. Nothing before the placement touches the target, so each early return leaves it as it
// was.
FinishOutcome finish_file(const SaveRequest& request, const std::string& private_path) {
    FinishOutcome out;
    if (auto moded = file_safety::take_target_mode(private_path, request.target); !moded) {
        out.message = moded.error().message;
        return out;
    }
    // Taken from the private file before it is placed. This value, not a later reading of the
    // target, becomes the document's load_fingerprint, so another program's change after the
    // placement is not mistaken for our own.
    auto written = file_safety::file_fingerprint(private_path);
    if (!written) {
        out.message = written.error().message;
        return out;
    }

    // A conflict found earlier is final: the target is not looked at again, even if it has
    // meanwhile gone back to the expected contents.
    if (request.conflict) {
        out.message = make_conflict_copy(private_path, request);
        return out;
    }
    auto current = file_safety::fingerprint_if_exists(request.target);
    // An unreadable target counts as changed. So does one that vanished: current is then empty
    // while expected holds a fingerprint. Both empty is a match and means a new file.
    if (!current || !same_fingerprint(*current, request.expected)) {
        out.message = make_conflict_copy(private_path, request);
        return out;
    }

    // A rename would give the file a new identity (split its hard links,
    // change its owner) or cannot happen (the private file is not in its
    // folder): its own inode takes the new bytes, after a backup.
    const bool beside = platform::same_path(platform::parent_path(private_path), platform::parent_path(request.target));
    // An expected fingerprint means there is an existing file whose identity matters; a new file
    // has none to keep. Without a backup folder the in-place route is not taken and the rename
    // below is used.
    if (request.expected && !request.backup_folder.empty() &&
        (!beside || file_safety::rename_would_change_identity(private_path, request.target))) {
        // The private file is still needed if this fails, as the snapshot the message points to,
        // so it is unlinked only after success.
        if (auto placed = file_safety::write_in_place(private_path, request.target, request.backup_folder); !placed) {
            out.message = fmt::format("Save failed: {}. Snapshot retained at {}.", describe_write_error(placed.error()),
                                      keep_snapshot(private_path, request));
            return out;
        }
        ::unlink(private_path.c_str());
        out.ok = true;
        out.written = *written;
        return out;
    }

    // A target expected to be absent must still be absent: a file created
    // meanwhile is someone else's.
    const auto placement =
        request.expected ? file_safety::Placement::replace_target : file_safety::Placement::only_if_absent;
    if (auto placed = file_safety::move_into_place(private_path, request.target, placement); !placed) {
        // Covers the gap between the fingerprint check and the move: a file that appeared at an
        // expected-absent target in that time is kept, and the user's text goes to a conflict
        // copy.
        if (placed.error().already_exists()) {
            out.message = make_conflict_copy(private_path, request);
            return out;
        }
        out.message = fmt::format("Save failed: {}. Snapshot retained at {}.", placed.error().message,
                                  keep_snapshot(private_path, request));
        return out;
    }
    out.ok = true;
    out.written = *written;
    return out;
}

void sweep_folder_once(App& app, const std::string& path) {
    const std::string folder = platform::containing_folder(path);
    // insert reports true only for a folder not yet in the set, so the sweep runs on the first
    // call and later calls cost one lookup.
    if (app.saves.queue.swept_folders.insert(folder).second) file_safety::sweep_stale_temporaries(folder);
}

SaveOutcome write_private_save_file(App& app, SaveRequest request) {
    sweep_folder_once(app, request.target);
    if (request.wxme) {
        // Reserved empty and closed: the language server fills it.
        IoResult<std::string> reserved = [&]() -> IoResult<std::string> {
            auto created = create_private_file(request);
            if (!created) return std::unexpected(created.error());
            return std::move(created->path);
        }();
        if (!reserved) {
            app.fail_document_save(request.document_id, request.mode,
                                   fmt::format("Could not prepare save: {}", describe_write_error(reserved.error())));
            return SaveOutcome::Failed;
        }
        // The text and pictures are passed by reference, so the request stays whole and can be
        // moved into the in-flight entry once the server has accepted the work.
        auto channel = racket_ui::request_wxme_write(app, *reserved, request.text, request.pictures);
        if (!channel) {
            ::unlink(reserved->c_str());
            app.fail_document_save(request.document_id, request.mode, fmt::format("Save failed: {}", channel.error()));
            return SaveOutcome::Failed;
        }
        // While the entry is here, must_wait holds back other saves of this document and into this
        // folder. poll_saves picks it up when the answer arrives or the channel closes.
        app.saves.queue.in_flight.push_back(InFlightSave{std::move(*channel), std::move(request), *reserved});
        return SaveOutcome::Pending;
    }
    // Text never enters in_flight: it is written and finished within this call, so the result is
    // Done or Failed, not Pending.
    auto written = write_private_text(request);
    if (!written) {
        app.fail_document_save(request.document_id, request.mode, written.error());
        return SaveOutcome::Failed;
    }
    return finish_save(app, std::move(request), *written, std::nullopt);
}

SaveOutcome finish_save(App& app, SaveRequest request, const std::string& private_path,
                        std::optional<std::string> wxme_error) {
    if (wxme_error) {
        ::unlink(private_path.c_str());
        app.fail_document_save(request.document_id, request.mode, fmt::format("Save failed: {}", *wxme_error));
        return SaveOutcome::Failed;
    }
    // save_document made this check when the save was asked for, but a queued or WXME save
    // finishes later, and another tab may have taken the path since. Marking a conflict sends the
    // text to a conflict copy.
    for (const auto& [id, path] : app.open_document_paths())
        if (id != request.document_id && platform::same_path(path, request.target)) request.conflict = true;

    FinishOutcome outcome = finish_file(request, private_path);
    if (!outcome.ok) {
        app.fail_document_save(request.document_id, request.mode, std::move(outcome.message));
        return SaveOutcome::Failed;
    }
    const FileFingerprint written = *outcome.written;

    // Looked up again by id because the document may have been closed while the save was under
    // way. The file has been written either way; only the updates to the document are skipped.
    OpenDocument* doc = saves::find_document(app, request.document_id);
    // If the document has moved to another path since the request was captured, its saved state
    // describes a different file and must not be overwritten with this one's.
    if (doc && same_optional_path(doc->path, request.document_path)) {
        const bool same_language =
            doc->language == request.language && doc->teaching_settings == request.teaching_settings;
        Buffer& buffer = doc->editor.document.buffer;
        // Edits made since the capture must stay unsaved. If the request was taken at revision 7
        // and the buffer is now at 9, saved_revision is left alone, while clean_revision below
        // becomes 7.
        if (same_language && buffer.revision == request.revision) buffer.saved_revision = request.revision;
        // The file now holds this text, whatever came after it.
        buffer.saved_state = request.text_state;
        if (same_language) doc->modified = false;
        doc->path = request.target;
        doc->load_fingerprint = written;
        doc->clean_revision = request.revision;
        doc->disk_change_noticed = false;
        doc->file_missing = false;
        // Parsed from the text just written, so that a later save of the unmodified document to
        // its own path can put back exactly this header.
        doc->metadata_header = lang::parse_metadata_header(request.text).header;
        doc->text_format = request.format;
        doc->is_wxme = request.wxme;
    }
    // Queued saves of this document captured their expectation before this write. If both expected
    // fingerprint A and the disk now holds B, the waiting one must expect B, or it would take our
    // own write for a foreign change.
    for (auto& q : app.saves.queue.queued) {
        if (q.document_id != request.document_id) continue;
        if (platform::same_path(q.target, request.target) && same_fingerprint(q.expected, request.expected))
            q.expected = written;
        // The document's path has just become the target, so waiting requests must follow.
        // Otherwise one captured while the document had no path would fail the path comparison on
        // finishing and leave the document's state untouched.
        if (doc && same_optional_path(q.document_path, request.document_path)) q.document_path = request.target;
    }
    Recents::remember(app.recents.files, request.target);
    (void)app.recents.save();
    saves::remember_language(app, request.target, request.language);
    return SaveOutcome::Done;
}

// Runs in three stages: finish answered WXME saves, let a pending close ask for its saves, then
// start queued ones. Finishing comes first because it frees documents and folders that the later
// stages may be waiting for.
void poll_saves(App& app) {
    using Clock = std::chrono::steady_clock;
    const auto t0 = Clock::now();
    auto over_budget = [&] { return Clock::now() - t0 >= app.saves.queue.frame_budget; };
    auto& queue = app.saves.queue;

    // Each completion erases an entry, which shifts the indexes, so the scan starts over from the
    // front until a whole pass finds nothing finished.
    for (bool found = true; found;) {
        found = false;
        for (std::size_t i = 0; i < queue.in_flight.size(); ++i) {
            auto answer = queue.in_flight[i].result.try_recv();
            // No answer on an open channel means the server is still working. No answer on a
            // closed one means none will come, and the save is failed below instead of blocking
            // its folder forever.
            if (!answer && !queue.in_flight[i].result.closed()) continue;
            // Taken out of in_flight before finishing, so that the completed save no longer counts
            // as pending or holds back others while finish_save runs.
            InFlightSave done = std::move(queue.in_flight[i]);
            queue.in_flight.erase(queue.in_flight.begin() + static_cast<std::ptrdiff_t>(i));
            std::optional<std::string> error;
            if (!answer) error = "Racket save task disconnected";
            else if (!*answer) error = answer->error();
            finish_save(app, std::move(done.request), done.private_path, std::move(error));
            // Checked after the work, not before, so even a tiny budget lets one save through per
            // call. The repaint request brings the next frame for the rest.
            if (over_budget()) {
                if (app.gui) app.gui->request_repaint();
                return;
            }
            found = true;
            break;
        }
    }

    app.save_before_close();

    for (;;) {
        // Picks the first request that is free to run, not simply the front one. With x for a busy
        // folder ahead of y for a free one, y starts and x stays queued.
        auto it = std::find_if(queue.queued.begin(), queue.queued.end(),
                               [&](const SaveRequest& r) { return !queue.must_wait(r); });
        if (it == queue.queued.end()) break;
        SaveRequest request = std::move(*it);
        // Erased before the write starts because a text save finishes inside the call, and
        // finish_save walks this same queue to update the remaining requests.
        queue.queued.erase(it);
        write_private_save_file(app, std::move(request));
        if (over_budget()) {
            if (app.gui) app.gui->request_repaint();
            return;
        }
    }
}

}  // namespace saves

// The App's entry points.

namespace {

bool same_optional_path(const std::optional<std::string>& a, const std::optional<std::string>& b) {
    if (!a || !b) return !a && !b;
    return platform::same_path(*a, *b);
}

// A folder that may receive the file: empty (the current folder), or an
// existing folder that is not a symbolic link.
bool parent_is_usable(const std::string& path) {
    const std::string parent = platform::parent_path(path);
    if (parent.empty()) return true;
    struct stat st {};
    return ::lstat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Strips repeated endings before adding one: "notes" gives "notes.rkt", and "a.rkt.rkt" gives
// "a.rkt".
std::string proposed_save_name(std::string display_name) {
    while (display_name.ends_with(".rkt")) display_name.resize(display_name.size() - 4);
    return display_name + ".rkt";
}

}  // namespace

// Returns copies and leaves out documents without a path, so callers can go on to change documents
// while walking the list.
std::vector<std::pair<uint64_t, std::string>> App::open_document_paths() const {
    std::vector<std::pair<uint64_t, std::string>> out;
    saves::for_each_document(*this, [&](const OpenDocument& d) {
        if (d.path) out.emplace_back(d.id, *d.path);
    });
    return out;
}

void App::fail_document_save(uint64_t document_id, SaveMode mode, std::string message) {
    if (auto& pc = saves.queue.pending_close) {
        // When quitting, the failure of any document stops the close; otherwise only that of a
        // document being closed does. Clearing saves_to_run keeps the remaining saves from being
        // started for a close that has failed.
        if (pc->targets_document(document_id) || close_flow::is_quit(pc->request)) {
            pc->failed = true;
            pc->saves_to_run.clear();
        }
    }
    if (OpenDocument* doc = saves::find_document(*this, document_id)) doc->disk_change_noticed = true;
    if (mode == SaveMode::Autosave) message = "Autosave paused. " + message;
    push_toast(std::move(message), ToastKind::Error);
}

SaveOutcome App::save_document(size_t index, bool save_as, SaveMode mode) {
    if (index >= documents.size()) return SaveOutcome::Failed;
    auto refuse = [&](std::string message) {
        documents[index].disk_change_noticed = true;
        push_toast(std::move(message), ToastKind::Error);
        return SaveOutcome::Failed;
    };
    if (documents[index].editor.read_only)
        return refuse(
            "This file is read-only because its encoding or content cannot be edited safely. The original file is "
            "preserved.");

    const uint64_t id = documents[index].id;
    std::optional<std::string> target;
    // The outer optional tells whether an earlier unfinished save was found; the inner one is what
    // that save expects, where empty means an absent target.
    std::optional<std::optional<FileFingerprint>> chain_expected;
    bool ask = save_as;
    if (!ask) {
        const auto& doc_path = documents[index].path;
        // Newest first, with the queue before the in-flight saves, and the loops stop at the first
        // match. A document without a path whose first save is still running thus reuses the
        // chosen target instead of asking again.
        for (auto it = saves.queue.queued.rbegin(); it != saves.queue.queued.rend() && !target; ++it)
            if (it->document_id == id && same_optional_path(it->document_path, doc_path))
                target = it->target, chain_expected = it->expected;
        for (auto it = saves.queue.in_flight.rbegin(); it != saves.queue.in_flight.rend() && !target; ++it)
            if (it->request.document_id == id && same_optional_path(it->request.document_path, doc_path))
                target = it->request.target, chain_expected = it->request.expected;
        if (!target) {
            if (!doc_path) {
                ask = true;
            } else if (parent_is_usable(*doc_path)) {
                target = *doc_path;
            } else if (mode == SaveMode::Autosave) {
                // An autosave must not open a dialog while the user is working, so it stops with a
                // message; the other modes go on to ask for a place.
                return refuse(fmt::format("Couldn't autosave {}: it was moved or deleted. Save it to choose a new place.",
                                          app::document_display_name(documents[index])));
            } else {
                push_toast(fmt::format("{} was moved or deleted. Choose where to save it.",
                                       app::document_display_name(documents[index])),
                           ToastKind::Info);
                ask = true;
            }
        }
    }
    if (ask) {
        const std::string name = proposed_save_name(app::document_display_name(documents[index]));
        const std::optional<std::string> folder = saves::project_root(*this);
        std::optional<std::string> chosen;
        if (saves.dialog_override) {
            chosen = saves.dialog_override(name, folder);
        } else {
            auto shown = saves::native_save_dialog(name, folder);
            if (!shown) {
                push_toast(shown.error(), ToastKind::Error);
                return SaveOutcome::Failed;
            }
            chosen = std::move(*shown);
        }
        // Cancelling the dialog reports Failed without a message, so callers do not treat the
        // document as saved.
        if (!chosen) return SaveOutcome::Failed;
        target = std::move(chosen);
    }
    // Resolved once here, so the comparisons with open tabs, running saves and folders below all
    // work on the same form of the path.
    const std::string T = saves::canonical_target(*target);

    for (const auto& [other, path] : open_document_paths())
        if (other != id && platform::same_path(path, T))
            return refuse("Save cancelled: this path is already open in another tab.");

    auto current = file_safety::fingerprint_if_exists(T);
    if (!current) return refuse(fmt::format("Cannot inspect save destination: {}", current.error().message));
    // A file this user may not write is not replaced, even where its folder
    // would allow a rename over it.
    if (*current && ::access(T.c_str(), W_OK) != 0 && (errno == EACCES || errno == EPERM))
        return refuse(fmt::format("{} is read-only", T));

    OpenDocument& doc = documents[index];
    // Decides which expectation applies. A follow-up save inherits the earlier one's; a save over
    // the document's own existing file uses the fingerprint from loading, which exposes outside
    // changes; any other target is taken as it is now, so only changes from here on conflict.
    const bool saving_to_own_path = doc.path && platform::same_path(*doc.path, T);
    // A document whose file was deleted holds the only copy of its text:
    // nothing on disk is left to protect, so it goes back to its own path.
    std::optional<FileFingerprint> expected =
        chain_expected ? *chain_expected : (saving_to_own_path && *current ? doc.load_fingerprint : *current);

    SaveRequest request;
    request.target = T;
    request.teaching_settings = doc.teaching_settings;
    const std::string body = doc.editor.document.buffer.text();
    // An unmodified document going back to its own path keeps its header exactly as read or last
    // written. In the other cases the header is built anew from the language, teaching settings
    // and target.
    if (!doc.modified && saving_to_own_path && !doc.metadata_header.empty())
        request.text = doc.metadata_header + body;
    else
        request.text = lang::with_metadata_header(doc.language, doc.teaching_settings, T, body);
    request.format = doc.text_format;
    request.document_path = doc.path;
    request.document_id = id;
    request.revision = doc.editor.document.buffer.revision;
    request.text_state = doc.editor.document.buffer.state();
    request.pictures = saves::pictures_in(doc, request.text);
    request.expected = expected;
    // Pictures force the WXME format, and a document already in that format stays in it even when
    // its last picture is gone.
    request.wxme = !request.pictures.empty() || doc.is_wxme;
    request.conflict = *current != expected;
    if (request.conflict) doc.disk_change_noticed = true;
    request.mode = mode;
    request.language = doc.language;
    // Without a configuration folder this stays empty, which turns off both the private file
    // outside the target's folder and the in-place write.
    if (!config_dir.empty()) request.backup_folder = platform::join(config_dir, "save-backups");

    // An equal save already running makes this one redundant. Language and teaching settings are
    // compared too, because they can change the header without changing the buffer's revision.
    for (const auto& s : saves.queue.in_flight) {
        const SaveRequest& r = s.request;
        if (r.document_id == id && r.revision == request.revision && platform::same_path(r.target, T) &&
            r.language == request.language && r.teaching_settings == request.teaching_settings &&
            same_optional_path(r.document_path, request.document_path))
            return SaveOutcome::Pending;
    }
    // A newer save replaces the waiting one for the same target and keeps its place in the queue,
    // so repeated saves do not use up more slots and the older text is not written.
    for (auto& q : saves.queue.queued) {
        if (q.document_id == id && platform::same_path(q.target, T)) {
            q = std::move(request);
            return SaveOutcome::Pending;
        }
    }

    // A non-empty queue makes the request wait even if its own folder is free, so a new save does
    // not overtake those already waiting; poll_saves starts it later.
    const bool wait = saves.queue.must_wait(request) || !saves.queue.queued.empty();
    if (!wait && saves.queue.in_flight.size() < SaveQueue::kMaxSaves)
        return saves::write_private_save_file(*this, std::move(request));
    // The limit counts in-flight and queued saves together: with 2 in flight and 30 queued, the
    // next one is refused.
    if (saves.queue.size() < SaveQueue::kMaxSaves) {
        saves.queue.queued.push_back(std::move(request));
        return SaveOutcome::Pending;
    }
    return refuse("Too many queued saves; retry Save when current writes finish.");
}

}  // namespace nv
