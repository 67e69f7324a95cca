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

#include "kit/image_codec.h"
#include "util/result.h"

namespace nv {

using ImageId = std::uint64_t;
// The renderer's texture handle (same representation as ImTextureID).
using ImageTexture = void*;
using ImageUpload = std::function<ImageTexture(const DecodedImage&)>;
using ImageRelease = std::function<void(ImageTexture)>;
// An upload told which image it is for, for renderers that keep pictures by
// id (the Vulkan renderer places them in the font atlas).
using KeyedImageUpload = std::function<ImageTexture(ImageId, const DecodedImage&)>;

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
    // Registers pixels made by the program itself (no bytes to decode) under
    // a "bytes://" URI (replacing the pixels of one already there).
    Result<ImageId> add_decoded(std::string_view uri, DecodedImage pixels);
    std::optional<ImageId> find(std::string_view uri) const;
    // Forgets an image and releases its texture.
    void remove(ImageId id);
    std::size_t size() const { return entries_.size(); }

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
