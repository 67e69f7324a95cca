#pragma once

// The call frames of one visualizer step, outermost first, kept as a
// persistent list: consecutive steps of a recording usually differ only in
// their innermost frame, so a step built on the step before it shares that
// step's list up to where they differ and holds new nodes only for the
// frames that changed. A step costs the same however deep the stack is.

#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <vector>

namespace nv {

struct VizFrame;
using SharedVizFrame = std::shared_ptr<const VizFrame>;

class VizFrames {
public:
    // Immutable once made; `outer` holds the frames before this one.
    struct Node {
        SharedVizFrame frame;
        std::shared_ptr<const Node> outer;
        std::size_t size = 0;  // frames up to and including this one
    };

    class const_iterator {
    public:
        using iterator_category = std::bidirectional_iterator_tag;
        using value_type = SharedVizFrame;
        using difference_type = std::ptrdiff_t;
        using pointer = const SharedVizFrame*;
        using reference = const SharedVizFrame&;

        const_iterator() = default;
        const_iterator(const VizFrames* frames, std::size_t i) : frames_(frames), i_(i) {}
        reference operator*() const { return (*frames_)[i_]; }
        pointer operator->() const { return &(*frames_)[i_]; }
        const_iterator& operator++() { ++i_; return *this; }
        const_iterator operator++(int) { auto t = *this; ++i_; return t; }
        const_iterator& operator--() { --i_; return *this; }
        const_iterator operator--(int) { auto t = *this; --i_; return t; }
        bool operator==(const const_iterator& o) const { return i_ == o.i_; }

    private:
        const VizFrames* frames_ = nullptr;
        std::size_t i_ = 0;
    };
    using const_reverse_iterator = std::reverse_iterator<const_iterator>;

    VizFrames() = default;
    VizFrames(std::initializer_list<SharedVizFrame> frames);
    VizFrames(const std::vector<SharedVizFrame>& frames);

    std::size_t size() const { return innermost_ ? innermost_->size : 0; }
    bool empty() const { return !innermost_; }
    // Frame i from the outermost; walks in from the innermost frame.
    const SharedVizFrame& operator[](std::size_t i) const;
    const SharedVizFrame& back() const { return innermost_->frame; }
    void push_back(SharedVizFrame frame);
    // The first `n` frames, sharing this list's nodes.
    VizFrames prefix(std::size_t n) const;
    std::vector<SharedVizFrame> to_vector() const;
    const Node* innermost() const { return innermost_.get(); }

    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }
    const_reverse_iterator rbegin() const { return const_reverse_iterator(end()); }
    const_reverse_iterator rend() const { return const_reverse_iterator(begin()); }

    // The same frames, compared as pointers.
    bool operator==(const VizFrames& o) const;

private:
    std::shared_ptr<const Node> innermost_;
};

}  // namespace nv
