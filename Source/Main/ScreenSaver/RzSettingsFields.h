// RzSettingsFields: the one list of the saver's stored settings. Each row gives a field of
// RzSaverSettings everything the rest of the tree needs to know about it: its member (the field's
// name), the name of its key constant and the stored key, how it is stored, the closed range of
// values the model and the scene are built for, its built-in value, its command-line option and
// its control in the settings sheet. The field enum, the key names, the bounds table, the member
// lookup, the built-in defaults, the command line's setting options and overrides, the --help
// lines and the test of the manual page and the XScreenSaver description all come from it; a new
// setting is a new row here (and its control in the sheet's layout).
//
// Rows are in the order the fields are read. moveLight is not stored and has no row.
//
//   ROW(field, keyName, key, stored, low, high, builtIn, option, control)
//
// stored: Integer, Float, or WholeFloat (a float read back as an integer). Switches and
// useDefaults take any int (non-zero is on). builtIn is what restoreDefaults applies (useDefaults
// starts at 1 and is left alone). option: none(), count, real, onOff (the spellings that
// set 1 and 0), or eye (the one option for X, Y and Z). control: the sheet's outlets for the
// field and the factor its slider shows the value at.
#pragma once

// clang-format off
#define RZ_SETTINGS_FIELDS(ROW)                                                                    \
    ROW(tessi, innerTessellations, "Inner tesselations", Integer,                                  \
      RzViewBounds::minTessi, RzViewBounds::maxTessi, 4,                                           \
      none(), noControl())                                                                         \
    ROW(tesso, outerTessellations, "Outer tesselations", Integer,                                  \
      RzViewBounds::minTesso, RzViewBounds::maxTesso, 23,                                          \
      count("--tessellation", "N", "ring detail: facets along each ring per unit of radius"),      \
      slider("IBtessSlider_", "IBtessLabel_", 1))                                                  \
    ROW(radius, size, "Size", Float, RzViewBounds::minRadius, RzViewBounds::maxRadius, 0.125f,     \
      none(), noControl())                                                                         \
    ROW(rings, rings, "Rings", Integer, 1, RzModel::maxRings, 8,                                   \
      count("--rings", "N", "number of rings"),                                                    \
      slider("IBringSlider_", "IBringLabel_", 1))                                                  \
    ROW(realTime, realTime, "Real time", Integer, anyIntLow, anyIntHigh, 1,                        \
      onOff("--real-time", "--no-real-time",                                                     \
            "model time at wall-clock speed, or scaled by --step"),                              \
      check("IBrealTimeCheck_"))                                                                   \
    ROW(inc, increment, "Increment", Float, 1e-6, 0.1, 0.015f,                                     \
      real("--increment", "H", "integration step in model seconds"),                               \
      slider("IBincSlider_", "IBincLabel_", 400))                                                  \
    ROW(step, step, "Step value", Float, 0.0, FLT_MAX, 1.0,                                        \
      real("--step", "S", "time scale: model seconds per second without real time"),               \
      slider("IBstepSlider_", "IBstepLabel_", 1))                                                  \
    ROW(filled, fillMode, "Fill mode", Integer, anyIntLow, anyIntHigh, 1,                          \
      onOff("--filled", "--wireframe", "filled surfaces, or rings as outlines"),                   \
      check("IBfilledCheck_"))                                                                     \
    ROW(interior, interiorCamera, "Interior camera", Integer, anyIntLow, anyIntHigh, 0,            \
      onOff("--interior", "--exterior", "ride inside the rings, or watch from outside"),           \
      check("IBinteriorCheck_"))                                                                   \
    ROW(shadow, shadow, "Shadow", Integer, anyIntLow, anyIntHigh, 1,                               \
      onOff("--shadow", "--no-shadow", "shadows on the floor"),                                    \
      check("IBshadowCheck_"))                                                                     \
    ROW(antialias, antialias, "Antialias", Integer, anyIntLow, anyIntHigh, 1,                      \
      onOff("--antialias", "--no-antialias", "smooth edges"),                                      \
      check("IBantialiasCheck_"))                                                                  \
    ROW(showClock, showClock, "Show clock", Integer, anyIntLow, anyIntHigh, 1,                     \
      onOff("--clock", "--no-clock", "show clock: model time, real time and frame rate overlay"),  \
      check("IBshowClockCheck_"))                                                                  \
    ROW(damping, damping, "Damping coefficient", Float, 0.0, 10.0, 0.0,                            \
      real("--damping", "C", "damping"),                                                           \
      slider("IBdampingSlider_", "IBdampingLabel_", 100))                                          \
    ROW(useDefaults, useDefaults, "Use defaults", Integer, anyIntLow, anyIntHigh, 1,               \
      none(), noControl())                                                                         \
    ROW(X, cameraX, "Camera X", WholeFloat, -maxEye, maxEye, 15,                                   \
      eye("--camera", "X,Y,Z", "outside camera position"),                                         \
      slider("IBxSlider_", "IBxLabel_", 1))                                                        \
    ROW(Y, cameraY, "Camera Y", WholeFloat, -maxEye, maxEye, 12,                                   \
      none(), slider("IBySlider_", "IByLabel_", 1))                                                \
    ROW(Z, cameraZ, "Camera Z", WholeFloat, -maxEye, maxEye, 15,                                   \
      none(), slider("IBzSlider_", "IBzLabel_", 1))
// clang-format on
