#pragma once

// Pictures in text: each is one private-use character (U+F0000 to U+FFFFD)
// that a document's image map resolves to a PNG. One process-wide table
// carries the pictures of the latest copy to pastes in any document.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kit/image_codec.h"
#include "util/json.h"
#include "util/png_image.h"

namespace nv {

using ImageMap = std::map<char32_t, PngImage>;

namespace images {

inline constexpr char32_t kFirstImageChar = 0xF0000;
inline constexpr char32_t kLastImageChar = 0xFFFFD;
// Decoding refuses pictures whose RGBA pixels would exceed this.
inline constexpr std::uint64_t kMaxDecodedBytes = 512ull << 20;

constexpr bool is_image_char(char32_t c) { return c >= kFirstImageChar && c <= kLastImageChar; }

// Accepts at least 24 bytes whose bytes 1 to 3 are "PNG"; the size is read
// big-endian at offsets 16 and 20. No chunk is validated.
std::optional<PngImage> from_png_bytes(std::vector<std::uint8_t> bytes);
// Encodes an RGBA picture as a PNG.
std::optional<PngImage> from_rgba(const DecodedImage& image);
// A picture file's contents: a PNG is kept byte for byte; PNG, JPEG, GIF,
// BMP and WebP content is otherwise decoded (size checked first) and
// re-encoded as an RGBA PNG. SVG drawings are no picture files here.
std::optional<PngImage> from_image_bytes(std::span<const std::uint8_t> bytes);

// The same picture: one shared buffer, or PNG bytes of equal content.
bool same_image(const PngImage& a, const PngImage& b);
// A key of an `images` object: a decimal code point (one leading "+"
// allowed) that is a valid character code; none otherwise.
std::optional<char32_t> parse_image_key(const std::string& key);

// Records `image` under the lowest character the map does not hold and
// returns it; none, with the map unchanged, when every character is taken.
std::optional<char32_t> next_free_image_char(ImageMap& map, const PngImage& image);

// On copy or cut: the pictures of `text` (UTF-8) that `map` holds replace
// the process-wide table; a text without any leaves the table as it was.
void replace_image_table(const ImageMap& map, std::string_view text);
// A copy of the process-wide table (pictures shared, not copied).
ImageMap image_table();

// On paste: the text to insert into the document that owns `map`, with the
// pasted pictures added to `map` and their characters renumbered where the
// document already uses them for other pictures. None, with `map`
// unchanged, when the document has no free character left for a picture.
std::optional<std::string> remap_image_chars(ImageMap& map, std::string_view text);

// Empties `map` and fills it from an `images` object (decimal code point ->
// Base64 PNG); malformed entries are skipped.
void fill_image_map(ImageMap& map, const json::Value& images);
ImageMap image_map_from(const json::Value& images);
// The `images` object of a request: the pictures of `text` that `map` holds.
json::Value images_object(const ImageMap& map, std::string_view text);

}  // namespace images
}  // namespace nv
