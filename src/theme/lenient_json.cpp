#include "theme/lenient_json.h"

#include "util/json.h"

namespace nv::theme {

namespace {

// Copies a JSON string starting at text[i] (the opening quote) into out and
// returns the index just past it (or the end of an unterminated string).
std::size_t copy_string(std::string_view text, std::size_t i, std::string& out) {
    out += text[i++];
    while (i < text.size()) {
        char c = text[i];
        if (c == '\\') {
            out += c;
            if (i + 1 < text.size()) out += text[i + 1];
            i += 2;
            continue;
        }
        out += c;
        ++i;
        if (c == '"') break;
    }
    return i;
}

std::string strip_comments(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        if (c == '"') {
            i = copy_string(text, i, out);
        } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '/') {
            std::size_t nl = text.find('\n', i + 2);
            if (nl == std::string_view::npos) break;
            i = nl;  // the line feed itself is kept
        } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
            std::size_t close = text.find("*/", i + 2);
            if (close == std::string_view::npos) break;
            i = close + 2;
        } else {
            out += c;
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
