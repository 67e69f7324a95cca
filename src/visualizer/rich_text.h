#pragma once

// The pieces the Visualizer's texts are drawn with: one explanation piece
// as a label (objects react to the pointer), and the contents of the
// popups for a value, a struct and an object piece. Popup contents are
// built as rows of laid-out labels, measured first and then painted in a
// box at the pointer.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "kit/context.h"
#include "kit/text.h"
#include "kit/widgets.h"
#include "theme/color.h"
#include "theme/theme.h"
#include "visualizer/explain.h"
#include "visualizer/recording.h"
#include "visualizer/viz_text.h"

namespace nv::visualizer {

// Rows of labels, top to bottom; a row's labels sit side by side.
class PopupBody {
public:
    explicit PopupBody(kit::GuiContext& gui) : gui_(gui) {}
    kit::GuiContext& gui() const { return gui_; }

    void label(kit::LayoutJob job);
    // Starts a row whose following labels go side by side, until end_row.
    void begin_row();
    void end_row();
    void space(float points);

    struct Item {
        std::vector<std::shared_ptr<const kit::Galley>> labels;
        float space = 0;
    };
    const std::vector<Item>& items() const { return items_; }
    ImVec2 size() const;
    void paint(kit::Painter& painter, ImVec2 at) const;

private:
    kit::GuiContext& gui_;
    std::vector<Item> items_;
    bool in_row_ = false;
};

// Draws the body in a tooltip box near the pointer, above everything.
void show_popup(kit::GuiContext& gui, const PopupBody& body, const Theme& theme, ImVec2 pointer);

// The value's printed text (at most 90 characters) cut into coloured
// pieces: brackets and spaces muted, form heads as functions, numbers.
std::vector<ColouredText> text_run_pieces(const VizRecording& recording, const VizRef& value, std::uint64_t step,
                                          const Theme& theme);
// Adds that text as one label wrapping at 420 points, at 12.5 points.
void draw_text_run(PopupBody& body, const VizRecording& recording, const VizRef& value, std::uint64_t step,
                   const Theme& theme);
void value_popup(PopupBody& body, const VizRecording& recording, const VizRef& value, std::uint64_t step,
                 const Theme& theme);
void struct_popup_row(PopupBody& body, const std::string& name, const Theme& theme, const VizRef& value,
                      const VizRecording& recording, std::uint64_t step);
void struct_popup(PopupBody& body, const VizRecording& recording, std::uint64_t id, std::uint64_t step,
                  const Theme& theme, const VizObject& object);
void object_piece_tooltip(PopupBody& body, const std::string& text, Color colour);

// What the panel hands the piece painter.
struct ExplainPaintContext {
    Color text;
    Color value;
    Color answer_no;
    Color answer_yes;
    Color name;
    // ANSI magenta of the terminal palette.
    Color random;
    Color code_background;
    std::unordered_map<std::uint64_t, Color> object_colours;
    const VizRecording* recording = nullptr;
    std::uint64_t step = 0;
    std::optional<std::uint64_t> explain_hovered;
    std::optional<std::uint64_t> diagram_hovered;
    // Written when the pointer is over an object piece this frame.
    std::optional<std::uint64_t>* hover_out = nullptr;
    const Theme* theme = nullptr;

    static ExplainPaintContext from_theme(const Theme& theme, Color code_background);
};

// How a piece is shown.
struct PieceStyle {
    std::string text;
    std::string family;
    float size = 14;
    Color colour;
    std::optional<Color> background;
};
PieceStyle piece_style(const ExplainPaintContext& ctx, const ExplainPiece& piece, float size, Color plain);

// Draws one piece as a label in the row `ui`; returns its rectangle.
kit::Rect paint_rich_text(const ExplainPaintContext& ctx, kit::Ui& ui, const ExplainPiece& piece, float size,
                          Color plain);

}  // namespace nv::visualizer
