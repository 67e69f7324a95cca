/*
 * Draws the heap side of the diagram: a box for each object, painted according to its shape or
 * kind, and the curved arrows to the objects that values refer to. paint_objects animates and
 * places the boxes, stores their screen rectangles by id and appends an arrow start for references
 * it meets, including those in objects out of view. paint_arrows then turns the collected starts
 * into curves, looking up each target's rectangle. It therefore has to run after paint_objects,
 * and after the painting of the call stack if arrows from there are to appear, as both add to the
 * same list.
 */
#include "visualizer/object_paint.h"

#include <algorithm>
#include <cmath>

#include "util/utf8.h"
#include "visualizer/derived_lists.h"
#include "visualizer/diagram.h"

namespace nv::visualizer {

namespace {

constexpr std::string_view kMono = "monospace";

// Counts decoded characters rather than bytes, so that text outside ASCII does not get too wide a
// cell.
std::size_t chars(std::string_view s) { return utf8::decode(s).size(); }

// The width is in diagram units, and callers multiply it by the zoom. References get 30. With
// charw 8, a three-character primitive gets 3 * 8 + 14 = 38, one character is raised from 22 to
// 30, and twenty are cut from 174 to 140.
float cell_width(const CanvasFrame& f, const VizRef& v) {
    const auto* p = std::get_if<VizPrimRef>(&v);
    if (!p) return 30;
    return std::clamp(static_cast<float>(chars(primitive_text(f.theme, *p).text)) * f.charw + 14, 30.0f, 140.0f);
}

// The step of the object's version on show.
std::uint64_t version_step(const VizRecording& r, std::uint64_t id, std::uint64_t step) {
    // Takes the last version not later than the step, relying on versions being stored in
    // ascending order. Without any history the answer is 0.
    std::uint64_t out = 0;
    if (auto it = r.history.find(id); it != r.history.end())
        for (const ObjectVersion& v : it->second)
            if (v.step <= step) out = v.step;
    return out;
}

// What the painters of one object share: its screen rectangle, its opacity and its outline style.
// Colours go through c(), which applies the opacity, so a fading object fades as a whole.
struct Box {
    const CanvasFrame& f;
    ImDrawList* list;
    VizRect r;
    float o;
    Color outline;
    float outline_width;
    float rounding;

    ImU32 c(Color colour) const { return im_colour(fade(colour, o)); }
    void fill(Color colour, const VizRect& area) const {
        list->AddRectFilled({area.x0, area.y0}, {area.x1, area.y1}, c(colour), rounding);
    }
    void stroke(const VizRect& area) const {
        list->AddRect({area.x0, area.y0}, {area.x1, area.y1}, c(outline), rounding, 0, outline_width);
    }
};

void paint_vector(const Box& b, const VizObject& o) {
    const CanvasFrame& f = b.f;
    const float z = f.z;
    // The top 18 z of the rectangle are kept for the index numbers, so the filled body starts
    // below them.
    const VizRect body{b.r.x0, b.r.y0 + 18 * z, b.r.x1, b.r.y1};
    b.fill(f.base_fill(), body);
    b.stroke(body);
    const PaintContext ctx = f.paint(b.o);
    float x = b.r.x0 + 4 * z;
    const float cy = (body.y0 + body.y1) / 2;
    // Clipping cuts a cell that is only partly inside the box, while the loop condition stops at
    // the first cell that would start beyond the right edge. The push must be matched by the pop
    // after the loop.
    b.list->PushClipRect({b.r.x0, b.r.y0}, {b.r.x1, b.r.y1}, true);
    for (std::size_t i = 0; i < o.items.size() && x < b.r.x1; ++i) {
        const float w = cell_width(f, o.items[i]) * z;
        f.text.draw(kMono, 10 * z, {x + w / 2, b.r.y0 + 8 * z}, HAlign::centre, VAlign::centre, std::to_string(i),
                    fade(f.theme.text_placeholder, b.o));
        paint_value_box(ctx, o.items[i], {x + w / 2, cy}, HAlign::centre, f.arrows, false);
        x += w;
        // A divider follows each cell but the last, where the box outline already closes the row.
        if (i + 1 < o.items.size())
            b.list->AddLine({x, body.y0 + 4 * z}, {x, body.y1 - 4 * z}, b.c(f.colours.border), 1.0f);
    }
    b.list->PopClipRect();
}

void paint_titled(const Box& b, const VizObject& o) {
    const CanvasFrame& f = b.f;
    const float z = f.z;
    b.fill(f.base_fill(), b.r);
    b.stroke(b.r);
    const std::string title = o.k == "box" ? "box" : o.k == "hash" ? "hash" : o.name.value_or("");
    f.text.draw("medium", 12 * z, {b.r.x0 + 10 * z, b.r.y0 + 16 * z}, HAlign::left, VAlign::centre, title,
                fade(f.theme.syntax.keyword.color, b.o), b.r.width() - 20 * z);
    b.list->AddLine({b.r.x0, b.r.y0 + 32 * z}, {b.r.x1, b.r.y0 + 32 * z}, b.c(f.colours.border), 1.0f);
    std::vector<VizNamed> rows;
    if (o.k == "box") {
        // An object of kind "box" shows its first item under the label "value"; with no items it
        // has a title and no rows.
        if (!o.items.empty()) rows.emplace_back("value", o.items.front());
    } else if (o.k == "hash") {
        rows = hash_entry_cells(o.pairs);
    } else {
        rows = o.fields;
    }
    const PaintContext ctx = f.paint(b.o);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Row centres lie at 47 z, 73 z, 99 z and so on below the top. Rows that would be centred
        // below the bottom edge are left out, and unseen_object_arrows uses the same formula and
        // cut.
        const float cy = b.r.y0 + (47 + 26 * static_cast<float>(i)) * z;
        if (cy > b.r.y1) break;
        const float right = b.r.x1 - 10 * z;
        // The value goes first, aligned to the right, because its left edge decides how much width
        // is left for the name; a wide value can shrink that to 0.
        const float L = paint_value_box(ctx, rows[i].second, {right, cy}, HAlign::right, f.arrows, false);
        f.text.draw(kMono, 13.5f * z, {b.r.x0 + 10 * z, cy}, HAlign::left, VAlign::centre, rows[i].first,
                    fade(f.theme.text_muted, b.o), std::max(0.0f, L - 6 * z - b.r.x0 - 10 * z));
    }
}

void paint_cons(const Box& b, const VizObject& o) {
    const CanvasFrame& f = b.f;
    const float z = f.z;
    b.fill(f.base_fill(), b.r);
    b.stroke(b.r);
    // The left half is as wide as its value needs, or 30 z when there is no value; the rest of the
    // box belongs to the second half.
    const float left_w = (o.first ? cell_width(f, *o.first) : 30.0f) * z;
    const float split = b.r.x0 + left_w;
    b.list->AddLine({split, b.r.y0}, {split, b.r.y1}, b.c(f.colours.border), 1.0f);
    const float cy = (b.r.y0 + b.r.y1) / 2;
    if (o.first) paint_value_box(f.paint(b.o), *o.first, {b.r.x0 + left_w / 2, cy}, HAlign::centre, f.arrows, false);
    const ImVec2 centre{(split + b.r.x1) / 2, cy};
    // The second half has three looks: a dot with an arrow when it refers to an object, the value
    // itself for an improper rest, and otherwise a diagonal stroke. improper_rest must hold only
    // when a rest is set, since the value is dereferenced there.
    if (o.rest && std::holds_alternative<VizObjectRef>(*o.rest)) {
        b.list->AddCircleFilled(centre, 3.5f * z, b.c(f.theme.text_accent), 12);
        f.arrows.push_back(ArrowStart{std::nullopt, centre, std::get<VizObjectRef>(*o.rest).id, b.o, false, false});
    } else if (improper_rest(o)) {
        paint_value_box(f.paint(b.o), *o.rest, centre, HAlign::centre, f.arrows, false);
    } else {
        b.list->AddLine({split + 6 * z, b.r.y1 - 6 * z}, {b.r.x1 - 6 * z, b.r.y0 + 6 * z}, b.c(f.theme.text_placeholder),
                        1.2f);
    }
}

// A node shows its non-link fields as text in the middle. Its links leave from the bottom edge,
// and references in other fields leave from the right edge, so the two kinds of arrow can be told
// apart.
void paint_tree_node(const Box& b, const VizObject& o, const shape::TreeNode& node, ObjectChange change) {
    const CanvasFrame& f = b.f;
    const float z = f.z;
    Color fill = f.base_fill();
    // A newly created node is tinted green in addition to the green outline that paint_objects
    // chose.
    if (change == ObjectChange::created) fill = mix(fill, f.theme.success, 0.16f);
    b.fill(fill, b.r);
    b.stroke(b.r);
    bool number = false;
    for (std::size_t i = 0; i < o.fields.size(); ++i) {
        // Link fields are skipped so that one numeric field among the displayed ones is enough to
        // colour the whole text as a number.
        if (std::find(node.links.begin(), node.links.end(), i) != node.links.end()) continue;
        if (const auto* p = std::get_if<VizPrimRef>(&o.fields[i].second); p && p->k == "num") number = true;
    }
    const ImVec2 centre{(b.r.x0 + b.r.x1) / 2, (b.r.y0 + b.r.y1) / 2};
    f.text.draw(kMono, 13.5f * z, centre, HAlign::centre, VAlign::centre, struct_fields_text(o, node.links),
                fade(number ? f.theme.syntax.number.color : f.theme.text, b.o), b.r.width() - 8 * z);
    // Used as a divisor in the loop below, which does not run when there are no links, so n = 0
    // does no harm.
    const float n = static_cast<float>(node.links.size());
    for (std::size_t i = 0; i < node.links.size(); ++i) {
        // Links are spread evenly, each in the middle of its share of the width: two links on a
        // node 40 wide start at 10 and 30.
        const float x = b.r.x0 + b.r.width() * (static_cast<float>(i) + 0.5f) / n;
        const std::uint64_t field = node.links[i];
        // A link index beyond the object's fields gives null and is drawn like a link that holds
        // no object, with a short stroke and an empty-set sign.
        const VizRef* v = field < o.fields.size() ? &o.fields[field].second : nullptr;
        if (v && std::holds_alternative<VizObjectRef>(*v)) {
            f.arrows.push_back(
                ArrowStart{o.fields[field].first, {x, b.r.y1}, std::get<VizObjectRef>(*v).id, b.o, false, true});
        } else {
            // The strokes fan out around the centre: two links are shifted by -8 z and +8 z, three
            // by -16 z, 0 and +16 z.
            const float dx = (static_cast<float>(i) - (n - 1) / 2) * 16 * z;
            b.list->AddLine({x, b.r.y1}, {x + dx, b.r.y1 + 19 * z}, b.c(at_alpha(b.outline, 200)), 1.0f);
            f.text.draw("medium", 11 * z, {x + dx, b.r.y1 + 26 * z}, HAlign::centre, VAlign::centre,
                        "\xE2\x88\x85", fade(f.theme.text_placeholder, b.o));
        }
    }
    // References that are not links leave from the right edge, one above
    // the other.
    float y = b.r.y0 + 8 * z;
    for (std::size_t i = 0; i < o.fields.size(); ++i) {
        if (std::find(node.links.begin(), node.links.end(), i) != node.links.end()) continue;
        if (const auto* ref = std::get_if<VizObjectRef>(&o.fields[i].second)) {
            // Starts are 6 z apart so that several arrows do not cover each other, and they stop
            // at the bottom edge if there are more than fit.
            f.arrows.push_back(ArrowStart{std::nullopt, {b.r.x1, std::min(y, b.r.y1)}, ref->id, b.o, false, false});
            y += 6 * z;
        }
    }
}

// An object out of view draws nothing, but its references still start
// arrows, from where its painter would put them.
void unseen_object_arrows(const CanvasFrame& f, const ObjectBox& box, const VizRect& r, float o) {
    // The branches repeat the geometry of the painters above. When a painter's layout changes, the
    // matching branch must follow, or arrows will jump as the object leaves the view.
    const float z = f.z;
    const VizObject& obj = box.object;
    const auto add = [&](const VizRef& v, ImVec2 at, std::optional<std::string> label = std::nullopt,
                         bool downward = false) {
        if (const auto* ref = std::get_if<VizObjectRef>(&v))
            f.arrows.push_back(ArrowStart{std::move(label), at, ref->id, o, false, downward});
    };
    if (const auto* node = std::get_if<shape::TreeNode>(&box.shape)) {
        const float n = static_cast<float>(node->links.size());
        for (std::size_t i = 0; i < node->links.size(); ++i)
            if (node->links[i] < obj.fields.size())
                add(obj.fields[node->links[i]].second, {r.x0 + r.width() * (static_cast<float>(i) + 0.5f) / n, r.y1},
                    obj.fields[node->links[i]].first, true);
        float y = r.y0 + 8 * z;
        for (std::size_t i = 0; i < obj.fields.size(); ++i) {
            if (std::find(node->links.begin(), node->links.end(), i) != node->links.end()) continue;
            if (std::holds_alternative<VizObjectRef>(obj.fields[i].second)) {
                add(obj.fields[i].second, {r.x1, std::min(y, r.y1)});
                y += 6 * z;
            }
        }
    } else if (std::holds_alternative<shape::ConsCell>(box.shape)) {
        const float split = r.x0 + (obj.first ? cell_width(f, *obj.first) : 30.0f) * z;
        const float cy = (r.y0 + r.y1) / 2;
        if (obj.first) add(*obj.first, {(r.x0 + split) / 2, cy});
        if (obj.rest) add(*obj.rest, {(split + r.x1) / 2, cy});
    } else if (obj.k == "vector") {
        float x = r.x0 + 4 * z;
        const float cy = (r.y0 + 18 * z + r.y1) / 2;
        for (std::size_t i = 0; i < obj.items.size() && x < r.x1; ++i) {
            const float w = cell_width(f, obj.items[i]) * z;
            add(obj.items[i], {x + w / 2, cy});
            x += w;
        }
    } else if (obj.k == "box" || obj.k == "hash" || obj.k == "struct") {
        // The fields are copied so that all three kinds can be walked by one loop, with the same
        // labels and order as in paint_titled.
        std::vector<VizNamed> rows = obj.k == "box"    ? std::vector<VizNamed>{}
                                     : obj.k == "hash" ? hash_entry_cells(obj.pairs)
                                                       : obj.fields;
        if (obj.k == "box" && !obj.items.empty()) rows.emplace_back("value", obj.items.front());
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const float cy = r.y0 + (47 + 26 * static_cast<float>(i)) * z;
            if (cy > r.y1) break;
            add(rows[i].second, {r.x1 - 14 * z, cy});
        }
    }
}

// Handles the objects without a tree or cons shape, chosen by their kind. An unknown kind falls
// through to a plain box with its text, or "?" when it has none.
void paint_plain(const Box& b, const VizObject& o, PictureCache& pictures, ImageCache& images) {
    const CanvasFrame& f = b.f;
    const float z = f.z;
    if (o.k == "image") {
        // The background is white in both light and dark themes, and it remains visible as a blank
        // box when there is no picture data or no texture for it.
        b.fill(Color::rgb(255, 255, 255), b.r);
        b.stroke(b.r);
        if (o.png)
            if (auto tex = pictures.texture(images, o, version_step(f.recording, o.id, f.step)))
                b.list->AddImage(*tex, {b.r.x0 + 6 * z, b.r.y0 + 6 * z}, {b.r.x1 - 6 * z, b.r.y1 - 6 * z}, {0, 0},
                                 {1, 1}, im_colour(fade(Color::rgb(255, 255, 255), b.o)));
        return;
    }
    if (o.k == "vector") return paint_vector(b, o);
    if (o.k == "box" || o.k == "hash" || o.k == "struct") return paint_titled(b, o);
    b.fill(f.base_fill(), b.r);
    b.stroke(b.r);
    f.text.draw(kMono, 13.5f * z, {(b.r.x0 + b.r.x1) / 2, (b.r.y0 + b.r.y1) / 2}, HAlign::centre, VAlign::centre,
                o.text.value_or("?"), fade(f.theme.text, b.o), b.r.width() - 8 * z);
}

}  // namespace

// An object counts as created at the step of its first version and as changed at the step of a
// later one. Steps between versions, and objects without a history, give none.
ObjectChange object_change(const VizRecording& r, std::uint64_t id, std::uint64_t step) {
    auto it = r.history.find(id);
    if (it == r.history.end()) return ObjectChange::none;
    const auto& versions = it->second;
    for (std::size_t i = 0; i < versions.size(); ++i)
        if (versions[i].step == step) return i == 0 ? ObjectChange::created : ObjectChange::changed;
    return ObjectChange::none;
}

// Picks the point on the target's edge where an arrow ends and the direction in which it arrives.
// For a target spanning x 100 to 140 and y 50 to 80, a start at (60, 60) gives the left middle
// (100, 65) heading right, while a start at (120, 10) lies well above and gives the top centre
// heading down.
ArrowEnd arrow_end(const ArrowStart& a, const VizRect& t) {
    const ImVec2 top{(t.x0 + t.x1) / 2, t.y0};
    // Tree links enter from the top wherever the child lies, which keeps the picture reading as a
    // tree.
    if (a.downward) return {top, {0, 1}};
    const float cx = (t.x0 + t.x1) / 2;
    // The top is preferred when the target is more than 8 pixels below and its centre is no
    // further sideways than its own width. The later tests take the left side, the top for a start
    // directly above or below, and finally the right side.
    if (t.y0 > a.start.y + 8 && std::abs(cx - a.start.x) <= t.width()) return {top, {0, 1}};
    if (t.x0 >= a.start.x) return {{t.x0, (t.y0 + t.y1) / 2}, {1, 0}};
    if (a.start.x >= t.x0 && a.start.x <= t.x1) return {top, {0, 1}};
    return {{t.x1, (t.y0 + t.y1) / 2}, {-1, 0}};
}

// Leaves in screen_rects the rectangles paint_arrows needs. Objects are drawn in object_order, so
// later ones lie on top.
void paint_objects(const CanvasFrame& f, const ObjectPaintInput& in,
                   std::unordered_map<std::uint64_t, VizRect>& screen_rects) {
    const float z = f.z;
    ImDrawList* list = f.text.list();
    const ImVec2 pointer = ImGui::GetIO().MousePos;
    for (std::uint64_t id : f.diagram.object_order) {
        auto found = f.diagram.objects.find(id);
        if (found == f.diagram.objects.end()) continue;
        const ObjectBox& box = found->second;
        // The leading 0 in the key separates object ids from frame keys, which use 1 in the same
        // animation map.
        auto [r, o] = animate_box_fade(f.anim, f.now, AnimKey{0, id}, box.rect);
        // When a focus set is given, objects outside it are dimmed rather than hidden, so the
        // layout stays recognisable.
        if (f.diagram.focus_objects && !f.diagram.focus_objects->contains(id)) o *= 0.45f;
        // An object grows from 82% to full size about its centre as it fades in. The dimmed
        // opacity counts too: at 0.45 the scale is about 0.97, so objects out of focus are also
        // slightly smaller.
        const float s = 0.82f + 0.18f * ease(o);
        const float cx = (r.x0 + r.x1) / 2, cy = (r.y0 + r.y1) / 2;
        const VizRect scaled{cx - (cx - r.x0) * s, cy - (cy - r.y0) * s, cx + (r.x1 - cx) * s, cy + (r.y1 - cy) * s};
        const VizRect R = f.to_screen(scaled);
        // Stored before the visibility test, because an arrow from something in view may point at
        // an object outside it.
        screen_rects[id] = R;
        // Right and bottom edges are exclusive, so of two boxes that touch just one is hit. Where
        // boxes overlap, the later one wins, which is the one drawn on top.
        if (in.hover_pointer && R.x0 <= pointer.x && pointer.x < R.x1 && R.y0 <= pointer.y && pointer.y < R.y1)
            in.hovered = id;

        const ImVec2 clip_min = list->GetClipRectMin(), clip_max = list->GetClipRectMax();
        // Leaves room for the ring and its stroke around the box. The bottom gets 30 z instead, as
        // the empty-set marks of a tree node hang about 26 z below it.
        const float margin = 4 * z + 3;
        if (R.x1 + margin < clip_min.x || R.x0 - margin > clip_max.x || R.y1 + 30 * z < clip_min.y ||
            R.y0 - margin > clip_max.y) {
            unseen_object_arrows(f, box, R, o);
            continue;
        }
        const ObjectChange change = object_change(f.recording, id, f.step);
        const bool tree = std::holds_alternative<shape::TreeNode>(box.shape);
        Color outline = change == ObjectChange::created   ? f.theme.success
                        : change == ObjectChange::changed ? f.theme.warning
                                                          : f.colours.border;
        float width = change == ObjectChange::none ? 1.0f : 1.5f;
        if (tree) width = change == ObjectChange::none ? 1.0f : 1.6f;
        // Tree nodes get fully rounded ends and the other objects small corners.
        const float rounding = tree ? std::min(R.height() / 2, 255.0f) : std::min(6 * z, 255.0f);
        const Box b{f, list, R, o, outline, width, rounding};
        // The shape is tested before the kind, so a struct laid out as a tree node is not painted
        // as a titled box. unseen_object_arrows tests in the same order.
        if (const auto* node = std::get_if<shape::TreeNode>(&box.shape))
            paint_tree_node(b, box.object, *node, change);
        else if (std::holds_alternative<shape::ConsCell>(box.shape))
            paint_cons(b, box.object);
        else
            paint_plain(b, box.object, in.pictures, in.images);

        // A ring is drawn outside the box in the colour given for this id, wider and thicker while
        // the object is focused or under the pointer.
        if (auto ring = in.io.rings.find(id); ring != in.io.rings.end()) {
            const bool strong = in.io.focused_object == id || in.hovered == id;
            const float g = (strong ? 4 : 3) * z;
            const VizRect rr{R.x0 - g, R.y0 - g, R.x1 + g, R.y1 + g};
            list->AddRect({rr.x0, rr.y0}, {rr.x1, rr.y1}, im_colour(ring->second),
                          std::min({17 * z, rr.height() / 2, 255.0f}), 0, strong ? 2.5f : 1.6f);
        }
    }
}

// Draws the collected arrows onto `list`, which may differ from the one the boxes were drawn on.
// Targets without a rectangle are not in the diagram, and their arrows are dropped.
void paint_arrows(const CanvasFrame& f, ImDrawList* list, const std::unordered_map<std::uint64_t, VizRect>& rects) {
    const float z = f.z;
    const ImVec2 clip_min = list->GetClipRectMin(), clip_max = list->GetClipRectMax();
    for (const ArrowStart& a : f.arrows) {
        auto it = rects.find(a.target);
        if (it == rects.end()) continue;
        // Downward comes first, so a tree link keeps its muted colour even if it is emphasised;
        // emphasis then still makes the line thicker.
        Color colour = a.downward   ? mix(f.colours.border, f.theme.text, 0.3f)
                       : a.emphasis ? f.theme.text_accent
                                    : at_alpha(f.theme.text_accent, 150);
        colour = fade(colour, a.opacity);
        if (colour.a == 0) continue;
        const ImU32 col = im_colour(colour);
        const float width = a.emphasis ? 1.6f : 1.2f;
        const auto [E, d] = arrow_end(a, it->second);
        const ImVec2 S = a.start;
        // The control points lie 40% of the distance away from the ends, within 12 to 120: a
        // distance of 200 gives 80, 20 is raised from 8 to 12, and 400 is cut from 160 to 120.
        // Short arrows still bend and long ones do not swing out too far.
        const float h = std::clamp(std::max(std::hypot(E.x - S.x, E.y - S.y), 1.0f) * 0.4f, 12.0f, 120.0f);
        // The curve leaves downward from a tree node and to the right from anything else. The
        // second control point lies behind the end along the arrival direction, so the curve meets
        // the head in a straight line.
        const ImVec2 p1 = a.downward ? ImVec2{S.x, S.y + h} : ImVec2{S.x + h, S.y};
        const ImVec2 p2{E.x - d.x * h, E.y - d.y * h};
        // The curve lies inside the hull of its control points: one wholly
        // outside the view, head and label included, is not drawn.
        const float pad = 12 * z + 2 + (a.label ? 9 * z + f.text.width("proportional", 10 * z, *a.label) : 0);
        const float lo_x = std::min({S.x, p1.x, p2.x, E.x}) - pad, hi_x = std::max({S.x, p1.x, p2.x, E.x}) + pad;
        const float lo_y = std::min({S.y, p1.y, p2.y, E.y}) - pad, hi_y = std::max({S.y, p1.y, p2.y, E.y}) + pad;
        if (hi_x < clip_min.x || lo_x > clip_max.x || hi_y < clip_min.y || lo_y > clip_max.y) continue;
        list->AddBezierCubic(S, p1, p2, E, col, width, 24);
        if (a.label) {
            // The point at parameter 0.4 of the cubic curve, with the weights worked out: 0.6³ =
            // 0.216, 3 · 0.6² · 0.4 = 0.432, 3 · 0.6 · 0.4² = 0.288 and 0.4³ = 0.064. They add up
            // to 1.
            const ImVec2 at{0.216f * S.x + 0.432f * p1.x + 0.288f * p2.x + 0.064f * E.x,
                            0.216f * S.y + 0.432f * p1.y + 0.288f * p2.y + 0.064f * E.y};
            // The label must go onto the same list as the curve, so the text painter is rebound to
            // it.
            const DiagramText text = f.text.on(list);
            const float lw = text.width("proportional", 10 * z, *a.label);
            // For a target further left the label stands left of the curve, shifted by its own
            // width; otherwise it stands on the right. This keeps the labels of two diverging
            // links on their outer sides.
            const float x = E.x < S.x - 1 ? at.x - 9 * z - lw : at.x + 9 * z;
            text.draw("proportional", 10 * z, {x, at.y}, HAlign::left, VAlign::centre, *a.label, fade(colour, 0.9f));
        }
        // The head is 6 z long and 3.3 z to either side, pointing along the arrival direction,
        // which has length 1.
        const ImVec2 base{E.x - d.x * 6 * z, E.y - d.y * 6 * z};
        const ImVec2 n{-d.y, d.x};
        const float half = 0.55f * 6 * z;
        list->AddTriangleFilled(E, {base.x + n.x * half, base.y + n.y * half}, {base.x - n.x * half, base.y - n.y * half},
                                col);
    }
}

}  // namespace nv::visualizer
