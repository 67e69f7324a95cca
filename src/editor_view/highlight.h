#pragma once

// Short pieces of Racket shown outside the editor (transcript entries,
// stepper expressions, signature lines) highlighted like the editor's text:
// a layout job of coloured sections, one-line galleys for lists of
// snippets, a bounded per-context cache of transcript galleys, and room for
// embedded images in a job.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kit/context.h"
#include "kit/text.h"
#include "theme/theme.h"
#include "util/png_image.h"

namespace nv::highlight {

struct Font {
    std::string family = "monospace";
    float size = 13.0f;
};

// Character ranges [start, end) shown on `background`.
using Ranges = std::vector<std::pair<std::size_t, std::size_t>>;

kit::LayoutJob highlight_code(std::string_view code, const Theme& theme, const Font& font, const Ranges& ranges,
                              kit::Rgba background);

// One-row galleys of the first `count` snippets, cut with "…" to the
// available width less 24.
std::vector<std::shared_ptr<const kit::Galley>> highlight_each(std::span<const std::string> snippets,
                                                               std::size_t count, const Theme& theme,
                                                               const Font& font, float available_width,
                                                               kit::GuiContext& gui);

inline constexpr std::size_t kTranscriptCacheLimit = 64;

// The cache key over the text, every theme field, the font, the wrap width
// and the scale.
std::uint64_t transcript_key(std::string_view text, const Theme& theme, const Font& font, float wrap_width,
                             float pixels_per_point);
// A transcript entry's galley, laid out once per key; the cache is emptied
// when an insertion finds it full.
std::shared_ptr<const kit::Galley> transcript_galley(kit::GuiContext& gui, std::string_view text, const Theme& theme,
                                                     const Font& font, float wrap_width);
// The id of the transcript cache in the per-id memory.
std::uint32_t transcript_cache_id();
std::shared_ptr<const kit::Galley> galley_cache_get(kit::GuiContext& gui, std::uint32_t cache_id, std::uint64_t key);
std::size_t galley_cache_size(kit::GuiContext& gui, std::uint32_t cache_id);

// Rewrites `job` so that each image character (a key of `images`) becomes
// a space wide enough for the image at `image_height`; the caller paints
// the images over those spaces.
void layout_job_galley(kit::LayoutJob& job, const std::map<char32_t, PngImage>& images, float image_height);

}  // namespace nv::highlight
