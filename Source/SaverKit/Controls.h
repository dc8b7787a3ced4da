// Controls: the settings sheet's controls — sliders, check boxes, text fields, buttons and the
// sheet window itself — as thin wrappers over GTK widgets or, when a layout is built with the plain
// toolkit, as in-memory controls that answer code and simulated user input the same way (tests,
// headless use). GTK is reached through SaverKit's toolkit library (Toolkit.h), which made the
// widgets; a plain control needs none of it. A SheetLayout (LayoutLoader.h) creates and owns every
// control of a layout; the saver view keeps plain pointers to them (its outlets) and never deletes
// one.
//
// The rules both toolkits keep: setting a value from code never sends the action; user input
// (slideTo, performClick, performClose, or the real widget under GTK) sends it once per change,
// and does nothing to a disabled control. Everything runs on the thread that loaded the layout.
#pragma once

#include <functional>
#include <string>
#include <string_view>

typedef struct _GtkWidget GtkWidget;
class SheetLayout;

class Control {
public:
    using Action = std::function<void(Control* sender)>;

    enum class Kind { Slider, CheckBox, TextField, Button, Window };

    virtual ~Control();

    Control(const Control&)            = delete;
    Control& operator=(const Control&) = delete;

    Kind               kind() const { return kind_; }
    const std::string& identifier() const { return id_; }

    // Values as an action reads them from its sender. Controls without a value answer 0 and
    // ignore the setters. Setters never send the action.
    virtual int    intValue() const { return 0; }
    virtual float  floatValue() const { return static_cast<float>(doubleValue()); }
    virtual double doubleValue() const { return 0.0; }
    virtual void   setIntValue(int) {}
    virtual void   setFloatValue(float value) { setDoubleValue(value); }
    virtual void   setDoubleValue(double) {}

    void setEnabled(bool enabled);
    bool isEnabled() const;
    // Shown or hidden within its window (a window is shown with SheetWindow::beginSheet).
    void setHidden(bool hidden);
    bool isHidden() const;

    // The action that user input on this control sends; bound by the layout loader.
    void setAction(Action action) { action_ = std::move(action); }
    bool hasAction() const { return static_cast<bool>(action_); }
    // Sends the action with this control as sender, as user input does (nothing when unbound).
    void sendAction();

    GtkWidget* widget() const { return widget_; } // null for a plain control

    // The layout that made and owns this control (null for one made on its own).
    const SheetLayout* layout() const { return layout_; }

    // The name of the widget signal that is this control's user input ("value-changed",
    // "toggled", "clicked", "delete-event"); empty for a text field, which has no action.
    static std::string_view actionSignal(Kind kind);

protected:
    // A GTK control takes a reference on `widget` and connects its user-input signal; a plain one
    // passes null.
    Control(Kind kind, std::string id, GtkWidget* widget);

    // Marks a change made by code, so the widget's signal does not reach the action.
    class CodeChange {
    public:
        explicit CodeChange(Control& c) : control_(c), was_(c.codeChange_) { c.codeChange_ = true; }
        ~CodeChange() { control_.codeChange_ = was_; }
        CodeChange(const CodeChange&)            = delete;
        CodeChange& operator=(const CodeChange&) = delete;

    private:
        Control& control_;
        bool     was_;
    };

private:
    friend struct LayoutBuilder; // sets layout_

    static void onWidgetSignal(GtkWidget*, void* self);
    static int  onWindowDelete(GtkWidget*, void* event, void* self);

    Kind               kind_;
    std::string        id_;
    GtkWidget*         widget_;
    Action             action_;
    const SheetLayout* layout_     = nullptr;
    bool               enabled_    = true;  // plain controls only
    bool               hidden_     = false; // plain controls only
    bool               codeChange_ = false;
};

// A horizontal value slider over [minValue, maxValue]. Values are clamped to the range as the
// toolkit does; user input is also rounded to the slider's digits (for a GtkScale, its "digits",
// whether or not it draws its value: a click between two whole positions gives a whole number).
class Slider : public Control {
public:
    // Plain slider; digits < 0 means user input is not rounded.
    Slider(std::string id, double minValue, double maxValue, double value, int digits);
    // GTK slider over a GtkRange (normally a GtkScale).
    Slider(std::string id, GtkWidget* range);

    int    intValue() const override; // the nearest whole number
    double doubleValue() const override;
    void   setIntValue(int value) override { setDoubleValue(value); }
    void   setDoubleValue(double value) override;

    double minValue() const;
    double maxValue() const;

    // As if the user dragged the knob to `value`: rounded and clamped, then set; the action runs
    // when the value changed. False (nothing done) when the slider is disabled.
    bool slideTo(double value);

private:
    double min_ = 0, max_ = 0, value_ = 0;
    int    digits_ = -1;
};

// A check box whose state is 0 or 1.
class CheckBox : public Control {
public:
    CheckBox(std::string id, bool state);        // plain
    CheckBox(std::string id, GtkWidget* toggle); // GTK, a GtkToggleButton (normally GtkCheckButton)

    int    intValue() const override;
    double doubleValue() const override { return intValue(); }
    void   setIntValue(int state) override; // any non-zero value checks it
    void   setDoubleValue(double state) override { setIntValue(state != 0.0); }

    // As if the user clicked it: toggles and sends the action. False when disabled.
    bool performClick();

private:
    bool state_ = false;
};

// A text field showing a number (or any text): a GtkLabel or GtkEntry under GTK. Numbers are
// written readably: whole numbers as integers, others with up to six significant digits in the
// C locale ("0.015", "0.25", "15").
class TextField : public Control {
public:
    TextField(std::string id, std::string text); // plain
    TextField(std::string id, GtkWidget* labelOrEntry);

    std::string text() const;
    void        setText(std::string_view text);

    int    intValue() const override;    // leading integer of the text, 0 when there is none
    double doubleValue() const override; // leading number of the text, 0 when there is none
    void   setIntValue(int value) override;
    void   setDoubleValue(double value) override;

    static std::string formatNumber(double value);
    // The number a label shows for `value`: formatNumber read back (0.2783019 gives 0.278302).
    static double numberShown(double value);

private:
    std::string text_;
};

// A push button; its action is its click.
class Button : public Control {
public:
    explicit Button(std::string id); // plain
    Button(std::string id, GtkWidget* button);

    bool performClick(); // sends the action; false when disabled
};

// The sheet window: a dialog that the host shows for its saver window and that the sheet's own
// buttons end. Closing it from the window manager (or Escape) sends the window's action, which a
// sheet layout binds to its cancel action; the window is never destroyed by closing, only hidden.
//
// How a host opens a saver view's sheet over its X window `xid` (GTK opens its own connection to
// the display named by DISPLAY, which must be the display that holds `xid`):
//     if (view->hasConfigureSheet())
//         if (SheetWindow* sheet = view->configureSheet()) {  // null: refused, reason on stderr
//             sheet->beginSheet(xid);  // a dialog transient for xid, with the modal hint
//             // then, in the host's loop (it keeps calling animateOneFrame, which draws nothing
//             // while the sheet is open): SheetWindow::processEvents() every tick
//         }
// or, to wait for the user: sheet->runModal(xid). OK, Cancel and Defaults are the sheet's own
// buttons; the window manager's close button and Escape count as Cancel. Either way the view
// ends the sheet itself (sheet->isVisible() turns false) and rebuilds its animation from the
// settings. The sheet window belongs to the view: never delete it, and do not use it after the
// view is gone.
class SheetWindow : public Control {
public:
    explicit SheetWindow(std::string id);           // plain
    SheetWindow(std::string id, GtkWidget* window); // GTK, a GtkWindow (normally GtkDialog)

    // Shows the sheet as a dialog transient for the host's X window `parent` (0: no parent),
    // raised and focused (without a window manager it takes the keyboard itself once mapped).
    // Returns at once; the host keeps its loop running and calls processEvents() (or uses
    // runModal).
    void beginSheet(unsigned long parent);
    // Hides the sheet. The window and its controls stay for the next beginSheet.
    void endSheet();
    bool isVisible() const;

    // As if the user closed the shown window from its title bar: sends the window's action, or
    // hides the window when it has none.
    void performClose();

    // Shows the sheet for `parent` and handles its events until it is ended (accepted, cancelled
    // or closed). A plain window cannot be used by anyone while this waits, so it returns at once.
    void runModal(unsigned long parent);

    // The dialog's X window id once it has been shown under GTK, else 0.
    unsigned long xWindow() const;

    // The control of this window's layout with that object id, or null.
    Control* controlWithIdentifier(std::string_view id) const;

    // Handles every pending GTK event without blocking (a no-op before GTK is in use).
    static void processEvents();

private:
    bool visible_ = false; // plain windows only
};
