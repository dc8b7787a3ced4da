// The symbolic math framework: pooled expression objects (MemPool), expression nodes and handles
// with cached evaluation (Expression), the simplifying algebra on handles, vectors and matrices of
// expressions (Matrix), symbolic derivatives (Derivative), flat compiled evaluation of a set of
// expressions (ExpressionProgram), and the Runge-Kutta integrator. Including this header gives all
// of it.
#pragma once

#include "Derivative.h"
#include "Expression.h"
#include "ExpressionProgram.h"
#include "Matrix.h"
#include "MemPool.h"
#include "RungeKutta.h"
