/*
 * Counts the problems and passed tests of one document, draws them as chips over the editor and
 * runs the popup below. The list, chips and rectangles are rebuilt on each call; only PopupState
 * lasts between frames. A call first handles the counter's own click and presses elsewhere, then
 * either shows a tooltip or paints the popup, and last carries out what the popup reported.
 */
#include "ui/problems_counter.h"

#include <fmt/format.h>

#include <algorithm>

#include "editor_view/chrome_style.h"
#include "kit/icons.h"
#include "kit/menu.h"
#include "kit/region.h"
#include "kit/text_style.h"
#include "kit/widgets.h"
#include "ui/chrome_colors.h"
#include "ui/problems.h"

namespace nv::central {

namespace {

// Kept in the gui's memory under one id for all documents. `rect` is where the popup was last
// painted and means nothing until rect_known is set.
struct PopupState {
    bool open = false;
    bool rect_known = false;
    kit::Rect rect;
};

}  // namespace

// A strip 26 points high, 8 below the editor's top and 22 in from its right edge. With that edge
// at 800 and a width of 60 it spans 718 to 778, so it grows to the left.
kit::Rect counter_rect(const kit::Rect& e, float w) {
    return kit::Rect{{e.max.x - 22 - w, e.min.y + 8}, {e.max.x - 22, e.min.y + 34}};
}

void problems_counter(App& app, kit::GuiContext& gui, std::size_t index, const kit::Rect& editor) {
    if (index >= app.documents.size()) return;
    OpenDocument& doc = app.documents[index];
    const std::vector<problems::Problem> list = problems::collect_for_document(doc.editor);
    const auto passed = static_cast<std::size_t>(std::count_if(
        doc.editor.test_results.begin(), doc.editor.test_results.end(), [](const TestResult& t) { return !t.failed; }));
    // With nothing to count, or while the find bar is open, this leaves before any shield is set.
    if ((list.empty() && passed == 0) || doc.editor.find_open) return;

    const Theme& theme = app.theme;
    const ChromeColors chrome = ChromeColors::from_theme(theme);
    static constexpr problems::ProblemKind kOrder[] = {problems::ProblemKind::Error, problems::ProblemKind::Warning,
                                                       problems::ProblemKind::FailedTest};
    std::vector<problems::ProblemChip> chips = problems::kind_chips(list, kOrder, theme);
    // Passed tests get a chip but are not in `list`, so they never add a popup row.
    if (passed > 0) chips.push_back(problems::ProblemChip{kit::glyph(icons::kDoneAll), theme.success, passed});
    const auto counts = problems::chip_count_labels(gui, chips);
    float w = 10;
    // Each chip takes 18 for its glyph, the width of its number and 10 after it; a single number 8
    // wide makes the counter 46 wide. The drawing loop below must advance by the same steps.
    for (const auto& c : counts) w += 18 + c->size.x + 10;
    const kit::Rect r = counter_rect(editor, w);

    PopupState& state = gui.memory().get<PopupState>(kit::region::id("problems-popup"));
    // The counter lies over the text: the editor below must not take its clicks.
    const std::uint32_t counter_id = kit::region::id("diag-counter");
    gui.shield(r.min, r.max, counter_id);
    gui.begin_layer(counter_id);
    const kit::RegionResponse resp = kit::region::interact(gui, counter_id, r);
    gui.end_layer();
    kit::Painter p(ImGui::GetWindowDrawList(), &gui.fonts());
    const Color fill = resp.hovered || state.open ? chrome.hover : theme::with_alpha(chrome.popup, 235);
    p.rect_filled(r, 7, ui::rgba(fill));
    p.rect_stroke(r, 7, 1, ui::rgba(chrome.divider));
    if (resp.hovered) gui.cursor().want(kit::CursorShape::Hand);
    const float cy = (r.min.y + r.max.y) * 0.5f;
    float x = r.min.x + 8;
    for (std::size_t i = 0; i < chips.size(); ++i) {
        auto g = gui.labels().get(gui.fonts(),
                                  kit::LayoutJob::simple(chips[i].glyph, kit::text_style("icons-filled", 16, ui::rgba(chips[i].colour))));
        p.galley(ImVec2(x + 8 - g->size.x * 0.5f, cy - g->size.y * 0.5f), *g);
        x += 18;
        p.galley(ImVec2(x, cy - counts[i]->size.y * 0.5f), *counts[i]);
        x += counts[i]->size.x + 10;
    }

    // A press outside the counter and the popup closes it.
    const ImGuiIO& io = ImGui::GetIO();
    // The popup is not laid out yet in this call, so the press is tested against its last painted
    // rectangle. The counter is excluded because its own click toggles the popup: closing here
    // first would let that click open it again.
    if (state.open && io.MouseClicked[0] && !r.contains(io.MousePos) &&
        !(state.rect_known && state.rect.contains(io.MousePos)))
        state.open = false;
    // With passed tests alone there is nothing to list, so a click does not open the popup.
    if (resp.primary_clicked() && !list.empty()) state.open = !state.open;
    const kit::WidgetPalette pal = widget_palette(theme);
    if (!state.open) {
        kit::menu::tooltip(gui, resp, list.empty() ? fmt::format("{} tests passed", passed) : problems::summary_text(list),
                           pal.menu);
        return;
    }
    // Reached when the popup was open and its last problem has since gone.
    if (list.empty()) return;

    // At most 440 wide and always 24 narrower than the editor: an editor of 400 gives 376. The
    // right edge lines up with the counter's.
    const float pw = std::min(editor.width() - 24, 440.0f);
    const float ph = problems::popup_height(list.size());
    const kit::Rect pr{{r.max.x - pw, r.max.y + 4}, {r.max.x, r.max.y + 4 + ph}};
    const std::uint32_t owner = kit::region::id("problems-list");
    gui.shield(pr.min, pr.max, owner);
    gui.begin_layer(owner);
    kit::Painter fp = kit::Painter::for_layer(kit::Layer::Foreground, &gui.fonts());
    kit::Ui ui(gui, fp, pr, false);
    ui.id_base = owner;
    const problems::PopupOutcome out = problems::popup_list(ui, pal, pr, list, theme);
    gui.end_layer();
    // Stored for the outside-press test of a later frame.
    state.rect = pr;
    state.rect_known = true;
    // The row number refers to this frame's list, which is still unchanged here, so its offsets
    // belong to the row that was clicked.
    if (out.clicked_row && *out.clicked_row < list.size()) {
        const problems::Problem& pb = list[*out.clicked_row];
        doc.editor.select_range(pb.start, pb.end);
        doc.editor.focus_requested = true;
        state.open = false;
    }
    if (out.open_panel) {
        app.layout.reveal_panel(PanelItem{PanelItem::Kind::Problems}, DockSide::Bottom);
        state.open = false;
    }
}

}  // namespace nv::central
