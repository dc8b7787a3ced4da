// ScreenBounds: the window rectangle a few points cover once projected, for redrawing and showing
// only the part of a frame that moved. The points are corners of shapes known to enclose what is
// drawn (a ring's prism, a weight's cube), so the rectangle encloses every pixel drawn from them.
// Plain values and arithmetic in double; no GL. Matrices are column-major, as OpenGL keeps them.
#pragma once

// A rectangle of whole pixels from the lower left: x0 <= x < x1, y0 <= y < y1.
struct PixelRect {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;

    bool      empty() const { return x0 >= x1 || y0 >= y1; }
    long long area() const { return empty() ? 0 : static_cast<long long>(x1 - x0) * (y1 - y0); }
    PixelRect united(const PixelRect& other) const; // the smallest rectangle holding both
    PixelRect within(const PixelRect& bounds) const;
    bool      operator==(const PixelRect&) const = default;
};

// What changed in a frame: one or two rectangles (the chain's and the overlay's, kept apart where
// they do not meet, so that a corner's text does not stretch one rectangle across the frame).
struct PixelRegion {
    PixelRect parts[2];
    int       count = 0;

    void      add(const PixelRect& r); // merged with a part it meets; nothing when r is empty
    long long area() const { return parts[0].area() + (count > 1 ? parts[1].area() : 0); }
    PixelRect bounds() const { return count > 1 ? parts[0].united(parts[1]) : parts[0]; }
    bool      operator==(const PixelRegion& other) const {
             return count == other.count && parts[0] == other.parts[0] &&
                    (count < 2 || parts[1] == other.parts[1]);
    }
};

struct Matrix4 {
    double m[16]; // column-major

    static Matrix4 identity();
    static Matrix4 fromFloats(const float m[16]);
    Matrix4        operator*(const Matrix4& right) const;
    // This matrix followed by a turn of `degrees` about the unit axis (x, y, z), as glRotate.
    Matrix4 rotated(double degrees, double x, double y, double z) const;
};

class ScreenBounds {
public:
    // clipFromObject: projection x modelview; viewport as glGetIntegerv gives it.
    ScreenBounds(const Matrix4& clipFromObject, const int viewport[4]);

    // Points in the frame `objectFrame` maps into the one given at construction.
    void setFrame(const Matrix4& objectFrame);
    void add(double x, double y, double z);
    // The eight corners of the box centre +- half.
    void addBox(double cx, double cy, double cz, double hx, double hy, double hz);

    // False once a point lay on or behind the plane of the eye, where a projection bounds nothing.
    bool bounded() const { return finite; }
    // The pixels whose centres lie within `margin` pixels of the points' bounding rectangle,
    // clipped to the viewport; empty when no point was added. Only when bounded().
    PixelRect rect(int margin) const;

private:
    Matrix4 base, current;
    double  vx, vy, vw, vh;
    double  minX = 0, minY = 0, maxX = 0, maxY = 0;
    int     count  = 0;
    bool    finite = true;
};
