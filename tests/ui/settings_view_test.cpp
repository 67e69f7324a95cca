// The settings panel: its texts and rules as tables, then the panel hosted
// on the overlay layer of a headless App (clicks, keys, saves, geometry).

#include "ui/settings_view.h"

#include <SDL_keycode.h>
#include <SDL_scancode.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/renderer.h"
#include "app_frame_fixture.h"
#include "platform/folders.h"
#include "theme/chrome_colors.h"
#include "ui/app_window.h"
#include "ui/frame_ui.h"

namespace nv {
namespace {

namespace fs = std::filesystem;
using namespace settings_view;

// Checks the settings panel at two levels. The first tests call its text, colour and size
// functions directly with fixed inputs. The SettingsHost tests run an App in a headless window of
// fixed size with the panel as its overlay, feed it pointer and key input frame by frame, and read
// the result from app_->settings, app_->settings_save_at and the config folder. Controls whose
// place on the page is not known in advance are found by trying points until the wanted effect
// shows. An edit sets a save deadline, and the theme card test also runs logic() until the edit
// has reached the file.
TEST(SettingsTexts, MemoryLimits) {
    // Limits are in megabytes and turn into GB from 1024 on, with one decimal and no trailing
    // zero: 1100 / 1024 = 1.07 gives 1.1, 1075 / 1024 = 1.0498 rounds to 1.0 and shows as 1, and
    // 1023 stays in MB.
    const std::pair<std::optional<std::uint64_t>, std::string_view> cases[] = {
        {1536, "1.5 GB"}, {1100, "1.1 GB"}, {1075, "1 GB"}, {3072, "3 GB"}, {300, "300 MB"},
        {std::nullopt, "No limit"}, {128, "128 MB"}, {1024, "1 GB"}, {2048, "2 GB"}, {1023, "1023 MB"},
    };
    for (const auto& [mb, text] : cases) EXPECT_EQ(memory_text(mb), text) << (mb ? *mb : 0);
    EXPECT_EQ(stepper_view_text(false), "Before and after");
    EXPECT_EQ(stepper_view_text(true), "After only");
    EXPECT_EQ(wrap_guide_text(std::nullopt), "Off");
    EXPECT_EQ(wrap_guide_text(90), "90");
}

TEST(SettingsTexts, HexColoursDropAlpha) {
    const Color opaque = Color::rgb(97, 175, 239);
    // Channels are stored multiplied by alpha, and the text divides it out again: 49 * 255 / 128 =
    // 97.6, rounded to 98, is 62 in hex, one off the 61 of the opaque colour. Alpha 0 leaves
    // nothing to divide by and gives black.
    const Color half{49, 88, 120, 128};
    const Color clear{0, 0, 0, 0};
    EXPECT_EQ(hex_color_text(opaque), "#61AFEF");
    EXPECT_EQ(hex_color_text(half), "#62AFEF");
    EXPECT_EQ(hex_color_text(clear), "#000000");
    const std::vector<Color> list = {opaque, half, clear};
    EXPECT_EQ(colors_to_hex(list), (std::vector<std::string>{"#61AFEF", "#62AFEF", "#000000"}));
}

TEST(SettingsTexts, PresetsMatchWithoutCase) {
    const std::vector<std::string> lower = {"#ffd700", "#da70d6", "#179fff"};
    const RainbowPreset& classic = rainbow_preset_table().front();
    EXPECT_EQ(classic.name, "Classic");
    EXPECT_TRUE(strings_eq_ignore_ascii_case(lower, classic.colors));
    EXPECT_FALSE(strings_eq_ignore_ascii_case(std::vector<std::string>{"#ffd700", "#da70d6"}, classic.colors));
    EXPECT_FALSE(strings_eq_ignore_ascii_case(std::vector<std::string>{}, classic.colors));
    // Only ASCII letters fold.
    EXPECT_FALSE(strings_eq_ignore_ascii_case(std::vector<std::string>{"É"}, std::vector<std::string>{"é"}));
    ASSERT_EQ(rainbow_preset_table().size(), 6u);
    EXPECT_EQ(rainbow_preset_table().back().name, "Mono");
    EXPECT_EQ(preset_button_width(3, 30), 9 * 3 + 18 + 30 + 8);
}

// The preset buttons fill as few rows as they need, evened out: none is
// left alone on a last row while the one above is full.
TEST(SettingsGeometry, PresetRowsAreBalanced) {
    using Rows = std::vector<std::size_t>;
    // With a gap of 10, four widths of 50 need 230 and do not fit in 170. Filling greedily would
    // give three and one; the balanced answer is two and two. Five widths of 30 at 70 show that an
    // exact fit counts: 30 + 10 + 30 = 70.
    const struct {
        std::vector<float> widths;
        float available;
        Rows rows;
    } cases[] = {
        {{50, 50, 50}, 200, {0, 0, 0}},
        {{50, 50, 50, 50}, 170, {0, 0, 1, 1}},
        {{56, 95, 109, 103, 113, 111, 87}, 700, {0, 0, 0, 0, 1, 1, 1}},
        {{30, 30, 30, 30, 30}, 70, {0, 0, 1, 1, 2}},
        {{300, 20}, 100, {0, 1}},  // wider than a row
        {{}, 100, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(balanced_rows(c.widths, c.available, 10), c.rows) << c.available;
}

TEST(SettingsTexts, BracketColourList) {
    Theme theme = theme::find_theme({}, theme::kDefaultThemeName);
    // Fixed colours replace the theme's own, so the texts expected below do not depend on the
    // default theme.
    theme.rainbow = {Color::rgb(1, 2, 3), Color::rgb(4, 5, 6)};
    const Color accent = Color::rgb(200, 100, 0);

    // Eight colours: no "+ Add"; removing one offers it again.
    std::vector<std::string> eight(8, "#112233");
    ColorList list = color_list(eight, theme);
    EXPECT_FALSE(list.can_add());
    EXPECT_TRUE(list.removable);
    auto removed = apply_color_list_edit(list, ColorListEdit{.removed = 0}, accent);
    ASSERT_TRUE(removed);
    EXPECT_EQ(removed->size(), 7u);
    EXPECT_TRUE(color_list(*removed, theme).can_add());

    // One valid and one invalid text: one colour shown, with "✕"; removing
    // it writes an empty list (the theme's colours again).
    std::vector<std::string> mixed = {"#abcdef", "nope"};
    list = color_list(mixed, theme);
    // The invalid text is skipped. Two texts are stored, so the one colour shown stays removable,
    // unlike the single stored text further down.
    ASSERT_EQ(list.colors.size(), 1u);
    EXPECT_TRUE(list.removable);
    EXPECT_EQ(apply_color_list_edit(list, ColorListEdit{.removed = 0}, accent), std::vector<std::string>{});

    // One colour: no "✕".
    EXPECT_FALSE(color_list(std::vector<std::string>{"#abcdef"}, theme).removable);

    // "+ Add" on an empty setting stores the theme's colours and the accent.
    list = color_list(std::vector<std::string>{}, theme);
    EXPECT_EQ(apply_color_list_edit(list, ColorListEdit{.added = true}, accent),
              (std::vector<std::string>{"#010203", "#040506", "#C86400"}));
    // No edit gives nullopt, which differs from the empty list above: that one is a new value for
    // the setting.
    EXPECT_EQ(apply_color_list_edit(list, ColorListEdit{}, accent), std::nullopt);
}

TEST(SettingsTexts, PathFieldsAreStoredTrimmed) {
    // Blank text counts as unset. Spaces inside a path stay, and the last case shows that a
    // no-break space is trimmed too, not just ASCII blanks.
    const std::pair<std::string_view, std::optional<std::string>> cases[] = {
        {" racket ", "racket"},
        {"   ", std::nullopt},
        {"", std::nullopt},
        {" /bin/zsh ", "/bin/zsh"},
        {"/opt/my racket/bin/racket", "/opt/my racket/bin/racket"},
        {"\t/usr/bin/racket\u00a0\n", "/usr/bin/racket"},
    };
    for (const auto& [typed, stored] : cases) EXPECT_EQ(stored_path_text(typed), stored) << typed;
}

TEST(SettingsTexts, AutosaveDelayTruncates) {
    EXPECT_EQ(autosave_delay_from(1234.9), 1234u);
    EXPECT_EQ(autosave_delay_from(-5), 0u);
    // A plain conversion of a double beyond the integer's range is undefined in C++; the result
    // here is the largest value instead.
    EXPECT_EQ(autosave_delay_from(1e30), std::numeric_limits<std::uint64_t>::max());
}

TEST(SettingsGeometry, PanelContentAndLabelColumns) {
    // The panel leaves 60 of the window's width and 80 of its height free: 760 - 60 = 700, 480 -
    // 80 = 400. It stops growing at 860 x 620, which a 920 x 700 window reaches exactly, hence
    // that size in the loop below.
    const ImVec2 small = panel_size({760, 480});
    EXPECT_EQ(small.x, 700);
    EXPECT_EQ(small.y, 400);
    const kit::Rect c = content_rect({{0, 0}, small});
    EXPECT_EQ(c.width(), 452);
    EXPECT_EQ(c.height(), 364);
    EXPECT_EQ(page_width(c), 444);
    for (ImVec2 w : {ImVec2{920, 700}, ImVec2{1920, 1080}}) {
        const ImVec2 big = panel_size(w);
        EXPECT_EQ(big.x, 860);
        EXPECT_EQ(big.y, 620);
        const kit::Rect bc = content_rect({{0, 0}, big});
        EXPECT_EQ(bc.width(), 612);
        EXPECT_EQ(bc.height(), 584);
        EXPECT_EQ(page_width(bc), 604);
    }
    // The column gives up 200 of the page's width but does not go below 160: 300 - 200 would be
    // 100.
    EXPECT_EQ(label_column_width(604), 404);
    EXPECT_EQ(label_column_width(444), 244);
    EXPECT_EQ(label_column_width(300), 160);
    EXPECT_EQ(theme_card_width(604), 193);
}

TEST(SettingsTexts, SizesShowTheirDecimalsOnlyWhenTheyHaveThem) {
    struct {
        float value;
        int decimals;
        const char* format;
    } cases[] = {
        {16.0f, 2, "%.0f px"}, {16.5f, 2, "%.1f px"}, {16.25f, 2, "%.2f px"}, {13.0f, 1, "%.0f px"},
        {13.3f, 1, "%.1f px"}, {16.125f, 2, "%.2f px"},
    };
    for (const auto& c : cases) EXPECT_EQ(size_format(c.value, c.decimals, "px"), c.format) << c.value;
    EXPECT_EQ(theme_folder_note("/home/u/.config/norvalen/themes"),
              "Bundled themes, plus Zed theme files in the themes folder (/home/u/.config/norvalen/themes).");
}

TEST(SettingsGeometry, SwitchPositions) {
    const kit::Rect track{{100, 50}, {136, 70}};
    const Color pressed = Color::rgb(40, 40, 40), accent = Color::rgb(240, 120, 0);
    // The knob's centre keeps half the track's height, 10, from either end, so it travels from 110
    // to 126.
    EXPECT_EQ(switch_knob_x(track, 0), 110);
    EXPECT_EQ(switch_knob_x(track, 1), 126);
    EXPECT_EQ(switch_knob_x(track, 0.5f), 118);
    EXPECT_EQ(switch_track_color(pressed, accent, 0), pressed);
    EXPECT_EQ(switch_track_color(pressed, accent, 1), accent);
    EXPECT_EQ(switch_track_color(pressed, accent, 0.5f), Color::rgb(140, 80, 20));
}

// A headless App whose overlay layer shows the settings panel.
class SettingsHost : public testing::AppFrameFixture {
protected:
    // Clears toasts and docks out of the way of the fixed click points. The deadline is reset
    // last, so one found later comes from a test's own edit and not from the setup.
    void SetUp() override {
        open_window("settings", ImVec2(1200, 800));
        ImGuiIO& io = ImGui::GetIO();
        io.KeyMap[ImGuiKey_Escape] = SDL_SCANCODE_ESCAPE;
        io.KeyMap[ImGuiKey_Enter] = SDL_SCANCODE_RETURN;
        app_->toasts.clear();
        app_->layout.left.open = app_->layout.right.open = app_->layout.bottom.open = false;
        app_->overlay = overlays::Settings{};
        for (int i = 0; i < 3; ++i) frame();
        app_->settings_save_at.reset();
    }

    // Escape goes in twice, as a kit event and in ImGui's key array. The array entry is written on
    // each call, so the key is up again in the next frame that does not ask for it.
    void frame(ImVec2 pointer = {-1, -1}, bool down = false, bool escape = false) {
        if (escape) push_escape();
        ImGui::GetIO().KeysDown[SDL_SCANCODE_ESCAPE] = escape;
        AppFrameFixture::frame(pointer, down);
    }
    void push_escape() {
        kit::KeyEvent esc;
        esc.key = SDLK_ESCAPE;
        gui_.events().push(esc);
    }
    // A pause long enough that the next click is not a double click.
    void rest() {
        next_dt_ = 0.5f;
        frame();
    }
    // The pointer rests on the target for a frame before the press, so the widget is already
    // hovered when the button goes down. The release in the last frame completes the click.
    void click(ImVec2 at) {
        rest();
        frame(at, false);
        frame(at, true);
        frame(at, false);
    }
    bool open() const { return std::holds_alternative<overlays::Settings>(app_->overlay); }
    SettingsPage page() const { return std::get<overlays::Settings>(app_->overlay).page; }
    // The panel of the 1200 x 800 window: 860 x 620 from (170, 90).
    static ImVec2 nav(int i) { return {270, 90 + 60 + 36.0f * static_cast<float>(i) + 16}; }
    // The x of a switch at the right edge of the page.
    static constexpr float kSwitchX = 170 + 224 + 604 - 18;

    // Clicks down the switch column until `flipped` says it hit.
    float click_switch_until(float from, float to, const std::function<bool()>& flipped) {
        // Steps of 3 are well under the height of a switch, so none is passed over. A switch of
        // another setting on the way is flipped too, so the range should begin below any such
        // switch. The result is the y that hit, or -1.
        for (float y = from; y < to; y += 3) {
            click({kSwitchX, y});
            if (flipped()) return y;
        }
        return -1;
    }

};

TEST_F(SettingsHost, ScrimClickClosesAndPanelClickDoesNot) {
    click({600, 650});  // the panel's navigation column, below the entries
    EXPECT_TRUE(open());
    click({1100, 400});  // on the scrim beside the panel
    EXPECT_FALSE(open());
    // Opening again starts on Appearance.
    app_->overlay = overlays::Settings{SettingsPage::Terminal};
    frame();
    click(nav(1));
    EXPECT_EQ(page(), SettingsPage::Editor);
    click({1016, 116});  // the close button
    EXPECT_FALSE(open());
}

TEST_F(SettingsHost, PageSwitchSavesNothingAndAnEditArmsTheSave) {
    click(nav(2));
    ASSERT_TRUE(open());
    EXPECT_EQ(page(), SettingsPage::Racket);
    EXPECT_FALSE(app_->settings_save_at);
    const Settings before = app_->settings;
    const float hit = click_switch_until(112, 200, [&] { return app_->settings.online_check_syntax != before.online_check_syntax; });
    ASSERT_GT(hit, 0) << "no switch found for Background check syntax";
    ASSERT_TRUE(app_->settings_save_at);
    // The edit was made in the latest frame, so the deadline is 0.4 seconds from the current time.
    EXPECT_NEAR(*app_->settings_save_at, gui_.time() + 0.4, 1e-9);
    // Frames without an edit leave the deadline where it is.
    const double deadline = *app_->settings_save_at;
    for (int i = 0; i < 5; ++i) frame();
    EXPECT_EQ(*app_->settings_save_at, deadline);
    Settings expected = before;
    expected.online_check_syntax = !before.online_check_syntax;
    EXPECT_EQ(app_->settings, expected);
}

TEST_F(SettingsHost, CaretColourReappliesTheTheme) {
    click(nav(1));
    ASSERT_EQ(page(), SettingsPage::Editor);
    ASSERT_FALSE(app_->settings.cursor_color);
    // Read before the click, as switching on a custom colour stores the theme's caret colour of
    // that moment.
    const Color caret = app_->theme.cursor;
    // Frames that change nothing keep the applied style.
    frame();
    ASSERT_TRUE(app_->style_applied_for);
    // An empty style_applied_for means the style is due to be applied again. A later frame may
    // fill it, so the flag remembers having seen it empty after one of the clicks.
    bool reapplied = false;
    const float hit = click_switch_until(440, 600, [&] {
        reapplied = reapplied || !app_->style_applied_for;
        return app_->settings.cursor_color.has_value();
    });
    ASSERT_GT(hit, 0) << "no switch found for Custom caret color";
    EXPECT_EQ(*app_->settings.cursor_color, hex_color_text(caret));
    EXPECT_TRUE(reapplied || !app_->style_applied_for);
}

TEST_F(SettingsHost, EscapeInAFocusedFieldClosesAndKeepsTheText) {
    click(nav(3));
    ASSERT_EQ(page(), SettingsPage::Terminal);
    // Find the Shell field: the press that activates a text field.
    ImGuiContext& g = *ImGui::GetCurrentContext();
    float field_y = -1;
    for (float y = 130; y < 260 && field_y < 0; y += 3) {
        rest();
        frame({900, y}, false);
        frame({900, y}, true);
        // ImGui's active item is a text field if it also owns the input text state; a pressed
        // button or switch is active without it.
        if (g.ActiveId != 0 && g.ActiveId == g.InputTextState.ID) field_y = y;
        frame({900, y}, false);
    }
    ASSERT_GT(field_y, 0) << "no text field on the Terminal page";
    ImGui::GetIO().AddInputCharactersUTF8(" /bin/my sh");
    frame({900, field_y});
    EXPECT_EQ(app_->settings.shell, "/bin/my sh");
    // The space typed after a word stays in the field while it has focus.
    ImGui::GetIO().AddInputCharactersUTF8(" ");
    frame({900, field_y});
    // Had the field been refilled from the trimmed setting, the space would be gone and this would
    // end in "shx".
    ImGui::GetIO().AddInputCharactersUTF8("x");
    frame({900, field_y});
    EXPECT_EQ(app_->settings.shell, "/bin/my sh x");
    // ImGui's text field goes back to its starting text on Escape, so the typed shell must already
    // be in the setting and must not be overwritten by that.
    frame({900, field_y}, false, true);
    EXPECT_FALSE(open());
    EXPECT_EQ(app_->settings.shell, "/bin/my sh x");
    ASSERT_TRUE(app_->settings_save_at);
}

TEST_F(SettingsHost, BlankShellClearsTheSetting) {
    app_->settings.shell = "/bin/bash";
    click(nav(3));
    ImGuiContext& g = *ImGui::GetCurrentContext();
    float field_y = -1;
    for (float y = 130; y < 260 && field_y < 0; y += 3) {
        rest();
        frame({900, y}, false);
        frame({900, y}, true);
        if (g.ActiveId != 0 && g.ActiveId == g.InputTextState.ID) field_y = y;
        frame({900, y}, false);
    }
    ASSERT_GT(field_y, 0);
    // Select everything and type three spaces over it.
    ImGuiIO& io = ImGui::GetIO();
    io.KeyMap[ImGuiKey_A] = SDL_SCANCODE_A;
    io.KeyCtrl = true;
    io.KeysDown[SDL_SCANCODE_A] = true;
    frame({900, field_y});
    io.KeysDown[SDL_SCANCODE_A] = false;
    // ImGui ignores typed characters while Ctrl is down, so it is let go before the spaces are
    // queued.
    io.KeyCtrl = false;
    io.AddInputCharactersUTF8("   ");
    frame({900, field_y});
    EXPECT_EQ(app_->settings.shell, std::nullopt);
}

TEST_F(SettingsHost, TypedFontSizesStayInRange) {
    // Ctrl+click turns the "Editor font size" drag value into a field.
    ImGuiContext& g = *ImGui::GetCurrentContext();
    ImGuiIO& io = ImGui::GetIO();
    float field_y = -1;
    for (float y = 600; y < 692 && field_y < 0; y += 3) {
        rest();
        // Ctrl must be down during the press; without it the press would start a drag.
        io.KeyCtrl = true;
        frame({940, y}, false);
        frame({940, y}, true);
        // TempInputId is the item that ImGui currently shows as a text field in place of the drag
        // value.
        if (g.ActiveId != 0 && g.ActiveId == g.TempInputId) field_y = y;
        frame({940, y}, false);
        io.KeyCtrl = false;
    }
    ASSERT_GT(field_y, 0) << "no drag value found for Editor font size";
    // Expects the field to be active. Selecting all, typing and Enter get frames of their own; the
    // last frame has Enter up, so the next call makes a fresh press.
    auto type_and_enter = [&](const char* text) {
        io.KeyMap[ImGuiKey_A] = SDL_SCANCODE_A;
        io.KeyCtrl = io.KeysDown[SDL_SCANCODE_A] = true;
        frame({940, field_y});
        io.KeyCtrl = io.KeysDown[SDL_SCANCODE_A] = false;
        io.AddInputCharactersUTF8(text);
        frame({940, field_y});
        io.KeysDown[SDL_SCANCODE_RETURN] = true;
        frame({940, field_y});
        io.KeysDown[SDL_SCANCODE_RETURN] = false;
        frame({940, field_y});
    };
    type_and_enter("500");
    EXPECT_EQ(app_->settings.buffer_font_size, 40.0f);
    ASSERT_TRUE(open());
    // Enter has closed the text field, so a second Ctrl+click opens it again.
    rest();
    io.KeyCtrl = true;
    frame({940, field_y}, false);
    frame({940, field_y}, true);
    frame({940, field_y}, false);
    io.KeyCtrl = false;
    type_and_enter("abc");
    EXPECT_GE(app_->settings.buffer_font_size, 9.0f);
    EXPECT_LE(app_->settings.buffer_font_size, 40.0f);
}

TEST_F(SettingsHost, ThemeCardReachesSettingsFileWithinASecond) {
    const std::string before = app_->settings.theme;
    click({700, 200});  // the second card of the first row
    ASSERT_NE(app_->settings.theme, before);
    EXPECT_EQ(app_->theme.name, app_->settings.theme);
    const double clicked = gui_.time();
    std::uint64_t frames = 0;
    // frame() moves the clock on, and logic() gives the app the chance to write a save that is
    // due; one second is well past the 0.4 second delay.
    while (gui_.time() < clicked + 1.0) {
        app_->logic(++frames);
        frame();
    }
    std::ifstream in(config_ / "settings.json");
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("\"theme\": \"" + app_->settings.theme + "\""), std::string::npos) << text.str();
    // A save may not leave a second settings file or a temporary one beside settings.json.
    for (const auto& e : fs::directory_iterator(config_)) {
        const std::string name = e.path().filename().string();
        EXPECT_FALSE(name != "settings.json" && name.starts_with("settings")) << "left behind: " << name;
        EXPECT_FALSE(name.ends_with(".tmp")) << "left behind: " << name;
    }
}

TEST_F(SettingsHost, RendererChoiceAndRestartWithUnsavedWork) {
    if (renderer::in_use().value_or(RendererChoice::Default) != RendererChoice::Default ||
        platform::env_text("NORVALEN_RENDERER"))
        GTEST_SKIP() << "this process started on another renderer";
    const fs::path file = config_ / std::string(renderer::kRendererFile);
    const std::size_t doc = app_->add_document(std::nullopt, "(+ 1 2)");
    // The unsaved change makes the restart ask first, which the last check relies on.
    app_->documents[doc].modified = true;
    ImGuiIO& io = ImGui::GetIO();
    auto to_bottom = [&] {
        // A turn larger than the page is long ends at the bottom; the second frame draws at the
        // new scroll position.
        io.MouseWheel = -200;
        frame({700, 500});
        frame({700, 500});
    };
    to_bottom();
    // The radios are the last row: scan it for "DirectX 12".
    float radio_y = -1;
    for (float y = 692; y > 560 && radio_y < 0; y -= 4)
        for (float x = 400; x < 700 && radio_y < 0; x += 16) {
            click({x, y});
            // The saved file tells which radio was hit. A file with another choice is deleted, so
            // the scan goes on with nothing saved.
            if (main::saved_renderer_choice(config_.string()) == RendererChoice::Dx12) radio_y = y;
            else if (fs::exists(file)) fs::remove(file);
        }
    ASSERT_GT(radio_y, 0) << "no DirectX 12 radio found";
    EXPECT_TRUE(fs::exists(file));
    ASSERT_TRUE(open());
    // The prompt shows below the radios; its button asks for the restart.
    to_bottom();
    bool restart = false;
    for (float y = 692; y > 560 && !restart; y -= 4)
        for (float x = 400; x < 998 && !restart; x += 12) {
            click({x, y});
            restart = app_->install_update_on_exit;
            if (main::saved_renderer_choice(config_.string()) != RendererChoice::Dx12) {
                // A radio was hit instead: go back to DirectX 12.
                (void)main::save_renderer_choice(config_.string(), RendererChoice::Dx12);
            }
        }
    EXPECT_TRUE(restart) << "no Restart now button";
    // Unsaved work: the quit confirmation takes the panel's place.
    EXPECT_TRUE(std::holds_alternative<overlays::QuitConfirm>(app_->overlay));
}

}  // namespace
}  // namespace nv
