#include "platform/font_lookup.h"

#include <fontconfig/fontconfig.h>
#include <unistd.h>

#include <array>
#include <mutex>

namespace nv::platform {

namespace {

bool covers(FcCharSet* set, std::u32string_view chars) {
    for (char32_t c : chars)
        if (!FcCharSetHasChar(set, static_cast<FcChar32>(c))) return false;
    return true;
}

std::optional<FontFile> ask_fontconfig(std::u32string_view chars) {
    // fontconfig's own state is not safe to set up from two threads at once.
    static std::mutex lock;
    std::lock_guard held(lock);
    // Loaded once: reading the font folders takes a while.
    static FcConfig* config = FcInitLoadConfigAndFonts();
    if (!config) return std::nullopt;
    FcCharSet* wanted = FcCharSetCreate();
    for (char32_t c : chars) FcCharSetAddChar(wanted, static_cast<FcChar32>(c));
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddCharSet(pattern, FC_CHARSET, wanted);
    FcPatternAddInteger(pattern, FC_WEIGHT, FC_WEIGHT_REGULAR);
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    std::optional<FontFile> found;
    FcResult result = FcResultNoMatch;
    // Sorted by closeness; the first that really holds every char wins
    // (a match alone may be the nearest font that holds none of them).
    if (FcFontSet* set = FcFontSort(config, pattern, FcFalse, nullptr, &result)) {
        for (int i = 0; i < set->nfont && !found; ++i) {
            FcCharSet* has = nullptr;
            FcChar8* file = nullptr;
            int index = 0;
            if (FcPatternGetCharSet(set->fonts[i], FC_CHARSET, 0, &has) != FcResultMatch || !covers(has, chars))
                continue;
            if (FcPatternGetString(set->fonts[i], FC_FILE, 0, &file) != FcResultMatch || !file) continue;
            FcPatternGetInteger(set->fonts[i], FC_INDEX, 0, &index);
            found = FontFile{reinterpret_cast<const char*>(file), index};
        }
        FcFontSetDestroy(set);
    }
    FcPatternDestroy(pattern);
    FcCharSetDestroy(wanted);
    return found;
}

}  // namespace

std::optional<FontFile> font_file_covering(std::u32string_view chars) {
    if (chars.empty()) return std::nullopt;
    if (auto found = ask_fontconfig(chars)) return found;
    // Without a working fontconfig: the Devanagari fonts of the Debian
    // packages the program suggests. The caller checks their coverage.
    static constexpr std::array kKnown = {
        "/usr/share/fonts/truetype/lohit-devanagari/Lohit-Devanagari.ttf",
        "/usr/share/fonts/truetype/noto/NotoSansDevanagari-Regular.ttf",
    };
    const bool devanagari = chars[0] >= 0x0900 && chars[0] <= 0x097F;
    if (devanagari)
        for (const char* path : kKnown)
            if (::access(path, R_OK) == 0) return FontFile{path, 0};
    return std::nullopt;
}

}  // namespace nv::platform
