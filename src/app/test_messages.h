#pragma once

// Two conversions of what a running program reports: a failed test's
// message shortened to one line for its mark in the editor, and an image the
// program printed turned into a picture the Interactions panel can draw.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/racket_state.h"
#include "kit/image_cache.h"
#include "racket/wire.h"

namespace nv::racket_ui {

// "got A, expected E" for the test engine's value mismatches ("… ± T" for
// the inexact form); a check whose expression raised an error gives the
// error message's summary; anything else is the message on one line, cut to
// 70 characters with "…".
std::string parse_rackunit_failure(std::string_view message);

struct OutputImage {
    ImageId image = 0;  // in the GUI's image cache
    float width = 0, height = 0;
};

// Decodes a printed image into `cache`, labelled "racket-image-{n}". Every
// successful call registers a picture of its own, even for an `n` used
// before; damaged Base64 or image bytes give none and leave the cache as it
// was.
std::optional<OutputImage> decode_output_image(ImageCache& cache, const ImageData& data, std::uint64_t n);

// The runner events' picture service over `cache` (which outlives it): the
// transcript's image pieces hold the cache's image ids.
std::function<std::optional<transcript::ImagePiece>(const ImageData&, std::uint64_t)> output_image_service(
    ImageCache& cache);

}  // namespace nv::racket_ui
