/*
 * Converts teaching-language settings between enums, their text names and JSON. The names stand in
 * tables indexed by enum value, so one table serves both reading and writing. Reading starts from
 * the default settings and passes the given values through read_field, and the first bad one ends
 * it with an error instead of half-filled settings. Writing has a full form, made by build, and a
 * shorter one, made by stepper_json and extended by teaching_json.
 */
#include "racket/lang.h"

#include <array>
#include <utility>

#include <fmt/format.h>

#include "racket/metadata_header.h"

namespace nv {
namespace {

// The position is the value of Language, used by both id and from_id. Inserting or moving an entry
// without the same change to the enum would give languages each other's ids.
constexpr std::array<std::string_view, 11> language_ids = {
    "module", "beginner", "beginner-abbr", "intermediate", "intermediate-lambda", "advanced",
    "sdp-beginner", "sdp", "sdp-advanced", "r5rs", "pretty-big",
};
// This table and the two after it follow their enums' order in the same way, because read_enum
// casts the index straight to the enum.
constexpr std::array<std::string_view, 5> printing_names = {"constructor", "quasiquote", "write", "trad-write",
                                                            "print"};
constexpr std::array<std::string_view, 4> fraction_names = {"mixed-fraction", "mixed-fraction-e",
                                                            "repeating-decimal", "repeating-decimal-e"};
constexpr std::array<std::string_view, 2> writing_names = {"explicit", "datum"};

// The position is both the slot in the array form and the case number in read_field: "teachpacks"
// is 7 in both. Moving a name means moving its case as well.
constexpr std::array<std::string_view, 10> field_names = {
    "case_sensitive", "printing_style", "fraction_style", "show_sharing",           "insert_newlines",
    "annotations",    "tracing",        "teachpacks",     "true_false_empty_as_ids", "writing_style",
};

// Turns a name into the enum value at the same index: "write" is at 2 in printing_names and gives
// the printing style numbered 2. The match is exact, and an unknown name is repeated in the error.
template <class E, std::size_t N>
Result<E> read_enum(const json::Value& v, const std::array<std::string_view, N>& names) {
    auto name = json::unit_variant_name(v);
    if (!name) return fail(name.error());
    for (std::size_t i = 0; i < N; ++i)
        if (names[i] == *name) return static_cast<E>(i);
    return fail(fmt::format("unknown variant `{}`", *name));
}

// Only true and false are taken, not 0 or 1. On failure out keeps its value.
Status read_bool(const json::Value& v, bool& out) {
    if (!v.is_boolean()) return fail(json::type_error(v, "a boolean"));
    out = v.get<bool>();
    return {};
}

// A teachpack is written into the header's third line as it is, so it must
// be exactly one datum and hold no line feed.
Status check_teachpack(std::string_view text) {
    if (text.find('\n') != std::string_view::npos)
        return fail(fmt::format("teachpack {} must not contain a line feed", json::quote(text)));
    // The second part of the result must equal the text's length; a datum with anything left over
    // after it is refused.
    auto datum = lang::read_header_datum(text);
    if (!datum || datum->second != text.size())
        return fail(fmt::format("teachpack {} is not one Racket datum", json::quote(text)));
    return {};
}

// Checks one value and stores it in t only if it is valid. An index above 9 would change nothing
// and still report success, so callers keep it within field_names.
Status read_field(std::size_t index, const json::Value& v, TeachingSettings& t) {
    switch (index) {
        case 0: return read_bool(v, t.case_sensitive);
        case 1: {
            auto e = read_enum<PrintingStyle>(v, printing_names);
            if (!e) return fail(e.error());
            t.printing_style = *e;
            return {};
        }
        case 2: {
            auto e = read_enum<FractionStyle>(v, fraction_names);
            if (!e) return fail(e.error());
            t.fraction_style = *e;
            return {};
        }
        case 3: return read_bool(v, t.show_sharing);
        case 4: return read_bool(v, t.insert_newlines);
        case 5: {
            if (!v.is_string()) return fail(json::type_error(v, "a string"));
            auto text = v.get<std::string>();
            // The header's third line must stay one line.
            if (text.find('\n') != std::string::npos) return fail("annotations must not contain a line feed");
            t.annotations = std::move(text);
            return {};
        }
        case 6: return read_bool(v, t.tracing);
        case 7: {
            if (!v.is_array()) return fail(json::type_error(v, "a sequence"));
            // The packs are gathered aside and moved in at the end, so one bad entry leaves
            // t.teachpacks as it was. The new list replaces the old one, and an empty array clears
            // it.
            std::vector<std::string> packs;
            for (const auto& e : v) {
                if (!e.is_string())
                    return fail(json::type_error(e, "a string"));
                auto text = e.get<std::string>();
                if (auto s = check_teachpack(text); !s) return s;
                packs.push_back(std::move(text));
            }
            t.teachpacks = std::move(packs);
            return {};
        }
        case 8: return read_bool(v, t.true_false_empty_as_ids);
        case 9: {
            auto e = read_enum<WritingStyle>(v, writing_names);
            if (!e) return fail(e.error());
            t.writing_style = *e;
            return {};
        }
    }
    return {};
}

// One body serves both JSON types, so the two full forms cannot drift apart. For a type that keeps
// insertion order, the order of these lines is the order of the keys.
template <class V>
V build(const TeachingSettings& t) {
    V out = V::object();
    out["case_sensitive"] = t.case_sensitive;
    out["printing_style"] = std::string(to_string(t.printing_style));
    out["fraction_style"] = std::string(to_string(t.fraction_style));
    out["show_sharing"] = t.show_sharing;
    out["insert_newlines"] = t.insert_newlines;
    out["annotations"] = t.annotations;
    out["tracing"] = t.tracing;
    // The array is created before the loop so that an empty list is written as [] and does not go
    // missing.
    out["teachpacks"] = V::array();
    for (const auto& p : t.teachpacks) out["teachpacks"].push_back(p);
    out["true_false_empty_as_ids"] = t.true_false_empty_as_ids;
    out["writing_style"] = std::string(to_string(t.writing_style));
    return out;
}

}  // namespace

namespace language {
// The cast has no range check, so lang must be one of the enum's named values.
std::string_view id(Language lang) { return language_ids[static_cast<std::size_t>(lang)]; }

// The reverse of id, with an exact, case-sensitive match. An unknown id gives nullopt, not a
// default language.
std::optional<Language> from_id(std::string_view id) {
    for (std::size_t i = 0; i < language_ids.size(); ++i)
        if (language_ids[i] == id) return static_cast<Language>(i);
    return std::nullopt;
}
}  // namespace language

// The views returned here and by the next two point at string literals, so they stay valid for the
// whole run.
std::string_view to_string(PrintingStyle s) { return printing_names[static_cast<std::size_t>(s)]; }
std::string_view to_string(FractionStyle s) { return fraction_names[static_cast<std::size_t>(s)]; }
std::string_view to_string(WritingStyle s) { return writing_names[static_cast<std::size_t>(s)]; }

// Starts from the member defaults and changes only what differs. SdpAdvanced, for example, gets
// case_sensitive false, Write printing and Datum writing, while Advanced only turns on
// show_sharing.
TeachingSettings TeachingSettings::for_language(Language lang) {
    TeachingSettings t;
    const bool sdp = lang == Language::SdpBeginner || lang == Language::SdpVanilla || lang == Language::SdpAdvanced;
    if (sdp) {
        t.case_sensitive = false;
        t.printing_style = PrintingStyle::Write;
        if (lang == Language::SdpAdvanced) t.writing_style = WritingStyle::Datum;
    } else if (lang == Language::Advanced) {
        t.show_sharing = true;
    }
    return t;
}

// Accepts the settings as an object with named fields or as an array in the order of field_names.
// Fields not given keep the general defaults, not those of for_language.
Result<TeachingSettings> TeachingSettings::deserialize(const json::Value& value) {
    TeachingSettings t;
    if (value.is_object()) {
        // A key that matches no field name is passed over without an error, so settings with extra
        // keys still load.
        for (auto it = value.begin(); it != value.end(); ++it) {
            for (std::size_t i = 0; i < field_names.size(); ++i) {
                if (field_names[i] != it.key()) continue;
                if (auto s = read_field(i, it.value(), t); !s) return fail(s.error());
                break;
            }
        }
        return t;
    }
    if (value.is_array()) {
        // A shorter array is fine: [true, "write"] sets case_sensitive and printing_style and
        // leaves the other eight. More than ten elements are refused, which also keeps the index
        // in read_field's range.
        if (value.size() > field_names.size())
            return fail("invalid length, expected fewer elements in array");
        for (std::size_t i = 0; i < value.size(); ++i)
            if (auto s = read_field(i, value[i], t); !s) return fail(s.error());
        return t;
    }
    return fail(json::type_error(value, "struct TeachingSettings"));
}

// Holds seven of the ten settings; annotations, tracing and teachpacks are left out.
json::Value TeachingSettings::stepper_json() const {
    json::Value out = json::Value::object();
    out["case_sensitive"] = case_sensitive;
    out["printing_style"] = std::string(to_string(printing_style));
    out["fraction_style"] = std::string(to_string(fraction_style));
    out["show_sharing"] = show_sharing;
    out["insert_newlines"] = insert_newlines;
    out["true_false_empty_as_ids"] = true_false_empty_as_ids;
    out["writing_style"] = std::string(to_string(writing_style));
    return out;
}

// Adds the language's id as "level" to the seven, since the settings themselves do not record
// which language they belong to.
json::Value TeachingSettings::teaching_json(Language lang) const {
    json::Value out = stepper_json();
    out["level"] = std::string(language::id(lang));
    return out;
}

// Has the same content as to_json_value; only the JSON type differs.
json::OrderedValue TeachingSettings::serialize() const { return build<json::OrderedValue>(*this); }
json::Value TeachingSettings::to_json_value() const { return build<json::Value>(*this); }

}  // namespace nv
