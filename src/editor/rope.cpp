#include "editor/rope.h"

#include <algorithm>
#include <thread>
#include <vector>

#include "platform/memory.h"
#include "util/utf8.h"

namespace nv {

struct Rope::Node {
    std::string text;
    std::uint64_t prio = 0;
    std::uint64_t own_chars = 0, own_breaks = 0;
    std::uint64_t chars = 0, bytes = 0, breaks = 0;  // of the subtree
    std::unique_ptr<Node> left, right;
};

namespace {

using Node = Rope::Node;
using NodeP = std::unique_ptr<Node>;

// A chunk never grows past this in place; freshly built chunks aim at half of
// it so that typing fills them without splitting.
constexpr std::size_t kMaxChunk = 512;
constexpr std::size_t kBuildChunk = 256;

bool is_cont(unsigned char b) { return (b & 0xC0) == 0x80; }

std::uint64_t next_prio(std::uint64_t& seed) {
    std::uint64_t z = (seed += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// Byte length of the break that starts at s[i], or 0 when none starts there.
// A "\n" right after "\r" belongs to the "\r" break.
inline std::size_t break_at(std::string_view s, std::size_t i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b > 0x0D && b != 0xC2 && b != 0xE2) return 0;
    switch (b) {
        case '\n': return (i > 0 && s[i - 1] == '\r') ? 0 : 1;
        case '\r': return (i + 1 < s.size() && s[i + 1] == '\n') ? 2 : 1;
        case 0x0B:
        case 0x0C: return 1;
        case 0xC2:
            return (i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x85) ? 2 : 0;
        case 0xE2:
            if (i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x80) {
                const auto c = static_cast<unsigned char>(s[i + 2]);
                if (c == 0xA8 || c == 0xA9) return 3;
            }
            return 0;
        default: return 0;
    }
}

std::uint64_t count_chars(std::string_view s) {
    // Branch-free so that it vectorises; a chunk is far below 4 GiB.
    std::uint32_t n = 0;
    for (char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

std::uint64_t count_breaks(std::string_view s) {
    // Most chunks break lines with "\n" alone: count those in one
    // branch-free pass, and look at every byte only when another break may
    // be there.
    std::uint32_t lf = 0, other = 0;
    for (char c : s) {
        const auto b = static_cast<unsigned char>(c);
        lf += b == '\n';
        other += (b >= 0x0B && b <= 0x0D) | (b == 0xC2) | (b == 0xE2);
    }
    if (other == 0) return lf;
    std::uint64_t n = 0;
    for (std::size_t i = 0; i < s.size(); ++i) n += break_at(s, i) != 0;
    return n;
}

// Byte offset of character k of a chunk (its size past the end).
std::size_t byte_of_char(std::string_view s, std::uint64_t k) {
    std::size_t i = 0;
    for (; i < s.size(); ++i) {
        if (!is_cont(static_cast<unsigned char>(s[i]))) {
            if (k == 0) return i;
            --k;
        }
    }
    return s.size();
}

void refresh_own(Node& n) {
    n.own_chars = count_chars(n.text);
    n.own_breaks = count_breaks(n.text);
}

void update(Node& n) {
    n.chars = n.own_chars;
    n.bytes = n.text.size();
    n.breaks = n.own_breaks;
    for (const NodeP* c : {&n.left, &n.right}) {
        if (*c) {
            n.chars += (*c)->chars;
            n.bytes += (*c)->bytes;
            n.breaks += (*c)->breaks;
        }
    }
}

std::uint64_t chars_of(const NodeP& n) { return n ? n->chars : 0; }
std::uint64_t breaks_of(const NodeP& n) { return n ? n->breaks : 0; }

NodeP make_node(std::string text, std::uint64_t prio) {
    auto n = std::make_unique<Node>();
    n->text = std::move(text);
    n->prio = prio;
    refresh_own(*n);
    update(*n);
    return n;
}

NodeP merge(NodeP a, NodeP b) {
    if (!a) return b;
    if (!b) return a;
    if (a->prio >= b->prio) {
        a->right = merge(std::move(a->right), std::move(b));
        update(*a);
        return a;
    }
    b->left = merge(std::move(a), std::move(b->left));
    update(*b);
    return b;
}

// Splits into the first pos characters and the rest. A chunk cut in two
// gives its second half the same priority, which keeps the heap order.
std::pair<NodeP, NodeP> split(NodeP n, std::uint64_t pos) {
    if (!n) return {};
    const std::uint64_t lc = chars_of(n->left);
    if (pos <= lc) {
        auto [a, b] = split(std::move(n->left), pos);
        n->left = std::move(b);
        update(*n);
        return {std::move(a), std::move(n)};
    }
    if (pos >= lc + n->own_chars) {
        auto [a, b] = split(std::move(n->right), pos - lc - n->own_chars);
        n->right = std::move(a);
        update(*n);
        return {std::move(n), std::move(b)};
    }
    const std::size_t cut = byte_of_char(n->text, pos - lc);
    NodeP tail = make_node(n->text.substr(cut), n->prio);
    tail->right = std::move(n->right);
    update(*tail);
    n->text.resize(cut);
    refresh_own(*n);
    update(*n);
    return {std::move(n), std::move(tail)};
}

Node& leftmost(Node& n) { return n.left ? leftmost(*n.left) : n; }
Node& rightmost(Node& n) { return n.right ? rightmost(*n.right) : n; }

// Recounts the nodes on the path to the leftmost (rightmost) chunk after it
// was changed.
void update_left_spine(Node& n) {
    if (n.left) update_left_spine(*n.left);
    update(n);
}
void update_right_spine(Node& n) {
    if (n.right) update_right_spine(*n.right);
    update(n);
}

// Takes the leftmost chunk out of a tree.
std::string pop_front(NodeP& n) {
    if (n->left) {
        std::string s = pop_front(n->left);
        update(*n);
        return s;
    }
    std::string s = std::move(n->text);
    n = std::move(n->right);
    return s;
}

// Joins two trees. A "\r\n" that would straddle the seam is moved into the
// left chunk, and two small chunks meeting at the seam become one.
NodeP join(NodeP a, NodeP b) {
    if (!a || a->bytes == 0) return b;
    if (!b || b->bytes == 0) return a;
    Node& last = rightmost(*a);
    Node& first = leftmost(*b);
    if (!last.text.empty() && last.text.back() == '\r' && !first.text.empty() &&
        first.text.front() == '\n') {
        last.text.push_back('\n');
        refresh_own(last);
        update_right_spine(*a);
        first.text.erase(0, 1);
        refresh_own(first);
        if (first.text.empty()) {
            pop_front(b);
        } else {
            update_left_spine(*b);
        }
        if (!b) return a;
    }
    Node& last2 = rightmost(*a);
    if (last2.text.size() + leftmost(*b).text.size() <= kMaxChunk) {
        last2.text += pop_front(b);
        refresh_own(last2);
        update_right_spine(*a);
    }
    return merge(std::move(a), std::move(b));
}

// Builds a balanced tree from valid UTF-8 (a Cartesian tree over random
// priorities, made in one pass with a stack).
NodeP build(std::string_view text, std::uint64_t& seed) {
    std::vector<NodeP> stack;
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t cut = std::min(text.size(), i + kBuildChunk);
        while (cut < text.size() && cut > i + 1 && is_cont(static_cast<unsigned char>(text[cut]))) --cut;
        if (cut < text.size() && text[cut - 1] == '\r' && text[cut] == '\n') ++cut;
        NodeP n = make_node(std::string(text.substr(i, cut - i)), next_prio(seed));
        i = cut;
        NodeP last;
        while (!stack.empty() && stack.back()->prio < n->prio) {
            NodeP top = std::move(stack.back());
            stack.pop_back();
            top->right = std::move(last);
            update(*top);
            last = std::move(top);
        }
        n->left = std::move(last);
        update(*n);
        stack.push_back(std::move(n));
    }
    NodeP last;
    while (!stack.empty()) {
        NodeP top = std::move(stack.back());
        stack.pop_back();
        top->right = std::move(last);
        update(*top);
        last = std::move(top);
    }
    return last;
}

// Texts from this size on are built and decoded in parts, side by side.
constexpr std::size_t kPartBytes = std::size_t{2} << 20;
constexpr std::size_t kMostParts = 4;

std::size_t parts_for(std::uint64_t size) {
    return static_cast<std::size_t>(std::clamp<std::uint64_t>(size / kPartBytes, 1, kMostParts));
}

// build() of a large text in parts on threads of their own, each cut at a
// character boundary outside a "\r\n" and with its own priorities, then
// merged: the merge only walks the trees' edges.
NodeP build_in_parts(std::string_view text, std::uint64_t& seed) {
    const std::size_t parts = parts_for(text.size());
    if (parts == 1) return build(text, seed);
    std::vector<std::size_t> cuts{0};
    for (std::size_t i = 1; i < parts; ++i) {
        std::size_t cut = std::max(cuts.back(), text.size() * i / parts);
        while (cut < text.size() && (is_cont(static_cast<unsigned char>(text[cut])) ||
                                     (cut > 0 && text[cut - 1] == '\r' && text[cut] == '\n')))
            ++cut;
        cuts.push_back(cut);
    }
    cuts.push_back(text.size());
    std::vector<NodeP> trees(parts);
    std::vector<std::uint64_t> seeds(parts);
    for (std::size_t i = 0; i < parts; ++i) seeds[i] = next_prio(seed);
    {
        std::vector<std::jthread> workers;
        for (std::size_t i = 1; i < parts; ++i)
            workers.emplace_back([&, i] { trees[i] = build(text.substr(cuts[i], cuts[i + 1] - cuts[i]), seeds[i]); });
        trees[0] = build(text.substr(0, cuts[1]), seeds[0]);
    }
    NodeP root;
    for (NodeP& t : trees) root = merge(std::move(root), std::move(t));
    return root;
}

NodeP clone(const NodeP& n) {
    if (!n) return nullptr;
    auto c = std::make_unique<Node>();
    c->text = n->text;
    c->prio = n->prio;
    c->own_chars = n->own_chars;
    c->own_breaks = n->own_breaks;
    c->chars = n->chars;
    c->bytes = n->bytes;
    c->breaks = n->breaks;
    c->left = clone(n->left);
    c->right = clone(n->right);
    return c;
}

// The text as stored: invalid UTF-8 repaired into `repaired`, valid text
// taken as it is, without a copy.
std::string_view sanitized(std::string_view text, std::string& repaired) {
    if (utf8::valid(text)) return text;
    repaired = utf8::encode(utf8::decode(text));
    return repaired;
}

// In-place insertion into the chunk holding character pos - 1 (the first
// chunk for pos 0); false when the chunk would grow too large or a "\r\n"
// could end up split across chunks.
bool insert_in_place(Node& n, std::uint64_t pos, std::string_view text) {
    const std::uint64_t lc = chars_of(n.left);
    bool done;
    if (n.left && pos <= lc) {
        done = insert_in_place(*n.left, pos, text);
    } else if (pos - lc <= n.own_chars) {
        if (n.text.size() + text.size() > kMaxChunk) return false;
        const std::size_t at = byte_of_char(n.text, pos - lc);
        if (at == n.text.size() && text.back() == '\r') return false;
        n.text.insert(at, text);
        refresh_own(n);
        done = true;
    } else if (n.right) {
        done = insert_in_place(*n.right, pos - lc - n.own_chars, text);
    } else {
        return false;
    }
    if (done) update(n);
    return done;
}

// In-place removal of [s, e) when it lies inside one chunk and leaves that
// chunk non-empty with no "\r\n" split at its edges.
bool remove_in_place(Node& n, std::uint64_t s, std::uint64_t e) {
    const std::uint64_t lc = chars_of(n.left);
    bool done;
    if (s < lc) {
        done = n.left && remove_in_place(*n.left, s, e);
    } else if (s < lc + n.own_chars) {
        if (e > lc + n.own_chars) return false;
        const std::size_t bs = byte_of_char(n.text, s - lc);
        const std::size_t be = byte_of_char(n.text, e - lc);
        if (be - bs == n.text.size()) return false;
        if (bs == 0 && n.text[be] == '\n') return false;
        if (be == n.text.size() && n.text[bs - 1] == '\r') return false;
        n.text.erase(bs, be - bs);
        refresh_own(n);
        done = true;
    } else {
        done = n.right && remove_in_place(*n.right, s - lc - n.own_chars, e - lc - n.own_chars);
    }
    if (done) update(n);
    return done;
}

// Calls piece(bytes) for the bytes of characters [s, e) of the subtree, in
// order, one call per chunk they touch.
template <class F>
void for_each_piece(const NodeP& n, std::uint64_t s, std::uint64_t e, F&& piece) {
    if (!n || s >= e || e == 0 || s >= n->chars) return;
    const std::uint64_t lc = chars_of(n->left);
    if (s < lc) for_each_piece(n->left, s, e, piece);
    const std::uint64_t cs = std::max(s, lc), ce = std::min(e, lc + n->own_chars);
    if (cs < ce) {
        const std::size_t bs = byte_of_char(n->text, cs - lc);
        const std::size_t be = byte_of_char(n->text, ce - lc);
        piece(std::string_view(n->text).substr(bs, be - bs));
    }
    if (e > lc + n->own_chars)
        for_each_piece(n->right, s > lc + n->own_chars ? s - lc - n->own_chars : 0, e - lc - n->own_chars, piece);
}

void visit_all(const NodeP& n, const std::function<void(std::string_view)>& f) {
    if (!n) return;
    visit_all(n->left, f);
    f(n->text);
    visit_all(n->right, f);
}

}  // namespace

Rope::Rope() = default;
Rope::Rope(std::string_view text) {
    std::string repaired;
    root_ = build_in_parts(sanitized(text, repaired), seed_);
}
Rope::Rope(const Rope& other) : root_(clone(other.root_)), seed_(other.seed_) {}
Rope& Rope::operator=(const Rope& other) {
    if (this != &other) {
        root_ = clone(other.root_);
        seed_ = other.seed_;
    }
    return *this;
}
Rope::Rope(Rope&& other) noexcept = default;
Rope& Rope::operator=(Rope&& other) noexcept = default;
Rope::~Rope() = default;

std::uint64_t Rope::len_chars() const { return chars_of(root_); }
std::uint64_t Rope::len_bytes() const { return root_ ? root_->bytes : 0; }
std::uint64_t Rope::len_breaks() const { return breaks_of(root_); }

std::optional<char32_t> Rope::char_at(std::uint64_t pos) const {
    const Node* n = root_.get();
    while (n) {
        const std::uint64_t lc = chars_of(n->left);
        if (pos < lc) {
            n = n->left.get();
        } else if (pos < lc + n->own_chars) {
            // Chunks hold valid UTF-8 only, so the sequence decodes directly.
            const std::size_t b = byte_of_char(n->text, pos - lc);
            const auto lead = static_cast<unsigned char>(n->text[b]);
            if (lead < 0x80) return lead;
            const std::size_t len = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
            char32_t c = lead & (0x3F >> (len - 1));
            for (std::size_t k = 1; k < len; ++k) c = (c << 6) | (static_cast<unsigned char>(n->text[b + k]) & 0x3F);
            return c;
        } else {
            pos -= lc + n->own_chars;
            n = n->right.get();
        }
    }
    return std::nullopt;
}

Rope::Chunk Rope::chunk_at(std::uint64_t pos) const {
    pos = std::min(pos, len_chars());
    std::uint64_t start = 0;
    const Node* n = root_.get();
    while (n) {
        const std::uint64_t lc = chars_of(n->left);
        if (pos < lc) {
            n = n->left.get();
        } else if (pos < lc + n->own_chars || (!n->right && pos == lc + n->own_chars)) {
            return Chunk{start + lc, n->text};
        } else {
            pos -= lc + n->own_chars;
            start += lc + n->own_chars;
            n = n->right.get();
        }
    }
    return Chunk{start, {}};
}

std::uint64_t Rope::char_to_line(std::uint64_t pos) const {
    pos = std::min(pos, len_chars());
    std::uint64_t line = 0;
    const Node* n = root_.get();
    while (n) {
        const std::uint64_t lc = chars_of(n->left);
        if (pos < lc) {
            n = n->left.get();
        } else if (pos <= lc + n->own_chars) {
            line += breaks_of(n->left);
            const std::string_view s = n->text;
            const std::size_t b = byte_of_char(s, pos - lc);
            line += count_breaks(s.substr(0, b));
            // A "\r" whose "\n" is not yet passed has not ended its line.
            if (b > 0 && b < s.size() && s[b - 1] == '\r' && s[b] == '\n') --line;
            return line;
        } else {
            line += breaks_of(n->left) + n->own_breaks;
            pos -= lc + n->own_chars;
            n = n->right.get();
        }
    }
    return line;
}

std::uint64_t Rope::line_to_char(std::uint64_t line) const {
    if (line == 0) return 0;
    if (line > len_breaks()) return len_chars();
    std::uint64_t pos = 0;
    const Node* n = root_.get();
    while (n) {
        const std::uint64_t lb = breaks_of(n->left);
        if (line <= lb) {
            n = n->left.get();
        } else if (line <= lb + n->own_breaks) {
            pos += chars_of(n->left);
            std::uint64_t want = line - lb;
            const std::string_view s = n->text;
            for (std::size_t i = 0; i < s.size(); ++i) {
                if (const std::size_t len = break_at(s, i); len != 0 && --want == 0)
                    return pos + count_chars(s.substr(0, i + len));
            }
            return pos + n->own_chars;
        } else {
            line -= lb + n->own_breaks;
            pos += chars_of(n->left) + n->own_chars;
            n = n->right.get();
        }
    }
    return pos;
}

void Rope::insert(std::uint64_t pos, std::string_view text) {
    if (text.empty()) return;
    std::string repaired;
    const std::string_view clean = sanitized(text, repaired);
    pos = std::min(pos, len_chars());
    if (root_ && clean.size() <= kMaxChunk / 2 && insert_in_place(*root_, pos, clean)) return;
    auto [a, c] = split(std::move(root_), pos);
    root_ = join(join(std::move(a), build(clean, seed_)), std::move(c));
}

void Rope::remove(std::uint64_t start, std::uint64_t end) {
    end = std::min(end, len_chars());
    start = std::min(start, end);
    if (start == end) return;
    if (remove_in_place(*root_, start, end)) return;
    auto [a, bc] = split(std::move(root_), start);
    auto [b, c] = split(std::move(bc), end - start);
    root_ = join(std::move(a), std::move(c));
}

std::string Rope::slice(std::uint64_t start, std::uint64_t end) const {
    std::string out;
    end = std::min(end, len_chars());
    if (start < end) for_each_piece(root_, start, end, [&](std::string_view piece) { out += piece; });
    return out;
}

std::u32string Rope::slice_chars(std::uint64_t start, std::uint64_t end) const {
    return utf8::decode(slice(start, end));
}

std::string Rope::to_string() const {
    std::string out;
    out.reserve(len_bytes());
    visit_all(root_, [&](std::string_view s) { out += s; });
    return out;
}

std::u32string Rope::to_chars() const {
    std::u32string out;
    // Chunks hold valid UTF-8 of len_chars() characters in all: decoded in
    // place, with no per-chunk string and no zero-filling first, a large
    // text in parts side by side.
    // (g++ 12 hands the operation the capacity it allocated, not the size
    // asked for: the size is taken from here.)
    const std::uint64_t n = len_chars();
    out.resize_and_overwrite(n, [&](char32_t* p, std::size_t) {
        platform::prefer_huge_pages(p, n * sizeof(char32_t));
        const std::size_t parts = parts_for(len_bytes());
        auto decode_part = [&](std::size_t i) {
            char32_t* o = p + n * i / parts;
            for_each_piece(root_, n * i / parts, n * (i + 1) / parts,
                           [&](std::string_view piece) { o += utf8::decode_to(piece, o); });
        };
        {
            std::vector<std::jthread> workers;
            for (std::size_t i = 1; i < parts; ++i) workers.emplace_back(decode_part, i);
            decode_part(0);
        }
        return n;
    });
    return out;
}

void Rope::for_each_chunk(const std::function<void(std::string_view)>& visit) const {
    visit_all(root_, visit);
}

}  // namespace nv
