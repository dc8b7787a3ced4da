// A double pendulum whose equations of motion come from its Lagrangian through derivative():
// positions from the two angles, velocities by the chain rule, L = T - V, and the Euler-Lagrange
// equations d/dt (dL/d omega_i) = dL/d theta_i solved for the angular accelerations with a 2 x 2
// linear solve written with the expression algebra. The accelerations are checked against the
// textbook formulas, the system is integrated for 10 s with RungeKutta, and the drift of the
// energy is printed. Exits 1 if either check fails.
#include <TarvelFramework/TarvelFramework.h>

#include <cmath>
#include <cstdio>

namespace {

constexpr double g = 9.81, m1 = 1.0, m2 = 2.0, l1 = 1.0, l2 = 0.5;

enum Variable { theta1, theta2, omega1, omega2, variables };

// A new pooled handle, as the algebra's results are.
ScalarExpression& number(double value) {
    return *new ScalarExpression(new Constant(value));
}

ScalarExpression& variable(int index) {
    return *new ScalarExpression(new Reference(index));
}

// The solution x of M x = b for a 2 x 2 M, by Cramer's rule.
Vector& solve(Matrix& m, Vector& b) {
    ScalarExpression& det = (m(0, 0) * m(1, 1)) - (m(0, 1) * m(1, 0));
    Vector&           x   = *new Vector(2);
    x(0)                  = ((b(0) * m(1, 1)) - (m(0, 1) * b(1))) / det;
    x(1)                  = ((m(0, 0) * b(1)) - (b(0) * m(1, 0))) / det;
    return x;
}

// The time derivative of an expression of the angles: sum of d/d theta_i times omega_i.
ScalarExpression& rateOf(ScalarExpression& e) {
    return (derivative(e, theta1) * variable(omega1)) + (derivative(e, theta2) * variable(omega2));
}

// The accelerations as the textbooks give them, to check the derived ones.
void textbook(const ExpressionContext& s, double alpha[2]) {
    const double a = s.getVariableValue(theta1), b = s.getVariableValue(theta2);
    const double u = s.getVariableValue(omega1), w = s.getVariableValue(omega2);
    const double d = 2 * m1 + m2 - m2 * std::cos(2 * a - 2 * b);
    alpha[0]       = (-g * (2 * m1 + m2) * std::sin(a) - m2 * g * std::sin(a - 2 * b) -
                2 * std::sin(a - b) * m2 * (w * w * l2 + u * u * l1 * std::cos(a - b))) /
               (l1 * d);
    alpha[1] = (2 * std::sin(a - b) *
                (u * u * l1 * (m1 + m2) + g * (m1 + m2) * std::cos(a) +
                 w * w * l2 * m2 * std::cos(a - b))) /
               (l2 * d);
}

} // namespace

int main() {
    MemPool pool;
    int     failures = 0;
    {
        MemPoolBinding    binding(pool);
        ScalarExpression& x1  = number(l1) * ScalarExpression::sin(variable(theta1));
        ScalarExpression& y1  = number(-l1) * ScalarExpression::cos(variable(theta1));
        ScalarExpression& x2  = x1 + (number(l2) * ScalarExpression::sin(variable(theta2)));
        ScalarExpression& y2  = y1 - (number(l2) * ScalarExpression::cos(variable(theta2)));
        ScalarExpression &vx1 = rateOf(x1), &vy1 = rateOf(y1), &vx2 = rateOf(x2), &vy2 = rateOf(y2);

        ScalarExpression& kinetic = (number(m1 / 2) * ((vx1 * vx1) + (vy1 * vy1))) +
                                    (number(m2 / 2) * ((vx2 * vx2) + (vy2 * vy2)));
        ScalarExpression& potential  = (number(m1 * g) * y1) + (number(m2 * g) * y2);
        ScalarExpression& lagrangian = kinetic - potential;
        ScalarExpression& energy     = kinetic + potential;

        // p_i = dL/d omega_i; d/dt p_i = sum_j dp_i/d theta_j omega_j + dp_i/d omega_j alpha_j.
        const int theta[2] = {theta1, theta2}, omega[2] = {omega1, omega2};
        Matrix    mass(2, 2);
        Vector    force(2);
        for (int i = 0; i < 2; ++i) {
            ScalarExpression& p = derivative(lagrangian, omega[i]);
            for (int j = 0; j < 2; ++j)
                mass(i, j) = derivative(p, omega[j]);
            ScalarExpression& moving = (derivative(p, theta1) * variable(omega1)) +
                                       (derivative(p, theta2) * variable(omega2));
            force(i) = derivative(lagrangian, theta[i]) - moving;
        }
        Vector& alpha = solve(mass, force);

        ScalarExpression rates[variables];
        rates[theta1] = variable(omega1);
        rates[theta2] = variable(omega2);
        rates[omega1] = alpha(0);
        rates[omega2] = alpha(1);

        const double      start[variables] = {2.0, -0.5, 0.0, 1.0};
        ExpressionContext state(variables, start);
        const auto        check = [&](const char* when) {
            double expected[2];
            textbook(state, expected);
            for (int i = 0; i < 2; ++i) {
                const double derived = alpha(i).getValue(state);
                if (std::abs(derived - expected[i]) > 1e-9 * (1 + std::abs(expected[i]))) {
                    std::printf("FAIL: %s, alpha_%d is %.17g, the textbook's %.17g\n", when, i + 1,
                                       derived, expected[i]);
                    ++failures;
                }
            }
        };
        check("at the start");

        const double startEnergy = energy.getValue(state);
        RungeKutta   integrator(variables, &state, rates, 0.001f);
        for (int step = 0; step < 10000; ++step)
            integrator.update();
        check("after 10 s");
        const double drift = (energy.getValue(state) - startEnergy) / std::abs(startEnergy);
        std::printf("angles after 10 s: %.6f, %.6f rad\n", state.getVariableValue(theta1),
                    state.getVariableValue(theta2));
        std::printf("energy: %.9f J at the start, relative drift after 10 s: %.3e\n", startEnergy,
                    drift);
        if (std::abs(drift) > 1e-6) {
            std::printf("FAIL: the energy drifts by more than a millionth\n");
            ++failures;
        }
        if (failures == 0) std::printf("the derived accelerations agree with the textbook's\n");
    }
    return failures == 0 ? 0 : 1;
}
