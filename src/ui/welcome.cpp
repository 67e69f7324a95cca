/*
 * Lays out and paints the welcome screen in immediate mode, recomputing every position from the
 * area on each call. One column anchors the logo, the button grid and the recent lists.
 * plan_recents turns that column and the list sizes into row positions without painting anything;
 * show then paints the planned rows and tests them against the pointer. A click is only noted
 * while drawing and acted on after the last row, so an action cannot disturb the lists while they
 * are being read by reference.
 */
#include "ui/welcome.h"

#include <algorithm>
#include <filesystem>
#include <string>

#include "config/recents.h"
#include "ui/brand.h"
#include "ui/chrome_colors.h"
#include "ui/file_icons.h"
#include "kit/icons.h"
#include "kit/region.h"
#include "ui/widgets.h"
#include "util/utf8.h"

namespace nv::welcome {

namespace {

// The order fixes the place in the grid: entries 0 and 1 form the top row, 2 and 3 the bottom one.
// The loop in show runs to a literal 4, so a change of length has to be made there too.
constexpr ActionButton kButtons[] = {
    {icons::kNoteAdd, "New File", Command::NewFile},
    {icons::kFileOpen, "Open File", Command::OpenFile},
    {icons::kFolderOpen, "Open Folder", Command::OpenFolder},
    {icons::kCommandKey, "Command Palette", Command::Palette},
};

// Encodes one code point as UTF-8, since the text painters take strings.
std::string glyph(char32_t c) {
    std::string s;
    utf8::append(s, c);
    return s;
}

}  // namespace

// An area 1000 by 800 at the origin gives width min(952, 560) = 560, left 500 - 280 = 220 and top
// 96. Below a width of 608 the column keeps 24 points free on either side; below a height of 300
// the top offset stays at 36.
Column column(const kit::Rect& a) {
    Column c;
    c.width = std::min(a.width() - 48.0f, 560.0f);
    c.left = (a.min.x + a.max.x) * 0.5f - c.width * 0.5f;
    c.top = a.min.y + std::max(0.12f * a.height(), 36.0f);
    return c;
}

std::span<const ActionButton> action_buttons() { return kButtons; }

// The gap is 10 points both ways: rows step by 62 for a height of 52. The integer i / 2 picks the
// row before the cast. In a 560-wide column a button is 275 wide, and button 3 starts at left +
// 285, top + 154.
kit::Rect action_rect(const Column& c, int i) {
    float bw = (c.width - 10.0f) / 2.0f;
    float x = c.left + static_cast<float>(i % 2) * (bw + 10.0f);
    float y = c.top + 92.0f + static_cast<float>(i / 2) * 62.0f;
    return kit::Rect{{x, y}, {x + bw, y + 52.0f}};
}

// Walks y down from just below the button grid, which ends at top + 206. With top 96 and two
// projects the heading is centred on 334, the rows start at 350 and 384, and the files heading
// lands on 434.
RecentsPlan plan_recents(const Column& c, float bottom, size_t projects, size_t files) {
    RecentsPlan plan;
    float y = c.top + 238.0f;
    if (projects > 0) {
        plan.projects_heading = y;
        y += 16.0f;
        // Only the count limits these rows; `bottom` is consulted for files alone.
        for (size_t i = 0; i < std::min(projects, kMaxRecentRows); ++i, y += 34.0f) plan.project_rows.push_back(y);
        y += 16.0f;
    }
    // The 60 points are the 16 below the heading, the 34 asked for by a row and the 10 kept free
    // at the bottom, so the heading is never planned without a row under it.
    if (files > 0 && y + 60.0f < bottom) {
        plan.files_heading = y;
        y += 16.0f;
        // With the heading on 434 and bottom at 600, rows start at 450, 482, 514 and 546; the
        // next, at 578, would need 612 where 590 is the limit.
        for (size_t i = 0; i < std::min(files, kMaxRecentRows) && y + 34.0f <= bottom - 10.0f; ++i, y += 32.0f)
            plan.file_rows.push_back(y);
    }
    // Depends on the lists being empty, not on the rows planned: files that merely do not fit
    // bring up no note.
    if (projects == 0 && files == 0) plan.empty_note = c.top + 244.0f;
    return plan;
}

void show(App& app, kit::GuiContext& gui, kit::Painter& p, const kit::Rect& area) {
    const Theme& t = app.theme;
    const ChromeColors chrome = ChromeColors::from_theme(t);
    kit::FontBank& fonts = gui.fonts();
    const Column c = column(area);

    brand::paint_logo(gui, p, kit::Rect{{c.left, c.top - 2.0f}, {c.left + 39.0f, c.top + 58.0f}}, t.dark);
    // A width limit of 1e9 means the text is in practice never cut.
    ui::widgets::paint_single_line_text(p, fonts, "Norvalen", ui::text_style("semibold", 26.0f, t.text), 1e9f, c.left + 57.0f,
                                        c.top + 14.0f);
    ui::widgets::paint_single_line_text(p, fonts, "A fast, modern IDE for Racket", ui::text_style("proportional", 14.5f, t.text_muted),
                                        1e9f, c.left + 57.0f, c.top + 42.0f);

    std::optional<Command> command;
    std::optional<std::string> project, file;

    for (int i = 0; i < 4; ++i) {
        const ActionButton& b = kButtons[i];
        kit::Rect r = action_rect(c, i);
        // The name keeps index i apart from the same index among the recent projects and files.
        kit::RegionResponse resp = kit::region::interact(gui, kit::region::id("welcome-action", static_cast<uint32_t>(i)), r);
        p.rect_filled(r, 10.0f, ui::rgba(resp.hovered ? chrome.hover : theme::with_alpha(chrome.hover, 110)));
        p.rect_stroke(r, 10.0f, 1.0f, ui::rgba(chrome.divider));
        float cy = (r.min.y + r.max.y) * 0.5f;
        ui::widgets::paint_centered_text(p, fonts, glyph(b.glyph), ui::text_style("icons", 20.0f, t.text_accent),
                                         ImVec2(r.min.x + 24.0f, cy));
        ui::widgets::paint_single_line_text(p, fonts, b.label, ui::text_style("medium", 14.0f, t.text), 1e9f, r.min.x + 44.0f, cy);
        // The shortcut is measured first, because the painter places text by its left edge and
        // this one has to end 14 points before the button's right edge.
        if (const auto& sc = commands::info(b.command).shortcut) {
            std::string label = commands::format_shortcut(*sc);
            auto f = ui::text_style("medium", 12.5f, t.text_placeholder);
            float w = ui::widgets::single_line_size(fonts, label, f).x;
            ui::widgets::paint_single_line_text(p, fonts, label, f, 1e9f, r.max.x - 14.0f - w, cy);
        }
        if (resp.hovered) gui.cursor().want(kit::CursorShape::Hand);
        if (resp.primary_clicked()) command = b.command;
    }

    const auto& projects = app.recents.projects;
    const auto& files = app.recents.files;
    // Row i stands for entry i, and the plan never holds more rows than entries, which keeps
    // projects[i] and files[i] below in range.
    RecentsPlan plan = plan_recents(c, area.max.y, projects.size(), files.size());
    auto heading = ui::text_style("semibold", 11.5f, t.text_placeholder);
    if (plan.projects_heading)
        ui::widgets::paint_single_line_text(p, fonts, "RECENT PROJECTS", heading, 1e9f, c.left + 2.0f, *plan.projects_heading);
    for (size_t i = 0; i < plan.project_rows.size(); ++i) {
        float y = plan.project_rows[i];
        // The row reaches 8 points past the column on both sides, so the hover fill surrounds the
        // text and icons.
        kit::Rect row{{c.left - 8.0f, y}, {c.left + c.width + 8.0f, y + 34.0f}};
        auto resp = kit::region::interact(gui, kit::region::id("recent-project", static_cast<uint32_t>(i)), row);
        if (resp.hovered) {
            p.rect_filled(row, 8.0f, ui::rgba(chrome.hover));
            gui.cursor().want(kit::CursorShape::Hand);
        }
        float cy = y + 17.0f;
        const std::string& path = projects[i].path;
        std::string name = std::filesystem::path(path).filename().string();
        // Without a texture the icon is left out; the name starts at a fixed offset and does not
        // move.
        if (ImTextureID tex = file_icons::texture(gui, file_icons::icon_for_folder(name, false), 18))
            p.image(tex, {{c.left + 1.0f, cy - 9.0f}, {c.left + 19.0f, cy + 9.0f}});
        float nw = ui::widgets::paint_single_line_text(p, fonts, name, ui::text_style("medium", 14.0f, t.text), 1e9f,
                                                       c.left + 30.0f, cy);
        // The path starts 40 points plus the name's width into the column. Taking off 150 ends it
        // at least 110 points before the right edge, which leaves room for the age.
        ui::widgets::paint_single_line_text(p, fonts, path, ui::text_style("proportional", 13.0f, t.text_placeholder),
                                            c.width - nw - 150.0f, c.left + 30.0f + nw + 10.0f, cy);
        std::string age = projects::relative_time_text(projects[i].opened_at);
        auto af = ui::text_style("proportional", 12.5f, t.text_placeholder);
        float aw = ui::widgets::single_line_size(fonts, age, af).x;
        ui::widgets::paint_single_line_text(p, fonts, age, af, 1e9f, c.left + c.width - aw, cy);
        if (resp.primary_clicked()) project = path;
    }
    if (plan.files_heading)
        ui::widgets::paint_single_line_text(p, fonts, "RECENT FILES", heading, 1e9f, c.left + 2.0f, *plan.files_heading);
    for (size_t i = 0; i < plan.file_rows.size(); ++i) {
        float y = plan.file_rows[i];
        kit::Rect row{{c.left - 8.0f, y}, {c.left + c.width + 8.0f, y + 32.0f}};
        auto resp = kit::region::interact(gui, kit::region::id("recent-file", static_cast<uint32_t>(i)), row);
        if (resp.hovered) {
            p.rect_filled(row, 8.0f, ui::rgba(chrome.hover));
            gui.cursor().want(kit::CursorShape::Hand);
        }
        float cy = y + 16.0f;
        const std::string& path = files[i].path;
        std::filesystem::path fp(path);
        if (ImTextureID tex = file_icons::texture(gui, file_icons::icon_for_file(fp.filename().string()), 16))
            p.image(tex, {{c.left + 2.0f, cy - 8.0f}, {c.left + 18.0f, cy + 8.0f}});
        float nw = ui::widgets::paint_single_line_text(p, fonts, fp.filename().string(), ui::text_style("medium", 14.0f, t.text),
                                                       1e9f, c.left + 30.0f, cy);
        // Files show no age, so the folder may run to 20 points before the column's right edge.
        ui::widgets::paint_single_line_text(p, fonts, fp.parent_path().string(),
                                            ui::text_style("proportional", 13.0f, t.text_placeholder), c.width - nw - 60.0f,
                                            c.left + 30.0f + nw + 10.0f, cy);
        if (resp.primary_clicked()) file = path;
    }
    if (plan.empty_note)
        ui::widgets::paint_single_line_text(p, fonts, "Recent projects will show up here.",
                                            ui::text_style("proportional", 13.5f, t.text_placeholder), 1e9f, c.left + 2.0f,
                                            *plan.empty_note);

    // `project` and `file` hold copies of the paths, so they stay valid even if an action changes
    // the recent lists.
    if (command) app.run_command(*command);
    if (project) app.open_project(*project);
    if (file) app.open_file(*file);
}

}  // namespace nv::welcome
