// The pool's list under removal and clearing, its thread binding, and what users cannot reach.
#include "Probes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <thread>
#include <type_traits>

// The pooled base stays private: nobody but a pool handles MemRef pointers.
static_assert(!std::is_convertible_v<ScalarFunc*, MemRef*>);
static_assert(!std::is_convertible_v<Constant*, MemRef*>);
static_assert(!std::is_convertible_v<ScalarExpression*, MemRef*>);
static_assert(!std::is_convertible_v<Matrix*, MemRef*>);
static_assert(!std::is_convertible_v<Vector*, MemRef*>);
static_assert(!std::is_copy_constructible_v<MemPool> && !std::is_copy_assignable_v<MemPool>);
static_assert(!std::is_copy_constructible_v<ExpressionContext>);

namespace {

// Runs body on a fresh thread, so bindings start unbound and end with the thread.
template <typename Body> void onNewThread(Body body) {
    std::thread thread(body);
    thread.join();
}

} // namespace

TEST(MemPool, StaysConsistentWhateverOrderObjectsAreDestroyedIn) {
    // For every order and every number of early deletions among three objects: the pool still
    // counts, walks and clears correctly, and a late arrival goes to the tail.
    std::array<int, 3> order = {0, 1, 2};
    do {
        for (int deleted = 0; deleted <= 3; ++deleted) {
            SCOPED_TRACE(testing::Message() << "order " << order[0] << order[1] << order[2] << ", "
                                            << deleted << " deleted early");
            std::vector<int> log;
            MemPool          pool;
            Tracked*         objects[3];
            for (int id = 0; id < 3; ++id)
                objects[id] = new Tracked(&pool, log, id);
            for (int k = 0; k < deleted; ++k)
                delete objects[order[k]];
            EXPECT_EQ(pool.size(), 3 - deleted);
            EXPECT_EQ(pool.allocation(), 24 * (3 - deleted));

            new Tracked(&pool, log, 9);
            EXPECT_EQ(pool.allocation(), 24 * (4 - deleted));
            pool.clear();

            std::vector<int> expected(order.begin(), order.begin() + deleted);
            std::vector<int> survivors(order.begin() + deleted, order.end());
            std::sort(survivors.begin(), survivors.end()); // cleared oldest first
            expected.insert(expected.end(), survivors.begin(), survivors.end());
            expected.push_back(9);
            EXPECT_EQ(log, expected);
            EXPECT_EQ(pool.size(), 0);
            EXPECT_EQ(pool.allocation(), 0);
        }
    } while (std::next_permutation(order.begin(), order.end()));
}

TEST(MemPool, ChargesPerEntryAndIsReusableAfterClearing) {
    std::vector<int> log;
    MemPool          pool;
    pool.clear(); // nothing to do
    EXPECT_EQ(pool.allocation(), 0);
    new Tracked(&pool, log, 1);
    EXPECT_EQ(pool.allocation(), 24);
    new Tracked(&pool, log, 2);
    EXPECT_EQ(pool.allocation(), 48);
    pool.clear();
    EXPECT_EQ(log, (std::vector<int>{1, 2}));

    {
        MemPool reused;
        new Tracked(&reused, log, 3);
        reused.clear();
        new Tracked(&reused, log, 4);
        EXPECT_EQ(reused.allocation(), 24);
    } // the destructor clears like clear()
    EXPECT_EQ(log, (std::vector<int>{1, 2, 3, 4}));
}

TEST(MemPool, ClearsAHeapMatrixTogetherWithItsElementHandles) {
    MemPool        pool;
    MemPool* const previous = pool.setCurrent();
    Matrix&        m        = *new Matrix(3, 3);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            m(r, c) = *new ScalarExpression(new Constant(r * 3 + c));
    MemPool::clearCurrent(previous);

    EXPECT_EQ(pool.allocation(), 24 * (1 + 9 + 9 + 9)); // matrix, its handles, constants, handles
    pool.clear(); // the matrix goes first and takes its handles along; nothing is freed twice
    EXPECT_EQ(pool.allocation(), 0);
    EXPECT_EQ(pool.size(), 0);
}

TEST(MemPoolBinding, SetCurrentNestsAndClearCurrentRestores) {
    onNewThread([] {
        std::vector<int> log; // outlives the pools, whose clearing writes to it
        MemPool          outer;
        MemPool          inner;
        EXPECT_EQ(outer.setCurrent(), nullptr); // nothing bound on a new thread
        MemPool* const beforeInner = inner.setCurrent();
        EXPECT_EQ(beforeInner, &outer);
        EXPECT_EQ(MemPool::getCurrent(), &inner);

        new Tracked(nullptr, log, 1); // a null pool means the current one
        EXPECT_EQ(inner.size(), 1);
        EXPECT_EQ(outer.size(), 0);

        MemPool::clearCurrent(beforeInner);
        EXPECT_EQ(MemPool::getCurrent(), &outer);

        MemPool::clearCurrent(nullptr); // unbound: the next request makes a fresh pool
        MemPool* const fresh = MemPool::getCurrent();
        EXPECT_NE(fresh, &outer);
        EXPECT_NE(fresh, &inner);
        EXPECT_EQ(fresh->size(), 0);
        EXPECT_EQ(MemPool::getCurrent(), fresh);
        MemPool::clearCurrent(nullptr);
        delete fresh;
    });
}

TEST(MemPoolBinding, AThreadEndingWithAPoolBoundWarnsOnceAndFreesItsObjects) {
    struct Case {
        const char* name;
        bool        restoresBinding;
        const char* expectedWarning;
    };
    const Case cases[] = {
        {"pool made on demand, left bound", false,
         "WARNING: cleaning up thread-bound MemPool instance.\n"},
        {"own pool, binding restored", true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int> log;
        MemPool*         seen[2] = {nullptr, nullptr};
        testing::internal::CaptureStderr();
        onNewThread([&] {
            MemPool        own;
            MemPool* const previous = c.restoresBinding ? own.setCurrent() : nullptr;
            new Tracked(nullptr, log, 1);
            seen[0] = MemPool::getCurrent();
            new Tracked(nullptr, log, 2);
            seen[1] = MemPool::getCurrent();
            if (c.restoresBinding) MemPool::clearCurrent(previous);
        });
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.expectedWarning);
        EXPECT_EQ(seen[0], seen[1]); // later objects join the same pool
        EXPECT_EQ(log, (std::vector<int>{1, 2}));
    }
}
