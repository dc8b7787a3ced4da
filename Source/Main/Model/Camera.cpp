/*
 * Evaluates two stored expression vectors into plain number arrays; both arrays hold zeros until
 * update() is first called.
 */
#include "Camera.h"

Camera::Camera(const ExpressionContext* context_, const Vector& center_, const Vector& up_)
    : center{}, up{}, context(context_), centerExpr(3), upExpr(3) {
    centerExpr = center_;
    upExpr     = up_;
}

void Camera::update() {
    for (int i = 0; i < 3; ++i) {
        center[i] = centerExpr(i).getValue(*context);
        up[i]     = upExpr(i).getValue(*context);
    }
}
