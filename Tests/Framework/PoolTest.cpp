// The pool's list under removal and clearing, its thread binding, and what users cannot reach.
#include "Probes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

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

#ifndef NDEBUG
// What a debug build can tell, each stopping with one line naming the rule: the alternative is a
// list corrupted by two threads, or a local deleted by its pool.
TEST(MemPoolMisuse, StopsWithOneLineNamingTheRuleBroken) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            MemPool          pool;
            MemPoolBinding   binding(pool);
            ScalarExpression local(new Constant(1.0)); // registered in pool, destroyed after it
            pool.clear();
        },
        "^MemPool: a pool is cleared while a pooled local is still alive: locals, members and "
        "array elements of pooled types are destroyed before their pool\n$");
    EXPECT_DEATH(
        {
            auto* const pool = new MemPool;
            pool->setCurrent();
            delete pool;
        },
        "^MemPool: a pool is destroyed while it is still the thread's current pool");

    // A pool bound on another thread: its handles, its clearing and its objects are that thread's.
    const auto onAPoolBoundElsewhere =
        [](const std::function<void(MemPool&, ScalarExpression&)>& use) {
            MemPool                 pool;
            ScalarExpression*       theirs = nullptr;
            std::mutex              lock;
            std::condition_variable changed;
            bool                    ready = false;
            std::thread             owner([&] {
                pool.setCurrent();
                {
                    const std::lock_guard hold(lock);
                    theirs = new ScalarExpression(new Reference(0));
                    ready  = true;
                }
                changed.notify_all();
                for (;;)
                    std::this_thread::sleep_for(std::chrono::seconds(1)); // keeps it bound
            });
            std::unique_lock        hold(lock);
            changed.wait(hold, [&] { return ready; });
            PoolScope mine;
            use(pool, *theirs);
            owner.detach();
        };
    EXPECT_DEATH(onAPoolBoundElsewhere([](MemPool&, ScalarExpression& theirs) {
                     ScalarExpression& two = *new ScalarExpression(new Constant(2.0));
                     two*              theirs;
                 }),
                 "^MemPool: a handle of a pool another thread has bound is used here");
    EXPECT_DEATH(onAPoolBoundElsewhere([](MemPool& pool, ScalarExpression&) { pool.clear(); }),
                 "^MemPool: a pool is cleared while another thread has it bound");
    EXPECT_DEATH(onAPoolBoundElsewhere([](MemPool& pool, ScalarExpression&) {
                     std::vector<int> log;
                     new Tracked(&pool, log, 1);
                 }),
                 "^MemPool: an object is registered in a pool another thread has bound");
    EXPECT_DEATH(
        onAPoolBoundElsewhere([](MemPool&, ScalarExpression& theirs) { delete &theirs; }),
        "^MemPool: a pooled object is destroyed on a thread other than the one that has its pool "
        "bound");
}
#else
TEST(MemPoolMisuse, StopsWithOneLineNamingTheRuleBroken) {
    GTEST_SKIP() << "the misuse checks are in debug builds of the library (built without NDEBUG)";
}
#endif
