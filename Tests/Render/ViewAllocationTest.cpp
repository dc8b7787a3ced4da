// Heap traffic of the scene view, seen through a replaced global operator new: a frame allocates
// nothing, and an allocation failing part-way through building a view releases what was built
// and reaches the caller as std::bad_alloc. Needs an X display with GLX.
#include <gtest/gtest.h> // before the X headers, which define None

#include "AllocationProbe.h"
#include "OffscreenRender.h"

#include <new>

namespace {

std::unique_ptr<OffscreenRender> makeRender() {
    RzSaverSettings settings = builtInSettings();
    std::string     reason;
    auto            render = OffscreenRender::create(settings, 160, 120, &reason);
    EXPECT_TRUE(render) << reason;
    return render;
}

TEST(ViewAllocation, FramesAllocateNothing) {
    auto render = makeRender();
    ASSERT_TRUE(render);
    render->drawFrames(5);
    for (const int interior : {0, 1}) {
        render->settings().interior = interior; // every per-frame path: shadow, clock, blending
        // llvmpipe compiles (with LLVM, in C++) a shader variant the first time a state
        // combination is drawn; those allocations are the driver's, so warm it up first.
        for (int i = 0; i < 5; ++i)
            render->view().draw();
        const CountAllocations counting;
        for (int i = 0; i < 30; ++i)
            render->view().draw();
        EXPECT_EQ(counting.allocations(), 0) << "interior " << interior;
    }
}

TEST(ViewAllocation, FailedConstructionReleasesWhatItBuilt) {
    auto render = makeRender();
    ASSERT_TRUE(render);
    long total = 0;
    {
        const CountAllocations counting;
        RzView                 view(0, 0, 160, 120, &render->model(), &render->settings());
        total = counting.allocations();
    }
    ASSERT_GT(total, 3); // the ring array, the rings, the stand
    for (long k = 0; k < total; ++k) {
        const CountAllocations counting(k);
        EXPECT_THROW(RzView(0, 0, 160, 120, &render->model(), &render->settings()), std::bad_alloc)
            << "failing allocation " << k;
        EXPECT_EQ(counting.allocations(), counting.releases()) << "failing allocation " << k;
    }
}

} // namespace
