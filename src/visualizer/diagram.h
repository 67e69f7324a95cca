#pragma once

// One recorded step laid out as a diagram: a column of boxes for the call
// stack (the top level first, then each live call, outermost first) and the
// heap objects those boxes reach, each object once. Sizes are in diagram
// units and come from character counts times one character width, so a
// whole diagram is measured without laying out any text.

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

#include "racket/viz_step.h"
#include "visualizer/explain.h"
#include "visualizer/recording.h"

namespace nv::visualizer {

struct VizRect {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    float width() const { return x1 - x0; }
    float height() const { return y1 - y0; }
    bool operator==(const VizRect&) const = default;
};

enum class Answer : unsigned char { none, yes, no };

struct FrameBox {
    std::string name;
    std::vector<std::string> arg_texts;
    std::vector<VizRef> arg_values;
    std::vector<VizNamed> vars;
    // What this box goes on with once the call it waits for returns.
    std::optional<std::vector<PendingSegment>> continuation;
    std::optional<std::string> question;
    Answer answer = Answer::none;
    std::optional<VizRef> returns;
    // The value arriving from the call this box waits for.
    std::optional<VizRef> incoming;
    // 0 for the top level, else 1 + the frame's position among all frames.
    std::uint64_t key = 0;
    VizRect rect;
    bool active = false;
    bool top_level = false;
    // This call replaced frames by a tail call.
    bool tail_call = false;
};

// The state a frame box's badge shows.
enum class FrameState : unsigned char { Running, Waiting, Returning, Done };

namespace shape {
struct Plain {
    bool operator==(const Plain&) const = default;
};
struct ConsCell {
    bool operator==(const ConsCell&) const = default;
};
struct TreeNode {
    std::vector<std::uint64_t> links;
    bool operator==(const TreeNode&) const = default;
};
}  // namespace shape

using ObjectShape = std::variant<shape::Plain, shape::ConsCell, shape::TreeNode>;

struct ObjectBox {
    VizObject object;
    ObjectShape shape;
    VizRect rect;
};

struct Diagram {
    std::vector<FrameBox> frames;
    std::vector<std::uint64_t> object_order;
    std::unordered_map<std::uint64_t, ObjectBox> objects;
    // What the active call reaches; absent while the top level is active.
    std::optional<std::unordered_set<std::uint64_t>> focus_objects;
};

// One node of a tree of structs, in pre-order.
struct ObjectTreeNode {
    // One slot per link field: the child's node index, or an empty link.
    std::vector<std::optional<std::size_t>> children;
    std::uint64_t id = 0;
    float width = 0;
    float height = 34;
    unsigned depth = 0;
    float subtree_width = 0;
};

inline constexpr std::size_t kMaxReachable = 300;
inline constexpr std::size_t kMaxChainCells = 40;
inline constexpr unsigned kMaxTreeDepth = 40;

// Gives the box its size at the running y, moves y below it and appends it.
void size_frame_box(float charw, const VizRecording& recording, std::uint64_t step, float& y, FrameBox box,
                    std::vector<FrameBox>& boxes);
// The objects reachable from the roots, breadth first, at most 300.
std::vector<std::uint64_t> reachable_objects(const VizRecording& recording, std::uint64_t step,
                                             const std::vector<const VizRef*>& roots);
// The label of a tree node: its field texts but those left out, or its name.
std::string struct_fields_text(const VizObject& object, const std::vector<std::uint64_t>& left_out);
// At most n characters, the last one "…" when cut.
std::string shorten_text(std::string_view text, std::size_t n);
std::size_t layout_object(std::uint64_t id, unsigned depth, const VizRecording& recording, std::uint64_t step,
                          std::unordered_set<std::uint64_t>& placed, std::vector<ObjectTreeNode>& nodes, float charw);
// The size of a heap object drawn as a box of its own.
VizRect plain_object_size(const VizObject& object, float charw);
float cons_cell_width(const VizObject& cell, float charw);
// A pair whose cdr is a value other than the empty list, (cons 1 2).
bool improper_rest(const VizObject& cell);

Diagram layout_diagram(const VizRecording& recording, std::uint64_t step, float charw);

}  // namespace nv::visualizer
