#include "theme/lenient_json.h"

#include "util/json.h"

namespace nv::theme {

namespace {

// Copies a JSON string starting at text[i] (the opening quote) into out and
// returns the index just past it (or the end of an unterminated string).
std::size_t copy_string(std::string_view text, std::size_t i, std::string& out) {
    std::size_t j = i + 1;
    for (;;) {
        j = text.find_first_of("\"\\", j);
        if (j == std::string_view::npos) {
            out.append(text.substr(i));
            return text.size();
        }
        if (text[j] == '"') break;
        j += 2;  // a backslash and the character it escapes
        if (j >= text.size()) {
            out.append(text.substr(i));
            return text.size();
        }
    }
    out.append(text.substr(i, j + 1 - i));
    return j + 1;
}

std::string strip_comments(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t j = text.find_first_of("\"/", i);
        if (j == std::string_view::npos) {
            out.append(text.substr(i));
            break;
        }
        out.append(text.substr(i, j - i));
        i = j;
        if (text[i] == '"') {
            i = copy_string(text, i, out);
        } else if (i + 1 < text.size() && text[i + 1] == '/') {
            std::size_t nl = text.find('\n', i + 2);
            if (nl == std::string_view::npos) break;
            i = nl;  // the line feed itself is kept
        } else if (i + 1 < text.size() && text[i + 1] == '*') {
            std::size_t close = text.find("*/", i + 2);
            if (close == std::string_view::npos) break;
            i = close + 2;
        } else {
            out += '/';
            ++i;
        }
    }
    return out;
}

}  // namespace

std::string strip_trailing_commas(std::string_view text) {
    return json::strip_trailing_commas(strip_comments(text));
}

}  // namespace nv::theme
