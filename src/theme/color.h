#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace nv {

// One colour: red, green, blue, alpha, with the colour channels stored
// premultiplied by alpha, in gamma-encoded sRGB. Fully transparent is four
// zero bytes, so equality of stored bytes is equality of colours.
struct Color {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    std::uint8_t a = 0;

    friend bool operator==(const Color&, const Color&) = default;

    // Opaque colour from three channels.
    static constexpr Color rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
        return Color{r, g, b, 255};
    }
    // Colour from unmultiplied channels: premultiplies with exact rounding.
    static Color from_unmultiplied(std::uint8_t r, std::uint8_t g, std::uint8_t b,
                                   std::uint8_t a);

    struct Channels {
        std::uint8_t r, g, b, a;
        friend bool operator==(const Channels&, const Channels&) = default;
    };
    // The unmultiplied channels (stored ones as they are for alpha 0 and 255).
    Channels unmultiplied() const;
};

// "Color(r, g, b, a)" with the stored bytes in decimal.
std::string debug_text(const Color& c);

}  // namespace nv

namespace nv::theme {

// Reads "#rgb", "#rrggbb" or "#rrggbbaa" (alpha unmultiplied in the text),
// ignoring surrounding white space. Anything else gives no colour.
std::optional<Color> parse_hex_color(std::string_view text);

// The colours of the texts that parse, in order; the others are skipped.
std::vector<Color> parse_hex_colors(std::span<const std::string> texts);

// The same colour with a new alpha.
Color with_alpha(Color c, std::uint8_t alpha);

// a + (b - a) * t on unmultiplied channels; t = 0 gives a, t = 1 gives b.
Color lerp_color(Color a, Color b, float t);

// The opaque colour seen when c lies over the opaque base.
Color opaque_over(Color c, Color base);

}  // namespace nv::theme
