// The symbolic equations against a plain numeric evaluation of the same dynamics, written out
// by hand: ring i's weight moves along o_i = R_0 ... R_i d_i in the world (d = (0,0,-1) for even
// i, (0,0,1) for odd i; R_i turns about x for even i, about y for odd i), and its acceleration is
// (g . o_i) / (n - i) - c omega_i with g = (0, -9.8, 0).
#include "RzModel.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>
#include <vector>

namespace {

using Vec3 = std::array<double, 3>;

Vec3 rotate(int ring, double angle, const Vec3& v) {
    const double c = std::cos(angle), s = std::sin(angle);
    if (ring % 2 == 0) return {v[0], c * v[1] - s * v[2], s * v[1] + c * v[2]};
    return {c * v[0] + s * v[2], v[1], -s * v[0] + c * v[2]};
}

double oracleAcceleration(int i, int n, double damping, const std::vector<double>& state) {
    Vec3 o = {0.0, 0.0, i % 2 == 0 ? -1.0 : 1.0};
    for (int j = i; j >= 0; --j)
        o = rotate(j, state[n + j], o);
    return -9.8 * o[1] / (n - i) - damping * state[i];
}

// Values are of the order of g and of c * omega; near zero the comparison falls back to an
// absolute 1e-12, since a relative one would demand more than the rounding of terms of size ~10
// can give.
void expectClose(double actual, double expected) {
    EXPECT_LE(std::abs(actual - expected), 1e-12 * std::max(std::abs(expected), 1.0))
        << actual << " vs " << expected;
}

TEST(ModelOracle, DerivativesMatchAHandWrittenEvaluation) {
    std::mt19937                           random(20240611);
    std::uniform_real_distribution<double> angle(-M_PI, M_PI);
    std::uniform_real_distribution<double> velocity(-5.0, 5.0);

    for (int n = 1; n <= 8; ++n) {
        const double       damping  = 0.3 * (n - 1); // 0 first: the undamped tree has no G at all
        RzModelSettings    settings = {0.015f, n, damping, 1.0, 1};
        RzModel            model(&settings);
        ExpressionContext& context = model.getContext();

        for (int sample = 0; sample < 40; ++sample) {
            SCOPED_TRACE(testing::Message() << n << " rings, sample " << sample);
            std::vector<double> state(2 * n + 1);
            for (int i = 0; i < n; ++i)
                state[i] = velocity(random);
            for (int i = 0; i < n; ++i)
                state[n + i] = angle(random);
            state[2 * n] = sample * 0.5;
            for (int k = 0; k <= 2 * n; ++k)
                context.setVariableValue(k, state[k]);

            for (int i = 0; i < n; ++i) {
                expectClose(model.getDerivative(i).getValue(context),
                            oracleAcceleration(i, n, damping, state));
                EXPECT_EQ(model.getDerivative(n + i).getValue(context), state[i]);
            }
            EXPECT_EQ(model.getDerivative(2 * n).getValue(context), 1.0);
        }
    }
}

// Where ring i's weight moves horizontally, gravity has no part along its path: the projection
// A is zero and the quotient E must come out 0 without a divide-by-zero warning.
TEST(ModelOracle, WeightMovingHorizontallyFeelsOnlyDamping) {
    RzModelSettings    settings = {0.015f, 1, 0.5, 1.0, 1};
    RzModel            model(&settings);
    ExpressionContext& context = model.getContext();
    context.setVariableValue(0, 2.0); // omega_0
    context.setVariableValue(1, 0.0); // hanging straight down: its weight moves along -z

    testing::internal::CaptureStdout();
    const double acceleration = model.getDerivative(0).getValue(context);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(acceleration, -1.0);
}

} // namespace
