// TerminationSignals: SIGTERM, SIGINT and SIGHUP as a descriptor the host loop polls. It owns the
// signalfd.
#pragma once

// Blocked before any thread exists (GL and GTK start their own), so every thread leaves them to
// the signalfd. They stay blocked until the process ends: nothing after the loop should be cut
// short by one.
class TerminationSignals {
public:
    TerminationSignals();
    ~TerminationSignals();
    TerminationSignals(const TerminationSignals&)            = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

    int fd() const { return fd_; }

    // The signal that has arrived, or 0 (consumes it).
    int received() const;

private:
    int fd_ = -1;
};
