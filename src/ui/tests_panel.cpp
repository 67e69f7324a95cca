/*
 * Draws one document's last test report as a toolbar row above a scrolled list that holds the
 * summary card and the coverage button. A click on either is only noted while the list is drawn, a
 * failure's location in a local and a coverage request as a flag in the GUI's memory. Both are
 * acted on after the list is finished, so a run or a jump never starts halfway through the
 * drawing. Clear drops the report, and the panel then shows its empty state.
 */
#include "ui/tests_panel.h"

#include <algorithm>

#include <fmt/format.h>

#include "app/commands.h"
#include "app/run_start.h"
#include "app/source_jump.h"
#include "editor_view/chrome_style.h"
#include "kit/icons.h"
#include "kit/region.h"
#include "kit/widgets.h"
#include "ui/log_panel.h"
#include "ui/panel_list.h"
#include "ui/settings_view.h"
#include "ui/transcript_view.h"

namespace nv::racket_ui {

namespace {

constexpr std::uint8_t kUncoveredMark = 2;

std::uint32_t run_coverage_id() { return kit::region::id("run-coverage"); }

}  // namespace

bool has_uncovered_marks(const EditorView& view) {
    return std::any_of(view.marks.begin(), view.marks.end(), [](const Mark& m) { return m.kind == kUncoveredMark; });
}

std::string_view coverage_button_label(bool uncovered_marks) {
    return uncovered_marks ? "Re-run with coverage" : "Run with test coverage";
}

void raise_run_coverage(kit::GuiContext& gui) { gui.memory().get<bool>(run_coverage_id()) = true; }

std::optional<bool> take_run_coverage(kit::GuiContext& gui) {
    const bool* v = gui.memory().find<bool>(run_coverage_id());
    if (!v) return std::nullopt;
    // The value is copied before the erase, since the pointer leads into the entry being removed.
    const bool value = *v;
    gui.memory().erase(run_coverage_id());
    return value;
}

bool tests_toolbar(App& app, kit::GuiContext& gui, kit::Painter& p, const kit::Rect& row) {
    const Theme& theme = app.theme;
    kit::Ui ui(gui, p, row);
    ui.id_base = kit::region::id("tests-toolbar");
    ui.row_height = row.height();
    ui.spacing = 8;
    if (settings_view::toggle_switch(ui, theme, app.settings.test_results_in_editor)) {
        if (auto saved = Settings::save(app.settings); !saved)
            app.push_toast(fmt::format("Could not save settings: {}", saved.error()), ToastKind::Error);
    }
    auto label = panel_label(gui, "Show in editor", "proportional", 13, theme.text_muted);
    const kit::Rect at = ui.allocate(label->size);
    p.galley(at.min, *label);
    return clear_button(ui, widget_palette(theme));
}

void tests_panel(App& app, kit::GuiContext& gui, kit::Painter& p, const kit::Rect& rect, std::size_t index) {
    OpenDocument& doc = app.documents[index];
    RacketDocState& r = doc.racket;
    const Theme& theme = app.theme;
    if (!r.last_tests) {
        kit::Ui ui(gui, p, rect, false);
        kit::widgets::empty_state(ui, widget_palette(theme), kit::glyph(icons::kTests), "No test results yet",
                                  commands::shortcut_label("Run the program (⌘R) to run check-expect and rackunit tests"));
        return;
    }
    const kit::Rect bar{{rect.min.x + 10, rect.min.y + 4}, {rect.max.x - 10, rect.min.y + 34}};
    if (tests_toolbar(app, gui, p, bar)) {
        // The editor's inline results go together with the report. The return is needed because
        // last_tests is empty from here on and must not be dereferenced below.
        r.last_tests.reset();
        doc.editor.test_results.clear();
        return;
    }
    const TestReport report = *r.last_tests;
    const kit::Rect area{{rect.min.x + 10, bar.max.y + 6}, {rect.max.x - 10, rect.max.y - 6}};
    std::optional<Srcloc> clicked;
    {
        PanelList list(gui, p, area, "tests");
        float y = list.top();
        const highlight::Font font{"monospace", list_panel_font_size(app.settings.buffer_font_size)};
        // The list area is also passed as the clip, so failure links scrolled out of it don't
        // answer clicks.
        y += test_summary_card(gui, p, ImVec2(area.min.x, y), report, theme, font, clicked, area.width() - 8, area);
        y += 10;
        kit::Ui row(gui, p, kit::Rect{{area.min.x, y}, {area.max.x, y + 30}});
        row.id_base = kit::region::id("tests-coverage");
        row.row_height = 30;
        const kit::RegionResponse b = kit::widgets::toolbar_button(
            row, widget_palette(theme), std::nullopt, coverage_button_label(has_uncovered_marks(doc.editor)), false, true);
        // The button can lie partly outside the scrolled area, so a click counts only where the
        // pointer is inside it. A run request then cancels a jump noted in the same frame.
        if (b.primary_clicked() && area.contains(b.pointer)) {
            clicked.reset();
            raise_run_coverage(gui);
        }
        y += 30;
        // The content's height is measured from the list's own top: a card 100 high gives 100 + 10
        // + 30 = 140.
        list.finish(y - list.top());
    }
    // Nothing after this uses doc or r, which refer into app.documents, so the run may change the
    // documents.
    if (take_run_coverage(gui)) start_run(app, index, Instrument::coverage);
    if (clicked) reveal_srcloc(app, *clicked);
}

}  // namespace nv::racket_ui
