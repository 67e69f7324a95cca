/*
 * Draws the settings panel over the window and edits the app's settings while it is open. Each
 * frame host lifts the Settings overlay out of the app, paints a scrim and the centred panel, and
 * calls show, which draws the navigation and runs page_body for the current page. Pages stack rows
 * by moving the ImGui cursor, and setting_row hands a ControlArea to a callback that places
 * controls from the right edge inward. Apart from theme and renderer, controls write straight into
 * app.settings, so host compares it with a copy taken before drawing to decide on a save. The page
 * frame and the Escape flag are function statics that must be set before a page reads them.
 */
#include "ui/settings_view.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "app/renderer.h"
#include "editor_view/theme_preview.h"
#include "kit/contrast.h"
#include "kit/icons.h"
#include "kit/region.h"
#include "kit/text.h"
#include "platform/fs.h"
#include "theme/chrome_colors.h"
#include "ui/chrome_colors.h"
#include "ui/frame_ui.h"
#include "editor/lexer.h"
#include "editor_view/chrome_style.h"
#include "util/utf8.h"

namespace nv::settings_view {

// ---------------------------------------------------------------- pure rules

ImVec2 panel_size(ImVec2 window) { return {std::min(window.x - 60, 860.0f), std::min(window.y - 80, 620.0f)}; }

// The left inset clears the 200-point navigation strip that show draws, plus a 24-point margin
// that matches the one on the right. A panel of 860 by 620 leaves a content area of 612 by 584.
kit::Rect content_rect(const kit::Rect& panel) {
    return {{panel.min.x + 224, panel.min.y + 18}, {panel.max.x - 24, panel.max.y - 18}};
}

// The knob's centre stays 10 points inside either end, which is the track's corner radius, so the
// knob rests in the middle of the rounded cap. On a 36-point track it travels 16 points as t goes
// from 0 to 1.
float switch_knob_x(const kit::Rect& track, float t) { return (1 - t) * (track.min.x + 10) + t * (track.max.x - 10); }

// Builds the printf-style format that ImGui applies to the number, with no more decimals than the
// value needs and at most `decimals`. With two allowed, 14 gives "%.0f px", 13.5 gives "%.1f px"
// and 13.25 gives "%.2f px". The unit lands inside the format, so a percent sign in it would be
// read as a directive.
std::string size_format(float value, int decimals, std::string_view unit) {
    int shown = 0;
    // Each round moves the decimal point one place to the right; the first scaled value within
    // 0.005 of a whole number ends the search. The tolerance absorbs the error of binary floats.
    for (float scaled = value; shown < decimals; ++shown, scaled *= 10)
        if (std::fabs(scaled - std::round(scaled)) < 0.005f) break;
    return fmt::format("%.{}f{}{}", shown, unit.empty() ? "" : " ", unit);
}

std::string theme_folder_note(std::string_view themes_folder) {
    return fmt::format("Bundled themes, plus Zed theme files in the themes folder ({}).", themes_folder);
}

Color switch_track_color(Color pressed, Color accent, float t) { return theme::lerp_color(pressed, accent, t); }

// Finds a track colour for the off state that stands out from the popup behind it. Both colours
// are flattened to opaque ones first, because a contrast ratio between translucent colours would
// ignore what shows through them.
Color switch_off_color(const Theme& theme) {
    const ChromeColors chrome = ChromeColors::from_theme(theme);
    const kit::Rgba back = ui::rgba(theme::opaque_over(chrome.popup, theme.editor_bg));
    Color track = theme::opaque_over(chrome.pressed, chrome.popup);
    // Mixes in more of the text colour, 5 percent at a time, until the contrast reaches 3. Each
    // step blends from the original base and not from the previous result, so t is the total share
    // of text colour. A theme whose pressed colour already has the contrast skips the loop.
    for (float t = 0.05f; t <= 1.0f && kit::contrast_ratio(ui::rgba(track), back) < 3.0; t += 0.05f)
        track = theme::lerp_color(theme::opaque_over(chrome.pressed, chrome.popup), theme.text, t);
    return track;
}

// Below 1024 the number is shown in MB as it is; from there on in GB, with one decimal unless it
// lies within 0.05 of a whole number. So 1536 reads "1.5 GB", and 2000, which is about 1.953,
// reads "2 GB". No value means no limit, which is different from zero.
std::string memory_text(std::optional<std::uint64_t> megabytes) {
    if (!megabytes) return "No limit";
    if (*megabytes < 1024) return fmt::format("{} MB", *megabytes);
    const double g = static_cast<double>(*megabytes) / 1024.0;
    const double whole = std::round(g);
    if (std::abs(g - whole) <= 0.05) return fmt::format("{} GB", static_cast<std::uint64_t>(whole));
    return fmt::format("{:.1f} GB", g);
}

// Serves as the text callback of the stepper combo, which runs over the two bool values.
std::string_view stepper_view_text(bool after_only) { return after_only ? "After only" : "Before and after"; }

// Text callback of the line length combo; an absent column is the "Off" entry.
std::string wrap_guide_text(std::optional<std::uint64_t> column) {
    return column ? std::to_string(*column) : std::string("Off");
}

// Writes the form in which colours are stored in the settings. The channels are taken
// unmultiplied, so a translucent colour keeps its own hue in the text; alpha is not part of it.
std::string hex_color_text(Color c) {
    const Color::Channels u = c.unmultiplied();
    return fmt::format("#{:02X}{:02X}{:02X}", u.r, u.g, u.b);
}

std::vector<std::string> colors_to_hex(std::span<const Color> colors) {
    std::vector<std::string> out;
    out.reserve(colors.size());
    for (const Color& c : colors) out.push_back(hex_color_text(c));
    return out;
}

// Compares two lists position by position, so the same colours in another order do not match. Only
// A to Z are folded, which is enough for hex digits: "#ffd700" equals "#FFD700". The size checks
// come first because the inner loop indexes b with a's positions.
bool strings_eq_ignore_ascii_case(std::span<const std::string> a, std::span<const std::string> b) {
    if (a.size() != b.size()) return false;
    auto lower = [](char ch) { return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch; };
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].size() != b[i].size()) return false;
        for (std::size_t j = 0; j < a[i].size(); ++j)
            if (lower(a[i][j]) != lower(b[i][j])) return false;
    }
    return true;
}

namespace {

// The rows greedy filling makes with rows at most `limit` wide.
std::vector<std::size_t> fill_rows(std::span<const float> widths, float limit, float gap) {
    std::vector<std::size_t> rows(widths.size());
    float x = 0;
    std::size_t row = 0;
    for (std::size_t i = 0; i < widths.size(); ++i) {
        // The x > 0 test keeps an item wider than the limit on the row it starts, where it would
        // otherwise leave an empty row before it. The gap after the last item does not count: with
        // limit 120 and gap 8, widths 50 and 60 fit because 58 + 60 is 118, and a following 40
        // starts row 1.
        if (x > 0 && x + widths[i] > limit) ++row, x = 0;
        rows[i] = row;
        x += widths[i] + gap;
    }
    return rows;
}

}  // namespace

// Gives the row index of each button, using as few rows as greedy filling needs but with the rows
// evened out. Five buttons of 50 with gap 8 in 250 would fill as four and one; narrowing the limit
// to just over 166 still needs two rows and splits them three and two.
std::vector<std::size_t> balanced_rows(std::span<const float> widths, float available, float gap) {
    std::vector<std::size_t> best = fill_rows(widths, available, gap);
    // The empty check must come first, since back() on an empty vector is undefined. A single row
    // has nothing to even out.
    if (widths.empty() || best.back() == 0) return best;
    // The narrowest limit that still needs no more rows: found by halving,
    // never below the widest button.
    float lo = *std::max_element(widths.begin(), widths.end()), hi = available;
    // A button as wide as the space, or wider, leaves no narrower limit to try, so the greedy
    // result stands.
    if (lo >= hi) return best;
    // Halving 24 times shrinks the search range by a factor of about 16 million, far below a pixel
    // for a panel's width. The fixed count also guarantees an end, where a comparison of floats
    // might not.
    for (int k = 0; k < 24; ++k) {
        const float mid = (lo + hi) / 2;
        std::vector<std::size_t> rows = fill_rows(widths, mid, gap);
        // An accepted limit becomes the new upper bound and its rows replace the result, so `best`
        // belongs to the narrowest limit accepted so far. The row count cannot grow, because a
        // layout with more rows only raises the lower bound.
        if (rows.back() <= best.back()) {
            hi = mid;
            best = std::move(rows);
        } else {
            lo = mid;
        }
    }
    return best;
}

// Built on the first call and kept for the life of the program, so callers may hold the reference.
// The strings are copied into the setting when a preset is clicked, and the same strings are
// compared with the setting to tell which preset is selected.
const std::vector<RainbowPreset>& rainbow_preset_table() {
    static const std::vector<RainbowPreset> table = {
        {"Classic", {"#FFD700", "#DA70D6", "#179FFF"}},
        {"Pastel", {"#F2C14E", "#C792EA", "#82AAFF", "#89DDFF", "#C3E88D"}},
        {"Neon", {"#FF6AC1", "#00F5D4", "#FEE440", "#9B5DE5", "#00BBF9"}},
        {"Sunset", {"#FF8A65", "#FFB74D", "#F06292", "#BA68C8", "#7986CB"}},
        {"Forest", {"#A3BE8C", "#EBCB8B", "#88C0D0", "#B48EAD", "#D08770"}},
        {"Mono", {"#9DA5B4", "#7F848E", "#5C6370"}},
    };
    return table;
}

// Chooses what the colour editor shows: the user's list, or the theme's rainbow when the setting
// is empty. Removal is offered only from two colours up, because removing the last one would empty
// the setting and so switch back to the theme's colours.
ColorList color_list(std::span<const std::string> setting, const Theme& theme) {
    ColorList list;
    if (!setting.empty()) {
        list.colors = theme::parse_hex_colors(setting);
        list.removable = setting.size() >= 2;
    } else {
        list.colors = theme.rainbow;
        list.removable = theme.rainbow.size() >= 2;
    }
    return list;
}

// Applies one frame's edits to a copy of the list and returns the complete new setting, or nothing
// if there was no edit. Since the whole list is written, a first edit made on the theme's colours
// turns them all into the user's own.
std::optional<std::vector<std::string>> apply_color_list_edit(ColorList list, const ColorListEdit& edit, Color accent) {
    if (!edit.any()) return std::nullopt;
    // Recolouring comes before removal because the indices refer to the list as it was drawn. With
    // A, B, C, recolouring index 2 to D and removing index 0 gives B, D; in the other order index
    // 2 would no longer exist.
    for (const auto& [i, c] : edit.recolored)
        if (i < list.colors.size()) list.colors[i] = c;
    if (edit.removed && *edit.removed < list.colors.size())
        list.colors.erase(list.colors.begin() + static_cast<std::ptrdiff_t>(*edit.removed));
    // "+ Add" is offered after the removal, so a full list that lost one
    // takes the new colour in the same frame.
    if (edit.added && list.can_add()) list.colors.push_back(accent);
    return colors_to_hex(list.colors);
}

// Trims white space from both ends of a typed path and returns nothing if no other character is
// left, which unsets the setting. Decoding to code points first lets the test see white space that
// takes several bytes in UTF-8. Spaces inside the path stay.
std::optional<std::string> stored_path_text(std::string_view typed) {
    const std::u32string chars = utf8::decode(typed);
    std::size_t b = 0, e = chars.size();
    while (b < e && document::is_white_space(chars[b])) ++b;
    while (e > b && document::is_white_space(chars[e - 1])) --e;
    if (b == e) return std::nullopt;
    return utf8::encode(std::u32string_view(chars).substr(b, e - b));
}

// Turns the dragged number into whole milliseconds and drops the fraction, so 1500.9 becomes 1500.
// The range is checked first because converting a double that does not fit the integer type is
// undefined.
std::uint64_t autosave_delay_from(double value) {
    // Written as a negated comparison so that NaN, which compares false with everything, ends up
    // here together with zero and negative values.
    if (!(value > 0)) return 0;
    // The largest 64-bit integer has no exact double; the literal rounds up to 2 to the power 64.
    // Values from there on would overflow the cast.
    if (value >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(value);
}

// Keeps the order of the theme list, which is the order in which the cards appear.
std::vector<std::string> theme_names(const ThemeList& themes) {
    std::vector<std::string> names;
    names.reserve(themes.size());
    for (const ThemeEntry& e : themes) names.push_back(e.theme.name);
    return names;
}

// ---------------------------------------------------------------- painting

namespace {

using ui::rgba;

// Binds to the draw list of the window that is current at the call, so it has to be called between
// that window's Begin and End. A painter made before a child window opens goes on drawing into the
// parent.
kit::Painter window_painter(kit::GuiContext& gui) { return kit::Painter(ImGui::GetWindowDrawList(), &gui.fonts()); }

// Lays out text through the label store and returns a shared result whose size can be read before
// it is painted. Without a wrap width the text is not wrapped, which suits labels that are
// measured to size a button.
std::shared_ptr<const kit::Galley> text_galley(kit::GuiContext& gui, std::string_view text, const kit::TextFormat& f,
                                               float wrap = std::numeric_limits<float>::infinity()) {
    return gui.labels().get(gui.fonts(), kit::LayoutJob::simple(text, f, wrap));
}

// The page's left edge and fixed width, so that rows end at the same x
// whether or not the scroll bar shows.
struct PageFrame {
    // A width of 0 means that no page is being drawn; avail then asks ImGui instead.
    float left = 0, width = 0;
};
// One frame shared by the whole view: page_body fills it before a page runs and puts the old value
// back afterwards.
PageFrame& page_frame() {
    static PageFrame frame;
    return frame;
}
// Width from the cursor to the page's right edge. With a page starting at 300 and 590 wide, a
// cursor at 320 leaves 570. It depends on the cursor, so rows read it before they move the cursor
// to place a control.
float avail() {
    const PageFrame& f = page_frame();
    if (f.width <= 0) return ImGui::GetContentRegionAvail().x;
    return f.left + f.width - ImGui::GetCursorScreenPos().x;
}

// A line of text at the cursor, wrapped at the available width; takes its height.
void text_item(kit::GuiContext& gui, std::string_view text, const kit::TextFormat& f) {
    // The position is read before the Dummy, which moves the cursor below the text. Painting
    // through the draw list alone would take no space, and the next item would land on top. The
    // lower bound of 1 keeps the wrap width positive when no room is left.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    auto g = text_galley(gui, text, f, std::max(1.0f, avail()));
    window_painter(gui).galley(at, *g);
    ImGui::Dummy(ImVec2(g->size.x, g->size.y));
}

// Moves down by exactly h inside a page, because page_body sets ImGui's item spacing to zero.
void gap(float h) { ImGui::Dummy(ImVec2(0, h)); }



void section_header(kit::GuiContext& gui, std::string_view text, Color color) {
    text_item(gui, text, ui::text_style("semibold", 15, color));
}

void note(kit::GuiContext& gui, std::string_view text, const Theme& theme) {
    text_item(gui, text, ui::text_style("proportional", 12.5f, theme.text_placeholder));
}

// Animation state kept per switch between frames. `started` tells a fresh record from one that
// rests at 0, so a switch that is already on does not slide into place when its page opens.
struct SwitchAnim {
    float t = 0;
    bool started = false;
};

// Linear, 0.12 s, toward the value; the first frame starts at the value.
float switch_position(kit::GuiContext& gui, std::uint32_t id, bool on) {
    // The constant turns the item's id into a separate key for the animation record, apart from
    // state stored under the bare id.
    SwitchAnim& a = gui.memory().get<SwitchAnim>(id ^ 0x5e77a11u);
    const float goal = on ? 1.0f : 0.0f;
    if (!a.started) {
        a = {goal, true};
        return a.t;
    }
    // The step follows the frame time, so the speed does not depend on the frame rate: at 60
    // frames a second it is about 0.14, and a full slide takes eight frames. The min and max below
    // stop it at the goal, which makes the exact comparison with `goal` valid.
    const float step = ImGui::GetIO().DeltaTime / 0.12f;
    a.t = a.t < goal ? std::min(goal, a.t + step) : std::max(goal, a.t - step);
    // Asks for another frame while the knob is still under way, so that the slide goes on without
    // new input.
    if (a.t != goal) gui.repaint().request();
    return a.t;
}

// Paints only; both the ImGui switch and the kit one use it, so they look the same. t blends the
// track from the off colour to the accent and moves the knob along with it.
void paint_switch(kit::Painter& p, const kit::Rect& r, float t, const Theme& theme) {
    p.rect_filled(r, 10, rgba(switch_track_color(switch_off_color(theme), theme.text_accent, t)));
    p.circle_filled({switch_knob_x(r, t), (r.min.y + r.max.y) / 2}, 7.5f, kit::Rgba::opaque(255, 255, 255));
}

// The switch as an ImGui item at the cursor, so that popups above it and
// the panel's scrolling apply to it like to any other control.
bool switch_item(kit::GuiContext& gui, const Theme& theme, bool& on, ControlArea& area) {
    // Placing comes first because it moves the cursor, and the paint position is read from the
    // cursor after that.
    area.place({36, 20});
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // The id "switch" is the same in each row and becomes unique only through the label that
    // setting_row pushes. Two switches in one row would need an id scope of their own.
    const bool clicked = ImGui::InvisibleButton("switch", ImVec2(36, 20));
    if (clicked) on = !on;
    if (ImGui::IsItemHovered()) gui.cursor().want(kit::CursorShape::Hand);
    // Reads the id of the last ImGui item, so no other item may come between the button and this
    // line. The value has already been flipped, so the knob starts moving in the frame of the
    // click.
    const float t = switch_position(gui, ImGui::GetItemID(), on);
    kit::Painter p = window_painter(gui);
    paint_switch(p, {at, {at.x + 36, at.y + 20}}, t, theme);
    return clicked;
}

// ImGui calls this when the text outgrows the buffer it was given. Resizing the string may move
// its storage, so Buf has to be pointed at the new data, or ImGui would go on writing to the old
// block.
int resize_string(ImGuiInputTextCallbackData* data) {
    if (data->EventFlag == ImGuiInputTextFlags_CallbackResize) {
        auto* s = static_cast<std::string*>(data->UserData);
        s->resize(static_cast<std::size_t>(data->BufTextLen));
        data->Buf = s->data();
    }
    return 0;
}

// Lets ImGui edit a std::string in place. The size passed is the capacity plus one for the
// terminator, and the resize callback grows the string beyond that. The pointer handed over as
// user data must be the same string whose data is the buffer.
bool input_text(const char* id, const char* hint, std::string& text, float width) {
    ImGui::SetNextItemWidth(width);
    return ImGui::InputTextWithHint(id, hint, text.data(), text.capacity() + 1, ImGuiInputTextFlags_CallbackResize,
                                    resize_string, &text);
}

// A selectable button sized to its label.
bool choice_button(const char* label, bool selected, ControlArea& area) {
    // The size is worked out up front, since ControlArea has to know the width before the button
    // can be placed against the right edge.
    const ImVec2 pad = ImGui::GetStyle().FramePadding;
    const ImVec2 size(ImGui::CalcTextSize(label).x + 2 * pad.x, ImGui::GetFrameHeight());
    area.place(size, 4);
    ImGui::PushStyleVar(ImGuiStyleVar_SelectableTextAlign, ImVec2(0.5f, 0.5f));
    const bool clicked = ImGui::Selectable(label, selected, 0, size);
    ImGui::PopStyleVar();
    return clicked;
}

// Draws a drop-down over a fixed set of choices and writes `out` only when an entry other than the
// current one is picked. `current` is taken by value because callers pass the same setting for
// both: the copy keeps the selected mark and the comparison steady after `out` has been written.
template <class T, std::size_t N, class Text>
void combo(const char* id, float width, const T current, const std::array<T, N>& choices, Text text, T& out,
           ControlArea& area) {
    area.place({width, ImGui::GetFrameHeight()});
    ImGui::SetNextItemWidth(width);
    const std::string face = std::string(text(current));
    // The arrow's square takes the button colours, clear in this style: it
    // gets the field's own fill, so the arrow reads as inside the field.
    const ImGuiStyle& style = ImGui::GetStyle();
    ImGui::PushStyleColor(ImGuiCol_Button, style.Colors[ImGuiCol_FrameBg]);
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, style.Colors[ImGuiCol_FrameBgHovered]);
    const bool open = ImGui::BeginCombo(id, face.c_str());
    // Popped before the list is drawn, so the changed button colours apply to the closed field
    // alone. The pop must happen whether or not the list is open, to keep ImGui's style stack
    // balanced.
    ImGui::PopStyleColor(2);
    if (open) {
        for (const T& c : choices) {
            const std::string label = std::string(text(c));
            const bool selected = c == current;
            if (ImGui::Selectable(label.c_str(), selected) && !selected) out = c;
        }
        // ImGui wants EndCombo only after a BeginCombo that returned true.
        ImGui::EndCombo();
    }
}

// Converts ImGui's four floats to 8-bit channels. Adding 0.5 before the cast rounds to nearest, so
// 0.5 becomes 128; the clamp keeps values outside 0 to 1 from overflowing a byte.
Color with_straight(const float c[4]) {
    auto ch = [](float v) { return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); };
    return Color::from_unmultiplied(ch(c[0]), ch(c[1]), ch(c[2]), ch(c[3]));
}

// The inverse of with_straight, giving the unmultiplied channels that ImGui's colour editor works
// on.
void to_straight(Color c, float out[4]) {
    const Color::Channels u = c.unmultiplied();
    out[0] = u.r / 255.0f, out[1] = u.g / 255.0f, out[2] = u.b / 255.0f, out[3] = u.a / 255.0f;
}

// The toolkit's colour button with its picker; true when the colour changed.
bool color_button(const char* id, Color& color, ControlArea* area) {
    // The swatch is a square of the frame height. A null `area` means that the caller has already
    // put the cursor in place, as the bracket colour list does.
    const float side = ImGui::GetFrameHeight();
    if (area) area->place({side, side});
    float c[4];
    to_straight(color, c);
    if (!ImGui::ColorEdit4(id, c, ImGuiColorEditFlags_NoInputs | ImGuiColorEditFlags_NoLabel |
                                      ImGuiColorEditFlags_AlphaBar | ImGuiColorEditFlags_AlphaPreviewHalf))
        return false;
    const Color next = with_straight(c);
    // The picker works in floats and can report a change too small to alter an 8-bit channel.
    // Comparing the converted colours keeps such a change from being stored as an edit.
    if (next == color) return false;
    color = next;
    return true;
}

// Whether Escape reached the host this frame: text fields then keep what
// the setting already holds instead of the text they had when activated.
bool& escape_frame() {
    // Set by host before the panel is drawn and read by path_field while it is drawn; it holds for
    // that one frame.
    static bool seen = false;
    return seen;
}

// "Racket executable" and "Shell": while focused the field keeps its own
// buffer (so a space can be typed inside a path); otherwise it shows the
// setting. What is typed is stored trimmed in the frame it is typed.
void path_field(kit::GuiContext& gui, const char* id, const char* hint, std::optional<std::string>& setting,
                ControlArea& area) {
    struct Buffer {
        std::string text;
        bool editing = false;
    };
    // Computed in the same id scope as the text field below, so that it equals the id ImGui gives
    // the field and can be compared with the active one.
    const ImGuiID imgui_id = ImGui::GetID(id);
    Buffer& buf = gui.memory().get<Buffer>(imgui_id);
    const bool active = ImGui::GetActiveID() == imgui_id;
    // The buffer follows the setting unless the field was active at the end of the last frame and
    // still is. Without the second copy, typing "/opt/my " would store "/opt/my" and the trailing
    // space would vanish before the next letter.
    if (!active || !buf.editing) buf.text = setting.value_or(std::string());
    area.place({220, ImGui::GetFrameHeight()});
    input_text(id, hint, buf.text, 220);
    buf.editing = ImGui::IsItemActive();
    // Leaves before the write, so the text that ImGui puts back on Escape does not replace the
    // path already stored.
    if (escape_frame()) return;
    // An emptied field stores no value, not an empty string, so the setting counts as unset again.
    if (ImGui::IsItemEdited()) setting = stored_path_text(buf.text);
}

void drag_float(const char* id, float& value, float speed, float lo, float hi, const char* fmt_text, float width,
                ControlArea& area) {
    // The format string is needed only during this call, which is why callers can pass the c_str()
    // of a temporary.
    area.place({width, ImGui::GetFrameHeight()});
    ImGui::SetNextItemWidth(width);
    // Dragged or typed values are clamped; a value set by hand in the file
    // stays as it is until the user edits it.
    ImGui::DragFloat(id, &value, speed, lo, hi, fmt_text, ImGuiSliderFlags_AlwaysClamp);
}

// The page's rows of switches, one per table row.
struct SwitchRow {
    // Describes a row by its texts and a pointer to the bool member it edits, so a page can list
    // its switches as a table. The label also serves as the row's id.
    std::string_view label, help;
    bool Settings::*key;
};

// Draws the rows from top to bottom, each writing to its member of `s`. The tables are temporaries
// that live until the call returns, so the span must not be kept.
void switch_rows(kit::GuiContext& gui, const Theme& theme, Settings& s, std::span<const SwitchRow> rows) {
    for (const SwitchRow& r : rows)
        setting_row(gui, theme, r.label, r.help, [&](ControlArea& a) { switch_item(gui, theme, s.*(r.key), a); });
}

}  // namespace

// Puts the cursor where an item of this size ends at the right edge and is centred on the row,
// then moves the edge left past the item and its gap. With the edge at 800, an item 60 wide with
// gap 4 starts at 740 and the next one ends at 736. So the first item placed is the rightmost.
void ControlArea::place(ImVec2 size, float item_gap) {
    ImGui::SetCursorScreenPos(ImVec2(right - size.x, center_y - size.y / 2));
    right -= size.x + item_gap;
}

// The same switch for code that lays out with kit::Ui instead of ImGui items. It takes its
// rectangle and id from the Ui, and shares the animation and the painting with switch_item.
// Returns true in the frame in which it flips.
bool toggle_switch(kit::Ui& ui, const Theme& theme, bool& on) {
    const kit::Rect r = ui.allocate({36, 20});
    const std::uint32_t id = ui.next_id();
    const auto resp = kit::region::interact(ui.gui, id, r);
    const bool flipped = resp.primary_clicked();
    if (flipped) on = !on;
    if (resp.hovered) ui.gui.cursor().want(kit::CursorShape::Hand);
    paint_switch(ui.painter, r, switch_position(ui.gui, id, on), theme);
    return flipped;
}

// Lays out one row: label and help on the left, controls on the right, a divider below. The
// callback gets an area that starts at the row's right edge and places its items inward from
// there. Around the strip the row adds 12 points, so a strip of 30 takes 42.
void setting_row(kit::GuiContext& gui, const Theme& theme, std::string_view label, std::string_view help,
                 const ControlFn& control) {
    // The label is the id scope of the row's controls, which lets them reuse ids such as "switch".
    // Rows in the same scope therefore need different labels.
    ImGui::PushID(label.data(), label.data() + label.size());
    gap(4);
    const ImVec2 o = ImGui::GetCursorScreenPos();
    const float row_width = avail();
    const float column = label_column_width(row_width);
    // Label and help wrap within the label column, which makes the row taller instead of running
    // on towards the controls.
    auto label_g = text_galley(gui, label, ui::text_style("medium", 14, theme.text), column);
    std::shared_ptr<const kit::Galley> help_g;
    if (!help.empty()) help_g = text_galley(gui, help, ui::text_style("proportional", 12, theme.text_placeholder), column);
    const float label_h = label_g->size.y + (help_g ? help_g->size.y : 0);
    // The strip is at least as tall as a standard control, so a one-line label is centred beside
    // it and a long help text stretches the row.
    const float strip_h = std::max(label_h, ImGui::GetFrameHeight());
    kit::Painter p = window_painter(gui);
    const float top = o.y + (strip_h - label_h) / 2;
    p.galley({o.x, top}, *label_g);
    if (help_g) p.galley({o.x, top + label_g->size.y}, *help_g);

    ControlArea area{o.x + row_width, o.y + strip_h / 2};
    control(area);

    // The callback leaves the cursor wherever its last item put it. Going back to the row's origin
    // and reserving the full strip makes the next row start at the same place whatever controls
    // were drawn.
    ImGui::SetCursorScreenPos(o);
    ImGui::Dummy(ImVec2(row_width, strip_h));
    gap(6);
    const float y = ImGui::GetCursorScreenPos().y;
    p.line({o.x, y}, {o.x + row_width, y}, 1, rgba(ChromeColors::from_theme(theme).divider));
    gap(2);
    ImGui::PopID();
}

// ---------------------------------------------------------------- pages

namespace {

// Draws one row of theme cards, each with an 82-point preview above a caption, 112 points in all.
// A click is only noted in `chosen`; the caller applies it once all the cards are drawn.
void theme_card_row(kit::GuiContext& gui, std::span<const std::string> names, const std::string& current,
                    const ThemeList& themes, float card_width, const Theme& theme, const ChromeColors& chrome,
                    std::optional<std::string>& chosen) {
    const ImVec2 row = ImGui::GetCursorScreenPos();
    float x = row.x;
    for (const std::string& name : names) {
        const ThemeEntry* entry = nullptr;
        // Takes the first theme of that name. A name without a theme is skipped before x advances,
        // so it leaves no hole in the row.
        for (const ThemeEntry& e : themes)
            if (e.theme.name == name) {
                entry = &e;
                break;
            }
        if (!entry) continue;
        ImGui::SetCursorScreenPos(ImVec2(x, row.y));
        // The name scopes the id, since each card's button is called "card".
        ImGui::PushID(name.c_str());
        const bool clicked = ImGui::InvisibleButton("card", ImVec2(card_width, 112));
        const bool hovered = ImGui::IsItemHovered();
        ImGui::PopID();
        const kit::Rect card{{x, row.y}, {x + card_width, row.y + 112}};
        const kit::Rect preview{card.min, {card.max.x, card.min.y + 82}};
        const bool selected = name == current;
        kit::Painter p = window_painter(gui);
        theme::paint_preview_fact(p, gui.fonts(), preview, entry->theme);
        if (selected) p.rect_stroke(preview, 8, 2, rgba(theme.text_accent));
        else p.rect_stroke(preview, 8, 1, rgba(hovered ? chrome.border : chrome.divider));
        auto g = text_galley(gui, name, ui::text_style("medium", 13, selected ? theme.text : theme.text_muted));
        p.galley({card.min.x + 2, card.max.y - 12 - g->size.y / 2}, *g);
        if (hovered) gui.cursor().want(kit::CursorShape::Hand);
        if (clicked) chosen = name;
        x += card_width + 12;
    }
    // The cards were placed by absolute positions, so the cursor returns to the row's start and
    // the row's height is taken once.
    ImGui::SetCursorScreenPos(row);
    ImGui::Dummy(ImVec2(avail(), 112));
}

// Lists the renderers as radio buttons that wrap to the width. The choice lives in the config
// folder and not in Settings, so it is saved right here, and host's comparison of settings does
// not see it.
void renderer_choices(kit::GuiContext& gui, App& app, const Theme& theme) {
    const RendererChoice in_force = main::effective_renderer_choice(app.config_dir);
    const kit::WidgetPalette pal = widget_palette(theme);
    constexpr std::array<std::pair<RendererChoice, std::string_view>, 4> kChoices = {{
        {RendererChoice::Default, "Automatic"},
        {RendererChoice::Dx12, "DirectX 12"},
        {RendererChoice::OpenGl, "OpenGL"},
        {RendererChoice::Software, "Software (CPU)"},
    }};
    const ImVec2 o = ImGui::GetCursorScreenPos();
    const float width = avail();
    kit::Painter p = window_painter(gui);
    float x = o.x, y = o.y, row_h = 24;
    for (const auto& [choice, label] : kChoices) {
        const float w = 22 + text_galley(gui, label, ui::text_style("proportional", 14, theme.text))->size.x + 4;
        // Wraps before a button that would cross the right edge, but not at the start of a row, so
        // one that is too wide still gets drawn. In one go x returns to the left and y moves down
        // by the row height plus 6.
        if (x > o.x && x + w > o.x + width) x = o.x, y += row_h + 6;
        kit::Ui ui(gui, p, {{x, y}, {x + w, y + row_h}}, true);
        ui.row_height = row_h;
        ImGui::SetCursorScreenPos(ImVec2(x, y));
        ImGui::PushID(static_cast<int>(choice));
        // The invisible button supplies the click, and radio_row then paints over the same
        // rectangle. The dot follows `in_force`, which was read before the click, so a new choice
        // shows from the next frame on.
        const bool hit = ImGui::InvisibleButton("renderer", ImVec2(w, row_h));
        ImGui::PopID();
        kit::widgets::radio_row(ui, pal, choice == in_force, label);
        if (hit && choice != in_force) (void)main::save_renderer_choice(app.config_dir, choice);
        x += w + 14;
    }
    ImGui::SetCursorScreenPos(o);
    // Reserves all the rows used: two rows take 24 + 6 + 24, or 54 points.
    ImGui::Dummy(ImVec2(width, y - o.y + row_h));
}

// Draws a line of text with a button after it, both centred on the taller of the two.
// appearance_page shows it only while the chosen renderer differs from the running one.
void renderer_restart_prompt(kit::GuiContext& gui, App& app, const Theme& theme) {
    const kit::WidgetPalette pal = widget_palette(theme);
    const ImVec2 o = ImGui::GetCursorScreenPos();
    auto g = text_galley(gui, "Restart Norvalen to switch renderers.",
                         ui::text_style(gui.text_styles().body.family, gui.text_styles().body.size, theme.text_muted));
    const kit::widgets::AccentButton button = kit::widgets::accent_button(pal, "Restart now");
    const ImVec2 bs = button.size(gui);
    const float h = std::max(bs.y, g->size.y);
    kit::Painter p = window_painter(gui);
    p.galley({o.x, o.y + (h - g->size.y) / 2}, *g);
    const float bx = o.x + g->size.x + 12;
    kit::Ui ui(gui, p, {{bx, o.y + (h - bs.y) / 2}, {bx + bs.x, o.y + (h + bs.y) / 2}}, true);
    ImGui::SetCursorScreenPos(ImVec2(bx, o.y + (h - bs.y) / 2));
    const bool hit = ImGui::InvisibleButton("restart-now", bs);
    (void)button.show(ui);
    if (hit) {
        // Set before the quit is requested, so the flag is already in place when request_quit
        // runs.
        app.install_update_on_exit = true;
        app.request_quit();
    }
    ImGui::SetCursorScreenPos(o);
    ImGui::Dummy(ImVec2(g->size.x + 12 + bs.x, h));
}

// Offers "Theme" and the preset lists as buttons in evened-out rows. "Theme" clears the setting,
// because an empty list stands for the theme's own colours; a preset replaces the setting with a
// copy of its list.
void rainbow_presets(kit::GuiContext& gui, std::vector<std::string>& colors, const Theme& theme) {
    const ChromeColors chrome = ChromeColors::from_theme(theme);
    const ImVec2 o = ImGui::GetCursorScreenPos();
    const float width = avail();
    float x = o.x, y = o.y;
    const float h = 28;
    {
        const ImVec2 pad = ImGui::GetStyle().FramePadding;
        const ImVec2 size(ImGui::CalcTextSize("Theme").x + 2 * pad.x, h);
        ImGui::SetCursorScreenPos(ImVec2(x, y));
        ImGui::PushStyleVar(ImGuiStyleVar_SelectableTextAlign, ImVec2(0.5f, 0.5f));
        if (ImGui::Selectable("Theme##rainbow-theme", colors.empty(), 0, size)) colors.clear();
        ImGui::PopStyleVar();
        x += size.x + 8;
    }
    kit::Painter p = window_painter(gui);
    // The rows are evened out, the "Theme" button first on the first.
    const std::vector<RainbowPreset>& presets = rainbow_preset_table();
    // x already stands past the "Theme" button and its gap, so taking off the 8 gives back the
    // button's own width. It becomes entry 0, which shifts each preset by one: preset k has its
    // width and row at k + 1.
    std::vector<float> widths{x - o.x - 8};
    for (const RainbowPreset& preset : presets)
        widths.push_back(
            preset_button_width(preset.colors.size(), text_galley(gui, preset.name, ui::text_style("proportional", 13, theme.text))->size.x));
    const std::vector<std::size_t> rows = balanced_rows(widths, width, 8);
    for (std::size_t k = 0; k < presets.size(); ++k) {
        const RainbowPreset& preset = presets[k];
        const bool selected = strings_eq_ignore_ascii_case(colors, preset.colors);
        auto g = text_galley(gui, preset.name, ui::text_style("proportional", 13, theme.text));
        const float w = widths[k + 1];
        // A new row starts where the row index differs from that of the button before. For the
        // first preset that neighbour is the "Theme" button at index 0.
        if (rows[k + 1] != rows[k]) x = o.x, y += h + 6;
        ImGui::SetCursorScreenPos(ImVec2(x, y));
        ImGui::PushID(preset.name.data(), preset.name.data() + preset.name.size());
        const bool clicked = ImGui::InvisibleButton("preset", ImVec2(w, h));
        const bool hovered = ImGui::IsItemHovered();
        ImGui::PopID();
        const kit::Rect r{{x, y}, {x + w, y + h}};
        if (selected) {
            p.rect_filled(r, 7, rgba(chrome.selected));
            p.rect_stroke(r, 7, 1, rgba(theme.text_accent));
        } else {
            if (hovered) p.rect_filled(r, 7, rgba(chrome.hover));
            p.rect_stroke(r, 7, 1, rgba(chrome.divider));
        }
        const float cy = y + h / 2;
        // The dots have radius 5 and stand 9 apart, so neighbours overlap by a point. The name
        // starts after them, at x + 41 for three colours and x + 59 for five.
        for (std::size_t i = 0; i < preset.colors.size(); ++i)
            if (auto c = theme::parse_hex_color(preset.colors[i]))
                p.circle_filled({x + 12 + 9.0f * static_cast<float>(i), cy}, 5, rgba(*c));
        p.galley({x + 14 + 9.0f * static_cast<float>(preset.colors.size()), cy - g->size.y / 2}, *g);
        if (hovered) gui.cursor().want(kit::CursorShape::Hand);
        if (clicked) colors = preset.colors;
        x += w + 8;
    }
    ImGui::SetCursorScreenPos(o);
    ImGui::Dummy(ImVec2(width, y - o.y + h));
}

// Shows the colours as editable swatches, with remove buttons and "+ Add". The loop only records
// what was clicked, and apply_color_list_edit works it into the setting after drawing, so the
// indices stay valid while the list is on screen.
void rainbow_colors_editor(kit::GuiContext& gui, std::vector<std::string>& colors, const Theme& theme) {
    const ColorList list = color_list(colors, theme);
    ColorListEdit edit;
    const ImVec2 o = ImGui::GetCursorScreenPos();
    const float width = avail();
    const float side = ImGui::GetFrameHeight();
    // A swatch and its remove button wrap as one item, so the button does not end up on another
    // row than its colour.
    const float item = side + (list.removable ? 4 + side : 0);
    float x = o.x, y = o.y;
    kit::Painter p = window_painter(gui);
    for (std::size_t i = 0; i < list.colors.size(); ++i) {
        if (x > o.x && x + item > o.x + width) x = o.x, y += side + 6;
        ImGui::PushID(static_cast<int>(i));
        ImGui::SetCursorScreenPos(ImVec2(x, y));
        Color c = list.colors[i];
        if (color_button("##color", c, nullptr)) edit.recolored.emplace_back(i, c);
        if (list.removable) {
            ImGui::SetCursorScreenPos(ImVec2(x + side + 4, y));
            if (ImGui::Button("##remove", ImVec2(side, side))) edit.removed = i;
            if (ImGui::IsItemHovered()) ImGui::SetTooltip("Remove");
            const float m = side * 0.32f;
            const kit::Rgba ink = rgba(theme.text_muted);
            // The cross is painted over a button without text, inset on each side by 32 percent of
            // its size.
            p.line({x + side + 4 + m, y + m}, {x + 2 * side + 4 - m, y + side - m}, 1.5f, ink);
            p.line({x + 2 * side + 4 - m, y + m}, {x + side + 4 + m, y + side - m}, 1.5f, ink);
        }
        ImGui::PopID();
        x += item + 10;
    }
    // Counts a removal made in this frame, so a list of eight that has just lost one offers "+
    // Add" at once. There is no underflow, as a removal needs a colour in the list.
    const std::size_t after = list.colors.size() - (edit.removed ? 1 : 0);
    if (after <= 7) {
        const float w = ImGui::CalcTextSize("+ Add").x + 2 * ImGui::GetStyle().FramePadding.x;
        if (x > o.x && x + w > o.x + width) x = o.x, y += side + 6;
        ImGui::SetCursorScreenPos(ImVec2(x, y));
        if (ImGui::Button("+ Add")) edit.added = true;
    }
    ImGui::SetCursorScreenPos(o);
    ImGui::Dummy(ImVec2(width, y - o.y + side));
    if (auto next = apply_color_list_edit(list, edit, theme.text_accent)) colors = std::move(*next);
}

}  // namespace

// Draws the theme cards, the font settings and the renderer choice. The theme is copied at the
// start because picking a card changes app.theme half-way down the page.
void appearance_page(kit::GuiContext& gui, App& app) {
    Theme theme = app.theme;
    ChromeColors chrome = ChromeColors::from_theme(theme);
    Settings& s = app.settings;
    section_header(gui, "Theme", theme.text);
    note(gui, theme_folder_note(platform::join(app.config_dir, "themes")), theme);
    gap(10);
    const std::vector<std::string> names = theme_names(app.themes);
    const float card_width = theme_card_width(avail());
    std::optional<std::string> chosen;
    ImGui::PushID("theme-cards");
    // Splits the names into runs of three; seven themes give rows of 3, 3 and 1.
    for (std::size_t i = 0; i < names.size(); i += 3) {
        const std::span<const std::string> run(names.data() + i, std::min<std::size_t>(3, names.size() - i));
        theme_card_row(gui, run, s.theme, app.themes, card_width, theme, chrome, chosen);
        gap(10);
    }
    ImGui::PopID();
    // Applied after the loop, so the cards of one frame are all drawn from the same theme and the
    // theme list is not in use while the theme is set.
    if (chosen) app.set_theme(*chosen, true);

    gap(8);
    section_header(gui, "Typography", theme.text);
    gap(4);
    // The number of decimals follows the drag step: steps of 0.25 need two to show exactly, the
    // 0.1 steps of the interface font need one.
    setting_row(gui, theme, "Editor font size", "Fira Code, with ligatures", [&](ControlArea& a) {
        drag_float("##editor-font", s.buffer_font_size, 0.25f, 9, 40, size_format(s.buffer_font_size, 2, "px").c_str(),
                   110, a);
    });
    setting_row(gui, theme, "Line height", "Multiple of the font size", [&](ControlArea& a) {
        drag_float("##line-height", s.line_height, 0.01f, 1.0f, 2.4f, "%.2f", 110, a);
    });
    setting_row(gui, theme, "Interface font size", "Inter", [&](ControlArea& a) {
        drag_float("##ui-font", s.ui_font_size, 0.1f, 11, 20, size_format(s.ui_font_size, 1, "px").c_str(), 110, a);
    });

    // Takes the theme again, so the part below is already drawn in the one just chosen.
    theme = app.theme;
    gap(14);
    section_header(gui, "Graphics", theme.text);
    const std::string_view adapter = renderer::adapter_description();
    note(gui,
         fmt::format("Drawing with {}. If Norvalen is slow or glitchy, try another renderer.",
                     adapter.empty() ? std::string_view("unknown") : adapter),
         theme);
    gap(6);
    renderer_choices(gui, app, theme);
    // With no renderer reported as in use, the automatic choice is taken as the one at start.
    // Choosing the running renderer again makes the two equal and hides the prompt.
    const RendererChoice start = renderer::in_use().value_or(RendererChoice::Default);
    if (main::effective_renderer_choice(app.config_dir) != start) {
        gap(8);
        renderer_restart_prompt(gui, app, theme);
    }
}

// Draws a live preview followed by the editor's settings. Some rows depend on a value above them,
// and they appear or vanish in the frame of the change because the condition is read after that
// control has run.
void editor_page(kit::GuiContext& gui, App& app) {
    const Theme theme = app.theme;
    Settings& s = app.settings;
    {
        const ImVec2 o = ImGui::GetCursorScreenPos();
        const float width = avail();
        kit::Painter p = window_painter(gui);
        // The preview's height is known only once it has been painted, so it gets a very tall
        // area, and the rectangle it returns gives the height to reserve.
        kit::Ui ui(gui, p, {o, {o.x + width, o.y + 10000}}, false);
        const kit::Rect r = theme::paint_preview_sum_squares(ui, theme, s, theme::preview_font_size(s.buffer_font_size));
        ImGui::Dummy(ImVec2(width, r.height()));
    }
    gap(10);
    section_header(gui, "Keybindings", theme.text);
    gap(4);
    setting_row(gui, theme, "Vim mode",
                "Neovim keys: normal, insert and visual modes, Space as the leader (Space e toggles the sidebar), : "
                "for commands",
                [&](ControlArea& a) { switch_item(gui, theme, s.vim_mode, a); });
    // Hiding the row leaves the stored value alone, so it comes back as it was when Vim mode is
    // turned on again.
    if (s.vim_mode)
        setting_row(gui, theme, "Relative line numbers", "Number lines by their distance from the cursor, for jumps like 5j or 3k",
                    [&](ControlArea& a) { switch_item(gui, theme, s.relative_line_numbers, a); });

    gap(10);
    section_header(gui, "Caret", theme.text);
    gap(4);
    setting_row(gui, theme, "Shape", "Block is the thick, terminal-style caret", [&](ControlArea& a) {
        // Listed from right to left, as ControlArea fills from the right: on screen the row reads
        // Bar, Block, Underline.
        constexpr std::array<std::pair<CursorShape, const char*>, 3> kShapes = {
            {{CursorShape::Underline, "Underline"}, {CursorShape::Block, "Block"}, {CursorShape::Bar, "Bar"}}};
        for (const auto& [shape, label] : kShapes)
            if (choice_button(label, s.cursor_shape == shape, a)) s.cursor_shape = shape;
    });
    setting_row(gui, theme, "Thickness", "Width of the bar caret, height of the underline", [&](ControlArea& a) {
        a.place({140, ImGui::GetFrameHeight()});
        ImGui::SetNextItemWidth(140);
        // The slider moves a copy, and the setting takes the value rounded to the nearest half:
        // 2.3 becomes 2.5. A width set by other means is not rounded until the slider is used.
        float w = s.cursor_width;
        if (ImGui::SliderFloat("##thickness", &w, 1, 6, "%.1f px", ImGuiSliderFlags_AlwaysClamp))
            s.cursor_width = std::clamp(std::round(w * 2) / 2, 1.0f, 6.0f);
    });
    switch_rows(gui, theme, s,
                std::array<SwitchRow, 2>{{{"Smooth caret", "The caret glides to its new position", &Settings::smooth_caret},
                                          {"Blinking caret", "", &Settings::cursor_blink}}});
    {
        // Without a custom colour, or with one that does not parse, the theme's caret colour is
        // shown.
        const bool custom = s.cursor_color.has_value();
        Color shown = theme.cursor;
        if (custom)
            if (auto c = theme::parse_hex_color(*s.cursor_color)) shown = *c;
        setting_row(gui, theme, "Custom caret color", "Otherwise the theme's caret color", [&](ControlArea& a) {
            if (custom) {
                Color c = shown;
                if (color_button("##caret-color", c, &a)) s.cursor_color = hex_color_text(c);
            }
            bool on = custom;
            // Turning the switch on stores the colour shown at that moment, so the caret keeps its
            // look until another one is picked. Turning it off drops the value, and the caret
            // follows the theme again.
            if (switch_item(gui, theme, on, a)) {
                if (on) s.cursor_color = hex_color_text(shown);
                else s.cursor_color.reset();
            }
        });
    }

    gap(10);
    section_header(gui, "Brackets & Indentation", theme.text);
    gap(4);
    switch_rows(gui, theme, s,
                std::array<SwitchRow, 2>{
                    {{"Rainbow brackets", "Color parentheses by nesting depth", &Settings::rainbow_brackets},
                     {"Highlight the bracket pair at the caret", "In its own depth color, with its s-expression shaded",
                      &Settings::bracket_pair_highlight}}});
    gap(4);
    text_item(gui, "Bracket colors", ui::text_style("medium", 14, theme.text));
    note(gui, "Used for brackets and indent guides, cycling by depth.", theme);
    gap(6);
    // The presets and the list below edit the same setting. As the presets run first, the list
    // already shows a preset clicked in this frame.
    rainbow_presets(gui, s.rainbow_colors, theme);
    gap(6);
    ImGui::PushID("rainbow-list");
    rainbow_colors_editor(gui, s.rainbow_colors, theme);
    ImGui::PopID();

    gap(8);
    setting_row(gui, theme, "Indentation", "Rainbow highlights per level, guide lines, or nothing", [&](ControlArea& a) {
        // Also listed from right to left, so the row reads Highlights, Lines, Off.
        constexpr std::array<std::pair<IndentStyle, const char*>, 3> kStyles = {
            {{IndentStyle::Off, "Off"}, {IndentStyle::Lines, "Lines"}, {IndentStyle::Highlights, "Highlights"}}};
        for (const auto& [style, label] : kStyles)
            if (choice_button(label, s.indent_style == style, a)) s.indent_style = style;
    });
    if (s.indent_style == IndentStyle::Lines)
        setting_row(gui, theme, "Rainbow guide lines", "Lines use the bracket colors of their depth",
                    [&](ControlArea& a) { switch_item(gui, theme, s.rainbow_indent_guides, a); });

    gap(10);
    section_header(gui, "Editor", theme.text);
    gap(4);
    switch_rows(gui, theme, s,
                std::array<SwitchRow, 2>{{{"Line numbers", "", &Settings::show_line_numbers},
                                          {"Highlight current line", "", &Settings::highlight_active_line}}});
    setting_row(gui, theme, "Line length guide",
                "A line at this column. Course style guides cap lines at 80 or 102 characters", [&](ControlArea& a) {
                    combo("##wrap-guide", 120, s.wrap_guide_column, kWrapGuideChoices, wrap_guide_text,
                          s.wrap_guide_column, a);
                });
    switch_rows(gui, theme, s,
                std::array<SwitchRow, 4>{
                    {{"Auto-close brackets and quotes", "Typing ( also types ), and brackets wrap a selection",
                      &Settings::auto_close_brackets},
                     {"Match closing brackets", "Typing ) inside [ ] types ] instead, like DrRacket",
                      &Settings::match_closing_brackets},
                     {"Autocomplete while typing", "Show suggestions as you type. Ctrl-Space shows them on demand either way",
                      &Settings::auto_complete},
                     {"Restore session on launch", "Reopen the last project and files", &Settings::restore_session}}});
    setting_row(gui, theme, "Autosave", "Save files shortly after you stop typing", [&](ControlArea& a) {
        // The switch takes the right edge and the delay field goes to its left. With autosave off
        // the callback ends early and the stored delay stays unchanged.
        switch_item(gui, theme, s.autosave, a);
        if (!s.autosave) return;
        a.place({110, ImGui::GetFrameHeight()});
        ImGui::SetNextItemWidth(110);
        // The drag works on a double copy, and the setting is written only when ImGui reports an
        // edit. A delay outside 100 to 10000 therefore survives until the user drags or types a
        // new one.
        double delay = static_cast<double>(s.autosave_delay_ms);
        const double lo = 100, hi = 10000;
        if (ImGui::DragScalar("##autosave-delay", ImGuiDataType_Double, &delay, 10.0f, &lo, &hi, "%.0f ms",
                              ImGuiSliderFlags_AlwaysClamp))
            s.autosave_delay_ms = autosave_delay_from(std::clamp(delay, lo, hi));
    });
}

// The rows only store values; two of the help texts tell the user to restart the stepper for a
// change to count.
void racket_page(kit::GuiContext& gui, App& app) {
    const Theme theme = app.theme;
    Settings& s = app.settings;
    section_header(gui, "Racket", theme.text);
    gap(4);
    switch_rows(
        gui, theme, s,
        std::array<SwitchRow, 5>{
            {{"Background check syntax", "Expand the program as you type: errors, binding arrows, unused bindings",
              &Settings::online_check_syntax},
             {"Binding arrows", "DrRacket-style arrows from bindings to their uses on hover", &Settings::show_binding_arrows},
             {"Count the stepper's finish screen",
              "Number steps like DrRacket: the final \"successfully evaluated\" screen is a step of its own",
              &Settings::stepper_count_finish},
             {"Include tests in the stepper",
              "Step through check-expect and other test checks. Restart the stepper after changing this",
              &Settings::stepper_include_tests},
             {"Functional step trace",
              "Show successive function calls with their surrounding expression, then the final reductions. Restart to "
              "apply",
              &Settings::stepper_functional_focus}}});
    setting_row(gui, theme, "Stepper view", "Changes apply immediately; the result of each reduction stays highlighted",
                [&](ControlArea& a) {
                    // The two bool values serve as the choices, and stepper_view_text names them.
                    combo("##stepper-view", 150, s.stepper_after_only, std::array<bool, 2>{false, true},
                          stepper_view_text, s.stepper_after_only, a);
                });
    switch_rows(gui, theme, s,
                std::array<SwitchRow, 1>{{{"Step selection only",
                                           "Select complete expressions before starting. Global definitions initialize "
                                           "as context; local variables need a function call",
                                           &Settings::stepper_selection_only}}});
    setting_row(gui, theme, "Memory limit", "Pause a program that uses more than this and ask whether to keep going",
                [&](ControlArea& a) {
                    combo("##memory-limit", 120, s.memory_limit_mb, kMemoryChoices, memory_text, s.memory_limit_mb, a);
                });
    setting_row(gui, theme, "Racket executable", "Leave empty to auto-detect",
                [&](ControlArea& a) { path_field(gui, "##racket-path", "auto", s.racket_path, a); });
}

// Font size and shell. The hint in the shell field is only a placeholder: an empty field stores no
// value.
void terminal_page(kit::GuiContext& gui, App& app) {
    const Theme theme = app.theme;
    Settings& s = app.settings;
    section_header(gui, "Terminal", theme.text);
    gap(4);
    setting_row(gui, theme, "Font size", "", [&](ControlArea& a) {
        drag_float("##terminal-font", s.terminal_font_size, 0.25f, 9, 32,
                   size_format(s.terminal_font_size, 2, "px").c_str(), 110, a);
    });
    setting_row(gui, theme, "Shell", "Leave empty to use $SHELL",
                [&](ControlArea& a) { path_field(gui, "##shell", "$SHELL", s.shell, a); });
}

// Prepares what the pages count on: zero item spacing, so that gap is exact, and a page frame
// starting at the cursor with a fixed width. Both are undone after the page, so each page has to
// return normally for ImGui's style stack to stay balanced.
void page_body(kit::GuiContext& gui, const kit::Rect& content, SettingsPage page, App& app) {
    const float width = page_width(content);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
    const PageFrame saved = std::exchange(page_frame(), PageFrame{ImGui::GetCursorScreenPos().x, width});
    switch (page) {
    case SettingsPage::Appearance: appearance_page(gui, app); break;
    case SettingsPage::Editor: editor_page(gui, app); break;
    case SettingsPage::Racket: racket_page(gui, app); break;
    case SettingsPage::Terminal: terminal_page(gui, app); break;
    }
    page_frame() = saved;
    ImGui::PopStyleVar();
}

namespace {

struct NavEntry {
    std::string_view label;
    char32_t icon;
};
// The index of an entry is cast to SettingsPage in show, so the order here must follow the values
// of that enumeration.
constexpr std::array<NavEntry, 4> kNav = {{
    {"Appearance", icons::kPalette},
    {"Editor", icons::kCode},
    {"Racket", icons::kFunction},
    {"Terminal", icons::kTerminal},
}};

}  // namespace

// Draws the panel's inside at the cursor: the navigation strip, the scrolling page and the close
// button. It expects the panel's window to be current, as it paints into that window's draw list
// and opens a child window in it.
void show(kit::GuiContext& gui, FrameInputs in) {
    const ImVec2 o = ImGui::GetCursorScreenPos();
    const kit::Rect R{o, {o.x + in.size.x, o.y + in.size.y}};
    kit::Painter p = window_painter(gui);
    kit::note_shape(ImGui::GetWindowDrawList());
    ImGui::GetWindowDrawList()->AddRectFilled(R.min, {R.min.x + 200, R.max.y},
                                              kit::to_straight_u32(rgba(theme::with_alpha(in.hover, 120))), 14,
                                              ImDrawFlags_RoundCornersLeft);
    p.line({R.min.x + 200, R.min.y}, {R.min.x + 200, R.max.y}, 1, rgba(in.divider));
    auto title = text_galley(gui, "Settings", ui::text_style("semibold", 18, in.text));
    p.galley({R.min.x + 20, R.min.y + 30 - title->size.y / 2}, *title);

    ImGui::PushID("settings-nav");
    for (std::size_t i = 0; i < kNav.size(); ++i) {
        // Entries are 32 points tall at a pitch of 36, which leaves 4 points between them.
        const float top = R.min.y + 60 + 36.0f * static_cast<float>(i);
        const kit::Rect n{{R.min.x + 10, top}, {R.min.x + 190, top + 32}};
        ImGui::SetCursorScreenPos(n.min);
        ImGui::PushID(static_cast<int>(i));
        const bool clicked = ImGui::InvisibleButton("entry", ImVec2(180, 32));
        const bool hovered = ImGui::IsItemHovered();
        ImGui::PopID();
        // The click is handled before the highlight and the page are drawn, so both switch in the
        // same frame.
        if (clicked) in.page = static_cast<SettingsPage>(i);
        const bool current = static_cast<std::size_t>(in.page) == i;
        if (current) p.rect_filled(n, 8, rgba(in.selected));
        else if (hovered) p.rect_filled(n, 8, rgba(in.hover));
        const float cy = (n.min.y + n.max.y) / 2;
        auto icon = text_galley(gui, kit::glyph(kNav[i].icon), ui::text_style("icons", 18, current ? in.text_accent : in.icon));
        p.galley({R.min.x + 28 - icon->size.x / 2, cy - icon->size.y / 2}, *icon);
        auto label = text_galley(gui, kNav[i].label, ui::text_style("medium", 14, in.text));
        p.galley({R.min.x + 46, cy - label->size.y / 2}, *label);
    }
    ImGui::PopID();

    // The close button is judged before the content is drawn, as the page's
    // scroll area overlaps its corner and would otherwise take the hover.
    const kit::Rect X{{R.max.x - 40, R.min.y + 12}, {R.max.x - 12, R.min.y + 40}};
    const ImGuiIO& io = ImGui::GetIO();
    const bool over_close = ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows) && X.contains(io.MousePos);

    const kit::Rect C = content_rect(R);
    ImGui::SetCursorScreenPos(C.min);
    ImGui::PushStyleVar(ImGuiStyleVar_ScrollbarSize, 8);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    // The child has no background, so the panel's own fill shows through. ImGui requires EndChild
    // whatever BeginChild returns, which is why the result is not tested.
    ImGui::BeginChild("settings-scroll", ImVec2(C.width(), C.height()), false, ImGuiWindowFlags_NoBackground);
    page_body(gui, C, in.page, in.app);
    ImGui::EndChild();
    ImGui::PopStyleVar(2);

    if (over_close) {
        p.rect_filled(X, 6, rgba(in.hover));
        if (ImGui::IsMouseClicked(ImGuiMouseButton_Left)) in.close = true;
    }
    auto glyph = text_galley(gui, kit::glyph(icons::kClose), ui::text_style("icons", 18, in.icon));
    p.galley({(X.min.x + X.max.x - glyph->size.x) / 2, (X.min.y + X.max.y - glyph->size.y) / 2}, *glyph);
    ImGui::SetCursorScreenPos(o);
    ImGui::Dummy(in.size);
}

// Runs the panel for one frame if the Settings overlay is open. It takes the overlay out of the
// app, draws, and puts it back at the end unless the panel was closed or something else opened in
// the meantime.
void host(App& app, kit::GuiContext& gui, ImVec2 window) {
    auto* state = std::get_if<overlays::Settings>(&app.overlay);
    if (!state) return;
    // Copied before the overlay is cleared, since assigning None destroys the object that `state`
    // points to. With the slot empty, whatever a page opens can be noticed after drawing.
    overlays::Settings taken = *state;
    app.overlay = overlays::None{};
    const Theme theme = app.theme;
    const ChromeColors chrome = ChromeColors::from_theme(theme);

    // The keyboard belongs to the panel: the editor behind it must not take
    // keys meant for a field.
    constexpr std::uint32_t kPanelFocus = 0x5e7741e5;
    if (gui.focused() != kPanelFocus) gui.request_focus(kPanelFocus);

    bool close = ui::frame::escape_pressed(gui.events());
    // Has to be set before the pages run, as path_field reads it in this same frame.
    escape_frame() = close;
    // Escape makes an active text field restore the text it had when it was
    // activated; dropping the active id first keeps what was typed.
    if (close && ImGui::GetActiveID() != 0) ImGui::ClearActiveID();

    // A full copy taken before drawing; the comparison at the end catches an edit from any
    // control, so the pages need not report their changes.
    const Settings before = app.settings;
    const ImVec2 size = panel_size(window);
    // Centres the panel: in a window of 1280 by 800 it is 860 by 620 and starts at (210, 90).
    const ImVec2 origin{(window.x - size.x) / 2, (window.y - size.y) / 2};
    const kit::Rect panel{origin, {origin.x + size.x, origin.y + size.y}};

    constexpr ImGuiWindowFlags kLayer = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                        ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoNav |
                                        ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollWithMouse;
    // Padding and border are off for both layers, so their coordinates match the painted
    // rectangles; the pop after the second End undoes the two together.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(window);
    ImGui::Begin("settings-scrim", nullptr, kLayer);
    // Both layers come up above the window's own; the panel above the scrim.
    if (ImGui::GetCurrentWindow()->Appearing) ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
    {
        kit::Painter p = window_painter(gui);
        p.rect_filled({{0, 0}, window}, 0, kit::Rgba{0, 0, 0, static_cast<std::uint8_t>(theme.dark ? 110 : 50)});
        p.shadow(kit::Rect{panel.min, panel.max}, 14, 24, {0, 8}, rgba(chrome.shadow));
        // The scrim does not count as hovered while the panel's window covers the pointer or while
        // a popup is open, so a click in the panel, or one that dismisses a drop-down, does not
        // close the settings.
        if (ImGui::IsWindowHovered() && ImGui::IsMouseClicked(ImGuiMouseButton_Left)) close = true;
    }
    ImGui::End();

    ImGui::SetNextWindowPos(ImVec2(window.x / 2, window.y / 2), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(size);
    ImGui::Begin("settings", nullptr, kLayer);
    if (ImGui::GetCurrentWindow()->Appearing) ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
    {
        kit::Painter p = window_painter(gui);
        p.rect_filled(panel, 14, rgba(chrome.popup));
        show(gui, FrameInputs{size, chrome.divider, chrome.hover, chrome.selected, theme.text, theme.text_accent,
                              theme.icon, taken.page, app, close});
        // Drawn after the content, so that the fill of the navigation strip does not cover the
        // panel's border.
        p.rect_stroke(panel, 14, 1, rgba(chrome.border));
    }
    ImGui::End();
    ImGui::PopStyleVar(2);

    // Covers changes from this frame only, so a drag schedules a save in each frame that moves the
    // value. The theme is applied again just for the caret and bracket colours.
    if (app.settings != before) {
        app.schedule_settings_save();
        if (app.settings.cursor_color != before.cursor_color || app.settings.rainbow_colors != before.rainbow_colors)
            app.reapply_theme();
    }
    // Returning here leaves the overlay slot as it is, so the panel does not come back. The active
    // document's editor, if there is one, is asked to take the keyboard that the panel had
    // claimed.
    if (close) {
        if (OpenDocument* doc = app.active_document()) doc->editor.focus_requested = true;
        return;
    }
    // "Restart now" quits, and unsaved work opens the quit confirmation,
    // which then takes the panel's place.
    if (!overlay_is_none(app.overlay)) return;
    app.overlay = taken;
}

}  // namespace nv::settings_view
