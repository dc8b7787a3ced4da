#include "RungeKutta.h"

#include <stdexcept>

const double RungeKutta::vMultipliers[4] = {1.0, 2.0, 2.0, 1.0};
const double RungeKutta::cMultipliers[4] = {0.0, 0.5, 0.5, 1.0};

RungeKutta::RungeKutta(int count_, ExpressionContext* context_, ScalarExpression* derivatives_,
                       float stepSize_)
    : count(count_), context(context_), derivatives(derivatives_), stepSize(stepSize_),
      slopes(std::make_unique<double[]>(4 * static_cast<std::size_t>(count_ > 0 ? count_ : 0))),
      stageContext(count_),
      rates(std::make_unique<double[]>(static_cast<std::size_t>(count_ > 0 ? count_ : 0))),
      builtFrom(std::make_unique<const ScalarFunc*[]>(
          static_cast<std::size_t>(count_ > 0 ? count_ : 0))) {
    compile();
}

RungeKutta::~RungeKutta() = default;

// A program built anew takes over the cache keys its predecessor kept for the walk, so the nodes
// the re-pointed derivatives still share go on warning as the walk would.
void RungeKutta::compile() {
    const std::unique_ptr<ExpressionProgram> previous = std::move(program);
    for (int i = 0; i < count; ++i)
        builtFrom[i] = derivatives[i].getNode();
    if (count == 0) return;
    try {
        program = previous ? std::make_unique<ExpressionProgram>(derivatives, count, *previous)
                           : std::make_unique<ExpressionProgram>(derivatives, count);
    } catch (const std::invalid_argument&) {
        // A node of a client's own class: walked handle by handle, as it always was.
    }
}

// ks of every variable: its derivative's value at the given state times the step.
void RungeKutta::stage(const ExpressionContext& at, int s) {
    const double h = stepSize;
    if (program) {
        program->evaluate(at, rates.get());
        for (int i = 0; i < count; ++i)
            slopes[4 * i + s] = rates[i] * h;
    } else {
        for (int i = 0; i < count; ++i)
            slopes[4 * i + s] = derivatives[i].getValue(at) * h;
    }
}

void RungeKutta::update() {
    for (int i = 0; i < count; ++i)
        if (derivatives[i].getNode() != builtFrom[i]) {
            compile();
            break;
        }
    stage(*context, 0);
    for (int s = 1; s < 4; ++s) {
        // Every stage value is in place before any derivative of the stage is evaluated.
        for (int j = 0; j < count; ++j)
            stageContext.setVariableValue(j, cMultipliers[s] * slopes[4 * j + s - 1] +
                                                 context->getVariableValue(j));
        stage(stageContext, s);
    }

    for (int i = 0; i < count; ++i)
        for (int s = 0; s < 4; ++s)
            context->setVariableValue(i, (vMultipliers[s] * slopes[4 * i + s]) / 6.0 +
                                             context->getVariableValue(i));
}
