// OffscreenRender: builds a model and a scene view for a settings record on an off-screen GL
// surface and draws frames on the virtual clock (frame f reads f / 30 s), for the pixel tests and
// the render benchmarks. It owns its X connection, surface, model and view (destroyed in the
// reverse order, with the context current) and copies the settings record it was given.
// Header-only so the benchmarks can use it without the test targets.
#pragma once

#include "../../Source/Main/ScreenSaver/RzPixelFormat.h"   // the pixel format the saver asks for
#include "../../Source/Main/ScreenSaver/RzSaverSettings.h" // the saver's record and its defaults
#include "../Support/TestDisplay.h"
#include "Clock.h"
#include "GLSurface.h"
#include "GlutFont.h"
#include "PngWriter.h"
#include "RzModel.h"
#include "RzView.h"

#include <GL/gl.h>

#include <memory>
#include <string>
#include <vector>

class OffscreenRender {
public:
    // Null with *reason when there is no display or no GL config. The attribute list is the
    // saver's own: double buffer, depth 8, minimum policy, alpha 8 with `interior`, accumulation
    // 8 with `antialias`.
    // With `inWindow` the surface is a mapped top-level window instead (the frame is still read
    // from its back buffer, before any swap); with `foreignWindow` too, a window made with the
    // screen's default visual and handed over as a daemon hands over its window, so the visual
    // decides the buffers (on Xvfb it has a stencil buffer, which the saver never asks for).
    // Without `startGlut` GLUT is left as it is, so an overlay at scale 1 draws GLUT's glyphs only
    // if the process has started GLUT already.
    static std::unique_ptr<OffscreenRender> create(const RzSaverSettings& settings, int width,
                                                   int height, std::string* reason,
                                                   bool inWindow = false, bool startGlut = true,
                                                   bool foreignWindow = false) {
        std::unique_ptr<OffscreenRender> r(new OffscreenRender(settings));
        r->display_ = sharedDisplay();
        if (!r->display_) {
            if (reason) *reason = "no X display";
            return nullptr;
        }
        const RzPixelFormatList attributes = rzPixelFormatAttributes(settings); // as the saver asks
        if (inWindow && foreignWindow) {
            Display* d = r->display_;
            r->foreign_ =
                XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, static_cast<unsigned>(width),
                                    static_cast<unsigned>(height), 0, 0, 0);
            XMapWindow(d, r->foreign_);
            XSync(d, False);
            r->surface_ = GLSurface::createForWindow(d, r->foreign_, attributes.data(), reason);
            if (r->surface_) r->surface_->resize(width, height);
        } else {
            r->surface_ =
                inWindow
                    ? GLSurface::createChildWindow(r->display_, DefaultRootWindow(r->display_), 0,
                                                   0, width, height, attributes.data(), reason)
                    : GLSurface::createOffscreen(r->display_, width, height, attributes.data(),
                                                 reason);
        }
        if (!r->surface_ || !r->surface_->makeCurrent()) return nullptr;
        if (startGlut && !GlutFont::initialize(DisplayString(r->display_), reason)) return nullptr;
        r->previousClock_  = setClockSource(&OffscreenRender::virtualTime);
        r->clockInstalled_ = true;
        frame()            = 0;
        r->build();
        return r;
    }

    ~OffscreenRender() {
        if (surface_) surface_->makeCurrent();
        view_.reset();
        model_.reset();
        if (clockInstalled_) setClockSource(previousClock_);
        surface_.reset();
        if (foreign_) {
            XDestroyWindow(display_, foreign_);
            XSync(display_, False);
        }
    }

    // One X connection for the whole process, never closed (see testsupport::sharedDisplay).
    static Display* sharedDisplay() { return testsupport::sharedDisplay(); }

    OffscreenRender(const OffscreenRender&)            = delete;
    OffscreenRender& operator=(const OffscreenRender&) = delete;

    // Draws `count` more frames, each: clock at f / 30, model update, view draw, swap. The last
    // one is left unswapped in the back buffer for pixels().
    void drawFrames(int count) {
        surface_->makeCurrent();
        for (int i = 0; i < count; ++i) {
            if (i > 0) surface_->flush();
            frame() = frames_++;
            model_->update();
            view_->draw();
        }
        glFinish();
    }

    // Draws the current frame again without advancing the clock (the model stays where it is),
    // so two pictures differ only by the settings changed in between.
    void redraw() {
        surface_->makeCurrent();
        model_->update();
        view_->draw();
        glFinish();
    }

    // Rebuilds model and view (after a change of construction-time settings); the clock restarts.
    void rebuild() {
        surface_->makeCurrent();
        view_.reset();
        model_.reset();
        frames_ = 0;
        frame() = 0;
        build();
    }

    std::vector<unsigned char> pixels() const {
        surface_->makeCurrent();
        return surface_->readPixels();
    }
    // The depth buffer, bottom row first, each value scaled to the full range of 32 bits.
    std::vector<GLuint> depths() const {
        surface_->makeCurrent();
        std::vector<GLuint> values(static_cast<std::size_t>(width()) * height());
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glReadPixels(0, 0, width(), height(), GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, values.data());
        return values;
    }
    bool writePng(const std::string& path, std::string* error = nullptr) const {
        const std::vector<unsigned char> rgba = pixels();
        return ::writePng(path, rgba.data(), surface_->width(), surface_->height(), 4,
                          PngRowOrder::BottomUp, error);
    }

    RzSaverSettings& settings() { return settings_; } // live: per-frame fields act at once
    RzView&          view() { return *view_; }
    RzModel&         model() { return *model_; }
    GLSurface&       surface() { return *surface_; }
    int              width() const { return surface_->width(); }
    int              height() const { return surface_->height(); }

private:
    explicit OffscreenRender(const RzSaverSettings& settings) : settings_(settings) {}

    void build() {
        model_ = std::make_unique<RzModel>(static_cast<RzModelSettings*>(&settings_));
        view_  = std::make_unique<RzView>(0, 0, surface_->width(), surface_->height(), model_.get(),
                                         static_cast<RzViewSettings*>(&settings_));
    }

    static int& frame() {
        static int f = 0;
        return f;
    }
    static double virtualTime() { return frame() / 30.0; }

    RzSaverSettings            settings_;
    Display*                   display_ = nullptr; // the shared connection
    Window                     foreign_ = 0;       // made here for a foreign-window surface
    std::unique_ptr<GLSurface> surface_;
    std::unique_ptr<RzModel>   model_;
    std::unique_ptr<RzView>    view_;
    ClockSource                previousClock_  = nullptr;
    bool                       clockInstalled_ = false;
    int                        frames_         = 0;
};
