#include "app/text_codec.h"

#include <deque>
#include <unordered_map>

#include "util/utf8.h"

namespace nv::file_safety {
namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

// Control characters other than tab, LF, form feed and CR, and U+007F to
// U+009F, mark a text as binary.
bool is_binary(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x20 && b != 0x09 && b != 0x0A && b != 0x0C && b != 0x0D) return true;
        if (b == 0x7F) return true;
        if (b == 0xC2 && i + 1 < text.size()) {
            const auto c = static_cast<unsigned char>(text[i + 1]);
            if (c >= 0x80 && c <= 0x9F) return true;
        }
    }
    return false;
}

// Calls piece(text without LF, ends_with_lf) for each piece cut after an LF;
// an empty last piece is not produced.
template <class F>
void for_each_piece(std::string_view text, F&& piece) {
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t lf = text.find('\n', start);
        if (lf == std::string_view::npos) {
            piece(text.substr(start), false);
            return;
        }
        piece(text.substr(start, lf - start), true);
        start = lf + 1;
    }
}

}  // namespace

std::vector<LineWithEnding> split_lines_keep_endings(std::string_view text) {
    std::vector<LineWithEnding> out;
    for_each_piece(text, [&](std::string_view line, bool lf) {
        if (!lf) out.emplace_back(std::string(line), "");
        else if (!line.empty() && line.back() == '\r') out.emplace_back(std::string(line.substr(0, line.size() - 1)), "\r\n");
        else out.emplace_back(std::string(line), "\n");
    });
    return out;
}

DecodedText decode_text(std::string_view bytes) {
    DecodedText out;
    const bool valid = utf8::valid(bytes);
    std::string text = valid ? std::string(bytes) : utf8::encode(utf8::decode(bytes));
    if (text.size() >= 3 && std::string_view(text).substr(0, 3) == kBom) {
        out.format.bom = true;
        text.erase(0, 3);
    }
    const bool binary = is_binary(text);

    std::vector<LineWithEnding> lines = split_lines_keep_endings(text);
    std::size_t crlf = 0, lf = 0;
    for (const auto& [line, ending] : lines) {
        if (ending == "\r\n") ++crlf;
        else if (ending == "\n") ++lf;
    }
    out.format.crlf = crlf > lf;
    if (crlf >= 1 && lf >= 1) out.format.line_endings = std::move(lines);

    out.text.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        out.text.push_back(text[i]);
    }
    out.read_only = !valid || binary;
    return out;
}

std::string encode_text(const TextFormat& format, std::string_view text) {
    std::unordered_map<std::string_view, std::deque<std::string_view>> by_line;
    for (const auto& [line, ending] : format.line_endings)
        if (!ending.empty()) by_line[line].push_back(ending);

    std::string out;
    out.reserve(text.size() + text.size() / 16 + 3);
    if (format.bom) out += kBom;
    const std::string_view fallback = format.crlf ? "\r\n" : "\n";
    std::size_t number = 0;
    for_each_piece(text, [&](std::string_view line, bool lf) {
        out += line;
        if (lf) {
            std::string_view ending = fallback;
            if (auto it = by_line.find(line); it != by_line.end() && !it->second.empty()) {
                ending = it->second.front();
                it->second.pop_front();
            } else if (number < format.line_endings.size() && !format.line_endings[number].second.empty()) {
                ending = format.line_endings[number].second;
            }
            out += ending;
        }
        ++number;
    });
    return out;
}

}  // namespace nv::file_safety
