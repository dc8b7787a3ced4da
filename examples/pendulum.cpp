// A pendulum of length 1 m released from rest at 1 radian, integrated with RungeKutta: its period,
// timed between two downward passes through the vertical, against the exact period (an elliptic
// integral, by the arithmetic-geometric mean) and the small-swing approximation 2 pi sqrt(L / g).
//   theta' = omega,   omega' = -(g / L) sin theta
// Exits 1 if the integrated period is off the exact one by more than a millionth.
#include <TarvelFramework/TarvelFramework.h>

#include <cmath>
#include <cstdio>

int main() {
    const double g = 9.81, length = 1.0, start = 1.0;
    MemPool      pool; // owns every expression below; declared first, destroyed last
    double       period = 0.0;
    {
        MemPoolBinding   binding(pool);
        ScalarExpression theta(new Reference(0));
        ScalarExpression omega(new Reference(1));
        ScalarExpression pull(new Constant(-g / length));

        ScalarExpression rates[3]; // theta, omega, and the time t (rate 1)
        rates[0]                     = omega;
        rates[1]                     = pull * ScalarExpression::sin(theta);
        rates[2]                     = ScalarExpression(new Constant(1.0));
        const double      initial[3] = {start, 0.0, 0.0};
        ExpressionContext state(3, initial);
        RungeKutta        integrator(3, &state, rates, 0.001f);

        // Downward passes: theta goes from positive to negative; the time of each is interpolated
        // linearly within its step.
        double passes[2];
        int    found = 0;
        while (found < 2) {
            const double before = state.getVariableValue(0), t0 = state.getVariableValue(2);
            integrator.update();
            const double after = state.getVariableValue(0), t1 = state.getVariableValue(2);
            if (before > 0.0 && after <= 0.0)
                passes[found++] = t0 + (t1 - t0) * before / (before - after);
        }
        period = passes[1] - passes[0];
    } // the binding ends here; the pool frees everything when main returns

    // T = 4 sqrt(L / g) K(k), k = sin(start / 2), K(k) = pi / (2 AGM(1, sqrt(1 - k^2))).
    double a = 1.0, b = std::sqrt(1.0 - std::pow(std::sin(start / 2), 2));
    for (int i = 0; i < 10; ++i) {
        const double mean = (a + b) / 2;
        b                 = std::sqrt(a * b);
        a                 = mean;
    }
    const double pi    = std::acos(-1.0);
    const double exact = 4 * std::sqrt(length / g) * pi / (2 * a);
    std::printf("period (integrated):    %.9f s\n", period);
    std::printf("period (exact):         %.9f s\n", exact);
    std::printf("period (small swings):  %.9f s\n", 2 * pi * std::sqrt(length / g));
    if (std::abs(period - exact) > 1e-6 * exact) {
        std::printf("FAIL: the integrated period is off by %.3g s\n", period - exact);
        return 1;
    }
    return 0;
}
