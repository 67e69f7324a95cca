/*
 * Cuts text in one pass, tracking where the current word began and whether the next word heads a
 * form. A delimiter first closes any open word and then becomes a muted run of its own, so the run
 * texts joined in order give back the input. Being a head takes precedence over reading as a
 * number.
 */
#include "visualizer/code_runs.h"

#include <cctype>

namespace nv::visualizer {

namespace {

bool is_digit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

bool is_delimiter(char c) { return c == ' ' || c == '(' || c == ')' || c == '[' || c == ']' || c == '{' || c == '}'; }

}  // namespace

bool reads_as_decimal(std::string_view t) {
    std::size_t i = 0;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    std::string word;
    for (std::size_t j = i; j < t.size(); ++j) word += static_cast<char>(std::tolower(static_cast<unsigned char>(t[j])));
    if (word == "inf" || word == "infinity" || word == "nan") return true;
    std::size_t digits = 0;
    while (i < t.size() && is_digit(t[i])) ++i, ++digits;
    if (i < t.size() && t[i] == '.') {
        ++i;
        while (i < t.size() && is_digit(t[i])) ++i, ++digits;
    }
    // One digit on either side of the point is enough: "5." and ".5" go on, while "." and "+" stop
    // here.
    if (digits == 0) return false;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
        std::size_t exponent = 0;
        while (i < t.size() && is_digit(t[i])) ++i, ++exponent;
        if (exponent == 0) return false;
    }
    // Leftover characters refuse the whole word, so "1/2", where scanning stops at the slash, is
    // not a number.
    return i == t.size();
}

std::vector<CodeRun> code_runs(std::string_view text) {
    std::vector<CodeRun> out;
    bool head = false;
    std::size_t word = std::string_view::npos;
    const auto close_word = [&](std::size_t end) {
        if (word == std::string_view::npos) return;
        const std::string_view w = text.substr(word, end - word);
        out.push_back({std::string(w), head ? CodeColour::function
                                            : reads_as_decimal(w) ? CodeColour::number : CodeColour::text});
        head = false;
        word = std::string_view::npos;
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (!is_delimiter(c)) {
            if (word == std::string_view::npos) word = i;
            continue;
        }
        close_word(i);
        out.push_back({std::string(1, c), CodeColour::muted});
        // Spaces leave head set, so in "( f 12)" f is still the function and 12 a number; a
        // closing bracket clears it.
        if (c == '(' || c == '[' || c == '{') head = true;
        else if (c != ' ') head = false;
    }
    close_word(text.size());
    return out;
}

}  // namespace nv::visualizer
