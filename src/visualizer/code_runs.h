#pragma once

// Program text cut into coloured runs, as the diagram's zones and value
// tooltips show it: brackets and spaces muted, the head of each form as a
// function name, numbers as numbers, every other word as plain text.

#include <string>
#include <string_view>
#include <vector>

namespace nv::visualizer {

enum class CodeColour : unsigned char { muted, function, number, text };

struct CodeRun {
    std::string text;
    CodeColour colour = CodeColour::text;
    bool operator==(const CodeRun&) const = default;
};

// An optional sign, then digits with an optional point and exponent, or one
// of inf, infinity and nan in any letter case.
bool reads_as_decimal(std::string_view word);

std::vector<CodeRun> code_runs(std::string_view text);

}  // namespace nv::visualizer
