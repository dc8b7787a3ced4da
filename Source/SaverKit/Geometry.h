// Point, Size and Rect: the plain value types of view frames. Coordinates are in pixels with the
// origin at the bottom-left corner of the surface and y growing upward, as a saver's drawing
// code expects; SaverKit flips them where X11 (origin top-left) needs it.
#pragma once

struct Point {
    double x = 0.0;
    double y = 0.0;
};

struct Size {
    double width  = 0.0;
    double height = 0.0;
};

struct Rect {
    Point origin;
    Size  size;
};

inline constexpr Rect ZeroRect{};

inline constexpr Rect makeRect(double x, double y, double width, double height) {
    return Rect{Point{x, y}, Size{width, height}};
}

inline constexpr bool operator==(const Size& a, const Size& b) {
    return a.width == b.width && a.height == b.height;
}
inline constexpr bool operator==(const Point& a, const Point& b) {
    return a.x == b.x && a.y == b.y;
}
inline constexpr bool operator==(const Rect& a, const Rect& b) {
    return a.origin == b.origin && a.size == b.size;
}
