// RzView: draws the whole scene, one frame per draw() — floor, shadows, stand, the chain of rings
// at the model's current angles, and the optional clock overlay. It sets up the GL state once
// when built (viewport, projection, lighting, culling, smoothing) and compiles every mesh then.
// It owns its rings, its stand and the kept floor of a still view; it borrows the model, the
// model's camera and the settings, which it reads live every frame. Build, draw and destroy it with
// the GL context current.
#pragma once

#include "Base.h"
#include "FloorCache.h"
#include "OverlayText.h"
#include "Pendulum.h"
#include "RzViewSettings.h"

class RzModel;
class Camera;

// Colour and material tables of the scene (RGBA unless noted), borrowed by the meshes.
extern const float        mat_shininess[1];
extern const float        floor_shininess[1];
extern const float        specular[4];
extern const float        black[4];
extern const float        red[4];
extern const float        green[4];
extern const float        blue[4];
extern const float        red_trans[4];
extern const float        green_trans[4];
extern const float        blue_trans[4];
extern const float        yellow[4];
extern const float        yellow_trans[4];
extern const float* const ballColors[3];       // weight colour of ring i: entry i mod 3
extern const float* const ballColors_trans[3]; // the same, translucent

class RzView {
public:
    // x, y, width, height: the GL surface's rectangle in pixels. A zero or negative height (or
    // width) is taken as 1 for the aspect ratio, so the projection stays finite. tessi, tesso and
    // radius are used within RzViewBounds.
    RzView(long x, long y, long width, long height, RzModel* model, RzViewSettings* settings);
    ~RzView(); // leaves the model, its camera and the settings alone

    RzView(const RzView&)            = delete;
    RzView& operator=(const RzView&) = delete;

    // Fits the viewport and the projection to the surface's new rectangle, with the same rules
    // as the constructor (the host resized the surface while the scene runs).
    void reshape(long x, long y, long width, long height);

    void draw();        // one frame into the current context; the caller flushes
    void drawShadows(); // the shadow pass, part of draw(): the chain's, and the stand's if not kept
    void drawTime();    // the overlay, part of draw()

    // `length` characters of `text` at the current raster position, one glutBitmapCharacter
    // each; nothing when length <= 0. The overlay itself draws from glyphs made once (see
    // overlayText()); this is the per-character way, GLUT started.
    static void drawString(void* font, const char* text, int length);

    // The overlay's text: its scale (1: GLUT's 18-pixel bitmaps, as ever; 2 and more: larger
    // glyphs for HiDPI screens and scaled outputs) and how GLUT is started when its glyphs are
    // first wanted. Without a starter the overlay uses GLUT only if the process started it.
    OverlayText&       overlayText() { return overlay; }
    const OverlayText& overlayText() const { return overlay; }

    // Whether the overlay's last line gives the frame rate drawn, "Frames/s", in frames per
    // second of wall time over about the last second (what a host's "show frame rate" asks for),
    // in place of the clock overlay's "Frames/CPUs", frames per second of processor time.
    void                 setShowsDrawnFrameRate(bool shows) { showsDrawnRate = shows; }
    bool                 showsDrawnFrameRate() const { return showsDrawnRate; }
    static constexpr int overlayLineSize = 80; // a line's buffer, its terminator included
    // Line 0, 1 or 2 of the overlay (model time, real time, frame rate) as the last drawTime()
    // formatted it; "" before.
    const char* overlayLine(int line) const { return overlayLines[line]; }

    // Plain drawing draws every frame in full: the clear and the floor, and every sphere
    // tessellated anew. Otherwise the spheres are replayed from display lists, and while the
    // outside camera stands still each frame starts with a copy of the first one's cleared,
    // floored buffers. Both give the same pixels and depths. The environment variable
    // RZSAVER_PLAIN_DRAWING (not "" or "0") selects plain drawing when the view is built.
    void setPlainDrawing(bool plain);
    bool isPlainDrawing() const { return plainDrawing; }
    // Whether the last frame started with the kept floor.
    bool startedFromKeptFloor() const { return floorFromCopy; }
    // Whether the last frame took the stand from the kept copy too (only where the frame has a
    // stencil buffer) rather than drawing it.
    bool tookStandFromKeptCopy() const { return floorFromCopy && standFromCopy; }

    // The caller says whether, when each draw() starts, the buffers still hold the frame this view
    // drew last (it showed that frame by copying from the back buffer, leaving it as it was).
    // Then a still view redraws only what moved, the chain, its shadow and the overlay, in this
    // frame and the last. Off by default: a swap leaves the back buffer undefined.
    void setBuffersHoldLastFrame(bool held) { buffersHeld = held; }
    // The part of the viewport the last draw() changed: the whole viewport, or where it redrew
    // only what moved, those parts, which alone then need showing.
    const PixelRegion& changedRegion() const { return changed; }

    int             getRingCount() const { return ringCount; }
    double          getFrameRate() const { return frameRate; }
    double          getDrawnFrameRate() const { return drawnRate; } // 0 until a second has passed
    const Base&     getBase() const { return *base; }
    const Pendulum& getPendulum(int i) const { return *pendulums[i]; }

private:
    void lookAt();     // also notes the eye, for the kept floor
    void placeLight(); // light 0 under the current modelview matrix
    // The clear, the floor, the stand's shadow and perhaps the stand, or the kept copy of them in
    // all of the frame or in what changed.
    void      startFrame();
    void      shadowPass(bool stand, bool chain);
    PixelRect chainRect(bool& bounded) const; // what the chain and its shadow cover this frame

    float           lightPosition[4];
    float           spotDirection[4];
    float           floorPlane[4];
    float           shadowMat[4][4]; // flattens onto the floor from the light; made once
    Pendulum**      pendulums = nullptr;
    Base*           base      = nullptr;
    RzModel*        model;
    RzViewSettings* settings;
    int             ringCount;
    const Camera*   camera;
    unsigned        lastClock;
    int             frameCount   = 0;
    double          frameRate    = 0;
    bool            lightPlaced  = false;
    bool            plainDrawing = false;
    // The outside camera's eye of this frame and the one the light was last placed under; the
    // flags say whether the camera was outside at all.
    double eye[3]           = {0, 0, 0};
    double lightEye[3]      = {0, 0, 0};
    bool   eyeOutside       = false;
    bool   lightOutside     = false;
    GLint  frameViewport[4] = {0, 0, 0, 0};
    int    surfaceWidth     = 0;
    int    surfaceHeight    = 0;
    bool   floorFromCopy    = false;
    // What the kept copy holds besides the floor, and what this frame took from it.
    bool        keptStandShadow = false, keptStand = false;
    bool        standShadowFromCopy = false, standFromCopy = false;
    bool        buffersHeld = false, scissored = false;
    bool        lastMovingKnown = false; // lastMoving bounds what moved in the last frame
    PixelRect   lastMoving, lastOverlay;
    PixelRegion changed;
    FloorCache  floorCache;
    // The drawn frame rate: frames since the interval began at the model's elapsed time
    // drawnSince, and the figure of the last interval.
    bool        showsDrawnRate                   = false;
    double      drawnSince                       = 0;
    int         drawnFrames                      = 0;
    double      drawnRate                        = 0;
    char        overlayLines[3][overlayLineSize] = {};
    OverlayText overlay;
};
