#include "app/text_codec.h"

#include <algorithm>
#include <cstring>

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

    // Only a file without a bare LF is folded: any other text stays as read,
    // so an edit anywhere cannot change which break a line has.
    std::size_t crlf = 0, lf = 0;
    for (std::size_t at = text.find('\n'); at != std::string_view::npos; at = text.find('\n', at + 1)) {
        if (at > 0 && text[at - 1] == '\r') ++crlf;
        else ++lf;
    }
    out.format.crlf = crlf >= 1 && lf == 0;
    out.text = out.format.crlf ? without_crlf(text) : copy_of(text);
    out.read_only = !valid || binary;
    return out;
}

std::string encode_text(const TextFormat& format, std::string_view text) {
    std::string out;
    out.reserve(text.size() + (format.crlf ? text.size() / 16 : 0) + 3);
    if (format.bom) out += kBom;
    if (!format.crlf) {
        out += text;
        return out;
    }
    for_each_piece(text, [&](std::string_view line, bool lf) {
        out += line;
        if (lf) out += "\r\n";
    });
    return out;
}

}  // namespace file_safety
}  // namespace nv
