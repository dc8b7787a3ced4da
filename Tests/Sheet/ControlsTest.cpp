// Controls and layout loading, run against the toolkit this executable was built for: plain
// controls (no display) or real GTK widgets (under Xvfb). The same expectations hold for both,
// which is what lets the sheet's logic be tested with plain controls.
#include "Controls.h"
#include "LayoutLoader.h"

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>
#include <vector>

#ifndef SHEET_TOOLKIT_GTK
// SetUp passes this to setControlToolkit before each test, so no test body in this file has to
// name a toolkit.
constexpr ControlToolkit toolkit = ControlToolkit::Plain;
#else
constexpr ControlToolkit toolkit = ControlToolkit::Gtk;
#endif

namespace {

// A small owner: every action records who sent it and the value it read.
struct Recorder {
    // Identifier and value are copied while the action runs, so changing the control later does
    // not alter what was recorded.
    struct Call {
        std::string action, sender;
        double      value;
    };
    std::vector<Call> calls;

    // The value is read from the sender during the action, so a control has to hold its new value
    // before it sends. A slider that sent first and stored afterwards would be recorded with its
    // old number.
    void record(const char* action, Control* sender) {
        calls.push_back({action, sender->identifier(), sender->doubleValue()});
    }
    void moved(Control* s) { record("moved:", s); }
    void toggled(Control* s) { record("toggled:", s); }
    void clicked(Control* s) { record("clicked:", s); }
    void closed(Control* s) { record("closed:", s); }

    // Null until loadLayout binds them through the table below. The recorder does not delete them,
    // and the tests keep the loaded layout in a local for as long as they use these pointers.
    Slider*      slider = nullptr;
    CheckBox*    check  = nullptr;
    TextField*   label  = nullptr;
    Button*      button = nullptr;
    SheetWindow* window = nullptr;
};

using Table                        = LayoutTable<Recorder>;
// Each id maps to a member with its own control type. That type is what a widget of another kind
// is refused against, as in "outlet label is a button, not a text field".
const Table::OutletEntry outlets[] = {
    {"slider", &Recorder::slider}, {"check", &Recorder::check},   {"label", &Recorder::label},
    {"button", &Recorder::button}, {"window", &Recorder::window},
};
// The names are the handler attributes of the layout's signal elements, colon included. A handler
// that is not listed here makes the whole load fail.
const Table::ActionEntry actions[] = {
    {"moved:", &Recorder::moved},
    {"toggled:", &Recorder::toggled},
    {"clicked:", &Recorder::clicked},
    {"closed:", &Recorder::closed},
};
// Holds names and member pointers only. The recorder to fill is passed to loadLayout separately,
// so one constant table serves every test.
const Table table{outlets, actions};

// One of each control; `extra` goes inside the box, `windowSignal` replaces the close wiring.
std::string
layoutText(const std::string& extra        = "",
           const std::string& windowSignal = R"(<signal name="delete-event" handler="closed:"/>)") {
    // The tests depend on these numbers: the range 0 to 10, the start value 4, and zero digits,
    // which makes user input round to whole numbers. The window has no visible property, so it has
    // to start hidden, and the check button has no active property, so it has to start at 0.
    return R"(<interface>
  <object class="GtkAdjustment" id="adjustment">
    <property name="lower">0</property><property name="upper">10</property>
    <property name="step-increment">1</property><property name="value">4</property>
  </object>
  <object class="GtkWindow" id="window">
    )" + windowSignal +
           R"(
    <child><object class="GtkBox" id="box">
      <property name="visible">True</property>
      <child><object class="GtkScale" id="slider">
        <property name="visible">True</property>
        <property name="adjustment">adjustment</property>
        <property name="digits">0</property>
        <signal name="value-changed" handler="moved:"/>
      </object></child>
      <child><object class="GtkCheckButton" id="check">
        <property name="visible">True</property><property name="label">Check</property>
        <signal name="toggled" handler="toggled:"/>
      </object></child>
      <child><object class="GtkLabel" id="label">
        <property name="visible">True</property><property name="label">start</property>
      </object></child>
      <child><object class="GtkButton" id="button">
        <property name="visible">True</property><property name="label">Press</property>
        <signal name="clicked" handler="clicked:"/>
      </object></child>)" +
           extra + R"(
    </object></child>
  </object>
</interface>)";
}

class ControlsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Chosen before any layout is loaded, since loading is what creates the controls.
        setControlToolkit(toolkit);
        // The same tests run at once for both toolkits: the process id keeps their files apart.
        path_ = ::testing::TempDir() + "sheet-controls-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".ui";
    }
    // Some tests never write the file, so the result of the removal is ignored.
    void TearDown() override { std::remove(path_.c_str()); }

    // Sends the text through a real file, because loadLayout takes a path. Mode "w" truncates, so
    // a test can load several texts in a row under the same name, and the file is closed first so
    // that buffered text is on disk before it is read.
    std::unique_ptr<SheetLayout> load(const std::string& text, std::string* error) {
        FILE* f = std::fopen(path_.c_str(), "w");
        std::fputs(text.c_str(), f);
        std::fclose(f);
        return loadLayout(path_, owner, table, error);
    }

    // A fresh fixture is built for each test, so the call list starts empty. The layout is a local
    // of the test body and is gone before this recorder, which its actions are bound to.
    Recorder    owner;
    std::string path_;
};

TEST_F(ControlsTest, LoadingBindsEveryOutletWithTheLayoutsValues) {
    std::string error;
    auto        layout = load(layoutText(), &error);
    ASSERT_TRUE(layout) << error;
    ASSERT_TRUE(owner.slider && owner.check && owner.label && owner.button && owner.window);
    EXPECT_EQ(owner.slider->identifier(), "slider");
    EXPECT_EQ(owner.slider->intValue(), 4);
    EXPECT_EQ(owner.slider->minValue(), 0.0);
    EXPECT_EQ(owner.slider->maxValue(), 10.0);
    EXPECT_EQ(owner.check->intValue(), 0);
    EXPECT_EQ(owner.label->text(), "start");
    EXPECT_FALSE(owner.window->isVisible());
    // Applying the layout's start value of 4 is not user input, so it must not be recorded as a
    // move.
    EXPECT_TRUE(owner.calls.empty());
}

TEST_F(ControlsTest, UserInputSendsTheActionOncePerChange) {
    std::string error;
    auto        layout = load(layoutText(), &error);
    ASSERT_TRUE(layout) << error;

    // slideTo returns true when the control accepts the input, not when the value changes: 6.4
    // becomes 6 and sends, 6.2 becomes 6 again and sends nothing, 99 becomes 10 and sends. With
    // two toggles and one click that makes five calls.
    EXPECT_TRUE(owner.slider->slideTo(6.4)); // rounded to the slider's digits
    EXPECT_TRUE(owner.slider->slideTo(6.2)); // still 6: no change, no action
    EXPECT_TRUE(owner.slider->slideTo(99));  // clamped to the top
    EXPECT_TRUE(owner.check->performClick());
    EXPECT_TRUE(owner.check->performClick());
    EXPECT_TRUE(owner.button->performClick());

    // Has to stop the test on failure, because the loop below indexes the five expected entries by
    // the number of recorded calls.
    ASSERT_EQ(owner.calls.size(), 5u);
    const Recorder::Call expected[] = {
        {"moved:", "slider", 6},  {"moved:", "slider", 10},  {"toggled:", "check", 1},
        {"toggled:", "check", 0}, {"clicked:", "button", 0},
    };
    for (size_t i = 0; i < owner.calls.size(); ++i) {
        EXPECT_EQ(owner.calls[i].action, expected[i].action) << i;
        EXPECT_EQ(owner.calls[i].sender, expected[i].sender) << i;
        EXPECT_EQ(owner.calls[i].value, expected[i].value) << i;
    }
}

TEST_F(ControlsTest, ValuesSetByCodeNeverSendTheAction) {
    std::string error;
    auto        layout = load(layoutText(), &error);
    ASSERT_TRUE(layout) << error;

    owner.slider->setDoubleValue(7.25); // code is not rounded, only clamped
    EXPECT_EQ(owner.slider->doubleValue(), 7.25);
    EXPECT_EQ(owner.slider->intValue(), 7);
    // Below the lower bound of 0, so it is raised to 0.
    owner.slider->setIntValue(-3);
    EXPECT_EQ(owner.slider->doubleValue(), 0.0);
    // Any nonzero number counts as checked and reads back as 1, not as the 5 that was set.
    owner.check->setIntValue(5);
    EXPECT_EQ(owner.check->intValue(), 1);
    // Widened to double, 0.015f is about 0.0149999997. The label has to show the short form, and
    // reading it back parses that text, which is why the next comparison allows float tolerance.
    owner.label->setFloatValue(0.015f);
    EXPECT_EQ(owner.label->text(), "0.015");
    EXPECT_FLOAT_EQ(owner.label->floatValue(), 0.015f);
    owner.label->setIntValue(-12);
    EXPECT_EQ(owner.label->intValue(), -12);
    EXPECT_TRUE(owner.calls.empty());
}

TEST_F(ControlsTest, DisabledControlsIgnoreTheUser) {
    std::string error;
    auto        layout = load(layoutText(), &error);
    ASSERT_TRUE(layout) << error;

    owner.slider->setEnabled(false);
    owner.check->setEnabled(false);
    owner.button->setEnabled(false);
    EXPECT_FALSE(owner.slider->isEnabled());
    EXPECT_FALSE(owner.slider->slideTo(9));
    EXPECT_FALSE(owner.check->performClick());
    EXPECT_FALSE(owner.button->performClick());
    // Refusing the input must also leave the value alone, not merely hold back the action.
    EXPECT_EQ(owner.slider->intValue(), 4);
    EXPECT_EQ(owner.check->intValue(), 0);
    EXPECT_TRUE(owner.calls.empty());

    owner.slider->setEnabled(true);
    EXPECT_TRUE(owner.slider->slideTo(9));
    // Exactly one call shows that the input refused while disabled was dropped and not queued for
    // later.
    EXPECT_EQ(owner.calls.size(), 1u);
}

TEST_F(ControlsTest, ClosingTheWindowSendsItsActionAndKeepsItAlive) {
    std::string error;
    auto        layout = load(layoutText(), &error);
    ASSERT_TRUE(layout) << error;

    // Zero stands for no host window.
    owner.window->beginSheet(0);
    SheetWindow::processEvents();
    EXPECT_TRUE(owner.window->isVisible());
    // The handler only records, so nothing has ended the sheet at this point. That is why the test
    // calls endSheet itself.
    owner.window->performClose();
    ASSERT_EQ(owner.calls.size(), 1u);
    EXPECT_EQ(owner.calls[0].action, "closed:");
    EXPECT_EQ(owner.calls[0].sender, "window");
    // The action decides whether the sheet ends; the window and its controls survive either way.
    owner.window->endSheet();
    EXPECT_FALSE(owner.window->isVisible());
    owner.window->beginSheet(0);
    EXPECT_TRUE(owner.window->isVisible());
    // A move from 4 to 1 through the pointer bound before the close shows that the slider and its
    // wiring survived. It is the second recorded call.
    EXPECT_TRUE(owner.slider->slideTo(1));
    EXPECT_EQ(owner.calls.size(), 2u);
}

TEST_F(ControlsTest, AWindowWithoutCloseActionHidesWhenClosed) {
    std::string error;
    // With the close wiring left out there is no action to decide what happens, so performClose
    // has to hide the window itself.
    auto        layout = load(layoutText("", ""), &error);
    ASSERT_TRUE(layout) << error;
    owner.window->beginSheet(0);
    owner.window->performClose();
    EXPECT_FALSE(owner.window->isVisible());
    EXPECT_TRUE(owner.calls.empty());
}

// Changes the first occurrence only, and that occurrence must exist: when find returns npos,
// replace throws std::out_of_range.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    return text.replace(text.find(from), from.size(), to);
}

// Every fault is refused with one line that names the layout and what is wrong, and binds nothing.
TEST_F(ControlsTest, BrokenLayoutsAreRefusedWithOneClearLine) {
    // Each text carries one fault, so the message can be tied to it. Renaming the check button's
    // id, for example, leaves its signal and handler valid, and only the outlet is missing.
    const struct {
        const char* what;
        std::string text;
        const char* message;
    } cases[] = {
        {"unknown action", layoutText(R"(<child><object class="GtkButton" id="other">
              <signal name="clicked" handler="launch:"/></object></child>)"),
         "handler \"launch:\" of other names no known action"},
        {"signal that is not user input", layoutText(R"(<child><object class="GtkScale" id="other">
              <signal name="change-value" handler="moved:"/></object></child>)"),
         "a slider sends its action on \"value-changed\""},
        {"handler on something that is not a control",
         layoutText(R"(<child><object class="GtkBox" id="other">
              <signal name="size-allocate" handler="moved:"/></object></child>)"),
         "other, which is not a control"},
        {"missing outlet", replaced(layoutText(), "id=\"check\"", "id=\"tick\""),
         "outlet check is missing"},
        {"outlet of the wrong kind",
         replaced(layoutText(), "GtkLabel\" id=\"label\"", "GtkButton\" id=\"label\""),
         "outlet label is a button, not a text field"},
        {"not a layout", "<interface><object class=\"GtkWindow\" id=\"window\">", ""},
        {"empty layout", "", "Document was empty"}, // the XML fault, not a missing outlet
        {"blank layout", " \n\t\n", "Document was empty"},
    };
    // Messages start with the bare file name, not the full path. The rfind call with position 0
    // below is a test for that prefix.
    const std::string name = path_.substr(path_.find_last_of('/') + 1);
    for (const auto& c : cases) {
        // Reset for each case, so a pointer bound by an earlier one cannot influence the null
        // check at the end.
        owner = Recorder{};
        std::string error;
        EXPECT_FALSE(load(c.text, &error)) << c.what;
        EXPECT_EQ(error.rfind(name + ": ", 0), 0u) << c.what << ": " << error;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << c.what << ": " << error;
        // In the missing-outlet case the window itself is present and correct, so null here shows
        // that binding is all or nothing.
        EXPECT_EQ(owner.window, nullptr) << c.what;
    }
}

TEST_F(ControlsTest, FilesThatCannotBeLayoutsAreRefusedUnread) {
    std::string error;
    EXPECT_FALSE(loadLayout(path_ + ".absent", owner, table, &error));
    EXPECT_NE(error.find("cannot read"), std::string::npos) << error;
    // A huge file: refused by its size, whatever it holds.
    EXPECT_FALSE(load(layoutText() + std::string(2 << 20, ' '), &error));
    // 2 << 20 is 2097152 spaces, twice the limit. Trailing blanks are legal XML after a good
    // layout, so only the size can be the reason for refusal.
    EXPECT_NE(error.find("larger than 1 MiB"), std::string::npos) << error;
}

TEST(TextFieldFormat, NumbersReadReadably) {
    // The float entries reach formatNumber as doubles with trailing noise, 0.1f being about
    // 0.100000001, and must still read as typed. Six significant digits remain of 1/3, and
    // negative zero loses its sign.
    const struct {
        double      value;
        const char* text;
    } cases[] = {
        {0.015f, "0.015"},   {0.1f, "0.1"}, {0.25, "0.25"},
        {1.0, "1"},          {15.0f, "15"}, {-30, "-30"},
        {0.0025f, "0.0025"}, {-0.0, "0"},   {1.0 / 3, "0.333333"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TextField::formatNumber(c.value), c.text) << c.value;
}

} // namespace
