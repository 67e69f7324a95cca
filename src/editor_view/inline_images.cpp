/*
 * Paints embedded pictures, end-of-line notes and failed-test boxes over the text of the visible
 * lines. The three painters place things with line_y and x_for_column. Pictures also go through a
 * registry kept in the GUI context's memory, which entry_for fills on first use and release_unheld
 * prunes at the start of paint_pictures. A picture that is too large, or has no bytes or texture,
 * is drawn as an outline. The preview comes after the picture loop, for the last picture found
 * under the pointer.
 */
#include "editor_view/inline_images.h"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "editor_view/editor_view.h"
#include "theme/chrome_colors.h"
#include "util/utf8.h"

namespace nv::inline_images {

namespace {

using PngBytes = std::vector<std::uint8_t>;

// The pictures that have a URI, each known by its own number and held
// weakly, so a picture no document keeps can be told apart from a new one
// that happens to reuse its memory.
struct Registry {
    struct Entry {
        std::weak_ptr<const PngBytes> png;
        std::uint64_t number = 0;
        // The image store's handle, needed to fetch the texture and to remove the image once the
        // picture expires.
        ImageId image = 0;
    };
    std::vector<Entry> entries;
    // Counts up and is not reset, so a number is not given out again after its entry is erased.
    std::uint64_t next_number = 1;
};
constexpr std::uint32_t kRegistrySlot = 0xE3BEDD1Du;

Registry& registry(kit::GuiContext& gui) { return gui.memory().get<Registry>(kRegistrySlot); }

// Compares control blocks rather than addresses: neither side is ordered before the other. This
// still works once the weak side has expired, and the weak reference keeps its control block from
// being reused.
bool same_owner(const std::weak_ptr<const PngBytes>& w, const std::shared_ptr<const PngBytes>& s) {
    return !w.owner_before(s) && !s.owner_before(w);
}

// Finds the picture's entry or registers it; null when there are no bytes or the image store
// refuses them. The pointer goes into a vector, so it is good only until the next registration or
// release_unheld.
Registry::Entry* entry_for(kit::GuiContext& gui, const PngImage& picture) {
    if (!picture.png) return nullptr;
    Registry& reg = registry(gui);
    for (Registry::Entry& e : reg.entries)
        if (same_owner(e.png, picture.png)) return &e;
    // Taken before the add, so a refused picture leaves a gap in the numbering, never a repeated
    // URI.
    const std::uint64_t number = reg.next_number++;
    auto id = gui.images().add(fmt::format("bytes://embedded/{}.png", number), *picture.png);
    if (!id) return nullptr;
    reg.entries.push_back(Registry::Entry{picture.png, number, *id});
    return &reg.entries.back();
}

// A colour of the toolkit's style (straight alpha) as the painter takes it.
kit::Rgba style_color(const ImVec4& c) {
    // Multiplies the channel by alpha before rounding: 1.0 at alpha 0.5 gives 127.5, stored as
    // 128.
    auto ch = [&](float v) { return static_cast<std::uint8_t>(std::lround(std::clamp(v * c.w, 0.0f, 1.0f) * 255)); };
    return kit::Rgba{ch(c.x), ch(c.y), ch(c.z), static_cast<std::uint8_t>(std::lround(std::clamp(c.w, 0.0f, 1.0f) * 255))};
}

// Counts four bytes a pixel in 64 bits. 8192 x 8192 comes to 268435456 bytes, exactly the limit,
// and still passes. A picture without bytes counts as too large, so callers need just one test.
bool too_large(const PngImage& p) {
    return static_cast<std::uint64_t>(p.width) * p.height * 4 > kMaxPictureBytes || !p.png;
}

float line_y(const EditorView& v, std::uint64_t line) { return v.text_origin.y + v.line_top(line) - v.scroll.y; }

// Boxes that merely touch at an edge count as overlapping.
bool overlaps(const kit::Rect& a, ImVec2 min, ImVec2 max) {
    return a.max.x >= min.x && a.min.x <= max.x && a.max.y >= min.y && a.min.y <= max.y;
}

// Columns of a line whose characters may be in view.
std::pair<std::uint64_t, std::uint64_t> visible_columns(const EditorView& v, std::uint64_t line) {
    const std::uint64_t len = v.document.buffer.line_len(line);
    auto it = v.long_lines.find(line);
    if (it == v.long_lines.end()) return {0, len};
    const float left = std::max(v.scroll.x, 0.0f), right = left + (v.area_right - v.text_origin.x);
    const std::uint64_t c0 = view::long_line_column(it->second.layout, left);
    const std::uint64_t c1 = view::long_line_column(it->second.layout, right) + 1;
    // One more column on each side takes in characters cut by the edge, and the test for zero
    // keeps the unsigned c0 from wrapping. With edges at columns 100 and 180 the range is [99,
    // 181).
    return {c0 > 0 ? c0 - 1 : 0, std::min(c1, len)};
}

struct Hovered {
    kit::Rect box;
    // Points into the document's images map, so it must not outlive the paint call that set it.
    const PngImage* picture = nullptr;
};

// The frame sits 6 points under the picture's box, as wide as the larger of image and label plus 6
// points of padding on each side. The order of the calls is the stacking: shadow, background,
// image, label, border.
void paint_preview(kit::GuiContext& gui, const Hovered& h, const Theme& th) {
    const PngImage& pic = *h.picture;
    const float k = preview_scale(pic.width, pic.height);
    const ImVec2 size(static_cast<float>(pic.width) * k, static_cast<float>(pic.height) * k);
    kit::TextFormat f;
    f.size = 11;
    f.color = style_color(ImGui::GetStyle().Colors[ImGuiCol_Text]);
    auto label = gui.labels().get(gui.fonts(), kit::LayoutJob::simple(size_label(pic.width, pic.height), f));
    const ImVec2 at(h.box.min.x, h.box.max.y + 6);
    const kit::Rect frame{at, {at.x + std::max(size.x, label->size.x) + 12, at.y + size.y + label->size.y + 12}};
    const ImGuiStyle& style = ImGui::GetStyle();
    kit::Painter p = kit::Painter::for_layer(kit::Layer::Foreground, &gui.fonts());
    p.shadow(frame, 8, 16, ImVec2(0, 4), kit::Rgba{0, 0, 0, 110});
    p.rect_filled(frame, style.WindowRounding, style_color(style.Colors[ImGuiCol_WindowBg]));
    const kit::Rect image{{at.x + 6, at.y + 6}, {at.x + 6 + size.x, at.y + 6 + size.y}};
    if (Registry::Entry* e = too_large(pic) ? nullptr : entry_for(gui, pic)) {
        if (auto tex = gui.images().texture(e->image)) p.image(reinterpret_cast<ImTextureID>(*tex), image);
    }
    p.galley(ImVec2(at.x + 6, image.max.y), *label);
    p.rect_stroke(frame, style.WindowRounding, 1, rgba_of(ChromeColors::from_theme(th).border));
}

void paint_picture(kit::GuiContext& gui, kit::Painter& p, const PngImage& pic, const kit::Rect& box,
                   const Theme& th) {
    // The size test comes first so that an oversized picture is not handed to the image store.
    Registry::Entry* e = too_large(pic) ? nullptr : entry_for(gui, pic);
    if (e) {
        if (auto tex = gui.images().texture(e->image)) {
            p.image(reinterpret_cast<ImTextureID>(*tex), box);
            return;
        }
    }
    // A picture that cannot be shown keeps its place as an empty box.
    p.rect_stroke(box, 2, 1, alpha_of(th.text_muted, 140));
}

}  // namespace

kit::Rect picture_box(float next_x, float line_y, float row_height, float char_width, std::uint32_t w,
                      std::uint32_t h) {
    // A row of 20 gives a height of 16, starting 2 points down. Below a row height of 12 the
    // height stays at 8 and the box remains centred on the row.
    const float g = std::max(row_height - 4, 8.0f);
    const float width =
        view::image_display_width(static_cast<float>(w), static_cast<float>(h), row_height, char_width);
    const float right = next_x - 2, top = line_y + (row_height - g) / 2;
    return kit::Rect{{right - width, top}, {right, top + g}};
}

float preview_scale(std::uint32_t w, std::uint32_t h) {
    // The 1 avoids a division by zero for a 0 x 0 picture. 1000 x 200 gives 0.32 and a 320 x 64
    // preview; 100 x 50 would give 3.2 and is held at 2.
    const float longer = static_cast<float>(std::max({w, h, 1u}));
    return std::min(320.0f / longer, 2.0f);
}

std::string size_label(std::uint32_t w, std::uint32_t h) { return fmt::format("{} \u00D7 {}", w, h); }

// Registers the picture if it is new. The result is empty when entry_for returns null.
std::string embedded_uri(kit::GuiContext& gui, const PngImage& picture) {
    Registry::Entry* e = entry_for(gui, picture);
    return e ? fmt::format("bytes://embedded/{}.png", e->number) : std::string();
}

void release_unheld(kit::GuiContext& gui) {
    Registry& reg = registry(gui);
    std::erase_if(reg.entries, [&](const Registry::Entry& e) {
        if (!e.png.expired()) return false;
        // Must happen while the entry still exists, as it holds the handle.
        gui.images().remove(e.image);
        return true;
    });
}

std::size_t registered(kit::GuiContext& gui) { return registry(gui).entries.size(); }

// The 14 is padding around the message inside the box; 12 and 10 keep the box off the right edge.
// With area_right 800, x0 500 and icon 11 the room is 253.
float test_message_room(float area_right, float x0, float icon) { return area_right - 12 - 10 - x0 - icon - 14; }

void paint_pictures(EditorView& v, kit::GuiContext& gui, kit::Painter& p, const EditorOptions& options) {
    // Comes before the early return, so pictures dropped by other documents are freed even when
    // this one has none.
    release_unheld(gui);
    const auto& images = v.document.images;
    if (images.empty()) return;
    const Buffer& buf = v.document.buffer;
    const CharReader chars = v.document.char_reader();
    ImDrawList* list = p.list();
    const ImVec2 clip_min = list->GetClipRectMin(), clip_max = list->GetClipRectMax();
    const ImVec2 mouse = ImGui::GetIO().MousePos;
    const bool pointer_known = ImGui::IsMousePosValid(&mouse);
    Hovered hovered;
    for (std::uint64_t line = v.first_visible; line <= v.last_visible; ++line) {
        const std::uint64_t ls = buf.line_to_char(line);
        const auto [c0, c1] = visible_columns(v, line);
        for (std::uint64_t c = c0; c < c1 && ls + c < chars.size(); ++c) {
            auto it = images.find(chars[ls + c]);
            if (it == images.end()) continue;
            const PngImage& pic = it->second;
            // Column c + 1 gives the right edge from which picture_box measures back.
            const kit::Rect box = picture_box(v.x_for_column(line, c + 1), line_y(v, line), v.row_height, v.char_width,
                                              pic.width, pic.height);
            if (!overlaps(box, clip_min, clip_max)) continue;
            paint_picture(gui, p, pic, box, options.theme);
            if (pointer_known && mouse.x >= box.min.x && mouse.x <= box.max.x && mouse.y >= box.min.y &&
                mouse.y <= box.max.y)
                hovered = Hovered{box, &pic};
        }
    }
    if (hovered.picture) paint_preview(gui, hovered, options.theme);
}

void paint_notes(const EditorView& v, kit::GuiContext& gui, kit::Painter& p, const EditorOptions& options) {
    if (v.inline_notes.empty()) return;
    const Buffer& buf = v.document.buffer;
    const Theme& th = options.theme;
    std::vector<std::uint64_t> lines;
    // Runs parallel to inline_notes, index for index. The clamp puts a note whose offset is past
    // the end of the text on the last line.
    for (const InlineNote& n : v.inline_notes) lines.push_back(buf.char_to_line(std::min(n.offset, buf.len_chars())));
    std::vector<std::uint64_t> unique = lines;
    std::sort(unique.begin(), unique.end());
    unique.erase(std::unique(unique.begin(), unique.end()), unique.end());
    for (std::uint64_t line : unique) {
        if (line < v.first_visible || line > v.last_visible) continue;
        // One job per line joins its notes in list order, so notes that share a line sit side by
        // side.
        kit::LayoutJob job;
        for (std::size_t i = 0; i < v.inline_notes.size(); ++i) {
            if (lines[i] != line) continue;
            const InlineNote& n = v.inline_notes[i];
            kit::TextFormat f;
            f.family = std::string(kit::kMonospace);
            f.size = std::round(0.86f * options.font_size);
            f.color = alpha_of(n.flag ? th.terminal.ansi[5] : th.text_accent, 225);
            if (!job.text.empty()) job.append("   ", f);
            job.append(n.text, f);
        }
        auto g = gui.labels().get(gui.fonts(), std::move(job));
        const float x = v.x_for_column(line, buf.line_len(line)) + 2 * v.char_width;
        p.galley(ImVec2(x, line_y(v, line) + v.row_height / 2 - g->size.y / 2), *g);
    }
}

void paint_test_boxes(const EditorView& v, kit::GuiContext& gui, kit::Painter& p, const EditorOptions& options) {
    if (!options.settings.test_results_in_editor) return;
    const Buffer& buf = v.document.buffer;
    const Theme& th = options.theme;
    const float font = options.font_size;
    for (const TestResult& r : v.test_results) {
        if (!r.failed) continue;
        const std::uint64_t line = buf.char_to_line(std::min(r.start, buf.len_chars()));
        if (line < v.first_visible || line > v.last_visible) continue;
        const float x0 = v.x_for_column(line, buf.line_len(line)) + 2 * v.char_width;
        const float icon = 0.85f * font;
        const float room = test_message_room(v.area_right, x0, icon);
        if (room < 0) continue;
        kit::TextFormat f;
        f.family = std::string(kit::kMonospace);
        f.size = std::round(0.78f * font);
        f.color = rgba_of(th.error);
        // Under 40 points the message is left out and the box shows the icon alone; the wrap width
        // stays at least 1.
        kit::LayoutJob job = kit::LayoutJob::simple(room >= 40 ? r.message : std::string(), f, std::max(room, 1.0f));
        job.max_rows = 1;
        auto g = gui.labels().get(gui.fonts(), std::move(job));
        const float h = std::min(1.35f * font, 0.72f * v.row_height);
        const float top = line_y(v, line) + (v.row_height - h) / 2, cy = top + h / 2;
        // The 14 is 7 points on either side of the message, which starts at x0 + 7 + icon. An icon
        // of 11 and a message of 100 give 125, with the text running from 18 to 118.
        const float width = icon + (g->size.x > 0.5f ? g->size.x + 14 : 10);
        p.rect_filled(kit::Rect{{x0, top}, {x0 + width, top + h}}, 5, alpha_of(th.error, 30));
        kit::TextFormat glyph;
        glyph.family = "icons";
        glyph.size = 0.8f * font;
        glyph.color = rgba_of(th.error);
        auto ig = gui.labels().get(gui.fonts(), kit::LayoutJob::simple("\uE5CD", glyph));
        p.galley(ImVec2(x0 + 6 + icon / 2 - ig->size.x / 2, cy - ig->size.y / 2), *ig);
        p.galley(ImVec2(x0 + 7 + icon, cy - g->size.y / 2), *g);
    }
}

}  // namespace nv::inline_images
