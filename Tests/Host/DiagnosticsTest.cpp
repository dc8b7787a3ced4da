// The environment switches every layer reads (RZSAVER_TRACE, RZSAVER_PLAIN_DRAWING): on when set to
// anything but "" or "0".
#include "Diagnostics.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

TEST(Diagnostics, AnEnvironmentSwitchIsOnWhenSetToAnythingButEmptyOrZero) {
    constexpr const char* name = "RZSAVER_TEST_SWITCH";
    struct Case {
        const char* value; // null: unset
        bool        on;
    };
    // The value is judged as text, not as a number or a word: "00", "no" and a single space all
    // count as on.
    const Case cases[] = {
        {nullptr, false}, {"", false},  {"0", false}, {"1", true},
        {"yes", true},    {"00", true}, {"no", true}, {" ", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        // A value set by one case is still there for the next, so setenv gets the overwrite flag
        // 1; null goes to unsetenv because setenv needs a string.
        if (c.value)
            setenv(name, c.value, 1);
        else
            unsetenv(name);
        EXPECT_EQ(diagnostics::environmentSwitch(name), c.on);
    }
    unsetenv(name);
}

TEST(Diagnostics, AMessageIsOneLineUnderTheProgramsName) {
    testing::internal::CaptureStderr();
    diagnostics::report("the first");
    diagnostics::reportf("%s number %d", "the", 2);
    const std::string longer(3000, 'x'); // past the formatting buffer
    diagnostics::reportf("%s", longer.c_str());
    const std::string said = testing::internal::GetCapturedStderr();
    const std::string name = diagnostics::programName();
    // One exact comparison over all three messages catches a missing newline, a cut tail or stray
    // output between them.
    EXPECT_EQ(said,
              name + ": the first\n" + name + ": the number 2\n" + name + ": " + longer + "\n");
}

} // namespace
