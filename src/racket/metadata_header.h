#pragma once

// The language of a document: DrRacket's three-line metadata header of
// teaching-language files (read, written, counted), the `#lang` line, and
// the detection of a file's language.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "racket/lang.h"
#include "racket/lang_memory.h"

namespace nv {

// A Racket value as the header reader sees it. Every atom that is not a
// boolean is a symbol; there are no numbers.
struct Datum {
    struct List {
        std::vector<Datum> items;
        bool operator==(const List&) const = default;
    };
    struct Vector {
        std::vector<Datum> items;
        bool operator==(const Vector&) const = default;
    };
    struct String {
        std::string text;
        bool operator==(const String&) const = default;
    };
    struct Symbol {
        std::string name;
        bool operator==(const Symbol&) const = default;
    };
    std::variant<List, Vector, String, Symbol, bool> value;
    bool operator==(const Datum&) const = default;
};

struct ParsedHeader {
    Language language = Language::Module;
    TeachingSettings settings;
    // The three lines exactly as they stood, the third's line feed included;
    // empty when the text has no header.
    std::string header;
    std::string body;
};

struct DetectedLanguage {
    Language language = Language::Module;
    TeachingSettings settings;
    // The stepper level, when the stepper supports the language.
    std::optional<std::string> level_id;
    // The text the editor shows: without a leading metadata header.
    std::string body;
};

namespace lang {

// The text's `#lang` (or `#!name`) line, when it comes before any code.
// Leading white space, comments and script lines (`#!/...`, `#! ...`: a
// comment to Racket's reader) are skipped. The line ends at LF, CR or CR LF.
struct HashLangLine {
    // Byte offsets of its "#" and of the end of its content (before the break).
    std::size_t start = 0;
    std::size_t end = 0;
    std::string name;
};
std::optional<HashLangLine> hash_lang_line(std::string_view text);
std::optional<std::string> hash_lang_name(std::string_view text);
// The byte offset just past the script line (with its continuation lines
// and break) that starts at byte `at`; `at` itself when none starts there.
std::size_t script_line_end(std::string_view text, std::size_t at = 0);
// The teaching language a `#lang` name stands for ("htdp/bsl" ...).
std::optional<Language> level_from_lang_name(std::string_view name);
// The Racket module path of the language; for a module, from the `#lang`
// line of `text` ("racket" without one).
std::string module_path(Language lang, std::string_view text);
// The stepper level; for a module, "module" when its `#lang` names a level
// the stepper supports.
std::optional<std::string> level_id(Language lang, std::string_view text);

// A name in Racket symbol syntax (bars or backslashes where needed).
std::string write_symbol(std::string_view name);
std::string write_datum(const Datum& d);
// One datum from the start of `text` and the bytes consumed (leading white
// space included).
std::optional<std::pair<Datum, std::size_t>> read_header_datum(std::string_view text);

// The module name written in a header: the file's stem, "unsaved" without
// a path or file name.
std::string header_module_name(const std::optional<std::string>& path);
// The three header lines of a teaching language; none for the others.
std::optional<std::string> metadata_header(Language lang, std::string_view module_name,
                                           const TeachingSettings& settings);
// The text to save or run: the header the language calls for, then `text`.
std::string with_metadata_header(Language lang, const TeachingSettings& settings,
                                 const std::optional<std::string>& path, std::string_view text);
// The same, with the header's length in characters (0 without one).
std::pair<std::string, std::size_t> with_metadata_header_counted(Language lang, const TeachingSettings& settings,
                                                                 const std::optional<std::string>& path,
                                                                 std::string_view text);
// Never fails: a text without a valid header gives Module, the default
// settings, an empty header and the whole text as body.
ParsedHeader parse_metadata_header(std::string_view text);

// A header decides first, then the `#lang` line, then the memory's entry
// for the path, else the module language.
DetectedLanguage detect_document_language(const LangMemory& memory, const std::optional<std::string>& path,
                                          std::string_view text);

}  // namespace lang
}  // namespace nv
