/*
 * Reads and writes the three-line header that stores a teaching language and its settings at the
 * top of a source file, and works out a document's language. Writing goes from the settings
 * through field_text and write_datum to one line of text. Reading runs that line through a small
 * datum reader and applies the values over the language's defaults. Both directions share the
 * tables of levels and of field order, so a change to a table changes what is written and what is
 * understood. Without a header, detection looks for a `#lang` line and then asks the per-file
 * memory. Since the header is found by its line breaks, text written into it must not contain a
 * line feed.
 */
#include "racket/metadata_header.h"

#include <algorithm>
#include <array>
#include <filesystem>

#include "util/utf8.h"

namespace nv::lang {
namespace {

// One row of the table below. A language without a stepper_level has no stepper id, and one whose
// lang_names are both empty cannot be recognised from a `#lang` line.
struct LevelInfo {
    Language lang;
    std::string_view module_path;
    std::optional<std::string_view> stepper_level;
    std::array<std::string_view, 2> lang_names;  // empty entries unused
};

// Languages 1 to 10 in enumeration order.
constexpr std::array<LevelInfo, 10> levels = {{
    {Language::Beginner, "lang/htdp-beginner", "beginner", {"htdp/bsl", ""}},
    {Language::BeginnerAbbr, "lang/htdp-beginner-abbr", "beginner-abbr", {"htdp/bsl+", ""}},
    {Language::Intermediate, "lang/htdp-intermediate", "intermediate", {"htdp/isl", ""}},
    {Language::IntermediateLambda, "lang/htdp-intermediate-lambda", "intermediate-lambda", {"htdp/isl+", ""}},
    {Language::Advanced, "lang/htdp-advanced", std::nullopt, {"htdp/asl", ""}},
    {Language::SdpBeginner, "deinprogramm/sdp/beginner", "sdp-beginner", {"deinprogramm/sdp/beginner", ""}},
    {Language::SdpVanilla, "deinprogramm/sdp/vanilla", "sdp-vanilla", {"deinprogramm/sdp", "deinprogramm/sdp/vanilla"}},
    {Language::SdpAdvanced, "deinprogramm/sdp/advanced", std::nullopt, {"deinprogramm/sdp/advanced", ""}},
    {Language::R5rs, "r5rs", std::nullopt, {"", ""}},
    {Language::PrettyBig, "lang/plt-pretty-big", std::nullopt, {"", ""}},
}};

// The position in the table is the enumeration value less one: SdpVanilla is 7 and stands at index
// 6. Module is 0, has no row and gives null. A new or moved Language therefore has to change the
// table in step, or the rows shift.
const LevelInfo* info(Language lang) {
    auto i = static_cast<std::size_t>(lang);
    return i == 0 ? nullptr : &levels[i - 1];
}

// Covers Beginner (1) to SdpAdvanced (8), the languages with a metadata header. Module, R5rs (9)
// and PrettyBig (10) fall outside, so this too depends on the enumeration order.
bool is_teaching(Language lang) {
    auto i = static_cast<int>(lang);
    return i >= 1 && i <= 8;
}
bool is_deinprogramm(Language lang) {
    auto i = static_cast<int>(lang);
    return i >= 6 && i <= 8;
}

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// The scalar value at byte `i` and its length in bytes (1 for an invalid
// byte, which is then never white space).
std::pair<char32_t, std::size_t> char_at(std::string_view s, std::size_t i) {
    auto b = static_cast<unsigned char>(s[i]);
    // The leading bits of the first byte give the length: 0xC3 shifted right by 5 is 6, so two
    // bytes. A continuation byte such as 0x80 matches no pattern and gives 0, which the next line
    // treats as invalid.
    std::size_t len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    if (len == 0 || i + len > s.size()) return {0xFFFD, 1};
    auto decoded = utf8::decode(s.substr(i, len));
    // The length came from the first byte alone; bytes that do not decode to exactly one character
    // are stepped over one at a time.
    if (decoded.size() != 1) return {0xFFFD, 1};
    return {decoded[0], len};
}

// Zero means either the end of the text or another kind of character, and both end the loop in
// skip_white_space.
std::size_t white_space_len(std::string_view s, std::size_t i) {
    if (i >= s.size()) return 0;
    auto [c, len] = char_at(s, i);
    return is_white_space(c) ? len : 0;
}

std::size_t skip_white_space(std::string_view s, std::size_t i) {
    while (std::size_t n = white_space_len(s, i)) i += n;
    return i;
}

std::string trim(std::string_view s) {
    std::size_t start = skip_white_space(s, 0), end = start;
    for (std::size_t i = start; i < s.size();) {
        auto [c, len] = char_at(s, i);
        i += len;
        // Moves the end past the latest character that is not white space, so inner spaces
        // survive: " a b " gives start 1 and end 4, which is "a b". Text of white space alone
        // leaves end at start and gives an empty string.
        if (!is_white_space(c)) end = i;
    }
    return std::string(s.substr(start, end - start));
}

// Where the line holding byte `at` ends, before its break, as Racket's
// reader ends them: a `#lang` line at LF, CR or CR LF (`cr` set), a comment
// only at LF.
std::size_t line_content_end(std::string_view s, std::size_t at, bool cr) {
    const std::size_t end = cr ? s.find_first_of("\r\n", at) : s.find('\n', at);
    return end == std::string_view::npos ? s.size() : end;
}

// This is a smaller set than symbol_special: a semicolon or a quote mark inside an atom does not
// end it here, although write_symbol would not leave a name with one of them bare.
bool ends_atom(char32_t c) {
    return is_white_space(c) || c == '(' || c == ')' || c == '[' || c == ']' || c == '"';
}

bool symbol_special(char32_t c) {
    switch (c) {
        case '(': case ')': case '[': case ']': case '{': case '}': case '"': case ',': case '\'':
        case '`': case ';': case '|': case '\\':
            return true;
        default:
            return false;
    }
}

// Only `a` is folded to lower case, and only for ASCII letters, so `b` has to be given in lower
// case.
bool ieq(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// Tells write_symbol which names must not stand bare because they look like numbers. "-5", ".5",
// "1." and "1e5" count. "1e" has no exponent digits and "-" has no digits at all, so they do not.
bool reads_as_number(std::string_view s) {
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) s.remove_prefix(1);
    if (ieq(s, "inf") || ieq(s, "infinity") || ieq(s, "nan")) return true;
    std::size_t i = 0, digits = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
    }
    if (digits == 0) return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        std::size_t exp = 0;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++exp;
        if (exp == 0) return false;
    }
    return i == s.size();
}

// No header nests anywhere near this deep; a file that does is read as
// having no header rather than recursing once per bracket.
constexpr int kMaxDatumDepth = 1000;

std::optional<Datum> read_at(std::string_view s, std::size_t& i, int depth);

std::optional<std::vector<Datum>> read_items(std::string_view s, std::size_t& i, char closer, int depth) {
    // Depth grows by one for each bracket entered, not for each item, so a long flat list is not
    // limited.
    if (depth > kMaxDatumDepth) return std::nullopt;
    std::vector<Datum> items;
    for (;;) {
        i = skip_white_space(s, i);
        if (i >= s.size()) return std::nullopt;
        char c = s[i];
        // The expected closer is tested before the other closing brackets, so "(a]" fails instead
        // of ending the list. Text that runs out before the closer fails as well.
        if (c == closer) {
            ++i;
            return items;
        }
        if (c == ')' || c == ']') return std::nullopt;
        auto d = read_at(s, i, depth);
        if (!d) return std::nullopt;
        items.push_back(std::move(*d));
    }
}

std::optional<Datum> read_at(std::string_view s, std::size_t& i, int depth) {
    // `i` is shared by the whole recursion and moves forward as text is consumed. After a failure
    // it may stand anywhere, so callers use it only on success.
    i = skip_white_space(s, i);
    if (i >= s.size()) return std::nullopt;
    char c = s[i];
    // Both bracket shapes give the same List, so the shape is lost and write_datum puts round
    // brackets around it.
    if (c == '(' || c == '[') {
        ++i;
        auto items = read_items(s, i, c == '(' ? ')' : ']', depth + 1);
        if (!items) return std::nullopt;
        return Datum{Datum::List{std::move(*items)}};
    }
    // Has to come before the atom loop, which would stop at the bracket and return "#" as a
    // symbol.
    if (c == '#' && i + 1 < s.size() && s[i + 1] == '(') {
        i += 2;
        auto items = read_items(s, i, ')', depth + 1);
        if (!items) return std::nullopt;
        return Datum{Datum::Vector{std::move(*items)}};
    }
    // The text between the bars is taken as it stands, with no escapes, which is why write_symbol
    // does not use bars for a name that contains one. Returning here also keeps `|#t|` a symbol
    // instead of a boolean.
    if (c == '|') {
        auto close = s.find('|', i + 1);
        if (close == std::string_view::npos) return std::nullopt;
        Datum d{Datum::Symbol{std::string(s.substr(i + 1, close - i - 1))}};
        i = close + 1;
        return d;
    }
    if (c == '"') {
        std::string text;
        ++i;
        for (;;) {
            if (i >= s.size()) return std::nullopt;
            char ch = s[i];
            if (ch == '"') {
                ++i;
                return Datum{Datum::String{std::move(text)}};
            }
            if (ch == '\\') {
                if (i + 1 >= s.size()) return std::nullopt;
                char e = s[i + 1];
                if (e == 'n') text += '\n', i += 2;
                else if (e == 't') text += '\t', i += 2;
                else {
                    // Any other escaped character stands for itself. Its full UTF-8 length is
                    // taken so that a character of several bytes is not split.
                    auto len = char_at(s, i + 1).second;
                    text.append(s.substr(i + 1, len));
                    i += 1 + len;
                }
                continue;
            }
            // Copying single bytes is enough: the quote and the backslash are ASCII and do not
            // occur inside a longer UTF-8 sequence.
            text += ch;
            ++i;
        }
    }
    std::string atom;
    while (i < s.size()) {
        auto [ch, len] = char_at(s, i);
        if (ends_atom(ch)) break;
        if (ch == '\\') {
            if (i + 1 >= s.size()) return std::nullopt;
            auto next = char_at(s, i + 1).second;
            atom.append(s.substr(i + 1, next));
            i += 1 + next;
            continue;
        }
        atom.append(s.substr(i, len));
        i += len;
    }
    // Happens when the position holds a character that ends an atom at once, such as a stray
    // closing bracket.
    if (atom.empty()) return std::nullopt;
    if (atom == "#t" || atom == "#true") return Datum{true};
    if (atom == "#f" || atom == "#false") return Datum{false};
    // Numbers are not told apart: `42` becomes a symbol with that name.
    return Datum{Datum::Symbol{std::move(atom)}};
}

// Appended rather than `"(" + text + ")"`: at -O3 g++ 12 reports a false
// -Wrestrict for a literal prepended to a string temporary.
std::string enclosed(std::string_view open, std::string_view text, std::string_view close) {
    std::string out;
    out.reserve(open.size() + text.size() + close.size());
    out.append(open).append(text).append(close);
    return out;
}

std::string_view bool_text(bool b) { return b ? "#t" : "#f"; }

// A symbol of the header's third line: a line feed in it (a file name or a
// hand-edited setting may hold one) would end that line and lose the whole
// header, so it is written as a space.
std::string header_symbol(std::string_view name) {
    std::string one_line(name);
    std::replace(one_line.begin(), one_line.end(), '\n', ' ');
    return write_symbol(one_line);
}

// Each teachpack is a datum's text; one typed into settings.json may be
// anything. Only one that reads as a single datum is written, and without
// a line feed, so that a bad entry cannot break the header it stands in.
std::string teachpack_list(const TeachingSettings& t) {
    std::string out = "(";
    bool first = true;
    for (const std::string& tp : t.teachpacks) {
        auto d = read_header_datum(tp);
        // White space may follow the datum, but nothing else: "(lib x)" is kept, while "a b"
        // leaves "b" unread and is skipped.
        if (!d || skip_white_space(tp, d->second) != tp.size()) continue;
        if (!first) out += ' ';
        first = false;
        // Writing the datum again, rather than copying its text, puts it in one form: "[a   b]"
        // becomes "(a b)". A line feed in a string is already escaped by then, but one in a symbol
        // is still raw, so it is replaced next.
        std::string one_line = write_datum(d->first);
        std::replace(one_line.begin(), one_line.end(), '\n', ' ');
        out += one_line;
    }
    out += ')';
    return out;
}

// These texts and level_from_reader have to agree. On reading, the first string loses its ending
// and the others are joined with "/", so the SdpBeginner text comes back as "beginner-reader" in
// "deinprogramm/sdp".
std::string_view reader_spec(Language lang) {
    switch (lang) {
        case Language::Beginner: return "(lib \"htdp-beginner-reader.ss\" \"lang\")";
        case Language::BeginnerAbbr: return "(lib \"htdp-beginner-abbr-reader.ss\" \"lang\")";
        case Language::Intermediate: return "(lib \"htdp-intermediate-reader.ss\" \"lang\")";
        case Language::IntermediateLambda: return "(lib \"htdp-intermediate-lambda-reader.ss\" \"lang\")";
        case Language::Advanced: return "(lib \"htdp-advanced-reader.ss\" \"lang\")";
        case Language::SdpBeginner: return "(lib \"beginner-reader.rkt\" \"deinprogramm\" \"sdp\")";
        case Language::SdpVanilla: return "(lib \"vanilla-reader.rkt\" \"deinprogramm\" \"sdp\")";
        case Language::SdpAdvanced: return "(lib \"advanced-reader.rkt\" \"deinprogramm\" \"sdp\")";
        default: return "";
    }
}

std::optional<Language> level_from_reader(std::string_view collection, std::string_view reader) {
    if (collection == "lang") {
        if (reader == "htdp-beginner-reader") return Language::Beginner;
        if (reader == "htdp-beginner-abbr-reader") return Language::BeginnerAbbr;
        if (reader == "htdp-intermediate-reader") return Language::Intermediate;
        if (reader == "htdp-intermediate-lambda-reader") return Language::IntermediateLambda;
        if (reader == "htdp-advanced-reader") return Language::Advanced;
    } else if (collection == "deinprogramm/sdp") {
        if (reader == "beginner-reader") return Language::SdpBeginner;
        if (reader == "vanilla-reader") return Language::SdpVanilla;
        if (reader == "advanced-reader") return Language::SdpAdvanced;
    }
    return std::nullopt;
}

// Finds the first entry of the form (key value ...) and skips items that are not lists or have
// fewer than two elements. The pointer leads into `list`, so it is valid only while that list
// lives unchanged.
const Datum* entry_value(const Datum::List& list, std::string_view key) {
    for (const auto& item : list.items) {
        auto* entry = std::get_if<Datum::List>(&item.value);
        if (!entry || entry->items.size() < 2) continue;
        auto* head = std::get_if<Datum::Symbol>(&entry->items[0].value);
        if (head && head->name == key) return &entry->items[1];
    }
    return nullptr;
}

// Searches by the written name, so reading accepts exactly what to_string produces. A value left
// out of the array passed in can be written but not read back.
template <class E, std::size_t N>
std::optional<E> enum_named(std::string_view name, const std::array<E, N>& all) {
    for (E e : all)
        if (to_string(e) == name) return e;
    return std::nullopt;
}

constexpr std::array<PrintingStyle, 5> all_printing = {PrintingStyle::Constructor, PrintingStyle::Quasiquote,
                                                       PrintingStyle::Write, PrintingStyle::TradWrite,
                                                       PrintingStyle::Print};
constexpr std::array<FractionStyle, 4> all_fraction = {FractionStyle::MixedFraction, FractionStyle::MixedFractionE,
                                                       FractionStyle::RepeatingDecimal,
                                                       FractionStyle::RepeatingDecimalE};
constexpr std::array<WritingStyle, 2> all_writing = {WritingStyle::Explicit, WritingStyle::Datum};

enum class Field { CaseSensitive, Printing, Fraction, Sharing, Newlines, Annotations, Tracing, Teachpacks, Tfe, Writing };

// The vector in the header has no keys, so a field is known by its position alone. The two
// families differ: index 6 is Tracing here but Writing in sdp_fields. Each list leaves out one
// field, Writing here and Tfe there. Reordering either one would misread existing files.
constexpr std::array<Field, 9> htdp_fields = {Field::CaseSensitive, Field::Printing, Field::Fraction,
                                              Field::Sharing,       Field::Newlines, Field::Annotations,
                                              Field::Tracing,       Field::Teachpacks, Field::Tfe};
constexpr std::array<Field, 9> sdp_fields = {Field::CaseSensitive, Field::Printing,    Field::Fraction,
                                             Field::Sharing,       Field::Newlines,    Field::Annotations,
                                             Field::Writing,       Field::Tracing,     Field::Teachpacks};

// A datum of the wrong type or an unknown name leaves the setting as it was, so one odd element
// does not spoil the rest of the header.
void apply_field(TeachingSettings& t, Field f, const Datum& d) {
    auto* b = std::get_if<bool>(&d.value);
    auto* sym = std::get_if<Datum::Symbol>(&d.value);
    switch (f) {
        case Field::CaseSensitive: if (b) t.case_sensitive = *b; break;
        case Field::Sharing: if (b) t.show_sharing = *b; break;
        case Field::Newlines: if (b) t.insert_newlines = *b; break;
        case Field::Tracing: if (b) t.tracing = *b; break;
        case Field::Tfe: if (b) t.true_false_empty_as_ids = *b; break;
        case Field::Annotations: if (sym) t.annotations = sym->name; break;
        case Field::Printing:
            if (sym)
                if (auto v = enum_named(sym->name, all_printing)) t.printing_style = *v;
            break;
        case Field::Fraction:
            if (sym)
                if (auto v = enum_named(sym->name, all_fraction)) t.fraction_style = *v;
            break;
        case Field::Writing:
            if (sym)
                if (auto v = enum_named(sym->name, all_writing)) t.writing_style = *v;
            break;
        case Field::Teachpacks: break;  // the list entry outside the vector holds them
    }
}

// The counterpart of apply_field: it gives the text of one vector element. What it returns has to
// read as a single datum, or the elements after it would shift.
std::string field_text(const TeachingSettings& t, Field f) {
    switch (f) {
        case Field::CaseSensitive: return std::string(bool_text(t.case_sensitive));
        case Field::Printing: return std::string(to_string(t.printing_style));
        case Field::Fraction: return std::string(to_string(t.fraction_style));
        case Field::Sharing: return std::string(bool_text(t.show_sharing));
        case Field::Newlines: return std::string(bool_text(t.insert_newlines));
        // Through symbol syntax on one line: `|a b|` must come back as one
        // element, and a line feed would end the header's third line.
        case Field::Annotations: return header_symbol(t.annotations);
        case Field::Tracing: return std::string(bool_text(t.tracing));
        case Field::Teachpacks: return teachpack_list(t);
        case Field::Tfe: return std::string(bool_text(t.true_false_empty_as_ids));
        case Field::Writing: return std::string(to_string(t.writing_style));
    }
    return {};
}

// The fields of a text without a header; the body is filled by the caller.
ParsedHeader no_header(std::string_view) { return {}; }

}  // namespace

// Returns the start of the line after a script line, or `at` itself when there is none. For
// "#!/bin/sh" and a line feed at offset 0 that is 10. The slash or space after "#!" is what sets
// it apart from the "#!name" form of a language line.
std::size_t script_line_end(std::string_view text, std::size_t at) {
    const std::string_view rest = text.substr(at);
    if (!(rest.starts_with("#!/") || rest.starts_with("#! "))) return at;
    // A backslash at the end of a line continues the comment on the next.
    std::size_t i = at;
    for (;;) {
        const std::size_t end = line_content_end(text, i, false);
        if (end >= text.size()) return end;
        // The backslash has to be the very last character before the line feed.
        const bool continued = end > at && text[end - 1] == '\\';
        i = end + 1;
        if (!continued) return i;
    }
}

// Skips white space, line comments, script lines and block comments until something else appears.
// That must be a language line with a name, otherwise the result is empty. The offsets returned
// are bytes in `text`, and the line break is not included.
std::optional<HashLangLine> hash_lang_line(std::string_view text) {
    std::size_t i = 0;
    for (;;) {
        i = skip_white_space(text, i);
        if (i >= text.size()) return std::nullopt;
        std::string_view rest = text.substr(i);
        if (rest.starts_with(";")) {
            const std::size_t end = line_content_end(text, i, false);
            if (end >= text.size()) return std::nullopt;
            i = end + 1;
            continue;
        }
        // An unchanged position means there was no script line. Without this test the loop would
        // not advance.
        if (const std::size_t after = script_line_end(text, i); after != i) {
            i = after;
            continue;
        }
        if (rest.starts_with("#|")) {
            // Block comments nest, so "#| a #| b |# c |#" takes the depth through 1, 2, 1 and 0,
            // and only the last marker closes it. The text starts with an opening marker, so depth
            // is at least 1 before the first decrease.
            std::size_t j = 0, depth = 0;
            bool closed = false;
            while (j + 1 < rest.size()) {
                if (rest[j] == '#' && rest[j + 1] == '|') {
                    ++depth;
                    j += 2;
                } else if (rest[j] == '|' && rest[j + 1] == '#') {
                    --depth;
                    j += 2;
                    if (depth == 0) {
                        closed = true;
                        break;
                    }
                } else {
                    ++j;
                }
            }
            if (!closed) return std::nullopt;
            // `j` already stands behind the closing marker, and the search goes on from there.
            i += j;
            continue;
        }
        const std::size_t end = line_content_end(text, i, true);
        std::string name;
        if (rest.starts_with("#lang")) {
            // A space or tab has to follow, so "#language" leaves the name empty and gives no
            // result.
            if (rest.size() > 5 && (rest[5] == ' ' || rest[5] == '\t')) name = trim(text.substr(i + 5, end - i - 5));
        } else if (rest.starts_with("#!")) {
            // Script lines were skipped above, so "#!" here is directly followed by the name, as
            // in "#!racket".
            name = trim(text.substr(i + 2, end - i - 2));
        }
        if (name.empty()) return std::nullopt;
        return HashLangLine{i, end, std::move(name)};
    }
}

std::optional<std::string> hash_lang_name(std::string_view text) {
    auto line = hash_lang_line(text);
    if (!line) return std::nullopt;
    return std::move(line->name);
}

// The name has to equal a listed one after trimming. "htdp/bsl" gives Beginner, but additional
// words on the line prevent a match.
std::optional<Language> level_from_lang_name(std::string_view name) {
    std::string n = trim(name);
    for (const auto& l : levels)
        for (auto candidate : l.lang_names)
            if (!candidate.empty() && candidate == n) return l.lang;
    return std::nullopt;
}

// A language other than Module is answered from the table and the text is ignored. For Module the
// text decides: "racket" without a language line, the table's path for a known teaching name, and
// otherwise the name on the line.
std::string module_path(Language lang, std::string_view text) {
    if (auto* l = info(lang)) return std::string(l->module_path);
    auto name = hash_lang_name(text);
    if (!name) return "racket";
    if (auto level = level_from_lang_name(*name)) return std::string(info(*level)->module_path);
    // The last word: a reader extension written before the language is passed over.
    std::u32string chars = utf8::decode(*name);
    // Cuts the last word out of the name: "at-exp racket" gives "racket".
    std::size_t end = chars.size();
    while (end > 0 && is_white_space(chars[end - 1])) --end;
    std::size_t start = end;
    while (start > 0 && !is_white_space(chars[start - 1])) --start;
    return utf8::encode(chars.substr(start, end - start));
}

// For a language chosen explicitly this is its id from the table. For Module it is "module", and
// only if the `#lang` line names a language whose row has a stepper id: "htdp/bsl" gives "module",
// while "htdp/asl" gives nothing.
std::optional<std::string> level_id(Language lang, std::string_view text) {
    if (auto* l = info(lang)) {
        if (!l->stepper_level) return std::nullopt;
        return std::string(*l->stepper_level);
    }
    auto name = hash_lang_name(text);
    if (!name) return std::nullopt;
    auto level = level_from_lang_name(*name);
    if (!level || !info(*level)->stepper_level) return std::nullopt;
    return "module";
}

// Chooses among three spellings that read_at turns back into the same name: bare when nothing is
// special, in bars as in `|a b|`, or with backslashes when the name itself holds a bar or a
// backslash. An empty name becomes `||`, since a bare one would vanish.
std::string write_symbol(std::string_view name) {
    std::u32string chars = utf8::decode(name);
    bool plain = !name.empty() && name[0] != '#' && !reads_as_number(name) && name != ".";
    bool bar_or_backslash = false;
    for (char32_t c : chars) {
        if (is_white_space(c) || symbol_special(c)) plain = false;
        if (c == '|' || c == '\\') bar_or_backslash = true;
    }
    if (plain) return std::string(name);
    if (bar_or_backslash) {
        std::string out;
        for (char32_t c : chars) {
            // The "#" is escaped too, so that it cannot start a vector or other special syntax
            // when the name is read back.
            if (is_white_space(c) || symbol_special(c) || c == '#') out += '\\';
            utf8::append(out, c);
        }
        return out;
    }
    return enclosed("|", name, "|");
}

// Nested lists and vectors come back here through join, so the output is as deep as the datum.
// Strings get quotes and escapes, so a line feed in one is written as two characters and the
// result stays on its line.
std::string write_datum(const Datum& d) {
    struct Writer {
        std::string operator()(const Datum::List& l) const { return enclosed("(", join(l.items), ")"); }
        std::string operator()(const Datum::Vector& v) const { return enclosed("#(", join(v.items), ")"); }
        std::string operator()(const Datum::String& s) const {
            std::string out = "\"";
            for (char c : s.text) {
                if (c == '\n') out += "\\n";
                else if (c == '"') out += "\\\"";
                else if (c == '\\') out += "\\\\";
                else out += c;
            }
            return out + "\"";
        }
        std::string operator()(const Datum::Symbol& s) const { return write_symbol(s.name); }
        std::string operator()(bool b) const { return std::string(bool_text(b)); }
        static std::string join(const std::vector<Datum>& items) {
            std::string out;
            for (std::size_t i = 0; i < items.size(); ++i) {
                if (i) out += ' ';
                out += write_datum(items[i]);
            }
            return out;
        }
    };
    return std::visit(Writer{}, d.value);
}

// The number returned is the byte offset just behind the datum. What follows is not looked at, so
// a caller that wants a single datum has to check the rest, while the header parser reads its
// second datum from there.
std::optional<std::pair<Datum, std::size_t>> read_header_datum(std::string_view text) {
    std::size_t i = 0;
    auto d = read_at(text, i, 0);
    if (!d) return std::nullopt;
    return std::pair{std::move(*d), i};
}

// Uses the file name without its last extension: "/x/a.b.rkt" gives "a.b". A path that ends in a
// slash has no file name and counts as unsaved.
std::string header_module_name(const std::optional<std::string>& path) {
    if (!path) return "unsaved";
    std::filesystem::path p(*path);
    if (!p.has_filename()) return "unsaved";
    // A line feed would end the header's third line early.
    std::string stem = utf8::encode(utf8::decode(p.stem().string()));
    std::replace(stem.begin(), stem.end(), '\n', ' ');
    return stem;
}

// Builds two comment lines and one `#reader` line, the shape that parse_header_lines looks for.
// The third line holds the reader, then a list of keyed entries ending with the settings vector.
// Languages outside the teaching range give no header.
std::optional<std::string> metadata_header(Language lang, std::string_view module_name,
                                           const TeachingSettings& t) {
    if (!is_teaching(lang)) return std::nullopt;
    bool sdp = is_deinprogramm(lang);
    std::string out;
    if (sdp) {
        out += ";; Die ersten drei Zeilen dieser Datei wurden von DrRacket eingef\u00fcgt. Sie enthalten Metadaten\n";
        out += ";; \u00fcber die Sprachebene dieser Datei in einer Form, die DrRacket verarbeiten kann.\n";
    } else {
        out += ";; The first three lines of this file were inserted by DrRacket. They record metadata\n";
        out += ";; about the language level of this file in a form that our tools can easily process.\n";
    }
    out += "#reader";
    out += reader_spec(lang);
    out += "((modname ";
    out += header_symbol(module_name);
    out += ") (read-case-sensitive ";
    out += bool_text(t.case_sensitive);
    // The teachpacks appear twice, here and inside the settings vector. Reading takes them from
    // this entry, and apply_field passes over the other.
    out += ") (teachpacks ";
    out += teachpack_list(t);
    out += sdp ? ") (deinprogramm-settings #(" : ") (htdp-settings #(";
    const auto& fields = sdp ? sdp_fields : htdp_fields;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i) out += ' ';
        out += field_text(t, fields[i]);
    }
    out += ")))\n";
    return out;
}

std::string with_metadata_header(Language lang, const TeachingSettings& settings,
                                 const std::optional<std::string>& path, std::string_view text) {
    return with_metadata_header_counted(lang, settings, path, text).first;
}

std::pair<std::string, std::size_t> with_metadata_header_counted(Language lang, const TeachingSettings& settings,
                                                                 const std::optional<std::string>& path,
                                                                 std::string_view text) {
    auto header = metadata_header(lang, header_module_name(path), settings);
    if (!header) return {std::string(text), 0};
    std::size_t count = utf8::count_chars(*header);
    return {*header + std::string(text), count};
}

namespace {

// Everything but the body, which every caller copies once from the text
// after the header: a large file is not copied twice.
ParsedHeader parse_header_lines(std::string_view text) {
    auto nl1 = text.find('\n');
    if (nl1 == std::string_view::npos) return no_header(text);
    auto nl2 = text.find('\n', nl1 + 1);
    if (nl2 == std::string_view::npos) return no_header(text);
    std::size_t line3_start = nl2 + 1;
    auto nl3 = text.find('\n', line3_start);
    // The third line may be the last of the file and lack a line feed. Otherwise the line feed
    // belongs to the header, so the body starts on a fresh line.
    std::size_t end = nl3 == std::string_view::npos ? text.size() : nl3 + 1;
    std::string_view line1 = text.substr(0, nl1);
    std::string_view line2 = text.substr(nl1 + 1, nl2 - nl1 - 1);
    std::string_view line3 = text.substr(line3_start, end - line3_start);
    if (line3.empty() || !line1.starts_with(";;") || !line2.starts_with(";;") || line3.size() < 7 ||
        !line3.starts_with("#reader"))
        return no_header(text);

    std::string_view after_reader = line3.substr(7);
    auto first = read_header_datum(after_reader);
    if (!first) return no_header(text);
    // Continues where the first datum stopped: the first names the reader, the second holds the
    // entries.
    auto second = read_header_datum(after_reader.substr(first->second));
    if (!second) return no_header(text);

    auto* reader = std::get_if<Datum::List>(&first->first.value);
    if (!reader || reader->items.empty()) return no_header(text);
    auto* lib = std::get_if<Datum::Symbol>(&reader->items[0].value);
    if (!lib || lib->name != "lib") return no_header(text);
    std::vector<std::string> strings;
    for (const auto& item : reader->items)
        if (auto* s = std::get_if<Datum::String>(&item.value)) strings.push_back(s->text);
    if (strings.empty()) return no_header(text);
    // A view into `strings`, so that vector must stay unchanged until the level is looked up. The
    // endings are dropped because the lookup names have none.
    std::string_view file = strings[0];
    while (file.ends_with(".ss")) file.remove_suffix(3);
    while (file.ends_with(".rkt")) file.remove_suffix(4);
    std::string collection;
    for (std::size_t i = 1; i < strings.size(); ++i) {
        if (i > 1) collection += '/';
        collection += strings[i];
    }
    auto level = level_from_reader(collection, file);
    // A reader that is not in the table means no header at all, so the three lines stay part of
    // the body.
    if (!level) return no_header(text);

    auto* entries = std::get_if<Datum::List>(&second->first.value);
    if (!entries) return no_header(text);

    ParsedHeader p;
    p.language = *level;
    // Starts from the language's defaults, so an entry that is missing or of the wrong type leaves
    // a usable value. The vector is applied last, and its first element overrides
    // read-case-sensitive when both are booleans.
    p.settings = TeachingSettings::for_language(*level);
    if (auto* v = entry_value(*entries, "read-case-sensitive"))
        if (auto* b = std::get_if<bool>(&v->value)) p.settings.case_sensitive = *b;
    if (auto* v = entry_value(*entries, "teachpacks")) {
        if (auto* list = std::get_if<Datum::List>(&v->value)) {
            p.settings.teachpacks.clear();
            // Stored as datum text, the form in which teachpack_list expects them when the header
            // is written again.
            for (const auto& tp : list->items) p.settings.teachpacks.push_back(write_datum(tp));
        }
    }
    bool sdp = is_deinprogramm(*level);
    if (auto* v = entry_value(*entries, sdp ? "deinprogramm-settings" : "htdp-settings")) {
        if (auto* vec = std::get_if<Datum::Vector>(&v->value)) {
            const auto& fields = sdp ? sdp_fields : htdp_fields;
            // A short vector leaves the remaining fields alone, and elements past the ninth are
            // ignored.
            for (std::size_t i = 0; i < fields.size() && i < vec->items.size(); ++i)
                apply_field(p.settings, fields[i], vec->items[i]);
        }
    }
    // Set only once everything has been recognised. An empty header is how callers learn that none
    // was found.
    p.header = std::string(text.substr(0, end));
    return p;
}

}  // namespace

ParsedHeader parse_metadata_header(std::string_view text) {
    ParsedHeader p = parse_header_lines(text);
    // The header and the body together are exactly the input text, whether or not a header was
    // recognised.
    p.body = std::string(text.substr(p.header.size()));
    return p;
}

// The order of precedence is the metadata header, then a `#lang` line, then the memory for this
// path. The memory is asked last because what the text says about itself is more current than a
// stored entry.
DetectedLanguage detect_document_language(const LangMemory& memory, const std::optional<std::string>& path,
                                          std::string_view text) {
    DetectedLanguage out;
    ParsedHeader parsed = parse_header_lines(text);
    out.body = std::string(text.substr(parsed.header.size()));
    if (!parsed.header.empty()) {
        out.language = parsed.language;
        out.settings = std::move(parsed.settings);
    } else {
        if (!hash_lang_name(text) && path) {
            auto it = memory.files.find(*path);
            if (it != memory.files.end()) {
                auto remembered = language::from_id(it->second);
                // An unknown id, or the one for Module, is ignored and leaves the result as if
                // nothing had been remembered.
                if (remembered && *remembered != Language::Module) {
                    out.language = *remembered;
                    out.settings = TeachingSettings::for_language(*remembered);
                }
            }
        }
    }
    // Needs the final language, so it comes after both branches. Without a header the body is the
    // whole text, so a `#lang` line is still seen here.
    out.level_id = level_id(out.language, out.body);
    return out;
}

}  // namespace nv::lang
