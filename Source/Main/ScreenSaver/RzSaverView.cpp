// RzSaverView: the saver view's life cycle (create, resize, draw, start, animate, stop) and its
// stored settings. The configuration sheet is in RzSaverViewSheet.cpp.
#include "RzSaverView.h"

#include "Bundle.h"
#include "GlutFont.h"
#include "GraphicsContext.h"
#include "HostSurface.h"
#include "OpenGLView.h"
#include "RzModel.h"
#include "RzSettingsStore.h"
#include "RzView.h"
#include "SaverPlugin.h"
#include "ScreenSaverDefaults.h"

#include <GL/gl.h>
#include <X11/Xlib.h>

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
        if (!error.empty()) std::fprintf(stderr, "RzSaver: %s\n", error.c_str());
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
        const auto stored = overrides_->objectForKey(SaverStoredSettingsKey);
        usesStoredDefaults_ =
            !(stored && stored->type == ScreenSaverDefaults::Value::Type::Integer &&
              stored->integer == 0);
    }
    const ScreenSaverDefaults defaults = settingsStore();
    ScreenSaverView::initWithFrame(frame, isPreview);
    isConfiguring_ = false;
    if (hasStoredRzSettings(defaults)) {
        readRzDefaults(defaults);
    } else {
        settings_.useDefaults = 1;
        restoreDefaults(nullptr);
    }
    if (overrides_) readRzOverrides(*overrides_);
    overrides_ = nullptr;

    const AttributeList attributes = pixelFormatAttributes(settings_);
    std::string         reason;
    const auto          format = OpenGLPixelFormat::create(surface(), attributes.data(), &reason);
    if (!format) {
        std::fprintf(stderr, "RzSaver: no OpenGL surface: %s\n", reason.c_str());
        return this;
    }
    auto glView = OpenGLView::create(surface(), ZeroRect, *format, &reason);
    if (!glView) {
        std::fprintf(stderr, "RzSaver: no OpenGL surface: %s\n", reason.c_str());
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
    }
}

void RzSaverView::drawRect(const Rect& rect) {
    GraphicsContext context(surface());
    context.setColor(Color::black());
    context.fillRect(rect);
    if (_view) return;

    const std::string text = classBundle().localizedStringForKey("openglerror", "", "Localizable");
    TextAttributes    attributes{systemFontName(), Color::white(), TextAlignment::Center};
    const Size        s = context.sizeOfText(text, attributes);
    const Rect&       f = frame();
    context.drawText(text,
                     makeRect(std::floor((f.size.width - s.width) * 0.5),
                              std::floor((f.size.height - s.height) * 0.5), s.width, s.height),
                     attributes);
}

void RzSaverView::startAnimation() {
    ScreenSaverView::startAnimation();
    if (isConfiguring_ || !_view || model) return;

    if (!_view->makeCurrentContext()) {
        std::fprintf(stderr, "RzSaver: cannot make the OpenGL context current\n");
        return;
    }
    // The overlay's bitmap font needs GLUT, which needs the display we draw on.
    if (Display* display = surface().display()) GlutFont::initialize(DisplayString(display));
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    _view->flushBuffer(); // black while the model is built

    const Rect& f      = _view->frame();
    const float x      = static_cast<float>(f.origin.x);
    const float y      = static_cast<float>(f.origin.y);
    const float width  = static_cast<float>(f.size.width);
    const float height = static_cast<float>(f.size.height);
    model              = new RzModel(&settings_);
    view = new RzView(static_cast<long>(x), static_cast<long>(y), static_cast<long>(width),
                      static_cast<long>(height), model, &settings_);
    _view->flushBuffer();
}

void RzSaverView::animateOneFrame() {
    if (isConfiguring_ || !_view || !model || !view) return;
    if (!_view->makeCurrentContext()) return;
    model->update();
    view->draw();
    _view->flushBuffer();
}

void RzSaverView::stopAnimation() {
    ScreenSaverView::stopAnimation();
    if (!_view) return;
    _view->makeCurrentContext();
    delete model;
    model = nullptr;
    delete view;
    view = nullptr;
}

bool RzSaverView::hasConfigureSheet() const {
    return _view != nullptr;
}

void RzSaverView::readRzDefaults(const ScreenSaverDefaults& defaults) {
    readRzSettings(defaults, settings_);
}

void RzSaverView::readRzOverrides(const ScreenSaverDefaults& overrides) {
    ::readRzOverrides(overrides, settings_);
}

void RzSaverView::writeRzDefaults() {
    ScreenSaverDefaults defaults = settingsStore();
    writeRzSettings(defaults, settings_);
    defaults.synchronize();
}

void RzSaverView::restoreDefaults(Control*) {
    applyBuiltInDefaults(settings_);
    setDialogValue();
}
