#pragma once

// The life of an editor tab: reading a file into text, the tab title, the
// rule that tells whether a document has unsaved changes, and the notices
// of opening. The App operations (open_file, new_file, add_document,
// close_document, request_quit ...) are declared in app.h and defined in
// documents.cpp.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_safety.h"
#include "app/text_codec.h"
#include "util/json.h"

namespace nv {

struct OpenDocument;

// What the language server gives back for a file saved by DrRacket with
// pictures or boxes.
struct WxmeRead {
    std::string text;
    // Decimal character code -> Base64 PNG text.
    json::Value images = json::Value::object();
    // Names of the boxes that cannot be edited here.
    std::vector<std::string> unsupported;
    std::uint64_t comments = 0;
};

// A file read for an editor.
struct LoadedFile {
    std::string text;
    TextFormat format;
    FileFingerprint fingerprint;
    bool read_only = false;
    // Present for a WXME file only.
    std::optional<WxmeRead> wxme;
};

namespace app {

// The first bytes of every file DrRacket saves in its WXME format.
inline constexpr std::string_view kWxmeSignature = "#reader(lib\"read.ss\"\"wxme\")WXME";

inline constexpr std::string_view kServerNotRunning = "The Racket server is not running.";
inline constexpr std::string_view kReadOnlyNotice =
    "Opened read-only: this file is binary or is not valid UTF-8. Original bytes will be preserved.";

// The tab title: the file name, or "Untitled", "Untitled 2" ...
std::string document_display_name(const OpenDocument& doc);

// Text changed since the last load or save, or the language changed.
bool has_unsaved_changes(const OpenDocument& doc);

// The GUI identity of a document's editor, from a purpose and its id.
std::uint32_t editor_gui_id(std::string_view purpose, std::uint64_t id);

// The SHA-256 digest of bytes as read.
FileFingerprint fingerprint_of(std::string_view bytes);

// LoadedFile from a file's bytes that do not start with the WXME signature.
LoadedFile decode_loaded_bytes(std::string_view bytes);

// LoadedFile from a WXME file's bytes and the language server's reading.
LoadedFile loaded_from_wxme(const FileFingerprint& read_from, WxmeRead read);

// Whether the file starts with the WXME signature (reads only that much).
bool is_wxme_file(const std::string& path);

}  // namespace app
}  // namespace nv
