#include "app/text_codec.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <unordered_map>

#include "platform/memory.h"
#include "util/utf8.h"

namespace nv {
namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

// Control characters other than tab, LF, form feed and CR, and U+007F to
// U+009F, mark a text as binary. Bytes [from, to) are looked at; a U+0080
// to U+009F may end past `to`.
bool has_binary(std::string_view text, std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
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

bool is_binary(std::string_view text) {
    // Blocks without a byte that could start such a character are passed
    // over after one branch-free (vectorised) look.
    constexpr std::size_t kBlock = 4096;
    for (std::size_t at = 0; at < text.size(); at += kBlock) {
        const std::size_t to = std::min(text.size(), at + kBlock);
        unsigned suspect = 0;
        for (std::size_t i = at; i < to; ++i) {
            const auto b = static_cast<unsigned char>(text[i]);
            suspect |= static_cast<unsigned>((b < 0x20) & (b != 0x09) & (b != 0x0A) & (b != 0x0C) & (b != 0x0D)) |
                       static_cast<unsigned>(b == 0x7F) | static_cast<unsigned>(b == 0xC2);
        }
        if (suspect && has_binary(text, at, to)) return true;
    }
    return false;
}

// A copy of a text, on huge pages when it is large.
std::string copy_of(std::string_view text) {
    std::string out;
    out.resize_and_overwrite(text.size(), [&](char* d, std::size_t) {
        platform::prefer_huge_pages(d, text.size());
        std::memcpy(d, text.data(), text.size());
        return text.size();
    });
    return out;
}

// The text with the CR of every CR LF dropped, left to right.
std::string without_crlf(std::string_view text) {
    std::string out;
    out.resize_and_overwrite(text.size(), [&](char* d, std::size_t) {
        platform::prefer_huge_pages(d, text.size());
        const std::size_t n = text.size();
        std::size_t w = 0, r = 0;
        while (r < n) {
            const void* cr = std::memchr(text.data() + r, '\r', n - r);
            const std::size_t e = cr ? static_cast<std::size_t>(static_cast<const char*>(cr) - text.data()) : n;
            std::memcpy(d + w, text.data() + r, e - r);
            w += e - r;
            if (e == n) break;
            if (e + 1 >= n || text[e + 1] != '\n') d[w++] = '\r';
            r = e + 1;
        }
        return w;
    });
    return out;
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

// Calls line(text, ending) for each line as split_lines_keep_endings cuts
// it, with views into `text`.
template <class F>
void for_each_line_with_ending(std::string_view text, F&& line) {
    for_each_piece(text, [&](std::string_view piece, bool lf) {
        if (!lf) line(piece, std::string_view());
        else if (!piece.empty() && piece.back() == '\r') line(piece.substr(0, piece.size() - 1), std::string_view("\r\n"));
        else line(piece, std::string_view("\n"));
    });
}

}  // namespace

std::vector<LineWithEnding> TextFormat::line_endings() const {
    return mixed_source ? file_safety::split_lines_keep_endings(*mixed_source) : std::vector<LineWithEnding>{};
}

bool TextFormat::operator==(const TextFormat& o) const {
    const bool same_source = mixed_source == o.mixed_source ||
                             (mixed_source && o.mixed_source && *mixed_source == *o.mixed_source);
    return same_source && crlf == o.crlf && bom == o.bom;
}

namespace file_safety {

std::vector<LineWithEnding> split_lines_keep_endings(std::string_view text) {
    std::vector<LineWithEnding> out;
    out.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
    for_each_line_with_ending(text, [&](std::string_view line, std::string_view ending) {
        out.emplace_back(std::string(line), std::string(ending));
    });
    return out;
}

DecodedText decode_text(std::string_view bytes) {
    DecodedText out;
    const bool valid = utf8::valid(bytes);
    std::string repaired;
    std::string_view text = bytes;
    if (!valid) text = repaired = utf8::encode(utf8::decode(bytes));
    if (text.starts_with(kBom)) {
        out.format.bom = true;
        text.remove_prefix(3);
    }
    const bool binary = is_binary(text);

    // Endings counted as split_lines_keep_endings cuts them.
    std::size_t crlf = 0, lf = 0;
    for (std::size_t at = text.find('\n'); at != std::string_view::npos; at = text.find('\n', at + 1)) {
        if (at > 0 && text[at - 1] == '\r') ++crlf;
        else ++lf;
    }
    out.format.crlf = crlf > lf;
    if (crlf >= 1 && lf >= 1) out.format.mixed_source = std::make_shared<const std::string>(copy_of(text));
    out.text = crlf >= 1 ? without_crlf(text) : copy_of(text);
    out.read_only = !valid || binary;
    return out;
}

std::string encode_text(const TextFormat& format, std::string_view text) {
    // The file's lines, as views into the text kept of it.
    std::vector<std::pair<std::string_view, std::string_view>> old_lines;
    std::unordered_map<std::string_view, std::deque<std::string_view>> by_line;
    if (format.mixed_source) {
        for_each_line_with_ending(*format.mixed_source, [&](std::string_view line, std::string_view ending) {
            old_lines.emplace_back(line, ending);
            if (!ending.empty()) by_line[line].push_back(ending);
        });
    }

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
            } else if (number < old_lines.size() && !old_lines[number].second.empty()) {
                ending = old_lines[number].second;
            }
            out += ending;
        }
        ++number;
    });
    return out;
}

}  // namespace file_safety
}  // namespace nv
