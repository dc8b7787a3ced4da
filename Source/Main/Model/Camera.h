// Camera: turns two vectors of expressions (a look-at point and an up direction that ride with the
// innermost ring) into plain numbers once per model update. The expression vectors are pooled, so
// the camera must be destroyed before the pool they were built in.
#pragma once

#include "TarvelFramework.h"

class Camera {
public:
    // Shares the vectors' nodes; evaluates nothing yet.
    Camera(const ExpressionContext* context, const Vector& center, const Vector& up);

    // Evaluates the six expressions against the context (cached: an unchanged state costs six
    // comparisons). Allocates nothing.
    void update();

    double center[3]; // look-at point as of the last update
    double up[3];     // up direction as of the last update

private:
    const ExpressionContext* context;
    Vector                   centerExpr;
    Vector                   upExpr;
};
