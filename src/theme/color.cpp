/*
 * Converts between straight and premultiplied colours, parses hex notation and blends. A Color
 * holds channels already multiplied by its alpha, so code here that changes or mixes colours first
 * calls unmultiplied() and rebuilds the result through from_unmultiplied(). Each trip rounds to
 * bytes, so low alphas lose precision.
 */
#include "theme/color.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "util/utf8.h"

namespace nv {

namespace {

std::uint8_t premultiply(unsigned channel, unsigned alpha) {
    // Exact round(channel * alpha / 255) without a division.
    unsigned v = channel * alpha + 128;
    // Adding v >> 8 turns the shift into a division by 255: 200 at alpha 128 gives v = 25728, then
    // 25828 >> 8 = 100.
    return static_cast<std::uint8_t>((v + (v >> 8)) >> 8);
}

// Rounds half away from zero and clamps to a byte.
std::uint8_t round_clamp(float v) {
    float r = std::round(v);
    // The negated test also sends NaN to 0, which a cast to an integer could not handle.
    if (!(r > 0.0f)) return 0;
    if (r > 255.0f) return 255;
    return static_cast<std::uint8_t>(r);
}

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

int hex_digit(char32_t c) {
    if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
    return -1;
}

}  // namespace

Color Color::from_unmultiplied(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
    if (a == 0) return Color{};
    if (a == 255) return Color{r, g, b, 255};
    return Color{premultiply(r, a), premultiply(g, a), premultiply(b, a), a};
}

Color::Channels Color::unmultiplied() const {
    // Returning early for alpha 0 also keeps the division below from dividing by zero.
    if (a == 0 || a == 255) return Channels{r, g, b, a};
    float f = 255.0f / static_cast<float>(a);
    auto un = [f](std::uint8_t c) {
        float v = static_cast<float>(c) * f + 0.5f;
        // A channel larger than its alpha would exceed a byte: 200 at alpha 100 scales to 510 and
        // is held at 255.
        v = std::clamp(v, 0.0f, 255.0f);
        return static_cast<std::uint8_t>(v);
    };
    return Channels{un(r), un(g), un(b), a};
}

std::string debug_text(const Color& c) {
    return fmt::format("Color({}, {}, {}, {})", c.r, c.g, c.b, c.a);
}

}  // namespace nv

namespace nv::theme {

std::optional<Color> parse_hex_color(std::string_view text) {
    std::u32string s = utf8::decode(text);
    std::size_t begin = 0;
    std::size_t end = s.size();
    while (begin < end && is_white_space(s[begin])) ++begin;
    while (end > begin && is_white_space(s[end - 1])) --end;
    if (begin == end || s[begin] != U'#') return std::nullopt;
    std::u32string_view digits(s.data() + begin + 1, end - begin - 1);
    for (char32_t c : digits) {
        if (c >= 0x80) return std::nullopt;
    }
    std::uint8_t v[8];
    // Stores at most eight digits; a longer text still reaches the switch, where its length is
    // refused. The cases there read only the entries filled here.
    for (std::size_t i = 0; i < digits.size() && i < 8; ++i) {
        int d = hex_digit(digits[i]);
        if (d < 0) return std::nullopt;
        v[i] = static_cast<std::uint8_t>(d);
    }
    auto pair = [&](int i) { return static_cast<std::uint8_t>(v[2 * i] * 16 + v[2 * i + 1]); };
    switch (digits.size()) {
        case 3:
            // Times 17 repeats the digit, so 8 becomes 0x88, or 136.
            return Color::rgb(v[0] * 17, v[1] * 17, v[2] * 17);
        case 6:
            return Color::rgb(pair(0), pair(1), pair(2));
        case 8:
            // The last pair is a straight alpha: #ff000080 is stored as red 128, alpha 128.
            return Color::from_unmultiplied(pair(0), pair(1), pair(2), pair(3));
        default:
            return std::nullopt;
    }
}

// Texts that fail to parse are dropped, so positions in the result may not match those in the
// input.
std::vector<Color> parse_hex_colors(std::span<const std::string> texts) {
    std::vector<Color> out;
    for (const std::string& t : texts) {
        if (auto c = parse_hex_color(t)) out.push_back(*c);
    }
    return out;
}

// Replaces the alpha rather than scaling it. Going through alpha 0 discards the channels, so a
// later call can't bring the colour back.
Color with_alpha(Color c, std::uint8_t alpha) {
    Color::Channels u = c.unmultiplied();
    return Color::from_unmultiplied(u.r, u.g, u.b, alpha);
}

// Blends straight channels and alpha separately. t isn't limited to 0–1; values outside
// extrapolate until round_clamp stops them.
Color lerp_color(Color a, Color b, float t) {
    Color::Channels x = a.unmultiplied();
    Color::Channels y = b.unmultiplied();
    auto mix = [t](std::uint8_t from, std::uint8_t to) {
        float d = static_cast<float>(static_cast<int>(to) - static_cast<int>(from));
        float scaled = d * t;
        float v = scaled + static_cast<float>(from);
        return round_clamp(v);
    };
    std::uint8_t alpha = mix(x.a, y.a);
    if (alpha == 0) return Color{};
    return Color::from_unmultiplied(mix(x.r, y.r), mix(x.g, y.g), mix(x.b, y.b), alpha);
}

// Takes the base's channels as stored and ignores its alpha, so the base must be opaque. White at
// alpha 128 over black gives 128 per channel.
Color opaque_over(Color c, Color base) {
    if (c.a == 255) return c;
    Color::Channels u = c.unmultiplied();
    float t = static_cast<float>(c.a) / 255.0f;
    float s = 1.0f - t;
    auto over = [t, s](std::uint8_t top, std::uint8_t under) {
        float p = static_cast<float>(top) * t;
        float q = static_cast<float>(under) * s;
        float v = p + q;
        return round_clamp(v);
    };
    return Color{over(u.r, base.r), over(u.g, base.g), over(u.b, base.b), 255};
}

}  // namespace nv::theme
