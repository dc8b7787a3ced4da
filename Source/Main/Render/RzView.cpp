// RzView: GL set-up, the frame sequence, the shadow pass and the overlay (see RzView.h).
#include "RzView.h"

#include "Diagnostics.h"
#include "RzModel.h"

#include <GL/freeglut.h>
#include <GL/glu.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>

const float        mat_shininess[1]    = {100};
const float        floor_shininess[1]  = {10};
const float        specular[4]         = {1, 1, 1, 1};
const float        black[4]            = {0, 0, 0, 1};
const float        red[4]              = {0.7f, 0.3f, 0.3f, 1};
const float        green[4]            = {0.3f, 0.7f, 0.3f, 1};
const float        blue[4]             = {0.3f, 0.3f, 0.7f, 1};
const float        red_trans[4]        = {0.7f, 0.3f, 0.3f, 0.6f};
const float        green_trans[4]      = {0.3f, 0.7f, 0.3f, 0.6f};
const float        blue_trans[4]       = {0.3f, 0.3f, 0.7f, 0.6f};
const float        yellow[4]           = {0.6f, 0.6f, 0.3f, 1};
const float        yellow_trans[4]     = {0.6f, 0.6f, 0.3f, 0.6f};
const float* const ballColors[3]       = {blue, green, red};
const float* const ballColors_trans[3] = {blue_trans, green_trans, red_trans};

namespace {

bool finite3(const double v[3]) {
    return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

double length3(const double v[3]) {
    return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

// A diverged model must not turn the whole chain into garbage: a non-finite angle draws as 0.
double safeAngle(double angle) {
    return std::isfinite(angle) ? angle : 0.0;
}

// RZSAVER_PLAIN_DRAWING set (and not "" or "0"): every frame is drawn in full, without the kept
// floor or the compiled spheres, to compare the two or to work around a driver whose copies
// misbehave.
bool plainDrawingRequested() {
    return diagnostics::environmentSwitch("RZSAVER_PLAIN_DRAWING");
}

// The spotlight's cone: brightness falls off as cos^7 of the angle from its axis, and nothing is
// lit beyond 70 degrees from it.
constexpr float spotExponent = 7;
constexpr float spotCutoff   = 70;

// The shadow: near black, 90 % opaque where it is blended.
constexpr float shadowGrey  = 0.005f;
constexpr float shadowAlpha = 0.9f;

// The overlay: three lines in light grey, 18 pixels apart from (10, 10) up, model time on top.
constexpr float overlayGrey  = 0.8f;
constexpr int   overlayLeft  = 10;
constexpr int   modelTimeRow = 46, realTimeRow = 28, frameRateRow = 10;
// What the overlay covers at scale 1, from the lower left, with room to spare (twenty-two
// characters of at most 13 pixels, the top line's ascent and the bottom line's descent): frames
// redrawn in part redraw this too, so text drawn beyond it would be left behind.
constexpr int overlayWidth = overlayLeft + 22 * 13 + 4, overlayHeight = modelTimeRow + 18 + 8;

} // namespace

RzView::RzView(long x, long y, long width, long height, RzModel* sceneModel,
               RzViewSettings* viewSettings)
    : model(sceneModel), settings(viewSettings),
      ringCount(model->getRingCount() > 0 ? model->getRingCount() : 0), camera(&model->getCamera()),
      lastClock(static_cast<unsigned>(clock())) {
    lightPosition[0] = 0;
    lightPosition[1] = static_cast<float>(ringCount + 5);
    lightPosition[2] = -1;
    lightPosition[3] = 1;
    spotDirection[0] = 0;
    spotDirection[1] = -1;
    spotDirection[2] = 0;
    spotDirection[3] = 1;

    reshape(x, y, width, height);
    glShadeModel(GL_SMOOTH);
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    glEnable(GL_NORMALIZE);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    if (settings->antialias) {
        glEnable(GL_LINE_SMOOTH);
        glEnable(GL_POLYGON_SMOOTH);
        glEnable(GL_MULTISAMPLE); // takes effect only on a multisampled surface
    } else {
        glDisable(GL_MULTISAMPLE); // GL's default is on: a multisampled window stays sharp-edged
    }
    glClearColor(0, 0, 0, 1);

    const unsigned tessi  = RzViewBounds::clampTessi(settings->tessi);
    const unsigned tesso  = RzViewBounds::clampTesso(settings->tesso);
    const float    radius = RzViewBounds::clampRadius(settings->radius);
    try {
        pendulums = new Pendulum*[ringCount]();
        for (int i = 0; i < ringCount; ++i) {
            const int  n         = ringCount - i;
            const bool clearRing = settings->filled && settings->interior && n == 1;
            pendulums[i]         = new Pendulum(
                        static_cast<unsigned long>(n), tessi, static_cast<unsigned long>(n) * tesso, radius,
                clearRing ? yellow_trans : yellow,
                clearRing ? ballColors_trans[i % 3] : ballColors[i % 3], i % 2 == 1);
        }
        base = new Base(static_cast<int>(tessi), ringCount * static_cast<int>(tesso),
                        static_cast<float>(ringCount + 1), radius, black);
    } catch (...) {
        if (pendulums)
            for (int i = 0; i < ringCount; ++i)
                delete pendulums[i];
        delete[] pendulums;
        throw;
    }

    const float level = base->getFloorHeight();
    const float p[3] = {0, level, 1}, q[3] = {1, level, 0}, r[3] = {0, level, 0};
    findPlane(floorPlane, p, q, r);
    // The floor and the light stand still, so the shadow's flattening is made once.
    shadowMatrix(shadowMat, floorPlane, lightPosition);
    setPlainDrawing(plainDrawingRequested());
}

void RzView::reshape(long x, long y, long width, long height) {
    const GLsizei w = width > 0 ? static_cast<GLsizei>(width < 65536 ? width : 65536) : 0;
    const GLsizei h = height > 0 ? static_cast<GLsizei>(height < 65536 ? height : 65536) : 0;
    glViewport(static_cast<GLint>(x), static_cast<GLint>(y), w, h);
    glGetIntegerv(GL_VIEWPORT, frameViewport); // as GL took it, for the kept floor's key
    surfaceWidth  = w;
    surfaceHeight = h;
    floorCache.forget();
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // A surface without height (a view not yet sized) still gets a finite projection.
    const float aspect = static_cast<float>(w > 0 ? w : 1) / static_cast<float>(h > 0 ? h : 1);
    gluPerspective(60.0, aspect, 0.2, 100.0);
    glMatrixMode(GL_MODELVIEW);
}

RzView::~RzView() {
    for (int i = 0; i < ringCount; ++i)
        delete pendulums[i];
    delete[] pendulums;
    delete base;
}

void RzView::lookAt() {
    eyeOutside = !settings->interior;
    if (settings->interior) {
        // The model's camera rides inside the innermost ring; fall back to a plain view if it
        // has no usable direction (a diverged model).
        const double* c  = camera->center;
        const double* up = camera->up;
        if (finite3(c) && finite3(up) && length3(c) > 0 && length3(up) > 0)
            gluLookAt(0, 0, 0, c[0], c[1], c[2], up[0], up[1], up[2]);
        else
            gluLookAt(0, 0, 0, 0, 0, -1, 0, 1, 0);
        return;
    }
    double X        = RzViewBounds::finiteOr(settings->X, RzViewBounds::defaultX);
    double Y        = RzViewBounds::finiteOr(settings->Y, RzViewBounds::defaultY);
    double Z        = RzViewBounds::finiteOr(settings->Z, RzViewBounds::defaultZ);
    double distance = std::sqrt(X * X + Y * Y + Z * Z);
    if (!(distance >= RzViewBounds::minEyeDistance)) { // at the centre there is no line of sight
        X        = RzViewBounds::defaultX;
        Y        = RzViewBounds::defaultY;
        Z        = RzViewBounds::defaultZ;
        distance = std::sqrt(X * X + Y * Y + Z * Z);
    }
    if (distance > RzViewBounds::maxEyeDistance) { // beyond it the scene leaves the far plane
        const double scale = RzViewBounds::maxEyeDistance / distance;
        X *= scale;
        Y *= scale;
        Z *= scale;
    }
    eye[0]                  = X;
    eye[1]                  = Y;
    eye[2]                  = Z;
    const double horizontal = X * X + Z * Z;
    if (horizontal <= 1e-6 * (horizontal + Y * Y)) {
        // On (or next to) the y axis the vertical plane through the line of sight is undefined;
        // take the limit of approaching from +z: screen-up points to -z above, +z below.
        gluLookAt(X, Y, Z, 0, 0, 0, 0, 0, Y > 0 ? -1 : 1);
        return;
    }
    gluLookAt(X, Y, Z, 0, 0, 0, -X * Y, horizontal, -Y * Z);
}

void RzView::draw() {
    if (frameCount > 0 && frameCount % 10 == 0) {
        const unsigned now = static_cast<unsigned>(clock());
        frameRate          = static_cast<float>(frameCount) * static_cast<float>(CLOCKS_PER_SEC) /
                    static_cast<float>(now - lastClock);
        lastClock  = static_cast<unsigned>(clock());
        frameCount = 0;
    }
    // On the model's clock, which the host keeps free of pauses (and which is virtual in
    // headless runs, so the figure is exact there).
    const double elapsed = model->getElapsedTime();
    const double span    = elapsed - drawnSince;
    if (span >= 1.0 || span < 0) {
        if (span > 0) drawnRate = drawnFrames / span;
        drawnSince  = elapsed;
        drawnFrames = 0;
    }

    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    lookAt();
    // Before the first frame's scene too, or it would be lit by OpenGL's default headlight.
    if (!lightPlaced) placeLight();

    glMaterialfv(GL_FRONT, GL_SPECULAR, specular);
    const GLenum mode = settings->filled ? GL_FILL : GL_LINE;
    glPolygonMode(GL_FRONT, mode);
    glPolygonMode(GL_BACK, mode);
    startFrame();
    glMaterialfv(GL_FRONT, GL_SHININESS, mat_shininess);

    if (settings->shadow) drawShadows();
    if (!standFromCopy) base->renderBase();

    const bool interior = settings->interior != 0;
    glPushMatrix();
    for (int i = 0; i < ringCount; ++i) {
        const bool last = i == ringCount - 1;
        if (interior && last) {
            glDisable(GL_DEPTH_TEST);
            glEnable(GL_BLEND);
            glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        }
        pendulums[i]->render(safeAngle(model->getAngle(i)));
        if (interior && last) {
            glDisable(GL_BLEND);
            glEnable(GL_DEPTH_TEST);
        }
    }
    glPopMatrix();

    if (settings->showClock) drawTime();
    if (scissored) glDisable(GL_SCISSOR_TEST);

    // Under this frame's viewing transformation, for the next frame. The interior camera moves
    // every frame, so there the light trails it by one frame; that lag is part of the design (the
    // spot moves with the view a frame late) and is kept.
    placeLight();

    ++frameCount;
    ++drawnFrames;
}

void RzView::placeLight() {
    glLightfv(GL_LIGHT0, GL_POSITION, lightPosition);
    glLightf(GL_LIGHT0, GL_SPOT_EXPONENT, spotExponent);
    glLightf(GL_LIGHT0, GL_SPOT_CUTOFF, spotCutoff);
    glLightfv(GL_LIGHT0, GL_SPOT_DIRECTION, spotDirection);
    lightPlaced  = true;
    lightOutside = eyeOutside;
    for (int k = 0; k < 3; ++k)
        lightEye[k] = eye[k];
}

PixelRect RzView::chainRect(bool& bounded) const {
    // Projection x modelview as the frame's chain and shadow passes start from.
    GLdouble projection[16], modelview[16];
    glGetDoublev(GL_PROJECTION_MATRIX, projection);
    glGetDoublev(GL_MODELVIEW_MATRIX, modelview);
    Matrix4 clip{}, view{};
    for (int k = 0; k < 16; ++k) {
        clip.m[k] = projection[k];
        view.m[k] = modelview[k];
    }
    clip = clip * view;
    ScreenBounds lit(clip, frameViewport);
    ScreenBounds shadow(clip * Matrix4::fromFloats(&shadowMat[0][0]), frameViewport);
    const bool   withShadow = settings->shadow != 0;
    Matrix4      frame      = Matrix4::identity();
    for (int i = 0; i < ringCount; ++i)
        pendulums[i]->addBounds(lit, withShadow ? &shadow : nullptr, frame,
                                safeAngle(model->getAngle(i)));
    bounded = lit.bounded() && shadow.bounded();
    // Smoothed edges and lines reach a pixel beyond the geometry; one more for rounding.
    return lit.rect(2).united(shadow.rect(2));
}

void RzView::startFrame() {
    // What is kept changes only with the eye, the light's place, the polygon mode, the viewport
    // and the shadow's settings. While the outside camera stands still and the light was placed
    // under it, the frame starts with the copy kept from the first such frame: the cleared
    // buffers with the floor, the stand's shadow and, where the frame has a stencil buffer to
    // keep the chain's shadow off it, the stand. The copy covers the surface, which is the
    // view's rectangle (width x height), as the clear does.
    FloorCache::Key key{};
    const bool      still = !plainDrawing && eyeOutside && lightOutside && floorCache.usable();
    if (still) {
        for (int k = 0; k < 3; ++k) {
            key.eye[k]      = eye[k];
            key.lightEye[k] = lightEye[k];
        }
        key.filled = settings->filled != 0;
        key.shadow = settings->shadow != 0;
        key.blend  = settings->antialias != 0;
        for (int k = 0; k < 4; ++k)
            key.viewport[k] = frameViewport[k];
    }
    const PixelRect whole{frameViewport[0], frameViewport[1], frameViewport[0] + frameViewport[2],
                          frameViewport[1] + frameViewport[3]};
    PixelRegion     wholeRegion;
    wholeRegion.add(whole);
    floorFromCopy = still && floorCache.holds(key);
    changed       = wholeRegion;
    scissored     = false;
    glMaterialfv(GL_FRONT, GL_SHININESS, floor_shininess);
    if (!still) {
        standFromCopy = standShadowFromCopy = false;
        lastMovingKnown                     = false;
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        base->renderFloor();
        return;
    }

    bool            bounded  = false;
    const PixelRect moving   = chainRect(bounded);
    const int       scale    = overlay.scale();
    const PixelRect textArea = settings->showClock
                                   ? PixelRect{whole.x0, whole.y0, whole.x0 + overlayWidth * scale,
                                               whole.y0 + overlayHeight * scale}
                                         .within(whole)
                                   : PixelRect{};
    if (floorFromCopy) {
        // Where the buffers still hold the last frame, which started from this same copy, only
        // what the chain, its shadow and the overlay covered then or cover now is redrawn.
        if (bounded && lastMovingKnown && buffersHeld) {
            PixelRegion region;
            region.add(moving.united(lastMoving).within(whole));
            region.add(textArea.united(lastOverlay));
            if (region.area() <= whole.area() * 3 / 4) changed = region; // else most of it
        }
        lastMovingKnown = bounded;
        lastMoving      = moving;
        lastOverlay     = textArea;
        if (changed == wholeRegion) {
            floorCache.restore();
        } else {
            for (int i = 0; i < changed.count; ++i) {
                const PixelRect& r = changed.parts[i];
                floorCache.restore(r.x0, r.y0, r.x1 - r.x0, r.y1 - r.y0);
            }
            // What is drawn outside the parts restored within these bounds draws nothing new:
            // the stand again over itself, the chain and the overlay nowhere.
            const PixelRect b = changed.bounds();
            glScissor(b.x0, b.y0, b.x1 - b.x0, b.y1 - b.y0);
            glEnable(GL_SCISSOR_TEST);
            scissored = true;
        }
        standShadowFromCopy = keptStandShadow;
        standFromCopy       = keptStand;
        base->applyMaterial(); // what renderFloor and renderBase leave set
        if (standFromCopy) glMaterialfv(GL_FRONT, GL_SHININESS, mat_shininess);
        return;
    }

    GLint stencilBits = 0;
    glGetIntegerv(GL_STENCIL_BITS, &stencilBits);
    const bool withStand = stencilBits > 0;
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | (withStand ? GL_STENCIL_BUFFER_BIT : 0));
    base->renderFloor();
    if (settings->shadow) shadowPass(true, false);
    if (withStand) {
        // Marks the stand's pixels, which the chain's shadow then leaves alone, as it does when
        // the stand is drawn over it.
        glMaterialfv(GL_FRONT, GL_SHININESS, mat_shininess);
        glEnable(GL_STENCIL_TEST);
        glStencilFunc(GL_ALWAYS, 1, 0xff);
        glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
        base->renderBase();
        glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
        glDisable(GL_STENCIL_TEST);
    }
    if (floorCache.store(key, surfaceWidth, surfaceHeight)) {
        keptStandShadow = settings->shadow != 0;
        keptStand       = withStand;
    }
    standShadowFromCopy = settings->shadow != 0;
    standFromCopy       = withStand;
    lastMovingKnown     = bounded;
    lastMoving          = moving;
    lastOverlay         = textArea;
}

void RzView::setPlainDrawing(bool plain) {
    plainDrawing = plain;
    for (int i = 0; i < ringCount; ++i)
        pendulums[i]->setPlainDrawing(plain);
    base->setPlainDrawing(plain);
}

void RzView::drawShadows() {
    shadowPass(!standShadowFromCopy, true);
}

void RzView::shadowPass(bool stand, bool chain) {
    const bool blend = settings->antialias != 0;
    if (blend) {
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    }
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glColor4f(shadowGrey, shadowGrey, shadowGrey, shadowAlpha);
    // Pixels the kept stand covers keep its colour, as if the stand were drawn after the shadow.
    const bool underStand = chain && standFromCopy;
    if (underStand) {
        glEnable(GL_STENCIL_TEST);
        glStencilFunc(GL_EQUAL, 0, 0xff);
    }

    glPushMatrix();
    glMultMatrixf(&shadowMat[0][0]);
    if (stand) base->renderShadow();
    if (chain)
        for (int i = 0; i < ringCount; ++i)
            pendulums[i]->renderShadow(safeAngle(model->getAngle(i)));
    glPopMatrix();

    if (underStand) glDisable(GL_STENCIL_TEST);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_LIGHTING);
    if (blend) glDisable(GL_BLEND);
}

void RzView::drawString(void* font, const char* text, int length) {
    for (int i = 0; i < length; ++i)
        glutBitmapCharacter(font, static_cast<unsigned char>(text[i]));
}

void RzView::drawTime() {
    auto&     lines = overlayLines;
    const int modelLength =
        std::snprintf(lines[0], overlayLineSize, "Model time: %6.2fs", model->getModelTime());
    const int realLength =
        std::snprintf(lines[1], overlayLineSize, "Real time: %6.2fs", model->getElapsedTime());
    const int rateLength =
        showsDrawnRate ? std::snprintf(lines[2], overlayLineSize, "Frames/s: %6.1f", drawnRate)
                       : std::snprintf(lines[2], overlayLineSize, "Frames/CPUs: %6.1f", frameRate);
    auto kept = [](int length) { return length < overlayLineSize ? length : overlayLineSize - 1; };

    const OverlayText::Line text[3] = {
        {overlayLeft, modelTimeRow, lines[0], kept(modelLength)},
        {overlayLeft, realTimeRow, lines[1], kept(realLength)},
        {overlayLeft, frameRateRow, lines[2], kept(rateLength)},
    };
    overlay.draw(text, 3, overlayGrey);
}
