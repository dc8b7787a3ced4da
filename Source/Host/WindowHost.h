// WindowHost: the window modes' set-up and event loop. It shows the saver in a window of its own
// (optionally full screen), in the (virtual) root window, or in a window someone else made, and
// drives the principal view with the host calls only. It owns its window (when it made it), the
// surface and the view; it borrows the connection, the module's plug-in entry, the signals and
// the model's clock.
//
// Nobody sees a window that is unmapped or wholly covered: no frame is drawn then and the
// model's clock stands still, until the window shows again, when the next frame is due at once.
#pragma once

#include "GLibPump.h"
#include "HostSurface.h"
#include "PauseSafeClock.h"
#include "ScreenSaverView.h"
#include "XConnection.h"

#include <memory>
#include <string>

class TerminationSignals;
struct CommandLine;
struct SaverPlugin;

class WindowHost {
public:
    WindowHost(const CommandLine& line, XConnection& x, const SaverPlugin& plugin,
               const TerminationSignals& signals, PauseSafeClock& modelClock);
    ~WindowHost();

    WindowHost(const WindowHost&)            = delete;
    WindowHost& operator=(const WindowHost&) = delete;

    // The signal that ended the run, or 0.
    int endedBy() const { return endedBy_; }

    int run();

private:
    // The window the saver shows in.
    struct Target {
        Window window      = 0;
        bool   own         = false; // created here: keys, the window manager's close, our title
        int    width       = 0;
        int    height      = 0;
        Window sheetParent = 0; // what the settings sheet is transient for
    };

    int  fail(const char* why);
    bool makeTarget(std::string* error);
    void createOwnWindow(bool fullscreen);
    void hideCursor(Window w);
    // Someone else's window: its size is read, never set; it is neither mapped nor resized here.
    bool adoptForeignWindow(Window w, std::string* error);
    void openSheet(bool asked);
    void handle(const XEvent& e);
    // Pauses or resumes the model's clock as the target's map state and visibility say.
    void followVisibility(double now);
    int  loop();

    const CommandLine&        line_;
    XConnection&              x_;
    Display*                  d_;
    const SaverPlugin&        plugin_;
    const TerminationSignals& signals_;
    PauseSafeClock&           modelClock_;
    FrameTimer                timer_;
    GLibPump                  glib_;

    Target                           target_;
    std::unique_ptr<HostSurface>     surface_;
    std::unique_ptr<ScreenSaverView> view_;
    SheetWindow*                     sheet_ = nullptr; // the view's, while it lives

    Atom wmProtocols_ = 0;
    Atom wmDelete_    = 0;
    bool quit_        = false;
    bool resized_     = false;
    bool exposed_     = false;
    bool gone_        = false;
    bool mapped_      = true;  // as far as the target's MapNotify and UnmapNotify tell
    bool covered_     = false; // VisibilityFullyObscured
    bool showing_     = true;  // frames are drawn
    int  endedBy_     = 0;
};
