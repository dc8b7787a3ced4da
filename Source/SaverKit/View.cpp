// View and ScreenSaverView: frames, subviews and the base life-cycle flags.
#include "ScreenSaverView.h"

#include <cmath>

namespace {
// Keeps frame sizes finite and non-negative, destroys subviews in reverse order of adding, and
// supplies the defaults a saver inherits: two life-cycle flags, empty drawing and no configure
// sheet.
double sane(double length) {
    return std::isfinite(length) && length > 0.0 ? length : 0.0;
}
} // namespace

View::~View() {
    // Last added first, like a stack of windows.
    while (!subviews_.empty())
        subviews_.pop_back();
}

void View::setFrameSize(const Size& size) {
    frame_.size = Size{sane(size.width), sane(size.height)};
}

View* View::addSubview(std::unique_ptr<View> subview) {
    subviews_.push_back(std::move(subview));
    return subviews_.back().get();
}

ScreenSaverView::~ScreenSaverView() = default;

ScreenSaverView* ScreenSaverView::initWithFrame(const Rect& frame, bool isPreview) {
    setFrame(Rect{frame.origin, Size{}});
    // The qualified call skips a subclass's setFrameSize, which would otherwise run before that
    // subclass has finished its own set-up. The size still goes through sane().
    View::setFrameSize(frame.size);
    isPreview_ = isPreview;
    return this;
}

void ScreenSaverView::drawRect(const Rect&) {}
void ScreenSaverView::startAnimation() {
    isAnimating_ = true;
}
void ScreenSaverView::stopAnimation() {
    isAnimating_ = false;
}
void ScreenSaverView::animateOneFrame() {}
bool ScreenSaverView::hasConfigureSheet() const {
    return false;
}
SheetWindow* ScreenSaverView::configureSheet() {
    return nullptr;
}
