/*
 * Takes a document from disk bytes or a blank start to an editor tab, and from there to closing or
 * quitting. Opening first looks for a tab that already holds the file, then loads it, and
 * add_document builds the tab that open_loaded_file completes with fingerprint, format and
 * notices. Closing and quitting both rest on has_unsaved_changes and on the save queue, which must
 * have nothing left to do for them before they go through directly. The tab in front is an index
 * into the current project's list, so changes to that list have to keep it in range.
 */
#include "app/documents.h"
#include "app/server_requests.h"

#include <algorithm>
#include <cerrno>
#include <future>
#include <unistd.h>

#include <fmt/format.h>

#include "app/app.h"
#include "app/commands.h"
#include "app/images.h"
#include "app/runner_events.h"
#include "platform/dir.h"
#include "platform/fs.h"
#include "racket/metadata_header.h"
#include "util/sha256.h"
#include "util/utf8.h"

namespace nv {

namespace {

// From this size on, work over the whole text that can is done on a thread
// of its own, beside the rest of the opening.
constexpr std::size_t kBesideLargeText = std::size_t{1} << 20;

}  // namespace

namespace app {

std::string document_display_name(const OpenDocument& doc) {
    if (doc.path) return utf8::encode(utf8::decode(platform::file_name(*doc.path)));
    if (doc.untitled_number <= 1) return "Untitled";
    return fmt::format("Untitled {}", doc.untitled_number);
}

bool has_unsaved_changes(const OpenDocument& doc) {
    // A missing file counts as unsaved whatever the revisions say, so closing its tab or quitting
    // asks first.
    if (doc.modified || doc.file_missing) return true;
    const Buffer& b = doc.editor.document.buffer;
    // The quick answer when no edit has happened: new_file leaves all three revisions equal. Only
    // when they differ is the buffer asked about its state.
    if (b.revision == b.saved_revision && b.revision == doc.clean_revision) return false;
    // Undo or redo may have brought the text back to what the file holds.
    return !b.at_saved_state();
}

std::uint32_t editor_gui_id(std::string_view purpose, std::uint64_t id) {
    // FNV-1a over the purpose and the id's bytes.
    std::uint32_t h = 2166136261u;
    auto mix = [&](unsigned char c) {
        h ^= c;
        h *= 16777619u;
    };
    for (char c : purpose) mix(static_cast<unsigned char>(c));
    // Shifting takes the lowest byte first whatever the machine's byte order, so the same purpose
    // and id give the same result everywhere.
    for (int i = 0; i < 8; ++i) mix(static_cast<unsigned char>(id >> (8 * i)));
    return h;
}

FileFingerprint fingerprint_of(std::string_view bytes) { return FileFingerprint{sha256::digest(bytes)}; }

LoadedFile decode_loaded_bytes(std::string_view bytes) {
    LoadedFile out;
    // On a large file the digest takes about as long as the decoding: they
    // run side by side.
    std::future<FileFingerprint> digest;
    // The task holds only a view, so the caller's bytes must stay alive until it ends. The get()
    // below waits for it, and should decoding throw, the future's destructor waits instead. A file
    // of exactly 1,048,576 bytes already takes this way.
    if (bytes.size() >= kBesideLargeText) digest = std::async(std::launch::async, [bytes] { return fingerprint_of(bytes); });
    else out.fingerprint = fingerprint_of(bytes);
    DecodedText decoded = file_safety::decode_text(bytes);
    if (digest.valid()) out.fingerprint = digest.get();
    out.text = std::move(decoded.text);
    out.format = std::move(decoded.format);
    out.read_only = decoded.read_only;
    return out;
}

}  // namespace app

namespace {

std::string replace_crlf(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Only a carriage return directly before a line feed is dropped: "a\r\nb\rc" becomes
        // "a\nb\rc", keeping the lone one.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        out += text[i];
    }
    return out;
}

std::string join(const std::vector<std::string>& items, std::string_view sep) {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i) out += sep;
        out += items[i];
    }
    return out;
}

void focus(OpenDocument& doc) { doc.editor.focus_requested = true; }

}  // namespace

// Null when no document is open, since `active` is then 0 and the list is empty.
OpenDocument* App::active_document() { return active < documents.size() ? &documents[active] : nullptr; }
const OpenDocument* App::active_document() const {
    return active < documents.size() ? &documents[active] : nullptr;
}

std::vector<std::string> App::unsaved_document_names() const {
    std::vector<std::string> names;
    for (const auto& d : documents)
        if (app::has_unsaved_changes(d)) names.push_back(app::document_display_name(d));
    for (size_t t = 0; t < project_tabs.size(); ++t) {
        // The current project's documents were counted from `documents` above; the other tabs keep
        // theirs in their own lists.
        if (t == current_project) continue;
        for (const auto& d : project_tabs[t].documents)
            if (app::has_unsaved_changes(d)) names.push_back(app::document_display_name(d));
    }
    return names;
}

LoadedFile app::loaded_from_wxme(const FileFingerprint& read_from, WxmeRead read) {
    LoadedFile out;
    // The fingerprint is that of the file's bytes, not of the converted text, because the file
    // monitor compares it with the file on disk.
    out.fingerprint = read_from;
    // The text is copied out before `read` is moved into the result below.
    out.text = replace_crlf(read.text);
    out.read_only = !read.unsupported.empty();
    out.wxme = std::move(read);
    return out;
}

bool app::is_wxme_file(const std::string& path) {
    auto f = platform::open_regular_file(path, platform::Links::follow);
    if (!f) return false;
    char head[kWxmeSignature.size()];
    std::size_t got = 0;
    // A read may deliver fewer bytes than asked for, so it is repeated until the signature's
    // length is reached. A shorter file or a read error ends the loop early, and the comparison
    // then fails.
    while (got < sizeof head) {
        const ssize_t n = ::read(f->get(), head + got, sizeof head - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    return std::string_view(head, got) == kWxmeSignature;
}

Result<LoadedFile> App::load_file(const std::string& path) {
    auto bytes = platform::read_file(path);
    if (!bytes) return fail(bytes.error().message);
    if (!bytes->starts_with(app::kWxmeSignature)) return app::decode_loaded_bytes(*bytes);

    // An installed reader goes first; otherwise this call blocks until the language server has
    // answered. Both are given the path, while the fingerprint comes from the bytes read above.
    auto read = racket.wxme_reader ? racket.wxme_reader(path) : racket_ui::read_wxme_blocking(*this, path);
    if (!read) return fail(read.error());
    return app::loaded_from_wxme(app::fingerprint_of(*bytes), std::move(*read));
}

size_t App::add_document(std::optional<std::string> path, std::string_view text) {
    uint64_t id = next_document_id++;
    uint64_t untitled = 0;
    if (!path) {
        // One more than the highest number in the current project's list, with gaps left alone:
        // beside untitled documents 1 and 3 the new one is 4.
        for (const auto& d : documents)
            if (!d.path) untitled = std::max(untitled, d.untitled_number);
        ++untitled;
    }
    DetectedLanguage detected = lang::detect_document_language(racket.lang_memory, path, text);
    // A large text's line lengths, which its first frame needs for the
    // sideways scroll range, are measured beside the building of its document.
    std::future<std::vector<std::uint32_t>> line_lengths;
    // The task refers to detected.body itself, so `detected` must stay unchanged until get()
    // below; its settings are moved out only after that. Being declared later, the future is also
    // destroyed first, and its destructor waits for the task.
    if (detected.body.size() >= kBesideLargeText)
        line_lengths = std::async(std::launch::async, [&body = detected.body] { return view::line_lengths_of(body); });
    OpenDocument doc{.editor = EditorView(detected.body, app::editor_gui_id("editor", id))};
    if (line_lengths.valid()) doc.editor.take_line_lengths(line_lengths.get());
    doc.racket = RacketDocState(id);
    // The module path is looked for only near the start of the text, which spares a long file a
    // full search.
    std::string head(text.substr(0, utf8::byte_offset(text, 400)));
    auto words = racket.completion_words.find(lang::module_path(detected.language, head));
    // A key can be present with an empty value, so finding it is not enough.
    if (words != racket.completion_words.end() && words->second) {
        doc.editor.server_words = words->second;
        doc.racket.input.server_words = words->second;
    }
    if (path) {
        auto z = zooms.find(*path);
        if (z != zooms.end()) doc.zoom = z->second;
    }
    // The body is what follows the header: the header is what it left.
    doc.metadata_header = std::string(text.substr(0, text.size() - detected.body.size()));
    // Moved only now, after the language detection and the zoom lookup have used it.
    doc.path = std::move(path);
    doc.id = id;
    doc.untitled_number = untitled;
    doc.language = detected.language;
    doc.teaching_settings = std::move(detected.settings);
    // Growing the list can move the documents in memory, so references into it from before this
    // call are no longer valid; callers get an index instead.
    documents.push_back(std::move(doc));
    return documents.size() - 1;
}

void App::new_file() {
    whats_new_active = false;
    app::LanguageChoice choice = app::default_language_choice(settings);
    std::string text = choice.language == Language::Module ? "#lang racket\n\n" : "";
    size_t i = add_document(std::nullopt, text);
    OpenDocument& doc = documents[i];
    // Detection sees an empty text here and cannot know the chosen language, so the choice is
    // written over its result.
    if (choice.language != Language::Module) {
        doc.language = choice.language;
        doc.teaching_settings = choice.settings;
    }
    Buffer& b = doc.editor.document.buffer;
    // The caret goes behind the prepared text: at 14 after "#lang racket" and two line ends, at 0
    // in an empty document.
    b.set_selection(Selection::single(b.len_chars(), b.len_chars()));
    b.mark_saved();
    // With the saved and clean revisions both at the present one, the prepared text does not count
    // as a change, and open_loaded_file may replace the untouched tab.
    doc.clean_revision = b.revision;
    focus(doc);
    active = i;
}

void App::open_file(const std::string& given) {
    whats_new_active = false;
    // A path that cannot be resolved is used as given.
    std::string path = platform::canonical_path(given).value_or(given);

    // A document whose save is still pending is never read again from disk.
    auto holder = [&](uint64_t id) -> std::optional<std::pair<size_t, size_t>> {
        for (size_t t = 0; t < project_tabs.size(); ++t) {
            const auto& docs = tab_documents(t);
            for (size_t i = 0; i < docs.size(); ++i)
                if (docs[i].id == id) return std::pair{t, i};
        }
        return std::nullopt;
    };
    auto activate = [&](size_t tab, size_t index) {
        // The switch comes first because `index` counts within that tab's documents, which
        // `documents` holds only once its project is current.
        if (tab != current_project) switch_project(tab);
        active = index;
        focus(documents[index]);
    };
    std::optional<std::pair<size_t, size_t>> pending;
    // The newest save is tried first, and waiting ones before those being written. An entry whose
    // document is no longer in a tab yields nothing, and the search goes on to the next.
    for (auto it = saves.queue.queued.rbegin(); !pending && it != saves.queue.queued.rend(); ++it)
        if (platform::same_path(it->target, path)) pending = holder(it->document_id);
    for (auto it = saves.queue.in_flight.rbegin(); !pending && it != saves.queue.in_flight.rend(); ++it)
        if (platform::same_path(it->request.target, path)) pending = holder(it->request.document_id);
    if (pending) return activate(pending->first, pending->second);

    // Already open: the current tab first, then the other project tabs, so
    // that a file never has two documents that would each save over it.
    for (size_t i = 0; i < documents.size(); ++i)
        if (documents[i].path && platform::same_path(*documents[i].path, path)) return activate(current_project, i);
    for (size_t t = 0; t < project_tabs.size(); ++t) {
        if (t == current_project) continue;
        const auto& docs = project_tabs[t].documents;
        for (size_t i = 0; i < docs.size(); ++i)
            if (docs[i].path && platform::same_path(*docs[i].path, path)) return activate(t, i);
    }

    // The language server reads a WXME file, a damaged one for seconds: once
    // frames run, the tab opens when its answer comes and the frames go on
    // meanwhile. Files reopened at start, before the first frame, are read
    // in turn so that they keep their places in their tabs.
    if (!racket.wxme_reader && racket.backend_ensured && app::is_wxme_file(path))
        return racket_ui::start_wxme_open(*this, path);
    open_loaded_file(path, load_file(path));
}

void App::open_loaded_file(const std::string& path, Result<LoadedFile> loaded) {
    if (!loaded) {
        push_toast(fmt::format("Could not open {}: {}", path, loaded.error()), ToastKind::Error);
        return;
    }
    saves::sweep_folder_once(*this, path);

    // A single untouched untitled tab gives way to the file. This waits until loading has
    // succeeded, so a failed opening leaves the tab standing.
    if (documents.size() == 1 && active == 0 && !documents[0].path && !app::has_unsaved_changes(documents[0]))
        documents.clear();

    // The index is taken after the list may have been emptied, and `doc` is a reference into the
    // list as it stands after the addition.
    size_t i = add_document(path, loaded->text);
    OpenDocument& doc = documents[i];
    doc.load_fingerprint = loaded->fingerprint;
    doc.text_format = std::move(loaded->format);
    doc.editor.read_only = loaded->read_only;
    doc.is_wxme = loaded->wxme.has_value();

    if (!loaded->wxme) {
        if (loaded->read_only) push_toast(std::string(app::kReadOnlyNotice), ToastKind::Info);
    } else {
        // A WXME file is read-only only because of its boxes: that notice
        // alone tells why.
        const WxmeRead& w = *loaded->wxme;
        images::fill_image_map(doc.editor.document.images, w.images);
        if (!w.unsupported.empty()) {
            doc.editor.read_only = true;
            push_toast(fmt::format("Opened read-only: this file has boxes Norvalen can't edit yet ({}). Use "
                                   "DrRacket to change it.",
                                   join(w.unsupported, ", ")),
                       ToastKind::Info);
        } else if (w.comments > 0) {
            push_toast(fmt::format("Comment boxes are shown as #| \u2026 |# comments ({}).", w.comments),
                       ToastKind::Info);
        }
    }

    active = i;
    focus(doc);
    Recents::remember(recents.files, path);
    if (auto notice = recents.save()) push_toast(std::move(*notice), ToastKind::Info);
    if (workspace) workspace->reveal_path(path);
}

void App::close_document(uint64_t id, bool force) {
    // Only the current project's list is searched, and an id not found there is ignored.
    auto it = std::find_if(documents.begin(), documents.end(), [&](const OpenDocument& d) { return d.id == id; });
    if (it == documents.end()) return;
    // A document with a save pending is not removed here: the close request takes over, with
    // `force` passed on as its wish to discard.
    if (saves.queue.is_pending(id)) {
        request_close(CloseTab{.document_id = id, .quit_after = false, .discard = force});
        return;
    }
    // A file deleted since the monitor last looked leaves the tab the only
    // copy of its text: look now rather than close it on a stale answer.
    if (!force && it->path && !it->file_missing) {
        auto now = file_safety::file_fingerprint(*it->path);
        // Only a file reported as not found counts as missing; another failure, such as denied
        // access, does not.
        it->file_missing = !now && now.error().not_found();
    }
    if (!force && app::has_unsaved_changes(*it)) {
        overlay = overlays::CloseTabConfirm{.document_id = id, .quit_afterwards = false};
        return;
    }
    size_t pos = static_cast<size_t>(it - documents.begin());
    // Moved out first, so that the document has left the list by the time its transcript and
    // images are let go.
    OpenDocument removed = std::move(*it);
    documents.erase(it);
    removed.racket.clear_transcript();
    racket_ui::release_dropped_images(*this, removed.racket);
    if (removed.path) closed_tabs.push_back(*removed.path);
    // With four tabs and tab 2 in front, closing tab 1 makes it 1, still the same document;
    // closing tab 2 makes it 1, the left neighbour; closing tab 3 changes nothing. Closing tab 0
    // while it is in front keeps 0, and the next document moves up into it.
    if (active >= pos && active > 0) --active;
    active = documents.empty() ? 0 : std::min(active, documents.size() - 1);
    if (auto* doc = active_document()) focus(*doc);
}

void App::request_quit() {
    // Unsaved documents in the other project tabs hold up quitting as well.
    if (!unsaved_document_names().empty()) {
        overlay = overlays::QuitConfirm{};
        return;
    }
    // A close already under way may still have saves to run that are not in the queue yet, so they
    // are looked for separately. Either kind turns the quit into a close request.
    bool close_has_saves = saves.queue.pending_close && !saves.queue.pending_close->saves_to_run.empty();
    if (saves.queue.has_saves() || close_has_saves) {
        request_close(CloseQuit{});
        return;
    }
    // Reached only with nothing unsaved and no save outstanding.
    quit_confirmed = true;
    window_close_requested = true;
}

}  // namespace nv
