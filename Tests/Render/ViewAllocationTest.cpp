// Heap traffic of the scene view, seen through a replaced global operator new: a frame allocates
// nothing, and an allocation failing part-way through building a view releases what was built
// and reaches the caller as std::bad_alloc. Needs an X display with GLX.
#include <gtest/gtest.h> // before the X headers, which define None

#include "OffscreenRender.h"

#include <cstdlib>
#include <new>

namespace {

bool tracking    = false;
long allocations = 0;
long releases    = 0;
long failAt      = -1; // number of the tracked allocation that throws

void* allocate(std::size_t size) {
    if (tracking) {
        if (allocations == failAt) {
            failAt = -1;
            throw std::bad_alloc();
        }
        ++allocations;
    }
    if (void* p = std::malloc(size != 0 ? size : 1)) return p;
    throw std::bad_alloc();
}

void release(void* p) noexcept {
    if (tracking && p != nullptr) ++releases;
    std::free(p);
}

struct Tracking {
    explicit Tracking(long failAt_ = -1) {
        allocations = releases = 0;
        failAt                 = failAt_;
        tracking               = true;
    }
    ~Tracking() { tracking = false; }
};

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
        for (int i = 0; i < 5; ++i) render->view().draw();
        Tracking t;
        for (int i = 0; i < 30; ++i) render->view().draw();
        EXPECT_EQ(allocations, 0) << "interior " << interior;
    }
}

TEST(ViewAllocation, FailedConstructionReleasesWhatItBuilt) {
    auto render = makeRender();
    ASSERT_TRUE(render);
    long total = 0;
    {
        Tracking t;
        RzView   view(0, 0, 160, 120, &render->model(), &render->settings());
        total = allocations;
    }
    ASSERT_GT(total, 3); // the ring array, the rings, the stand
    for (long k = 0; k < total; ++k) {
        Tracking t(k);
        EXPECT_THROW(RzView(0, 0, 160, 120, &render->model(), &render->settings()), std::bad_alloc)
            << "failing allocation " << k;
        EXPECT_EQ(allocations, releases) << "failing allocation " << k;
    }
}

} // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
// The driver (LLVM inside llvmpipe) allocates with the nothrow forms and frees with plain delete.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void  operator delete(void* p) noexcept { release(p); }
void  operator delete[](void* p) noexcept { release(p); }
void  operator delete(void* p, std::size_t) noexcept { release(p); }
void  operator delete[](void* p, std::size_t) noexcept { release(p); }
