#pragma once

// Images named by "bytes://name" URIs: the bytes are registered once, decoded
// to RGBA on first use and turned into a renderer texture through a hook, so
// the cache itself needs no GPU. Images are keyed by a unique id, never by the
// address of their bytes, so a freed and reused buffer cannot alias a texture.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "util/result.h"

namespace nv {

struct DecodedImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;  // width * height * 4, straight alpha
};

using ImageId = std::uint64_t;
// The renderer's texture handle (same representation as ImTextureID).
using ImageTexture = void*;
using ImageUpload = std::function<ImageTexture(const DecodedImage&)>;
using ImageRelease = std::function<void(ImageTexture)>;
// An upload told which image it is for, for renderers that keep pictures by
// id (the Vulkan renderer places them in the font atlas).
using KeyedImageUpload = std::function<ImageTexture(ImageId, const DecodedImage&)>;

namespace image_cache {

// Largest decoded image accepted; sizes are checked before any allocation.
inline constexpr std::uint64_t kMaxDecodedBytes = 256ull << 20;

// Decodes PNG, JPEG, GIF, WebP or SVG. SVG is rendered at width x height, or
// at its own size when either is 0; raster images ignore the size.
bool is_svg(std::span<const std::uint8_t> bytes);
Result<DecodedImage> decode(std::span<const std::uint8_t> bytes, std::uint32_t width = 0, std::uint32_t height = 0);

}  // namespace image_cache

class ImageCache {
public:
    explicit ImageCache(ImageUpload upload = {}, ImageRelease release = {});
    ~ImageCache();
    ImageCache(const ImageCache&) = delete;
    ImageCache& operator=(const ImageCache&) = delete;

    // Sets the renderer's texture hooks; textures made through the old ones
    // are released through them first (the shell does this once its
    // renderer exists, and with empty hooks before the renderer goes).
    void set_renderer(ImageUpload upload, ImageRelease release);
    void set_keyed_renderer(KeyedImageUpload upload, ImageRelease release);

    // Registers (or replaces) the bytes behind a "bytes://" URI. The same URI
    // keeps its id while its bytes are unchanged; new bytes get a new id.
    Result<ImageId> add(std::string_view uri, std::vector<std::uint8_t> bytes);
    std::optional<ImageId> find(std::string_view uri) const;

    // Decodes on first use; a failed decode is remembered, not retried.
    Result<const DecodedImage*> image(ImageId id, std::uint32_t width = 0, std::uint32_t height = 0);
    // Decodes and uploads on first use.
    Result<ImageTexture> texture(ImageId id, std::uint32_t width = 0, std::uint32_t height = 0);

private:
    struct Entry {
        std::string uri;
        std::vector<std::uint8_t> bytes;
        bool vector = false;
        std::uint32_t width = 0, height = 0;  // size of the current decode
        std::optional<Result<DecodedImage>> decoded;
        ImageTexture texture = nullptr;
    };
    void drop_texture(Entry& e);

    KeyedImageUpload upload_;
    ImageRelease release_;
    ImageId next_id_ = 1;
    std::unordered_map<std::string, ImageId> by_uri_;
    std::map<ImageId, Entry> entries_;
};

}  // namespace nv
