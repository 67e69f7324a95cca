/*
 * Carries out a rename only after Racket has checked the already renamed program and its binding
 * arrows show that names still refer to what they did. start builds the renamed text beside the
 * document, sends it off and files a snapshot under the request's id. take_answer claims the
 * matching reply, and finish converts its positions, looks for captures and only then edits the
 * document. The waiting renames live in one static map without a lock, so start and take_answer
 * must be called from the same thread.
 */
#include "app/rename_check.h"

#include <algorithm>
#include <map>

#include <fmt/format.h>

#include "app/app.h"
#include "app/saves.h"
#include "app/server_requests.h"
#include "editor/edit_commands.h"
#include "editor/rename_text.h"
#include "racket/metadata_header.h"
#include "racket/positions.h"
#include "util/utf8.h"

namespace nv::rename_check {

// The first range given must be the binding; the others may come in any order. They must not
// overlap, and each must be old_length long. For {10,13}, {2,5}, {20,23} with lengths 3 and 5, the
// result is {2,7}, {12,17}, {24,29} with binding index 1.
Renamed renamed_ranges(const Ranges& ranges, std::uint64_t old_length, std::uint64_t new_length) {
    Renamed out;
    if (ranges.empty()) return out;
    out.ranges = ranges;
    std::sort(out.ranges.begin(), out.ranges.end());
    // Looked up after the sort, which moves the binding away from the front, but before the loop
    // below shifts the ranges.
    out.binding = static_cast<std::size_t>(
        std::find(out.ranges.begin(), out.ranges.end(), ranges.front()) - out.ranges.begin());
    for (std::size_t i = 0; i < out.ranges.size(); ++i) {
        // Every earlier occurrence grew or shrank by the same amount.
        const std::uint64_t start = out.ranges[i].first - i * old_length + i * new_length;
        out.ranges[i] = {start, start + new_length};
    }
    return out;
}

namespace {

// "line:column", both from 1, of a character offset.
std::string place(std::u32string_view text, std::uint64_t pos) {
    // A position past the end counts as the end. Columns count characters, and only a line feed
    // starts a new line: in "ab\nc", offset 3 is 2:1.
    pos = std::min<std::uint64_t>(pos, text.size());
    std::uint64_t line = 1, column = 1;
    for (std::uint64_t i = 0; i < pos; ++i) {
        if (text[i] == U'\n') {
            ++line;
            column = 1;
        } else {
            ++column;
        }
    }
    return fmt::format("{}:{}", line, column);
}

// Renames waiting for their check, by request id. The request is filed
// with the follow-up of a Check Syntax of no document (id 0 is never
// given), which would drop the answer; take_answer sees it first.
constexpr std::uint64_t kNoDocument = 0;
// The app pointer is only compared, never followed: it keeps apart the requests of several App
// objects that share the map.
struct Waiting {
    const App* app = nullptr;
    Pending pending;
};
std::map<std::uint64_t, Waiting>& waiting() {
    static std::map<std::uint64_t, Waiting> renames;
    return renames;
}

std::string piece(std::u32string_view text, const wire::Pair& r) {
    // The end is clamped first and the start to it, so a range beyond the text or a reversed one
    // gives an empty string; substr would throw on a start past the end.
    const std::uint64_t end = std::min<std::uint64_t>(r.second, text.size());
    const std::uint64_t start = std::min(r.first, end);
    return utf8::encode(text.substr(start, end - start));
}

}  // namespace

// Reports the first problem found: new errors, then arrows that lead to the wrong place, then uses
// that have lost their arrow. An arrow runs from a binding to a use of it. Its ranges must already
// be in the coordinates of the renamed text.
std::optional<std::string> capture_refusal(const CheckSyntaxResult& after, const Renamed& renamed,
                                           std::u32string_view text, bool had_errors) {
    if (renamed.ranges.empty()) return std::nullopt;
    // Errors alone refuse the rename only when the program had none before; otherwise the arrows
    // decide.
    if (!after.errors.empty() && !had_errors)
        return fmt::format("Rename refused: the renamed program does not expand: {}",
                           racket_ui::shorten_error_message(after.errors.front().message));
    const wire::Pair binding = renamed.ranges[renamed.binding];
    const std::string name = piece(text, binding);
    const auto is_renamed = [&](const wire::Pair& r) {
        // The binary search relies on the order renamed_ranges leaves, and only an exact match of
        // start and end counts.
        return std::binary_search(renamed.ranges.begin(), renamed.ranges.end(), r);
    };
    // Arrows into quoted templates (not actual) are no references: the
    // template's names bind where the macro is used.
    for (const Arrow& a : after.arrows) {
        if (!a.actual || a.kind == racket::ArrowKind::tail) continue;
        // A renamed use now belongs to another binding. Renaming x to y in (define (f x) (let ([y
        // 1]) x)) turns the last x into a y that the let captures. Imported names get a wording of
        // their own, since the arrow then starts at what provides the name.
        if (a.to != binding && is_renamed(a.to) && a.from != binding) {
            if (a.kind == racket::ArrowKind::imported)
                return fmt::format("Rename refused: \u201c{}\u201d at {} would refer to the \u201c{}\u201d that "
                                   "\u201c{}\u201d at {} provides.",
                                   name, place(text, a.to.first), name, piece(text, a.from), place(text, a.from.first));
            return fmt::format("Rename refused: \u201c{}\u201d at {} would be captured by the binding of \u201c{}\u201d at {}.",
                               name, place(text, a.to.first), piece(text, a.from), place(text, a.from.first));
        }
        // The reverse case: a name that was not renamed now falls to the renamed binding. With a
        // global y, renaming x to y in (define (f x) y) makes the body refer to the parameter.
        if (a.from == binding && !is_renamed(a.to))
            return fmt::format("Rename refused: the renamed binding at {} would capture the \u201c{}\u201d at {}.",
                               place(text, binding.first), piece(text, a.to), place(text, a.to.first));
    }
    // The loop above sees only arrows that exist. This one catches a renamed use that no arrow
    // from the binding reaches; the binding itself is skipped, as it is no use.
    for (std::size_t i = 0; i < renamed.ranges.size(); ++i) {
        if (i == renamed.binding) continue;
        const wire::Pair& use = renamed.ranges[i];
        const bool bound = std::ranges::any_of(after.arrows, [&](const Arrow& a) {
            return a.actual && a.kind != racket::ArrowKind::tail && a.from == binding && a.to == use;
        });
        if (!bound)
            return fmt::format("Rename refused: \u201c{}\u201d at {} would no longer refer to the renamed binding at {}.",
                               name, place(text, use.first), place(text, binding.first));
    }
    return std::nullopt;
}

void start(App& app, const TextPrompt& prompt, const std::string& new_name) {
    OpenDocument* doc = saves::find_document(app, prompt.document_id);
    if (!doc || new_name == prompt.old_name) return;
    // Works on the revision the ranges were taken from and yields only a text; the document itself
    // is edited in finish.
    auto text = document::renamed_text(doc->editor.document, prompt.revision, prompt.old_name, prompt.ranges, new_name);
    if (!text) {
        app.push_toast(std::string(rename_error_message(text.error())), ToastKind::Error);
        return;
    }
    // Racket reads the program with its metadata header, while finish maps the answer onto the
    // text without it, so the offset goes along with the source.
    auto [source, offset] = lang::with_metadata_header_counted(doc->language, doc->teaching_settings, doc->path, *text);
    ImagesMap pictures = racket_ui::request_images(*doc, source);
    std::optional<std::string> path;
    // A path that is not valid UTF-8 is decoded and encoded again, so the request carries valid
    // text.
    if (doc->path) path = utf8::valid(*doc->path) ? *doc->path : utf8::encode(utf8::decode(*doc->path));
    // A snapshot of what finish needs, since the prompt may be gone when the answer comes. Without
    // an earlier check result the program counts as free of errors, so any error in the reply then
    // refuses the rename.
    Pending pending{doc->id,
                    prompt.revision,
                    prompt.old_name,
                    prompt.ranges,
                    new_name,
                    utf8::decode(*text),
                    doc->racket.check_result && !doc->racket.check_result->errors.empty()};
    ServerRequest request{server_request::CheckSyntax{std::move(path), std::move(source), offset, std::move(pictures)}};
    const auto id = racket_ui::send_server_request(app, std::move(request), continuation::CheckSyntax{kNoDocument, 0, false});
    if (!id) {
        app.push_toast("Rename refused: the renamed program could not be checked: the Racket server is not running.",
                       ToastKind::Error);
        return;
    }
    // Filed only once sending has given an id, so a request that was never sent leaves no entry.
    waiting()[*id] = Waiting{&app, std::move(pending)};
}

namespace {

void finish(App& app, const Pending& pending, ServerOutcome& outcome) {
    if (!outcome) {
        app.push_toast(fmt::format("Rename refused: the renamed program could not be checked: {}", outcome.error()),
                       ToastKind::Error);
        return;
    }
    auto* reply = std::get_if<server_reply::CheckSyntax>(&outcome->value);
    if (!reply) {
        app.push_toast("Rename refused: the renamed program could not be checked: unexpected answer from Racket",
                       ToastKind::Error);
        return;
    }
    // Lengths are counted in characters, as the ranges are: "λ" is two bytes in UTF-8 but moves
    // later text by one.
    const Renamed renamed = renamed_ranges(pending.ranges, utf8::decode(pending.old_name).size(),
                                           utf8::decode(pending.new_name).size());
    // Converts the reply in place to editor positions; the comparison below matches ranges exactly
    // and would fail on unconverted ones.
    racket::to_editor(reply->result, racket::PositionMap(pending.renamed_text), [](const Srcloc&) { return false; });
    if (auto why = capture_refusal(reply->result, renamed, pending.renamed_text, pending.had_errors)) {
        app.push_toast(std::move(*why), ToastKind::Error);
        return;
    }
    // Looked up again by id, because the tab may have been closed while the check ran.
    OpenDocument* doc = saves::find_document(app, pending.document_id);
    if (!doc) {
        app.push_toast("Rename refused: the original tab was closed.", ToastKind::Error);
        return;
    }
    if (doc->editor.read_only) {
        app.push_toast("Rename refused: this tab is read-only.", ToastKind::Error);
        return;
    }
    // Takes the original ranges, not the shifted ones, with the revision they belong to. A refusal
    // here is reported like the others.
    if (auto r = doc->editor.document.rename_ranges(pending.revision, pending.old_name, pending.ranges, pending.new_name);
        !r)
        app.push_toast(std::string(rename_error_message(r.error())), ToastKind::Error);
}

}  // namespace

// False leaves the answer to the caller: the id is not a waiting rename, or it belongs to another
// App.
bool take_answer(App& app, std::uint64_t id, ServerOutcome& outcome) {
    auto it = waiting().find(id);
    if (it == waiting().end() || it->second.app != &app) return false;
    // Taken out and erased before finish runs, so each answer is used once and a refused rename
    // leaves nothing behind.
    const Pending pending = std::move(it->second.pending);
    waiting().erase(it);
    finish(app, pending, outcome);
    return true;
}

}  // namespace nv::rename_check
