// WaylandOutput: an output's record and its surface's role (see WaylandOutput.h).
#include "WaylandOutput.h"

#include "WaylandConnection.h"
#include "WaylandProtocols.h"

namespace {

// The pointer is the one given to each add_listener call, so a record must keep its address while
// its proxies live. The host holds records by unique_ptr, so growth of its vector does not move
// them.
WaylandOutput& outputOf(void* data) {
    return *static_cast<WaylandOutput*>(data);
}

// --- wl_output (version 3: geometry, mode, done, scale) ---
void geometry(void*, wl_output*, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
              std::int32_t, const char*, const char*, std::int32_t) {}
void mode(void* data, wl_output*, std::uint32_t flags, std::int32_t width, std::int32_t height,
          std::int32_t) {
    outputOf(data).outputMode(flags, width, height);
}
void done(void* data, wl_output*) {
    outputOf(data).outputDone();
}
void scale(void* data, wl_output*, std::int32_t factor) {
    outputOf(data).outputScale(factor);
}
// These two events start with wl_output version 4, above the version bound; the empty handlers
// fill the table.
void                     outputName(void*, wl_output*, const char*) {}
void                     outputDescription(void*, wl_output*, const char*) {}
const wl_output_listener outputListener = {geometry, mode,       done,
                                           scale,    outputName, outputDescription};

// --- the layer surface ---
void layerConfigure(void* data, zwlr_layer_surface_v1* layer, std::uint32_t serial,
                    std::uint32_t width, std::uint32_t height) {
    // The acknowledgement must precede the commit that answers this configure. Here it goes out at
    // once, while the drawing waits for the host's next tend().
    zwlr_layer_surface_v1_ack_configure(layer, serial);
    outputOf(data).configured(static_cast<int>(width), static_cast<int>(height));
}
// Only sets a flag. The host destroys the surface later in tend(), not from inside the handler of
// the proxy being destroyed.
void layerClosed(void* data, zwlr_layer_surface_v1*) {
    outputOf(data).close();
}
const zwlr_layer_surface_v1_listener layerListener = {layerConfigure, layerClosed};

// --- the fallback: a full-screen toplevel ---
// The toplevel's size comes first and takes effect with the surface's configure.
void xdgConfigure(void* data, xdg_surface* surface, std::uint32_t serial) {
    xdg_surface_ack_configure(surface, serial);
    // -1 stands for "use the size toplevelConfigure stored", whereas 0 means that the compositor
    // gave no size.
    outputOf(data).configured(-1, -1);
}
const xdg_surface_listener xdgSurfaceListener = {xdgConfigure};

void toplevelConfigure(void* data, xdg_toplevel*, std::int32_t width, std::int32_t height,
                       wl_array*) {
    outputOf(data).toplevelSize(width, height);
}
void toplevelClose(void* data, xdg_toplevel*) {
    outputOf(data).close();
}
// Bounds and capabilities come only from xdg_wm_base versions above the one bound.
const xdg_toplevel_listener toplevelListener = {toplevelConfigure, toplevelClose, nullptr, nullptr};

// --- frame callbacks ---
void frameCallback(void* data, wl_callback*, std::uint32_t) {
    outputOf(data).frameDone();
}
const wl_callback_listener frameListener = {frameCallback};

} // namespace

WaylandOutput::WaylandOutput(std::uint32_t name, wl_output* output) : name_(name), output_(output) {
    // Attached at construction, before any further dispatch, so that the first mode, scale and
    // done events are not missed.
    wl_output_add_listener(output_, &outputListener, this);
}

WaylandOutput::~WaylandOutput() {
    dropSurface();
    // The release request exists only from version 3 on; an older output can only have its local
    // proxy destroyed.
    if (wl_output_get_version(output_) >= WL_OUTPUT_RELEASE_SINCE_VERSION)
        wl_output_release(output_);
    else
        wl_output_destroy(output_);
}

void WaylandOutput::dropSurface() {
    if (view) view->stopAnimation();
    view.reset(); // its EGL surface before the wl_surface under it
    host.reset();
    // A callback left alive would still point at this record and could mark the next surface's
    // frame as shown.
    if (callback_) wl_callback_destroy(callback_);
    if (layer_) zwlr_layer_surface_v1_destroy(layer_);
    // xdg-shell requires this order: the toplevel, then its xdg_surface, then the wl_surface.
    if (toplevel_) xdg_toplevel_destroy(toplevel_);
    if (xdgSurface_) xdg_surface_destroy(xdgSurface_);
    if (surface_) wl_surface_destroy(surface_);
    callback_ = nullptr, layer_ = nullptr, toplevel_ = nullptr, xdgSurface_ = nullptr;
    surface_   = nullptr;
    frames     = 0;
    // With described_ false, tend() makes no new surface until the next done event. The mode and
    // the scale are kept for that surface.
    described_ = configured_ = dirty_ = closed_ = false;
    // A new surface has no callback outstanding, so nothing would ever set this again if it stayed
    // false.
    frameDue_                                   = true;
}

// The shell object for the role must be bound: wmBase() for toplevel, layerShell() for the other
// two. WaylandHost::run() picks the role accordingly.
void WaylandOutput::createSurface(WaylandConnection& connection, Role role) {
    if (surface_) return;
    surface_ = wl_compositor_create_surface(connection.compositor());
    // Takes the latest scale announced, so a following done with the same value finds no change
    // and causes no redraw.
    scale_   = pendingScale_;
    if (role == Role::toplevel) {
        xdgSurface_ = xdg_wm_base_get_xdg_surface(connection.wmBase(), surface_);
        xdg_surface_add_listener(xdgSurface_, &xdgSurfaceListener, this);
        toplevel_ = xdg_surface_get_toplevel(xdgSurface_);
        xdg_toplevel_add_listener(toplevel_, &toplevelListener, this);
        xdg_toplevel_set_title(toplevel_, "rzsaver");
        xdg_toplevel_set_app_id(toplevel_, "rzsaver");
        xdg_toplevel_set_fullscreen(toplevel_, output_);
    } else {
        const bool overlay = role == Role::overlay;
        layer_             = zwlr_layer_shell_v1_get_layer_surface(
                        connection.layerShell(), surface_, output_,
            overlay ? ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY : ZWLR_LAYER_SHELL_V1_LAYER_BACKGROUND,
                        "rzsaver");
        zwlr_layer_surface_v1_add_listener(layer_, &layerListener, this);
        zwlr_layer_surface_v1_set_anchor(
            layer_, ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM |
                        ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT | ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT);
        // 0 by 0 leaves the size to the compositor, which the protocol allows only with opposite
        // edges anchored, as they are above.
        zwlr_layer_surface_v1_set_size(layer_, 0, 0);
        // -1: the whole output, under no other surface's exclusive zone (panels included).
        zwlr_layer_surface_v1_set_exclusive_zone(layer_, -1);
        zwlr_layer_surface_v1_set_keyboard_interactivity(
            layer_, overlay ? ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_EXCLUSIVE
                            : ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_NONE);
    }
    wl_surface_set_buffer_scale(surface_, scale_);
    // Attaching a buffer before the first configure is a protocol error. The host draws only when
    // dirty_ is set, and that needs a configure first.
    wl_surface_commit(surface_); // no buffer: asks for the first configure
}

void WaylandOutput::applyScale(wl_compositor* compositor) {
    if (!surface_) return;
    wl_surface_set_buffer_scale(surface_, scale_);
    // The region is in logical units, not buffer pixels: a surface 3840 pixels wide at scale 2
    // adds 1920. The compositor copies the region, so it can be destroyed right away.
    wl_region* opaque = wl_compositor_create_region(compositor);
    wl_region_add(opaque, 0, 0, width_, height_);
    wl_surface_set_opaque_region(surface_, opaque);
    wl_region_destroy(opaque);
}

// At most one callback is outstanding; a second call before frameDone() does nothing. The request
// takes effect with the next commit, hence the call before the swap.
void WaylandOutput::requestFrame() {
    if (!surface_ || callback_) return;
    callback_ = wl_surface_frame(surface_);
    wl_callback_add_listener(callback_, &frameListener, this);
    frameDue_ = false;
}

void WaylandOutput::frameDone() {
    // A callback fires once. Clearing the pointer lets requestFrame() ask again.
    if (callback_) wl_callback_destroy(callback_);
    callback_ = nullptr;
    frameDue_ = true;
}

void WaylandOutput::outputMode(std::uint32_t flags, int width, int height) {
    // An output may list several modes; only the current one counts.
    if (flags & WL_OUTPUT_MODE_CURRENT) {
        modeWidth_  = width;
        modeHeight_ = height;
    }
}

void WaylandOutput::outputDone() {
    described_ = true;
    // A scaled output's new logical size comes before its scale: the size is drawn at with the
    // scale of this done.
    if (pendingScale_ != scale_) {
        // A surface configured at 1920x1080 that goes from scale 1 to 2 now reports 3840x2160
        // pixels. Before the first configure there is no size to redraw, and configured() will set
        // dirty_ itself.
        scale_ = pendingScale_;
        if (configured_) dirty_ = true;
    }
}

void WaylandOutput::configured(int width, int height) {
    if (width < 0) width = toplevelWidth_, height = toplevelHeight_;
    // A toplevel may leave its size to the client: the output's, in logical pixels.
    if (width <= 0) width = modeWidth_ > 0 ? modeWidth_ / scale_ : 640;
    // A 3840x2160 mode at scale 2 gives 1920x1080; with no mode known it is 640x480. The division
    // is sound because outputScale() never stores less than 1.
    if (height <= 0) height = modeHeight_ > 0 ? modeHeight_ / scale_ : 480;
    width_      = width;
    height_     = height;
    configured_ = true;
    // Set even if the size is unchanged. Several configures before the next tend() lead to one
    // redraw, at the last size.
    dirty_      = true;
}
