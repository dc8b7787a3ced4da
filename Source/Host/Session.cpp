// Session: loading the module and opening the display (see Session.h).
#include "Session.h"

#include "CommandLine.h"
#include "Diagnostics.h"
#include "Trace.h"

#include <cstdio>
#include <cstdlib>
#include <string>

bool openSession(const CommandLine& line, const std::filesystem::path& bundleFolder,
                 Session& session) {
    // The settings sheet's GTK must use the same X server as the saver's GLX surfaces.
    setenv("GDK_BACKEND", "x11", 1);
    // GTK starts later and finds its server in DISPLAY, so -display must reach it there.
    if (line.display) setenv("DISPLAY", line.display->c_str(), 1);
    // A module that is not ours is refused before the display is touched.
    std::string error;
    session.module = SaverModule::load(bundleFolder, &error);
    if (session.module) {
        if (trace::enabled()) diagnostics::reportf("trace bundle=%s", bundleFolder.c_str());
        session.x = std::make_unique<XConnection>(line.display, &error);
        if (session.x->display()) {
            if (line.sync) XSynchronize(session.x->display(), True);
            return true;
        }
    }
    diagnostics::report(error);
    return false;
}
