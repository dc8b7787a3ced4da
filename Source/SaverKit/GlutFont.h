// GlutFont: GLUT is used for nothing but its bitmap fonts (the scene's overlay text). This
// initialises it once per process, with a private argument vector so it strips nothing from the
// host's own, and only after checking that the display opens: glutInit exits the process when it
// cannot open one. It opens no window; GLUT's state belongs to the process.
#pragma once

#include <string>

namespace GlutFont {

// Initialises GLUT on the X display called `displayName` (null: $DISPLAY). Only the first call
// that finds a display does the work; later calls return true at once. False with *reason
// (and GLUT untouched) when there is no display to open.
bool initialize(const char* displayName, std::string* reason = nullptr);

// Whether GLUT's bitmap fonts may be drawn in this process.
bool isInitialized();

} // namespace GlutFont
