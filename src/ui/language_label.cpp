/*
 * Picks the text and glyph that stand for a document's language. Both functions switch on
 * doc.language first, and only Language::Module falls through to the `#lang` name, read anew from
 * the head of the buffer on each call.
 */
#include "ui/language_label.h"

#include "kit/icons.h"
#include "racket/metadata_header.h"

namespace nv::racket_ui {

namespace {

constexpr std::uint64_t kHeadChars = 400;
constexpr char32_t kTeachingGlyph = icons::kTeaching, kCodeGlyph = icons::kCode;

// The language of the `#lang` (or `#!`) line within the first 400
// characters, read as everything else reads it; empty for none.
std::string lang_line_name(const OpenDocument& doc) {
    return lang::hash_lang_name(doc.editor.document.buffer.head_text(kHeadChars)).value_or("");
}

}  // namespace

std::string language_short_label(const OpenDocument& doc) {
    // Without a default case, compilers can warn when a new language is not handled here.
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
    std::string name = lang_line_name(doc);
    return name.empty() ? std::string("Racket") : "#lang " + name;
}

char32_t language_icon(const OpenDocument& doc) {
    switch (doc.language) {
        case Language::R5rs:
        case Language::PrettyBig: return kCodeGlyph;
        case Language::Module: break;
        // Any language not named above gets the teaching glyph, so a new one of another kind needs
        // its own case.
        default: return kTeachingGlyph;
    }
    std::string name = lang_line_name(doc);
    // "htdp/bsl" gives the teaching glyph; "racket/base" and an empty name give the code glyph.
    return name.starts_with("htdp/") || name.starts_with("deinprogramm/") ? kTeachingGlyph : kCodeGlyph;
}

}  // namespace nv::racket_ui
