/*
 * Moves pictures between documents, picture files and JSON by pairing one character in the text
 * with one entry in a map. Copying filters a document's map down to the characters in the copied
 * text and swaps the result into a table behind a mutex. Pasting works on a snapshot of that table
 * and merges what it needs into the receiving map. Files and raw pixels end up as PNG bytes before
 * they become a map entry.
 */
#include "app/images.h"

#include <charconv>
#include <memory>
#include <mutex>

#include "editor/document.h"
#include "util/base64.h"
#include "util/utf8.h"

namespace nv::images {
namespace {

// Guards the map that table() returns. table() takes no lock itself, so callers must hold this for
// as long as they use the reference.
std::mutex table_mutex;
ImageMap& table() {
    static ImageMap t;
    return t;
}

// Compares buffer pointers first, so maps that share one picture skip the byte comparison. Two
// null buffers count as equal, one null does not.
bool same_picture(const PngImage& a, const PngImage& b) {
    if (a.png == b.png) return true;
    return a.png && b.png && *a.png == *b.png;
}

// The image characters of a UTF-8 text, in order, with repeats.
std::u32string image_chars_of(std::string_view text) {
    std::u32string out;
    for (char32_t c : utf8::decode(text))
        if (is_image_char(c)) out.push_back(c);
    return out;
}

// The lowest image character neither map holds.
std::optional<char32_t> lowest_free(const ImageMap& a, const ImageMap& b) {
    for (char32_t c = kFirstImageChar; c <= kLastImageChar; ++c)
        if (!a.contains(c) && !b.contains(c)) return c;
    return std::nullopt;
}

// std::from_chars takes no plus sign, so one is stripped by hand: "+65" gives 65, while "++65",
// "-5", "65x" and "+" give none. A number too large for 32 bits is reported through ec.
std::optional<char32_t> parse_key(const std::string& key) {
    std::string_view digits = key;
    if (digits.starts_with('+')) digits.remove_prefix(1);
    std::uint32_t value = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (digits.empty() || ec != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
    if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
    return char32_t(value);
}

}  // namespace

bool same_image(const PngImage& a, const PngImage& b) { return same_picture(a, b); }

std::optional<char32_t> parse_image_key(const std::string& key) { return parse_key(key); }

std::optional<PngImage> from_png_bytes(std::vector<std::uint8_t> bytes) {
    return png_image_from_bytes(std::move(bytes));
}

std::optional<PngImage> from_rgba(const DecodedImage& image) {
    auto png = image_codec::encode(image.width, image.height, image.rgba);
    if (!png) return std::nullopt;
    return from_png_bytes(std::move(*png));
}

std::optional<PngImage> from_image_bytes(std::span<const std::uint8_t> bytes) {
    if (bytes.size() >= 4 && bytes[0] == 0x89 && bytes[1] == 'P' && bytes[2] == 'N' && bytes[3] == 'G')
        return from_png_bytes(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    if (image_codec::is_svg(bytes)) return std::nullopt;
    auto rgba = image_codec::decode(bytes, 0, 0, kMaxDecodedBytes);
    if (!rgba) return std::nullopt;
    return from_rgba(*rgba);
}

std::optional<char32_t> next_free_image_char(ImageMap& map, const PngImage& image) {
    return document::next_free_image_char(map, image);
}

void replace_image_table(const ImageMap& map, std::string_view text) {
    ImageMap fresh;
    for (char32_t c : image_chars_of(text))
        if (auto it = map.find(c); it != map.end()) fresh.emplace(c, it->second);
    if (fresh.empty()) return;
    std::lock_guard lock(table_mutex);
    // The old table ends up in `fresh`, which was declared before the lock and so is destroyed
    // after the unlock. Old pictures are therefore released outside the mutex.
    table().swap(fresh);
}

ImageMap image_table() {
    std::lock_guard lock(table_mutex);
    return table();
}

std::optional<std::string> remap_image_chars(ImageMap& map, std::string_view text) {
    const std::u32string chars = utf8::decode(text);
    bool any = false;
    for (char32_t c : chars) any = any || is_image_char(c);
    // Text without pictures goes back as its original bytes, with no re-encoding and no lock
    // taken.
    if (!any) return std::string(text);

    const ImageMap source = image_table();
    std::map<char32_t, char32_t> renumbered;
    ImageMap added;  // merged into `map` only once the whole paste fits
    std::u32string out;
    out.reserve(chars.size());
    for (char32_t c : chars) {
        if (!is_image_char(c)) {
            out.push_back(c);
            continue;
        }
        // Without this lookup, a second occurrence of a renumbered character would be given yet
        // another free one.
        if (auto r = renumbered.find(c); r != renumbered.end()) {
            out.push_back(r->second);
            continue;
        }
        auto s = source.find(c);
        if (s == source.end()) {
            out.push_back(c);
            continue;
        }
        // A character an earlier picture of this paste took counts as taken,
        // as one of the document's own does.
        const PngImage* held = nullptr;
        if (auto t = map.find(c); t != map.end()) held = &t->second;
        else if (auto a = added.find(c); a != added.end()) held = &a->second;
        // Example: `map` holds X at U+F0000 and U+F0001 is free. A pasted Y at U+F0000 moves to
        // U+F0001; a different Z pasted at U+F0001 then finds Y in `added` and moves to U+F0002.
        // If the held picture is the same one, the character stays and nothing is added.
        char32_t target = c;
        if (!held) {
            added.emplace(c, s->second);
        } else if (!same_picture(*held, s->second)) {
            auto fresh = lowest_free(map, added);
            if (!fresh) return std::nullopt;
            target = *fresh;
            added.emplace(target, s->second);
        }
        renumbered.emplace(c, target);
        out.push_back(target);
    }
    // Keys in `added` were each checked to be absent from `map`, so the merge drops none of them.
    map.merge(added);
    return utf8::encode(out);
}

void fill_image_map(ImageMap& map, const json::Value& images) {
    map.clear();
    if (!images.is_object()) return;
    for (auto it = images.begin(); it != images.end(); ++it) {
        const auto c = parse_key(it.key());
        if (!c || !it.value().is_string()) continue;
        auto bytes = base64::decode_bytes(it.value().get_ref<const std::string&>());
        if (!bytes) continue;
        // Keys such as "65" and "+65" name the same character; the one visited later wins.
        if (auto img = from_png_bytes(std::move(*bytes))) map.insert_or_assign(*c, std::move(*img));
    }
}

ImageMap image_map_from(const json::Value& images) {
    ImageMap map;
    fill_image_map(map, images);
    return map;
}

json::Value images_object(const ImageMap& map, std::string_view text) {
    json::Value out = json::Value::object();
    // Repeated characters just rewrite the same key. U+F0000 is written as "983040", the decimal
    // form that parse_key reads back.
    for (char32_t c : image_chars_of(text))
        if (auto it = map.find(c); it != map.end() && it->second.base64)
            out[std::to_string(std::uint32_t(c))] = *it->second.base64;
    return out;
}

}  // namespace nv::images
