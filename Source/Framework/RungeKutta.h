// RungeKutta: fixed-step classic four-stage integrator over the first count variables of a
// context, with one derivative expression per variable (an empty handle is derivative zero).
// Not pooled; its owner creates and deletes it. The context and the derivative array are
// borrowed and must outlive it. update() allocates nothing.
//
// The derivatives are evaluated through an ExpressionProgram built from them (the same values and
// warnings as evaluating each handle, faster); a derivative holding a node of a client's own class
// is evaluated handle by handle instead. A handle re-pointed after construction is seen at the
// next update(), which then builds the program anew, carrying over the cache keys the walk would
// have, so the warning lines stay the walk's.
#pragma once

#include "Expression.h"
#include "ExpressionProgram.h"

#include <memory>

class RungeKutta {
public:
    // Integrates variables 0 .. count - 1 of context, derivatives[i] giving variable i's rate.
    RungeKutta(int count, ExpressionContext* context, ScalarExpression* derivatives,
               float stepSize);
    ~RungeKutta();

    RungeKutta(const RungeKutta&)            = delete;
    RungeKutta& operator=(const RungeKutta&) = delete;

    // One step. Each variable gets (k0 + 2 k1 + 2 k2 + k3) / 6 as four separate additions, each
    // term divided by 6 on its own: the rounding of the figures depends on that order.
    void update();

    static const double vMultipliers[4]; // 1, 2, 2, 1: weights of the stages
    static const double cMultipliers[4]; // 0, .5, .5, 1: share of the previous stage's increment

private:
    int                count;
    ExpressionContext* context;
    ScalarExpression*  derivatives;
    float              stepSize; // widened to double at each use
    void               stage(const ExpressionContext& at, int s);
    void               compile();

    // Per variable: k0..k3, already multiplied by the step. Owned so that a failure to allocate
    // the stage context after it does not leak it.
    std::unique_ptr<double[]>            slopes;
    ExpressionContext                    stageContext;
    std::unique_ptr<ExpressionProgram>   program;   // null: evaluated handle by handle
    std::unique_ptr<double[]>            rates;     // the program's outputs, one per variable
    std::unique_ptr<const ScalarFunc*[]> builtFrom; // each derivative's node when compiled
};
