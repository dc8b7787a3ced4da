// RzSaverView: the module's principal view, the one class the host talks to. It holds the
// settings record by value, owns its OpenGL subview through the view hierarchy, and owns the
// model and the scene view while the animation runs (startAnimation to stopAnimation). Without
// an OpenGL surface it draws a localized error text and offers no configuration sheet.
//
// The life cycle and the stored settings are in RzSaverView.cpp; the configuration sheet (its
// outlets, setDialogValue, configureSheet, endConfig, accept/cancel and the control actions) is
// in RzSaverViewSheet.cpp. Everything runs on the host's main thread.
#pragma once

#include "RzPixelFormat.h"
#include "RzSaverSettings.h"
#include "ScreenSaverView.h"

#include <array>

class Bundle;
class OpenGLView;
class RzModel;
class RzView;
class ScreenSaverDefaults;
class Slider;
class CheckBox;
class TextField;
class SheetWindow;
class SheetLayout;
class Control;

class RzSaverView : public ScreenSaverView {
public:
    // `overrides` (may be null) is read by initWithFrame only, after the stored settings and
    // before the pixel format is chosen; it need not outlive that call. With
    // SaverStoredSettingsKey = 0 in it, the view starts from the built-in values and keeps its
    // settings in memory only: nothing stored is read, accepting the sheet writes nothing.
    explicit RzSaverView(HostSurface& surface, const ScreenSaverDefaults* overrides = nullptr);
    // Stops the animation: the model and the scene view go with the context current.
    ~RzSaverView() override;

    // Host calls.
    ScreenSaverView* initWithFrame(const Rect& frame, bool isPreview) override;
    void             setFrameSize(const Size& size) override;
    void             drawRect(const Rect& rect) override;
    void             startAnimation() override;
    void             animateOneFrame() override;
    void             stopAnimation() override;
    bool             hasConfigureSheet() const override; // exactly when the OpenGL subview exists
    SheetWindow*     configureSheet() override;

    // Stored settings. readRzDefaults loads every stored field (not the controls);
    // writeRzDefaults stores every stored field, then synchronizes; restoreDefaults applies the
    // built-in values (all but useDefaults), then setDialogValue.
    void readRzDefaults(const ScreenSaverDefaults& defaults);
    void writeRzDefaults();
    void restoreDefaults(Control* sender);

    // Values that take precedence over the stored ones for this run and are never written by the
    // view itself (the host's command-line overrides), read with the same rules as stored ones.
    // Only keys present in `overrides` change the record.
    void readRzOverrides(const ScreenSaverDefaults& overrides);

    // The configuration sheet (RzSaverViewSheet.cpp).
    void setDialogValue();
    void endConfig();
    void acceptConfig(Control* sender);
    void cancelConfig(Control* sender);
    void setIncrementValue(Control* sender);
    void setRingCount(Control* sender);
    void setDampingValue(Control* sender);
    void setStepValue(Control* sender);
    void setRealTimeBool(Control* sender);
    void setXValue(Control* sender);
    void setYValue(Control* sender);
    void setZValue(Control* sender);
    void setTessCount(Control* sender);
    void setFilledBool(Control* sender);
    void setInteriorBool(Control* sender);
    void setShadowBool(Control* sender);
    void setAntialiasBool(Control* sender);
    void setShowClockBool(Control* sender);
    // Frees the sheet window and its controls if the layout was loaded; called by the destructor.
    void releaseSheet();

    // The bundle that holds this class (its folder, information file and resources), and the
    // stored defaults of that bundle's identifier. Loaded once per process.
    static const Bundle&       classBundle();
    static ScreenSaverDefaults moduleDefaults();

    // The pixel-format request for a settings record (RzPixelFormat.h).
    using AttributeList = RzPixelFormatList;
    static AttributeList pixelFormatAttributes(const RzSaverSettings& settings) {
        return rzPixelFormatAttributes(settings);
    }

    const RzSaverSettings& settings() const { return settings_; }
    OpenGLView*            openGLView() const { return _view; }
    const RzModel*         runningModel() const { return model; } // null unless animating
    const RzView*          runningSceneView() const { return view; }

private:
    OpenGLView*     _view = nullptr; // held by the view hierarchy as its only subview
    RzSaverSettings settings_{};
    RzModel*        model          = nullptr; // owned, startAnimation .. stopAnimation
    RzView*         view           = nullptr; // owned, same lifetime as model
    bool            isConfiguring_ = false;

    // Sheet outlets, bound when the sheet's layout is loaded; null until then. They belong to the
    // loaded layout, which the view keeps once loaded and frees in releaseSheet().
    TextField*   IBtessLabel_      = nullptr;
    Slider*      IBtessSlider_     = nullptr;
    TextField*   IBringLabel_      = nullptr;
    Slider*      IBringSlider_     = nullptr;
    TextField*   IBxLabel_         = nullptr;
    Slider*      IBxSlider_        = nullptr;
    TextField*   IByLabel_         = nullptr;
    Slider*      IBySlider_        = nullptr;
    TextField*   IBzLabel_         = nullptr;
    Slider*      IBzSlider_        = nullptr;
    TextField*   IBdampingLabel_   = nullptr;
    Slider*      IBdampingSlider_  = nullptr;
    TextField*   IBincLabel_       = nullptr;
    Slider*      IBincSlider_      = nullptr;
    CheckBox*    IBrealTimeCheck_  = nullptr;
    TextField*   IBstepLabel_      = nullptr;
    Slider*      IBstepSlider_     = nullptr;
    CheckBox*    IBinteriorCheck_  = nullptr;
    CheckBox*    IBfilledCheck_    = nullptr;
    CheckBox*    IBshadowCheck_    = nullptr;
    CheckBox*    IBantialiasCheck_ = nullptr;
    CheckBox*    IBshowClockCheck_ = nullptr;
    TextField*   IBversion_        = nullptr;
    SheetWindow* IBconfigureSheet_ = nullptr;
    SheetLayout* sheetLayout_      = nullptr; // owned: the loaded layout with every control

    const ScreenSaverDefaults* overrides_ = nullptr; // until initWithFrame has read it
    bool usesStoredDefaults_              = true;    // false: the host's overrides asked for none

    // The module's stored defaults, or empty in-memory ones when the host turned them off.
    ScreenSaverDefaults settingsStore() const;
};
