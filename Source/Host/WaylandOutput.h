// WaylandOutput: one output's record, as swaybg keeps one: the wl_output and what it said of
// itself (scale, mode), the surface the saver shows on there with its role (a layer surface on
// the overlay or background layer, or a full-screen xdg_toplevel where there is no layer shell),
// the size the last configure gave, a dirty flag that a configure or a new scale sets, the frame
// callback that says when the surface may be drawn again, and the host surface and saver view
// made for it. It owns all of these; they go in the reverse order: view, host surface, role,
// surface, output. The host (WaylandHost) makes the view and drives it.
#pragma once

#include "HostSurface.h"
#include "ScreenSaverView.h"

#include <cstdint>
#include <memory>

struct wl_output;
struct wl_surface;
struct wl_callback;
struct wl_compositor;
struct zwlr_layer_surface_v1;
struct xdg_surface;
struct xdg_toplevel;
class WaylandConnection;

class WaylandOutput {
public:
    enum class Role { overlay, background, toplevel };

    WaylandOutput(std::uint32_t name, wl_output* output);
    ~WaylandOutput();

    WaylandOutput(const WaylandOutput&)            = delete;
    WaylandOutput& operator=(const WaylandOutput&) = delete;

    std::uint32_t name() const { return name_; }

    // Whether the output has described itself once (its first done event).
    bool described() const { return described_; }
    bool hasSurface() const { return surface_ != nullptr; }
    // Makes the surface and its role: anchored to every edge (or full screen), covering panels;
    // the overlay takes the keyboard. Its first configure then makes it dirty.
    void createSurface(WaylandConnection& connection, Role role);

    // A configure or a new scale is waiting to be drawn at; the host clears it once it has.
    bool dirty() const { return dirty_; }
    void clean() { dirty_ = false; }
    // The compositor closed the surface (the layer surface's closed, the toplevel's close).
    bool closed() const { return closed_; }
    // Destroys the view, the host surface, the role and the surface, keeping the output: a new
    // surface is made once the output describes itself again (a closed layer surface's output
    // was turned off; its next done says it is back).
    void dropSurface();

    int scale() const { return scale_; }
    // The configured size in buffer pixels (logical size times the scale).
    int pixelWidth() const { return width_ * scale_; }
    int pixelHeight() const { return height_ * scale_; }
    // Sets what the next commit carries besides the frame: the buffer scale, and the whole
    // surface as opaque, so that a compositor need not draw what lies under it.
    void applyScale(wl_compositor* compositor);

    wl_surface* surface() const { return surface_; }

    // Frame pacing: a frame may be drawn when the compositor has shown the last one.
    bool frameDue() const { return frameDue_; }
    // Asks to be told when the frame committed next has been shown; call before drawing it.
    void requestFrame();

    // The host's, for this output: made at the first configure, destroyed with the record.
    std::unique_ptr<HostSurface>     host;
    std::unique_ptr<ScreenSaverView> view;
    long                             frames = 0;

    // The listeners' entry points (WaylandOutput.cpp).
    void outputMode(std::uint32_t flags, int width, int height);
    void outputScale(int factor) { pendingScale_ = factor > 0 ? factor : 1; }
    void outputDone();
    void configured(int width, int height); // logical pixels; 0 takes the output's own size
    void toplevelSize(int width, int height) { toplevelWidth_ = width, toplevelHeight_ = height; }
    void close() { closed_ = true; }
    void frameDone();

private:
    zwlr_layer_surface_v1* layer_      = nullptr;
    xdg_surface*           xdgSurface_ = nullptr;
    xdg_toplevel*          toplevel_   = nullptr;

    std::uint32_t name_;
    wl_output*    output_;
    wl_surface*   surface_  = nullptr;
    wl_callback*  callback_ = nullptr;

    int  scale_          = 1;
    int  pendingScale_   = 1;
    int  modeWidth_      = 0; // the current mode, in buffer pixels
    int  modeHeight_     = 0;
    int  toplevelWidth_  = 0; // the toplevel's last configure, applied with its surface's
    int  toplevelHeight_ = 0;
    int  width_          = 0; // configured, logical
    int  height_         = 0;
    bool described_      = false;
    bool configured_     = false;
    bool dirty_          = false;
    bool closed_         = false;
    bool frameDue_       = true;
};
