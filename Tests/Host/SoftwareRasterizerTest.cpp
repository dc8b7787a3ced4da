// The host's choice of llvmpipe's threads: made only where nobody has chosen, by the size of the
// first surface, and kept by later surfaces (the driver has read it by then).
#include "SoftwareRasterizer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace {

std::optional<std::string> threads() {
    const char* value = std::getenv("LP_NUM_THREADS");
    return value ? std::optional<std::string>(value) : std::nullopt;
}

TEST(SoftwareRasterizer, ThreadsChosenOnceAndOnlyWhereNobodyHas) {
    const std::optional<std::string> before = threads();
    struct Case {
        const char* what;
        const char* given; // LP_NUM_THREADS before the calls; null: unset
        int         width, height;
        const char* expected;
    };
    const Case cases[] = {
        {"a window up to full HD: the calling thread alone", nullptr, 1280, 720, "0"},
        {"exactly full HD", nullptr, 1920, 1080, "0"},
        {"larger: two helpers", nullptr, 3840, 2160, "2"},
        {"the user's choice stays", "7", 1280, 720, "7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.given)
            setenv("LP_NUM_THREADS", c.given, 1);
        else
            unsetenv("LP_NUM_THREADS");
        chooseSoftwareRasterizerThreads(c.width, c.height);
        EXPECT_EQ(threads(), std::optional<std::string>(c.expected));
        // A second, larger surface (another output) finds the driver's value in place.
        chooseSoftwareRasterizerThreads(7680, 4320);
        EXPECT_EQ(threads(), std::optional<std::string>(c.expected));
    }
    if (before)
        setenv("LP_NUM_THREADS", before->c_str(), 1);
    else
        unsetenv("LP_NUM_THREADS");
}

} // namespace
