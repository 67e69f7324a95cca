/*
 * Ranks texts against a typed query in two independent ways. score makes one greedy pass over a
 * candidate and returns a single number. The filter functions share run_filter, which parses the
 * query into atoms, folds each item as an atom asks, matches it, and sorts the items that pass by
 * score. Their positions count grapheme clusters, not bytes, and marked_spans turns them into byte
 * ranges of the original text. All steps of a filter call work in the Matcher's one Scratch, so a
 * Matcher can serve only one call at a time.
 */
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
    // ICU works on UTF-16, so a char above U+FFFF is split into a surrogate pair. 0xD7C0 is 0xD800
    // less 0x40, which takes off the 0x10000 offset in the same addition: U+10400 gives D801 DC00.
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
    // The empty locale is ICU's root, so the result does not depend on the user's language. One
    // char can become two: İ turns into i and a combining dot. As each char is mapped alone, Σ
    // becomes σ even at the end of a word.
    const int32_t len = u_strToLower(dst, 8, src, n, "", &err);
    // A char that cannot be mapped is kept as it is, so no input char is lost.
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

// A match right after one of these chars earns the word-start reward in scan.
bool separator(char32_t c) {
    return c == '!' || c == '*' || c == '-' || c == '/' || c == ':' || c == '>' || c == '?';
}

}  // namespace

std::u32string lower_chars(std::string_view text) {
    std::u32string out;
    out.reserve(text.size());
    bool ascii = true;
    for (char ch : text) ascii &= static_cast<unsigned char>(ch) < 0x80;
    // ASCII text skips the UTF-8 decoder, since each byte is already one char.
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
    // Signed, because the length is subtracted from the score and may exceed it.
    const auto clen = static_cast<std::int64_t>(c.size());
    bool prefix = c.size() >= q.size();
    for (std::size_t i = 0; prefix && i < q.size(); ++i) prefix = lower(c[i]) == lower(q[i]);
    // A prefix beats scattered matches of ordinary length, and the shorter candidate wins among
    // prefixes: "de" scores 994 on "define" and 996 on "defn".
    if (prefix) return 1000 - clen;
    std::size_t j = 0;
    std::int64_t total = 0;
    bool prev_taken = false;
    // The first char counts as a word start. q[0] exists because score returns early on an empty
    // query.
    if (!c.empty() && lower(c[0]) == lower(q[0])) {
        j = 1;
        total = 30;
        prev_taken = true;
    }
    // Each query char takes the first place it fits and is never moved. For "sr" on "string-ref",
    // s earns 30 and the r at index 2 earns 5, though a later r follows a separator. Less the
    // length of 10, the score is 25.
    for (std::size_t i = 1; i < c.size() && j < q.size(); ++i) {
        if (lower(c[i]) == lower(q[j])) {
            total += separator(static_cast<char32_t>(lower(c[i - 1]))) ? 30 : prev_taken ? 15 : 5;
            ++j;
            prev_taken = true;
        } else {
            prev_taken = false;
        }
    }
    // Unmatched query chars mean no match. A real match can still score below zero in a long
    // candidate, so callers must test for a value, not for its sign.
    if (j != q.size()) return std::nullopt;
    return total - clen;
}

}  // namespace

std::optional<std::int64_t> score(std::string_view query, std::string_view candidate) {
    // An empty query matches each candidate with the same score, so it does not rank them.
    if (query.empty()) return 0;
    // Most words are ASCII: compared in place, without lower-cased copies.
    if (is_ascii(query) && is_ascii(candidate))
        return scan(query, candidate, [](char ch) { return ascii_lower(ch); });
    // Both sides are already lower-cased here, so the scan compares the chars unchanged.
    return scan(lower_chars(query), lower_chars(candidate), [](char32_t ch) { return ch; });
}

}  // namespace nv::fuzzy

// ---------------------------------------------------------------------------
// The palette's matcher. Scores follow the usual scheme of fuzzy finders: a
// match is worth 16, a gap costs 3 to open and 1 to extend, and a match at
// a word boundary, after a path delimiter or at a camel-case hump earns a
// bonus (doubled on the pattern's first char); runs of matches inherit the
// bonus of their first char. The best alignment is found by dynamic
// programming over the window between the first possible start and the
// last possible end.

#include <unicode/ubrk.h>
#include <unicode/unorm2.h>
#include <unicode/utext.h>

#include <algorithm>
#include <cstring>

namespace nv::fuzzy {

namespace {

constexpr int kMatch = 16;
// The first skipped char costs 3 in total and each further one costs 1, so a gap of three costs 5.
constexpr int kGapStart = -3;
constexpr int kGapExtension = -1;
constexpr int kBoundary = kMatch / 2;
constexpr int kNonWord = kMatch / 2;
constexpr int kCamel = kBoundary + kGapExtension;
// This comes to 4, the least bonus a char inside a run of matches receives.
constexpr int kConsecutive = -(kGapStart + kGapExtension);
constexpr int kFirstCharMultiplier = 2;
constexpr int kBoundaryWhite = kBoundary + 2;
constexpr int kBoundaryDelimiter = kBoundary + 1;

// The order matters: bonus_for treats everything from Lower onwards as part of a word, so a new
// class must go on the correct side of it.
enum class CharClass : std::uint8_t { White, NonWord, Delimiter, Lower, Upper, Letter, Number };

CharClass class_of(char32_t c) {
    // ASCII is classed by range without calling ICU. An underscore or hyphen is NonWord, so the
    // letter after it counts as a word start.
    if (c < 0x80) {
        if (c >= 'a' && c <= 'z') return CharClass::Lower;
        if (c >= 'A' && c <= 'Z') return CharClass::Upper;
        if (c >= '0' && c <= '9') return CharClass::Number;
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') return CharClass::White;
        if (c == '/' || c == '\\') return CharClass::Delimiter;
        return CharClass::NonWord;
    }
    const auto u = static_cast<UChar32>(c);
    if (u_isULowercase(u)) return CharClass::Lower;
    if (u_isUUppercase(u)) return CharClass::Upper;
    if (u_isdigit(u)) return CharClass::Number;
    if (u_isalpha(u)) return CharClass::Letter;
    if (u_isUWhiteSpace(u)) return CharClass::White;
    return CharClass::NonWord;
}

// The bonus depends only on a char and its left neighbour. In "fooBar" the B earns 7 as a hump, in
// "foo/bar" the b earns 9, and in "foo bar" it earns 10. A letter following a letter of the same
// case earns nothing.
int bonus_for(CharClass prev, CharClass cls) {
    const bool word = cls >= CharClass::Lower;
    if (word) {
        if (prev == CharClass::White) return kBoundaryWhite;
        if (prev == CharClass::Delimiter) return kBoundaryDelimiter;
        if (prev == CharClass::NonWord) return kBoundary;
    }
    if ((prev == CharClass::Lower && cls == CharClass::Upper) ||
        (prev != CharClass::Number && cls == CharClass::Number))
        return kCamel;
    if (cls == CharClass::NonWord || cls == CharClass::Delimiter) return kNonWord;
    if (cls == CharClass::White) return kBoundaryWhite;
    return 0;
}

// An accented Latin letter's plain letter (its canonical decomposition's
// first char when that is ASCII); every other char is itself.
char32_t plain_letter(char32_t c) {
    // No char below U+00C0 has a canonical decomposition, so the lookup can be skipped.
    if (c < 0xC0) return c;
    UErrorCode err = U_ZERO_ERROR;
    // The NFD instance belongs to ICU, is fetched once and must not be closed.
    static const UNormalizer2* nfd = unorm2_getNFDInstance(&err);
    if (nfd == nullptr) return c;
    UChar buf[8];
    err = U_ZERO_ERROR;
    const int32_t n = unorm2_getRawDecomposition(nfd, static_cast<UChar32>(c), buf, 8, &err);
    if (U_FAILURE(err) || n <= 0) return c;
    // A raw decomposition may itself decompose further (ǖ: ü + macron).
    UChar32 first;
    int32_t i = 0;
    U16_NEXT(buf, i, n, first);
    // The test is for ASCII, not for letters, so ≠ also folds, to an equals sign.
    if (first < 0x80) return static_cast<char32_t>(first);
    // The recursion peels one mark at a time: ǖ gives ü, then u. A letter whose base is not ASCII,
    // such as the Greek ά, is returned with its accent.
    const char32_t deeper = plain_letter(static_cast<char32_t>(first));
    return deeper < 0x80 ? deeper : c;
}

// One char always gives one char, unlike append_lower, so the folded text keeps the indexes of the
// raw text and match positions stay valid.
char32_t simple_lower(char32_t c) {
    if (c < 0x80) return c >= 'A' && c <= 'Z' ? c + 32 : c;
    return static_cast<char32_t>(u_tolower(static_cast<UChar32>(c)));
}

bool has_upper(char32_t c) {
    if (c < 0x80) return c >= 'A' && c <= 'Z';
    return u_isUUppercase(static_cast<UChar32>(c));
}

// The query's marks choose the kind: none is Fuzzy, a leading ' is Substring, a leading ^ is
// Prefix, a trailing $ is Postfix, and a leading mark together with $ is Exact.
enum class AtomKind : std::uint8_t { Fuzzy, Substring, Prefix, Postfix, Exact };

// One word of the query. parse_pattern clears ignore_case when the word holds a capital and
// normalize when it holds an accented letter, so typing either makes the match strict in that
// respect.
struct Atom {
    AtomKind kind = AtomKind::Fuzzy;
    bool negative = false;
    bool ignore_case = true;
    bool normalize = true;
    std::u32string needle;  // folded as the atom's settings ask
};

}  // namespace

// Per-call and per-item memory, kept between calls.
struct Matcher::Scratch {
    // Row i starts at i times the window width, and a column is an index counted from the window's
    // start.
    std::vector<std::uint16_t> h;   // DP scores, one row per pattern char
    std::vector<std::uint16_t> c;   // lengths of the runs of matches
    std::vector<std::int16_t> bonus;
    std::vector<std::uint32_t> first;  // first possible index of each pattern char
    std::vector<std::uint32_t> positions;
    std::u32string text;    // a non-ASCII item, one char per grapheme
    std::u32string folded;  // the text as one atom compares it
    std::vector<UChar> utf16;
    std::vector<UChar> nfc;
    // Null when ICU could not open it; load then stores one entry per char instead of one per
    // cluster.
    UBreakIterator* graphemes = nullptr;

    Scratch() {
        h.reserve(4096);
        c.reserve(4096);
        bonus.reserve(512);
        positions.reserve(64);
        text.reserve(256);
        folded.reserve(256);
        utf16.reserve(256);
        nfc.reserve(256);
        UErrorCode err = U_ZERO_ERROR;
        graphemes = ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &err);
        if (U_FAILURE(err)) graphemes = nullptr;
    }
    ~Scratch() {
        if (graphemes != nullptr) ubrk_close(graphemes);
    }
    // A copy would close the same break iterator twice.
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    // Converts a non-ASCII UTF-8 text into `text`: composed (NFC), then one
    // entry per grapheme cluster, its first char.
    void load(std::string_view utf8) {
        text.clear();
        UErrorCode err = U_ZERO_ERROR;
        int32_t len16 = 0;
        // UTF-16 never needs more units than UTF-8 needs bytes, so this always fits, with one unit
        // for the terminator.
        utf16.resize(utf8.size() + 1);
        // Malformed bytes become U+FFFD instead of failing the conversion.
        u_strFromUTF8WithSub(utf16.data(), static_cast<int32_t>(utf16.size()), &len16, utf8.data(),
                             static_cast<int32_t>(utf8.size()), 0xFFFD, nullptr, &err);
        if (U_FAILURE(err)) {
            for (char32_t ch : utf8::decode(utf8)) text.push_back(ch);
            return;
        }
        const UChar* src = utf16.data();
        int32_t n = len16;
        err = U_ZERO_ERROR;
        static const UNormalizer2* nfc_norm = unorm2_getNFCInstance(&err);
        if (nfc_norm != nullptr) {
            // Composing can lengthen UTF-16 text up to three times. Should it fail, src still
            // points at the uncomposed text, which is used instead.
            nfc.resize(static_cast<std::size_t>(len16) * 3 + 1);
            err = U_ZERO_ERROR;
            const int32_t m = unorm2_normalize(nfc_norm, utf16.data(), len16, nfc.data(),
                                               static_cast<int32_t>(nfc.size()), &err);
            if (U_SUCCESS(err)) {
                src = nfc.data();
                n = m;
            }
        }
        if (graphemes == nullptr) {
            for (int32_t i = 0; i < n;) {
                UChar32 cp;
                U16_NEXT(src, i, n, cp);
                text.push_back(static_cast<char32_t>(cp));
            }
            return;
        }
        err = U_ZERO_ERROR;
        // The iterator keeps a pointer to this buffer, so it has to be given the new text before
        // each walk.
        ubrk_setText(graphemes, src, n, &err);
        int32_t start = ubrk_first(graphemes);
        for (int32_t end = ubrk_next(graphemes); end != UBRK_DONE; start = end, end = ubrk_next(graphemes)) {
            UChar32 cp;
            int32_t i = start;
            // Only the cluster's first char is kept: an emoji with a skin tone is compared by its
            // base emoji alone. The local i moves, while start stays on the cluster.
            U16_NEXT(src, i, n, cp);
            text.push_back(static_cast<char32_t>(cp));
        }
    }
};

Matcher::Matcher() : scratch_(std::make_unique<Scratch>()) {}
// Defaulted here, where Scratch is a complete type and can be deleted.
Matcher::~Matcher() = default;
Matcher::Matcher(Matcher&&) noexcept = default;
Matcher& Matcher::operator=(Matcher&&) noexcept = default;

namespace {

// The pattern's atoms, split at unescaped spaces, marks taken off.
std::vector<Atom> parse_pattern(Matcher::Scratch& s, std::string_view query) {
    std::vector<Atom> atoms;
    std::string raw;
    // Turns one word into an atom. Marks come off from the outside in, and a backslash before a
    // mark makes it an ordinary char.
    auto finish = [&](std::string& text, bool escaped_end_mark) {
        (void)escaped_end_mark;
        std::string_view t = text;
        Atom atom;
        bool literal_head = false;
        if (t.starts_with("\\!")) {
            t.remove_prefix(1);
            literal_head = true;
        } else if (t.starts_with("!")) {
            atom.negative = true;
            // A negated word is looked for in one piece, so "!abc" does not reject an item that
            // merely has a, b and c scattered in it. A further ^ or $ still changes the kind
            // below.
            atom.kind = AtomKind::Substring;
            t.remove_prefix(1);
        }
        bool start = false, substring = false;
        if (!literal_head) {
            if (t.starts_with("\\^") || t.starts_with("\\'")) {
                t.remove_prefix(1);
            } else if (t.starts_with("^")) {
                start = true;
                t.remove_prefix(1);
            } else if (t.starts_with("'")) {
                substring = true;
                t.remove_prefix(1);
            }
        }
        bool end = false;
        std::string body(t);
        if (body.ends_with("\\$")) {
            // Removes the backslash and leaves the dollar sign: "a\$" becomes "a$".
            body.erase(body.size() - 2, 1);
        } else if (body.ends_with("$")) {
            end = true;
            body.pop_back();
        }
        // Repeated spaces and lone marks produce no atom. The matching functions rely on this, as
        // they read needle[0] and needle[m - 1] without a check.
        if (body.empty()) return;
        if (start && end) atom.kind = AtomKind::Exact;
        else if (substring && end) atom.kind = AtomKind::Exact;
        else if (start) atom.kind = AtomKind::Prefix;
        else if (end) atom.kind = AtomKind::Postfix;
        else if (substring) atom.kind = AtomKind::Substring;
        bool ascii = true;
        for (char ch : body) ascii &= static_cast<unsigned char>(ch) < 0x80;
        if (ascii) {
            for (char ch : body) atom.needle.push_back(static_cast<unsigned char>(ch));
        } else {
            // The needle goes through the same composing and clustering as the items, or the two
            // could not be compared entry by entry. This overwrites s.text, so the query must be
            // parsed before an item is loaded.
            s.load(body);
            atom.needle = s.text;
        }
        // "resume" finds "résumé", but "résumé" does not find "resume". Capitals are looked for
        // before the needle is lower-cased below, which would hide them.
        for (char32_t ch : atom.needle) {
            if (has_upper(ch)) atom.ignore_case = false;
            if (plain_letter(ch) != ch) atom.normalize = false;
        }
        if (atom.ignore_case)
            for (char32_t& ch : atom.needle) ch = simple_lower(ch);
        atoms.push_back(std::move(atom));
    };
    for (std::size_t i = 0; i < query.size(); ++i) {
        const char ch = query[i];
        if (ch == '\\' && i + 1 < query.size() && query[i + 1] == ' ') {
            raw.push_back(' ');
            ++i;
        } else if (ch == ' ') {
            finish(raw, false);
            raw.clear();
        } else {
            raw.push_back(ch);
        }
    }
    finish(raw, false);
    return atoms;
}

// The text one atom compares: raw chars for classes, folded for equality.
struct View {
    // The pointers borrow from the scratch and the item, so a View is good only until the next
    // fold. Exactly one of raw8 and raw32 is set.
    const char32_t* folded;
    std::size_t size;
    const char* raw8;       // the ASCII text, or null
    const char32_t* raw32;  // the converted text, or null
    // Classes need the raw char, since folding would erase the capitals that mark humps. The cast
    // keeps a byte from turning negative.
    char32_t raw(std::size_t i) const { return raw8 ? static_cast<unsigned char>(raw8[i]) : raw32[i]; }
};

// The score of a contiguous match of the needle at text[start, start+m).
int contiguous_score(const View& v, std::size_t start, std::size_t m, std::vector<std::uint32_t>* pos) {
    // The start of the text counts as following white space. "foo" at the start of "foobar" earns
    // 16 + 20 for the f and 16 + 10 for each o, 88 in all.
    CharClass prev = start > 0 ? class_of(v.raw(start - 1)) : CharClass::White;
    int score = 0;
    int first_bonus = 0;
    for (std::size_t k = 0; k < m; ++k) {
        const std::size_t idx = start + k;
        const CharClass cls = class_of(v.raw(idx));
        int b = bonus_for(prev, cls);
        score += kMatch;
        if (k == 0) {
            first_bonus = b;
            score += b * kFirstCharMultiplier;
        } else {
            // A stronger boundary inside the run takes over as the bonus the following chars
            // inherit.
            if (b >= kBoundary && b > first_bonus) first_bonus = b;
            b = std::max({b, first_bonus, kConsecutive});
            score += b;
        }
        if (pos) pos->push_back(static_cast<std::uint32_t>(idx));
        prev = cls;
    }
    return score;
}

// The caller must have checked that the needle fits at start; there is no bounds test here.
bool equal_at(const View& v, std::size_t start, const std::u32string& needle) {
    for (std::size_t k = 0; k < needle.size(); ++k)
        if (v.folded[start + k] != needle[k]) return false;
    return true;
}

// Best contiguous occurrence; -1 when none.
int substring_match(const View& v, const Atom& a, std::vector<std::uint32_t>* pos) {
    const std::size_t m = a.needle.size();
    if (m > v.size) return -1;
    int best = -1;
    std::size_t best_at = 0;
    // Written as a sum because v.size - m would wrap around if the needle were longer than the
    // text.
    for (std::size_t i = 0; i + m <= v.size; ++i) {
        if (v.folded[i] != a.needle[0] || !equal_at(v, i, a.needle)) continue;
        const int sc = contiguous_score(v, i, m, nullptr);
        // A strict comparison keeps the leftmost of equally good occurrences.
        if (sc > best) {
            best = sc;
            best_at = i;
        }
    }
    // Scored again just to record the winner's positions; passing pos in the loop would also have
    // added those of the losers.
    if (best >= 0 && pos) contiguous_score(v, best_at, m, pos);
    return best;
}

// Returns the best alignment's score, or -1 when the needle's chars do not occur in order. With
// "fb" on "foo-bar", f scores 36, the gap of three costs 5, and b adds 16 + 8 after the hyphen,
// giving 55. The matched indexes are appended to pos in ascending order when it is given.
int fuzzy_match(Matcher::Scratch& s, const View& v, const Atom& a, std::vector<std::uint32_t>* pos) {
    const std::u32string& p = a.needle;
    const std::size_t m = p.size();
    const std::size_t n = v.size;
    if (m > n) return -1;
    // Phase 1: the earliest place of every pattern char, and the last place
    // the final char can be.
    s.first.resize(m);
    std::size_t j = 0;
    for (std::size_t i = 0; i < n && j < m; ++i)
        if (v.folded[i] == p[j]) s.first[j++] = static_cast<std::uint32_t>(i);
    if (j < m) return -1;
    // The loop needs no lower bound, because the pass above has found this char at least once.
    std::size_t last = n - 1;
    while (v.folded[last] != p[m - 1]) --last;
    const std::size_t lo = s.first[0];
    const std::size_t w = last - lo + 1;

    // Phase 2: bonuses and the first row.
    s.bonus.resize(w);
    // Zeroing is required: cells left of a row's first possible column are never filled in, yet
    // the back-trace may still read them, and old values from the previous item would mislead it.
    s.h.assign(m * w, 0);
    s.c.assign(m * w, 0);
    CharClass prev = lo > 0 ? class_of(v.raw(lo - 1)) : CharClass::White;
    int max_score = 0;
    std::size_t max_pos = lo;
    {
        bool in_gap = false;
        int prev_h = 0;
        for (std::size_t off = 0; off < w; ++off) {
            const CharClass cls = class_of(v.raw(lo + off));
            const int b = bonus_for(prev, cls);
            s.bonus[off] = static_cast<std::int16_t>(b);
            prev = cls;
            int h;
            if (v.folded[lo + off] == p[0]) {
                // Only the first needle char has its bonus doubled, so where a match begins weighs
                // more than where it continues.
                h = kMatch + b * kFirstCharMultiplier;
                s.c[off] = 1;
                if (m == 1 && h > max_score) {
                    max_score = h;
                    max_pos = lo + off;
                }
                in_gap = false;
            } else {
                // A cell without a match carries the score on from the left, less the gap cost and
                // never below zero. After a match worth 36 the row reads 33, 32, 31.
                h = std::max(prev_h + (in_gap ? kGapExtension : kGapStart), 0);
                in_gap = true;
            }
            s.h[off] = static_cast<std::uint16_t>(h);
            prev_h = h;
        }
    }
    if (m == 1) {
        if (pos) pos->push_back(static_cast<std::uint32_t>(max_pos));
        return max_score;
    }
    // Phase 3: the other rows.
    for (std::size_t i = 1; i < m; ++i) {
        const std::size_t row = i * w;
        // Entries of first rise strictly, so this is at least i. Column col - 1 therefore exists
        // in the row above.
        const std::size_t from = s.first[i] - lo;
        bool in_gap = false;
        for (std::size_t col = from; col < w; ++col) {
            // Left of this row's first column the needle's chars so far cannot all have matched,
            // so there is no score to carry on.
            const int left = col > from ? s.h[row + col - 1] : 0;
            const int s2 = left + (in_gap ? kGapExtension : kGapStart);
            int s1 = 0;
            int consecutive = 0;
            if (v.folded[lo + col] == p[i]) {
                // The diagonal cell holds the best score for the previous needle char up to the
                // previous text char; a match here builds on it.
                s1 = s.h[row - w + col - 1] + kMatch;
                int b = s.bonus[col];
                consecutive = s.c[row - w + col - 1] + 1;
                if (consecutive > 1) {
                    // The bonus of the run's first char. With col 5 and a run of 3, it is read
                    // from column 3.
                    const int fb = s.bonus[col - static_cast<std::size_t>(consecutive) + 1];
                    // A stronger boundary begins a new run here instead of inheriting the weaker
                    // bonus.
                    if (b >= kBoundary && b > fb) consecutive = 1;
                    else b = std::max({b, kConsecutive, fb});
                }
                if (s1 + b < s2) {
                    s1 += s.bonus[col];
                    // The gap wins even though the char matches, so the run is cut off and the
                    // next match cannot claim to continue it.
                    consecutive = 0;
                } else {
                    s1 += b;
                }
            }
            s.c[row + col] = static_cast<std::uint16_t>(consecutive);
            in_gap = s1 < s2;
            const int score = std::max({s1, s2, 0});
            // Only the last row has matched the whole needle. On equal scores the leftmost end is
            // kept.
            if (i == m - 1 && score > max_score) {
                max_score = score;
                max_pos = lo + col;
            }
            s.h[row + col] = static_cast<std::uint16_t>(score);
        }
    }
    if (pos) {
        // Back-trace the best alignment.
        std::size_t i = m - 1;
        std::size_t jj = max_pos;
        bool prefer_match = true;
        // pos may already hold positions of earlier atoms, so only what is added from here on is
        // reversed.
        const std::size_t start_size = pos->size();
        for (;;) {
            const std::size_t row = i * w;
            const std::size_t col = jj - lo;
            const int sc = s.h[row + col];
            // A cell counts as a match if its score exceeds both the diagonal and the left one. A
            // tie with the left is settled by prefer_match.
            const int d = (i > 0 && jj >= s.first[i] && col > 0) ? s.h[row - w + col - 1] : 0;
            const int l = (jj > s.first[i]) ? s.h[row + col - 1] : 0;
            if (sc > d && (sc > l || (sc == l && prefer_match))) {
                pos->push_back(static_cast<std::uint32_t>(jj));
                if (i == 0) break;
                --i;
            }
            // On a tie the walk stays inside a run of matches: either this cell continues one, or
            // the next needle char matched directly to its right. row and col still describe the
            // cell just examined, even if i has moved up.
            prefer_match = s.c[row + col] > 1 || (row + w + col + 1 < s.c.size() && s.c[row + w + col + 1] > 0);
            if (jj == 0) break;
            --jj;
        }
        std::reverse(pos->begin() + static_cast<std::ptrdiff_t>(start_size), pos->end());
    }
    return max_score;
}

// One atom against one text: its raw score, or -1.
int match_atom(Matcher::Scratch& s, const View& v, const Atom& a, std::vector<std::uint32_t>* pos) {
    const std::size_t m = a.needle.size();
    // Each length test comes before equal_at, which depends on it, and before v.size - m, which
    // would otherwise wrap around.
    switch (a.kind) {
    case AtomKind::Fuzzy:
        return fuzzy_match(s, v, a, pos);
    case AtomKind::Substring:
        return substring_match(v, a, pos);
    case AtomKind::Prefix:
        if (m > v.size || !equal_at(v, 0, a.needle)) return -1;
        return contiguous_score(v, 0, m, pos);
    case AtomKind::Postfix:
        if (m > v.size || !equal_at(v, v.size - m, a.needle)) return -1;
        return contiguous_score(v, v.size - m, m, pos);
    case AtomKind::Exact:
        if (m != v.size || !equal_at(v, 0, a.needle)) return -1;
        return contiguous_score(v, 0, m, pos);
    }
    return -1;
}

// A raw score as one atom's 16-bit score: the alignment first, then the
// shorter text, so "htdp-beginner" prefers htdp-beginner.rkt over a longer
// name with the same alignment.
std::uint16_t atom_score(int raw, std::size_t text_len) {
    // The cap keeps the result in 16 bits: at most 1000 * 64 + 63 = 64063. The length part stays
    // below 64, so it only decides between equal raw scores. A raw 55 on 7 chars gives 55 * 64 +
    // 62 = 3582.
    const auto r = static_cast<std::uint32_t>(std::clamp(raw, 0, 1000));
    const auto len_penalty = static_cast<std::uint32_t>(std::min<std::size_t>(63, text_len / 4));
    return static_cast<std::uint16_t>(r * 64 + (63 - len_penalty));
}

// An item passes when it matches each plain atom and no negated one; its score is the sum over the
// plain atoms, so a query of negated atoms alone leaves it at 0. Results carry the item's index in
// the input.
template <class Get>
std::vector<FuzzyMatch> run_filter(Matcher& matcher, std::string_view query, std::size_t count, Get get) {
    Matcher::Scratch& s = matcher.scratch();
    const std::vector<Atom> atoms = parse_pattern(s, query);
    std::vector<FuzzyMatch> out;
    // Without atoms the items are all returned, in their given order and with nothing to mark.
    if (atoms.empty()) {
        out.reserve(count);
        for (std::size_t i = 0; i < count; ++i) out.push_back({static_cast<std::uint32_t>(i), 0, {}});
        return out;
    }
    for (std::size_t idx = 0; idx < count; ++idx) {
        const std::string_view text = get(idx);
        bool ascii = true;
        for (char ch : text) ascii &= static_cast<unsigned char>(ch) < 0x80;
        // ASCII items are read in place; others are converted once and then folded separately for
        // each atom, whose settings may differ.
        if (!ascii) s.load(text);
        const std::size_t n = ascii ? text.size() : s.text.size();
        std::uint32_t sum = 0;
        bool pass = true;
        s.positions.clear();
        for (const Atom& a : atoms) {
            // Fold the text as this atom compares it.
            s.folded.resize(n);
            if (ascii) {
                for (std::size_t i = 0; i < n; ++i) {
                    const auto ch = static_cast<unsigned char>(text[i]);
                    s.folded[i] = a.ignore_case && ch >= 'A' && ch <= 'Z' ? ch + 32 : ch;
                }
            } else {
                for (std::size_t i = 0; i < n; ++i) {
                    char32_t ch = s.text[i];
                    // Case goes first, then the accent, so É becomes é and then e when the atom
                    // ignores both.
                    if (a.ignore_case) ch = simple_lower(ch);
                    if (a.normalize) ch = plain_letter(ch);
                    s.folded[i] = ch;
                }
            }
            const View v{s.folded.data(), n, ascii ? text.data() : nullptr, ascii ? nullptr : s.text.data()};
            // A negated atom has nothing to highlight, so it gets no place to write positions.
            const int raw = match_atom(s, v, a, a.negative ? nullptr : &s.positions);
            if (a.negative) {
                if (raw >= 0) {
                    pass = false;
                    break;
                }
                continue;
            }
            if (raw < 0) {
                pass = false;
                break;
            }
            sum += atom_score(raw, n);
        }
        if (!pass) continue;
        // Atoms append in query order and may hit the same char, while marked_spans needs
        // ascending positions.
        std::sort(s.positions.begin(), s.positions.end());
        s.positions.erase(std::unique(s.positions.begin(), s.positions.end()), s.positions.end());
        out.push_back({static_cast<std::uint32_t>(idx), sum, {s.positions.begin(), s.positions.end()}});
    }
    // Stable, so items with equal scores stay in input order.
    std::stable_sort(out.begin(), out.end(), [](const FuzzyMatch& a, const FuzzyMatch& b) { return a.score > b.score; });
    return out;
}

}  // namespace

std::vector<FuzzyMatch> filter_symbols(Matcher& m, std::string_view query, std::vector<std::string_view> items) {
    return run_filter(m, query, items.size(), [&](std::size_t i) { return items[i]; });
}

std::vector<FuzzyMatch> filter_labels(Matcher& m, std::string_view query, std::span<const std::string> items) {
    return run_filter(m, query, items.size(), [&](std::size_t i) { return std::string_view(items[i]); });
}

std::vector<FuzzyMatch> filter_themes(Matcher& m, std::string_view query, std::span<const ThemeLabel> items) {
    return run_filter(m, query, items.size(), [&](std::size_t i) { return std::string_view(items[i].name); });
}

namespace {

// Byte offsets where each grapheme cluster of a UTF-8 text starts, and the
// text's size at the end.
void grapheme_bounds(std::string_view text, std::vector<std::size_t>& out) {
    out.clear();
    if (is_ascii(text)) {
        // One bound per byte, and the size as the last: "abc" gives 0, 1, 2, 3. This agrees with
        // run_filter, which also counts an ASCII item by bytes.
        for (std::size_t i = 0; i <= text.size(); ++i) out.push_back(i);
        return;
    }
    struct Iterator {
        UBreakIterator* it = nullptr;
        Iterator() {
            UErrorCode err = U_ZERO_ERROR;
            it = ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &err);
            if (U_FAILURE(err)) it = nullptr;
        }
        ~Iterator() {
            if (it) ubrk_close(it);
        }
    };
    // One iterator per thread, as opening one is costly and an iterator must not be used by two
    // threads at once.
    thread_local Iterator graphemes;
    UErrorCode err = U_ZERO_ERROR;
    // Walking the UTF-8 directly makes ICU report byte offsets, so nothing has to be converted
    // back from UTF-16.
    UText* ut = graphemes.it ? utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &err) : nullptr;
    if (ut && U_SUCCESS(err)) ubrk_setUText(graphemes.it, ut, &err);
    if (!ut || U_FAILURE(err)) {
        // No break iterator: one cluster per char.
        for (std::size_t i = 0; i < text.size(); ++i)
            if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) out.push_back(i);
        out.push_back(text.size());
        if (ut) utext_close(ut);
        return;
    }
    for (int32_t b = ubrk_first(graphemes.it); b != UBRK_DONE; b = ubrk_next(graphemes.it))
        out.push_back(static_cast<std::size_t>(b));
    // The iterator took its own shallow copy; it is pointed at the next
    // text before it is read again.
    utext_close(ut);
    // Callers read clusters as pairs of neighbouring bounds, so the last one needs the text's size
    // as its end.
    if (out.empty() || out.back() != text.size()) out.push_back(text.size());
}

}  // namespace

// Splits the text into spans that cover it without gaps, joining neighbouring clusters with the
// same mark. "abcd" with positions 1 and 2 gives bytes 0 to 1 unmarked, 1 to 3 marked and 3 to 4
// unmarked.
std::vector<MarkedSpan> marked_spans(std::string_view text, std::span<const std::uint32_t> positions) {
    std::vector<MarkedSpan> out;
    if (text.empty()) return out;
    std::vector<std::size_t> bounds;
    grapheme_bounds(text, bounds);
    // This index only moves forward, so positions must be ascending. Duplicates are stepped over,
    // and positions past the last cluster have no effect.
    std::size_t pi = 0;
    for (std::size_t g = 0; g + 1 < bounds.size(); ++g) {
        while (pi < positions.size() && positions[pi] < g) ++pi;
        const bool on = pi < positions.size() && positions[pi] == g;
        if (!out.empty() && out.back().marked == on)
            out.back().end = bounds[g + 1];
        else
            out.push_back({bounds[g], bounds[g + 1], on});
    }
    return out;
}

}  // namespace nv::fuzzy
