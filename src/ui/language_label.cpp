#include "ui/language_label.h"

#include "kit/icons.h"
#include "util/utf8.h"

namespace nv::racket_ui {

namespace {

constexpr std::size_t kHeadChars = 400;
constexpr char32_t kTeachingGlyph = icons::kTeaching, kCodeGlyph = icons::kCode;

bool is_space(char32_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::u32string head_of(const OpenDocument& doc) { return doc.editor.document.char_reader().substr(0, kHeadChars); }

}  // namespace

std::string hash_lang_name(std::u32string_view head) {
    constexpr std::u32string_view kLang = U"#lang";
    for (std::size_t at = head.find(kLang); at != std::u32string_view::npos; at = head.find(kLang, at + 1)) {
        std::size_t p = at + kLang.size();
        if (p >= head.size() || (head[p] != ' ' && head[p] != '\t')) continue;
        while (p < head.size() && (head[p] == ' ' || head[p] == '\t')) ++p;
        std::size_t end = p;
        while (end < head.size() && !is_space(head[end])) ++end;
        if (end > p) return utf8::encode(head.substr(p, end - p));
    }
    return {};
}

std::string language_short_label(const OpenDocument& doc) {
    switch (doc.language) {
        case Language::Beginner: return "BSL";
        case Language::BeginnerAbbr: return "BSL+";
        case Language::Intermediate: return "ISL";
        case Language::IntermediateLambda: return "ISL+";
        case Language::Advanced: return "ASL";
        case Language::SdpBeginner: return "SDP Anfänger";
        case Language::SdpVanilla: return "SDP";
        case Language::SdpAdvanced: return "SDP fortgeschritten";
        case Language::R5rs: return "R5RS";
        case Language::PrettyBig: return "Pretty Big";
        case Language::Module: break;
    }
    std::string name = hash_lang_name(head_of(doc));
    return name.empty() ? std::string("Racket") : "#lang " + name;
}

char32_t language_icon(const OpenDocument& doc) {
    switch (doc.language) {
        case Language::R5rs:
        case Language::PrettyBig: return kCodeGlyph;
        case Language::Module: break;
        default: return kTeachingGlyph;
    }
    std::string name = hash_lang_name(head_of(doc));
    return name.starts_with("htdp/") || name.starts_with("deinprogramm/") ? kTeachingGlyph : kCodeGlyph;
}

}  // namespace nv::racket_ui
