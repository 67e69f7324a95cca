#pragma once

// The file tree's logic, apart from its drawing: the per-frame exchange
// between the panel and its rows, where each part of a row sits and which
// colours it takes, the drop target and spring-open of a drag, the context
// menus as tables, and what each deferred request does to the App.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "app/overlay.h"
#include "theme/color.h"
#include "workspace/listing.h"

namespace nv {
class App;
}

namespace nv::sidebar {

struct Vec2 {
    float x = 0, y = 0;
    bool operator==(const Vec2&) const = default;
};
struct Box {
    Vec2 min, max;
    bool contains(Vec2 p) const { return p.x >= min.x && p.y >= min.y && p.x < max.x && p.y < max.y; }
    // Edges count as inside.
    bool contains_closed(Vec2 p) const { return p.x >= min.x && p.y >= min.y && p.x <= max.x && p.y <= max.y; }
    bool operator==(const Box&) const = default;
};
// The smallest box holding both.
Box bounding(const Box& a, const Box& b);

// What is being dragged: copied from the row whose drag began.
struct TreeDragPayload {
    std::string path;
    std::string name;
    bool is_dir = false;
    bool operator==(const TreeDragPayload&) const = default;
};

namespace tree_action {
struct NewFile {
    std::string folder;
    bool operator==(const NewFile&) const = default;
};
struct NewFolder {
    std::string folder;
    bool operator==(const NewFolder&) const = default;
};
struct Rename {
    std::string path;
    bool operator==(const Rename&) const = default;
};
struct Trash {
    std::string path;
    bool operator==(const Trash&) const = default;
};
struct CopyRelativePath {
    std::string path;
    bool operator==(const CopyRelativePath&) const = default;
};
struct OpenTerminal {
    std::string folder;
    bool operator==(const OpenTerminal&) const = default;
};
struct Move {
    std::string from, into;
    bool operator==(const Move&) const = default;
};
}  // namespace tree_action

// A request of a context menu or a drop, carried out after the panel is drawn.
using TreeAction = std::variant<tree_action::NewFile, tree_action::NewFolder, tree_action::Rename,
                                tree_action::Trash, tree_action::CopyRelativePath, tree_action::OpenTerminal,
                                tree_action::Move>;

// Made empty each frame; rows and menus write, the panel acts afterwards.
struct TreeFrame {
    std::optional<std::size_t> hovered_row;
    std::vector<std::pair<std::size_t, Box>> row_rects;
    std::optional<std::string> toggle_request;
    std::optional<std::string> open_request;
    std::optional<TreeAction> action;
};

// The spring-open candidate kept between frames: a folder and when the
// pointer arrived on it (GUI clock seconds).
struct TreeDragHover {
    std::string folder;
    double since = 0;
    bool operator==(const TreeDragHover&) const = default;
};

// ---- Rows -------------------------------------------------------------------

inline constexpr float kRowHeight = 26;
inline constexpr float kLeftInset = 8;
inline constexpr float kIndent = 14;
inline constexpr float kIconSide = 17;

struct RowGeometry {
    std::vector<float> guide_x;  // one per level above the row
    Vec2 chevron_center;
    Box icon;
    float name_x = 0;
    float name_max_width = 0;
    Vec2 dot_center;
};
RowGeometry row_geometry(const Box& row, unsigned depth);

struct RowColors {
    Color hover, selected, name, mix, chevron, guide, modified;
};
struct RowPaint {
    std::optional<Color> fill;
    Color guide, chevron, name;
    std::optional<Color> dot;
    Color icon_tint;
};
struct RowState {
    bool selected = false;
    bool hovered = false;
    bool drag_active = false;
    bool unsaved = false;
    bool dragged_source = false;
};
RowPaint row_paint(const RowColors& colors, const RowState& state);
// The guide colour with its alpha replaced by 160.
Color guide_color(Color guide);
// Each premultiplied channel × 0.45, nearest integer.
Color dimmed(Color c);

// Points to scroll the list by this frame while dragging (positive shows
// earlier rows); 0 outside the edge bands or without a pointer in the list.
float auto_scroll_amount(const Box& clip, std::optional<Vec2> pointer, float dt);

// ---- Drag and drop ------------------------------------------------------------

struct DropState {
    std::optional<std::string> target;       // the folder pointed at
    std::optional<std::string> drop_target;  // the target when it accepts
    bool no_drop = false;                    // refused for lying at or below the entry
    std::optional<std::string> spring_candidate;
};
// `project_area` is the bounding box of the header and the list's view.
DropState drop_state(const std::vector<TreeRow>& rows, const TreeFrame& frame, const TreeDragPayload& payload,
                     Vec2 pointer, const Box& project_area, const std::string& root);

// The rectangle to highlight for the drop target: the project area for the
// project folder, else the bounding box of the drawn rows of the folder.
std::optional<Box> highlight_box(const std::vector<TreeRow>& rows, const TreeFrame& frame,
                                 const std::string& drop_target, const std::string& root, const Box& project_area);

struct SpringOutcome {
    bool open = false;
    std::optional<double> repaint_after;
};
// Advances the spring-open timer; opens the candidate after 0.6 s on it.
SpringOutcome spring_open(std::optional<TreeDragHover>& hover, const std::optional<std::string>& candidate,
                          double now);
inline constexpr double kSpringOpenSeconds = 0.6;

// ---- Menus --------------------------------------------------------------------

enum class MenuEffect { NewFile, NewFolder, Rename, Trash, CopyPath, CopyRelativePath, Reveal, OpenTerminal };
struct MenuEntry {
    const char* label;
    MenuEffect effect;
    bool separator_before = false;
};
std::span<const MenuEntry> entry_menu();
std::span<const MenuEntry> folder_menu();

// The entry itself for a folder, else its parent ("" without one).
std::string target_folder(const std::string& path, bool is_dir);

struct CopyText {
    std::string text;
    bool operator==(const CopyText&) const = default;
};
struct RevealPath {
    std::string path;
    bool operator==(const RevealPath&) const = default;
};
// A pick: an action for the frame, or something done at once.
using MenuOutcome = std::variant<TreeAction, CopyText, RevealPath>;
MenuOutcome menu_pick(MenuEffect effect, const std::string& path, bool is_dir);

// "Rename “{}”" for the entry's last component.
TextPrompt rename_path_prompt(std::string path);

// The path below the project folder, or the whole path; invalid UTF-8
// replaced.
std::string relative_path_text(const std::optional<std::string>& root, const std::string& path);

// Paths compared component by component: the key two spellings of one
// path share, and a hash of its components.
std::string tree_key(std::string_view path);
std::uint32_t path_hash(std::string_view path);

// The panel header's text: the project name in full Unicode upper case.
std::string header_text(std::string_view name);

// ---- Frame inputs and requests ------------------------------------------------

// The active tab's path; none for an untitled tab or no tab.
std::optional<std::string> active_path(const App& app);
// path_key forms of the current project's documents with unsaved changes.
std::unordered_set<std::string> unsaved_set(const App& app);
// The current workspace's rows, built when the cache was dropped.
const std::vector<TreeRow>& tree_rows(App& app);

// Carries out a frame's requests: toggle, open, then the action.
void apply_tree_frame(App& app, TreeFrame frame);
void apply_tree_action(App& app, const TreeAction& action);
// The move of a drop: clash test, rename, reveal; failures are notifications.
void move_entry(App& app, const std::string& from, const std::string& into);
// A terminal tab in `folder`, revealed in the dock that holds it or the
// bottom dock.
void open_terminal_here(App& app, const std::string& folder);

}  // namespace nv::sidebar
