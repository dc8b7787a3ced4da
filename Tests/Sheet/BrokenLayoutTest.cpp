// A saver bundle whose sheet layout is missing or broken: the sheet is refused with one clear line
// and the view goes on as if no sheet had been asked for. This executable's bundle folder is its
// own; the one test below writes each layout into it in turn.
#include <gtest/gtest.h> // before Xlib, whose macros (None, Bool) it would trip over

#include "Bundle.h"
#include "Controls.h"
#include "HostSurface.h"
#include "LayoutLoader.h"
#include "RzSaverView.h"
#include "TestSupport.h"

#include <filesystem>
#include <string>

namespace {

using namespace testsupport;

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const auto at = text.find(from);
    if (at == std::string::npos) ADD_FAILURE() << "the layout has no " << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

TEST(BrokenSheetLayout, IsRefusedWithOneLineAndNoSheet) {
    setControlToolkit(ControlToolkit::Plain);
    TempDir   home;
    ScopedEnv config("XDG_CONFIG_HOME", home.path().string());
    auto      surface = HostSurface::offScreen(nullptr, 64, 64);

    const std::filesystem::path layout =
        RzSaverView::classBundle().resourcePath() / "ConfigureSheet.ui";
    std::filesystem::remove(layout);
    const std::string good = readFile(SHEET_LAYOUT_SOURCE);
    ASSERT_FALSE(good.empty());

    const struct {
        const char* what;
        std::string text; // empty: no layout file at all
        const char* message;
    } cases[] = {
        {"no layout", "", "ConfigureSheet.ui: not found in"},
        {"missing outlet", replaced(good, "id=\"IBzLabel_\"", "id=\"zLabel\""),
         "ConfigureSheet.ui: outlet IBzLabel_ is missing"},
        {"unknown action", replaced(good, "handler=\"setRingCount:\"", "handler=\"setRings:\""),
         "handler \"setRings:\" of IBringSlider_ names no known action"},
        {"outlet of the wrong kind",
         replaced(good, "class=\"GtkLabel\" id=\"IBversion_\"",
                  "class=\"GtkButton\" id=\"IBversion_\""),
         "outlet IBversion_ is a button, not a text field"},
        {"not a layout", "<interface><object", "ConfigureSheet.ui: "},
    };
    for (const auto& c : cases) {
        if (c.text.empty())
            std::filesystem::remove(layout);
        else
            writeFile(layout, c.text);
        RzSaverView view(*surface);
        view.initWithFrame(makeRect(0, 0, 64, 64), false);

        StderrCapture err;
        EXPECT_EQ(view.configureSheet(), nullptr) << c.what;
        const std::string said = err.text();
        EXPECT_EQ(lineCount(said), 1) << c.what << ": " << said;
        EXPECT_NE(said.find("settings sheet is not available"), std::string::npos) << said;
        EXPECT_NE(said.find(c.message), std::string::npos) << c.what << ": " << said;
        EXPECT_EQ(view.settings().useDefaults, 1) << "nothing was changed";
    }

    // A refused sheet leaves nothing behind: the same view shows it once the layout is sound.
    RzSaverView view(*surface);
    view.initWithFrame(makeRect(0, 0, 64, 64), false);
    {
        StderrCapture quiet;
        EXPECT_EQ(view.configureSheet(), nullptr);
    }
    writeFile(layout, good);
    EXPECT_NE(view.configureSheet(), nullptr);
    std::filesystem::remove(layout);
}

} // namespace
