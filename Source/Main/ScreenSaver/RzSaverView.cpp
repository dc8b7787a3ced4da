// RzSaverView: the saver view's life cycle (create, resize, draw, start, animate, stop) and its
// stored settings. The configuration sheet is in RzSaverViewSheet.cpp.
#include "RzSaverView.h"

#include "Bundle.h"
#include "Diagnostics.h"
#include "DisplayScale.h"
#include "GLSurface.h"
#include "GlutFont.h"
#include "GraphicsContext.h"
#include "HostSurface.h"
#include "OpenGLView.h"
#include "RzModel.h"
#include "RzSettingsStore.h"
#include "RzStartOffset.h"
#include "RzView.h"
#include "SaverPlugin.h"
#include "ScreenSaverDefaults.h"

#include <GL/gl.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace {
// Any object of this module: its address tells which bundle holds the class.
const char moduleAnchor = 0;
} // namespace

RzSaverView::RzSaverView(HostSurface& surface, const ScreenSaverDefaults* overrides)
    : ScreenSaverView(surface), overrides_(overrides) {}

RzSaverView::~RzSaverView() {
    RzSaverView::stopAnimation();
    releaseSheet();
}

const Bundle& RzSaverView::classBundle() {
    static const Bundle bundle = [] {
        std::string error;
        Bundle      found = Bundle::containing(&moduleAnchor, &error);
        if (!error.empty()) diagnostics::report(error);
        return found;
    }();
    return bundle;
}

ScreenSaverDefaults RzSaverView::moduleDefaults() {
    return ScreenSaverDefaults::defaultsForModuleWithName(classBundle().bundleIdentifier());
}

ScreenSaverDefaults RzSaverView::settingsStore() const {
    return usesStoredDefaults_ ? moduleDefaults() : ScreenSaverDefaults::inMemory();
}

ScreenSaverView* RzSaverView::initWithFrame(const Rect& frame, bool isPreview) {
    if (overrides_) {
        const auto isInteger = [this](const char* key, long value) {
            const auto found = overrides_->objectForKey(key);
            return found && found->type == ScreenSaverDefaults::Value::Type::Integer &&
                   found->integer == value;
        };
        usesStoredDefaults_  = !isInteger(SaverStoredSettingsKey, 0);
        showsDrawnFrameRate_ = isInteger(SaverFrameRateKey, 1);
        const auto seed      = overrides_->objectForKey(SaverStartSeedKey);
        if (seed && seed->type == ScreenSaverDefaults::Value::Type::Integer && seed->integer >= 0 &&
            seed->integer <= 0xffffffffL)
            startSeed_ = static_cast<std::uint32_t>(seed->integer);
    }
    defaults_ = std::make_unique<ScreenSaverDefaults>(settingsStore());
    ScreenSaverView::initWithFrame(frame, isPreview);
    isConfiguring_ = false;
    if (hasStoredRzSettings(*defaults_)) {
        readRzDefaults(*defaults_);
    } else {
        settings_.useDefaults = 1;
        restoreDefaults(nullptr);
        stored_ = settings_;
    }
    if (overrides_) readRzOverrides(*overrides_);
    overrides_ = nullptr;

    const AttributeList attributes = pixelFormatAttributes(settings_);
    std::string         reason;
    // Smooth edges: polygon smoothing alone changes nothing on most drivers, so the window is
    // multisampled too where the display offers it in hardware (in software, four samples cost
    // the scene several times its processor time).
    const auto format = OpenGLPixelFormat::create(surface(), attributes.data(), &reason,
                                                  settings_.antialias ? Multisampling::IfAccelerated
                                                                      : Multisampling::Off);
    if (!format) {
        diagnostics::reportf("no OpenGL surface: %s", reason.c_str());
        return this;
    }
    auto glView = OpenGLView::create(surface(), ZeroRect, *format, &reason);
    if (!glView) {
        diagnostics::reportf("no OpenGL surface: %s", reason.c_str());
        return this;
    }
    // A foreign window's visual may lack the accumulation buffer; nothing draws with it, and
    // hosts that show a saver's stderr on screen must not show that on every run.
    _view = static_cast<OpenGLView*>(addSubview(std::move(glView)));
    return this;
}

void RzSaverView::setFrameSize(const Size& size) {
    ScreenSaverView::setFrameSize(size);
    if (!_view) return;
    _view->setFrameSize(size);
    // A running scene took its viewport from the frame at startAnimation: fit it to the new one,
    // truncated the same way.
    if (view && _view->makeCurrentContext()) {
        const Rect& f = _view->frame();
        view->reshape(static_cast<long>(static_cast<float>(f.origin.x)),
                      static_cast<long>(static_cast<float>(f.origin.y)),
                      static_cast<long>(static_cast<float>(f.size.width)),
                      static_cast<long>(static_cast<float>(f.size.height)));
        // A Wayland output's new scale comes with its new size.
        if (surface().kind() == HostSurface::Kind::Wayland)
            view->overlayText().setScale(surface().scale());
    }
}

void RzSaverView::drawRect(const Rect& rect) {
    GraphicsContext context(surface());
    context.setColor(Color::black());
    context.fillRect(rect);
    if (_view) {
        _view->showWholeNextFrame(); // what was shown is gone
        // While the sheet has stopped the frames: the last frame again (the model is not
        // stepped), drawn whole.
        if (isConfiguring_ && model && view && _view->makeCurrentContext()) {
            view->setBuffersHoldLastFrame(false);
            view->draw();
            _view->flushBuffer();
        }
        return;
    }

    // Wrapped and, in small windows, smaller, so that it is read whole in any window.
    const std::string text = classBundle().localizedStringForKey("openglerror", "", "Localizable");
    TextAttributes    attributes{systemFontName(), Color::white(), TextAlignment::Center};
    const Rect&       f = frame();
    const double margin = std::floor(std::min(12.0, 0.05 * std::min(f.size.width, f.size.height)));
    context.drawTextFitted(
        text, makeRect(margin, margin, f.size.width - 2 * margin, f.size.height - 2 * margin),
        attributes);
}

void RzSaverView::startAnimation() {
    ScreenSaverView::startAnimation();
    if (isConfiguring_ || !_view || model) return;

    if (!_view->makeCurrentContext()) {
        diagnostics::report("cannot make the OpenGL context current");
        return;
    }
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    _view->flushBuffer(); // black while the model is built

    const Rect& f      = _view->frame();
    const float x      = static_cast<float>(f.origin.x);
    const float y      = static_cast<float>(f.origin.y);
    const float width  = static_cast<float>(f.size.width);
    const float height = static_cast<float>(f.size.height);
    model              = std::make_unique<RzModel>(&settings_);
    if (startSeed_) offsetStartAngles(*model, *startSeed_);
    view = std::make_unique<RzView>(static_cast<long>(x), static_cast<long>(y),
                                    static_cast<long>(width), static_cast<long>(height),
                                    model.get(), &settings_);
    view->setShowsDrawnFrameRate(showsDrawnFrameRate_);
    // The overlay's GLUT glyphs are read from GLUT's font record; GLUT itself is started only
    // where that record cannot be read, on the display we draw on, the first time the overlay is
    // drawn.
    if (Display* display = surface().display()) {
        if (overlayScale_ == 0) {
            std::string warning;
            overlayScale_ = DisplayScale::of(display, &warning);
            if (!warning.empty()) diagnostics::report(warning);
        }
        view->overlayText().setScale(overlayScale_);
        view->overlayText().setGlutStarter([name = std::string(DisplayString(display))] {
            return GlutFont::initialize(name.c_str());
        });
    } else if (surface().kind() == HostSurface::Kind::Wayland) {
        // No X display to start GLUT on: GLUT's glyphs from its font record at scale 1, Pango's
        // above, at the output's buffer scale.
        view->overlayText().setScale(surface().scale());
    }
    _view->flushBuffer();
}

void RzSaverView::animateOneFrame() {
    if (isConfiguring_ || !_view || !model || !view) return;
    if (!_view->makeCurrentContext()) return;
    view->setBuffersHoldLastFrame(_view->keepsBackBuffer());
    model->update();
    view->draw();
    // Only what the frame changed is shown where the surface can show part of it.
    const PixelRegion& region = view->changedRegion();
    SurfaceRect        changed[2];
    for (int i = 0; i < region.count; ++i) {
        const PixelRect& r = region.parts[i];
        changed[i]         = SurfaceRect{r.x0, r.y0, r.x1 - r.x0, r.y1 - r.y0};
    }
    _view->flushBuffer(changed, region.count);
}

void RzSaverView::stopAnimation() {
    ScreenSaverView::stopAnimation();
    if (!_view) return;
    _view->makeCurrentContext();
    model.reset();
    view.reset();
}

bool RzSaverView::hasConfigureSheet() const {
    return _view != nullptr;
}

void RzSaverView::readRzDefaults(const ScreenSaverDefaults& defaults) {
    readRzSettings(defaults, settings_);
    stored_ = settings_;
}

void RzSaverView::readRzOverrides(const ScreenSaverDefaults& overrides) {
    ::readRzOverrides(overrides, settings_);
}

bool RzSaverView::writeRzDefaults() {
    if (!defaults_) defaults_ = std::make_unique<ScreenSaverDefaults>(settingsStore());
    // The stored record with the user's edits: overrides the user left alone stay run-only.
    RzSaverSettings record = stored_;
    for (const RzFieldRow& b : rzFieldTable())
        if (edited_ & rzBit(b.field)) rzSetField(record, b.field, rzFieldValue(settings_, b.field));
    record.useDefaults = settings_.useDefaults;

    // A copy, so that a failed save leaves nothing pending for a later one.
    ScreenSaverDefaults pending = *defaults_;
    writeRzSettings(pending, record, edited_ | rzBit(RzField::useDefaults));
    if (!pending.synchronize()) {
        saveError_ = pending.lastError();
        return false;
    }
    *defaults_ = std::move(pending);
    stored_    = record;
    edited_    = 0;
    saveError_.clear();
    return true;
}

void RzSaverView::restoreDefaults(Control*) {
    applyBuiltInDefaults(settings_);
    if (isConfiguring_) edited_ |= rzAllFields & ~rzBit(RzField::useDefaults);
    setDialogValue();
}
