// GLibPump: one GLib main-context iteration split around the host's poll (see GLibPump.h).
#include "GLibPump.h"

#include "Toolkit.h"

GLibPump::~GLibPump() {
    if (state_) toolkit_->pumpFree(state_);
}

int GLibPump::prepare(pollfd* fds, int* timeoutMs) {
    prepared_ = false;
    if (!state_) {
        // Made once, when the toolkit first turns up: no allocation on later turns.
        toolkit_ = toolkit::ifLoaded();
        if (!toolkit_) return 0;
        state_ = toolkit_->pumpNew();
    }
    prepared_ = true;
    return toolkit_->pumpPrepare(state_, fds, capacity, timeoutMs);
}

void GLibPump::dispatch(const pollfd* fds) {
    if (prepared_) toolkit_->pumpDispatch(state_, fds);
    prepared_ = false;
}
