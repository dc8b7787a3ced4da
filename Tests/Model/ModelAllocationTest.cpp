// Heap traffic of the model, seen through a replaced global operator new: per-frame work must not
// allocate, and an allocation that fails part-way through construction must leave nothing behind
// and the thread's current pool as it was.
#include "AllocationProbe.h"
#include "RzModel.h"
#include "TestClock.h"

#include <gtest/gtest.h>

#include <new>

namespace {

// Binds a pool of the test's own for the duration, so that "the previous pool" is a real one
// whose contents can be watched.
struct OuterPool {
    MemPool        pool;
    MemPoolBinding binding{pool};
};

TEST(ModelAllocation, UpdateAllocatesNothing) {
    struct Case {
        int    rings;
        int    realTime;
        double step; // 50: far ahead of what 20 steps a frame can reach
    };
    const Case cases[] = {{8, 1, 1.0}, {1, 0, 50.0}, {1, 0, 0.0}, {0, 1, 1.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rings << " rings, step " << c.step);
        RzModelSettings settings = {0.015f, c.rings, 0.1, c.step, c.realTime};
        TestClock       clock;
        RzModel         model(&settings);
        const int       pooled = model.getPool().allocation();
        long            made   = 0;
        {
            const CountAllocations counting;
            for (int f = 0; f < 10000; ++f) {
                clock.set(f / 30.0);
                model.update();
            }
            made = counting.allocations();
        }
        EXPECT_EQ(made, 0);
        EXPECT_EQ(model.getPool().allocation(), pooled);
        if (c.step > 0) {
            EXPECT_GT(model.getModelTime(), 1.0);
        }
    }
}

TEST(ModelAllocation, DestructionFreesEverything) {
    const OuterPool outer;
    for (const int rings : {0, 1, 8}) {
        SCOPED_TRACE(rings);
        RzModelSettings settings = {0.015f, rings, 0.5, 1.0, 1};
        long            made = 0, freed = 0;
        {
            const CountAllocations counting;
            delete new RzModel(&settings);
            made  = counting.allocations();
            freed = counting.releases();
        }
        EXPECT_GT(made, 0);
        EXPECT_EQ(freed, made);
        EXPECT_EQ(MemPool::getCurrent(), &outer.pool);
        EXPECT_EQ(outer.pool.size(), 0);
    }
}

// Fails the first, second, ... allocation of a construction in turn, up to the last one it makes.
TEST(ModelAllocation, FailedConstructionReleasesEverythingAndRestoresThePool) {
    const OuterPool outer;
    for (const int rings : {0, 2}) {
        SCOPED_TRACE(testing::Message() << rings << " rings");
        RzModelSettings settings = {0.015f, rings, 0.5, 1.0, 1};
        long            needed   = 0;
        {
            const CountAllocations counting;
            const RzModel          model(&settings);
            needed = counting.allocations();
        }
        ASSERT_GT(needed, 0);
        for (long k = 0; k < needed; ++k) {
            SCOPED_TRACE(testing::Message() << "allocation " << k << " of " << needed);
            bool failed = false;
            long made = 0, freed = 0;
            {
                const CountAllocations counting(k);
                try {
                    const RzModel model(&settings);
                } catch (const std::bad_alloc&) {
                    failed = true;
                }
                made  = counting.allocations();
                freed = counting.releases();
            }
            ASSERT_TRUE(failed);
            ASSERT_EQ(freed, made) << "leaked";
            ASSERT_EQ(MemPool::getCurrent(), &outer.pool);
            ASSERT_EQ(outer.pool.size(), 0);
        }
    }
}

} // namespace
