#pragma once

// Images named by "bytes://name" URIs: the bytes are registered once, decoded
// to RGBA on first use and turned into a renderer texture through a hook, so
// the cache itself needs no GPU. Images are keyed by a unique id, never by the
// address of their bytes, so a freed and reused buffer cannot alias a texture.
//
// The bytes stay for the image's life; its decoded pixels and texture are
// held within one budget. Once a texture is made, the decoded copy of an
// image with bytes goes (the texture has the pixels). When the budget is
// passed, the images least recently drawn lose their pixels and textures,
// which are made again from the bytes when next asked for; an image asked
// for in the current frame is never dropped, so what is on screen stays
// even when it alone is over the budget.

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

    // Decoded pixels and textures held at once before the least recently
    // drawn images are dropped.
    static constexpr std::uint64_t kDefaultBudget = 256ull << 20;
    void set_budget(std::uint64_t bytes);
    std::uint64_t budget() const { return budget_; }
    // Bytes of decoded pixels and textures held now.
    std::uint64_t held_bytes() const { return held_; }
    // Whether an image's decoded pixels or texture are held now.
    bool held(ImageId id) const;
    // A new GUI frame: images drawn until now may be dropped for room.
    void next_frame() { ++frame_; }

    // Registers (or replaces) the bytes behind a "bytes://" URI. The same URI
    // keeps its id while its bytes are unchanged; new bytes get a new id.
    // Decoding refuses pictures of more than `max_decoded_bytes` of pixels.
    Result<ImageId> add(std::string_view uri, std::vector<std::uint8_t> bytes,
                        std::uint64_t max_decoded_bytes = image_codec::kMaxDecodedBytes);
    // The same, with the pixels the caller has already decoded from `bytes`
    // (held like the cache's own decode, not counted as drawn).
    Result<ImageId> add(std::string_view uri, std::vector<std::uint8_t> bytes, DecodedImage pixels,
                        std::uint64_t max_decoded_bytes);
    // Registers pixels made by the program itself (no bytes to decode) under
    // a "bytes://" URI (replacing the pixels of one already there). They
    // count in the budget but stay; only their texture can be dropped.
    Result<ImageId> add_decoded(std::string_view uri, DecodedImage pixels);
    std::optional<ImageId> find(std::string_view uri) const;
    // Forgets an image and releases its texture.
    void remove(ImageId id);
    std::size_t size() const { return entries_.size(); }

    // Decodes when no pixels are held; a failed decode is remembered, not
    // retried. The pixels stay valid until the next call on the cache.
    Result<const DecodedImage*> image(ImageId id, std::uint32_t width = 0, std::uint32_t height = 0);
    // Decodes and uploads when no texture is held.
    Result<ImageTexture> texture(ImageId id, std::uint32_t width = 0, std::uint32_t height = 0);

private:
    struct Entry {
        std::string uri;
        std::vector<std::uint8_t> bytes;
        bool vector = false;
        bool remade = true;  // false for pixels given without bytes: they must stay
        std::uint64_t max_decoded = image_codec::kMaxDecodedBytes;
        std::uint32_t width = 0, height = 0;  // size of the current decode
        std::optional<Result<DecodedImage>> decoded;
        ImageTexture texture = nullptr;
        std::uint64_t texture_bytes = 0;
        std::uint64_t charged = 0;    // what `held_` counts for it
        std::uint64_t drawn_in = 0;   // frame + 1 of its last use; 0: never
        std::uint64_t last_use = 0;   // order of its last use
    };
    void drop_texture(Entry& e);
    void account(Entry& e);
    void touch(Entry& e);
    // Drops the pixels and textures of images not used in this frame, least
    // recently used first, until the budget holds; `keep` is spared.
    void trim(ImageId keep = 0);

    KeyedImageUpload upload_;
    ImageRelease release_;
    std::uint64_t budget_ = kDefaultBudget;
    std::uint64_t held_ = 0;
    std::uint64_t frame_ = 0;
    std::uint64_t uses_ = 0;
    ImageId next_id_ = 1;
    std::unordered_map<std::string, ImageId> by_uri_;
    std::map<ImageId, Entry> entries_;
};

}  // namespace nv
