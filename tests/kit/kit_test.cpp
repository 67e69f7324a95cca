#include <ft2build.h>
#include FT_FREETYPE_H

#include <gtest/gtest.h>
#include <imgui.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "kit/color.h"
#include "kit/context.h"
#include "kit/fonts.h"
#include "kit/command_icons.h"
#include "kit/icons.h"
#include "kit/input.h"
#include "kit/painter.h"
#include "kit/text.h"

namespace nv::kit {
namespace {

namespace fs = std::filesystem;

class KitFonts : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        bank_ = new FontBank(program_font_definitions({}));
        // Bake the sizes the tests use.
        bank_->font("monospace", 14.0f);
        bank_->font("proportional", 14.0f);
        bank_->rebuild_if_needed();
    }
    static void TearDownTestSuite() { delete bank_; }
    static FontBank* bank_;
    static TextFormat mono() {
        TextFormat f;
        f.family = "monospace";
        f.size = 14.0f;
        return f;
    }
    static float cell() { return bank_->font("monospace", 14.0f)->GetCharAdvance('a'); }
    // An ImGui context over the bank's atlas, for frames without a renderer.
    static ImGuiContext* headless_context() {
        ImGuiContext* ctx = ImGui::CreateContext(&bank_->atlas());
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(200, 100);
        io.DeltaTime = 1.0f / 60;
        io.IniFilename = nullptr;
        io.FontDefault = bank_->font("proportional", 14.0f);
        return ctx;
    }
};
FontBank* KitFonts::bank_ = nullptr;

TEST(FontDefinitionsTest, FamiliesWithoutNerdFont) {
    auto defs = program_font_definitions({});
    using V = std::vector<std::string>;
    std::string dflt(kToolkitDefaultFont);
    EXPECT_EQ(defs.families["proportional"], (V{"inter", "fira", dflt}));
    EXPECT_EQ(defs.families["monospace"], (V{"fira", "inter", dflt}));
    EXPECT_EQ(defs.families["medium"], (V{"inter-medium", "fira", dflt}));
    EXPECT_EQ(defs.families["semibold"], (V{"inter-semibold", "fira", dflt}));
    EXPECT_EQ(defs.families["mono-medium"], (V{"fira-medium", "inter"}));
    EXPECT_EQ(defs.families["monospace-bold"], (V{"fira-bold", "fira", "inter"}));
    EXPECT_EQ(defs.families["icons"], (V{"symbols"}));
    EXPECT_EQ(defs.families["icons-filled"], (V{"symbols-filled"}));
    for (const auto& f : embedded_fonts()) EXPECT_GT(f.bytes.size(), 10000u) << f.name;
}

TEST(FontDefinitionsTest, NerdFontSearch) {
    fs::path root = fs::temp_directory_path() / ("nv-nerd-" + std::to_string(::getpid()));
    fs::remove_all(root);
    auto make = [&](const char* dir, const char* name) {
        fs::create_directories(root / dir);
        std::ofstream(root / dir / name) << "x";
    };
    struct Case {
        std::vector<std::pair<const char*, const char*>> files;
        const char* expect;  // "dir/name" or ""
    };
    const Case cases[] = {
        {{{"a", "SomeNerdFont-Regular.ttf"}, {"a", "SomeNerdFontMono-Regular.ttf"}}, "a/SomeNerdFontMono-Regular.ttf"},
        {{{"a", "XNerdFont-Regular.otf"}, {"c", "XNerdFontMono-Regular.ttf"}}, "c/XNerdFontMono-Regular.ttf"},
        {{{"b", "SOMENERDFONTMONO-REGULAR.TTF"}}, "b/SOMENERDFONTMONO-REGULAR.TTF"},
        {{{"a", "SomeNerdFont-Bold.ttf"}, {"a", "SomeNerdFont-Regular.woff2"}}, ""},
        {{{"c", "OnlyNerdFont-Regular.ttf"}}, "c/OnlyNerdFont-Regular.ttf"},
    };
    for (const auto& c : cases) {
        fs::remove_all(root);
        for (auto [d, n] : c.files) make(d, n);
        auto got = find_nerd_font({root / "a", root / "b", root / "c"});
        if (*c.expect == 0) {
            EXPECT_FALSE(got.has_value());
        } else {
            ASSERT_TRUE(got.has_value()) << c.expect;
            EXPECT_EQ(*got, root / c.expect);
        }
    }
    // A candidate that is a folder is chosen but cannot be read: no "nerd".
    fs::remove_all(root);
    fs::create_directories(root / "a" / "DirNerdFont-Regular.ttf");
    auto defs = program_font_definitions({root / "a"});
    EXPECT_FALSE(defs.fonts.contains("nerd"));
    EXPECT_EQ(defs.families["monospace-bold"].size(), 3u);
    fs::remove_all(root);
    EXPECT_EQ(nerd_font_folders(fs::path("/home/u")),
              (std::vector<fs::path>{"/home/u/Library/Fonts", "/Library/Fonts", "/home/u/.local/share/fonts"}));
}

// Every icon code point the program draws has a glyph in both embedded icon
// fonts, which hold only the code points the sources name: private-use
// values written anywhere in src/ as hex constants, \u or \U escapes,
// runs of \x byte escapes (UTF-8) or literal characters
// (scripts/make-icon-fonts reads them the same way; run it when this fails).
TEST(IconFontTest, EveryIconUsedExists) {
    std::set<char32_t> used(std::begin(icons::kAll), std::end(icons::kAll));
    used.insert(std::begin(icons::kCommandIcons), std::end(icons::kCommandIcons));
    auto private_use = [](char32_t c) { return c >= 0xE000 && c <= 0xF8FF; };
    std::regex pattern(R"(0x([0-9A-Fa-f]{4})(?![0-9A-Fa-f])|\\u([0-9A-Fa-f]{4})|\\U([0-9A-Fa-f]{8})|((?:\\x[0-9A-Fa-f]{2})+))");
    for (auto& e : fs::recursive_directory_iterator(fs::path(NV_SOURCE_DIR) / "src")) {
        if (!e.is_regular_file() || (e.path().extension() != ".h" && e.path().extension() != ".cpp")) continue;
        std::ifstream in(e.path());
        std::stringstream ss;
        ss << in.rdbuf();
        std::string text = ss.str();
        auto add_utf8 = [&](std::string_view bytes) {
            // U+E000..U+F8FF in UTF-8: EE xx xx, EF 80..A3 xx.
            for (size_t i = 0; i + 2 < bytes.size() + 0; ++i) {
                auto b0 = static_cast<unsigned char>(bytes[i]), b1 = static_cast<unsigned char>(bytes[i + 1]),
                     b2 = static_cast<unsigned char>(bytes[i + 2]);
                if ((b0 == 0xEE || (b0 == 0xEF && b1 <= 0xA3)) && (b1 & 0xC0) == 0x80 && (b2 & 0xC0) == 0x80)
                    used.insert(((b0 & 0x0F) << 12) | ((b1 & 0x3F) << 6) | (b2 & 0x3F));
            }
        };
        for (std::sregex_iterator it(text.begin(), text.end(), pattern), end; it != end; ++it) {
            const std::smatch& m = *it;
            if (m[4].matched) {
                std::string bytes;
                const std::string run = m[4].str();
                for (size_t i = 0; i + 3 < run.size() + 1; i += 4) bytes += static_cast<char>(std::stoi(run.substr(i + 2, 2), nullptr, 16));
                add_utf8(bytes);
                continue;
            }
            for (int g = 1; g <= 3; ++g)
                if (m[g].matched) {
                    const auto c = static_cast<char32_t>(std::stoul(m[g].str(), nullptr, 16));
                    if (private_use(c)) used.insert(c);
                }
        }
        add_utf8(text);
    }
    FT_Library lib;
    ASSERT_EQ(FT_Init_FreeType(&lib), 0);
    for (std::string_view family : {"symbols", "symbols-filled"}) {
        auto fonts = embedded_fonts();
        auto it = std::find_if(fonts.begin(), fonts.end(), [&](const EmbeddedFont& f) { return f.name == family; });
        ASSERT_NE(it, fonts.end());
        FT_Face face;
        ASSERT_EQ(FT_New_Memory_Face(lib, it->bytes.data(), static_cast<FT_Long>(it->bytes.size()), 0, &face), 0);
        for (char32_t cp : used) EXPECT_NE(FT_Get_Char_Index(face, cp), 0u) << std::hex << "U+" << static_cast<uint32_t>(cp) << " " << family;
        FT_Done_Face(face);
    }
    FT_Done_FreeType(lib);
    EXPECT_GE(used.size(), std::size(icons::kAll));
}

// Characters outside the fixed ranges that a family's fonts hold (Vietnamese
// in Inter and Fira Code, a modifier letter) are baked at the next rebuild;
// one no font has (and icons) is not asked for again.
TEST(FontBankTest, CharactersTheFontsHoldAreBakedOnDemand) {
    FontBank bank(program_font_definitions({}));
    bank.font("proportional", 14.0f);
    bank.font("monospace", 14.0f);
    bank.font("icons", 14.0f);
    bank.rebuild_if_needed();
    const std::size_t before = bank.atlas_bytes();
    TextFormat f;
    f.family = "proportional";
    f.size = 14.0f;
    layout(bank, LayoutJob::simple("Ti\u1EBFng Vi\u1EC7t \u02B0 \U0001F600", f));
    f.family = "monospace";
    layout(bank, LayoutJob::simple("\u1EA0\u1EA1", f));
    EXPECT_TRUE(bank.needs_rebuild());
    EXPECT_EQ(bank.on_demand_glyphs(), 5u);
    bank.rebuild_if_needed();
    for (const char* fam : {"proportional", "monospace"})
        for (ImWchar c : {0x1EBF, 0x1EC7, 0x02B0, 0x1EA0})
            EXPECT_NE(bank.font(fam, 14.0f)->FindGlyphNoFallback(c), nullptr) << fam << " U+" << std::hex << c;
    // Laid out again, nothing more is wanted.
    layout(bank, LayoutJob::simple("Ti\u1EBFng Vi\u1EC7t \uE5CD", f));
    f.family = "icons";
    layout(bank, LayoutJob::simple("\u1EBF", f));
    EXPECT_FALSE(bank.needs_rebuild());
    EXPECT_LT(bank.atlas_bytes(), before * 2);
}

TEST_F(KitFonts, TabAdvancesToNextStop) {
    // Monospace: every glyph one cell wide; a tab stop every 4 cells.
    float w = cell();
    auto g = layout(*bank_, LayoutJob::simple("ab\tc\td", mono()));
    ASSERT_EQ(g->rows.size(), 1u);
    const auto& xs = g->rows[0].char_x;
    ASSERT_EQ(xs.size(), 7u);
    EXPECT_FLOAT_EQ(xs[0], 0);
    EXPECT_FLOAT_EQ(xs[1], w);
    EXPECT_FLOAT_EQ(xs[2], 2 * w);  // the tab starts here …
    EXPECT_NEAR(xs[3], 4 * w, 1e-3);  // … and ends on the stop
    EXPECT_NEAR(xs[4], 5 * w, 1e-3);
    EXPECT_NEAR(xs[5], 8 * w, 1e-3);
    EXPECT_NEAR(xs[6], 9 * w, 1e-3);
    // A tab exactly on a stop goes to the next one.
    auto g2 = layout(*bank_, LayoutJob::simple("abcd\tx", mono()));
    EXPECT_NEAR(g2->rows[0].char_x[5], 8 * w, 1e-3);
}

TEST_F(KitFonts, WrapsAtSpacesAndBreaksLongWords) {
    float w = cell();
    // Width of 10 cells: "hello world foo" -> "hello " / "world foo".
    auto g = layout(*bank_, LayoutJob::simple("hello world foo", mono(), 10 * w + 0.5f));
    ASSERT_EQ(g->rows.size(), 2u);
    EXPECT_EQ(g->rows[0].char_begin, 0u);
    EXPECT_EQ(g->rows[0].char_end, 6u);
    EXPECT_EQ(g->rows[1].char_begin, 6u);
    EXPECT_EQ(g->rows[1].char_end, 15u);
    EXPECT_FLOAT_EQ(g->rows[1].y, g->rows[0].height);
    // No space to break at: the word is cut at the width.
    auto g2 = layout(*bank_, LayoutJob::simple("abcdefghijkl", mono(), 5 * w + 0.5f));
    ASSERT_EQ(g2->rows.size(), 3u);
    EXPECT_EQ(g2->rows[1].char_begin, 5u);
    // Newlines end rows; a final newline leaves an empty last row.
    auto g3 = layout(*bank_, LayoutJob::simple("a\nb\n", mono()));
    ASSERT_EQ(g3->rows.size(), 3u);
    EXPECT_EQ(g3->rows[2].char_begin, 4u);
    EXPECT_EQ(g3->char_count, 4u);
    EXPECT_EQ(g3->char_position(4).y, g3->rows[2].y);
}

TEST_F(KitFonts, AnIndentedWrappedLineStartsWithItsText) {
    // Six spaces and a word longer than the row, and an indented line whose
    // words fit: neither starts with a row of spaces alone.
    const float w = cell();
    for (std::string_view text : {"      abcdefghijkl", "    (define x) (f y)"}) {
        auto g = layout(*bank_, LayoutJob::simple(text, mono(), 10 * w + 0.5f));
        ASSERT_GE(g->rows.size(), 2u) << text;
        const std::string_view first = text.substr(g->rows[0].char_begin, g->rows[0].char_end - g->rows[0].char_begin);
        EXPECT_NE(first.find_first_not_of(' '), std::string_view::npos) << text << ": an empty first row";
    }
    // Spaces after the text are still where a line breaks.
    auto g = layout(*bank_, LayoutJob::simple("  ab cdefgh ij", mono(), 10 * w + 0.5f));
    ASSERT_EQ(g->rows.size(), 2u);
    EXPECT_EQ(g->rows[1].char_begin, 5u);
}

TEST_F(KitFonts, ElidesWithEllipsis) {
    float w = cell();
    LayoutJob job = LayoutJob::simple("one two three four", mono(), 9 * w + 0.5f);
    job.max_rows = 1;
    auto g = layout(*bank_, job);
    ASSERT_EQ(g->rows.size(), 1u);
    EXPECT_TRUE(g->elided);
    const auto& glyphs = g->rows[0].glyphs;
    ASSERT_FALSE(glyphs.empty());
    EXPECT_EQ(glyphs.back().codepoint, U'\u2026');
    EXPECT_TRUE(glyphs.back().elision);
    EXPECT_LE(g->rows[0].width, job.wrap_width);
    // "one two" fits with the mark after it; the space before it is dropped.
    EXPECT_EQ(g->rows[0].char_end, 7u);
    // Characters beyond U+FFFF take the fallback advance and count as one.
    auto g2 = layout(*bank_, LayoutJob::simple("a\U000F0001b", mono()));
    EXPECT_EQ(g2->char_count, 3u);
    EXPECT_EQ(g2->rows[0].char_x.size(), 4u);
}

TEST_F(KitFonts, NearestCharacterAndSizesOnDemand) {
    float w = cell();
    auto g = layout(*bank_, LayoutJob::simple("abcd", mono()));
    EXPECT_EQ(g->index_at(ImVec2(w * 1.4f, 2)), 1u);
    EXPECT_EQ(g->index_at(ImVec2(w * 1.6f, 2)), 2u);
    EXPECT_EQ(g->index_at(ImVec2(w * 99, 2)), 4u);
    // A new size is baked at the next rebuild; until then a near one is used.
    int builds = bank_->builds();
    EXPECT_NE(bank_->font("monospace", 23.0f), nullptr);
    EXPECT_TRUE(bank_->needs_rebuild());
    EXPECT_TRUE(bank_->rebuild_if_needed());
    EXPECT_EQ(bank_->builds(), builds + 1);
    EXPECT_NEAR(bank_->font("monospace", 23.0f)->FontSize, 23.0f, 0.01);
    EXPECT_FALSE(bank_->needs_rebuild());
}

TEST(ColorTest, PremultipliedToStraight) {
    struct Case {
        Rgba in;
        Rgba out;
    };
    const Case cases[] = {
        {{0, 0, 0, 0}, {0, 0, 0, 0}},
        {{255, 128, 0, 255}, {255, 128, 0, 255}},
        {{64, 32, 0, 128}, {128, 64, 0, 128}},
        {{10, 20, 30, 40}, {64, 128, 191, 40}},
        {{200, 0, 0, 100}, {255, 0, 0, 100}},  // out-of-range input is clamped
    };
    for (const auto& c : cases) {
        EXPECT_EQ(unmultiply(c.in), c.out);
        EXPECT_EQ(to_straight_u32(c.in), IM_COL32(c.out.r, c.out.g, c.out.b, c.out.a));
    }
}

TEST_F(KitFonts, PainterWritesStraightColours) {
    ImGuiContext* ctx = headless_context();
    ImGui::NewFrame();
    ImDrawList& list = *ImGui::GetBackgroundDrawList();
    Painter p(&list, bank_);
    p.rect_filled(Rect{{0, 0}, {10, 10}}, 0, Rgba{64, 32, 0, 128});
    ASSERT_GT(list.VtxBuffer.Size, 0);
    EXPECT_EQ(list.VtxBuffer[0].col, IM_COL32(128, 64, 0, 128));
    int before = list.VtxBuffer.Size;
    TextFormat f = mono();
    f.color = Rgba{0, 0, 100, 200};
    p.text(ImVec2(0, 20), "Hi", f);
    ASSERT_GT(list.VtxBuffer.Size, before);
    EXPECT_EQ(list.VtxBuffer[before].col, IM_COL32(0, 0, 128, 200));
    ImGui::EndFrame();
    ImGui::DestroyContext(ctx);
}

// The "paint" statistics rank draw lists by shapes: a galley of many glyphs
// is one shape, and several shapes can share one draw command.
TEST_F(KitFonts, ShapesArePaintedPerListAndFrameWhileCounted) {
    ImGuiContext* ctx = headless_context();
    auto paint = [&](Painter& p) {
        p.rect_filled(Rect{{0, 0}, {10, 10}}, 0, Rgba::opaque(1, 2, 3));
        p.line({0, 0}, {5, 5}, 1, Rgba::opaque(1, 2, 3));
        p.text(ImVec2(0, 20), "Hello, shapes", mono());
    };
    count_shapes(true);
    ImGui::NewFrame();
    Painter back(ImGui::GetBackgroundDrawList(), bank_);
    Painter front(ImGui::GetForegroundDrawList(), bank_);
    paint(back);
    paint(back);
    paint(front);
    EXPECT_EQ(shapes_painted(ImGui::GetBackgroundDrawList()), 6u);
    EXPECT_EQ(shapes_painted(ImGui::GetForegroundDrawList()), 3u);
    EXPECT_EQ(ImGui::GetBackgroundDrawList()->CmdBuffer.Size, 1) << "shapes, not draw commands";
    ImGui::EndFrame();
    // The next frame starts from nothing; with counting off nothing counts.
    ImGui::NewFrame();
    EXPECT_EQ(shapes_painted(ImGui::GetBackgroundDrawList()), 0u);
    count_shapes(false);
    paint(back);
    EXPECT_EQ(shapes_painted(ImGui::GetBackgroundDrawList()), 0u);
    ImGui::EndFrame();
    ImGui::DestroyContext(ctx);
}

TEST(InputTest, ConsumedEventsAreNotSeenAgain) {
    EventList events;
    Modifiers cmd;
    cmd.command = cmd.ctrl = true;
    events.push(KeyEvent{'s', cmd, true, false});
    events.push(TextEvent{"x"});
    events.push(KeyEvent{'s', cmd, true, false});
    EXPECT_TRUE(events.consume_key('s', cmd));
    EXPECT_TRUE(events.consume_key('s', cmd));
    EXPECT_FALSE(events.consume_key('s', cmd));
    EXPECT_FALSE(events.consume_key('x', {}));
    ASSERT_NE(events.consume_first<TextEvent>(), nullptr);
    EXPECT_EQ(events.consume_first<TextEvent>(), nullptr);

    Modifiers shift;
    shift.shift = true;
    EXPECT_EQ(clipboard_action(KeyEvent{'c', cmd, true, false}), ClipboardAction::Copy);
    EXPECT_EQ(clipboard_action(KeyEvent{'v', cmd, true, false}), ClipboardAction::Paste);
    EXPECT_EQ(clipboard_action(KeyEvent{'c', cmd, false, false}), ClipboardAction::None);
    EXPECT_EQ(clipboard_action(KeyEvent{'c', shift, true, false}), ClipboardAction::None);
}

TEST(RepaintTest, EarliestDeadlineAndHugeDelays) {
    RepaintSignal r;
    int wakes = 0;
    r.set_waker([&] { ++wakes; });
    EXPECT_EQ(r.deadline(), RepaintSignal::Clock::time_point::max());
    r.request_after(1.7976931348623157e308);  // a notice that never expires
    auto far = r.deadline();
    EXPECT_LT(far, RepaintSignal::Clock::time_point::max());
    EXPECT_GT(far, RepaintSignal::Clock::now() + std::chrono::hours(1));
    r.request_after(0.5);
    EXPECT_LT(r.deadline(), far);
    r.request_after(10.0);  // later than the one kept: no change, no wake
    EXPECT_EQ(wakes, 2);
    EXPECT_FALSE(r.take_due(RepaintSignal::Clock::now()));
    EXPECT_TRUE(r.take_due(RepaintSignal::Clock::now() + std::chrono::seconds(1)));
    EXPECT_EQ(r.deadline(), RepaintSignal::Clock::time_point::max());
}

TEST(MemoryTest, TypedStatePerId) {
    IdMemory m;
    m.get<int>(7) = 3;
    m.get<std::string>(8) = "x";
    EXPECT_EQ(m.get<int>(7), 3);
    EXPECT_EQ(*m.find<std::string>(8), "x");
    EXPECT_EQ(m.find<int>(8), nullptr);  // another type under that id
    m.set_popup_open(7, true);
    EXPECT_TRUE(m.popup_open(7));
    m.set_popup_open(7, false);
    EXPECT_FALSE(m.popup_open(7));
}

}  // namespace
}  // namespace nv::kit
