/*
 * Turns incoming steps into a recording and then answers questions about it: which version of an
 * object held at a step, where stepping over, out or back lands, and how a value prints. Steps
 * enter through record_step, which end_recording also uses. It keeps depths parallel to steps and
 * the versions of an object in ascending step order, which the navigation and the binary search in
 * object_at rely on. The source text has to be set before steps are recorded, because their
 * positions are converted with the map built from it. Printing reads the recording without
 * changing it and resolves references as of the step asked for.
 */
#include "visualizer/recording.h"

#include <algorithm>

#include <fmt/format.h>

#include "util/utf8.h"
#include "visualizer/derived_lists.h"

namespace nv::visualizer {

namespace {

// The step's frames rebuilt on the previous step's list: its nodes up to
// the first frame that differs, and past that the previous frames that are
// equal at their place.
void share_unchanged_frames(const VizRecording& r, VizStep& step) {
    if (r.steps.empty()) return;
    const VizFrames& before = r.steps.back().frames;
    const std::vector<SharedVizFrame> previous = before.to_vector();
    const std::vector<SharedVizFrame> now = step.frames.to_vector();
    const std::size_t n = std::min(previous.size(), now.size());
    // The pointer test comes first and spares the deep comparison when both lists already hold the
    // same frame.
    auto same = [&](std::size_t i) { return now[i] == previous[i] || *now[i] == *previous[i]; };
    std::size_t kept = 0;
    while (kept < n && same(kept)) ++kept;
    VizFrames shared = before.prefix(kept);
    // With previous frames a, b, c and new ones a, x, c, kept is 1: a comes with the prefix, x is
    // taken from the new step, and c is again the previous step's pointer. Past n there is no
    // previous frame to compare with.
    for (std::size_t i = kept; i < now.size(); ++i) shared.push_back(i < n && same(i) ? previous[i] : now[i]);
    step.frames = std::move(shared);
}

// Folds two neighbouring definition steps into one by removing the last step and letting the new
// one absorb it, so "f" followed by "g" becomes "f, g". Names, evals and output keep the older
// part in front; the rest comes from the new step. Both names are dereferenced, so a step that
// defines functions must have one.
void merge_definitions(VizRecording& r, VizStep& step) {
    if (r.steps.empty() || !step.defines_functions() || !r.steps.back().defines_functions()) return;
    VizStep last = std::move(r.steps.back());
    r.steps.pop_back();
    step.name = *last.name + ", " + *step.name;
    last.evals.insert(last.evals.end(), std::make_move_iterator(step.evals.begin()),
                      std::make_move_iterator(step.evals.end()));
    step.evals = std::move(last.evals);
    step.output = last.output + step.output;
    // The merged step takes over the index of the removed one, so the index and the step count
    // alone would not show the change.
    ++r.revision;
}

bool is_end_value(const VizPrimRef& p) {
    return (p.k == "bool" && (p.v == "false" || p.v == "#false")) || p.k == "empty";
}

// Sorts the field positions of one struct object into the sets that link_fields reads. The sets
// only grow, and a position may be in several: a field that held a node at one step and false at
// another is both a self link and an end.
void learn_struct_shape(VizRecording& r, const VizObject& o, std::uint64_t step) {
    const std::string& type = *o.name;
    if (!r.struct_fields.contains(type)) {
        std::vector<std::string> names;
        names.reserve(o.fields.size());
        for (const auto& f : o.fields) names.push_back(f.first);
        r.struct_fields.emplace(type, std::move(names));
    }
    for (std::uint64_t i = 0; i < o.fields.size(); ++i) {
        const VizRef& v = o.fields[i].second;
        if (const auto* ref = std::get_if<VizObjectRef>(&v)) {
            // The target is looked up as of this step, so its version has to be in the history
            // already to count.
            const VizObject* target = r.object_at(ref->id, step);
            if (target && target->k == "struct" && target->name == type) r.self_link_fields[type].insert(i);
        } else if (is_end_value(std::get<VizPrimRef>(v))) {
            r.end_fields[type].insert(i);
        } else {
            r.other_fields[type].insert(i);
        }
    }
}

std::uint64_t frames_not_replaced(const VizStep& step) {
    return static_cast<std::uint64_t>(
        std::count_if(step.frames.begin(), step.frames.end(), [](const SharedVizFrame& f) { return !f->replaced; }));
}

// A recording holds at most its limit of steps: growing toward it rather
// than doubling past it spares a full recording a third of its step array.
void grow_toward_limit(VizRecording& r) {
    // Nothing is reserved while there is spare capacity. At or past the limit, growth is left to
    // the vector itself.
    if (r.steps.size() < r.steps.capacity() || r.max_steps <= r.steps.size()) return;
    const std::uint64_t doubled = std::max<std::uint64_t>(16, 2 * r.steps.size());
    // With a limit of 1000 the requests go 16, 32 and so on to 512, then 1000 instead of 1024.
    const auto want = static_cast<std::size_t>(std::min(doubled, r.max_steps));
    r.steps.reserve(want);
    r.depths.reserve(want);
}

}  // namespace

void set_source_text(VizRecording& r, std::string_view text) {
    // The position map and the parsed items are both built from this decoded text, so the three
    // have to be replaced together.
    r.source = utf8::decode(text);
    r.positions = racket::PositionMap(r.source);
    r.items = sexp::parse_all(r.source);
}

// The order matters here: merging may remove the last step, so the index is taken after it, and
// the objects are then filed under that index. A merged step can therefore add a second version of
// an object at the same index, and object_at picks the later one.
void record_step(VizRecording& r, VizStep step) {
    racket::to_editor(step, r.positions);
    share_unchanged_frames(r, step);
    merge_definitions(r, step);
    const std::uint64_t index = r.steps.size();
    step.index = index;
    std::vector<VizObject> objects = std::move(step.objects);
    step.objects.clear();
    for (VizObject& o : objects) {
        auto& versions = r.history[o.id];
        versions.push_back(ObjectVersion{index, std::move(o)});
        // The object has been moved from `o`, so it is read from its stored place. Being stored
        // before its shape is learned also lets a struct that refers to itself be found.
        const VizObject& stored = versions.back().object;
        if (stored.k == "struct" && stored.name) learn_struct_shape(r, stored, index);
    }
    if (step.kind == "result" && step.value) r.results.emplace_back(index, *step.value);
    grow_toward_limit(r);
    // After a merge depths is one longer than steps; this drops the entry of the removed step.
    // Without it the two would no longer line up.
    r.depths.resize(index);
    r.depths.push_back(frames_not_replaced(step));
    r.steps.push_back(std::move(step));
}

void end_recording(VizRecording& r, std::string statement) {
    // A recording without steps gets no end step, as there are no globals to carry over. The
    // statement and the finished flag are set in either case.
    if (!r.finished && !r.truncated && !r.steps.empty()) {
        VizStep end;
        end.kind = "end";
        end.failed = false;
        end.globals = r.steps.back().globals;
        record_step(r, std::move(end));
    }
    r.finished = true;
    r.ending = std::move(statement);
}

// Finds the last version whose step is not after the one asked for. With versions at steps 2 and
// 5, step 4 gives the one from 2, step 5 the one from 5, and step 1 null. The pointer leads into
// the history, so recording another version of the same object may invalidate it.
const VizObject* VizRecording::object_at(std::uint64_t id, std::uint64_t step) const {
    auto it = history.find(id);
    if (it == history.end()) return nullptr;
    const auto& versions = it->second;
    auto after = std::upper_bound(versions.begin(), versions.end(), step,
                                  [](std::uint64_t s, const ObjectVersion& v) { return s < v.step; });
    if (after == versions.begin()) return nullptr;
    return &std::prev(after)->object;
}

// Starts from the fields seen to hold the same type and adds those seen to hold an end but no
// other plain value. A tree node whose right field has so far been only false thus still counts it
// as a link once its left field has held a node. The answer draws on the whole recording, not on
// one step.
std::optional<std::vector<std::uint64_t>> VizRecording::link_fields(const VizObject& o) const {
    if (o.k != "struct" || !o.name) return std::nullopt;
    auto self = self_link_fields.find(*o.name);
    if (self == self_link_fields.end() || self->second.empty()) return std::nullopt;
    std::set<std::uint64_t> out = self->second;
    auto ends = end_fields.find(*o.name);
    if (ends != end_fields.end()) {
        auto others = other_fields.find(*o.name);
        for (std::uint64_t i : ends->second)
            if (others == other_fields.end() || !others->second.contains(i)) out.insert(i);
    }
    return std::vector<std::uint64_t>(out.begin(), out.end());
}

namespace {

// The first step after i that leaves the call depth of i, or its own
// return at that depth.
std::optional<std::uint64_t> return_after(const VizRecording& r, std::uint64_t i) {
    // With depths 1, 2, 3, 2, 1 and i at index 1, the deeper step is passed over, index 3 matches
    // only if it is a "return", and index 4 matches whatever its kind. The caller must make sure
    // that i is in range.
    const std::uint64_t d = r.depths[i];
    for (std::uint64_t j = i + 1; j < r.steps.size(); ++j)
        if (r.depths[j] < d || (r.depths[j] == d && r.steps[j].kind == "return")) return j;
    return std::nullopt;
}

}  // namespace

std::uint64_t VizRecording::step_over_target(std::uint64_t i) const {
    if (i >= steps.size()) return last_index();
    // A step that is not a call has nothing to step over, so the target is the next step, capped
    // at the last.
    if (steps[i].kind != "call") return std::min(i + 1, last_index());
    return return_after(*this, i).value_or(last_index());
}

std::uint64_t VizRecording::step_out_target(std::uint64_t i) const {
    // Depth 0 means that no call is running, so there is no return to look for.
    if (i >= depths.size() || depths[i] == 0) return last_index();
    return return_after(*this, i).value_or(last_index());
}

std::uint64_t VizRecording::step_back_target(std::uint64_t i) const {
    const std::uint64_t d = i < depths.size() ? depths[i] : 0;
    // The test runs before the decrement, so the unsigned index does not wrap at 0. With depths 1,
    // 2, 2, 1, going back from index 3 skips the two deeper steps and lands on 0.
    for (std::uint64_t j = std::min<std::uint64_t>(i, depths.size()); j-- > 0;)
        if (depths[j] <= d) return j;
    return 0;
}

namespace {

constexpr std::string_view kEllipsis = "\u2026";
// A chain longer than this prints as nested pairs, which the depth limit cuts.
constexpr std::size_t kMaxListCells = 51;
constexpr unsigned kMaxPrintDepth = 4;

// Counts characters rather than bytes, including whatever `out` held before printing began.
bool over_budget(const std::string& out, unsigned budget) { return utf8::count_chars(out) > budget; }

// A pair's rest when it is a pair of the same kind: a chain of cons cells
// or of mutable pairs, never a mix.
const VizObject* cons_at(const VizRecording& r, const VizObject& cell, std::uint64_t step) {
    const auto* ref = cell.rest ? std::get_if<VizObjectRef>(&*cell.rest) : nullptr;
    const VizObject* o = ref ? r.object_at(ref->id, step) : nullptr;
    return o && o->k == "cons" && o->name == cell.name ? o : nullptr;
}

bool is_empty_prim(const std::optional<VizRef>& v) {
    const auto* p = v ? std::get_if<VizPrimRef>(&*v) : nullptr;
    return p && p->k == "empty";
}

// The objects being printed, outermost first, each with the offset where
// its text starts. A reference back to one of them is a cycle: it prints as
// Racket writes one, "#0#", and its target gets the label "#0=".
struct PrintPath {
    std::vector<std::pair<std::uint64_t, std::size_t>> open;
    std::unordered_map<std::uint64_t, unsigned> labels;

    bool contains(std::uint64_t id) const {
        return std::any_of(open.begin(), open.end(), [&](const auto& e) { return e.first == id; });
    }
    void back_reference(std::uint64_t id, std::string& out) {
        // Labels are numbered from 0 in the order in which cycles are met; a target that already
        // has one keeps it.
        auto [it, fresh] = labels.try_emplace(id, static_cast<unsigned>(labels.size()));
        if (fresh) {
            const std::string label = fmt::format("#{}=", it->second);
            // The search succeeds because the caller has checked that the object is open.
            auto at = std::find_if(open.begin(), open.end(), [&](const auto& e) { return e.first == id; });
            out.insert(at->second, label);
            // Objects opened after the target start behind the inserted label, so their offsets
            // move with it. A box holding itself has printed "(box " at offset 0; the label goes
            // in front and the result is "#0=(box #0#)".
            for (auto later = std::next(at); later != open.end(); ++later) later->second += label.size();
        }
        out += fmt::format("#{}#", it->second);
    }
};

void print_into(const VizRecording& r, const VizRef& value, std::uint64_t step, unsigned depth, std::string& out,
                unsigned budget, PrintPath& path) {
    if (over_budget(out, budget)) {
        out += kEllipsis;
        return;
    }
    if (const auto* p = std::get_if<VizPrimRef>(&value)) {
        out += p->k == "empty" ? std::string_view("empty") : std::string_view(p->v);
        return;
    }
    const std::uint64_t id = std::get<VizObjectRef>(value).id;
    // Checked before the depth limit, so a cycle closing at that depth still prints as a reference
    // and not as an ellipsis.
    if (path.contains(id)) return path.back_reference(id, out);
    const VizObject* o = r.object_at(id, step);
    // Plain values were handled above, so the limit cuts only objects: those at depths 0 to 3
    // print and one at depth 4 becomes an ellipsis.
    if (!o || depth >= kMaxPrintDepth) {
        out += kEllipsis;
        return;
    }
    // The offset is taken before any text of the object is written, since a label has to land
    // right in front of it. The matching pop is at the end, so no branch below may return early.
    path.open.emplace_back(id, out.size());
    auto print = [&](const VizRef& v) { print_into(r, v, step, depth + 1, out, budget, path); };
    // The parts of a list, struct or vector, stopping with " …" once the
    // budget is spent.
    auto parts = [&](auto&& each) {
        // The callers' loops cannot be stopped from in here, so the flag turns their remaining
        // calls into no-ops.
        bool cut = false;
        each([&](const VizRef& v) {
            if (cut) return;
            if (over_budget(out, budget)) {
                out += " \u2026";
                cut = true;
                return;
            }
            out += ' ';
            print(v);
        });
        return cut;
    };
    if (o->k == "cons") {
        // A list ends in the empty list within the cells shown, passing no
        // cell twice and none being printed around it.
        std::vector<const std::optional<VizRef>*> firsts;
        std::vector<std::uint64_t> cells;
        bool proper = false;
        const bool mutable_pair = o->name == "mcons";
        // Mutable pairs skip the walk and so print as nested pairs even when their chain ends in
        // the empty list.
        for (const VizObject* cell = o; cell && !mutable_pair && firsts.size() < kMaxListCells;) {
            // The first cell is itself on the path already, hence the exception for it. Without
            // these checks a circular chain would be walked up to the cell limit.
            if (std::find(cells.begin(), cells.end(), cell->id) != cells.end() ||
                (cell != o && path.contains(cell->id)))
                break;
            cells.push_back(cell->id);
            firsts.push_back(&cell->first);
            if (is_empty_prim(cell->rest)) {
                proper = true;
                break;
            }
            cell = cons_at(r, *cell, step);
        }
        if (proper) {
            out += "(list";
            parts([&](auto&& put) {
                for (const auto* f : firsts)
                    if (*f) put(**f);
            });
            out += ')';
        } else {
            // The rest prints through the recursion, which puts its cells on the path and so
            // labels a circular chain. A chain of 52 plain values comes out as four nested pairs
            // and an ellipsis, if the budget allows.
            out += mutable_pair ? "(mcons " : "(cons ";
            if (o->first) print(*o->first);
            out += ' ';
            if (o->rest) print(*o->rest);
            out += ')';
        }
    } else if (o->k == "hash") {
        out += fmt::format("a hash table of {} entries", o->len.value_or(o->pairs.size()));
    } else if (o->k == "image") {
        out += "an image";
    } else if (o->k == "struct") {
        out += "(make-";
        out += o->name.value_or("struct");
        parts([&](auto&& put) {
            for (const auto& f : o->fields) put(f.second);
        });
        out += ')';
    } else if (o->k == "vector") {
        out += "(vector";
        const bool cut = parts([&](auto&& put) {
            for (const auto& v : o->items) put(v);
        });
        // Only the first items are sent: a longer vector says so.
        if (!cut && o->len && *o->len > o->items.size()) out += " \u2026";
        out += ')';
    } else if (o->k == "box") {
        out += "(box ";
        if (!o->items.empty()) print(o->items.front());
        out += ')';
    } else {
        out += o->text ? std::string_view(*o->text) : kEllipsis;
    }
    path.open.pop_back();
}

}  // namespace

void VizRecording::print_value(const VizRef& value, std::uint64_t step, unsigned depth, std::string& out,
                               unsigned budget) const {
    PrintPath path;
    print_into(*this, value, step, depth, out, budget, path);
}

std::string VizRecording::value_text(const VizRef& value, std::uint64_t step, unsigned budget) const {
    std::string out;
    print_value(value, step, 0, out, budget);
    // With a budget of 22, a text of 34 characters stays whole and one of 35 is cut to 22 plus the
    // ellipsis.
    if (utf8::count_chars(out) <= std::size_t{budget} + 12) return out;
    // The cut is converted to a byte offset so that it falls between characters, not inside a
    // UTF-8 sequence.
    out.resize(utf8::byte_offset(out, budget));
    out += kEllipsis;
    return out;
}

std::string VizRecording::describe_ref(const VizRef& value, std::uint64_t step) const {
    if (const auto* p = std::get_if<VizPrimRef>(&value)) return p->k == "empty" ? "empty" : p->v;
    const VizObject* o = object_at(std::get<VizObjectRef>(value).id, step);
    if (!o) return std::string(kEllipsis);
    if (o->k == "cons") return value_text(value, step, 22);
    if (o->k == "hash") return "a hash table";
    if (o->k == "image") return "an image";
    // The recorded length comes first, because the items may be just the beginning of a longer
    // vector.
    if (o->k == "vector") return fmt::format("a vector of {}", o->len.value_or(o->items.size()));
    if (o->k == "box") return "a box";
    if (o->k == "struct") {
        std::string out = o->name.value_or("struct");
        for (const auto& t : data_field_texts(o->fields, link_fields(*o).value_or(std::vector<std::uint64_t>{}), 2)) {
            out += ' ';
            out += t;
        }
        return out;
    }
    return o->text ? *o->text : std::string(kEllipsis);
}

std::vector<std::string> describe_fields(const VizRecording& r, const std::vector<VizNamed>& named, std::uint64_t step) {
    std::vector<std::string> out;
    out.reserve(named.size());
    for (const auto& n : named) out.push_back(r.describe_ref(n.second, step));
    return out;
}

}  // namespace nv::visualizer
