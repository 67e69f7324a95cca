/*
 * Lists the direct children of a folder in display order. list_folder runs the walker one level
 * deep, drops fixed names and entries that cannot be opened, then sorts folders first and by
 * compare_names_natural. That comparison moves through both names in step, taking digit runs whole
 * and reading other characters through next_char and fold.
 */
#include "workspace/listing.h"

#include <algorithm>
#include <array>

#include "platform/dir.h"
#include "platform/fs.h"
#include "util/utf8.h"
#include "workspace/walker.h"

namespace nv::workspace {

namespace {

constexpr std::array<std::string_view, 10> kIgnoredNames = {
    ".git", ".zed", ".idea", "target", ".vscode", ".claude", "compiled", ".DS_Store", ".norvalen", "node_modules",
};

bool is_digit(char32_t c) { return c >= U'0' && c <= U'9'; }

char32_t fold(char32_t c) { return c >= U'A' && c <= U'Z' ? c + (U'a' - U'A') : c; }

// Reads one scalar value; invalid bytes read as U+FFFD, one byte each.
char32_t next_char(std::string_view s, std::size_t& i) {
    unsigned char b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
        ++i;
        return b;
    }
    // The lead byte alone claims the length: 0xC3 gives 2, 0xE2 gives 3. A stray continuation byte
    // such as 0x80 gives 1 and ends as U+FFFD below.
    std::size_t len = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    if (len > 1 && i + len <= s.size() && utf8::valid(s.substr(i, len))) {
        std::u32string d = utf8::decode(s.substr(i, len));
        i += len;
        return d.empty() ? U'\uFFFD' : d[0];
    }
    ++i;
    return U'\uFFFD';
}

}  // namespace

bool is_ignored_dir_name(std::string_view name) {
    return std::find(kIgnoredNames.begin(), kIgnoredNames.end(), name) != kIgnoredNames.end();
}

std::strong_ordering compare_names_natural(std::string_view a, std::string_view b) {
    std::size_t i = 0, j = 0;
    while (true) {
        if (i >= a.size()) return j >= b.size() ? std::strong_ordering::equal : std::strong_ordering::less;
        if (j >= b.size()) return std::strong_ordering::greater;
        if (is_digit(static_cast<unsigned char>(a[i])) && is_digit(static_cast<unsigned char>(b[j]))) {
            std::size_t ie = i, je = j;
            while (ie < a.size() && is_digit(static_cast<unsigned char>(a[ie]))) ++ie;
            while (je < b.size() && is_digit(static_cast<unsigned char>(b[je]))) ++je;
            std::string_view ra = a.substr(i, ie - i), rb = b.substr(j, je - j);
            // Length goes first so that "9" sorts before "10". Leading zeros count as length, so
            // "01" sorts after "2".
            if (ra.size() != rb.size()) return ra.size() <=> rb.size();
            if (auto c = ra.compare(rb); c != 0) return c < 0 ? std::strong_ordering::less : std::strong_ordering::greater;
            i = ie;
            j = je;
            continue;
        }
        char32_t ca = fold(next_char(a, i));
        char32_t cb = fold(next_char(b, j));
        if (ca != cb) return ca <=> cb;
    }
}

std::vector<FolderEntry> list_folder(const std::string& folder) {
    std::vector<FolderEntry> out;
    WalkOptions opt;
    opt.max_depth = 1;
    walk(folder, opt, [&](const WalkItem& item) {
        // The walk reports the listed folder itself at depth 0; returning true passes over it
        // without ending the walk.
        if (item.depth == 0) return true;
        std::string exact = platform::file_name(item.path);
        // Only the shown name is repaired; the path keeps the exact bytes, so it still names the
        // entry on disk.
        std::string name = utf8::valid(exact) ? exact : utf8::encode(utf8::decode(exact));
        if (name.empty()) name = item.path;
        if (is_ignored_dir_name(name)) return true;
        // FIFOs, sockets and devices are no files to edit; opening one could
        // wait forever.
        if (!platform::is_openable(item.path, item.type)) return true;
        out.push_back({std::move(name), item.path, item.type == platform::EntryType::dir});
        return true;
    });
    // Names that differ only in ASCII case compare equal, so stability keeps the walker's byte
    // order for them: "README" stays before "readme".
    std::stable_sort(out.begin(), out.end(), [](const FolderEntry& x, const FolderEntry& y) {
        if (x.is_dir != y.is_dir) return x.is_dir;
        return compare_names_natural(x.name, y.name) < 0;
    });
    return out;
}

}  // namespace nv::workspace
