// ScreenBounds: projected bounding rectangles (see ScreenBounds.h).
#include "ScreenBounds.h"

#include <algorithm>
#include <cmath>

// Projects points to window pixels and combines the resulting rectangles. A ScreenBounds keeps its
// construction matrix in base, and setFrame() rebuilds current from it, so successive frames
// replace one another instead of accumulating. add() projects through current and widens a running
// minimum and maximum, which rect() rounds outward and clips. One unusable point clears finite for
// good, so callers check bounded() before trusting rect().
PixelRect PixelRect::united(const PixelRect& other) const {
    // An empty rectangle is skipped because its coordinates, often zeros, would stretch the union
    // towards the window's origin.
    if (empty()) return other;
    if (other.empty()) return *this;
    return {std::min(x0, other.x0), std::min(y0, other.y0), std::max(x1, other.x1),
            std::max(y1, other.y1)};
}

PixelRect PixelRect::within(const PixelRect& bounds) const {
    PixelRect r{std::max(x0, bounds.x0), std::max(y0, bounds.y0), std::min(x1, bounds.x1),
                std::min(y1, bounds.y1)};
    // Disjoint inputs give crossed edges; returning zeros makes such results compare equal.
    return r.empty() ? PixelRect{} : r;
}

void PixelRegion::add(const PixelRect& r) {
    if (r.empty()) return;
    for (int i = 0; i < count; ++i) {
        const PixelRect& p = parts[i];
        // Strict comparisons: spans 0..10 and 10..20 share no pixel, so they do not meet.
        if (r.x0 < p.x1 && p.x0 < r.x1 && r.y0 < p.y1 && p.y0 < r.y1) {
            parts[i] = p.united(r);
            // The grown part may now reach the other; joining them stops area() counting shared
            // pixels twice.
            if (count == 2 && parts[0].x0 < parts[1].x1 && parts[1].x0 < parts[0].x1 &&
                parts[0].y0 < parts[1].y1 && parts[1].y0 < parts[0].y1) {
                parts[0] = parts[0].united(parts[1]);
                count    = 1;
            }
            return;
        }
    }
    if (count < 2) {
        parts[count++] = r;
        return;
    }
    parts[1] = parts[1].united(r); // a third apart: joined to the second
}

Matrix4 Matrix4::identity() {
    return {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
}

Matrix4 Matrix4::fromFloats(const float f[16]) {
    Matrix4 r{};
    for (int i = 0; i < 16; ++i)
        r.m[i] = f[i];
    return r;
}

Matrix4 Matrix4::operator*(const Matrix4& b) const {
    Matrix4 r{};
    for (int col = 0; col < 4; ++col)
        for (int row = 0; row < 4; ++row) {
            double sum = 0;
            for (int k = 0; k < 4; ++k)
                sum += m[k * 4 + row] * b.m[col * 4 + k];
            r.m[col * 4 + row] = sum;
        }
    return r;
}

Matrix4 Matrix4::rotated(double degrees, double x, double y, double z) const {
    const double  a = degrees * std::acos(-1.0) / 180, c = std::cos(a), s = std::sin(a), t = 1 - c;
    // Each row of four is one column. For 90 degrees about z, the first is (0, 1, 0, 0), turning x
    // towards y. A non-unit axis would distort.
    const Matrix4 turn{{t * x * x + c, t * x * y + s * z, t * x * z - s * y, 0, //
                        t * x * y - s * z, t * y * y + c, t * y * z + s * x, 0, //
                        t * x * z + s * y, t * y * z - s * x, t * z * z + c, 0, //
                        0, 0, 0, 1}};
    // Multiplying on the right applies the turn to points before this matrix.
    return *this * turn;
}

ScreenBounds::ScreenBounds(const Matrix4& clipFromObject, const int viewport[4])
    : base(clipFromObject), current(clipFromObject), vx(viewport[0]), vy(viewport[1]),
      vw(viewport[2]), vh(viewport[3]) {}

void ScreenBounds::setFrame(const Matrix4& objectFrame) {
    current = base * objectFrame;
}

void ScreenBounds::add(double x, double y, double z) {
    const double* m  = current.m;
    const double  cx = m[0] * x + m[4] * y + m[8] * z + m[12];
    const double  cy = m[1] * x + m[5] * y + m[9] * z + m[13];
    const double  cw = m[3] * x + m[7] * y + m[11] * z + m[15];
    // Nearer than the near plane is clipped away when drawn, but its projection would be wrong.
    if (!(cw > 1e-9)) {
        finite = false;
        return;
    }
    // With vx 0 and vw 800, cx / cw = 0.5 gives 1.5 * 800 / 2 = 600.
    const double wx = vx + (cx / cw + 1) * vw / 2, wy = vy + (cy / cw + 1) * vh / 2;
    if (!std::isfinite(wx) || !std::isfinite(wy)) {
        finite = false;
        return;
    }
    // The first point seeds the extremes; otherwise their initial zeros would count as a point.
    if (count++ == 0) {
        minX = maxX = wx;
        minY = maxY = wy;
        return;
    }
    minX = std::min(minX, wx);
    maxX = std::max(maxX, wx);
    minY = std::min(minY, wy);
    maxY = std::max(maxY, wy);
}

void ScreenBounds::addBox(double cx, double cy, double cz, double hx, double hy, double hz) {
    // Bits pick the signs: corner 5 is +hx, -hy, +hz.
    for (int corner = 0; corner < 8; ++corner)
        add(cx + (corner & 1 ? hx : -hx), cy + (corner & 2 ? hy : -hy),
            cz + (corner & 4 ? hz : -hz));
}

PixelRect ScreenBounds::rect(int margin) const {
    if (count == 0) return {};
    const PixelRect view{static_cast<int>(vx), static_cast<int>(vy), static_cast<int>(vx + vw),
                         static_cast<int>(vy + vh)};
    // Pixel i has its centre at i + 0.5; clamp before converting, far points stay in range.
    auto            low  = [&](double v) { return std::floor(std::clamp(v - margin, -1e6, 1e6)); };
    auto            high = [&](double v) { return std::ceil(std::clamp(v + margin, -1e6, 1e6)); };
    // With margin 2, 10.3 to 20.6 becomes 8 to 23, the upper edge exclusive.
    const PixelRect r{static_cast<int>(low(minX)), static_cast<int>(low(minY)),
                      static_cast<int>(high(maxX)), static_cast<int>(high(maxY))};
    return r.within(view);
}
