// GLibPump: one GLib main-context iteration split around the host's poll (see GLibPump.h).
#include "GLibPump.h"

#include <algorithm>

int GLibPump::prepare(pollfd* fds, int* timeoutMs) {
    count_    = 0;
    acquired_ = g_main_context_acquire(context_) != FALSE;
    // Another thread owns the context: nothing is added, and dispatch() will return at once
    // without releasing what was never acquired.
    if (!acquired_) return 0;
    g_main_context_prepare(context_, &priority_);
    gint timeout = -1;
    // The query returns how many descriptors GLib needs, which can exceed the array: 40 needed
    // means 32 polled.
    count_ =
        std::min(g_main_context_query(context_, priority_, &timeout, polls_, capacity), capacity);
    for (int i = 0; i < count_; ++i)
        fds[i] = pollfd{polls_[i].fd, static_cast<short>(polls_[i].events), 0};
    // A wait of 33 with GLib asking 10 becomes 10; -1 from GLib leaves it alone.
    if (timeout >= 0 && (*timeoutMs < 0 || timeout < *timeoutMs)) *timeoutMs = timeout;
    return count_;
}

void GLibPump::dispatch(const pollfd* fds) {
    if (!acquired_) return;
    for (int i = 0; i < count_; ++i)
        polls_[i].revents = static_cast<gushort>(fds[i].revents);
    if (g_main_context_check(context_, priority_, polls_, count_))
        g_main_context_dispatch(context_);
    g_main_context_release(context_);
    acquired_ = false;
}
