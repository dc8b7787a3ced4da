// GLibPump: GLib's sources (the settings sheet's GTK events) in the host's poll. It borrows GLib's
// default main context for each prepare-dispatch pair.
#pragma once

#include <glib.h>
#include <poll.h>

class GLibPump {
public:
    static constexpr int capacity = 32;

    // Adds the descriptors GLib waits on to `fds` (room for `capacity`) and lowers *timeoutMs to
    // GLib's own (-1: none). Returns how many were added. Every prepare is followed by dispatch.
    int  prepare(pollfd* fds, int* timeoutMs);
    void dispatch(const pollfd* fds);

private:
    GMainContext* context_ = g_main_context_default();
    GPollFD       polls_[capacity]{};
    gint          priority_ = 0;
    int           count_    = 0;
    bool          acquired_ = false;
};
