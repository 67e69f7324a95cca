#pragma once

// The application's side of the language server: sending requests with
// their follow-ups, the background Check Syntax, what each kind of reply
// does to the documents, the editor requests answered from Check Syntax
// data, and the WXME reads and writes that go through the server.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/documents.h"
#include "app/racket_state.h"
#include "app/save_pipeline.h"
#include "app/srcloc_match.h"

namespace nv {
class App;
}

namespace nv::racket_ui {

// Ensures the backend, sends the request and files the follow-up under its
// id. None when there is no language server.
std::optional<std::uint64_t> send_server_request(App& app, ServerRequest request, ServerContinuation then,
                                                 std::chrono::seconds limit = RacketServer::time_limit);

// What the editor and its requests say about a text whose background check
// ran past its time limit.
inline constexpr std::string_view kCheckTimedOutText = "Check Syntax stopped after 30 seconds on this file";
// How long an explicit Check Syntax may run.
inline constexpr std::chrono::seconds kExplicitCheckLimit{300};

// Sends the Check Syntax request for one document unless one for its
// current text is already out (that one then becomes forced when `force`).
void request_check_syntax(App& app, std::size_t index, bool force);

// The per-frame language-server part of the pump: completion words per
// language, the server's poll, the follow-ups, the background checks.
void pump_server(App& app);

// The `images` of a request sending `source`: the document's pictures
// whose characters it holds, keyed by code point in decimal.
ImagesMap request_images(const OpenDocument& doc, std::string_view source);

// The module path of every open document, in tab order.
std::vector<std::string> document_module_paths(const App& app);

// The shared rule for errors of background requests: "cancelled" is
// dropped, anything else goes to standard error.
void report_background_error(const std::string& error);

// Hands finished results to the follow-ups filed for them.
void apply_results(App& app, std::map<std::uint64_t, ServerOutcome> results);

// Carries out an editor request of the document at `index`.
void handle_editor_event(App& app, std::size_t index, const EditorEvent& event);

// What a Check Syntax result puts into an editor view: the overlay (the
// actual arrows, the tooltips, the unused and the documented ranges) and the
// diagnostics, each keeping the view state of an equal old one.
struct CheckInstall {
    // The first error range that lies in this document.
    std::optional<std::pair<std::uint64_t, std::uint64_t>> first_error;
    // Messages of the errors that name no place at all.
    std::vector<std::string> unlocated;
};
CheckInstall install_check_result(EditorView& view, const CheckSyntaxResult& result,
                                  const std::optional<std::string>& path);
std::vector<BindingArrow> actual_arrows(const CheckSyntaxResult& result);
std::vector<CharRange> unused_ranges(const CheckSyntaxResult& result);
std::vector<DocLinkRange> doc_link_ranges(const CheckSyntaxResult& result);
// The error's places in this document, each at least one character long.
std::vector<std::pair<std::uint64_t, std::uint64_t>> error_ranges_in_document(const SyntaxError& error,
                                                                             const std::optional<std::string>& path);

// The lexical binding at `pos`, then its uses; empty off a binding.
std::vector<std::pair<std::uint64_t, std::uint64_t>> binding_ranges_at(const CheckSyntaxResult& result,
                                                                       std::uint64_t pos);
// The identifier the rename ranges cover, or none when they no longer fit
// the text (empty, past its end, overlapping, or covering other text).
std::optional<std::string> rename_source_name(const Document& document,
                                              const std::vector<std::pair<std::uint64_t, std::uint64_t>>& ranges);
// "file://" with the path (and "#anchor").
std::string file_url(const std::string& path, const std::optional<std::string>& anchor);
std::optional<std::string> doc_link_url(const DocEntry& entry);
// A message after a "source:line:col: " prefix loses the prefix.
std::string shorten_error_message(const std::string& message);

// Opening a WXME file: waits for the server's reading (request_wxme_write,
// the saving, is declared with the save pipeline).
Result<WxmeRead> read_wxme_blocking(App& app, const std::string& path);

// Opening a WXME file without holding up the frames: the server reads it,
// and its tab opens (or the error shows) when the answer arrives.
void start_wxme_open(App& app, const std::string& path);
// The same for reloading document `index` of the current project tab from
// its WXME file; the answer replaces its text unless it was edited since.
void start_wxme_reload(App& app, std::size_t index, const std::string& path);
// The file a WXME reading gives; `sent` is the fingerprint of the bytes the
// file held when it was sent to be read.
Result<LoadedFile> loaded_wxme_file(const FileFingerprint& sent, ServerOutcome outcome);

}  // namespace nv::racket_ui
