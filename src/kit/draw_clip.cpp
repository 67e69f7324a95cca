#include "kit/draw_clip.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>
#include <optional>

#include "kit/fonts.h"

namespace nv::kit {

namespace {

// Room for a cut triangle's vertices below the 16-bit index limit.
constexpr std::uint32_t kMaxCommandVertices = 65535 - 16;

ImU32 mix_colour(ImU32 a, ImU32 b, float t) {
    ImU32 out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const float ca = static_cast<float>((a >> shift) & 0xFF), cb = static_cast<float>((b >> shift) & 0xFF);
        const auto c = static_cast<ImU32>(std::clamp(std::lround(ca + (cb - ca) * t), 0L, 255L));
        out |= c << shift;
    }
    return out;
}

ImDrawVert mix(const ImDrawVert& a, const ImDrawVert& b, float t) {
    ImDrawVert v;
    v.pos = ImVec2(a.pos.x + (b.pos.x - a.pos.x) * t, a.pos.y + (b.pos.y - a.pos.y) * t);
    v.uv = ImVec2(a.uv.x + (b.uv.x - a.uv.x) * t, a.uv.y + (b.uv.y - a.uv.y) * t);
    v.col = mix_colour(a.col, b.col, t);
    return v;
}

// One side of the rectangle: keeps the points where `inside` holds.
template <class Inside, class Cut>
int clip_side(const ImDrawVert* in, int n, ImDrawVert* out, Inside inside, Cut cut) {
    int m = 0;
    for (int i = 0; i < n; ++i) {
        const ImDrawVert& a = in[i];
        const ImDrawVert& b = in[(i + 1) % n];
        const bool ia = inside(a), ib = inside(b);
        if (ia) out[m++] = a;
        if (ia != ib) out[m++] = mix(a, b, cut(a, b));
    }
    return m;
}

// The triangle cut to the rectangle (Sutherland–Hodgman): at most 7 points.
int clip_triangle(const ImDrawVert (&tri)[3], const ImVec4& r, std::array<ImDrawVert, 9>& out) {
    std::array<ImDrawVert, 9> tmp;
    std::copy(std::begin(tri), std::end(tri), out.begin());
    int n = 3;
    auto t_at = [](float a, float b, float edge) { return b == a ? 0.0f : (edge - a) / (b - a); };
    n = clip_side(out.data(), n, tmp.data(), [&](const ImDrawVert& v) { return v.pos.x >= r.x; },
                  [&](const ImDrawVert& a, const ImDrawVert& b) { return t_at(a.pos.x, b.pos.x, r.x); });
    n = clip_side(tmp.data(), n, out.data(), [&](const ImDrawVert& v) { return v.pos.x <= r.z; },
                  [&](const ImDrawVert& a, const ImDrawVert& b) { return t_at(a.pos.x, b.pos.x, r.z); });
    n = clip_side(out.data(), n, tmp.data(), [&](const ImDrawVert& v) { return v.pos.y >= r.y; },
                  [&](const ImDrawVert& a, const ImDrawVert& b) { return t_at(a.pos.y, b.pos.y, r.y); });
    n = clip_side(tmp.data(), n, out.data(), [&](const ImDrawVert& v) { return v.pos.y <= r.w; },
                  [&](const ImDrawVert& a, const ImDrawVert& b) { return t_at(a.pos.y, b.pos.y, r.w); });
    // The cuts lie on the edges up to rounding.
    for (int i = 0; i < n; ++i) {
        ImVec2& p = out[static_cast<std::size_t>(i)].pos;
        p.x = std::clamp(p.x, r.x, r.z);
        p.y = std::clamp(p.y, r.y, r.w);
    }
    return n;
}

bool finite(const ImVec2& p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// A texture coordinate moved to the whole texel at or beyond it (below it for
// a low edge), a hair inside that texel, so that truncation lands on it; SDL
// refuses a whole command with a coordinate past the texture's edge.
float whole_texel(float t, float texels, bool low) {
    return std::min(1.0f, ((low ? std::floor(t * texels + 1e-3f) : std::ceil(t * texels - 1e-3f)) + 1e-3f) / texels);
}

// SDL's rasteriser multiplies a texel coordinate by twice the triangle's area
// in half pixels (eight times its area in pixels) in 32 bits; half that range
// leaves room for its rounding of the corners.
constexpr double kRasterLimit = double(1u << 30);

// Splits left before a triangle is emitted anyway: 2^20 pieces would be more
// than any triangle on a screen needs.
constexpr int kMaxSplits = 20;

bool same_vertex(const ImDrawVert& a, const ImDrawVert& b) {
    return a.pos.x == b.pos.x && a.pos.y == b.pos.y && a.uv.x == b.uv.x && a.uv.y == b.uv.y && a.col == b.col;
}

// An upright quad of one colour: corners p0 (top left) and p1 (bottom right)
// and the texture coordinates there.
struct UprightQuad {
    ImVec2 p0, p1, uv0, uv1;
    ImU32 col = 0;
};

// The quad two triangles make when the second shares the first's diagonal
// (first and third corner) and their four corners form an upright rectangle
// whose texture runs with its positions, as a drawn picture or glyph does.
std::optional<UprightQuad> upright_quad(const ImDrawVert (&t1)[3], const ImDrawVert (&t2)[3]) {
    if (!same_vertex(t2[0], t1[0]) || !same_vertex(t2[1], t1[2])) return std::nullopt;
    const ImDrawVert* c[4] = {&t1[0], &t1[1], &t1[2], &t2[2]};
    if (c[0]->pos.x == c[2]->pos.x || c[0]->pos.y == c[2]->pos.y) return std::nullopt;
    for (const ImDrawVert* v : c)
        if (v->col != c[0]->col) return std::nullopt;
    // Corners 0 and 2 are opposite; 1 and 3 share one coordinate with each.
    for (int k : {1, 3}) {
        const bool x_with_0 = c[k]->pos.x == c[0]->pos.x && c[k]->pos.y == c[2]->pos.y;
        const bool y_with_0 = c[k]->pos.y == c[0]->pos.y && c[k]->pos.x == c[2]->pos.x;
        if (!x_with_0 && !y_with_0) return std::nullopt;
        const ImDrawVert& same_x = x_with_0 ? *c[0] : *c[2];
        const ImDrawVert& same_y = x_with_0 ? *c[2] : *c[0];
        if (c[k]->uv.x != same_x.uv.x || c[k]->uv.y != same_y.uv.y) return std::nullopt;
    }
    if ((c[1]->pos.x == c[0]->pos.x) == (c[3]->pos.x == c[0]->pos.x)) return std::nullopt;
    UprightQuad q;
    const bool left = c[0]->pos.x < c[2]->pos.x, top = c[0]->pos.y < c[2]->pos.y;
    q.p0 = ImVec2(std::min(c[0]->pos.x, c[2]->pos.x), std::min(c[0]->pos.y, c[2]->pos.y));
    q.p1 = ImVec2(std::max(c[0]->pos.x, c[2]->pos.x), std::max(c[0]->pos.y, c[2]->pos.y));
    q.uv0 = ImVec2(left ? c[0]->uv.x : c[2]->uv.x, top ? c[0]->uv.y : c[2]->uv.y);
    q.uv1 = ImVec2(left ? c[2]->uv.x : c[0]->uv.x, top ? c[2]->uv.y : c[0]->uv.y);
    q.col = c[0]->col;
    return q;
}

// The quad's part within `r`, texture coordinates following the positions;
// with the texture's size, cut edges move out to whole texels. False when
// nothing is left.
bool cut_quad(UprightQuad& q, const ImVec4& r, ImVec2 texels) {
    UprightQuad out = q;
    out.p0 = ImVec2(std::max(q.p0.x, r.x), std::max(q.p0.y, r.y));
    out.p1 = ImVec2(std::min(q.p1.x, r.z), std::min(q.p1.y, r.w));
    if (!(out.p1.x > out.p0.x && out.p1.y > out.p0.y)) return false;
    auto along = [](float p, float p0, float p1, float t0, float t1) { return t0 + (p - p0) / (p1 - p0) * (t1 - t0); };
    auto axis = [&](float q_p0, float q_p1, float q_t0, float q_t1, float& p0, float& p1, float& t0, float& t1,
                    float n) {
        t0 = p0 == q_p0 ? q_t0 : along(p0, q_p0, q_p1, q_t0, q_t1);
        t1 = p1 == q_p1 ? q_t1 : along(p1, q_p0, q_p1, q_t0, q_t1);
        if (!(n > 0) || !(q_t1 > q_t0)) return;
        if (p0 != q_p0) {
            t0 = std::max(q_t0, whole_texel(t0, n, true));
            p0 = along(t0, q_t0, q_t1, q_p0, q_p1);
        }
        if (p1 != q_p1) {
            t1 = std::min(q_t1, whole_texel(t1, n, false));
            p1 = along(t1, q_t0, q_t1, q_p0, q_p1);
        }
    };
    axis(q.p0.x, q.p1.x, q.uv0.x, q.uv1.x, out.p0.x, out.p1.x, out.uv0.x, out.uv1.x, texels.x);
    axis(q.p0.y, q.p1.y, q.uv0.y, q.uv1.y, out.p0.y, out.p1.y, out.uv0.y, out.uv1.y, texels.y);
    q = out;
    return true;
}

}  // namespace

bool rasteriser_safe(const ImDrawVert& a, const ImDrawVert& b, const ImDrawVert& c, ImVec2 texels) {
    if (!(texels.x > 0 && texels.y > 0)) return true;
    const double area = std::fabs(double(b.pos.x - a.pos.x) * double(c.pos.y - a.pos.y) -
                                  double(c.pos.x - a.pos.x) * double(b.pos.y - a.pos.y)) / 2;
    double texel = 1;
    for (const ImDrawVert* v : {&a, &b, &c})
        texel = std::max({texel, std::fabs(double(v->uv.x)) * texels.x, std::fabs(double(v->uv.y)) * texels.y});
    return 8 * area * texel < kRasterLimit;
}

void clip_draw_list(ImDrawList& list, ImVec4 bounds, float margin, const TextureTexels& texels_of) {
    ImVector<ImDrawVert> vtx;
    ImVector<ImDrawIdx> idx;
    ImVector<ImDrawCmd> cmds;
    vtx.reserve(list.VtxBuffer.Size);
    idx.reserve(list.IdxBuffer.Size);
    // Source vertex -> output vertex within the current output command.
    std::vector<std::uint32_t> remap(static_cast<std::size_t>(list.VtxBuffer.Size), 0);
    std::vector<std::uint32_t> stamp(static_cast<std::size_t>(list.VtxBuffer.Size), 0);
    std::uint32_t generation = 0;

    for (const ImDrawCmd& src : list.CmdBuffer) {
        if (src.UserCallback) {
            ImDrawCmd c = src;
            c.VtxOffset = static_cast<unsigned>(vtx.Size);
            c.IdxOffset = static_cast<unsigned>(idx.Size);
            c.ElemCount = 0;
            cmds.push_back(c);
            continue;
        }
        const ImVec4 r(std::max(src.ClipRect.x, bounds.x), std::max(src.ClipRect.y, bounds.y),
                       std::min(src.ClipRect.z, bounds.z), std::min(src.ClipRect.w, bounds.w));
        if (!(r.z > r.x && r.w > r.y)) continue;
        const ImVec4 keep(r.x - margin, r.y - margin, r.z + margin, r.w + margin);
        auto start = [&] {
            ImDrawCmd c = src;
            c.ClipRect = r;
            c.VtxOffset = static_cast<unsigned>(vtx.Size);
            c.IdxOffset = static_cast<unsigned>(idx.Size);
            c.ElemCount = 0;
            cmds.push_back(c);
            ++generation;
        };
        start();
        auto emit_source = [&](std::size_t s) {
            if (stamp[s] != generation) {
                stamp[s] = generation;
                remap[s] = static_cast<std::uint32_t>(vtx.Size) - cmds.back().VtxOffset;
                vtx.push_back(list.VtxBuffer[static_cast<int>(s)]);
            }
            idx.push_back(static_cast<ImDrawIdx>(remap[s]));
        };
        const ImVec2 texels = texels_of ? texels_of(src.TextureId) : ImVec2(0, 0);
        auto room = [&](std::uint32_t more) {
            if (static_cast<std::uint32_t>(vtx.Size) - cmds.back().VtxOffset + more > kMaxCommandVertices) start();
        };
        auto emit_new = [&](const ImDrawVert& a, const ImDrawVert& b, const ImDrawVert& c) {
            room(3);
            const auto base = static_cast<std::uint32_t>(vtx.Size) - cmds.back().VtxOffset;
            for (const ImDrawVert* v : {&a, &b, &c}) vtx.push_back(*v);
            for (std::uint32_t k = 0; k < 3; ++k) idx.push_back(static_cast<ImDrawIdx>(base + k));
            cmds.back().ElemCount += 3;
        };
        // Split at the middle of the longest side until the rasteriser can
        // take each piece.
        auto emit_safe = [&](auto& self, const ImDrawVert& a, const ImDrawVert& b, const ImDrawVert& c,
                             int splits) -> void {
            if (splits == 0 || rasteriser_safe(a, b, c, texels)) return emit_new(a, b, c);
            auto len = [](const ImDrawVert& p, const ImDrawVert& q) {
                return (q.pos.x - p.pos.x) * (q.pos.x - p.pos.x) + (q.pos.y - p.pos.y) * (q.pos.y - p.pos.y);
            };
            const float ab = len(a, b), bc = len(b, c), ca = len(c, a);
            if (ab >= bc && ab >= ca) {
                const ImDrawVert m = mix(a, b, 0.5f);
                self(self, a, m, c, splits - 1), self(self, m, b, c, splits - 1);
            } else if (bc >= ca) {
                const ImDrawVert m = mix(b, c, 0.5f);
                self(self, a, b, m, splits - 1), self(self, a, m, c, splits - 1);
            } else {
                const ImDrawVert m = mix(c, a, 0.5f);
                self(self, a, b, m, splits - 1), self(self, m, b, c, splits - 1);
            }
        };
        auto emit_quad = [&](const UprightQuad& q) {
            room(4);
            const auto base = static_cast<std::uint32_t>(vtx.Size) - cmds.back().VtxOffset;
            for (auto [x, y, u, v] : {std::array{q.p0.x, q.p0.y, q.uv0.x, q.uv0.y}, std::array{q.p1.x, q.p0.y, q.uv1.x, q.uv0.y},
                                      std::array{q.p1.x, q.p1.y, q.uv1.x, q.uv1.y}, std::array{q.p0.x, q.p1.y, q.uv0.x, q.uv1.y}}) {
                ImDrawVert vert;
                vert.pos = ImVec2(x, y), vert.uv = ImVec2(u, v), vert.col = q.col;
                vtx.push_back(vert);
            }
            for (std::uint32_t k : {0u, 1u, 2u, 0u, 2u, 3u}) idx.push_back(static_cast<ImDrawIdx>(base + k));
            cmds.back().ElemCount += 6;
        };
        const unsigned end = std::min<unsigned>(src.IdxOffset + src.ElemCount, static_cast<unsigned>(list.IdxBuffer.Size));
        auto load = [&](unsigned at, std::size_t (&s)[3], ImDrawVert (&tri)[3]) {
            for (int k = 0; k < 3; ++k) {
                s[k] = std::size_t(src.VtxOffset) + list.IdxBuffer[static_cast<int>(at) + k];
                if (s[k] >= static_cast<std::size_t>(list.VtxBuffer.Size)) return false;
                tri[k] = list.VtxBuffer[static_cast<int>(s[k])];
            }
            return finite(tri[0].pos) && finite(tri[1].pos) && finite(tri[2].pos);
        };
        for (unsigned i = src.IdxOffset; i + 3 <= end; i += 3) {
            std::size_t s[3];
            ImDrawVert tri[3];
            if (!load(i, s, tri)) continue;
            auto all = [&](auto pred) { return pred(tri[0].pos) && pred(tri[1].pos) && pred(tri[2].pos); };
            if (all([&](ImVec2 p) { return p.x < r.x; }) || all([&](ImVec2 p) { return p.x > r.z; }) ||
                all([&](ImVec2 p) { return p.y < r.y; }) || all([&](ImVec2 p) { return p.y > r.w; }))
                continue;
            room(0);
            const bool kept =
                all([&](ImVec2 p) { return p.x >= keep.x && p.x <= keep.z && p.y >= keep.y && p.y <= keep.w; });
            if (kept && rasteriser_safe(tri[0], tri[1], tri[2], texels)) {
                for (std::size_t k : s) emit_source(k);
                cmds.back().ElemCount += 3;
                continue;
            }
            // A quad is copied, never rasterised: kept as it is, or cut as a
            // rectangle.
            std::size_t s2[3];
            ImDrawVert tri2[3];
            if (i + 6 <= end && load(i + 3, s2, tri2)) {
                if (auto q = upright_quad(tri, tri2)) {
                    i += 3;
                    if (kept) {
                        room(6);
                        for (std::size_t k : s) emit_source(k);
                        for (std::size_t k : s2) emit_source(k);
                        cmds.back().ElemCount += 6;
                    } else if (cut_quad(*q, r, texels)) {
                        emit_quad(*q);
                    }
                    continue;
                }
            }
            if (kept) {
                emit_safe(emit_safe, tri[0], tri[1], tri[2], kMaxSplits);
                continue;
            }
            std::array<ImDrawVert, 9> poly;
            const int n = clip_triangle(tri, r, poly);
            for (int k = 1; k + 1 < n; ++k)
                emit_safe(emit_safe, poly[0], poly[static_cast<std::size_t>(k)], poly[static_cast<std::size_t>(k) + 1],
                          kMaxSplits);
        }
        if (cmds.back().ElemCount == 0) cmds.pop_back();
    }
    list.VtxBuffer.swap(vtx);
    list.IdxBuffer.swap(idx);
    list.CmdBuffer.swap(cmds);
}

namespace {

// A copy's size in texels.
ImVec2 level_size(ImVec2 atlas, int level) {
    const int shift = std::clamp(level, 0, 30);
    return {std::max(1.0f, std::floor(atlas.x / float(1 << shift))), std::max(1.0f, std::floor(atlas.y / float(1 << shift)))};
}

// SDL draws an upright quad of one colour as a copy of a rectangle of whole
// texels, truncating its texture coordinates: a glyph lying at fractions of
// a copy's texels would lose up to a texel at its sides. The triangle's
// corners move out to the whole texels around it, its positions with them,
// so the picture stays where it was and nothing is cut.
void snap_to_texels(ImDrawList& list, const ImVector<ImDrawVert>& before, const ImDrawCmd& cmd, unsigned first,
                    ImVec2 texels, std::vector<bool>& done) {
    // The corners as they were: a corner two triangles share moves once.
    const ImDrawVert* v[3];
    for (int k = 0; k < 3; ++k)
        v[k] = &before[static_cast<int>(cmd.VtxOffset + list.IdxBuffer[static_cast<int>(first) + k])];
    ImVec2 pmin = v[0]->pos, pmax = v[0]->pos, tmin = v[0]->uv, tmax = v[0]->uv;
    for (const ImDrawVert* x : v) {
        pmin = ImVec2(std::min(pmin.x, x->pos.x), std::min(pmin.y, x->pos.y));
        pmax = ImVec2(std::max(pmax.x, x->pos.x), std::max(pmax.y, x->pos.y));
        tmin = ImVec2(std::min(tmin.x, x->uv.x), std::min(tmin.y, x->uv.y));
        tmax = ImVec2(std::max(tmax.x, x->uv.x), std::max(tmax.y, x->uv.y));
    }
    // Only upright rectangles whose texture runs with their positions.
    for (const ImDrawVert* x : v) {
        const bool left = x->pos.x == pmin.x, top = x->pos.y == pmin.y;
        if ((left ? x->uv.x != tmin.x : x->uv.x != tmax.x) || (top ? x->uv.y != tmin.y : x->uv.y != tmax.y)) return;
        if ((x->pos.x != pmin.x && x->pos.x != pmax.x) || (x->pos.y != pmin.y && x->pos.y != pmax.y)) return;
    }
    if (tmax.x <= tmin.x || tmax.y <= tmin.y) return;
    const float kx = (pmax.x - pmin.x) / (tmax.x - tmin.x), ky = (pmax.y - pmin.y) / (tmax.y - tmin.y);
    for (int k = 0; k < 3; ++k) {
        const auto index = static_cast<std::size_t>(cmd.VtxOffset + list.IdxBuffer[static_cast<int>(first) + k]);
        if (index >= done.size() || done[index]) continue;
        done[index] = true;
        const ImDrawVert& x = *v[k];
        const float u = whole_texel(x.uv.x, texels.x, x.pos.x == pmin.x), t = whole_texel(x.uv.y, texels.y, x.pos.y == pmin.y);
        ImDrawVert& out = list.VtxBuffer[static_cast<int>(index)];
        out.pos = ImVec2(x.pos.x + (u - x.uv.x) * kx, x.pos.y + (t - x.uv.y) * ky);
        out.uv = ImVec2(u, t);
    }
}

}  // namespace

int filtered_level(float scale, int levels) {
    // Nearest sampling keeps every texel of a copy drawn larger than it is
    // (blocky, but whole) and drops strokes of one drawn smaller, so a copy
    // serves from about its size to nearly twice it: the full atlas down to
    // 0.92, the half-size copy down to 0.48, then the quarter.
    const int level = !(scale > 0) || scale >= 0.92f ? 0 : scale >= 0.48f ? 1 : 2;
    return std::min(level, levels);
}

std::vector<DecodedImage> filtered_atlas_levels(const DecodedImage& atlas) {
    std::vector<DecodedImage> out;
    out.reserve(kFilteredLevels);
    const DecodedImage* level = &atlas;
    for (int l = 1; l <= kFilteredLevels; ++l) {
        const ImVec2 size = level_size(ImVec2(float(atlas.width), float(atlas.height)), l);
        out.push_back(scale_image_down(*level, std::uint32_t(size.x), std::uint32_t(size.y)));
        level = &out.back();
    }
    return out;
}

void use_filtered_atlas(ImDrawList& list, ImTextureID atlas, std::span<const ImTextureID> levels, ImVec2 atlas_size) {
    if (levels.empty() || atlas_size.x <= 0 || atlas_size.y <= 0) return;
    std::vector<bool> done(static_cast<std::size_t>(list.VtxBuffer.Size), false);
    std::optional<ImVector<ImDrawVert>> before;  // taken when the first triangle moves
    ImVector<ImDrawCmd> cmds;
    cmds.reserve(list.CmdBuffer.Size);
    for (const ImDrawCmd& src : list.CmdBuffer) {
        if (src.UserCallback || src.TextureId != atlas) {
            cmds.push_back(src);
            continue;
        }
        int current = -1;
        for (unsigned i = src.IdxOffset; i + 3 <= src.IdxOffset + src.ElemCount; i += 3) {
            const ImDrawVert* v[3];
            for (int k = 0; k < 3; ++k)
                v[k] = &list.VtxBuffer[static_cast<int>(src.VtxOffset + list.IdxBuffer[static_cast<int>(i) + k])];
            const float pos_area = std::fabs((v[1]->pos.x - v[0]->pos.x) * (v[2]->pos.y - v[0]->pos.y) -
                                             (v[2]->pos.x - v[0]->pos.x) * (v[1]->pos.y - v[0]->pos.y));
            const float uv_area = std::fabs((v[1]->uv.x - v[0]->uv.x) * (v[2]->uv.y - v[0]->uv.y) -
                                            (v[2]->uv.x - v[0]->uv.x) * (v[1]->uv.y - v[0]->uv.y)) *
                                  atlas_size.x * atlas_size.y;
            // Fills sample the atlas's white texel (no area): the full atlas.
            const int level = uv_area > 1e-3f ? filtered_level(std::sqrt(pos_area / uv_area), static_cast<int>(levels.size())) : 0;
            if (level > 0) {
                if (!before) before = list.VtxBuffer;
                snap_to_texels(list, *before, src, i, level_size(atlas_size, level), done);
            }
            if (level != current) {
                ImDrawCmd c = src;
                c.IdxOffset = i;
                c.ElemCount = 0;
                c.TextureId = level == 0 ? atlas : levels[static_cast<std::size_t>(level - 1)];
                cmds.push_back(c);
                current = level;
            }
            cmds.back().ElemCount += 3;
        }
    }
    list.CmdBuffer.swap(cmds);
}

void clip_draw_data(ImDrawData& data, float margin, const TextureTexels& texels) {
    const ImVec4 bounds(data.DisplayPos.x, data.DisplayPos.y, data.DisplayPos.x + data.DisplaySize.x,
                        data.DisplayPos.y + data.DisplaySize.y);
    data.TotalVtxCount = data.TotalIdxCount = 0;
    for (int n = 0; n < data.CmdListsCount; ++n) {
        clip_draw_list(*data.CmdLists[n], bounds, margin, texels);
        data.TotalVtxCount += data.CmdLists[n]->VtxBuffer.Size;
        data.TotalIdxCount += data.CmdLists[n]->IdxBuffer.Size;
    }
}

}  // namespace nv::kit
