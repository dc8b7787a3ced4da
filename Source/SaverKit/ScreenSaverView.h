// ScreenSaverView: the base class of a saver module's principal view. The host creates the view
// on a HostSurface (see HostSurface.h; the surface must outlive the view), calls
// initWithFrame once, and then drives it from its main thread: setFrameSize on every resize,
// drawRect on exposure, startAnimation, animateOneFrame at its timer's interval, stopAnimation.
// The base keeps the frame, the preview flag and the animating flag; subclasses override the
// calls they need and call the base's versions of startAnimation, stopAnimation and
// setFrameSize.
#pragma once

#include "View.h"

class HostSurface;
class SheetWindow;

class ScreenSaverView : public View {
public:
    explicit ScreenSaverView(HostSurface& surface) : surface_(surface) {}
    ~ScreenSaverView() override;

    // Sets the frame and the preview flag. Returns this (a subclass may return null on failure).
    virtual ScreenSaverView* initWithFrame(const Rect& frame, bool isPreview);

    virtual void drawRect(const Rect& rect); // nothing in the base
    virtual void startAnimation();           // base: marks the view as animating
    virtual void stopAnimation();            // base: marks it as not animating
    virtual void animateOneFrame();          // nothing in the base

    virtual bool         hasConfigureSheet() const; // false in the base
    virtual SheetWindow* configureSheet();          // null in the base; the view keeps ownership

    bool         isPreview() const { return isPreview_; }
    bool         isAnimating() const { return isAnimating_; }
    HostSurface& surface() const { return surface_; }

private:
    HostSurface& surface_;
    bool         isPreview_   = false;
    bool         isAnimating_ = false;
};
