// WaylandHost: rzsaver as a native Wayland client. The saver mode puts a surface on every
// output's overlay layer (exclusive keyboard, the pointer hidden) and ends, status 0, when
// someone is back (WaylandSeat); the background mode puts one on every background layer and ends
// only by a signal. Without a layer shell the saver mode shows a full-screen toplevel on every
// output instead and says so. Each output has its own record (WaylandOutput) with its own host
// surface, saver view and model, made at its first configure and gone with the output; with no
// output left the host waits for one. A surface is drawn only when its last frame has been shown
// (its frame callback), at the host's timer. It owns the connection, the EGL display, the outputs
// and seats; it borrows the module's plug-in entry and the signals.
#pragma once

#include "EglSurface.h"
#include "PauseSafeClock.h"
#include "WaylandConnection.h"
#include "WaylandOutput.h"
#include "WaylandSeat.h"

#include <filesystem>
#include <memory>
#include <vector>

class TerminationSignals;
struct CommandLine;
struct SaverPlugin;

class WaylandHost : private WaylandConnection::Listener {
public:
    // `background`: the background layer, no input; else the saver on the overlay layer.
    WaylandHost(const CommandLine& line, bool background, const SaverPlugin& plugin,
                const TerminationSignals& signals);
    ~WaylandHost();

    WaylandHost(const WaylandHost&)            = delete;
    WaylandHost& operator=(const WaylandHost&) = delete;

    // The exit status: 0 when someone came back, 1 after one line when the display could not be
    // had or the connection broke. endedBy() then tells a signal that ended it.
    int run();
    int endedBy() const { return endedBy_; }

private:
    void outputAdded(std::uint32_t name, wl_output* output) override;
    void seatAdded(std::uint32_t name, wl_seat* seat) override;
    void globalRemoved(std::uint32_t name) override;

    // Surfaces for outputs that have described themselves, views for the configured ones, new
    // sizes for the dirty ones; closed ones go.
    void tend();
    void show(WaylandOutput& output);
    bool drawDue(double now);
    int  loop();

    const CommandLine&        line_;
    const bool                background_;
    const SaverPlugin&        plugin_;
    const TerminationSignals& signals_;
    FrameTimer                timer_;

    // Destroyed in reverse: outputs and seats (views first), EGL, then the connection.
    std::unique_ptr<WaylandConnection>          connection_;
    std::unique_ptr<EglDisplay>                 egl_;
    std::vector<std::unique_ptr<WaylandOutput>> outputs_;
    std::vector<std::unique_ptr<WaylandSeat>>   seats_;
    WaylandOutput::Role                         role_ = WaylandOutput::Role::overlay;

    bool someoneBack_ = false;
    int  endedBy_     = 0;
};

// The Wayland modes' entry: loads the module and runs a WaylandHost on it (see Display.h's
// runDisplay for the signal).
int runWayland(const CommandLine& line, bool background, const std::filesystem::path& bundleFolder,
               int& endedBySignal);
