// WaylandConnection: the host's one connection to the Wayland display, beside XConnection. It
// owns the wl_display and the globals it binds (compositor, shared memory, the layer shell or
// xdg-shell's window manager base), and turns a broken connection into one line: "lost the
// connection to the Wayland display", or a protocol error naming its interface. Outputs and seats
// come and go while it runs; they are passed to the Listener, which owns what it makes of them.
// Everything runs on the host's thread.
#pragma once

#include <cstdint>
#include <string>

struct wl_display;
struct wl_registry;
struct wl_compositor;
struct wl_shm;
struct wl_output;
struct wl_seat;
struct zwlr_layer_shell_v1;
struct xdg_wm_base;

class WaylandConnection {
public:
    class Listener {
    public:
        virtual void outputAdded(std::uint32_t name, wl_output* output) = 0; // the listener owns it
        virtual void seatAdded(std::uint32_t name, wl_seat* seat)       = 0; // likewise
        virtual void globalRemoved(std::uint32_t name)                  = 0;

        virtual ~Listener() = default;
    };

    // Connects to $WAYLAND_DISPLAY (libwayland's default when unset). display() is null, with
    // *error ("cannot connect to the Wayland display ..."), when that fails.
    explicit WaylandConnection(std::string* error);
    ~WaylandConnection(); // destroys the bound globals, then disconnects

    WaylandConnection(const WaylandConnection&)            = delete;
    WaylandConnection& operator=(const WaylandConnection&) = delete;

    // Binds the globals and passes the outputs and seats there are to `listener`, which must
    // outlive the connection's dispatching. False with *error when the compositor lacks what
    // any surface needs (compositor, shared memory, a shell) or the connection broke.
    bool start(Listener& listener, std::string* error);

    wl_display*          display() const { return display_; }
    wl_compositor*       compositor() const { return compositor_; }
    wl_shm*              shm() const { return shm_; }
    zwlr_layer_shell_v1* layerShell() const { return layerShell_; } // null: no layer shell
    xdg_wm_base*         wmBase() const { return wmBase_; }         // null: no xdg-shell

    // One wait of the host loop, in three steps around its poll: before() dispatches what has
    // come and sends what is queued, and gives the events to poll the descriptor for (false
    // when the connection broke); after() reads and dispatches what arrived (false likewise).
    // Every before() that returns true is followed by one after().
    bool before(short& events);
    bool after(short revents);
    int  fd() const;
    bool broken() const;
    // Why the connection broke, as one line without the program name.
    std::string fault() const;

private:
    static void global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                       std::uint32_t version);
    static void globalRemove(void* data, wl_registry* registry, std::uint32_t name);

    wl_display*          display_    = nullptr;
    wl_registry*         registry_   = nullptr;
    wl_compositor*       compositor_ = nullptr;
    wl_shm*              shm_        = nullptr;
    zwlr_layer_shell_v1* layerShell_ = nullptr;
    xdg_wm_base*         wmBase_     = nullptr;
    Listener*            listener_   = nullptr;
    bool                 reading_    = false;
};
