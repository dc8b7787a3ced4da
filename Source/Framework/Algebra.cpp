// The arithmetic of handles. Each operation examines its operands in a fixed order and the first
// rule that matches decides; constant operands are folded through their cached value against
// NilContext, identities with 0 and 1 hand back an operand's own node, and nothing else is
// simplified, reordered or copied. Operands of a pool another thread has bound are refused in a
// debug build (MemPool.h).
#include "Expression.h"

#include <cmath>

namespace {

// Decides, while an expression is being built, whether an operation needs a new node at all. Each
// operand is sorted into empty, constant or variable, and nested switches on the two kinds return
// an existing node, a folded Constant or a new operation node. An empty operand is a null node and
// counts as zero throughout. add() and multiply() return bare nodes, which a caller can set back
// into its own handle to accumulate; the operators wrap their result in a new handle. The operand
// handles are not changed, but the result may share a node with them.
enum class Kind { Empty, Constant, Variable };

// The null test has to come first, because isConstant() is called through the node.
Kind kindOf(const ScalarFunc* node) {
    if (node == nullptr) return Kind::Empty;
    return node->isConstant() ? Kind::Constant : Kind::Variable;
}

// Needs a non-null constant node: no variable values are supplied here, so a variable node must
// not reach it.
double foldedValue(const ScalarFunc* node) {
    return node->getValue(ExpressionContext::NilContext);
}

bool isConstantWithValue(const ScalarFunc* node, double value) {
    return kindOf(node) == Kind::Constant && foldedValue(node) == value;
}

ScalarExpression& handleOn(ScalarFunc* node) {
    return *new ScalarExpression(node);
}

} // namespace

// Starting from an empty handle, adding x0 gives x0's own node, and adding x1 to that gives
// Sum(x0, x1).
ScalarFunc* ScalarExpression::add(ScalarExpression& other) {
    requireThisThread();
    other.requireThisThread();
    ScalarFunc* const a = node;
    ScalarFunc* const b = other.node;
    switch (kindOf(b)) {
    case Kind::Empty:
        return a;
    case Kind::Constant: {
        const double beta = foldedValue(b);
        if (beta == 0.0) return a;
        switch (kindOf(a)) {
        case Kind::Empty:
            return new Constant(0.0 + beta);
        case Kind::Variable:
            return new Sum(a, b);
        case Kind::Constant:
            return new Constant(foldedValue(a) + beta);
        }
        break;
    }
    case Kind::Variable:
        if (a == nullptr || isConstantWithValue(a, 0.0)) return b;
        return new Sum(a, b);
    }
    return nullptr; // not reached
}

// The zero rules apply whatever the other factor would evaluate to: x * 0 is the zero operand's
// own node, and an empty factor times a variable stays empty.
ScalarFunc* ScalarExpression::multiply(ScalarExpression& other) {
    requireThisThread();
    other.requireThisThread();
    ScalarFunc* const a = node;
    ScalarFunc* const b = other.node;
    switch (kindOf(b)) {
    case Kind::Empty:
        return nullptr;
    case Kind::Constant: {
        const double beta = foldedValue(b);
        if (beta == 0.0) return b;
        if (beta == 1.0) return a;
        switch (kindOf(a)) {
        case Kind::Empty:
            // Zero for a finite beta, but NaN when beta is infinite or NaN.
            return new Constant(0.0 * beta);
        case Kind::Variable:
            return new Product(a, b);
        case Kind::Constant:
            return new Constant(foldedValue(a) * beta);
        }
        break;
    }
    case Kind::Variable:
        if (a == nullptr) return nullptr;
        if (kindOf(a) == Kind::Constant) {
            const double alpha = foldedValue(a);
            if (alpha == 0.0) return a;
            if (alpha == 1.0) return b;
        }
        return new Product(a, b);
    }
    return nullptr; // not reached
}

ScalarExpression& ScalarExpression::operator+(ScalarExpression& other) {
    return handleOn(add(other));
}

ScalarExpression& ScalarExpression::operator*(ScalarExpression& other) {
    return handleOn(multiply(other));
}

// Checks the threads itself, since most of its paths never reach add() or multiply().
ScalarExpression& ScalarExpression::operator-(ScalarExpression& other) {
    requireThisThread();
    other.requireThisThread();
    ScalarFunc* const a = node;
    ScalarFunc* const b = other.node;
    switch (kindOf(b)) {
    case Kind::Empty:
        return handleOn(a);
    case Kind::Constant: {
        const double beta = foldedValue(b);
        if (beta == 0.0) return handleOn(a);
        switch (kindOf(a)) {
        case Kind::Empty:
            return handleOn(new Constant(0.0 - beta));
        case Kind::Variable:
            return handleOn(new Difference(a, b));
        case Kind::Constant:
            return handleOn(new Constant(foldedValue(a) - beta));
        }
        break;
    }
    case Kind::Variable:
        if (a == nullptr || isConstantWithValue(a, 0.0)) {
            // Negation is a product with -1, never a Difference from zero.
            ScalarExpression& minusOne = handleOn(new Constant(-1.0));
            // The factor -1 is neither 0 nor 1, so multiply() always makes a Product here.
            return handleOn(minusOne.multiply(other));
        }
        return handleOn(new Difference(a, b));
    }
    return handleOn(nullptr); // not reached
}

// The numerator is examined first, so zero divided by anything, even by zero, stays zero.
ScalarExpression& ScalarExpression::operator/(ScalarExpression& other) {
    requireThisThread();
    other.requireThisThread();
    ScalarFunc* const a = node;
    ScalarFunc* const b = other.node;
    switch (kindOf(a)) {
    case Kind::Empty:
        return handleOn(nullptr);
    case Kind::Variable:
        // The denominator is not examined: x / 1 still makes a Quotient, and an empty denominator
        // is passed on as null.
        return handleOn(new Quotient(a, b));
    case Kind::Constant: {
        const double alpha = foldedValue(a);
        if (alpha == 0.0) return handleOn(a);
        switch (kindOf(b)) {
        case Kind::Empty:
            return handleOn(new Constant(alpha / 0.0)); // IEEE, no warning
        case Kind::Variable:
            return handleOn(new Quotient(a, b));
        case Kind::Constant:
            // Folded as plain floating-point division: 6 / 4 gives 1.5, and 3 / 0 gives infinity.
            return handleOn(new Constant(alpha / foldedValue(b)));
        }
        break;
    }
    }
    return handleOn(nullptr); // not reached
}

// In C++ ^ binds more loosely than + and *, so callers must put parentheses around a power.
ScalarExpression& ScalarExpression::operator^(ScalarExpression& other) {
    requireThisThread();
    other.requireThisThread();
    ScalarFunc* const a = node;
    ScalarFunc* const b = other.node;
    switch (kindOf(b)) {
    case Kind::Empty:
        return handleOn(new Constant(1.0));
    case Kind::Variable:
        return handleOn(new Pow(a, b));
    case Kind::Constant: {
        const double exponent = foldedValue(b);
        if (exponent == 1.0) return handleOn(a);
        // Holds for every base, so zero to the power zero is 1.
        if (exponent == 0.0) return handleOn(new Constant(1.0));
        switch (kindOf(a)) {
        case Kind::Empty:
            // An empty base gives 0 for exponent 2 and infinity for exponent -1.
            return handleOn(new Constant(std::pow(0.0, exponent)));
        case Kind::Variable:
            return handleOn(new Pow(a, b));
        case Kind::Constant:
            return handleOn(new Constant(std::pow(foldedValue(a), exponent)));
        }
        break;
    }
    }
    return handleOn(nullptr); // not reached
}
