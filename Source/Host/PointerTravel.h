// PointerTravel: when a pointer has moved far enough to mean someone is there. Jitter of a few
// pixels (a desk knocked, an optical mouse on a shiny table) must not end a screen saver; a hand
// on the mouse moves it farther than that. The position where the pointer entered the surface
// is the anchor; leaving and entering again sets a new one. Positions are the surface's own
// (logical) pixels. Plain data, owned by whoever tracks one pointer.
#pragma once

class PointerTravel {
public:
    // Farther than this from the anchor, in logical pixels, is a hand on the mouse.
    static constexpr double threshold = 10.0;

    void enter(double x, double y) {
        anchorX_  = x;
        anchorY_  = y;
        anchored_ = true;
    }
    void leave() { anchored_ = false; }

    // True once the pointer is farther than threshold from where it entered. A motion without
    // an enter before it (the compositor sent none) anchors there.
    bool moved(double x, double y) {
        if (!anchored_) {
            enter(x, y);
            return false;
        }
        const double dx = x - anchorX_, dy = y - anchorY_;
        return dx * dx + dy * dy > threshold * threshold;
    }

private:
    double anchorX_  = 0.0;
    double anchorY_  = 0.0;
    bool   anchored_ = false;
};
