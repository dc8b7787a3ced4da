// MeshRecorder: a MeshEmitter that keeps what a mesh builder emits, strip by strip, and measures
// it — extents, the winding of every face against its vertex normals, normal lengths — so tests
// judge meshes by their shape rather than by repeating the builders' arithmetic.
#pragma once

#include "MeshEmitter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <vector>

class MeshRecorder final : public MeshEmitter {
public:
    using Vec3 = std::array<float, 3>;
    struct Vertex {
        Vec3 normal;
        Vec3 position;
    };
    struct Strip {
        GLenum              mode;
        std::vector<Vertex> vertices;
    };
    struct Extent {
        Vec3  min{}, max{};
        float minRadiusAboutY = 0, maxRadiusAboutY = 0; // distance from the y axis
        float minRadiusAboutX = 0, maxRadiusAboutX = 0; // distance from the x axis
        float minTubeDistance = 0, maxTubeDistance = 0; // from the circle of radius R in x-y
    };
    struct Winding {
        int front = 0, back = 0; // faces whose geometric normal agrees / disagrees with the normals
    };

    std::vector<Strip> strips;
    int                protocolErrors = 0; // vertex without a fresh normal, calls outside a strip

    void begin(GLenum mode) override {
        if (open) ++protocolErrors;
        strips.push_back({mode, {}});
        open = true;
    }
    void normal(float x, float y, float z) override {
        if (!open) ++protocolErrors;
        pending   = {x, y, z};
        hasNormal = true;
    }
    void vertex(float x, float y, float z) override {
        if (!open || !hasNormal) ++protocolErrors;
        if (open) strips.back().vertices.push_back({pending, {x, y, z}});
        hasNormal = false;
    }
    void end() override {
        if (!open) ++protocolErrors;
        open = false;
    }

    Extent extent(float ringRadius = 0) const { return extentOf(strips, ringRadius); }

    static Extent extentOf(const std::vector<Strip>& strips, float ringRadius) {
        constexpr float big = std::numeric_limits<float>::max();
        Extent          e;
        e.min             = {big, big, big};
        e.max             = {-big, -big, -big};
        e.minRadiusAboutY = e.minRadiusAboutX = e.minTubeDistance = big;
        for (const Strip& s : strips)
            for (const Vertex& v : s.vertices) {
                const Vec3& p = v.position;
                for (int c = 0; c < 3; ++c) {
                    e.min[c] = std::min(e.min[c], p[c]);
                    e.max[c] = std::max(e.max[c], p[c]);
                }
                const float ry = std::hypot(p[0], p[2]), rx = std::hypot(p[1], p[2]);
                const float tube  = std::hypot(std::hypot(p[0], p[1]) - ringRadius, p[2]);
                e.minRadiusAboutY = std::min(e.minRadiusAboutY, ry);
                e.maxRadiusAboutY = std::max(e.maxRadiusAboutY, ry);
                e.minRadiusAboutX = std::min(e.minRadiusAboutX, rx);
                e.maxRadiusAboutX = std::max(e.maxRadiusAboutX, rx);
                e.minTubeDistance = std::min(e.minTubeDistance, tube);
                e.maxTubeDistance = std::max(e.maxTubeDistance, tube);
            }
        return e;
    }

    // The faces of a strip as GL assembles them, each in its front-facing (counter-clockwise)
    // order: quad q of a quad strip is 2q, 2q+1, 2q+3, 2q+2; odd triangles of a triangle strip
    // swap their first two vertices.
    static std::vector<std::array<const Vertex*, 4>> faces(const Strip& s) {
        std::vector<std::array<const Vertex*, 4>> out;
        const auto&                               v = s.vertices;
        if (s.mode == GL_QUAD_STRIP) {
            for (std::size_t q = 0; q + 3 < v.size(); q += 2)
                out.push_back({&v[q], &v[q + 1], &v[q + 3], &v[q + 2]});
        } else if (s.mode == GL_TRIANGLE_STRIP) {
            for (std::size_t t = 0; t + 2 < v.size(); ++t) {
                if (t % 2 == 0)
                    out.push_back({&v[t], &v[t + 1], &v[t + 2], nullptr});
                else
                    out.push_back({&v[t + 1], &v[t], &v[t + 2], nullptr});
            }
        }
        return out;
    }

    // Geometric normal of face `index` of a strip (Newell's method; not normalised).
    static Vec3 faceNormal(const Strip& s, std::size_t index) { return newell(faces(s).at(index)); }

    static Vec3 unit(Vec3 v) {
        const float l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        return l > 0 ? Vec3{v[0] / l, v[1] / l, v[2] / l} : v;
    }

    // Every face of non-zero area, judged against the sum of its vertex normals.
    Winding winding() const {
        Winding w;
        for (const Strip& s : strips)
            for (const auto& f : faces(s)) {
                const Vec3  g    = newell(f);
                const float area = std::sqrt(g[0] * g[0] + g[1] * g[1] + g[2] * g[2]);
                if (area < 1e-9f) continue;
                Vec3 n{0, 0, 0};
                for (const Vertex* v : f)
                    if (v)
                        for (int c = 0; c < 3; ++c)
                            n[c] += v->normal[c];
                const float dot = g[0] * n[0] + g[1] * n[1] + g[2] * n[2];
                (dot > 0 ? w.front : w.back) += 1;
            }
        return w;
    }

    int nonUnitNormals(float tolerance) const {
        int count = 0;
        for (const Strip& s : strips)
            for (const Vertex& v : s.vertices) {
                const float l = std::sqrt(v.normal[0] * v.normal[0] + v.normal[1] * v.normal[1] +
                                          v.normal[2] * v.normal[2]);
                if (!(std::fabs(l - 1) <= tolerance)) ++count;
            }
        return count;
    }

private:
    static Vec3 newell(const std::array<const Vertex*, 4>& f) {
        const int n = f[3] ? 4 : 3;
        Vec3      g{0, 0, 0};
        for (int i = 0; i < n; ++i) {
            const Vec3& a = f[i]->position;
            const Vec3& b = f[(i + 1) % n]->position;
            g[0] += (a[1] - b[1]) * (a[2] + b[2]);
            g[1] += (a[2] - b[2]) * (a[0] + b[0]);
            g[2] += (a[0] - b[0]) * (a[1] + b[1]);
        }
        return g;
    }

    Vec3 pending{};
    bool hasNormal = false;
    bool open      = false;
};
