#pragma once

// How the bytes of a source file become the editor's text and back, so
// that a file keeps its byte order mark and every line break byte for byte
// whatever is edited. A file whose breaks are all CR LF is held with LF
// breaks and written back with CR LF (new lines too); every other file is
// held as it is (LF, lone CR, and CR LF mixed with LF stay raw in the text,
// where the editor takes each as one break).

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace nv {

// One line of a file: its text without the ending, and the ending ("\r\n",
// "\n", or empty for a last line without a break).
using LineWithEnding = std::pair<std::string, std::string>;

// What is remembered of a loaded file's encoding.
struct TextFormat {
    // Every LF of the file came after a CR: the text holds LF, written as CR LF.
    bool crlf = false;
    // The file began with the UTF-8 byte order mark.
    bool bom = false;
    bool operator==(const TextFormat&) const = default;
};

struct DecodedText {
    std::string text;
    TextFormat format;
    // The bytes were not valid UTF-8 or the text holds binary control
    // characters; such a document must not be saved.
    bool read_only = false;
};

namespace file_safety {

DecodedText decode_text(std::string_view bytes);
std::string encode_text(const TextFormat& format, std::string_view text);
std::vector<LineWithEnding> split_lines_keep_endings(std::string_view text);

}  // namespace file_safety
}  // namespace nv
