#pragma once

// How the bytes of a source file become the editor's text (LF line breaks
// only) and back, so that a file opened and saved without edits keeps its
// byte order mark, its line endings (also a CR LF / LF mixture) and every
// other byte.

#include <memory>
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
    // The file's text as read (after the byte order mark, CR LF not yet
    // folded), kept only when the file mixes CR LF and LF: its lines tell
    // which ending each line gets back. One shared text, so that keeping it
    // and copying the format costs no line-by-line copies.
    std::shared_ptr<const std::string> mixed_source;
    // More lines end in CR LF than in LF: new lines get CR LF.
    bool crlf = false;
    // The file began with the UTF-8 byte order mark.
    bool bom = false;
    // Every line of a mixed file in file order with its ending; empty for
    // every other file.
    std::vector<LineWithEnding> line_endings() const;
    bool operator==(const TextFormat&) const;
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
