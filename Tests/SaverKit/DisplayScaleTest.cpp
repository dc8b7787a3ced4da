// The scale a HiDPI desktop asks for: GDK_SCALE when it is one, else Xft.dpi / 96 rounded.
#include "DisplayScale.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(DisplayScale, FromGdkScaleElseTheResolution) {
    struct Case {
        const char* gdkScale;  // null: unset
        const char* resources; // the display's resource string; null: none
        int         scale;
        bool        warns;
    };
    const Case cases[] = {
        {nullptr, nullptr, 1, false},
        {nullptr, "", 1, false},
        {"2", nullptr, 2, false},
        {"3", "Xft.dpi:\t96\n", 3, false}, // GDK_SCALE wins over the resolution
        {"1", "Xft.dpi:\t192\n", 1, false},
        {nullptr, "Xft.dpi:\t192\n", 2, false},
        {nullptr, "Xcursor.size:\t48\nXft.dpi:\t192\nXft.antialias:\t1\n", 2, false},
        {nullptr, "*dpi:\t192\n", 2, false},   // resource matching, as Xft finds it
        {nullptr, "Xft.dpi: 144\n", 2, false}, // 1.5 rounds up
        {nullptr, "Xft.dpi: 120\n", 1, false},
        {nullptr, "Xft.dpi: 288\n", 3, false},
        {nullptr, "Xft.dpi: 95.5\n", 1, false},
        {nullptr, "Xft.dpi: 40\n", 1, false}, // never below 1
        {nullptr, "Xft.dpi: lots\n", 1, false},
        {nullptr, "Xft.dpi: -192\n", 1, false},
        {nullptr, "Xft.dpi: 1e300\n", 64, false},
        {"", "Xft.dpi: 192\n", 2, false}, // set but empty counts as unset
        // Not a scale: said once, and the resolution decides.
        {"two", "Xft.dpi: 192\n", 2, true},
        {"0", nullptr, 1, true},
        {"-2", nullptr, 1, true},
        {"2.5", nullptr, 1, true},
        {"2x", "Xft.dpi: 96\n", 1, true},
        {"99999999999999999999", nullptr, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("GDK_SCALE ") + (c.gdkScale ? c.gdkScale : "(unset)") +
                     ", resources " + (c.resources ? c.resources : "(none)"));
        std::string warning;
        EXPECT_EQ(DisplayScale::fromSettings(c.gdkScale, c.resources, &warning), c.scale);
        EXPECT_EQ(!warning.empty(), c.warns) << warning;
        if (c.warns) {
            EXPECT_NE(warning.find("GDK_SCALE"), std::string::npos) << warning;
            EXPECT_EQ(warning.find('\n'), std::string::npos) << "one line";
        }
    }
    EXPECT_EQ(DisplayScale::of(nullptr), 1);
}

} // namespace
