// The settings sheet with real GTK widgets under an X server: the shipped layout binds every
// outlet to a widget, widget signals run the actions (and code changes do not), the buttons,
// the close box and Escape end the sheet, and the sheet is shown transient for the host window.
#include <gtest/gtest.h> // before Xlib, whose macros (None, Bool) it would trip over

#include "Controls.h"
#include "HostSurface.h"
#include "LayoutLoader.h"
#include "RecordDiff.h"
#include "RzSaverView.h"
#include "RzSettingsStore.h"
#include "ScreenSaverDefaults.h"
#include "TestDisplay.h"
#include "TestSupport.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cmath>
#include <thread>

namespace {

using testsupport::ScopedEnv;
using testsupport::TempDir;

// The ids that must resolve to a widget. The tests also look up okButton and cancelButton by id,
// though they are not in this list.
const char* const outletIds[] = {
    "IBtessLabel_",      "IBtessSlider_",     "IBringLabel_",     "IBringSlider_",
    "IBxLabel_",         "IBxSlider_",        "IByLabel_",        "IBySlider_",
    "IBzLabel_",         "IBzSlider_",        "IBdampingLabel_",  "IBdampingSlider_",
    "IBincLabel_",       "IBincSlider_",      "IBrealTimeCheck_", "IBstepLabel_",
    "IBstepSlider_",     "IBinteriorCheck_",  "IBfilledCheck_",   "IBshadowCheck_",
    "IBantialiasCheck_", "IBshowClockCheck_", "IBversion_",       "IBconfigureSheet_",
};

// Handles GTK events until `done` holds or two seconds have passed.
template <class F> bool pumpUntil(F done) {
    // The steady clock keeps the limit at two seconds even if the system time is changed
    // meanwhile.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    // The condition is tested before the time limit, so one that already holds returns without
    // handling events, and one met by the last pass still counts.
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        SheetWindow::processEvents();
        // Gives the X server time to answer without spinning on the processor.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

class SheetGtkTest : public ::testing::Test {
public: // the case table below drives the fixture from plain functions
    // The order matters: the toolkit is chosen and GTK started before the view exists, and the
    // view gets its frame before it is asked for the sheet. A failed assertion here keeps the test
    // body from running, so the tests use sheet_ without checking it.
    void SetUp() override {
        setControlToolkit(ControlToolkit::Gtk);
        std::string reason;
        ASSERT_TRUE(startGtkToolkit(&reason)) << reason;
        view_ = std::make_unique<RzSaverView>(*surface_);
        view_->initWithFrame(makeRect(0, 0, 320, 240), false);
        sheet_ = view_->configureSheet();
        ASSERT_NE(sheet_, nullptr);
    }

    // Returns null for an unknown id, so a missing control shows up as a failed expectation that
    // names it.
    GtkWidget* widget(const char* id) {
        Control* c = sheet_->controlWithIdentifier(id);
        return c ? c->widget() : nullptr;
    }
    // Copied into a string because GTK owns the returned text and replaces it when the label
    // changes.
    std::string label(const char* id) { return gtk_label_get_text(GTK_LABEL(widget(id))); }

    // Declaration order is significant. The directory must exist before config_ reads its path,
    // and the surface before the view that refers to it; destruction runs in reverse, so the view
    // goes before both. The redirected configuration directory also makes the tests start from the
    // built-in settings.
    TempDir                      home_;
    ScopedEnv                    config_{"XDG_CONFIG_HOME", home_.path().string()};
    std::unique_ptr<HostSurface> surface_ = HostSurface::offScreen(nullptr, 320, 240);
    std::unique_ptr<RzSaverView> view_;
    // Obtained from the view and not owned here. It must not be used after view_->releaseSheet().
    SheetWindow*                 sheet_ = nullptr;
};

TEST_F(SheetGtkTest, TheShippedLayoutBindsEveryOutletToAWidget) {
    for (const char* id : outletIds)
        EXPECT_NE(widget(id), nullptr) << id;
    EXPECT_TRUE(GTK_IS_DIALOG(widget("IBconfigureSheet_")));
    EXPECT_EQ(gtk_range_get_value(GTK_RANGE(widget("IBringSlider_"))), 8.0);
    // Real time is on by default, and the step value can only be set when it is off.
    EXPECT_FALSE(gtk_widget_get_sensitive(widget("IBstepSlider_")));
    // Filling the widgets from the record emitted their signals, but sent no action.
    EXPECT_EQ(view_->settings().useDefaults, 1);
}

// Every widget gets a new value here, so each emits its signal; none may reach an action.
TEST_F(SheetGtkTest, FillingTheWidgetsFromTheRecordSendsNoAction) {
    // Starts from the built-in record and moves values away from it, because GTK emits a change
    // signal only when a widget's value really changes.
    RzSaverSettings s = builtInSettings();
    s.rings = 5, s.damping = 0.1, s.inc = 0.01f, s.realTime = 0, s.step = 2.5;
    s.X = -7, s.Y = 3, s.Z = 20, s.tesso = 30;
    s.filled = 0, s.interior = 1, s.shadow = 0, s.antialias = 0, s.showClock = 0;
    // Stored as 1 so that an action clearing it would show up in the comparison below.
    s.useDefaults              = 1;
    ScreenSaverDefaults stored = RzSaverView::moduleDefaults();
    writeRzSettings(stored, s);
    // The values have to be in the file before the second view below reads its settings.
    ASSERT_TRUE(stored.synchronize());

    // The fixture's view was set up before these settings were stored, so a new one is needed to
    // pick them up.
    RzSaverView view(*surface_);
    view.initWithFrame(makeRect(0, 0, 320, 240), false);
    // Taken before configureSheet, which is the step that fills the widgets.
    const RzSaverSettings before = view.settings();
    SheetWindow*          sheet  = view.configureSheet();
    ASSERT_NE(sheet, nullptr);
    SheetWindow::processEvents();
    EXPECT_EQ(recordDiff(before, view.settings()), "");
    // Shows that the widgets did take the stored values. Without this, an unchanged record could
    // simply mean that nothing had been filled in.
    EXPECT_EQ(gtk_range_get_value(GTK_RANGE(sheet->controlWithIdentifier("IBzSlider_")->widget())),
              20.0);
    EXPECT_TRUE(gtk_toggle_button_get_active(
        GTK_TOGGLE_BUTTON(sheet->controlWithIdentifier("IBinteriorCheck_")->widget())));
}

TEST_F(SheetGtkTest, WidgetSignalsRunTheActions) {
    gtk_range_set_value(GTK_RANGE(widget("IBringSlider_")), 13); // what a drag ends in
    EXPECT_EQ(view_->settings().rings, 13);
    EXPECT_EQ(label("IBringLabel_"), "13");
    // The first change by the user turns the defaults flag off.
    EXPECT_EQ(view_->settings().useDefaults, 0);

    // This slider counts in hundredths: position 25 becomes a damping of 0.25 in both the record
    // and the label.
    gtk_range_set_value(GTK_RANGE(widget("IBdampingSlider_")), 25);
    EXPECT_EQ(view_->settings().damping, 0.25);
    EXPECT_EQ(label("IBdampingLabel_"), "0.25");

    // Clicking a check button toggles it and emits its signal, just as a mouse click would.
    gtk_button_clicked(GTK_BUTTON(widget("IBrealTimeCheck_"))); // real time off
    EXPECT_EQ(view_->settings().realTime, 0);
    EXPECT_TRUE(gtk_widget_get_sensitive(widget("IBstepSlider_")));
    gtk_range_set_value(GTK_RANGE(widget("IBstepSlider_")), 2.5);
    EXPECT_EQ(view_->settings().step, 2.5);
    gtk_button_clicked(GTK_BUTTON(widget("IBrealTimeCheck_"))); // on: step forced back to 1
    EXPECT_EQ(view_->settings().step, 1.0);
    // The slider has to follow the record back from 2.5 to 1, or the sheet would show a value that
    // is not in effect.
    EXPECT_EQ(gtk_range_get_value(GTK_RANGE(widget("IBstepSlider_"))), 1.0);

    gtk_button_clicked(GTK_BUTTON(widget("IBinteriorCheck_")));
    EXPECT_EQ(view_->settings().interior, 1);
}

TEST_F(SheetGtkTest, TheButtonsTheCloseBoxAndEscapeEndTheSheet) {
    // OK must stay last: it leaves a stored file and 5 rings behind, while the other cases expect
    // no file and a return to 8. The lambdas capture nothing, so they fit a plain function pointer
    // and take the fixture as an argument. "close" is the signal GtkDialog binds to Escape.
    const struct {
        const char* how;
        bool        stores;
        void (*end)(SheetGtkTest&);
    } cases[] = {
        {"Cancel", false,
         [](SheetGtkTest& t) { gtk_button_clicked(GTK_BUTTON(t.widget("cancelButton"))); }},
        {"close box", false, [](SheetGtkTest& t) { t.sheet_->performClose(); }},
        {"Escape", false,
         [](SheetGtkTest& t) { g_signal_emit_by_name(t.widget("IBconfigureSheet_"), "close"); }},
        {"OK", true, [](SheetGtkTest& t) { gtk_button_clicked(GTK_BUTTON(t.widget("okButton"))); }},
    };
    for (const auto& c : cases) {
        // Asked for again before each round, since the previous one ended the sheet. The view must
        // hand out the same window and not build another.
        ASSERT_EQ(view_->configureSheet(), sheet_);
        sheet_->beginSheet(0);
        ASSERT_TRUE(pumpUntil([&] { return gtk_widget_get_mapped(widget("IBconfigureSheet_")); }))
            << c.how;
        // The action writes 5 into the record at once, so cancelling has something to undo.
        gtk_range_set_value(GTK_RANGE(widget("IBringSlider_")), 5);
        c.end(*this);
        EXPECT_TRUE(pumpUntil([&] { return !sheet_->isVisible(); })) << c.how;
        EXPECT_EQ(view_->settings().rings, c.stores ? 5 : 8) << c.how;
        // The file's existence separates storing the settings from merely keeping them in memory.
        EXPECT_EQ(std::filesystem::exists(RzSaverView::moduleDefaults().file()), c.stores) << c.how;
    }
}

TEST_F(SheetGtkTest, TheSheetIsShownTransientForTheHostWindow) {
    // A connection of its own makes the host window belong to another X client than the GTK
    // dialog.
    const testsupport::TestDisplay connection;
    Display* const                 display = connection;
    ASSERT_NE(display, nullptr);
    const Window host =
        XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 640, 480, 0, 0, 0);
    XMapWindow(display, host);
    // Xlib buffers requests. Without the sync, GTK's connection could refer to the host window
    // before the server has created it.
    XSync(display, False);

    sheet_->beginSheet(host);
    ASSERT_TRUE(pumpUntil([&] { return gtk_widget_get_mapped(widget("IBconfigureSheet_")); }));
    Window parent = 0;
    EXPECT_TRUE(XGetTransientForHint(display, sheet_->xWindow(), &parent));
    EXPECT_EQ(parent, host);

    // The sheet is ended while its host still exists, and only then is the host destroyed.
    sheet_->endSheet();
    XDestroyWindow(display, host);
}

TEST_F(SheetGtkTest, AHostWindowThatIsGoneIsNoReasonToFail) {
    // Starts capturing before the sheet opens, so that whatever is printed about the missing
    // window is caught.
    testsupport::StderrCapture err;
    sheet_->beginSheet(0x7ffffff0); // no such window
    const std::string said = err.text();
    EXPECT_TRUE(sheet_->isVisible());
    // The problem is reported once, on a single line, and the sheet opens regardless.
    EXPECT_EQ(testsupport::lineCount(said), 1) << said;
    sheet_->endSheet();
}

// A click anywhere on a slider: GTK's own path for user input ("change-value", which rounds to
// the scale's digits), at positions between the ticks. What the label shows is what the record
// holds and what OK stores; and no value changes the dialog's size.
TEST_F(SheetGtkTest, ClicksAnywhereOnASliderGiveWhatTheLabelShows) {
    gtk_button_clicked(GTK_BUTTON(widget("IBrealTimeCheck_"))); // frees the time scale
    GtkWidget* dialog = widget("IBconfigureSheet_");
    sheet_->beginSheet(0);
    ASSERT_TRUE(pumpUntil([&] { return gtk_widget_get_mapped(dialog); }));
    GtkRequisition size{};
    // The size to compare with, measured before any slider is moved.
    gtk_widget_get_preferred_size(dialog, nullptr, &size);

    // Ties each slider to the label that shows its value and to the key it is stored under.
    const struct {
        const char* slider;
        const char* label;
        const char* key;
    } sliders[] = {
        {"IBdampingSlider_", "IBdampingLabel_", "Damping coefficient"},
        {"IBincSlider_", "IBincLabel_", "Increment"},
        {"IBstepSlider_", "IBstepLabel_", "Step value"},
        {"IBringSlider_", "IBringLabel_", "Rings"},
        {"IBxSlider_", "IBxLabel_", "Camera X"},
        {"IBtessSlider_", "IBtessLabel_", "Outer tesselations"},
    };
    // Uneven fractions of the range fall between ticks, and 1.0 is the upper end itself.
    for (const double at : {0.0137, 0.2783019, 0.5183, 0.93101, 1.0}) {
        for (const auto& c : sliders) {
            GtkRange*      range = GTK_RANGE(widget(c.slider));
            GtkAdjustment* a     = gtk_range_get_adjustment(range);
            const double   lo = gtk_adjustment_get_lower(a), hi = gtk_adjustment_get_upper(a);
            // The signal returns a boolean, so emitting it needs a place to put the result, even
            // though the test does not look at it.
            gboolean       handled = FALSE;
            g_signal_emit_by_name(range, "change-value", GTK_SCROLL_JUMP, lo + at * (hi - lo),
                                  &handled);
            SheetWindow::processEvents();
            const std::string shown = label(c.label);
            SCOPED_TRACE(std::string(c.slider) + " at " + std::to_string(at) + ": " + shown);
            // Six characters are enough for a rounded value such as -0.125. An unrounded position
            // would run longer.
            EXPECT_LE(shown.size(), 6u) << "a rounded value";

            // OK stores the settings and ends the sheet, which is why every pass opens it again
            // further down.
            gtk_button_clicked(GTK_BUTTON(widget("okButton")));
            // Read anew on each pass, so the comparison is with what was stored and not with the
            // view's record.
            const ScreenSaverDefaults stored = RzSaverView::moduleDefaults();
            const double              number = std::strtod(shown.c_str(), nullptr);
            // The label's text is parsed as a double and narrowed to float before comparing.
            // Without the cast a value such as 0.1 would differ from its float form.
            EXPECT_EQ(stored.floatForKey(c.key), static_cast<float>(number));
            // Stored as shown; a float key writes a whole number with a ".0".
            const bool integerKey =
                std::string(c.key) == "Rings" || std::string(c.key) == "Outer tesselations";
            // Text with a point or an exponent is written as it stands. A bare 5 becomes "5.0"
            // under Camera X but stays "5" under Rings.
            const bool        whole = shown.find_first_of(".e") == std::string::npos;
            // The closing newline matters: without it, "Rings = 5" would also match a stored 50.
            const std::string line =
                std::string(c.key) + " = " + shown + (whole && !integerKey ? ".0" : "") + "\n";
            const std::string file = testsupport::readFile(stored.file());
            EXPECT_NE(file.find(line), std::string::npos) << file;
            ASSERT_EQ(view_->configureSheet(), sheet_);
            sheet_->beginSheet(0);
            SheetWindow::processEvents();
            EXPECT_EQ(label(c.label), shown) << "the reopened sheet shows the same";
        }
        // Measured after all six sliders have been moved to this position, so a label that grew in
        // any of them would show.
        GtkRequisition now{};
        gtk_widget_get_preferred_size(dialog, nullptr, &now);
        EXPECT_EQ(now.width, size.width) << at;
        EXPECT_EQ(now.height, size.height) << at;
    }
    // The longest numbers a stored file can put in the labels take no more room.
    ScreenSaverDefaults longest = ScreenSaverDefaults::inMemory();
    longest.setFloat(-1.23457e-05f, "Increment"); // bounded to 1e-06
    longest.setFloat(1.23457e-05f, "Step value");
    longest.setFloat(0.123457f, "Damping coefficient");
    // Real time has to be off, or the step would be forced to 1 and its long number would never
    // reach the label.
    longest.setInteger(0, "Real time");
    longest.setFloat(-59.0f, "Camera X");
    {
        // Keeps anything printed while the out-of-range increment is read out of the test's own
        // output.
        testsupport::StderrCapture quiet;
        view_->readRzDefaults(longest);
    }
    // Reading the defaults changes only the record. This call carries it over to the widgets and
    // labels.
    view_->setDialogValue();
    // Eleven characters, well beyond the six a slider position may produce, and the dialog must
    // already have room for them.
    EXPECT_EQ(label("IBstepLabel_"), "1.23457e-05");
    GtkRequisition now{};
    gtk_widget_get_preferred_size(dialog, nullptr, &now);
    EXPECT_EQ(now.width, size.width);
    EXPECT_EQ(now.height, size.height);
}

// Without a window manager nobody hands the dialog the keyboard: it takes it when it is mapped,
// so Escape typed at once cancels the sheet instead of reaching the saver's window.
TEST_F(SheetGtkTest, WithoutAWindowManagerTheSheetTakesTheKeyboard) {
    const testsupport::TestDisplay connection;
    Display* const                 display = connection;
    ASSERT_NE(display, nullptr);
    // Required as output arguments by the extension query, but not used afterwards.
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(display, &event, &error, &major, &minor)) {
        GTEST_SKIP() << "no XTEST extension to type with";
    }
    // The comma runs the event loop before the name is looked up, so GDK has handled what was
    // pending. GDK reports "unknown" when no window manager is running, so a nonzero comparison
    // means there is one.
    if (SheetWindow::processEvents(),
        g_strcmp0(gdk_x11_screen_get_window_manager_name(gdk_screen_get_default()), "unknown")) {
        GTEST_SKIP() << "a window manager decides the focus here";
    }
    const Window host =
        XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 640, 480, 0, 0, 0);
    XMapWindow(display, host);
    // The host gets the focus first, so that the test can see the sheet take it away. X refuses
    // focus for a window that is not viewable, hence the mapping before it.
    XSetInputFocus(display, host, RevertToParent, CurrentTime);
    XSync(display, False);

    // Changes the rings from 8, so that the final check can tell a cancelled sheet from one that
    // kept its values.
    gtk_range_set_value(GTK_RANGE(widget("IBringSlider_")), 5);
    sheet_->beginSheet(host);
    Window focus  = 0;
    int    revert = 0;
    EXPECT_TRUE(pumpUntil([&] {
        XGetInputFocus(display, &focus, &revert);
        // The test for nonzero keeps two ids that are both still unset from counting as a match.
        return focus == sheet_->xWindow() && focus != 0;
    })) << "focus is on 0x"
        << std::hex << focus;

    // The server delivers the key to whichever window has the focus, so this has to come after the
    // wait above. Press and release are both sent, or the key would stay down on the server.
    XTestFakeKeyEvent(display, XKeysymToKeycode(display, XK_Escape), True, CurrentTime);
    XTestFakeKeyEvent(display, XKeysymToKeycode(display, XK_Escape), False, CurrentTime);
    // pumpUntil serves GTK's connection, not this one. Without the flush the key events could sit
    // in the local buffer until the wait runs out.
    XFlush(display);
    EXPECT_TRUE(pumpUntil([&] { return !sheet_->isVisible(); })) << "Escape cancels";
    EXPECT_EQ(view_->settings().rings, 8);

    XDestroyWindow(display, host);
}

// The sheet in the user's language, from the bundle's strings, chosen like the error text.
TEST(SheetLanguage, TheSheetOpensInGerman) {
    setControlToolkit(ControlToolkit::Gtk);
    std::string reason;
    ASSERT_TRUE(startGtkToolkit(&reason)) << reason;
    TempDir     home;
    ScopedEnv   config("XDG_CONFIG_HOME", home.path().string());
    // LC_ALL overrides LC_MESSAGES, so it has to be unset for the German setting to count.
    ScopedEnv   all("LC_ALL", std::nullopt);
    ScopedEnv   messages("LC_MESSAGES", "de_DE.UTF-8");
    auto        surface = HostSurface::offScreen(nullptr, 320, 240);
    // Created after the environment is set, so that the language is already in place when the
    // sheet is built.
    RzSaverView view(*surface);
    view.initWithFrame(makeRect(0, 0, 320, 240), false);
    SheetWindow* sheet = view.configureSheet();
    ASSERT_NE(sheet, nullptr);
    const auto w = [&](const char* id) { return sheet->controlWithIdentifier(id)->widget(); };
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(w("ringTitle"))), "Ringe");
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(w("motionHeading"))), "Bewegung");
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(w("dampingTitle"))), "Dämpfung");
    // The underscore marks the mnemonic letter and is part of the label GTK returns, so a
    // translation has to carry its own.
    EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(w("cancelButton"))), "_Abbrechen");
    EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(w("IBshadowCheck_"))), "Schatten");
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(w("IBconfigureSheet_"))), "rzsaver-Einstellungen");
    // GTK returns a newly allocated copy here, unlike the label texts above, so it has to be
    // freed.
    gchar* tip = gtk_widget_get_tooltip_text(w("IBringSlider_"));
    EXPECT_STREQ(tip, "Anzahl der ineinanderliegenden Ringe");
    g_free(tip);
    // The heading keeps its bold face.
    PangoAttrList* attributes = gtk_label_get_attributes(GTK_LABEL(w("motionHeading")));
    // Replacing the text must leave the label's attributes in place, the weight among them.
    ASSERT_NE(attributes, nullptr);
    EXPECT_NE(pango_attr_iterator_get(pango_attr_list_get_iterator(attributes), PANGO_ATTR_WEIGHT),
              nullptr);
}

// The layout's widgets are GTK objects the sheet must give back: after releaseSheet none is left.
TEST_F(SheetGtkTest, ReleasingTheSheetFreesItsWidgets) {
    sheet_->beginSheet(0);
    ASSERT_TRUE(pumpUntil([&] { return gtk_widget_get_mapped(widget("IBconfigureSheet_")); }));
    // Collected while the sheet is still alive, since the lookup goes through it. The sample
    // covers the dialog, a slider, a check button, a label and a plain button.
    gpointer watched[] = {widget("IBconfigureSheet_"), widget("IBringSlider_"),
                          widget("IBshadowCheck_"), widget("IBversion_"), widget("okButton")};
    // GObject sets a registered pointer to null when the object goes away. It remembers the
    // address of the array slot, so the loop must go by reference; registering a copy would leave
    // the array unchanged.
    for (gpointer& w : watched)
        g_object_add_weak_pointer(G_OBJECT(w), &w);
    view_->releaseSheet();
    // Runs whatever GTK still has pending after the release before the pointers are checked.
    SheetWindow::processEvents();
    for (gpointer w : watched)
        EXPECT_EQ(w, nullptr);
}

} // namespace
