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
constexpr int   overlayLineSize = 80; // characters a line's buffer holds, with its terminator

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

    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    lookAt();
    // Before the first frame's scene too, or it would be lit by OpenGL's default headlight.
    if (!lightPlaced) placeLight();

    glMaterialfv(GL_FRONT, GL_SPECULAR, specular);
    const GLenum mode = settings->filled ? GL_FILL : GL_LINE;
    glPolygonMode(GL_FRONT, mode);
    glPolygonMode(GL_BACK, mode);
    drawFloor();
    glMaterialfv(GL_FRONT, GL_SHININESS, mat_shininess);

    if (settings->shadow) drawShadows();
    base->renderBase();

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

    // Under this frame's viewing transformation, for the next frame. The interior camera moves
    // every frame, so there the light trails it by one frame; that lag is part of the design (the
    // spot moves with the view a frame late) and is kept.
    placeLight();

    ++frameCount;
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

void RzView::drawFloor() {
    // The floor's picture changes only with the eye, the light's place, the polygon mode and the
    // viewport. While the outside camera stands still and the light was placed under it, the
    // frame starts with the copy kept from the first such frame. The copy covers the surface,
    // which is the view's rectangle (width x height), as the clear does.
    FloorCache::Key key{};
    const bool      still = !plainDrawing && eyeOutside && lightOutside && floorCache.usable();
    if (still) {
        for (int k = 0; k < 3; ++k) {
            key.eye[k]      = eye[k];
            key.lightEye[k] = lightEye[k];
        }
        key.filled = settings->filled != 0;
        for (int k = 0; k < 4; ++k)
            key.viewport[k] = frameViewport[k];
    }
    floorFromCopy = still && floorCache.holds(key);
    glMaterialfv(GL_FRONT, GL_SHININESS, floor_shininess);
    if (floorFromCopy) {
        floorCache.restore();
        base->applyMaterial(); // what renderFloor leaves set
        return;
    }
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    base->renderFloor();
    if (still) floorCache.store(key, surfaceWidth, surfaceHeight);
}

void RzView::setPlainDrawing(bool plain) {
    plainDrawing = plain;
    for (int i = 0; i < ringCount; ++i)
        pendulums[i]->setPlainDrawing(plain);
    base->setPlainDrawing(plain);
}

void RzView::drawShadows() {
    shadowMatrix(shadowMat, floorPlane, lightPosition);
    const bool blend = settings->antialias != 0;
    if (blend) {
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    }
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glColor4f(shadowGrey, shadowGrey, shadowGrey, shadowAlpha);

    glPushMatrix();
    glMultMatrixf(&shadowMat[0][0]);
    base->renderShadow();
    for (int i = 0; i < ringCount; ++i)
        pendulums[i]->renderShadow(safeAngle(model->getAngle(i)));
    glPopMatrix();

    glEnable(GL_DEPTH_TEST);
    glEnable(GL_LIGHTING);
    if (blend) glDisable(GL_BLEND);
}

void RzView::drawString(void* font, const char* text, int length) {
    for (int i = 0; i < length; ++i)
        glutBitmapCharacter(font, static_cast<unsigned char>(text[i]));
}

void RzView::drawTime() {
    // glutBitmapCharacter before glutInit would end the process; the host initialises GLUT.
    if (glutGet(GLUT_INIT_STATE) == 0) {
        if (!warnedNoFont)
            diagnostics::report("GLUT is not initialised; the clock overlay is not drawn");
        warnedNoFont = true;
        return;
    }
    char      modelLine[overlayLineSize], realLine[overlayLineSize], rateLine[overlayLineSize];
    const int modelLength =
        std::snprintf(modelLine, sizeof modelLine, "Model time: %6.2fs", model->getModelTime());
    const int realLength =
        std::snprintf(realLine, sizeof realLine, "Real time: %6.2fs", model->getElapsedTime());
    const int rateLength =
        std::snprintf(rateLine, sizeof rateLine, "Frames/CPUs: %6.1f", frameRate);
    auto kept = [](int length) { return length < overlayLineSize ? length : overlayLineSize - 1; };

    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    // An empty viewport shows nothing, and glOrtho refuses a zero-sized box.
    if (viewport[0] == viewport[2] || viewport[1] == viewport[3]) return;
    glDisable(GL_LIGHTING);
    glDisable(GL_DEPTH_TEST);
    glShadeModel(GL_FLAT);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(viewport[0], viewport[2], viewport[1], viewport[3], -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glColor3f(overlayGrey, overlayGrey, overlayGrey);

    glRasterPos2i(overlayLeft, modelTimeRow);
    drawString(GLUT_BITMAP_HELVETICA_18, modelLine, kept(modelLength));
    glRasterPos2i(overlayLeft, realTimeRow);
    drawString(GLUT_BITMAP_HELVETICA_18, realLine, kept(realLength));
    glRasterPos2i(overlayLeft, frameRateRow);
    drawString(GLUT_BITMAP_HELVETICA_18, rateLine, kept(rateLength));

    glEnable(GL_LIGHTING);
    glEnable(GL_DEPTH_TEST);
    glShadeModel(GL_SMOOTH);
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
}
