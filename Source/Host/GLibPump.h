// GLibPump: GLib's sources (the settings sheet's GTK events) in the host's poll. GLib comes with
// SaverKit's toolkit library (Toolkit.h): until something loaded it, there is nothing to pump and
// the pump adds no descriptors. Once loaded, each prepare-dispatch pair borrows GLib's default
// main context.
#pragma once

#include <poll.h>

struct SaverKitToolkit;

class GLibPump {
public:
    static constexpr int capacity = 32;

    GLibPump() = default;
    ~GLibPump();
    GLibPump(const GLibPump&)            = delete;
    GLibPump& operator=(const GLibPump&) = delete;

    // Adds the descriptors GLib waits on to `fds` (room for `capacity`) and lowers *timeoutMs to
    // GLib's own (-1: none). Returns how many were added. Every prepare is followed by dispatch.
    int  prepare(pollfd* fds, int* timeoutMs);
    void dispatch(const pollfd* fds);

private:
    const SaverKitToolkit* toolkit_  = nullptr; // once loaded
    void*                  state_    = nullptr; // the toolkit's pump, owned
    bool                   prepared_ = false;
};
