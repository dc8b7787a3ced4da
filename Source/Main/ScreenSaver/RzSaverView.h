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
#include "RzSettingsStore.h"
#include "ScreenSaverView.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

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

// The sheet's outlets, the one list of them: the members below, the layout's connections and
// releaseSheet come from it. In the order the instance variables follow isConfiguring_.
//   OUTLET(type, name): name is also the object id in the layout.
#define RZ_SHEET_OUTLETS(OUTLET)                                                                   \
    OUTLET(TextField, IBtessLabel_)                                                                \
    OUTLET(Slider, IBtessSlider_)                                                                  \
    OUTLET(TextField, IBringLabel_)                                                                \
    OUTLET(Slider, IBringSlider_)                                                                  \
    OUTLET(TextField, IBxLabel_)                                                                   \
    OUTLET(Slider, IBxSlider_)                                                                     \
    OUTLET(TextField, IByLabel_)                                                                   \
    OUTLET(Slider, IBySlider_)                                                                     \
    OUTLET(TextField, IBzLabel_)                                                                   \
    OUTLET(Slider, IBzSlider_)                                                                     \
    OUTLET(TextField, IBdampingLabel_)                                                             \
    OUTLET(Slider, IBdampingSlider_)                                                               \
    OUTLET(TextField, IBincLabel_)                                                                 \
    OUTLET(Slider, IBincSlider_)                                                                   \
    OUTLET(CheckBox, IBrealTimeCheck_)                                                             \
    OUTLET(TextField, IBstepLabel_)                                                                \
    OUTLET(Slider, IBstepSlider_)                                                                  \
    OUTLET(CheckBox, IBinteriorCheck_)                                                             \
    OUTLET(CheckBox, IBfilledCheck_)                                                               \
    OUTLET(CheckBox, IBshadowCheck_)                                                               \
    OUTLET(CheckBox, IBantialiasCheck_)                                                            \
    OUTLET(CheckBox, IBshowClockCheck_)                                                            \
    OUTLET(TextField, IBversion_)                                                                  \
    OUTLET(SheetWindow, IBconfigureSheet_)

class RzSaverView : public ScreenSaverView {
public:
    // `overrides` (may be null) is read by initWithFrame only, after the stored settings and
    // before the pixel format is chosen; it need not outlive that call. Overrides are a layer
    // for this run over the stored record: in force, shown in the sheet, never stored. With
    // SaverStoredSettingsKey = 0 in it, the view starts from the built-in values and keeps its
    // settings in memory only: nothing stored is read, accepting the sheet writes nothing.
    explicit RzSaverView(HostSurface& surface, const ScreenSaverDefaults* overrides = nullptr);
    // Stops the animation: the model and the scene view go with the context current.
    ~RzSaverView() override;

    // Host calls.
    ScreenSaverView* initWithFrame(const Rect& frame, bool isPreview) override;
    void             setFrameSize(const Size& size) override;
    // Black, and the error text without OpenGL; while the sheet has stopped the frames, the
    // scene again as it stopped, so the sheet stands over the saver's picture on every exposure.
    void         drawRect(const Rect& rect) override;
    void         startAnimation() override;
    void         animateOneFrame() override;
    void         stopAnimation() override;
    bool         hasConfigureSheet() const override; // exactly when the OpenGL subview exists
    SheetWindow* configureSheet() override;

    // Stored settings. readRzDefaults loads every stored field (not the controls) into the
    // record in force and into the stored record. writeRzDefaults stores the stored record with
    // the fields edited in the sheet since it opened (and "Use defaults"), then synchronizes; a
    // field nobody edited keeps what the file holds, or stays absent. False, with the reason in
    // lastSaveError(), when the save failed; the edits are then kept for the next try.
    // restoreDefaults applies the built-in values (all but useDefaults), then setDialogValue.
    void               readRzDefaults(const ScreenSaverDefaults& defaults);
    bool               writeRzDefaults();
    void               restoreDefaults(Control* sender);
    const std::string& lastSaveError() const { return saveError_; }

    // Values that take precedence over the stored ones for this run and are never written by the
    // view itself (the host's command-line overrides), read with the same rules as stored ones.
    // Only keys present in `overrides` change the record in force; the stored record keeps its
    // values.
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

    const RzSaverSettings& settings() const { return settings_; }     // in force
    const RzSaverSettings& storedSettings() const { return stored_; } // as stored, or built-in
    OpenGLView*            openGLView() const { return _view; }
    const RzModel*         runningModel() const { return model.get(); } // null unless animating
    const RzView*          runningSceneView() const { return view.get(); }

private:
    OpenGLView*              _view = nullptr; // held by the view hierarchy as its only subview
    RzSaverSettings          settings_{};
    std::unique_ptr<RzModel> model; // startAnimation .. stopAnimation
    std::unique_ptr<RzView>  view;  // same lifetime as model
    bool                     isConfiguring_ = false;

    // Sheet outlets (RZ_SHEET_OUTLETS), bound when the sheet's layout is loaded; null until then.
    // They belong to the loaded layout, which the view keeps once loaded and frees in
    // releaseSheet().
#define RZ_OUTLET_MEMBER(type, name) type* name = nullptr;
    RZ_SHEET_OUTLETS(RZ_OUTLET_MEMBER)
#undef RZ_OUTLET_MEMBER
    SheetLayout* sheetLayout_ = nullptr; // owned: the loaded layout with every control

    const ScreenSaverDefaults* overrides_ = nullptr; // until initWithFrame has read it

    // The layer under settings_: what is stored (built-in values where nothing is), as read at
    // creation and as last saved. The defaults are the module's, read once per view, so that a
    // broken file is reported once.
    RzSaverSettings                      stored_{};
    std::unique_ptr<ScreenSaverDefaults> defaults_;
    // While the sheet is open: the record in force when it opened (what Cancel returns to) and
    // the fields the user has changed since (what OK stores).
    RzSaverSettings beforeSheet_{};
    RzFieldSet      edited_ = 0;
    std::string     saveError_;

    void edited(RzField field);                   // marks the field and drops useDefaults
    void bounded(RzField field, double value);    // sets a field from a control, in bounds
    void showSaveError(const std::string& error); // in the sheet's message area; "" hides it
    bool usesStoredDefaults_ = true;              // false: the host's overrides asked for none
    bool showsDrawnFrameRate_ =
        false;             // the host asked for the frame rate drawn (SaverFrameRateKey)
    int overlayScale_ = 0; // the overlay text's scale, read from the display once; 0: not yet
    std::optional<std::uint32_t> startSeed_; // the host's SaverStartSeedKey: the start's offset

    // The module's stored defaults, or empty in-memory ones when the host turned them off.
    ScreenSaverDefaults settingsStore() const;
};
