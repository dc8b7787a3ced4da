// GlutFont: one guarded glutInit per process (see GlutFont.h).
#include "GlutFont.h"

#include "XErrorTrap.h"

#include <GL/freeglut.h>
#include <X11/Xlib.h>

#include <cstdlib>
#include <cstring>

namespace GlutFont {

bool isInitialized() {
    return glutGet(GLUT_INIT_STATE) != 0;
}

bool initialize(const char* displayName, std::string* reason) {
    if (isInitialized()) return true;
    const char* name  = displayName ? displayName : std::getenv("DISPLAY");
    Display*    probe = XOpenDisplay(name);
    if (!probe) {
        if (reason) *reason = std::string("cannot open X display \"") + (name ? name : "") + "\"";
        return false;
    }
    XCloseDisplay(probe);

    // GLUT may keep pointers into its argument vector, so it lives as long as the process.
    static char program[] = "rzsaver";
    static char option[]  = "-display";
    static char display[256];
    std::strncpy(display, name ? name : "", sizeof display - 1);
    static char* argv[] = {program, option, display, nullptr};
    int          argc   = 3;
    {
        const XToolkitStart keepHandlers;
        glutInit(&argc, argv);
    }
    // Closes GLUT's own display connection at exit, so it is not left to leak checkers.
    std::atexit([] { glutExit(); });
    return true;
}

} // namespace GlutFont
