// WalkedRungeKutta: the integrator's step with every derivative evaluated by its handle's cached
// walk (getValue), stage by stage, exactly as RungeKutta computes it. The reference that the
// compiled evaluation is checked and measured against; test and benchmark code only.
#pragma once

#include "TarvelFramework.h"

#include <vector>

class WalkedRungeKutta {
public:
    WalkedRungeKutta(int variables, ExpressionContext* state, const ScalarExpression* rates,
                     float step)
        : count(variables), context(state), derivatives(rates), stepSize(step),
          slopes(4 * static_cast<std::size_t>(variables)), stageContext(variables) {}

    void update() {
        const double h = stepSize;
        for (int i = 0; i < count; ++i)
            slopes[4 * i] = derivatives[i].getValue(*context) * h;
        for (int s = 1; s < 4; ++s) {
            for (int j = 0; j < count; ++j)
                stageContext.setVariableValue(j,
                                              RungeKutta::cMultipliers[s] * slopes[4 * j + s - 1] +
                                                  context->getVariableValue(j));
            for (int i = 0; i < count; ++i)
                slopes[4 * i + s] = derivatives[i].getValue(stageContext) * h;
        }
        for (int i = 0; i < count; ++i)
            for (int s = 0; s < 4; ++s)
                context->setVariableValue(i,
                                          (RungeKutta::vMultipliers[s] * slopes[4 * i + s]) / 6.0 +
                                              context->getVariableValue(i));
    }

private:
    int                     count;
    ExpressionContext*      context;
    const ScalarExpression* derivatives;
    float                   stepSize;
    std::vector<double>     slopes;
    ExpressionContext       stageContext;
};
