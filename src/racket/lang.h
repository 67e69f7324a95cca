#pragma once

// Languages of a document and the output settings of the teaching languages.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/json.h"
#include "util/result.h"

namespace nv {

enum class Language : std::uint8_t {
    Module,
    Beginner,
    BeginnerAbbr,
    Intermediate,
    IntermediateLambda,
    Advanced,
    SdpBeginner,
    SdpVanilla,
    SdpAdvanced,
    R5rs,
    PrettyBig,
};

namespace language {
// The id used in settings.json and the language memory ("sdp" for
// SdpVanilla).
std::string_view id(Language lang);
// Exact, case-sensitive match against the ids.
std::optional<Language> from_id(std::string_view id);
}  // namespace language

enum class PrintingStyle : std::uint8_t { Constructor, Quasiquote, Write, TradWrite, Print };
enum class FractionStyle : std::uint8_t { MixedFraction, MixedFractionE, RepeatingDecimal, RepeatingDecimalE };
enum class WritingStyle : std::uint8_t { Explicit, Datum };

std::string_view to_string(PrintingStyle s);
std::string_view to_string(FractionStyle s);
std::string_view to_string(WritingStyle s);

struct TeachingSettings {
    bool case_sensitive = true;
    PrintingStyle printing_style = PrintingStyle::Constructor;
    FractionStyle fraction_style = FractionStyle::RepeatingDecimal;
    bool show_sharing = false;
    bool insert_newlines = true;
    std::string annotations = "none";
    bool tracing = false;
    std::vector<std::string> teachpacks;
    bool true_false_empty_as_ids = false;
    WritingStyle writing_style = WritingStyle::Explicit;

    bool operator==(const TeachingSettings&) const = default;

    // The defaults of a language.
    static TeachingSettings for_language(Language lang);

    // Reads the object form (unknown keys skipped, missing keys defaulted)
    // or the array form (fields in declaration order, at most ten). Texts
    // that would break the metadata header are refused: a line feed in a
    // teachpack or in the annotations, a teachpack that is not one datum.
    static Result<TeachingSettings> deserialize(const json::Value& value);

    // The object with the ten keys in declaration order.
    json::OrderedValue serialize() const;
    // The same members as a sorted document.
    json::Value to_json_value() const;

    // The output settings as the stepper takes them (no annotations,
    // tracing or teachpacks).
    json::Value stepper_json() const;
    // The same with "level", the language's id: the runner's "teaching"
    // option.
    json::Value teaching_json(Language lang) const;
};

}  // namespace nv
