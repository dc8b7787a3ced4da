// Scalar expressions over numbered variables: immutable shared nodes (ScalarFunc and its
// subclasses), the value-like handle ScalarExpression, and the variable values they are evaluated
// against (ExpressionContext).
//
// Nodes and handles are pooled (MemPool.h): they register in the current pool when constructed
// and live until that pool is cleared. Nodes never own their operands and handles never own their
// nodes. Every node caches its last value keyed on the context and its change counter, so a shared
// sub-expression is evaluated once per change of the variables. An empty handle stands for zero.
//
// A node's absent operand (which the algebra can build, e.g. x / empty) counts as the constant 0.0
// when evaluated and when asked isConstant(), and prints as "0"; it is never dereferenced.
#pragma once

#include "MemPool.h"

#include <cmath>
#include <iosfwd>
#include <string>

// The values of the variables, numbered from 0, with a change counter that keys node caches.
// Not pooled; owns its value array. Indices are the caller's contract and are not checked.
class ExpressionContext {
public:
    explicit ExpressionContext(int count); // values start at zero
    ExpressionContext(int count, const double* initial);
    ~ExpressionContext();

    ExpressionContext(const ExpressionContext&)            = delete;
    ExpressionContext& operator=(const ExpressionContext&) = delete;

    // Stores the first count entries as setVariableValue would, one by one.
    ExpressionContext& operator=(const double* newValues);

    // Stores value and advances the version if it differs from the stored one; a NaN, stored or
    // given, always differs. The counter wraps around instead of overflowing after 2^32 changes
    // (about fifteen hours of a default saver); it is only ever compared for equality.
    void   setVariableValue(int index, double value);
    double getVariableValue(int index) const { return values[index]; }

    int getVersion() const { return version; }
    int getCount() const { return count; }

    static const ExpressionContext NilContext; // no variables; never changes

private:
    double* values;
    int     version = 0;
    int     count;
};

// The abstract expression node: immutable apart from its evaluation cache.
class ScalarFunc : private MemRef {
public:
    ScalarFunc();
    ~ScalarFunc() override = default;

    ScalarFunc(const ScalarFunc&)            = delete;
    ScalarFunc& operator=(const ScalarFunc&) = delete;

    virtual double evaluate(const ExpressionContext& context) const = 0; // from operands' getValue
    virtual bool   isConstant() const;                                   // base: false
    virtual void   print(std::ostream& out) const;                       // base: nothing

    // The cached evaluation; every evaluation in the library goes through it.
    double getValue(const ExpressionContext& context) const;

private:
    mutable const ExpressionContext* cachedContext = nullptr;
    mutable int                      cachedVersion = -1; // no context version equals it
    mutable double                   cachedValue   = 0.0;
};

class Constant : public ScalarFunc {
public:
    explicit Constant(double value_) : value(value_) {}
    double evaluate(const ExpressionContext&) const override { return value; }
    bool   isConstant() const override { return true; }
    void   print(std::ostream& out) const override;

    double getConstantValue() const { return value; }

private:
    double value;
};

class Reference : public ScalarFunc {
public:
    explicit Reference(int index_) : index(index_) {}
    inline double evaluate(const ExpressionContext& context) const override;
    void          print(std::ostream& out) const override;

    int getIndex() const { return index; }

private:
    int index;
};

class Unary : public ScalarFunc {
public:
    Unary(const std::string& name, ScalarFunc* arg);
    inline bool isConstant() const override;
    void        print(std::ostream& out) const override;

    ScalarFunc* getArg() const { return arg; }

protected:
    double argValue(const ExpressionContext& context) const;

private:
    std::string name;
    ScalarFunc* arg;
};

class Binary : public ScalarFunc {
public:
    Binary(const std::string& op, ScalarFunc* left, ScalarFunc* right);
    inline bool isConstant() const override;
    void        print(std::ostream& out) const override;

    ScalarFunc* getLeft() const { return left; }
    ScalarFunc* getRight() const { return right; }

protected:
    double leftValue(const ExpressionContext& context) const;
    double rightValue(const ExpressionContext& context) const;

private:
    std::string op;
    ScalarFunc* left;
    ScalarFunc* right;
};

class Sum : public Binary {
public:
    Sum(ScalarFunc* left, ScalarFunc* right) : Binary("+", left, right) {}
    inline double evaluate(const ExpressionContext& context) const override;
};

class Difference : public Binary {
public:
    Difference(ScalarFunc* left, ScalarFunc* right) : Binary("-", left, right) {}
    inline double evaluate(const ExpressionContext& context) const override;
};

class Product : public Binary {
public:
    Product(ScalarFunc* left, ScalarFunc* right) : Binary("*", left, right) {}
    inline double evaluate(const ExpressionContext& context) const override;
};

// Division that never traps: 0 / x is 0 without evaluating x; x / 0 warns on standard output
// ("WARNING: divide by zero in scalar quotient") and is 0.
class Quotient : public Binary {
public:
    Quotient(ScalarFunc* left, ScalarFunc* right) : Binary("/", left, right) {}
    inline double evaluate(const ExpressionContext& context) const override;

private:
    static void warnDivideByZero();
};

// left raised to the power right; the exponent is evaluated first.
class Pow : public Binary {
public:
    Pow(ScalarFunc* left, ScalarFunc* right) : Binary("^", left, right) {}
    inline double evaluate(const ExpressionContext& context) const override;
};

class Sin : public Unary {
public:
    explicit Sin(ScalarFunc* arg) : Unary("sin", arg) {}
    inline double evaluate(const ExpressionContext& context) const override;
};

class Cos : public Unary {
public:
    explicit Cos(ScalarFunc* arg) : Unary("cos", arg) {}
    inline double evaluate(const ExpressionContext& context) const override;
};

// The handle on a node; null stands for zero. Pooled like the nodes. Assignment re-points the
// handle at the other's node and keeps its own registration. The operators simplify as they build
// (constant folding, identities with 0 and 1) and return new pooled handles by reference, which
// the caller never deletes.
class ScalarExpression : private MemRef {
public:
    ScalarExpression() : MemRef(nullptr), node(nullptr) {}
    explicit ScalarExpression(ScalarFunc* node_) : MemRef(nullptr), node(node_) {}
    ScalarExpression(const ScalarExpression& other) : MemRef(other), node(other.node) {}
    ~ScalarExpression() override = default;

    ScalarExpression& operator=(const ScalarExpression& other);

    double getValue(const ExpressionContext& context) const;

    ScalarFunc* getNode() const { return node; }
    void        setNode(ScalarFunc* node_) { node = node_; }

    // Node-only forms of + and *, for accumulating sums in place without a handle per step.
    ScalarFunc* add(ScalarExpression& other);
    ScalarFunc* multiply(ScalarExpression& other);

    ScalarExpression& operator+(ScalarExpression& other);
    ScalarExpression& operator*(ScalarExpression& other);
    ScalarExpression& operator-(ScalarExpression& other);
    ScalarExpression& operator/(ScalarExpression& other);
    ScalarExpression& operator^(ScalarExpression& other); // this to the power other

    // Never folded here: a sine of a constant is itself constant and folds where it meets one.
    static ScalarExpression& sin(ScalarExpression& arg);
    static ScalarExpression& cos(ScalarExpression& arg);

private:
    ScalarFunc* node;
};

std::ostream& operator<<(std::ostream& out, const ScalarExpression& e); // "0" when empty

// ================================================================================================
// Inline members: evaluation is the hot path, and Sin/Cos are compiled into each client.
// The overrides are declared inline in their classes, so none of them is a key function: a node
// class without an out-of-line virtual (Sin, Cos) has its code emitted only where it is built,
// never in the framework's own objects.
// ================================================================================================

inline double ScalarFunc::getValue(const ExpressionContext& context) const {
    if (cachedContext == &context && cachedVersion == context.getVersion()) return cachedValue;
    cachedContext = &context;
    cachedVersion = context.getVersion();
    cachedValue   = evaluate(context);
    return cachedValue;
}

inline double Reference::evaluate(const ExpressionContext& context) const {
    return context.getVariableValue(index);
}

inline bool Unary::isConstant() const {
    return arg == nullptr || arg->isConstant();
}

inline double Unary::argValue(const ExpressionContext& context) const {
    return arg != nullptr ? arg->getValue(context) : 0.0;
}

inline bool Binary::isConstant() const {
    return (left == nullptr || left->isConstant()) && (right == nullptr || right->isConstant());
}

inline double Binary::leftValue(const ExpressionContext& context) const {
    return left != nullptr ? left->getValue(context) : 0.0;
}

inline double Binary::rightValue(const ExpressionContext& context) const {
    return right != nullptr ? right->getValue(context) : 0.0;
}

inline double Sum::evaluate(const ExpressionContext& context) const {
    const double l = leftValue(context);
    return l + rightValue(context);
}

inline double Difference::evaluate(const ExpressionContext& context) const {
    const double l = leftValue(context);
    return l - rightValue(context);
}

inline double Product::evaluate(const ExpressionContext& context) const {
    const double l = leftValue(context);
    return l * rightValue(context);
}

inline double Quotient::evaluate(const ExpressionContext& context) const {
    const double numerator = leftValue(context);
    if (numerator == 0.0) return 0.0; // the denominator is not even looked at
    const double denominator = rightValue(context);
    if (denominator == 0.0) {
        warnDivideByZero();
        return 0.0;
    }
    return numerator / denominator;
}

inline double Pow::evaluate(const ExpressionContext& context) const {
    const double exponent = rightValue(context);
    return std::pow(leftValue(context), exponent);
}

inline double Sin::evaluate(const ExpressionContext& context) const {
    return std::sin(argValue(context));
}

inline double Cos::evaluate(const ExpressionContext& context) const {
    return std::cos(argValue(context));
}

inline ScalarExpression& ScalarExpression::operator=(const ScalarExpression& other) {
    node = other.node;
    return *this;
}

inline double ScalarExpression::getValue(const ExpressionContext& context) const {
    return node != nullptr ? node->getValue(context) : 0.0;
}

inline ScalarExpression& ScalarExpression::sin(ScalarExpression& arg) {
    return *new ScalarExpression(new Sin(arg.node));
}

inline ScalarExpression& ScalarExpression::cos(ScalarExpression& arg) {
    return *new ScalarExpression(new Cos(arg.node));
}
