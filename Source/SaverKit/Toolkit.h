// Toolkit: SaverKit's GTK, Pango and cairo half, libSaverKitToolkit, loaded beside libSaverKit on
// first use, so that a run that never opens the settings sheet nor draws a text with Pango maps
// none of those libraries. The library hands over one table of the calls the rest of SaverKit
// (and the overlay's glyph maker) makes into it; nothing else of it is linked to.
//
// The table is loaded once per process and stays loaded: GTK cannot be unloaded once started.
// Everything runs on the host's main thread.
#pragma once

#include "Controls.h"
#include "Geometry.h"
#include "GraphicsContext.h"
#include "LayoutLoader.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct pollfd;
typedef struct _XDisplay Display;

// Where a GraphicsContext's text goes: an X window, or pixels in memory (cairo's ARGB32, or RGB24
// with the top byte unused), rows top-down.
struct TextTarget {
    Display*       display = nullptr; // an X window when set
    unsigned long  window  = 0;
    void*          visual  = nullptr; // its Visual
    unsigned char* pixels  = nullptr; // else an image
    int            stride  = 0;
    bool           opaque  = false; // RGB24
    int            width = 0, height = 0;
};

// One glyph's picture from renderGlyphs: coverage 0..255, rows top-down; box in pixels from the
// pen position (left, and bottom below the baseline as negative); advance in whole pixels.
struct ToolkitGlyph {
    int                  left = 0, bottom = 0, width = 0, height = 0, advance = 0;
    const unsigned char* coverage = nullptr; // null when the glyph has no ink
    int                  stride   = 0;
};

struct SaverKitToolkit {
    int abi; // toolkitAbi

    // GTK on the X display named by DISPLAY (LayoutLoader.h's startGtkToolkit).
    bool (*startGtk)(std::string* reason);
    // A layout from its text, built with either toolkit (SheetLayout::loadText).
    std::unique_ptr<SheetLayout> (*loadLayout)(std::string_view text, const std::string& name,
                                               ControlToolkit        toolkit,
                                               const ActionResolver& resolve, std::string* error);
    void (*localize)(void* builder, const SheetLayout::Translator& translate);
    void (*releaseLayout)(void* builder, const std::vector<GtkWidget*>& windows);

    // The widgets behind GTK controls (Controls.cpp). attach takes a reference and connects the
    // control's user-input signal to `onSignal`, or a window's delete-event to `onDelete`.
    void (*attach)(GtkWidget* widget, Control::Kind kind, Control* self,
                   void (*onSignal)(GtkWidget*, void*), int (*onDelete)(GtkWidget*, void*, void*));
    void (*detach)(GtkWidget* widget, Control* self);
    void (*setSensitive)(GtkWidget* widget, bool sensitive);
    bool (*sensitive)(GtkWidget* widget);
    void (*setVisible)(GtkWidget* widget, bool visible);
    bool (*visible)(GtkWidget* widget);
    void (*prepareSlider)(GtkWidget* range);
    double (*rangeValue)(GtkWidget* range);
    void (*setRangeValue)(GtkWidget* range, double value);
    double (*rangeLower)(GtkWidget* range);
    double (*rangeUpper)(GtkWidget* range); // less the page size
    int (*roundDigits)(GtkWidget* range);
    bool (*toggleActive)(GtkWidget* toggle);
    void (*setToggleActive)(GtkWidget* toggle, bool active);
    void (*click)(GtkWidget* button);
    std::string (*text)(GtkWidget* labelOrEntry);
    void (*setText)(GtkWidget* labelOrEntry, const char* text);
    void (*prepareWindow)(GtkWidget* window);
    void (*beginSheet)(GtkWidget* window, unsigned long parent);
    void (*performClose)(GtkWidget* window);
    unsigned long (*xWindow)(GtkWidget* window);
    void (*iterate)(bool mayBlock);  // one main-context iteration
    void (*processEvents)();         // every pending event, without blocking
    std::string (*systemFontName)(); // GTK's font, "" before GTK has a display

    // The GLib main context in another loop's poll (the host's GLibPump).
    void* (*pumpNew)();
    void (*pumpFree)(void* pump);
    int (*pumpPrepare)(void* pump, pollfd* fds, int capacity, int* timeoutMs);
    void (*pumpDispatch)(void* pump, const pollfd* fds);

    // GraphicsContext's text (its rectangles are in the target's coordinates, y down).
    Size (*textSize)(const TextTarget& target, std::string_view text,
                     const TextAttributes& attributes);
    void (*drawText)(const TextTarget& target, std::string_view text, double left, double top,
                     double width, const TextAttributes& attributes);
    // Returns the lines' rectangle (x, y from the top, width, height).
    Rect (*drawTextFitted)(const TextTarget& target, std::string_view text, double left, double top,
                           double width, double height, const TextAttributes& attributes,
                           double minimumPixels);

    // Glyphs of the characters first..last in the Pango font `families`, `pixels` high, smoothed,
    // each handed to `take` with `padding` pixels of room around its ink and logical box. False
    // with a reason (a static text) when they cannot be made.
    bool (*renderGlyphs)(const char* families, double pixels, int first, int last, int padding,
                         void (*take)(void* context, int character, const ToolkitGlyph& glyph),
                         void* context, const char** reason);
};

// Bumped whenever the table changes: a library of another build is refused.
inline constexpr int toolkitAbi = 1;

namespace toolkit {

// The library's file name, looked for in the folder of libSaverKit itself.
inline constexpr const char* libraryName = "libSaverKitToolkit.so.1";

// Loads the library on first call (RZSAVER_TOOLKIT names another file to load, for tests). Null
// when it cannot be had; error() then says why in one line, the same on every later call.
const SaverKitToolkit* load();
const std::string&     error();
// The table when the library is already loaded, else null: for calls that have nothing to do
// before the toolkit is in use (events, the font name).
const SaverKitToolkit* ifLoaded();

} // namespace toolkit
