// The metadata header of teaching-language files: reading any text, and a
// header written for a language and its settings reading back as them.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "racket/metadata_header.h"
#include "util/utf8.h"

using namespace nv;

namespace {

constexpr Language kTeaching[] = {Language::Beginner,    Language::BeginnerAbbr, Language::Intermediate,
                                  Language::IntermediateLambda, Language::Advanced, Language::SdpBeginner,
                                  Language::SdpVanilla,  Language::SdpAdvanced};

std::vector<std::string_view> split(std::string_view s, char sep) {
    std::vector<std::string_view> out;
    for (;;) {
        const auto at = s.find(sep);
        out.push_back(s.substr(0, at));
        if (at == std::string_view::npos) return out;
        s.remove_prefix(at + 1);
    }
}

// Written for `lang` and `settings` with `body` after it, the text reads
// back as the same language, settings and body.
void check_round_trip(Language lang, const TeachingSettings& settings, const std::optional<std::string>& path,
                      std::string_view body) {
    const auto [text, chars] = lang::with_metadata_header_counted(lang, settings, path, body);
    const ParsedHeader back = lang::parse_metadata_header(text);
    NV_FUZZ_CHECK(!back.header.empty(), "a written header does not read as one: " + fuzz::excerpt(text, 2000));
    NV_FUZZ_CHECK(back.language == lang, "the header's language changed: " + fuzz::excerpt(back.header, 400));
    NV_FUZZ_CHECK(back.settings == settings, "the header's settings changed: " + fuzz::excerpt(back.header, 400));
    NV_FUZZ_CHECK(back.body == body, "the body changed after a header");
    NV_FUZZ_CHECK(chars == utf8::count_chars(back.header), "the header's counted length is wrong");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::as_text(data, size);

    // Any text: the header read is a prefix, and what it read writes back.
    const ParsedHeader parsed = lang::parse_metadata_header(text);
    NV_FUZZ_CHECK(parsed.header + parsed.body == text, "header and body are not the text");
    if (!parsed.header.empty() && utf8::valid(text))
        check_round_trip(parsed.language, parsed.settings, std::string("/tmp/x.rkt"), parsed.body);
    (void)lang::detect_document_language({}, std::string("/tmp/x.rkt"), text);
    (void)lang::hash_lang_name(text);

    // One datum read, written and read again is the same datum (names and
    // strings that are not UTF-8 are written repaired).
    if (auto d = utf8::valid(text) ? lang::read_header_datum(text) : std::nullopt) {
        NV_FUZZ_CHECK(d->second <= text.size(), "a datum consumed more than the text");
        const std::string written = lang::write_datum(d->first);
        auto again = lang::read_header_datum(written);
        NV_FUZZ_CHECK(again && again->first == d->first && again->second == written.size(),
                      "a datum does not read back: " + fuzz::excerpt(written));
    }

    // Settings made from the input: the first bytes choose the language and
    // the switches, then '\0'-separated parts give the file's name, the
    // annotations and teachpacks (each a datum as the reader gives them).
    if (size < 3 || !utf8::valid(text)) return 0;
    const Language lang = kTeaching[data[0] % std::size(kTeaching)];
    TeachingSettings s = TeachingSettings::for_language(lang);
    s.case_sensitive = data[1] & 1;
    s.show_sharing = data[1] & 2;
    s.insert_newlines = data[1] & 4;
    s.tracing = data[1] & 8;
    // The one switch the German levels do not record stays at its default.
    if (lang < Language::SdpBeginner) s.true_false_empty_as_ids = data[1] & 16;
    else s.writing_style = (data[1] & 16) ? WritingStyle::Datum : WritingStyle::Explicit;
    s.printing_style = static_cast<PrintingStyle>(data[2] % 5);
    s.fraction_style = static_cast<FractionStyle>((data[2] / 5) % 4);
    const auto parts = split(text.substr(3), '\0');
    std::optional<std::string> path;
    if (parts.size() > 0 && !parts[0].empty()) path = "/tmp/" + std::string(parts[0]) + ".rkt";
    if (parts.size() > 1) {
        // A line feed cannot stand in the header's line; it is written as
        // a space.
        s.annotations = std::string(parts[1]);
        std::replace(s.annotations.begin(), s.annotations.end(), '\n', ' ');
    }
    s.teachpacks.clear();
    for (std::size_t i = 2; i < parts.size(); ++i) {
        std::string part(parts[i]);
        std::replace(part.begin(), part.end(), '\n', ' ');
        if (auto d = lang::read_header_datum(part)) s.teachpacks.push_back(lang::write_datum(d->first));
    }
    check_round_trip(lang, s, path, "(+ 1 2)\n");
    return 0;
}
