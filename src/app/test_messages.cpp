#include "app/test_messages.h"

#include <re2/re2.h>

#include <fmt/format.h>

#include "app/images.h"
#include "kit/image_codec.h"
#include "util/base64.h"
#include "util/utf8.h"

namespace nv::racket_ui {

namespace {

constexpr std::size_t kMaxMessageChars = 70;

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string normalise_blanks(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && is_blank(text[i])) ++i;
        const std::size_t start = i;
        while (i < text.size() && !is_blank(text[i])) ++i;
        if (i == start) break;
        if (!out.empty()) out += ' ';
        out.append(text.substr(start, i - start));
    }
    return out;
}

// The first `chars` characters (code points) of a UTF-8 text.
std::string_view first_chars(std::string_view text, std::size_t chars) {
    std::size_t at = 0, count = 0;
    while (at < text.size() && count < chars) {
        ++count;
        ++at;
        while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
    }
    return text.substr(0, at);
}

const RE2& mismatch_pattern() {
    static const RE2 re(R"(^Actual value (.+?) differs from (.+?), the expected value\.?$)");
    return re;
}

const RE2& tolerance_pattern() {
    static const RE2 re(R"(^Actual value (.+?) is not within (.+?) of expected value (.+?)\.?$)");
    return re;
}

}  // namespace

std::string parse_rackunit_failure(std::string_view message) {
    const std::string text = normalise_blanks(message);
    std::string actual, expected, tolerance;
    if (RE2::FullMatch(text, mismatch_pattern(), &actual, &expected))
        return fmt::format("got {}, expected {}", actual, expected);
    if (const std::size_t at = message.find("\n:: "); at != std::string_view::npos)
        return parse_rackunit_failure(message.substr(at + 4));
    if (RE2::FullMatch(text, tolerance_pattern(), &actual, &tolerance, &expected))
        return fmt::format("got {}, expected {} ± {}", actual, expected, tolerance);
    if (utf8::count_chars(text) <= kMaxMessageChars) return text;
    return std::string(first_chars(text, kMaxMessageChars - 1)) + "…";
}

std::optional<OutputImage> decode_output_image(ImageCache& cache, const ImageData& data, std::uint64_t n) {
    auto bytes = base64::decode_bytes(data.png);
    if (!bytes) return std::nullopt;
    // The name labels the picture; the serial keeps every call's picture
    // its own, so a label used twice never reuses an earlier texture.
    static std::uint64_t serial = 0;
    // Decoded here, under the limit of the program's own pictures (the
    // cache's general limit is half of it), so that a damaged picture is
    // never registered. The cache keeps the bytes to decode it again once
    // its pixels were dropped for room.
    auto pixels = image_codec::decode(*bytes, 0, 0, images::kMaxDecodedBytes);
    if (!pixels) return std::nullopt;
    auto id = cache.add(fmt::format("bytes://racket-image-{}#{}", n, ++serial), std::move(*bytes), std::move(*pixels),
                        images::kMaxDecodedBytes);
    if (!id) return std::nullopt;
    return OutputImage{*id, static_cast<float>(data.width), static_cast<float>(data.height)};
}

std::function<std::optional<transcript::ImagePiece>(const ImageData&, std::uint64_t)> output_image_service(
    ImageCache& cache) {
    return [&cache](const ImageData& data, std::uint64_t n) -> std::optional<transcript::ImagePiece> {
        auto image = decode_output_image(cache, data, n);
        if (!image) return std::nullopt;
        return transcript::ImagePiece{image->image, image->width, image->height};
    };
}

}  // namespace nv::racket_ui
