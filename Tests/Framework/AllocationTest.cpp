// Heap traffic of the framework, counted by replacing the global allocation functions in this
// executable: evaluation and integration allocate nothing, and a construction that runs out of
// memory part-way releases (or leaves to its pool) everything it had made.
#include "AllocationProbe.h"
#include "Probes.h"

#include <gtest/gtest.h>

#include <functional>
#include <new>

TEST(Allocation, NoneDuringEvaluationOrIntegration) {
    PoolScope         scope;
    const double      start[3] = {0.3, -0.2, 0.0};
    ExpressionContext context(3, start);
    // A small pendulum-like system using every node class the model uses.
    ScalarExpression& theta  = handle(new Reference(0));
    ScalarExpression& omega  = handle(new Reference(1));
    ScalarExpression& g      = handle(new Constant(-9.8));
    ScalarExpression& two    = handle(new Constant(2.0));
    ScalarExpression& damped = omega * handle(new Constant(0.1));
    ScalarExpression& pull =
        g * ScalarExpression::sin(theta) / (two + ScalarExpression::cos(theta));
    ScalarExpression derivatives[3];
    derivatives[0] = omega;
    derivatives[1] = pull - damped;
    derivatives[2] = (theta ^ two) + handle(new Constant(1.0));
    RungeKutta integrator(3, &context, derivatives, 0.01f);

    double                 sum = 0.0;
    const CountAllocations counting;
    for (int step = 0; step < 100; ++step) {
        integrator.update();
        for (const ScalarExpression& d : derivatives)
            sum += d.getValue(context); // uncached
        for (const ScalarExpression& d : derivatives)
            sum += d.getValue(context); // cached
    }
    EXPECT_EQ(counting.allocations(), 0);
    EXPECT_NE(sum, 0.0);
}

TEST(Allocation, RunningOutPartWayLeavesNothingBehind) {
    struct Case {
        const char*           name;
        std::function<void()> build; // runs with a fresh pool bound
    };
    const Case cases[] = {
        {"matrix 3x3", [] { delete new Matrix(3, 3); }},
        {"vector of constants", [] { Vector v(1, 2, 3); }},
        {"copy of a matrix",
         [] {
             Matrix m(2, 2);
             Matrix copy(m);
             copy = m;
         }},
        {"rotation product",
         [] {
             Matrix r(3, 3);
             r(0, 0) = handle(new Reference(0));
             r(1, 1) = ScalarExpression::sin(r(0, 0));
             Vector axis(0, 0, 1);
             (void)(r * r);
             (void)(r * axis);
         }},
        {"algebra",
         [] {
             ScalarExpression& x = handle(new Reference(0));
             (x - x) / (x ^ handle(new Constant(2.0)));
         }},
        {"context", [] { ExpressionContext(4); }},
        {"integrator",
         [] {
             ExpressionContext context(2);
             ScalarExpression  derivatives[2];
             RungeKutta        integrator(2, &context, derivatives, 0.1f);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Fail the first allocation, then the second, and so on, until the build gets through.
        for (long n = 0;; ++n) {
            bool completed = true;
            int  entries   = 0;
            int  size      = 0;
            long made      = 0;
            long freed     = 0;
            {
                const CountAllocations counting(n);
                {
                    MemPool        pool;
                    MemPool* const previous = pool.setCurrent();
                    try {
                        c.build();
                    } catch (const std::bad_alloc&) {
                        completed = false;
                    }
                    MemPool::clearCurrent(previous);
                    entries = pool.allocation() / 24;
                    size    = pool.size();
                }
                made  = counting.allocations();
                freed = counting.releases();
            }
            ASSERT_EQ(made, freed) << "failing allocation " << n;
            ASSERT_EQ(entries, size) << "failing allocation " << n; // the list is still whole
            if (completed) break;
        }
    }
}
