/*
 * Builds the diagram in two stages: a column of frame boxes stacked downwards, then the heap
 * objects to its right. Frame boxes are sized one by one along a running y, centred on the widest,
 * and then supply the root references for a breadth-first walk of the heap. The objects found are
 * placed in that order as struct trees, chains of pairs or single boxes. A shared set of placed
 * ids keeps an object from being drawn twice and stops cycles. The frames must be complete before
 * the walk, because the roots point into them.
 */
#include "visualizer/diagram.h"

#include <algorithm>
#include <cmath>
#include <deque>

#include "util/utf8.h"
#include "visualizer/derived_lists.h"

namespace nv::visualizer {

namespace {

constexpr std::string_view kBullet = "\u2022";

// Counts characters rather than bytes, so a bullet, three bytes in UTF-8, measures as one.
float chars(std::string_view text) { return static_cast<float>(utf8::count_chars(text)); }

// A value's text for measuring: a primitive's own, "empty" for the empty
// list, and `object_text` for a reference.
std::string measured_text(const VizRef& v, std::string_view object_text) {
    if (std::holds_alternative<VizObjectRef>(v)) return std::string(object_text);
    const auto& p = std::get<VizPrimRef>(v);
    return p.k == "empty" ? "empty" : p.v;
}

bool is_object(const std::optional<VizRef>& v) { return v && std::holds_alternative<VizObjectRef>(*v); }

std::optional<std::uint64_t> object_id(const VizRef& v) {
    if (const auto* o = std::get_if<VizObjectRef>(&v)) return o->id;
    return std::nullopt;
}

// A missing value or an object reference gives no answer. Among primitives only the two spellings
// of false mean no, so 0 counts as yes.
Answer answer_of(const std::optional<VizRef>& value) {
    const auto* p = value ? std::get_if<VizPrimRef>(&*value) : nullptr;
    if (!p) return Answer::none;
    return p->v == "false" || p->v == "#false" ? Answer::no : Answer::yes;
}

std::optional<std::string> question_text(const VizRecording& r, const VizStep& s) {
    // The range check comes before substr, which throws when the start lies beyond the end of the
    // source and would silently shorten a span that runs past it.
    if (s.kind != "question" || !s.pos || *s.pos + s.span > r.source.size()) return std::nullopt;
    return explain::squeeze_space(std::u32string_view(r.source).substr(*s.pos, s.span));
}

float clampf(float v, float lo, float hi) { return std::min(hi, std::max(lo, v)); }

}  // namespace

// The box gets x from 0 to its width; layout_diagram centres it later, once the widest box is
// known. The running y moves on by the height plus a gap of 52, so calls must come in stacking
// order.
void size_frame_box(float c, const VizRecording& r, std::uint64_t step, float& y, FrameBox box,
                    std::vector<FrameBox>& boxes) {
    float width = 0, height = 0;
    // A top level with nothing to show gets a compact title box, exempt from the minimum width of
    // 240 used below.
    if (box.top_level && box.vars.empty() && !box.continuation && !box.question) {
        width = c * chars(box.name) + 130;
        height = 32;
    } else {
        std::string call = "(" + box.name + " ";
        for (std::size_t i = 0; i < box.arg_texts.size(); ++i) {
            if (i) call += ' ';
            call += box.arg_texts[i];
        }
        call += ')';
        float widest = c * chars(call) + 16 + 104;
        // A long value can claim at most 18 characters of width here, so it cannot stretch the box
        // by itself.
        for (const auto& [name, value] : box.vars)
            widest = std::max(widest, c * chars(name) + std::min(c * chars(r.describe_ref(value, step)), c * 18) + 16 + 64);
        if (box.question) widest = std::max(widest, c * chars(*box.question) + 16 + 90);
        if (box.continuation) {
            const float p = chars(explain::segments_text(*box.continuation));
            const float d = box.incoming ? chars(r.describe_ref(*box.incoming, step)) - 1.5f : 0;
            widest = std::max(widest, c * (p + d) + 16 + 84);
        }
        width = std::min(440.0f, std::max(240.0f, widest));
        std::size_t rows = box.vars.size() + (box.returns ? 1 : 0);
        // A call without variables or a return value still reserves one row. Its height is then 38
        // + 24 + 10 = 72, while two variables and a return value give 38 + 72 + 10 = 120, before
        // any question or continuation.
        if (!box.top_level) rows = std::max<std::size_t>(rows, 1);
        height = 38;
        if (rows > 0) height += 24.0f * static_cast<float>(rows) + 10;
        if (box.question) height += 32;
        if (box.continuation) height += 36;
        height = std::max(height, 48.0f);
    }
    box.rect = {0, y, width, y + height};
    y += height + 52;
    boxes.push_back(std::move(box));
}

// The result order decides the placing order in layout_diagram, so objects close to the roots come
// first. Roots are borrowed pointers and must stay valid during the call.
std::vector<std::uint64_t> reachable_objects(const VizRecording& r, std::uint64_t step,
                                             const std::vector<const VizRef*>& roots) {
    std::deque<std::uint64_t> queue;
    for (const VizRef* v : roots)
        if (auto id = object_id(*v)) queue.push_back(*id);
    std::unordered_set<std::uint64_t> visited;
    std::vector<std::uint64_t> out;
    const auto push = [&](const VizRef& v) {
        if (auto id = object_id(v)) queue.push_back(*id);
    };
    while (!queue.empty()) {
        const std::uint64_t id = queue.front();
        queue.pop_front();
        // Once the limit is reached, the remaining queue is drained without adding anything.
        if (out.size() >= kMaxReachable) continue;
        // An id may be queued several times, but only its first visit goes on, which is what ends
        // the walk on cyclic data. An id with no object at this step is marked too, but is not
        // listed.
        if (!visited.insert(id).second) continue;
        const VizObject* o = r.object_at(id, step);
        if (!o) continue;
        out.push_back(id);
        if (o->first) push(*o->first);
        if (o->rest) push(*o->rest);
        for (const auto& f : o->fields) push(f.second);
        for (const auto& i : o->items) push(i);
        for (const auto& [k, v] : o->pairs) {
            push(k);
            push(v);
        }
    }
    return out;
}

std::string struct_fields_text(const VizObject& o, const std::vector<std::uint64_t>& left_out) {
    std::string out;
    bool any = false;
    for (std::uint64_t i = 0; i < o.fields.size(); ++i) {
        if (std::find(left_out.begin(), left_out.end(), i) != left_out.end()) continue;
        // A flag is used instead of testing for an empty string, because the first field's text
        // may itself be empty and still needs a separator after it.
        if (any) out += ' ';
        any = true;
        out += measured_text(o.fields[i].second, kBullet);
    }
    if (!any) return o.name.value_or("");
    return out;
}

std::string shorten_text(std::string_view text, std::size_t n) {
    if (utf8::count_chars(text) <= n) return std::string(text);
    // The cut is found as a character position and converted to bytes, so a multi-byte character
    // is not split. With n = 5, "lambda" becomes "lamb…".
    std::string out(text.substr(0, utf8::byte_offset(text, n > 0 ? n - 1 : 0)));
    out += "\u2026";
    return out;
}

// Appends the node and then, recursively, its descendants, so a parent has a lower index than its
// children; Placer::tree relies on that. Returns the node's own index. The id is marked as placed
// before descending, so a struct that links back to itself or an ancestor gets an empty slot there
// instead of endless recursion.
std::size_t layout_object(std::uint64_t id, unsigned depth, const VizRecording& r, std::uint64_t step,
                          std::unordered_set<std::uint64_t>& placed, std::vector<ObjectTreeNode>& nodes, float charw) {
    placed.insert(id);
    static const VizObject kNone;
    const VizObject* found = r.object_at(id, step);
    const VizObject& o = found ? *found : kNone;
    const std::vector<std::uint64_t> links = r.link_fields(o).value_or(std::vector<std::uint64_t>{});
    const float label = chars(struct_fields_text(o, links));
    ObjectTreeNode node;
    node.id = id;
    node.width = std::min(220.0f, std::max({charw * label + 28, 44.0f, 22.0f * static_cast<float>(links.size())}));
    node.depth = depth;
    // The index is kept rather than a reference, because the recursive calls append to nodes and
    // may reallocate it.
    const std::size_t at = nodes.size();
    nodes.push_back(std::move(node));
    std::vector<std::optional<std::size_t>> children;
    for (std::uint64_t f : links) {
        std::optional<std::size_t> child;
        if (f < o.fields.size() && depth < kMaxTreeDepth) {
            const auto cid = object_id(o.fields[f].second);
            const VizObject* c = cid ? r.object_at(*cid, step) : nullptr;
            // Only an unplaced struct of the same name joins the tree. Other links leave an empty
            // slot, which keeps children aligned with the link fields. A struct cut off by the
            // depth limit stays unplaced, so layout_diagram can still give it a tree of its own.
            if (c && c->k == "struct" && c->name == o.name && !placed.contains(*cid))
                child = layout_object(*cid, depth + 1, r, step, placed, nodes, charw);
        }
        children.push_back(child);
    }
    nodes[at].children = std::move(children);
    return at;
}

// The rectangle starts at the origin and only its size counts; Placer::plain moves it into
// position.
VizRect plain_object_size(const VizObject& o, float cw) {
    float w = 0, h = 0;
    const auto struct_width = [&](std::string_view title, const std::vector<std::pair<std::string, std::string>>& rows) {
        float widest = cw * chars(title) + 24;
        for (const auto& [name, text] : rows) widest = std::max(widest, std::max(cw * chars(text), 14.0f) + cw * chars(name) + 36);
        return clampf(widest, 90, 260);
    };
    if (o.k == "hash") {
        w = 90;
        for (const auto& [k, v] : o.pairs)
            w = std::max(w, cw * (chars(measured_text(k, kBullet)) + chars(measured_text(v, kBullet))) + 40);
        w = std::min(w, 300.0f);
        // An empty hash still gets one row, 26 + 38 = 64 high; three pairs give 116.
        h = static_cast<float>(std::max<std::size_t>(1, o.pairs.size())) * 26 + 38;
    } else if (o.k == "image") {
        // Including 1 in the maximum avoids dividing by zero for an empty image. Images are shrunk
        // to 140 on the longer side but never enlarged: 280 by 70 is halved, giving 152 by 47 with
        // the margin.
        const float big = static_cast<float>(std::max({o.width, o.height, std::uint32_t{1}}));
        const float s = std::min(1.0f, 140.0f / big);
        w = static_cast<float>(o.width) * s + 12;
        h = static_cast<float>(o.height) * s + 12;
    } else if (o.k == "struct") {
        std::vector<std::pair<std::string, std::string>> rows;
        // References measure as empty text here, so they fall back to the minimum value width of
        // 14 in struct_width.
        for (const auto& [name, v] : o.fields) rows.emplace_back(name, measured_text(v, ""));
        w = struct_width(o.name.value_or("box"), rows);
        h = static_cast<float>(o.fields.size()) * 26 + 38;
    } else if (o.k == "box") {
        const std::string text = o.items.empty() ? std::string() : measured_text(o.items.front(), "");
        w = struct_width("box", {{"value", text}});
        h = 64;
    } else if (o.k == "vector") {
        if (o.items.empty()) {
            w = 48;
        } else {
            float sum = 0;
            // Each item is clamped on its own before summing, so the total grows with the item
            // count and has no upper limit.
            for (const auto& v : o.items)
                sum += std::holds_alternative<VizObjectRef>(v) ? 30 : clampf(cw * chars(measured_text(v, "")) + 14, 30, 140);
            w = std::max(40.0f, sum) + 8;
        }
        h = 54;
    } else {
        w = clampf(cw * chars(o.text ? std::string_view(*o.text) : std::string_view("?")) + 20, 60, 300);
        h = 30;
    }
    return {0, 0, w, h};
}

// A missing cdr and a reference both give false, so a pair followed by another pair is not
// improper.
bool improper_rest(const VizObject& cell) {
    const auto* p = cell.rest ? std::get_if<VizPrimRef>(&*cell.rest) : nullptr;
    return p && p->k != "empty";
}

// The car's half as wide as its value's text (a reference's dot takes 30);
// the cdr's 26 for a dot or the end of a list, as wide as its text when the
// pair ends in another value.
float cons_cell_width(const VizObject& cell, float cw) {
    const float car = !cell.first || is_object(cell.first) ? 30 : clampf(cw * chars(measured_text(*cell.first, "")) + 14, 30, 140);
    // With a character width of 8, (cons 1 2) is 30 + 30 = 60 wide, as both halves meet the
    // minimum; a last list cell holding 1 is 30 + 26 = 56.
    const float cdr = improper_rest(cell) ? clampf(cw * chars(measured_text(*cell.rest, "")) + 14, 30, 140) : 26;
    return car + cdr;
}

namespace {

// A cursor over the object area. Single boxes share rows, with row holding the tallest height in
// the open one, while chains and trees begin below that row and reset the cursor to the left edge.
// The first five members are filled by position in layout_diagram, so their order matters.
struct Placer {
    const VizRecording& r;
    std::uint64_t n;
    float charw;
    Diagram& d;
    float x0;
    float x = 0, y = 0, row = 0;
    std::unordered_set<std::uint64_t> placed;

    // Stores a copy of the object. The order list is appended to without a check, so callers must
    // store an id only once; the placed set ensures that.
    void store(const VizObject& o, ObjectShape shape, VizRect rect) {
        d.objects.insert_or_assign(o.id, ObjectBox{o, std::move(shape), rect});
        d.object_order.push_back(o.id);
    }
    float below_row() const { return row > 0 ? y + row + 30 : y; }

    void plain(const VizObject& o) {
        const VizRect size = plain_object_size(o, charw);
        // The box wraps when it would pass 720 units, unless it is first in its row, where
        // wrapping would gain nothing. Widths 300, 300 and 200 put the third box at 656 to 856, so
        // it starts a new row.
        if (x > x0 && x + size.x1 > x0 + 720) {
            if (row > 0) y += row + 30;
            x = x0;
            row = 0;
        }
        placed.insert(o.id);
        store(o, shape::Plain{}, {x, y, x + size.x1, y + size.y1});
        x += size.x1 + 28;
        row = std::max(row, size.y1);
    }

    void chain(const VizObject* cell) {
        const float top = below_row();
        x = x0;
        // The chain ends at a cdr that is not a pair, at the cell limit, or at a cell already
        // placed, which covers both shared tails and circular lists. A cell left over by the limit
        // can start another chain later.
        for (std::size_t i = 0; cell && i < kMaxChainCells; ++i) {
            placed.insert(cell->id);
            const float w = cons_cell_width(*cell, charw);
            store(*cell, shape::ConsCell{}, {x, top, x + w, top + 32});
            x += w + 24;
            const auto next = cell->rest ? object_id(*cell->rest) : std::nullopt;
            const VizObject* o = next && !placed.contains(*next) ? r.object_at(*next, n) : nullptr;
            cell = o && o->k == "cons" ? o : nullptr;
        }
        y = top + 66;
        x = x0;
        row = 0;
    }

    void tree(const VizObject& root) {
        std::vector<ObjectTreeNode> nodes;
        layout_object(root.id, 0, r, n, placed, nodes, charw);
        // The width of a node's children side by side: 18 between slots and 26 for an empty link.
        // It must not be called without children, since size() - 1 would wrap around.
        const auto inner = [&](const ObjectTreeNode& node) {
            float sum = 18.0f * static_cast<float>(node.children.size() - 1);
            for (const auto& c : node.children) sum += c ? nodes[*c].subtree_width : 26;
            return sum;
        };
        // Going backwards handles children before their parent, whose subtree width depends on
        // theirs. A leaf 44 wide with two empty links needs 26 + 18 + 26 = 70.
        for (std::size_t i = nodes.size(); i-- > 0;) {
            ObjectTreeNode& node = nodes[i];
            node.subtree_width = node.children.empty() ? node.width : std::max(node.width, inner(node));
        }
        // Pre-order: a node's left edge is known before its children's.
        std::vector<float> left(nodes.size(), 0);
        const float top = below_row();
        unsigned deepest = 0;
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            const ObjectTreeNode& node = nodes[i];
            const float centre = left[i] + node.subtree_width / 2;
            if (!node.children.empty()) {
                // Children are centred as a group under their parent. Two subtrees of 70 need 158,
                // so in a subtree of that width they start at 0 and 88 and the parent's centre is
                // at 79.
                float cursor = left[i] + (node.subtree_width - inner(node)) / 2;
                for (const auto& c : node.children) {
                    if (c) {
                        left[*c] = cursor;
                        cursor += nodes[*c].subtree_width + 18;
                    } else {
                        // An empty slot takes its 26 plus the gap of 18, matching the sum in
                        // inner.
                        cursor += 44;
                    }
                }
            }
            static const VizObject kNone;
            const VizObject* found = r.object_at(node.id, n);
            VizObject o = found ? *found : kNone;
            // store files the box under the object's id, so the fallback object has to take the
            // node's id.
            o.id = node.id;
            shape::TreeNode shape{r.link_fields(o).value_or(std::vector<std::uint64_t>{})};
            const float nx = x0 + centre - node.width / 2;
            const float ny = top + static_cast<float>(node.depth) * 86;
            store(o, std::move(shape), {nx, ny, nx + node.width, ny + node.height});
            deepest = std::max(deepest, node.depth);
        }
        // The deepest row is 34 high, which leaves a gap of 40 before whatever comes next.
        y = top + static_cast<float>(deepest) * 86 + 74;
        x = x0;
        row = 0;
    }
};

}  // namespace

// A step beyond the recording gives an empty diagram. Frames replaced by tail calls stay in the
// step's list, so two indices run side by side below: i over all frames, used for keys and waiting
// segments, and j over live ones, used to find the innermost call.
Diagram layout_diagram(const VizRecording& r, std::uint64_t n, float charw) {
    Diagram d;
    if (n >= r.steps.size()) return d;
    const VizStep& s = r.steps[n];
    const std::size_t live = static_cast<std::size_t>(
        std::count_if(s.frames.begin(), s.frames.end(), [](const SharedVizFrame& f) { return !f->replaced; }));
    const Answer answer = answer_of(s.value);
    const auto question = question_text(r, s);
    const bool returning = s.kind == "return";
    float y = 0;

    FrameBox top;
    top.name = "Top level";
    top.vars = shown_globals(s.globals);
    // Searching from the back picks the last listed result whose step is not after n, so a later
    // result does not show early.
    for (auto it = r.results.rbegin(); it != r.results.rend(); ++it)
        if (it->first <= n) {
            top.vars.emplace_back("result", it->second);
            break;
        }
    if (!s.frames.empty()) top.continuation = explain::waiting_segments(r, s, false, 0);
    if (live == 0) top.question = question;
    top.answer = answer;
    // With one live call returning, the value goes to the top level; with more, it goes to the
    // live frame just outside the innermost one.
    if (returning && live == 1) top.incoming = s.value;
    top.active = live == 0;
    top.top_level = true;
    size_frame_box(charw, r, n, y, std::move(top), d.frames);

    bool after_tail = false;
    std::size_t j = 0;
    for (std::size_t i = 0; i < s.frames.size(); ++i) {
        const VizFrame& f = *s.frames[i];
        // Replaced frames get no box. The flag carries over to the next live frame, which is then
        // marked as a tail call, however many frames it replaced.
        if (f.replaced) {
            after_tail = true;
            continue;
        }
        FrameBox box;
        box.name = f.name;
        // Arguments are taken from the front of the variables, and the minimum keeps the loop
        // inside the list if fewer are recorded.
        const std::size_t nargs = std::min<std::size_t>(f.nargs, f.vars.size());
        for (std::size_t a = 0; a < nargs; ++a) {
            box.arg_values.push_back(f.vars[a].second);
            box.arg_texts.push_back(r.describe_ref(f.vars[a].second, n));
        }
        box.vars = f.vars;
        box.active = j + 1 == live;
        if (box.active) {
            if (returning) box.returns = s.value;
            box.question = question;
        } else {
            box.continuation = explain::waiting_segments(r, s, true, i);
            if (returning && j + 2 == live) box.incoming = s.value;
        }
        box.answer = answer;
        box.key = i + 1;
        box.tail_call = after_tail;
        after_tail = false;
        size_frame_box(charw, r, n, y, std::move(box), d.frames);
        ++j;
    }

    float widest = 0;
    for (const auto& b : d.frames) widest = std::max(widest, b.rect.width());
    for (auto& b : d.frames) {
        const float shift = std::round((widest - b.rect.width()) * 0.5f);
        b.rect.x0 += shift;
        b.rect.x1 += shift;
    }
    // Objects start 80 to the right of the frame column, which counts as at least 240 wide, so x0
    // is never below 320.
    const float x0 = std::max(240.0f, widest) + 80;

    const bool value_root = s.value && (s.kind == "set" || s.kind == "result" || s.kind == "question");
    // These pointers refer into d.frames and the step, so no frame may be added or moved while
    // they are in use.
    std::vector<const VizRef*> roots;
    for (const auto& b : d.frames) {
        for (const auto& v : b.vars) roots.push_back(&v.second);
        if (b.returns) roots.push_back(&*b.returns);
    }
    if (value_root) roots.push_back(&*s.value);
    const auto shown = reachable_objects(r, n, roots);

    // Finds what the innermost call reaches, with its own limit of 300. If the top level is
    // active, no box qualifies and focus_objects stays absent, which differs from an empty set.
    for (const auto& b : d.frames) {
        if (!b.active || b.top_level) continue;
        std::vector<const VizRef*> focus;
        for (const auto& v : b.vars) focus.push_back(&v.second);
        if (b.returns) focus.push_back(&*b.returns);
        if (s.value && (s.kind == "set" || s.kind == "question")) focus.push_back(&*s.value);
        const auto ids = reachable_objects(r, n, focus);
        d.focus_objects.emplace(ids.begin(), ids.end());
        break;
    }

    Placer place{r, n, charw, d, x0};
    place.x = x0;
    for (std::uint64_t id : shown) {
        // An earlier chain or tree may already have drawn this object, as the later cells of a
        // list usually are once its head has been placed.
        if (place.placed.contains(id)) continue;
        const VizObject* o = r.object_at(id, n);
        if (!o) continue;
        // Link fields are tested first, so a struct that has them becomes a tree; a struct without
        // them falls through to a plain box.
        if (r.link_fields(*o)) place.tree(*o);
        else if (o->k == "cons") place.chain(o);
        else place.plain(*o);
    }
    return d;
}

}  // namespace nv::visualizer
