#include "RzModel.h"

#include "Clock.h"

#include <memory>
#include <ostream>

namespace {

ScalarExpression& handleOn(ScalarFunc* node) {
    return *new ScalarExpression(node);
}
ScalarExpression& constant(double value) {
    return handleOn(new Constant(value));
}
ScalarExpression& reference(int index) {
    return handleOn(new Reference(index));
}

// Ring i turns about x (even i) or y (odd i) by the angle in state variable m. Each entry gets its
// own reference node; entries not set stay empty (zero).
void fillRotation(Matrix& r, int i, int m) {
    auto cosine    = [m]() -> ScalarExpression& { return ScalarExpression::cos(reference(m)); };
    auto sine      = [m]() -> ScalarExpression& { return ScalarExpression::sin(reference(m)); };
    auto minusSine = [&sine]() -> ScalarExpression& {
        ScalarExpression& s        = sine();
        ScalarExpression& minusOne = constant(-1.0);
        return s * minusOne;
    };
    if (i % 2 == 0) {
        r(0, 0) = constant(1.0);
        r(1, 1) = cosine();
        r(1, 2) = minusSine();
        r(2, 1) = sine();
        r(2, 2) = cosine();
    } else {
        r(0, 0) = cosine();
        r(0, 2) = sine();
        r(1, 1) = constant(1.0);
        r(2, 0) = minusSine();
        r(2, 2) = cosine();
    }
}

} // namespace

RzModel::RzModel(RzModelSettings* settings_) : settings(settings_) {
    try {
        build();
    } catch (...) {
        release(); // the pool member then frees every expression object
        throw;
    }
}

RzModel::~RzModel() {
    release();
}

void RzModel::release() {
    delete camera;
    camera = nullptr;
    delete integrator;
    integrator = nullptr;
    delete[] derivatives; // handles last to first
    derivatives = nullptr;
    delete context;
    context = nullptr;
}

void RzModel::build() {
    const MemPoolBinding binding(pool); // restored however construction ends
    const int            n = settings->rings;

    numVariables = 2 * n + 1;
    context      = new ExpressionContext(numVariables);
    derivatives  = new ScalarExpression[numVariables];
    // Ring 0 starts raised; with no ring there is no angle, and variable 0 is the model time.
    for (int k = 0; k < numVariables; ++k)
        context->setVariableValue(k, n > 0 && k == n ? startAngle : 0.0);

    Vector dEven(0, 0, -1); // an even ring's weight moves this way in its own frame
    Vector dOdd(0, 0, 1);
    Vector g(0, -9.8, 0);
    Vector c0(0, -1, 0); // camera view direction before rotation
    Vector u0(0, 0, 1);  // camera up before rotation
    const std::unique_ptr<Matrix[]> R(new Matrix[n > 0 ? n : 0]);

    for (int i = 0; i < n; ++i) {
        const int m = n + i;
        R[i]        = Matrix(3, 3);
        fillRotation(R[i], i, m);

        // o: the direction of motion of ring i's weight in world coordinates, R_0 .. R_i d.
        Vector o = R[i] * (i % 2 == 0 ? dEven : dOdd);
        for (int j = i - 1; j >= 0; --j)
            o = R[j] * o;

        ScalarExpression& gDotO = g.dot(o);
        ScalarExpression& oNorm = o.norm();
        ScalarExpression& p     = gDotO / oNorm;
        Vector&           A     = o * p; // gravity projected onto o
        ScalarExpression& B     = A.mag();
        ScalarExpression& C     = A.mag();
        ScalarExpression& oDotA = o.dot(A);
        ScalarExpression& E     = oDotA / C;
        ScalarExpression& omega = reference(i);
        ScalarExpression& c     = constant(settings->damping);
        ScalarExpression& G     = omega * c;
        ScalarExpression& BE    = B * E;
        ScalarExpression& inner = constant(static_cast<double>(n - i)); // rings from i inwards
        ScalarExpression& K     = BE / inner;
        derivatives[i]          = K - G;
        derivatives[m]          = reference(i);
    }
    derivatives[2 * n] = constant(1.0);

    for (int j = n - 1; j >= 0; --j) {
        c0 = R[j] * c0;
        u0 = R[j] * u0;
    }
    camera     = new Camera(context, c0, u0);
    integrator = new RungeKutta(numVariables, context, derivatives, settings->inc);
}

void RzModel::update() {
    if (startTime < 0) startTime = getTime();
    const double scale  = settings->realTime != 0 ? 1.0 : settings->step;
    double       target = getElapsedTime() * scale;
    for (int s = 0; s < maxStepsPerUpdate; ++s) {
        if (!(target > context->getVariableValue(numVariables - 1))) break; // a NaN stops too
        integrator->update();
        target = getElapsedTime() * scale;
    }
    camera->update();
}

double RzModel::getModelTime() const {
    return context->getVariableValue(numVariables - 1);
}

double RzModel::getElapsedTime() const {
    return startTime < 0 ? 0.0 : getTime() - startTime;
}

std::ostream& operator<<(std::ostream& out, const RzModel& model) {
    out << "System of " << model.settings->rings << " in " << model.numVariables << " variables:\n";
    for (int k = 0; k < model.numVariables; ++k)
        out << "\tdv_" << k << "/dt = " << model.derivatives[k] << "\n";
    return out;
}
