// Symbolic derivatives: the partial derivative of an expression with respect to one variable,
// built with the handle algebra, so derivatives of constants vanish and products with 0 and 1
// simplify as they build; element by element for vectors and matrices. Results are new pooled
// objects of the current pool returned by reference, which the caller never deletes; the
// expressions differentiated are only read.
//
// A Differentiator keeps what it has derived, so sub-expressions shared within one expression or
// between several differentiated by it are derived once, and their derivatives are shared too.
// Graphs of any depth are walked without recursion. The free functions derivative() each use one.
//
// The rules (a, b operands, da, db their derivatives; an empty derivative is zero):
//   constant: 0        v_i: 1 for the variable, else 0      a + b, a - b: da + db, da - db
//   a * b: da * b + a * db                                  a / b: da / b - (a * db) / (b * b)
//   a ^ b, db empty: b * a ^ (b - 1) * da                   a ^ b: a ^ b * (db * log a + b * da /
//   a) sin a: cos a * da        cos a: -1 * sin a * da         log a: da / a
// Division by zero: the quotients a derivative holds follow the quotient's rule (x / 0 warns and
// is 0), so where a denominator vanishes the derivative's value is 0 with a warning, never a
// limit. A power whose exponent holds the variable takes the logarithm of its base: NaN for a
// negative base, as the power itself is for most exponents.
//
// Inline, so that the sine, cosine and logarithm nodes it makes are compiled into the client, as
// ScalarExpression::sin and cos are. Throws std::invalid_argument for a node of a client's own
// class (the framework does not know its derivative) and for a variable given as a handle that
// is not on a Reference.
#pragma once

#include "Expression.h"
#include "Matrix.h"

#include <stdexcept>
#include <unordered_map>
#include <vector>

class Differentiator {
public:
    explicit Differentiator(int variable) : index(variable) {} // by variable number
    // The variable named by a handle on a Reference node.
    explicit Differentiator(const ScalarExpression& variable) : index(indexOf(variable)) {}

    ScalarExpression& operator()(const ScalarExpression& expression); // its derivative
    Matrix&           operator()(const Matrix& matrix);               // element by element
    Vector&           operator()(const Vector& vector);               // component by component

    int getVariable() const { return index; } // the variable derived by

private:
    static int        indexOf(const ScalarExpression& variable);
    ScalarFunc*       of(ScalarFunc* node);   // the derivative's node; null for zero
    ScalarFunc*       rule(ScalarFunc* node); // once the operands' derivatives are known
    ScalarExpression& handle(ScalarFunc* node) { return *new ScalarExpression(node); }
    ScalarExpression& derived(ScalarFunc* operand) {
        return handle(operand != nullptr ? done.at(operand) : nullptr);
    }

    int                                                index;
    std::unordered_map<const ScalarFunc*, ScalarFunc*> done;
};

inline ScalarExpression& derivative(const ScalarExpression& expression, int variable);
inline ScalarExpression& derivative(const ScalarExpression& expression,
                                    const ScalarExpression& variable); // a handle on a Reference
inline Matrix&           derivative(const Matrix& matrix, int variable);
inline Vector&           derivative(const Vector& vector, int variable);

// ================================================================================================
// Inline members
// ================================================================================================

inline int Differentiator::indexOf(const ScalarExpression& variable) {
    const ScalarFunc* const node = variable.getNode();
    if (node == nullptr || node->getKind() != NodeKind::Reference)
        throw std::invalid_argument("derivative: the variable must be a handle on a Reference");
    return static_cast<const Reference*>(node)->getIndex();
}

inline ScalarExpression& Differentiator::operator()(const ScalarExpression& expression) {
    return handle(of(expression.getNode()));
}

inline Matrix& Differentiator::operator()(const Matrix& matrix) {
    Matrix& result = *new Matrix(matrix.getRows(), matrix.getCols());
    for (int r = 0; r < matrix.getRows(); ++r)
        for (int c = 0; c < matrix.getCols(); ++c)
            result(r, c).setNode(of(matrix(r, c).getNode()));
    return result;
}

inline Vector& Differentiator::operator()(const Vector& vector) {
    Vector& result = *new Vector(vector.getRows());
    for (int i = 0; i < vector.getRows(); ++i)
        result(i).setNode(of(vector(i).getNode()));
    return result;
}

// Post-order over the nodes not derived yet, operands first, with a stack of its own.
inline ScalarFunc* Differentiator::of(ScalarFunc* root) {
    if (root == nullptr) return nullptr;
    struct Frame {
        ScalarFunc* node;
        bool        expanded;
    };
    std::vector<Frame> stack{{root, false}};
    while (!stack.empty()) {
        ScalarFunc* const node = stack.back().node;
        if (done.count(node) != 0) {
            stack.pop_back();
            continue;
        }
        const int operands = operandCount(node->getKind());
        if (operands < 0)
            throw std::invalid_argument(
                "derivative: a node of a class the framework does not know has no derivative");
        if (!stack.back().expanded && operands > 0) {
            stack.back().expanded = true;
            if (operands == 1) {
                if (ScalarFunc* arg = static_cast<Unary*>(node)->getArg())
                    stack.push_back({arg, false});
            } else {
                const auto* binary = static_cast<Binary*>(node);
                for (ScalarFunc* operand : {binary->getRight(), binary->getLeft()})
                    if (operand != nullptr) stack.push_back({operand, false});
            }
            continue;
        }
        done.emplace(node, rule(node));
        stack.pop_back();
    }
    return done.at(root);
}

inline ScalarFunc* Differentiator::rule(ScalarFunc* node) {
    switch (node->getKind()) {
    case NodeKind::Constant:
        return nullptr;
    case NodeKind::Reference:
        return static_cast<Reference*>(node)->getIndex() == index ? new Constant(1.0) : nullptr;
    case NodeKind::Sin:
    case NodeKind::Cos:
    case NodeKind::Log: {
        ScalarFunc* const arg = static_cast<Unary*>(node)->getArg();
        ScalarExpression& da  = derived(arg);
        if (da.getNode() == nullptr) return nullptr; // no new nodes for a zero
        ScalarExpression& a = handle(arg);
        if (node->getKind() == NodeKind::Sin) return (ScalarExpression::cos(a) * da).getNode();
        if (node->getKind() == NodeKind::Log) return (da / a).getNode();
        ScalarExpression& zero = handle(nullptr);
        return ((zero - ScalarExpression::sin(a)) * da).getNode();
    }
    default:
        break;
    }
    const auto* const binary = static_cast<Binary*>(node);
    ScalarExpression& a      = handle(binary->getLeft());
    ScalarExpression& b      = handle(binary->getRight());
    ScalarExpression& da     = derived(binary->getLeft());
    ScalarExpression& db     = derived(binary->getRight());
    if (da.getNode() == nullptr && db.getNode() == nullptr) return nullptr; // constant here
    switch (node->getKind()) {
    case NodeKind::Sum:
        return (da + db).getNode();
    case NodeKind::Difference:
        return (da - db).getNode();
    case NodeKind::Product:
        return ((da * b) + (a * db)).getNode();
    case NodeKind::Quotient:
        return ((da / b) - ((a * db) / (b * b))).getNode();
    case NodeKind::Pow: {
        if (db.getNode() == nullptr) {
            ScalarExpression& one = handle(new Constant(1.0));
            return (b * (a ^ (b - one)) * da).getNode();
        }
        ScalarExpression& power = handle(node);
        return (power * ((db * ScalarExpression::log(a)) + ((b * da) / a))).getNode();
    }
    default: // every kind of the lists is handled above
        throw std::invalid_argument("derivative: a node kind without a rule");
    }
}

inline ScalarExpression& derivative(const ScalarExpression& expression, int variable) {
    return Differentiator(variable)(expression);
}

inline ScalarExpression& derivative(const ScalarExpression& expression,
                                    const ScalarExpression& variable) {
    return Differentiator(variable)(expression);
}

inline Matrix& derivative(const Matrix& matrix, int variable) {
    return Differentiator(variable)(matrix);
}

inline Vector& derivative(const Vector& vector, int variable) {
    return Differentiator(variable)(vector);
}
