/*
 * Carries requests from the editor to the Racket server and brings the answers back into the
 * documents. send_server_request stores a continuation under the request's id; pump_server, meant
 * to be called again and again, takes finished results, and apply_results pairs them with their
 * continuations and calls the matching follow function. The text may change in between, so
 * continuations carry document ids and, where offsets matter, the buffer revision, by which stale
 * answers are dropped. The check result kept on a document then serves navigation, renaming and
 * blue boxes. Only read_wxme_blocking waits for its answer in place.
 */
#include "app/server_requests.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

#include "app/app.h"
#include "app/breakpoints.h"
#include "app/commands.h"
#include "app/docs_modules.h"
#include "app/images.h"
#include "app/prompts.h"
#include "app/racket_commands.h"
#include "app/racket_ui.h"
#include "app/rename_check.h"
#include "app/reload.h"
#include "app/repl_input.h"
#include "app/saves.h"
#include "platform/dir.h"
#include "platform/fs.h"
#include "platform/opener.h"
#include "racket/metadata_header.h"
#include "racket/positions.h"
#include "util/utf8.h"

namespace nv::racket_ui {

namespace {

// Seconds without an edit before a background check starts. A new revision moves the deadline
// back, so a burst of typing ends in one check.
constexpr double kCheckDebounce = 0.45;
// Slightly longer than the debounce, so that the frame it wakes finds the deadline passed: an edit
// seen at 10.00 is due at 10.45 and the repaint comes at 10.46.
constexpr double kCheckRepaint = 0.46;
constexpr std::size_t kHeadChars = 400;
constexpr double kNoticeSeconds = 6.0;

// Requests and results about a text are stamped with this revision; offsets from an answer are
// used only while the stamp still equals it.
std::uint64_t version_of(const OpenDocument& doc) { return doc.editor.document.buffer.revision; }

// With no GUI the clock stands at 0: a deadline set to the present is due at once, while a
// debounced one at 0.45 does not come due.
double gui_now(const App& app) { return app.gui ? app.gui->now() : 0.0; }

// Depends on the head of the text as well as on the chosen language, so an edit near the top can
// change it. It is therefore computed anew at each use instead of being stored on the document.
std::string module_path_of(const OpenDocument& doc) {
    return lang::module_path(doc.language, doc.editor.document.buffer.head_text(kHeadChars));
}

// Every open document, current tab first.
template <class F>
void each_document(App& app, F&& f) {
    // Unlike saves::for_each_document this hands out mutable documents. The current tab's slot in
    // project_tabs is skipped because its live documents are the ones in app.documents.
    for (auto& d : app.documents) f(d);
    for (std::size_t t = 0; t < app.project_tabs.size(); ++t) {
        if (t == app.current_project) continue;
        for (auto& d : app.project_tabs[t].documents) f(d);
    }
}

// Text as sent to Racket: invalid UTF-8 replaced.
std::string valid_text(const std::string& s) { return utf8::valid(s) ? s : utf8::encode(utf8::decode(s)); }


void bluebox_for_name(App& app, OpenDocument& doc, const std::string& name, std::uint64_t start);

// Whether Check Syntax of the current text shows the name that starts at
// `start` bound in the file: a lexical arrow touches it, or the file
// defines it. A library's documentation of the same spelling is not its
// own. A check of an older text tells nothing.
bool bound_in_file(const OpenDocument& doc, std::uint64_t start) {
    const auto& result = doc.racket.check_result;
    if (!result || doc.racket.check_version != version_of(doc)) return false;
    // The end is exclusive: a name at 4..7 covers 4, 5 and 6, so of two names that touch only one
    // matches.
    auto on = [start](std::uint64_t from, std::uint64_t to) { return from <= start && start < to; };
    for (const Arrow& a : result->arrows)
        if (a.kind == racket::ArrowKind::lexical && (on(a.from.first, a.from.second) || on(a.to.first, a.to.second)))
            return true;
    return std::any_of(result->definitions.begin(), result->definitions.end(),
                       [&](const Definition& d) { return on(d.start, d.end); });
}

// Looks through the pending continuations for a check of another untitled document. One whose
// document has been closed does not count, so it cannot hold the others back. The caller's own
// document is left out, because a new check of it replaces the old one.
bool untitled_check_in_flight(const App& app, std::uint64_t other_than) {
    for (const auto& [id, c] : app.racket.continuations) {
        const auto* cs = std::get_if<continuation::CheckSyntax>(&c);
        if (!cs || cs->document_id == other_than) continue;
        const OpenDocument* d = saves::find_document(app, cs->document_id);
        if (d && !d->path) return true;
    }
    return false;
}

// Runs only for an answer whose revision is still current. A check the user asked for also reports
// errors without a location, says so when there are none and selects the first error; a background
// check changes the markings and leaves the selection alone.
void store_check_result(App& app, OpenDocument& doc, const continuation::CheckSyntax& c, CheckSyntaxResult result) {
    EditorView& view = doc.editor;
    // Set before the blue box is looked up again below: bound_in_file ignores a result whose
    // version is not the buffer's.
    doc.racket.check_version = c.version;
    // Kept in editor offsets from here on: the text is the one checked.
    racket::to_editor(result, racket::PositionMap(view.document.buffer.text()),
                      [&](const Srcloc& loc) { return srcloc_in_document(loc, doc.path); });
    const CheckInstall installed = install_check_result(view, result, doc.path);
    const auto& first_range = installed.first_error;
    if (c.force)
        for (const std::string& message : installed.unlocated)
            app.toasts.push_back(Toast{message, gui_now(app) + kNoticeSeconds, ToastKind::Error});
    if (c.force) view.editing_at.reset();
    if (std::getenv("NORVALEN_TRACE")) {
        for (const Diagnostic& d : view.diagnostics)
            std::fprintf(stderr, "diagnostic %s line %llu: %s\n",
                         d.severity == DiagnosticSeverity::Error ? "Error" : "Warning",
                         static_cast<unsigned long long>(view.document.buffer.char_to_line(
                             std::min(d.start, view.document.buffer.len_chars())) + 1),
                         d.message.c_str());
        std::fflush(stderr);
    }
    // Read now, because the next line moves the result into the document and leaves the local one
    // empty.
    const bool no_errors = result.errors.empty();
    doc.racket.check_result = std::move(result);
    // The check may tell that the call around the caret names one of the
    // file's own bindings, or no longer does.
    if (view.signature_head) bluebox_for_name(app, doc, *view.signature_head, view.signature_start);
    if (!c.force) return;
    if (no_errors) {
        app.push_toast_str("Check Syntax: no errors", ToastKind::Success);
    } else if (first_range) {
        const std::uint64_t len = view.document.buffer.len_chars();
        // Both ends are clamped to the buffer, since a reported range may reach past the end of
        // the text.
        view.select_range(std::min(first_range->first, len), std::min(first_range->second, len));
    }
}

// Said once, on the first line, until the next edit; the same text is not
// checked again in the background.
void note_check_timed_out(OpenDocument& doc) {
    doc.racket.check_timed_out = version_of(doc);
    const Buffer& b = doc.editor.document.buffer;
    // The start of the second line less its newline: a first line of 12 characters puts the second
    // at 13 and the end at 12.
    const std::uint64_t line_end = b.len_lines() > 1 ? b.line_to_char(1) - 1 : b.len_chars();
    // An empty first line still gets one character to mark, and an empty buffer gives the range
    // 0..0.
    const std::uint64_t end = std::min<std::uint64_t>(std::max<std::uint64_t>(line_end, 1), b.len_chars());
    doc.editor.diagnostics.push_back(
        Diagnostic{std::nullopt, std::string(kCheckTimedOutText), 0, end, DiagnosticSeverity::Warning, true});
}

// Holds for one revision only, so any edit that changes the revision makes the document eligible
// for background checks again.
bool check_timed_out(const OpenDocument& doc) { return doc.racket.check_timed_out == version_of(doc); }

// Sorts the outcomes of a check. A cancelled one is armed again, other failures go to the user if
// the check was asked for and to stderr if not, and a result is stored only when its document is
// still open at the same revision.
void follow_check_syntax(App& app, const continuation::CheckSyntax& c, ServerOutcome outcome) {
    OpenDocument* doc = saves::find_document(app, c.document_id);
    if (!outcome) {
        // A check the server gave up for another one of the same key is
        // asked again while its text is still current.
        if (outcome.error() == "cancelled" && doc && version_of(*doc) == c.version) {
            // Due at once, without the debounce, so the next pass of schedule_check sends it; the
            // repaint makes sure that there is a next pass.
            doc->racket.check_deadline = gui_now(app);
            if (app.gui) app.gui->request_repaint();
            return;
        }
        if (c.force) app.push_toast(fmt::format("Check Syntax failed: {}", outcome.error()), ToastKind::Error);
        else report_background_error(outcome.error());
        if (!c.force && doc && version_of(*doc) == c.version && RacketServer::is_time_limit_text(outcome.error()))
            note_check_timed_out(*doc);
        return;
    }
    auto* r = std::get_if<server_reply::CheckSyntax>(&outcome->value);
    // A result for an older text is dropped whole, as its offsets would mark the wrong characters.
    if (!r || !doc || version_of(*doc) != c.version) return;
    store_check_result(app, *doc, c, std::move(r->result));
}

// Shows the answer to a hover. When the server no longer has the cached check, the look-up is
// repeated with the full source.
void follow_bluebox(App& app, const continuation::Bluebox& c, ServerOutcome outcome) {
    OpenDocument* doc = saves::find_document(app, c.document_id);
    if (!outcome) {
        if (outcome.error().find("cache-miss") != std::string::npos) {
            if (!doc || version_of(*doc) != c.version) return;
            // Dropped before the retry: bluebox_at then finds no cached check and takes the
            // full-source path, so the same miss cannot come round again.
            if (doc->racket.check_result) doc->racket.check_result->cache_id.reset();
            // The retry needs an index into the current tab, so a document in a parked tab simply
            // goes without its box.
            for (std::size_t i = 0; i < app.documents.size(); ++i)
                if (app.documents[i].id == c.document_id)
                    handle_editor_event(app, i, editor_event::HoverLookup{c.position});
            return;
        }
        report_background_error(outcome.error());
        return;
    }
    auto* r = std::get_if<server_reply::Bluebox>(&outcome->value);
    if (!r || !doc || version_of(*doc) != c.version) return;
    // Set even when there is no box, which keeps a pointer resting on the same spot from asking
    // again. A failed request leaves it unset and may be repeated.
    doc->racket.bluebox_key = std::pair{c.position, c.version};
    if (!r->box) return;
    // The box is anchored at the start of the symbol, or at the hovered position itself where no
    // symbol is found.
    auto symbol = doc->editor.document.symbol_at(c.position);
    doc->editor.bluebox = BlueBox{symbol ? symbol->start : c.position, r->box->lines};
}

// Acts only while the user is still in the document that asked and has not edited it, so a late
// answer does not pull them away from other work.
void follow_jump_target(App& app, const continuation::JumpTarget& c, ServerOutcome outcome) {
    OpenDocument* active = app.active_document();
    if (!active || active->id != c.document_id || version_of(*active) != c.version) return;
    // The file is opened before the outcome is looked at: if the definition could not be located,
    // the user still lands in the right file.
    app.open_file(c.path);
    if (!outcome) return;
    auto* r = std::get_if<server_reply::JumpTarget>(&outcome->value);
    if (!r || !r->target) return;
    OpenDocument* opened = app.active_document();
    // A file still being read (WXME) is not the active document yet.
    if (!opened || !opened->path ||
        !platform::same_path(*opened->path, platform::canonical_path(c.path).value_or(c.path)))
        return;
    const Buffer& b = opened->editor.document.buffer;
    // The server's position is converted with the text of the opened file, not that of the asking
    // one, and clamped in case the file is now shorter than the position.
    const std::uint64_t pos = std::min<std::uint64_t>(racket::PositionMap(b.text()).to_editor(r->target->pos), b.len_chars());
    opened->editor.select_range(pos, pos);
}

// Passes the outcome to whoever holds the receiver from request_wxme_write. A failure and an
// answer of the wrong kind both become an error, so the waiting save hears of every outcome that
// gets here.
void follow_wxme_write(continuation::WxmeWrite& c, ServerOutcome outcome) {
    Status answer;
    if (!outcome) answer = fail(outcome.error());
    else if (!std::holds_alternative<server_reply::WxmeWrite>(outcome->value))
        answer = fail("Unexpected Racket save response");
    (void)c.reply.send(std::move(answer));
    // The one answer has been sent, so the sending end is given up.
    c.reply.reset();
}

void follow_wxme_open(App& app, const continuation::WxmeOpen& c, ServerOutcome outcome) {
    // Opened again while the server read it: the first answer made the tab.
    bool open = false;
    saves::for_each_document(app, [&](const OpenDocument& d) { open = open || (d.path && platform::same_path(*d.path, c.path)); });
    if (open) return;
    app.open_loaded_file(c.path, loaded_wxme_file(c.sent, std::move(outcome)));
}

void follow_wxme_reload(App& app, const continuation::WxmeReload& c, ServerOutcome outcome) {
    // Closed, or in a project tab not shown: that tab's own check reads it.
    for (std::size_t i = 0; i < app.documents.size(); ++i) {
        OpenDocument& d = app.documents[i];
        if (d.id != c.document_id) continue;
        // The document may have been saved under another name meanwhile; its text then no longer
        // belongs to the file that was read.
        if (!d.path || !platform::same_path(*d.path, c.path)) return;
        auto loaded = loaded_wxme_file(c.sent, std::move(outcome));
        // A changed revision alone does not stop the reload. It goes ahead if the buffer has no
        // unsaved changes and the file just read differs from the one last loaded.
        if (d.editor.document.buffer.revision != c.revision) {
            // An earlier answer (the monitor's and a Revert's, say) already
            // brought this file in.
            if (loaded && loaded->fingerprint == d.load_fingerprint) return;
            // Typed into while the server read the file: the edits win, and
            // the next save keeps the disk's text as a conflict copy.
            if (app::has_unsaved_changes(d)) {
                app.push_toast(fmt::format("Could not reload {}: it was edited while the file was read", c.path),
                               ToastKind::Error);
                return;
            }
        }
        // Failures come this way too, so apply_reload decides what becomes of a file that could
        // not be read.
        reload_images::apply_reload(app, i, c.path, std::move(loaded));
        return;
    }
}

// Files the answer under its key of module path and name, for all documents in that language, and
// then updates the editors whose caret is still in such a call.
void follow_name_bluebox(App& app, const continuation::NameBluebox& c, ServerOutcome outcome) {
    if (!outcome) {
        // An empty entry records that there is nothing to show. bluebox_for_name finds it and does
        // not send the request again.
        app.racket.name_blueboxes[c.key] = std::nullopt;
        return;
    }
    auto* r = std::get_if<server_reply::Bluebox>(&outcome->value);
    if (!r) return;
    auto lines = r->box ? std::optional<std::vector<std::string>>(r->box->lines) : std::nullopt;
    app.racket.name_blueboxes[c.key] = lines;
    // The editors still in that call show the answer now; otherwise the
    // first signature would wait for the caret to leave and come back.
    for (OpenDocument& d : app.documents) {
        const auto& head = d.editor.signature_head;
        // Appending the character '\0' builds the same key as bluebox_for_name does; both must
        // change together or no editor would match.
        if (!head || module_path_of(d) + '\0' + *head != c.key) continue;
        if (lines && !bound_in_file(d, d.editor.signature_start)) d.racket.name_bluebox = std::pair{*head, *lines};
        else d.racket.name_bluebox.reset();
    }
}

void follow_completions(App& app, const continuation::Completions& c, ServerOutcome outcome) {
    if (!outcome) {
        report_background_error(outcome.error());
        return;
    }
    auto* r = std::get_if<server_reply::Completions>(&outcome->value);
    if (!r) return;
    // One list is shared by the editors and the stored entry, so many documents in one language do
    // not each hold a copy.
    auto words = std::make_shared<std::vector<std::string>>(std::move(r->words));
    each_document(app, [&](OpenDocument& d) {
        // The language is compared as it is now: a document whose head was edited since the
        // request does not get the old language's words.
        if (module_path_of(d) != c.module_path) return;
        d.editor.server_words = words;
        d.racket.input.server_words = words;
    });
    app.racket.completion_words[c.module_path] = words;
}

// The macro stepper's failures reach the user even for a closed document.
void follow_macro_steps(App& app, const continuation::MacroSteps& c, ServerOutcome outcome) {
    OpenDocument* doc = saves::find_document(app, c.document_id);
    if (!outcome) {
        // The error is kept in the document's stepper state as well, with no steps, replacing the
        // steps of an earlier run.
        if (doc) doc->racket.macro_state = MacroState{{}, 0, false, outcome.error()};
        app.push_toast(fmt::format("Macro stepper: {}", outcome.error()), ToastKind::Error);
        return;
    }
    auto* r = std::get_if<server_reply::MacroSteps>(&outcome->value);
    if (!r || !doc) return;
    doc->racket.macro_state = MacroState{std::move(r->steps), 0, false};
}

// Background scheduling of one document.
void schedule_check(App& app, std::size_t index, double now) {
    OpenDocument& doc = app.documents[index];
    RacketDocState& r = doc.racket;
    const std::uint64_t v = version_of(doc);
    // Notices edits by comparing revisions, so no edit has to report itself. A revision that
    // already has its check result, say from a check the user asked for, does not arm another.
    if (v != r.seen_version) {
        r.seen_version = v;
        if (v != r.check_version && app.settings.online_check_syntax) {
            r.check_deadline = now + kCheckDebounce;
            if (app.gui) app.gui->request_repaint_after(kCheckRepaint);
        }
    }
    if (!r.check_deadline || now < *r.check_deadline) return;
    // The deadline goes too; left armed, it would be tested in every pass for a text that is not
    // going to be checked.
    if (check_timed_out(doc)) {
        r.check_deadline.reset();
        return;
    }
    // Untitled documents share one cancellation key at the server: one
    // waits, armed, while another's check is out.
    if (!doc.path && untitled_check_in_flight(app, doc.id)) return;
    r.check_deadline.reset();
    request_check_syntax(app, index, false);
}

// The source as the server gets it, with any metadata header, and the offset that goes with it.
// The two must be sent together, since the offset belongs to this very source.
std::pair<std::string, std::uint64_t> source_of(const OpenDocument& doc) {
    auto [source, offset] = lang::with_metadata_header_counted(doc.language, doc.teaching_settings, doc.path,
                                                               doc.editor.document.buffer.text());
    return {std::move(source), offset};
}

// The end counts here, so a caret just behind a name still finds it: for 3..6 the position 6
// holds.
bool holds(std::uint64_t start, std::uint64_t end, std::uint64_t p) { return start <= p && p <= end; }

// Tries the sources in order: a binding in this file, then a definition in another module, then
// the documentation. handle_editor_event lets this run only when the check's version is the
// buffer's, so the ranges need no clamping.
void go_to_definition(App& app, std::size_t index, std::uint64_t p) {
    OpenDocument& doc = app.documents[index];
    const auto& result = doc.racket.check_result;
    if (!result) {
        app.push_toast(commands::shortcut_label("Go to Definition needs Check Syntax information (⇧⌘C)."),
                       ToastKind::Info);
        return;
    }
    // An arrow runs from the binding to its use, so the use is matched against the caret and the
    // binding is selected.
    for (const Arrow& a : result->arrows) {
        if (a.kind != racket::ArrowKind::lexical || !holds(a.to.first, a.to.second, p)) continue;
        doc.editor.select_range(a.from.first, a.from.second);
        return;
    }
    for (const Jump& j : result->jumps) {
        if (!holds(j.start, j.end, p)) continue;
        // A jump without a path leads nowhere; leaving the loop gives the documentation entries
        // below their turn.
        if (!j.path) break;
        // The server has to find where the name stands in that file. The revision sent along lets
        // follow_jump_target tell whether the user has moved on.
        send_server_request(app, ServerRequest{server_request::JumpTarget{*j.path, j.id}},
                            continuation::JumpTarget{*j.path, doc.id, version_of(doc)});
        return;
    }
    for (const DocEntry& d : result->docs) {
        if (!holds(d.start, d.end, p)) continue;
        if (auto url = doc_link_url(d)) (void)platform::open_with_default(*url);
        return;
    }
}

// Asks for the blue box at a hovered position, keeping at most one such request per document. The
// cheap way names a check the server has cached; the other sends the whole source.
void bluebox_at(App& app, std::size_t index, std::uint64_t p) {
    OpenDocument& doc = app.documents[index];
    const std::uint64_t v = version_of(doc);
    // This position and revision have been answered already, with or without a box.
    if (doc.racket.bluebox_key == std::pair{p, v}) return;
    auto& conts = app.racket.continuations;
    for (auto it = conts.begin(); it != conts.end();) {
        const auto* b = std::get_if<continuation::Bluebox>(&it->second);
        if (b && b->document_id == doc.id) {
            // The same question is already out, so its answer is awaited. A request for another
            // position or an older text is cancelled and its continuation erased, so that whatever
            // still arrives for it is ignored.
            if (b->position == p && b->version == v) return;
            if (app.racket.server) app.racket.server->cancel(it->first);
            it = conts.erase(it);
        } else {
            ++it;
        }
    }
    const auto& result = doc.racket.check_result;
    // The cache id stands for the text that was checked, so it is used only if that check was of
    // the present revision.
    const bool cached = result && doc.racket.check_version == v && result->cache_id;
    // Without the cache a blue box runs the whole check again.
    if (!cached && check_timed_out(doc)) return;
    ServerRequest request;
    // Editor offsets and the server's positions are counted differently; the map is built from the
    // current text, the one p refers to.
    const std::uint64_t at = racket::PositionMap(doc.editor.document.buffer.text()).to_racket(p);
    if (cached) {
        request.kind = server_request::BlueboxCached{*result->cache_id, at};
    } else {
        auto [source, offset] = source_of(doc);
        request.kind = server_request::Bluebox{doc.path ? std::optional(valid_text(*doc.path)) : std::nullopt,
                                               std::move(source), offset, at, std::nullopt};
    }
    send_server_request(app, std::move(request), continuation::Bluebox{doc.id, p, v});
}

// Finds the signature for the call around the caret by name instead of by position. The file's own
// binding wins, then an earlier answer, and only then is the server asked.
void bluebox_for_name(App& app, OpenDocument& doc, const std::string& name, std::uint64_t start) {
    if (bound_in_file(doc, start)) {
        doc.racket.name_bluebox.reset();
        return;
    }
    std::string key = module_path_of(doc);
    // The null character keeps the two parts apart: without it "ab" with "c" and "a" with "bc"
    // would share a key.
    key.push_back('\0');
    key += name;
    if (auto it = app.racket.name_blueboxes.find(key); it != app.racket.name_blueboxes.end()) {
        // An entry may be present yet empty, which means the server had nothing for the name; an
        // older box is then removed.
        if (it->second) doc.racket.name_bluebox = std::pair{name, *it->second};
        else doc.racket.name_bluebox.reset();
        return;
    }
    // Another editor has asked for the same key. follow_name_bluebox goes through all documents of
    // the current tab, so that one answer serves this editor as well.
    for (const auto& [id, c] : app.racket.continuations)
        if (const auto* nb = std::get_if<continuation::NameBluebox>(&c); nb && nb->key == key) return;
    auto [source, offset] = source_of(doc);
    send_server_request(app,
                        ServerRequest{server_request::Bluebox{doc.path ? std::optional(valid_text(*doc.path)) : std::nullopt,
                                                              std::move(source), offset, std::nullopt, name}},
                        continuation::NameBluebox{std::move(key)});
}

// Collects the ranges to rename and opens the prompt; no text is changed here. Each refusal tells
// the user what is missing.
void start_rename(App& app, std::size_t index, std::uint64_t p) {
    OpenDocument& doc = app.documents[index];
    const auto& result = doc.racket.check_result;
    if (!result) {
        app.push_toast(
            commands::shortcut_label("Rename needs Check Syntax information; it runs automatically after edits (or ⇧⌘C)."),
            ToastKind::Info);
        return;
    }
    auto ranges = binding_ranges_at(*result, p);
    if (ranges.empty()) {
        // Imported names yield no ranges, because binding_ranges_at follows lexical arrows only;
        // this look-up merely picks the more helpful message.
        const bool imported = std::ranges::any_of(result->arrows, [&](const Arrow& a) {
            return a.kind == racket::ArrowKind::imported && holds(a.to.first, a.to.second, p);
        });
        app.push_toast_str(imported ? "This identifier is imported from another module, so it can only be renamed where "
                                      "it is defined."
                                    : "Place the caret on an identifier defined in this file to rename it.",
                           ToastKind::Info);
        return;
    }
    // Confirms that the ranges still spell one and the same name in the buffer, which also gives
    // the prompt its initial text.
    auto name = rename_source_name(doc.editor.document, ranges);
    if (!name) {
        app.push_toast_str("Rename information no longer matches the buffer. Run Check Syntax again.", ToastKind::Info);
        return;
    }
    // The revision travels with the ranges, as they are offsets into this text and mean nothing
    // after an edit.
    app.overlay = prompts::rename_prompt(doc.id, version_of(doc), std::move(ranges), std::move(*name));
}

void documentation_at(App& app, std::size_t index, std::uint64_t p) {
    const auto& result = app.documents[index].racket.check_result;
    if (result)
        for (const DocEntry& d : result->docs) {
            if (!holds(d.start, d.end, p)) continue;
            if (auto url = doc_link_url(d)) {
                (void)platform::open_with_default(*url);
                return;
            }
            // Only the first entry at the caret is considered; if it has no page, the general
            // documentation search opens instead.
            break;
        }
    run_racket_command(app, Command::SearchDocs);
}

// Sends code to the REPL by way of its input editor, as though the user had typed it there.
// Whatever stood in the input is replaced.
void evaluate_selection(App& app, std::size_t index) {
    OpenDocument& doc = app.documents[index];
    const Buffer& b = doc.editor.document.buffer;
    const auto range = b.selection.primary_range();
    const auto [lo, hi] = std::minmax(range.anchor, range.head);
    // The selection may have been made backwards, so its ends are ordered first; 9 and 4 give the
    // text from 4 to 9. With nothing selected the line of the caret is used.
    const std::string text = lo < hi ? b.slice_to_string(lo, hi) : b.line_text(b.char_to_line(range.head));
    EditorView& input = doc.racket.input;
    Buffer& ib = input.document.buffer;
    ib.set_text(text);
    ib.set_selection(Selection::single(ib.len_chars(), ib.len_chars()));
    input.ensure_caret_visible = true;
    submit_repl_input(app, index);
}

}  // namespace

void report_background_error(const std::string& error) {
    // Cancelling is part of normal work, as when a newer hover replaces an older one, and is not
    // worth a line in the log.
    if (error == "cancelled") return;
    std::fprintf(stderr, "norvalen: backend: %s\n", error.c_str());
    std::fflush(stderr);
}

// Returns the common name of all ranges, or none when they are empty, reach past the buffer,
// overlap or spell different text. Any of these means that replacing them one by one could damage
// the document.
std::optional<std::string> rename_source_name(const Document& document,
                                              const std::vector<std::pair<std::uint64_t, std::uint64_t>>& ranges) {
    const Buffer& b = document.buffer;
    const std::uint64_t len = b.len_chars();
    if (ranges.empty()) return std::nullopt;
    for (const auto& [start, end] : ranges)
        if (start >= end || end > len) return std::nullopt;
    std::string name = b.slice_to_string(ranges[0].first, ranges[0].second);
    // A sorted copy is enough to compare neighbours, and the caller's order, with the binding
    // first, stays as it was.
    auto sorted = ranges;
    std::ranges::sort(sorted);
    // Ranges 2..5 and 4..7 overlap, as 4 is less than 5, and are refused, and so is a range listed
    // twice. 2..5 and 5..8 only touch and pass.
    for (std::size_t i = 1; i < sorted.size(); ++i)
        if (sorted[i].first < sorted[i - 1].second) return std::nullopt;
    for (const auto& [start, end] : ranges)
        if (b.slice_to_string(start, end) != name) return std::nullopt;
    return name;
}

// The common way out for requests that are answered by a continuation. Returns the id under which
// the request can be cancelled, or none when no server is available; the continuation is then
// dropped without being called.
std::optional<std::uint64_t> send_server_request(App& app, ServerRequest request, ServerContinuation then,
                                                 std::chrono::seconds limit) {
    ensure_backend(app);
    if (!app.racket.server) return std::nullopt;
    const std::uint64_t id = app.racket.server->request(std::move(request), limit);
    // Registered after sending, which is early enough: results wait in the server object until
    // take_results fetches them.
    app.racket.continuations[id] = std::move(then);
    return id;
}

// Starts a check of the current text, joins one already out for the same revision, or replaces one
// of an older revision. With force set the user is waiting: the time limit is the longer one, and
// an earlier timeout does not stop it.
void request_check_syntax(App& app, std::size_t index, bool force) {
    if (index >= app.documents.size()) return;
    OpenDocument& doc = app.documents[index];
    // This request takes the place of the scheduled one, which would otherwise repeat the check.
    doc.racket.check_deadline.reset();
    if (!force && check_timed_out(doc)) return;
    const std::uint64_t v = version_of(doc);
    // Asked for, a check may take longer than one in the background.
    auto limit = [&] { return force ? kExplicitCheckLimit : RacketServer::time_limit; };
    // A running check of this revision is joined. Force can only be added: a background pass that
    // meets a check the user asked for does not make it a silent one.
    for (auto& [id, c] : app.racket.continuations) {
        auto* cs = std::get_if<continuation::CheckSyntax>(&c);
        if (cs && cs->document_id == doc.id && cs->version == v) {
            if (force && app.racket.server) app.racket.server->set_time_limit(id, limit());
            cs->force = cs->force || force;
            return;
        }
    }
    auto [source, offset] = source_of(doc);
    ImagesMap pictures = request_images(doc, source);
    ServerRequest request{server_request::CheckSyntax{doc.path ? std::optional(valid_text(*doc.path)) : std::nullopt,
                                                      std::move(source), offset, std::move(pictures)}};
    // The old continuation is erased before the cancel, so the answer "cancelled" finds none and
    // no failure is shown for a check that was merely replaced.
    if (auto previous = std::exchange(doc.racket.check_in_flight, std::nullopt)) {
        // An edit during a check the user asked for keeps it asked for;
        // the replaced one ends silently.
        if (auto it = app.racket.continuations.find(*previous); it != app.racket.continuations.end()) {
            if (const auto* cs = std::get_if<continuation::CheckSyntax>(&it->second); cs && cs->force) force = true;
            app.racket.continuations.erase(it);
        }
        if (app.racket.server) app.racket.server->cancel(*previous);
    }
    // The limit is worked out only here, as force may have been taken over from the replaced check
    // just above.
    doc.racket.check_in_flight =
        send_server_request(app, std::move(request), continuation::CheckSyntax{doc.id, v, force}, limit());
}

// One entry per document of the current tab, in tab order; documents in the same language give
// repeated paths, which pump_server filters out.
std::vector<std::string> document_module_paths(const App& app) {
    std::vector<std::string> out;
    for (const auto& d : app.documents) out.push_back(module_path_of(d));
    return out;
}

// Pairs each result with its continuation. An id without one belongs to a request that was given
// up, and its result is ignored.
void apply_results(App& app, std::map<std::uint64_t, ServerOutcome> results) {
    for (auto& [id, outcome] : results) {
        auto it = app.racket.continuations.find(id);
        if (it == app.racket.continuations.end()) continue;
        // Moved out and erased before any handler runs, because handlers may send new requests or
        // drop old ones and so change the map. It also makes sure that a continuation is used
        // once.
        ServerContinuation c = std::move(it->second);
        app.racket.continuations.erase(it);
        // A rename may be waiting for this very id; if it takes the answer, the ordinary handling
        // below is skipped.
        if (rename_check::take_answer(app, id, outcome)) continue;
        if (const auto* cs = std::get_if<continuation::CheckSyntax>(&c)) {
            // Cleared only if it is still this id, so the end of one check cannot wipe the mark of
            // a newer one. It happens before the handler, which thus sees the document as having
            // no check out.
            if (OpenDocument* d = saves::find_document(app, cs->document_id); d && d->racket.check_in_flight == id)
                d->racket.check_in_flight.reset();
        }
        // Chosen at compile time by the continuation's type. Kinds without a branch of their own
        // need no answer, and only their failure is logged. The continuation is passed as mutable
        // because the WXME writer's reply is sent through it.
        std::visit(
            [&](auto& k) {
                using K = std::decay_t<decltype(k)>;
                if constexpr (std::is_same_v<K, continuation::CheckSyntax>) follow_check_syntax(app, k, std::move(outcome));
                else if constexpr (std::is_same_v<K, continuation::Bluebox>) follow_bluebox(app, k, std::move(outcome));
                else if constexpr (std::is_same_v<K, continuation::JumpTarget>) follow_jump_target(app, k, std::move(outcome));
                else if constexpr (std::is_same_v<K, continuation::WxmeWrite>) follow_wxme_write(k, std::move(outcome));
                else if constexpr (std::is_same_v<K, continuation::NameBluebox>) follow_name_bluebox(app, k, std::move(outcome));
                else if constexpr (std::is_same_v<K, continuation::Completions>) follow_completions(app, k, std::move(outcome));
                else if constexpr (std::is_same_v<K, continuation::MacroSteps>) follow_macro_steps(app, k, std::move(outcome));
                else if constexpr (std::is_same_v<K, continuation::WxmeOpen>) follow_wxme_open(app, k, std::move(outcome));
                else if constexpr (std::is_same_v<K, continuation::WxmeReload>) follow_wxme_reload(app, k, std::move(outcome));
                else if constexpr (std::is_same_v<K, continuation::DocsSearch>) follow_docs_search(app, k.query, std::move(outcome));
                else if constexpr (std::is_same_v<K, continuation::ModuleGraph>) follow_module_graph(app, k.document_id, std::move(outcome));
                else if (!outcome) report_background_error(outcome.error());
            },
            c);
    }
}

// One pass of the server work: ask for missing completion words, take in the finished results,
// then schedule checks. Checks come last so that one armed again by a cancelled answer can go out
// in the same pass.
void pump_server(App& app) {
    RacketState& r = app.racket;
    for (const std::string& path : document_module_paths(app)) {
        // The insert succeeds only the first time a module path is seen, so its words are
        // requested once however many documents use it.
        if (!r.asked_languages.insert(path).second) continue;
        send_server_request(app, ServerRequest{server_request::Completions{path}}, continuation::Completions{path});
    }
    if (r.server) {
        // The window sleeps until an event: the watchdog's next duty is one.
        if (auto due = r.server->poll_watchdog(); due && app.gui)
            app.gui->request_repaint_after(static_cast<double>(due->count()) / 1000.0);
        apply_results(app, r.server->take_results());
    }
    const double now = gui_now(app);
    for (std::size_t i = 0; i < app.documents.size(); ++i) schedule_check(app, i, now);
}

// Sends an editor's request to the code that serves it. Definition, rename and documentation work
// on stored offsets and must have a check of the current revision; hover and signature look-ups
// bring their own fallback and pass.
void handle_editor_event(App& app, std::size_t index, const EditorEvent& event) {
    if (index >= app.documents.size()) return;
    OpenDocument& doc = app.documents[index];
    const bool needs_current = std::holds_alternative<editor_event::GoToDefinition>(event) ||
                               std::holds_alternative<editor_event::Rename>(event) ||
                               std::holds_alternative<editor_event::Documentation>(event);
    // Tested before the check is requested: request_check_syntax would return silently here, and
    // the user would be told to wait for a check that never starts.
    if (needs_current && doc.racket.check_version != version_of(doc) && check_timed_out(doc)) {
        app.push_toast_str(kCheckTimedOutText, ToastKind::Info);
        return;
    }
    // The action itself is not remembered. The check is started, and the user has to repeat the
    // command once it is done.
    if (needs_current && doc.racket.check_version != version_of(doc)) {
        request_check_syntax(app, index, false);
        app.push_toast_str("Checking the current buffer; try the action again when Check Syntax finishes.",
                           ToastKind::Info);
        return;
    }
    if (const auto* g = std::get_if<editor_event::GoToDefinition>(&event)) {
        go_to_definition(app, index, g->offset);
    } else if (const auto* r = std::get_if<editor_event::Rename>(&event)) {
        start_rename(app, index, r->offset);
    } else if (const auto* d = std::get_if<editor_event::Documentation>(&event)) {
        documentation_at(app, index, d->offset);
    } else if (std::holds_alternative<editor_event::EvaluateSelection>(event)) {
        evaluate_selection(app, index);
    } else if (const auto* h = std::get_if<editor_event::HoverLookup>(&event)) {
        bluebox_at(app, index, h->offset);
    } else if (const auto* s = std::get_if<editor_event::SignatureLookup>(&event)) {
        bluebox_for_name(app, doc, s->name, s->start);
    } else if (const auto* b = std::get_if<editor_event::ToggleBreakpoint>(&event)) {
        toggle_breakpoint(app, index, b->line);
    } else if (std::holds_alternative<editor_event::ReindentWithStyleGuide>(event)) {
        app.run_command(Command::ReindentWithStyleGuide);
    } else if (const auto* cmd = std::get_if<editor_event::AppCommand>(&event)) {
        if (std::holds_alternative<editor_event::Save>(cmd->command)) {
            app.run_command(Command::Save);
        } else if (const auto* close = std::get_if<editor_event::Close>(&cmd->command)) {
            app.close_document(doc.id, close->force);
        } else if (const auto* run = std::get_if<editor_event::RunCommand>(&cmd->command)) {
            // A name that matches no command is ignored.
            if (auto c = commands::from_name(run->name)) app.run_command(*c);
        }
    }
}

// Finds the binding that the position belongs to, from either end of an arrow, and returns it with
// all its uses. The binding comes first and each range appears once; the result is empty when no
// lexical arrow touches the position.
std::vector<std::pair<std::uint64_t, std::uint64_t>> binding_ranges_at(const CheckSyntaxResult& result,
                                                                       std::uint64_t pos) {
    auto in = [&](const wire::Pair& r) { return r.first <= pos && pos < r.second; };
    // Only actual arrows are references: the others run from a binding in
    // scope to names in a macro's template, which bind where it is used.
    auto reference = [](const Arrow& a) { return a.actual && a.kind == racket::ArrowKind::lexical; };
    const Arrow* found = nullptr;
    for (const Arrow& a : result.arrows)
        if (reference(a) && (in(a.from) || in(a.to))) {
            found = &a;
            break;
        }
    if (!found) return {};
    // With arrows 2..5 to 10..13 and 2..5 to 20..23, a caret at 11 finds the first arrow, takes
    // its source 2..5, and gathers both targets.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> out{found->from};
    for (const Arrow& a : result.arrows)
        if (reference(a) && a.from == found->from && std::find(out.begin(), out.end(), a.to) == out.end())
            out.push_back(a.to);
    return out;
}

// Replaces the view's markings and check diagnostics with those of the new result, which must
// already be in editor offsets. Returns the first error's range and the messages that have no
// location, so that the caller can decide whether to bother the user with them.
CheckInstall install_check_result(EditorView& view, const CheckSyntaxResult& result,
                                  const std::optional<std::string>& path) {
    SyntaxOverlay overlay;
    overlay.arrows = actual_arrows(result);
    for (const Tooltip& t : result.tooltips) overlay.tooltips.push_back(SyntaxTooltip{t.start, t.end, t.text});
    overlay.unused_ranges = unused_ranges(result);
    overlay.doc_links = doc_link_ranges(result);
    // Replaced as a whole, so nothing from the previous check stays behind.
    view.syntax_overlay = std::move(overlay);

    CheckInstall out;
    // Taken out first: the old list is needed to build the new one, both for what is kept and for
    // the times carried over.
    std::vector<Diagnostic> old = std::exchange(view.diagnostics, {});
    // A run's errors are not the check's to replace: they stay until the
    // next run or an edit, whichever check ends in between.
    for (const Diagnostic& o : old)
        if (!o.hide_while_editing) view.diagnostics.push_back(o);
    // A message that comes back with the same text and range keeps the time it was first shown, so
    // a repeated check does not make it count as new.
    auto carry = [&](Diagnostic d) {
        for (const Diagnostic& o : old)
            if (o.start == d.start && o.end == d.end && o.message == d.message) {
                d.shown_since = o.shown_since;
                break;
            }
        view.diagnostics.push_back(std::move(d));
    };
    for (const SyntaxError& e : result.errors) {
        const std::string message = shorten_error_message(e.message);
        for (const auto& [start, end] : error_ranges_in_document(e, path)) {
            // The first in the order the server reports them, which need not be the topmost in the
            // text.
            if (!out.first_error) out.first_error = {start, end};
            carry(Diagnostic{std::nullopt, message, start, end, DiagnosticSeverity::Error, true});
        }
        if (e.srclocs.empty()) out.unlocated.push_back(message);
    }
    for (const auto& [start, end] : result.unused_requires)
        carry(Diagnostic{std::nullopt, "Unused require", start, end, DiagnosticSeverity::Warning, true});
    return out;
}

// Leaves out arrows that are not actual, such as those into a macro's template. The kind is
// carried over by number, so the two ArrowKind enums must list their values in the same order.
std::vector<BindingArrow> actual_arrows(const CheckSyntaxResult& result) {
    std::vector<BindingArrow> out;
    for (const Arrow& a : result.arrows)
        if (a.actual)
            out.push_back(BindingArrow{a.from.first, a.from.second, a.to.first, a.to.second,
                                       static_cast<view::ArrowKind>(static_cast<std::uint8_t>(a.kind))});
    return out;
}

// The server tells unused names by the style name alone, so any style containing "unused" counts.
std::vector<CharRange> unused_ranges(const CheckSyntaxResult& result) {
    std::vector<CharRange> out;
    for (const ColorRange& r : result.colors)
        if (r.style.find("unused") != std::string::npos) out.push_back(CharRange{r.start, r.end});
    return out;
}

// Entries that yield no link are left out, so every range returned can be opened.
std::vector<DocLinkRange> doc_link_ranges(const CheckSyntaxResult& result) {
    std::vector<DocLinkRange> out;
    for (const DocEntry& d : result.docs)
        if (auto url = doc_link_url(d)) out.push_back(DocLinkRange{d.start, d.end, std::move(*url)});
    return out;
}

// One error may name several places. Those in other files or without a position are skipped, so
// the list can be empty even though the error has locations.
std::vector<std::pair<std::uint64_t, std::uint64_t>> error_ranges_in_document(const SyntaxError& error,
                                                                             const std::optional<std::string>& path) {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> out;
    for (const Srcloc& loc : error.srclocs) {
        if (!srcloc_in_document(loc, path) || !loc.pos) continue;
        const std::uint64_t start = *loc.pos;
        // At least one character wide, so that it can be seen: position 12 with span 0 or no span
        // gives 12..13, and with span 4 gives 12..16.
        out.emplace_back(start, std::max(start + loc.span.value_or(0), start + 1));
    }
    return out;
}

namespace {
// Works byte by byte and replaces just the listed ones, so the bytes of non-ASCII characters pass
// through as they are.
void escape_into(std::string& out, std::string_view text, std::string_view escaped) {
    for (char ch : text) {
        if (escaped.find(ch) == std::string_view::npos) {
            out += ch;
            continue;
        }
        // The cast matters where char is signed: a byte above 127 would otherwise be formatted as
        // a negative number.
        out += fmt::format("%{:02X}", static_cast<unsigned char>(ch));
    }
}
}  // namespace

std::string file_url(const std::string& path, const std::optional<std::string>& anchor) {
    std::string url = "file://";
    escape_into(url, path, " #%?");
    if (anchor) {
        url += '#';
        // The separating # was added unescaped just before; one inside the anchor is escaped.
        escape_into(url, *anchor, " \"#%<>`");
    }
    return url;
}

std::optional<std::string> doc_link_url(const DocEntry& entry) {
    if (!entry.path || entry.path->empty()) return std::nullopt;
    return file_url(*entry.path, entry.anchor);
}

// Removes a leading source, line and column, since the message is shown at its place anyway.
// "a.rkt:3:7: unbound identifier" becomes "unbound identifier", while "define: bad syntax" stays
// whole because no numbers stand before the separator.
std::string shorten_error_message(const std::string& message) {
    const std::size_t sep = message.find(": ");
    if (sep == std::string::npos) return message;
    std::string_view head(message.data(), sep);
    // head = <source>:<digits>:<digits> with a non-empty source.
    auto digits_back = [](std::string_view& s) {
        // Cuts the digits off the end of the view and tells whether there were any. Run twice, it
        // takes 7 and then 3 from "a.rkt:3:7", leaving "a.rkt".
        std::size_t n = 0;
        while (n < s.size() && s[s.size() - 1 - n] >= '0' && s[s.size() - 1 - n] <= '9') ++n;
        s.remove_suffix(n);
        return n > 0;
    };
    if (!digits_back(head) || head.empty() || head.back() != ':') return message;
    head.remove_suffix(1);
    if (!digits_back(head) || head.empty() || head.back() != ':') return message;
    head.remove_suffix(1);
    if (head.empty()) return message;
    return message.substr(sep + 2);
}

// Reads a WXME file while the caller waits, for at most about a minute. It drives the server
// itself, since pump_server cannot run on this thread meanwhile, and uses no continuation.
Result<WxmeRead> read_wxme_blocking(App& app, const std::string& path) {
    ensure_backend(app);
    if (app.racket.racket_not_found)
        return fail("Racket was not found, and it is needed for files saved by DrRacket with images or boxes.");
    if (!app.racket.server) return fail(std::string(app::kServerNotRunning));
    RacketServer& server = *app.racket.server;
    const std::uint64_t id = server.request(ServerRequest{server_request::WxmeRead{valid_text(path)}});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (true) {
        (void)server.poll_watchdog();
        // Takes this one result only; others that arrive meanwhile stay for the next pump_server.
        // It is tried before the deadline is tested, so an answer that came in during the last
        // wait still counts.
        if (auto outcome = server.take_result(id)) {
            if (!*outcome) return fail(outcome->error());
            auto* r = std::get_if<server_reply::WxmeRead>(&(*outcome)->value);
            if (!r) return fail("unexpected answer from Racket");
            WxmeRead out;
            out.text = std::move(r->file.text);
            for (auto& [k, v] : r->file.images) out.images[k] = std::move(v);
            out.unsupported = std::move(r->file.unsupported);
            out.comments = r->file.comments;
            return out;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return fail("Racket took too long to answer.");
        // Waits in short steps so that the watchdog is polled in between; with 40 milliseconds
        // left, the wait is 40 and not 100.
        auto wait = std::min(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now),
                             std::chrono::milliseconds(100));
        if (!server.wait_message(wait) && !server.has_process()) {
            // Nothing can come; the watchdog or the next poll settles the id.
            if (!server.pending().contains(id) && !server.results().contains(id))
                return fail("the Racket server stopped");
        }
    }
}

namespace {

// Why no WXME file can be read now, if so.
std::optional<std::string> wxme_refusal(App& app) {
    ensure_backend(app);
    if (app.racket.racket_not_found)
        return "Racket was not found, and it is needed for files saved by DrRacket with images or boxes.";
    if (!app.racket.server) return std::string(app::kServerNotRunning);
    return std::nullopt;
}

}  // namespace

// Opens a WXME file without blocking. Failures known at once go through open_loaded_file like the
// later answer does, so there is one way of reporting them.
void start_wxme_open(App& app, const std::string& path) {
    if (auto why = wxme_refusal(app)) return app.open_loaded_file(path, fail(std::move(*why)));
    // Read here for the fingerprint alone; the server reads the file itself. Taken before the
    // request, it describes the older bytes if the file is written in between, so the change can
    // still be noticed.
    auto sent = platform::read_file(path);
    if (!sent) return app.open_loaded_file(path, fail(sent.error().message));
    send_server_request(app, ServerRequest{server_request::WxmeRead{valid_text(path)}},
                        continuation::WxmeOpen{path, app::fingerprint_of(*sent)});
}

// As start_wxme_open, for a document that is already open. The index must be valid, as it is used
// unchecked.
void start_wxme_reload(App& app, std::size_t index, const std::string& path) {
    if (auto why = wxme_refusal(app)) return reload_images::apply_reload(app, index, path, fail(std::move(*why)));
    auto sent = platform::read_file(path);
    if (!sent) return reload_images::apply_reload(app, index, path, fail(sent.error().message));
    const OpenDocument& doc = app.documents[index];
    // The revision lets follow_wxme_reload see whether the user typed while the file was read.
    send_server_request(app, ServerRequest{server_request::WxmeRead{valid_text(path)}},
                        continuation::WxmeReload{doc.id, doc.editor.document.buffer.revision, path,
                                                 app::fingerprint_of(*sent)});
}

// Turns the server's answer into what open and reload expect; a failure or an answer of another
// kind becomes an error. The fingerprint is the one taken when the request was sent.
Result<LoadedFile> loaded_wxme_file(const FileFingerprint& sent, ServerOutcome outcome) {
    if (!outcome) return fail(outcome.error());
    auto* r = std::get_if<server_reply::WxmeRead>(&outcome->value);
    if (!r) return fail("unexpected answer from Racket");
    WxmeRead read;
    read.text = std::move(r->file.text);
    for (auto& [k, v] : r->file.images) read.images[k] = std::move(v);
    read.unsupported = std::move(r->file.unsupported);
    read.comments = r->file.comments;
    return app::loaded_from_wxme(sent, std::move(read));
}

// Sends only the pictures whose characters occur in the source, so a large document with few of
// them stays cheap to check.
ImagesMap request_images(const OpenDocument& doc, std::string_view source) {
    ImagesMap out;
    json::Value obj = images::images_object(saves::pictures_in(doc, source), source);
    for (auto it = obj.begin(); it != obj.end(); ++it)
        if (it.value().is_string()) out[it.key()] = it.value().get<std::string>();
    return out;
}

}  // namespace nv::racket_ui

namespace nv::racket_ui {

// Has the server write the file and returns at once with the receiving end. The answer is sent
// when apply_results handles the request, so the server must go on being pumped until then.
Result<Receiver<WxmeAnswer>> request_wxme_write(App& app, const std::string& path, const std::string& text,
                                                const ImageMap& pictures) {
    if (app.saves.wxme_writer) return app.saves.wxme_writer(path, text, pictures);
    ensure_backend(app);
    if (!app.racket.server) return fail(std::string(app::kServerNotRunning));
    ImagesMap images;
    json::Value obj = images::images_object(pictures, text);
    for (auto it = obj.begin(); it != obj.end(); ++it)
        if (it.value().is_string()) images[it.key()] = it.value().get<std::string>();
    // Room for one message is enough, as follow_wxme_write sends a single answer and then lets go
    // of its end.
    auto [tx, rx] = make_channel<WxmeAnswer>(1);
    send_server_request(app, ServerRequest{server_request::WxmeWrite{valid_text(path), text, std::move(images)}},
                        continuation::WxmeWrite{std::move(tx)});
    // The move is needed: rx is a structured binding, which a return statement does not move by
    // itself.
    return std::move(rx);
}

}  // namespace nv::racket_ui
