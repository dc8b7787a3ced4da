// RzModel: the physics of the saver, a chain of nested rings swinging under gravity. Construction
// derives the equations of motion symbolically into the model's own pool; update() then only
// evaluates them, stepping the Runge-Kutta integrator until model time has caught up with scaled
// wall-clock time (at most 20 steps a call), and refreshes the camera.
//
// State layout of the context (the scene view and the printer rely on it), n = rings:
//   0 .. n-1   angular velocity of ring k      n .. 2n-1   angle of ring k-n      2n   model time
//
// Owns its pool, camera, integrator, context and derivative array; borrows the settings.
#pragma once

#include "Camera.h"
#include "RzModelSettings.h"
#include "TarvelFramework.h"

#include <iosfwd>

class RzModel {
public:
    // Builds the equations on the calling thread and leaves its current pool as it found it, also
    // when an allocation fails (then everything built so far is released). Requires rings >= 0.
    explicit RzModel(RzModelSettings* settings);
    ~RzModel();

    RzModel(const RzModel&)            = delete;
    RzModel& operator=(const RzModel&) = delete;

    void update(); // allocates nothing

    double getModelTime() const;   // state variable 2n, seconds
    double getElapsedTime() const; // wall-clock seconds since the first update; 0 before it

    const Camera&            getCamera() const { return *camera; }
    const ExpressionContext& getContext() const { return *context; }
    ExpressionContext&       getContext() { return *context; } // for tools that set a state
    const RzModelSettings&   getSettings() const { return *settings; }
    int                      getRingCount() const { return (numVariables - 1) / 2; }
    int                      getNumVariables() const { return numVariables; }
    double getAngle(int ring) const { return context->getVariableValue(getRingCount() + ring); }
    const ScalarExpression& getDerivative(int k) const { return derivatives[k]; }
    MemPool&                getPool() { return pool; }

    // The initial angle of ring 0, 2 pi / 3.
    static constexpr double startAngle = 2.0943951023931953;
    // Integrator steps one update() may take at most.
    static constexpr int maxStepsPerUpdate = 20;
    // The most rings a caller should ask for. Per-frame cost grows faster than the count (ring
    // i's weight direction is a product of i + 1 rotations): with the integrator's compiled
    // derivatives a frame that spends the whole step budget costs about 0.6 ms at 32 rings and
    // 1.6 ms at 64. Construction stays cheap far beyond it (32 rings: 2.8 ms, 2.3 MB).
    // Bench/README.md has the figures. The host and the settings reader keep ring counts within
    // 1 .. maxRings.
    static constexpr int maxRings = 32;

private:
    void build();
    void release();

    MemPool            pool; // first: constructed first, destroyed last
    Camera*            camera      = nullptr;
    ScalarExpression*  derivatives = nullptr;
    ExpressionContext* context     = nullptr;
    RungeKutta*        integrator  = nullptr;
    RzModelSettings*   settings;
    double             startTime    = -1.0;
    int                numVariables = 0;

    friend std::ostream& operator<<(std::ostream& out, const RzModel& model);
};

// "System of n in 2n+1 variables:" then one "\tdv_k/dt = ..." line per state variable.
std::ostream& operator<<(std::ostream& out, const RzModel& model);
