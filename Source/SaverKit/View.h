// View: a rectangle in a saver's view hierarchy. A view owns its subviews (added with
// addSubview, destroyed with it, last added first); it never owns the surface it shows on.
#pragma once

#include "Geometry.h"

#include <memory>
#include <vector>

class View {
public:
    explicit View(const Rect& frame = ZeroRect) : frame_(frame) {}
    virtual ~View();

    View(const View&)            = delete;
    View& operator=(const View&) = delete;

    const Rect& frame() const { return frame_; }

    // Keeps the origin. Negative or non-finite sizes become 0: a frame is never nonsense.
    virtual void setFrameSize(const Size& size);

    // Takes ownership and returns the subview for the caller's convenience.
    View*                                     addSubview(std::unique_ptr<View> subview);
    const std::vector<std::unique_ptr<View>>& subviews() const { return subviews_; }

protected:
    void setFrame(const Rect& frame) { frame_ = frame; }

private:
    Rect                               frame_;
    std::vector<std::unique_ptr<View>> subviews_;
};
