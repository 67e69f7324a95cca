/*
 * Builds, reads and compares the frame list as a chain of nodes linked from the innermost frame
 * outwards, so every walk starts at the innermost end and lists can share their outer nodes.
 */
#include "racket/viz_frames.h"

namespace nv {

VizFrames::VizFrames(std::initializer_list<SharedVizFrame> frames) {
    for (const auto& f : frames) push_back(f);
}

VizFrames::VizFrames(const std::vector<SharedVizFrame>& frames) {
    for (const auto& f : frames) push_back(f);
}

const SharedVizFrame& VizFrames::operator[](std::size_t i) const {
    const Node* n = innermost_.get();
    // Needs `i` < size(): with 5 nodes, i = 3 takes 5 - 1 - 3 = 1 hop.
    for (std::size_t hops = n->size - 1 - i; hops > 0; --hops) n = n->outer.get();
    return n->frame;
}

void VizFrames::push_back(SharedVizFrame frame) {
    // Counted before the move below empties `innermost_`.
    const std::size_t n = size() + 1;
    innermost_ = std::make_shared<const Node>(Node{std::move(frame), std::move(innermost_), n});
}

VizFrames VizFrames::prefix(std::size_t n) const {
    VizFrames out;
    std::shared_ptr<const Node> at = innermost_;
    while (at && at->size > n) at = at->outer;
    out.innermost_ = std::move(at);
    return out;
}

std::vector<SharedVizFrame> VizFrames::to_vector() const {
    std::vector<SharedVizFrame> out(size());
    std::size_t i = out.size();
    for (const Node* n = innermost_.get(); n; n = n->outer.get()) out[--i] = n->frame;
    return out;
}

bool VizFrames::operator==(const VizFrames& o) const {
    if (size() != o.size()) return false;
    const Node* a = innermost_.get();
    const Node* b = o.innermost_.get();
    // Meeting a common node ends the walk, since everything outward of it is shared.
    for (; a && a != b; a = a->outer.get(), b = b->outer.get())
        if (a->frame != b->frame) return false;
    return true;
}

}  // namespace nv
