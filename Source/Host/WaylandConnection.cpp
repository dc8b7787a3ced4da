// WaylandConnection (see WaylandConnection.h).
#include "WaylandConnection.h"

#include "WaylandProtocols.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// The pong must carry the ping's own serial. Pings are answered only while events are dispatched,
// so a host loop that stalls for long looks unresponsive to the compositor.
void ping(void*, xdg_wm_base* base, std::uint32_t serial) {
    xdg_wm_base_pong(base, serial);
}
const xdg_wm_base_listener wmBaseListener = {ping};

} // namespace

WaylandConnection::WaylandConnection(std::string* error) {
    // On failure display_ stays null and nothing is thrown. start(), fd(), broken() and the wait
    // steps use it unchecked, so the caller must test display() first, as WaylandHost::run() does.
    display_ = wl_display_connect(nullptr);
    if (!display_ && error) {
        const char* name = std::getenv("WAYLAND_DISPLAY");
        *error           = std::string("cannot connect to the Wayland display \"") +
                 (name && *name ? name : "wayland-0") + "\": " + std::strerror(errno);
    }
}

WaylandConnection::~WaylandConnection() {
    if (!display_) return;
    // Each global may be null, because start() may have failed halfway or never have run.
    if (wmBase_) xdg_wm_base_destroy(wmBase_);
    if (layerShell_) zwlr_layer_shell_v1_destroy(layerShell_);
    if (shm_) wl_shm_destroy(shm_);
    if (compositor_) wl_compositor_destroy(compositor_);
    if (registry_) wl_registry_destroy(registry_);
    // Sends the requests still queued, such as the destroy requests above, before the socket
    // closes.
    wl_display_flush(display_);
    wl_display_disconnect(display_);
}

// Runs once for each advertised global, inside start()'s round trips and again whenever one
// appears later. The null tests keep the first of each single global and ignore a repeat. The
// version bound is the lower of what is offered and what is handled here: a wl_compositor offered
// at 6 is bound at 4, one offered at 3 stays at 3.
void WaylandConnection::global(void* data, wl_registry* registry, std::uint32_t name,
                               const char* interface, std::uint32_t version) {
    auto* self  = static_cast<WaylandConnection*>(data);
    auto  named = [&](const wl_interface& i) { return std::strcmp(interface, i.name) == 0; };
    if (named(wl_compositor_interface) && !self->compositor_) {
        self->compositor_ = static_cast<wl_compositor*>(
            wl_registry_bind(registry, name, &wl_compositor_interface, std::min(version, 4u)));
    } else if (named(wl_shm_interface) && !self->shm_) {
        self->shm_ = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
    } else if (named(zwlr_layer_shell_v1_interface) && !self->layerShell_) {
        self->layerShell_ = static_cast<zwlr_layer_shell_v1*>(wl_registry_bind(
            registry, name, &zwlr_layer_shell_v1_interface, std::min(version, 3u)));
    } else if (named(xdg_wm_base_interface) && !self->wmBase_) {
        self->wmBase_ =
            static_cast<xdg_wm_base*>(wl_registry_bind(registry, name, &xdg_wm_base_interface, 1));
        xdg_wm_base_add_listener(self->wmBase_, &wmBaseListener, nullptr);
    } else if (named(wl_output_interface) && self->listener_) {
        // Version 2 brings the scale and done events; 3 the release request.
        auto* output = static_cast<wl_output*>(
            wl_registry_bind(registry, name, &wl_output_interface, std::min(version, 3u)));
        // The registry name goes along because a later removal reports nothing but that number.
        self->listener_->outputAdded(name, output);
    } else if (named(wl_seat_interface) && self->listener_) {
        auto* seat = static_cast<wl_seat*>(
            wl_registry_bind(registry, name, &wl_seat_interface, std::min(version, 5u)));
        self->listener_->seatAdded(name, seat);
    }
}

// Any global's name can arrive here, not just an output's or seat's. WaylandHost erases by
// matching name, so an unknown one changes nothing.
void WaylandConnection::globalRemove(void* data, wl_registry*, std::uint32_t name) {
    auto* self = static_cast<WaylandConnection*>(data);
    if (self->listener_) self->listener_->globalRemoved(name);
}

bool WaylandConnection::start(Listener& listener, std::string* error) {
    static const wl_registry_listener listeners = {&WaylandConnection::global,
                                                   &WaylandConnection::globalRemove};
    // Set before the first round trip: global() skips outputs and seats while this is null.
    listener_                                   = &listener;
    registry_                                   = wl_display_get_registry(display_);
    wl_registry_add_listener(registry_, &listeners, this);
    // The globals, then the outputs' first description (their scale and done).
    if (wl_display_roundtrip(display_) < 0 || wl_display_roundtrip(display_) < 0) {
        if (error) *error = fault();
        return false;
    }
    // Meaningful only after the round trips, since global() fills these members while they
    // dispatch.
    if (!compositor_ || !shm_) {
        if (error) *error = "the Wayland compositor offers no wl_compositor or wl_shm";
        return false;
    }
    if (!layerShell_ && !wmBase_) {
        if (error) *error = "the Wayland compositor offers neither the layer shell nor xdg-shell";
        return false;
    }
    return true;
}

int WaylandConnection::fd() const {
    return wl_display_get_fd(display_);
}

bool WaylandConnection::broken() const {
    return wl_display_get_error(display_) != 0;
}

bool WaylandConnection::before(short& events) {
    events = POLLIN;
    // prepare_read refuses while events are still queued. Dispatching until it succeeds keeps the
    // host from sleeping in poll on events that were already read.
    while (wl_display_prepare_read(display_) != 0)
        if (wl_display_dispatch_pending(display_) < 0) return false;
    // From here a read is announced and must end in either read_events or cancel_read; reading_
    // carries that duty over to after().
    reading_ = true;
    if (wl_display_flush(display_) < 0) {
        if (errno != EAGAIN) {
            // The caller does not call after() when this returns false, so the announced read is
            // withdrawn here.
            wl_display_cancel_read(display_);
            reading_ = false;
            return false;
        }
        events |= POLLOUT; // the socket is full: send the rest when it drains
    }
    return true;
}

bool WaylandConnection::after(short revents) {
    if (reading_) {
        reading_ = false;
        // A hang-up or socket error also goes through the read, which is where libwayland records
        // the failure.
        if (revents & (POLLIN | POLLHUP | POLLERR)) {
            if (wl_display_read_events(display_) < 0) return false;
        } else {
            // Nothing arrived: the host passes 0 after a timeout or an interrupted wait.
            wl_display_cancel_read(display_);
        }
    }
    if (revents & POLLOUT) wl_display_flush(display_);
    // read_events only queues what came; the listeners run here, on the caller's thread.
    return wl_display_dispatch_pending(display_) >= 0;
}

std::string WaylandConnection::fault() const {
    const int code = wl_display_get_error(display_);
    // libwayland keeps the error number, interface and object id only for a protocol error. Error
    // 3 on object 7 of xdg_wm_base reads "Wayland protocol error 3 on xdg_wm_base #7".
    if (code == EPROTO) {
        const wl_interface* interface = nullptr;
        std::uint32_t       id        = 0;
        const std::uint32_t error     = wl_display_get_protocol_error(display_, &interface, &id);
        return std::string("Wayland protocol error ") + std::to_string(error) + " on " +
               (interface ? interface->name : "an unknown interface") + " #" + std::to_string(id);
    }
    return "lost the connection to the Wayland display";
}
