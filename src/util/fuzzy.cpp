#include "util/fuzzy.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include "util/utf8.h"

namespace nv::fuzzy {

namespace {

// One char's full lower-case mapping (one or more chars).
void append_lower(std::u32string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(c >= 'A' && c <= 'Z' ? c + 32 : c);
        return;
    }
    UChar src[2];
    int32_t n = 0;
    if (c > 0xFFFF) {
        src[n++] = static_cast<UChar>(0xD7C0 + (c >> 10));
        src[n++] = static_cast<UChar>(0xDC00 | (c & 0x3FF));
    } else {
        src[n++] = static_cast<UChar>(c);
    }
    UChar dst[8];
    UErrorCode err = U_ZERO_ERROR;
    const int32_t len = u_strToLower(dst, 8, src, n, "", &err);
    if (U_FAILURE(err) || len <= 0 || len > 8) {
        out.push_back(c);
        return;
    }
    for (int32_t i = 0; i < len;) {
        UChar32 cp;
        U16_NEXT(dst, i, len, cp);
        out.push_back(static_cast<char32_t>(cp));
    }
}

bool separator(char32_t c) {
    return c == '!' || c == '*' || c == '-' || c == '/' || c == ':' || c == '>' || c == '?';
}

}  // namespace

std::u32string lower_chars(std::string_view text) {
    std::u32string out;
    out.reserve(text.size());
    bool ascii = true;
    for (char ch : text) ascii &= static_cast<unsigned char>(ch) < 0x80;
    if (ascii) {
        for (char ch : text) append_lower(out, static_cast<unsigned char>(ch));
        return out;
    }
    for (char32_t c : utf8::decode(text)) append_lower(out, c);
    return out;
}

namespace {

bool is_ascii(std::string_view s) {
    for (char ch : s)
        if (static_cast<unsigned char>(ch) >= 0x80) return false;
    return true;
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// The scan over two lower-cased sequences (chars or ASCII bytes).
template <class Q, class C, class Lower>
std::optional<std::int64_t> scan(const Q& q, const C& c, Lower lower) {
    const auto clen = static_cast<std::int64_t>(c.size());
    bool prefix = c.size() >= q.size();
    for (std::size_t i = 0; prefix && i < q.size(); ++i) prefix = lower(c[i]) == lower(q[i]);
    if (prefix) return 1000 - clen;
    std::size_t j = 0;
    std::int64_t total = 0;
    bool prev_taken = false;
    if (!c.empty() && lower(c[0]) == lower(q[0])) {
        j = 1;
        total = 30;
        prev_taken = true;
    }
    for (std::size_t i = 1; i < c.size() && j < q.size(); ++i) {
        if (lower(c[i]) == lower(q[j])) {
            total += separator(static_cast<char32_t>(lower(c[i - 1]))) ? 30 : prev_taken ? 15 : 5;
            ++j;
            prev_taken = true;
        } else {
            prev_taken = false;
        }
    }
    if (j != q.size()) return std::nullopt;
    return total - clen;
}

}  // namespace

std::optional<std::int64_t> score(std::string_view query, std::string_view candidate) {
    if (query.empty()) return 0;
    // Most words are ASCII: compared in place, without lower-cased copies.
    if (is_ascii(query) && is_ascii(candidate))
        return scan(query, candidate, [](char ch) { return ascii_lower(ch); });
    return scan(lower_chars(query), lower_chars(candidate), [](char32_t ch) { return ch; });
}

}  // namespace nv::fuzzy
