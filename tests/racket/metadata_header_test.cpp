/*
 * Checks how a program's language is read from its text and written into it, either as a `#lang`
 * line or as DrRacket's header of two fixed comment lines and one `#reader` line. Most header
 * tests write settings, parse the result and compare language, settings and body, so writer and
 * reader must change together. Many count line feeds, because names and settings that hold free
 * text must not stretch the header past three lines. The datum reader and writer below both
 * directions are tested on their own, and the last test shows which source of the language wins.
 */
#include "racket/metadata_header.h"

#include <algorithm>

#include <gtest/gtest.h>

#include <algorithm>

#include "util/utf8.h"

namespace nv {
namespace {

// These two lines must match byte for byte, line feeds included: they serve as expected output and
// as the start of texts to parse. The SDP levels have other comment lines.
constexpr std::string_view kHtdp1 =
    ";; The first three lines of this file were inserted by DrRacket. They record metadata\n";
constexpr std::string_view kHtdp2 =
    ";; about the language level of this file in a form that our tools can easily process.\n";

// Blanks, line comments and nested block comments may come before the language line. Code, an
// unclosed block comment or a `#;` datum comment ends the search without a name. `#lang` needs a
// blank behind it, and the name is the trimmed rest of the line, so `at-exp racket/base` stays
// whole.
TEST(HashLang, NameOfTheLangLine) {
    struct Case {
        std::string_view text;
        std::optional<std::string> name;
    };
    // In the script lines, a backslash directly before LF continues the comment, which swallows
    // `#lang fake`. With CRLF the backslash stands before the CR and continues nothing, so the
    // next line counts.
    const Case cases[] = {
        {"  ; comment\n#lang racket/base\n", "racket/base"},
        {"#| outer #| inner |# still |#\n#lang htdp/bsl\n(+ 1 2)", "htdp/bsl"},
        {"#| never closed #lang racket", std::nullopt},
        {"#langracket\n", std::nullopt},
        {"(define x 1)\n#lang racket\n", std::nullopt},
        {"#lang\tracket\n", "racket"},
        {"#!racket\n", "racket"},
        {"#lang racket\r\n(x)", "racket"},
        {"#lang at-exp racket/base\n", "at-exp racket/base"},
        {"#lang   \n", std::nullopt},
        {"; only a comment", std::nullopt},
        {"#;(x)\n#lang racket", std::nullopt},
        {"\u00a0\u3000#lang racket \u2003\n", "racket"},
        // A `#lang` line ends at CR as at LF; a comment, as for Racket's
        // reader, only at LF.
        {"#lang racket\r(define (f x)\r(+ x 1))\r", "racket"},
        {";; notes\r#lang racket/base\r(x)", std::nullopt},
        {";; notes\r\n#lang racket/base\r(x)", "racket/base"},
        // A script line is a comment to the reader; `#!name` names a language.
        {"#!/usr/bin/env racket\n#lang racket/base\n(x)", "racket/base"},
        {"#! /usr/bin/racket\r\n;; c\r\n#lang racket\r\n", "racket"},
        {"#!/bin/sh \\\r\n#lang racket\r\n", "racket"},
        {"#!/bin/sh \\\n#lang fake\n#lang racket\n", "racket"},
        {"#!/usr/bin/env racket\n(x)", std::nullopt},
        {"#!racket/base\n", "racket/base"},
    };
    for (const auto& c : cases) EXPECT_EQ(lang::hash_lang_name(c.text), c.name) << c.text;

    // Offsets are bytes. The comment and its LF take 5, and `#lang racket` with its trailing blank
    // takes 13, so the line ends at 18, before the CR.
    const auto line = lang::hash_lang_line(";; c\n#lang racket \r\n(x)");
    ASSERT_TRUE(line);
    EXPECT_EQ(line->start, 5u);
    EXPECT_EQ(line->end, 18u);
    // The end lies behind the line break: 21 bytes of text plus CR and LF give 23. Without a break
    // it is the end of the text, and 0 means that there is no script line.
    EXPECT_EQ(lang::script_line_end("#!/usr/bin/env racket\r\n#lang racket"), 23u);
    EXPECT_EQ(lang::script_line_end("#!racket\n"), 0u);
    EXPECT_EQ(lang::script_line_end("#!/usr/bin/env racket"), 21u);
}

TEST(HashLang, ModulePathsAndStepperLevels) {
    // A text without a language line falls back to `racket`. Short names such as `htdp/isl+` are
    // mapped to the module behind them, and the `at-exp` prefix is dropped.
    EXPECT_EQ(lang::module_path(Language::Module, "(x)"), "racket");
    EXPECT_EQ(lang::module_path(Language::Module, "#lang htdp/isl+\n"), "lang/htdp-intermediate-lambda");
    EXPECT_EQ(lang::module_path(Language::Module, "#lang deinprogramm/sdp\n"), "deinprogramm/sdp/vanilla");
    EXPECT_EQ(lang::module_path(Language::Module, "#lang at-exp racket/base\n"), "racket/base");
    EXPECT_EQ(lang::module_path(Language::PrettyBig, ""), "lang/plt-pretty-big");
    // The advanced level has no id, whether it is named in the text or chosen as the language.
    // `htdp/bsl` has one, but it is `module` and not the beginner's.
    EXPECT_EQ(lang::level_id(Language::Module, "#lang htdp/asl\n"), std::nullopt);
    EXPECT_EQ(lang::level_id(Language::Module, "#lang htdp/bsl\n"), "module");
    EXPECT_EQ(lang::level_id(Language::SdpVanilla, ""), "sdp-vanilla");
    for (Language l : {Language::Advanced, Language::SdpAdvanced, Language::R5rs, Language::PrettyBig})
        EXPECT_EQ(lang::level_id(l, ""), std::nullopt);
}

TEST(MetadataHeader, BeginnerHeaderIsExactAndReadsBack) {
    auto header = lang::metadata_header(Language::Beginner, "hello", TeachingSettings::for_language(Language::Beginner));
    ASSERT_TRUE(header);
    // The vector holds nine fields by position, from `case_sensitive` to
    // `true_false_empty_as_ids`; `writing_style` has no place in it. Case sensitivity and
    // teachpacks are written twice, as entries of their own and inside the vector.
    std::string expected = std::string(kHtdp1) + std::string(kHtdp2) +
                           "#reader(lib \"htdp-beginner-reader.ss\" \"lang\")((modname hello) (read-case-sensitive "
                           "#t) (teachpacks ()) (htdp-settings #(#t constructor repeating-decimal #f #t none #f () "
                           "#f)))\n";
    EXPECT_EQ(*header, expected);
    auto parsed = lang::parse_metadata_header(*header + "(+ 1 2)\n");
    EXPECT_EQ(parsed.language, Language::Beginner);
    EXPECT_EQ(parsed.settings, TeachingSettings::for_language(Language::Beginner));
    EXPECT_EQ(parsed.header, expected);
    EXPECT_EQ(parsed.body, "(+ 1 2)\n");
}

TEST(MetadataHeader, SdpBeginnerThirdLineAndCharacterCount) {
    auto [text, count] = lang::with_metadata_header_counted(
        Language::SdpBeginner, TeachingSettings::for_language(Language::SdpBeginner), "/p/x.rkt", "body");
    auto third_start = text.find("#reader");
    ASSERT_NE(third_start, std::string::npos);
    // The SDP vector has another layout: `writing_style` follows the annotations, teachpacks come
    // last and `true_false_empty_as_ids` is missing. Reading it with the other layout would shift
    // the later fields.
    EXPECT_EQ(text.substr(third_start),
              "#reader(lib \"beginner-reader.rkt\" \"deinprogramm\" \"sdp\")((modname x) (read-case-sensitive #f) "
              "(teachpacks ()) (deinprogramm-settings #(#f write repeating-decimal #f #t none explicit #f ())))\nbody");
    // The 4 is the length of "body".
    std::size_t header_bytes = text.size() - 4;
    EXPECT_LT(count, header_bytes);  // "ü" is two bytes, one character
    EXPECT_EQ(count, utf8::count_chars(text.substr(0, header_bytes)));
    // Languages without a metadata header give the body back unchanged and a count of 0.
    EXPECT_EQ(lang::with_metadata_header(Language::Module, {}, "/p/x.rkt", "body"), "body");
    EXPECT_EQ(lang::with_metadata_header_counted(Language::R5rs, {}, std::nullopt, "b").second, 0u);
}

TEST(MetadataHeader, EveryLevelRoundTripsItsFields) {
    // Counts on the enumerators 1 to 8 being the teaching levels, with the SDP ones from 6 on.
    // Reordering `Language` breaks this loop.
    for (int i = 1; i <= 8; ++i) {
        auto level = static_cast<Language>(i);
        TeachingSettings t = TeachingSettings::for_language(level);
        // Flipped against the level's own default, so a reader that ignores the field cannot pass
        // by luck.
        t.case_sensitive = !t.case_sensitive;
        t.printing_style = PrintingStyle::TradWrite;
        t.fraction_style = FractionStyle::MixedFractionE;
        t.show_sharing = true;
        t.insert_newlines = false;
        t.annotations = "some-symbol";
        t.tracing = true;
        // Strings with blanks and nested lists must come back with the same text, since teachpacks
        // are kept as strings.
        t.teachpacks = {"(lib \"image.rkt\" \"teachpack\" \"2htdp\")", "(planet \"a b\" (\"x\" y))"};
        // Each kind of level gets a change in the one field that only its own vector can hold.
        bool sdp = i >= 6;
        if (sdp) t.writing_style = WritingStyle::Datum;
        else t.true_false_empty_as_ids = true;
        auto text = lang::with_metadata_header(level, t, "/home/u/prog.rkt", "(x)\n");
        auto parsed = lang::parse_metadata_header(text);
        EXPECT_EQ(parsed.language, level) << i;
        EXPECT_EQ(parsed.body, "(x)\n") << i;
        // The fields a header does not hold come back as the level's defaults.
        TeachingSettings expected = t;
        if (sdp) expected.true_false_empty_as_ids = TeachingSettings::for_language(level).true_false_empty_as_ids;
        else expected.writing_style = TeachingSettings::for_language(level).writing_style;
        EXPECT_EQ(parsed.settings, expected) << i;
    }
}

// A file name or a hand-edited annotations setting can hold any text; the
// header must stay three lines and read back.
TEST(MetadataHeader, SymbolsWithSpacesAndLineBreaksKeepTheHeaderReadable) {
    struct Case {
        std::string path, annotations, read_back;
    };
    // A line feed comes back as a space while a carriage return survives. `#t` must be written in
    // a way that reads as a symbol, because bare it would be a boolean.
    const Case cases[] = {
        {"/d/two\nlines.rkt", "none", "none"},
        {"/d/a.rkt", "two words", "two words"},
        {"/d/a.rkt", "", ""},
        {"/d/a.rkt", "line\nfeed\r", "line feed\r"},
        {"/d/a.rkt", "#t", "#t"},
    };
    for (const auto& c : cases) {
        TeachingSettings t = TeachingSettings::for_language(Language::Intermediate);
        t.annotations = c.annotations;
        const std::string text = lang::with_metadata_header(Language::Intermediate, t, c.path, "(x)\n");
        // Three line feeds belong to the header and one to the body.
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 4) << c.path;
        const auto parsed = lang::parse_metadata_header(text);
        EXPECT_EQ(parsed.language, Language::Intermediate) << c.path << " " << c.annotations;
        EXPECT_EQ(parsed.settings.annotations, c.read_back);
        EXPECT_EQ(parsed.body, "(x)\n");
    }
    // Teachpacks typed into settings.json: what is not one datum is left
    // out, and a line feed inside one is written as a space.
    TeachingSettings t = TeachingSettings::for_language(Language::Beginner);
    // Assigning the field goes around `deserialize`, which would refuse some of these entries, so
    // the writer has to filter for itself. `)` is no datum and `a b` is two; the blanks around the
    // last entry are trimmed.
    t.teachpacks = {")", "a b", "(lib \"x.rkt\")", "|two\nlines|", "  (lib \"y.rkt\")  "};
    const std::string text = lang::with_metadata_header(Language::Beginner, t, "/d/a.rkt", "");
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3) << text;
    const auto parsed = lang::parse_metadata_header(text);
    EXPECT_EQ(parsed.language, Language::Beginner) << text;
    EXPECT_EQ(parsed.settings.teachpacks,
              (std::vector<std::string>{"(lib \"x.rkt\")", "|two lines|", "(lib \"y.rkt\")"}));
}

TEST(MetadataHeader, ModuleNames) {
    struct Case {
        std::optional<std::string> path;
        std::string written;
    };
    // The name ends at the last dot, but a leading dot is part of it, so `.rkt` stays whole. Bars
    // go around what would otherwise read as something else, such as `1` or `#x`, or break at a
    // blank. A name that itself holds a bar is escaped with backslashes instead. `1e5x` is no
    // number and stays bare.
    const Case cases[] = {
        {std::nullopt, "unsaved"},
        {"/d/", "unsaved"},
        {"/d/a.b.rkt", "a.b"},
        {"/d/my file.rkt", "|my file|"},
        {"/d/1.rkt", "|1|"},
        {"/d/a|b.rkt", "a\\|b"},
        {"/d/a|b c.rkt", "a\\|b\\ c"},
        {"/d/.rkt", ".rkt"},
        {"/d/#x.rkt", "|#x|"},
        {"/d/inf.rkt", "|inf|"},
        {"/d/1e5x.rkt", "1e5x"},
        {"/d/a\nb.rkt", "|a b|"},
    };
    for (const auto& c : cases) EXPECT_EQ(lang::write_symbol(lang::header_module_name(c.path)), c.written);
    // An empty symbol would leave no trace without its bars, and a lone dot is pair syntax to
    // Racket's reader.
    EXPECT_EQ(lang::write_symbol(""), "||");
    EXPECT_EQ(lang::write_symbol("."), "|.|");
}

TEST(MetadataHeader, AnnotationsAndStemsKeepTheThirdLineWhole) {
    TeachingSettings t;
    t.annotations = "a b";
    // `tracing` stands behind the annotations in both vector layouts. If `a b` were written as two
    // elements, this value would move to the wrong position and be lost.
    t.tracing = true;
    t.true_false_empty_as_ids = true;
    // One level for each of the two header kinds.
    for (Language level : {Language::Intermediate, Language::SdpVanilla}) {
        auto text = lang::with_metadata_header(level, t, "/d/x\ny.rkt", "(+ 1 2)\n");
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 4);
        EXPECT_NE(text.find("(modname |x y|)"), std::string::npos);
        EXPECT_NE(text.find(" |a b| "), std::string::npos);
        auto parsed = lang::parse_metadata_header(text);
        EXPECT_EQ(parsed.language, level);
        EXPECT_EQ(parsed.settings.annotations, "a b");
        EXPECT_TRUE(parsed.settings.tracing);
        EXPECT_EQ(parsed.body, "(+ 1 2)\n");
    }
}

TEST(MetadataHeader, ReaderAcceptsBothExtensionsAndAppliesEntriesInOrder) {
    std::string head = std::string(kHtdp1) + std::string(kHtdp2);
    // ".rkt" instead of ".ss"; no htdp-settings: the level's defaults with the
    // separate entries applied.
    auto p = lang::parse_metadata_header(
        head + "#reader(lib \"htdp-advanced-reader.rkt\" \"lang\")((modname m) (read-case-sensitive #f) "
               "(teachpacks ((lib \"image.rkt\" \"teachpack\" \"2htdp\"))))\n(y)");
    EXPECT_EQ(p.language, Language::Advanced);
    TeachingSettings expected = TeachingSettings::for_language(Language::Advanced);
    expected.case_sensitive = false;
    expected.teachpacks = {"(lib \"image.rkt\" \"teachpack\" \"2htdp\")"};
    EXPECT_EQ(p.settings, expected);
    EXPECT_EQ(p.body, "(y)");

    // A short vector sets only its fields and wins over read-case-sensitive;
    // elements of the wrong kind leave theirs alone.
    p = lang::parse_metadata_header(
        head + "#reader(lib \"htdp-beginner-reader.ss\" \"lang\")((read-case-sensitive #t) "
               "(htdp-settings #(#f nonsense mixed-fraction \"str\")))");
    EXPECT_EQ(p.language, Language::Beginner);
    expected = TeachingSettings::for_language(Language::Beginner);
    // Position 0 holds `#f` and overrides the `#t` of the separate entry; position 2 sets the
    // fraction style. `nonsense` is no printing style and a string is no boolean, so positions 1
    // and 3 keep the defaults.
    expected.case_sensitive = false;
    expected.fraction_style = FractionStyle::MixedFraction;
    EXPECT_EQ(p.settings, expected);
    // The text stops right after the datum, so a header needs no final line feed and leaves an
    // empty body.
    EXPECT_EQ(p.body, "");
    EXPECT_FALSE(p.header.empty());
}

TEST(MetadataHeader, MalformedHeadersAreNoHeader) {
    std::string head = std::string(kHtdp1) + std::string(kHtdp2);
    // Both comment lines must be present and exact, the reader name known and the brackets
    // matched. The settings must be a list that starts on the same line as `#reader`.
    const std::string texts[] = {
        "; single\n" + std::string(kHtdp2) + "#reader(lib \"htdp-beginner-reader.ss\" \"lang\")(())\n",
        head,
        head + "#reade\n",
        head + "#reader(lib \"nope-reader.ss\" \"lang\")(())\n",
        head + "#reader(lib \"htdp-beginner-reader.ss\" \"lang\")#(x)\n",
        head + "#reader(lib \"htdp-beginner-reader.ss\" \"lang\"]((x))\n",
        head + "#reader(lib \"htdp-beginner-reader.ss\" \"lang\")\n((modname x))\n",
        head + "#reader(notlib \"htdp-beginner-reader.ss\" \"lang\")(())\n",
        std::string(kHtdp1) + "#reader(lib \"htdp-beginner-reader.ss\" \"lang\")(())",
        // Nesting past any real header's used to exhaust the stack.
        head + "#reader" + std::string(30'000, '('),
        head + "#reader" + std::string(1'000'000, '('),
        head + "#reader(lib \"htdp-beginner-reader.ss\" \"lang\")" + std::string(1'000'000, '[') +
            std::string(1'000'000, ']') + "\n",
        [&] {
            // The opener is two characters long, so the string constructor that repeats one
            // character cannot build it. Vectors must meet the nesting limit as lists do.
            std::string vectors = head + "#reader(lib \"htdp-beginner-reader.ss\" \"lang\")";
            for (int i = 0; i < 1'000'000; ++i) vectors += "#(";
            return vectors + "\n";
        }(),
    };
    for (const auto& t : texts) {
        // A refused header is not an error: the whole text becomes the body, so nothing of the
        // document is lost, and the language falls back to `Module`.
        auto p = lang::parse_metadata_header(t);
        EXPECT_EQ(p.language, Language::Module) << t;
        EXPECT_TRUE(p.header.empty()) << t;
        EXPECT_EQ(p.body, t);
        EXPECT_EQ(p.settings, TeachingSettings{});
    }
}

TEST(MetadataHeader, DatumReaderAndWriter) {
    auto r = lang::read_header_datum("  (a \"s\\n\\\"q\" |b c| #t #false [x] #(1 y)) tail");
    ASSERT_TRUE(r);
    // The second value is the number of bytes used. It includes the leading blanks and stops
    // before ` tail`.
    EXPECT_EQ(r->second, std::string_view("  (a \"s\\n\\\"q\" |b c| #t #false [x] #(1 y))").size());
    // Writing does not restore the original spelling: `#false` becomes `#f` and square brackets
    // become round ones. The number 1 is read as a symbol, which is why it comes back in bars.
    EXPECT_EQ(lang::write_datum(r->first), "(a \"s\\n\\\"q\" |b c| #t #f (x) #(|1| y))");
    // Blank text, an open list, string or bar, a backslash with nothing behind it and a stray
    // closer all give no datum.
    EXPECT_FALSE(lang::read_header_datum("   "));
    EXPECT_FALSE(lang::read_header_datum("(a"));
    EXPECT_FALSE(lang::read_header_datum("\"open"));
    EXPECT_FALSE(lang::read_header_datum("|open"));
    EXPECT_FALSE(lang::read_header_datum("a\\"));
    EXPECT_FALSE(lang::read_header_datum(")"));
    // Deep but shallow enough for a teachpack is still read.
    const std::string deep = std::string(500, '(') + "x" + std::string(500, ')');
    // 500 levels must be read and a million refused, so the nesting limit may lie anywhere
    // between.
    ASSERT_TRUE(lang::read_header_datum(deep));
    EXPECT_EQ(lang::write_datum(lang::read_header_datum(deep)->first), deep);
    EXPECT_FALSE(lang::read_header_datum(std::string(1'000'000, '(') + std::string(1'000'000, ')')));
    auto escaped = lang::read_header_datum("a\\ b");
    ASSERT_TRUE(escaped);
    EXPECT_EQ(escaped->first, Datum{Datum::Symbol{"a b"}});
}

TEST(LanguageDetection, HeaderThenLangLineThenMemory) {
    LangMemory memory;
    // The first two files are remembered as `r5rs` although their texts say otherwise, so a memory
    // consulted too early would show.
    memory.files["/p/h.rkt"] = "r5rs";
    memory.files["/p/l.rkt"] = "r5rs";
    memory.files["/p/pb.rkt"] = "pretty-big";
    memory.files["/p/m.rkt"] = "module";
    memory.files["/p/bad.rkt"] = "klingon";
    auto header = *lang::metadata_header(Language::Intermediate, "h", TeachingSettings::for_language(Language::Intermediate));

    auto d = lang::detect_document_language(memory, "/p/h.rkt", header + "(x)");
    EXPECT_EQ(d.language, Language::Intermediate);
    // The header is cut from the body, whereas a `#lang` line, as in the next case, stays in it as
    // part of the program.
    EXPECT_EQ(d.body, "(x)");
    EXPECT_EQ(d.level_id, "intermediate");

    d = lang::detect_document_language(memory, "/p/l.rkt", "#lang racket\n");
    EXPECT_EQ(d.language, Language::Module);
    EXPECT_EQ(d.body, "#lang racket\n");

    d = lang::detect_document_language(memory, "/p/pb.rkt", "(display 1)");
    EXPECT_EQ(d.language, Language::PrettyBig);
    // The memory supplies only the language; the settings are that language's defaults.
    EXPECT_EQ(d.settings, TeachingSettings::for_language(Language::PrettyBig));

    // A remembered `module`, an id that is not known and a path without an entry all end at the
    // same fallback.
    for (std::string p : {"/p/m.rkt", "/p/bad.rkt", "/p/none.rkt"})
        EXPECT_EQ(lang::detect_document_language(memory, p, "(x)").language, Language::Module) << p;
    // An untitled document never consults the memory.
    memory.files[""] = "r5rs";
    // The entry under the empty path would match if a missing path were looked up as an empty
    // string.
    EXPECT_EQ(lang::detect_document_language(memory, std::nullopt, "(x)").language, Language::Module);
}

}  // namespace
}  // namespace nv
