// Scalar expressions over numbered variables: immutable shared nodes (ScalarFunc and its
// subclasses), the value-like handle ScalarExpression, and the variable values they are evaluated
// against (ExpressionContext).
//
// Nodes and handles are pooled (MemPool.h): they register in the current pool when constructed
// and live until that pool is cleared. Nodes never own their operands and handles never own their
// nodes. Every node caches its last value keyed on the context's address and its change counter,
// so a shared sub-expression is evaluated once per change of the variables. An empty handle stands
// for zero.
//
// Threads: evaluating with getValue writes the caches of the nodes it passes (and, in a deep graph,
// links kept in them), so one graph is evaluated with getValue by one thread at a time, whatever
// contexts the threads use. To evaluate one graph from several threads at once, compile it
// (ExpressionProgram) and give each thread its own ExpressionProgram::Workspace.
//
// A node's absent operand (which the algebra can build, e.g. x / empty) counts as the constant 0.0
// when evaluated and when asked isConstant(), and prints as "0"; it is never dereferenced.
//
// A node knows when it is made whether it is constant and how tall the graph below it is, so the
// algebra asks in constant time. Graphs of any depth evaluate and print without deep recursion:
// a node taller than maxRecursiveHeight is walked with links kept in the nodes themselves, so
// evaluation still allocates nothing.
#pragma once

#include "MemPool.h"

#include <cmath>
#include <cstdint>
#include <iosfwd>
#include <string>

// The values of the variables, numbered from 0, with a change counter that keys node caches.
// Not pooled; owns its value array. Indices are the caller's contract and are not checked.
//
// The counter starts above every value that any context destroyed before this one reached (one
// process-wide mark, raised as contexts go), so a context made where an old one lived never meets
// a cache the old one left: an (address, version) pair never repeats within a process.
class ExpressionContext {
public:
    explicit ExpressionContext(int count);               // values start at zero
    ExpressionContext(int count, const double* initial); // values from initial[0 .. count - 1]
    ~ExpressionContext();

    ExpressionContext(const ExpressionContext&)            = delete;
    ExpressionContext& operator=(const ExpressionContext&) = delete;

    // Stores the first count entries as setVariableValue would, one by one.
    ExpressionContext& operator=(const double* newValues);

    // Stores value and advances the version by one if it differs from the stored one; a NaN,
    // stored or given, always differs. A signalling NaN is stored quiet (its quiet bit set, sign
    // and payload kept), as the constructor stores initial values: no evaluation meets one,
    // whichever way the client's compiler folds the arithmetic around it. The counter has 64 bits:
    // at a billion changes a second it would take centuries to run out. It is only ever compared
    // for equality.
    void   setVariableValue(int index, double value);
    double getVariableValue(int index) const { return values[index]; } // as stored

    std::int64_t getVersion() const { return version; } // the change counter
    int          getCount() const { return count; }     // the number of variables

    static const ExpressionContext NilContext; // no variables; never changes

private:
    double*      values;
    std::int64_t version;
    int          count;
};

// The framework's own node kinds, listed once: the kind (which is also its class's name), how many
// operands it takes, and how it prints (an operator's symbol or a function's name). The kind tags,
// the node classes' printed names, printing, the deep walk and ExpressionProgram's instructions all
// come from these two lists; a kind added here is either handled everywhere or refused to compile.
// X(kind, operands, text)
#define TARVEL_LEAF_KINDS(X)                                                                       \
    X(Constant, 0, "")                                                                             \
    X(Reference, 0, "")
#define TARVEL_OPERATOR_KINDS(X)                                                                   \
    X(Sum, 2, "+")                                                                                 \
    X(Difference, 2, "-")                                                                          \
    X(Product, 2, "*")                                                                             \
    X(Quotient, 2, "/")                                                                            \
    X(Pow, 2, "^")                                                                                 \
    X(Sin, 1, "sin")                                                                               \
    X(Cos, 1, "cos")                                                                               \
    X(Log, 1, "log")

// The node classes the framework knows by their structure; Other is any class a client derives
// from ScalarFunc, Unary or Binary itself, which is only ever reached through its virtuals.
enum class NodeKind : unsigned char {
    Other,
#define TARVEL_KIND_TAG(kind, operands, text) kind,
    TARVEL_LEAF_KINDS(TARVEL_KIND_TAG) TARVEL_OPERATOR_KINDS(TARVEL_KIND_TAG)
#undef TARVEL_KIND_TAG
};

// How many operands a node of the kind has: 0 for a leaf, 1 for a function of one argument, 2 for
// an operator; -1 for Other, whose structure the framework does not know.
constexpr int operandCount(NodeKind kind) {
    switch (kind) {
    case NodeKind::Other:
        return -1;
#define TARVEL_KIND_OPERANDS(k, operands, text)                                                    \
    case NodeKind::k:                                                                              \
        return operands;
        TARVEL_LEAF_KINDS(TARVEL_KIND_OPERANDS)
        TARVEL_OPERATOR_KINDS(TARVEL_KIND_OPERANDS)
#undef TARVEL_KIND_OPERANDS
    }
    return -1;
}

// The printed symbol of an operator kind or the name of a function kind; "" for the others.
constexpr const char* kindText(NodeKind kind) {
    switch (kind) {
    case NodeKind::Other:
        return "";
#define TARVEL_KIND_TEXT(k, operands, text)                                                        \
    case NodeKind::k:                                                                              \
        return text;
        TARVEL_LEAF_KINDS(TARVEL_KIND_TEXT)
        TARVEL_OPERATOR_KINDS(TARVEL_KIND_TEXT)
#undef TARVEL_KIND_TEXT
    }
    return "";
}

// The abstract expression node: immutable apart from its evaluation cache.
class ScalarFunc : private MemRef {
public:
    ScalarFunc(); // kind Other, height 1
    ~ScalarFunc() override = default;

    ScalarFunc(const ScalarFunc&)            = delete;
    ScalarFunc& operator=(const ScalarFunc&) = delete;

    virtual double evaluate(const ExpressionContext& context) const = 0; // from operands' getValue
    virtual bool   isConstant() const;                                   // base: false
    virtual void   print(std::ostream& out) const;                       // base: nothing

    // The cached evaluation; every evaluation in the library goes through it.
    double getValue(const ExpressionContext& context) const; // the node's; 0 when empty

    NodeKind getKind() const { return kind; } // Other for a client's own class
    // 1 for a leaf, else 1 + the tallest operand's height (an absent operand counts 0).
    int getHeight() const { return height; }

    // Nodes up to this height evaluate by plain recursion (a few hundred bytes of stack a level in
    // an unoptimised build); taller ones are walked iteratively. The saver's graphs stay below it.
    static constexpr int maxRecursiveHeight = 512;

protected:
    ScalarFunc(NodeKind kind, int height); // for the framework's own classes

private:
    double            evaluateDeep(const ExpressionContext& context) const;
    const ScalarFunc* nextDeepOperand(const ExpressionContext& context) const;

    mutable const ExpressionContext* cachedContext = nullptr;
    mutable std::int64_t             cachedVersion = -1; // no context version equals it
    mutable double                   cachedValue   = 0.0;
    mutable const ScalarFunc*        walkParent    = nullptr; // during a deep evaluation only
    NodeKind                         kind;
    int                              height;

    friend class ExpressionProgram;
};

// A number.
class Constant final : public ScalarFunc {
public:
    explicit Constant(double constantValue)
        : ScalarFunc(NodeKind::Constant, 1), value(constantValue) {} // prints as a double
    double evaluate(const ExpressionContext&) const override { return value; }
    bool   isConstant() const override { return true; }
    void   print(std::ostream& out) const override;

    double getConstantValue() const { return value; } // the number

private:
    double value;
};

// The value of one variable of the context, v_index.
class Reference final : public ScalarFunc {
public:
    // Reads variable number variable of the context evaluated against.
    explicit Reference(int variable) : ScalarFunc(NodeKind::Reference, 1), index(variable) {}
    inline double evaluate(const ExpressionContext& context) const override;
    void          print(std::ostream& out) const override;

    int getIndex() const { return index; } // the variable's number

private:
    int index;
};

// Printing walks with a stack of its own, so a graph of any depth prints without recursion.
class Unary : public ScalarFunc {
public:
    Unary(const std::string& functionName, ScalarFunc* argument); // a client's function
    inline bool isConstant() const override;                      // decided when the node was made
    void        print(std::ostream& out) const override;

    ScalarFunc*        getArg() const { return arg; }   // null: absent, 0
    const std::string& getName() const { return name; } // as printed before "["

protected:
    Unary(NodeKind kind, const std::string& functionName, ScalarFunc* argument); // the framework's
    double argValue(const ExpressionContext& context) const; // cached; 0 for an absent one

private:
    std::string name;
    ScalarFunc* arg;
    bool        constant;
};

// A node of two operands, printed "(left symbol right)".
class Binary : public ScalarFunc {
public:
    // A client's operator, printed with symbol between its operands.
    Binary(const std::string& symbol, ScalarFunc* leftOperand, ScalarFunc* rightOperand);
    inline bool isConstant() const override; // decided when the node was made
    void        print(std::ostream& out) const override;

    ScalarFunc*        getLeft() const { return left; }   // null: absent, 0
    ScalarFunc*        getRight() const { return right; } // null: absent, 0
    const std::string& getSymbol() const { return op; }   // as printed between the operands

protected:
    // The framework's own operators.
    Binary(NodeKind kind, const std::string& symbol, ScalarFunc* leftOperand,
           ScalarFunc* rightOperand);
    double leftValue(const ExpressionContext& context) const;  // cached; 0 for an absent one
    double rightValue(const ExpressionContext& context) const; // cached; 0 for an absent one

private:
    std::string op;
    ScalarFunc* left;
    ScalarFunc* right;
    bool        constant;
};

// The framework's own node classes are final: their kind tells the framework everything about
// them, so it may walk them without their virtuals.
class Sum final : public Binary {
public:
    // l + r; an absent operand is 0.
    Sum(ScalarFunc* l, ScalarFunc* r) : Binary(NodeKind::Sum, kindText(NodeKind::Sum), l, r) {}
    inline double evaluate(const ExpressionContext& context) const override;
    static double apply(double l, double r) { return l + r; } // from the operands' values
};

// left - right.
class Difference final : public Binary {
public:
    // l - r; an absent operand is 0.
    Difference(ScalarFunc* l, ScalarFunc* r)
        : Binary(NodeKind::Difference, kindText(NodeKind::Difference), l, r) {}
    inline double evaluate(const ExpressionContext& context) const override;
    static double apply(double l, double r) { return l - r; } // from the operands' values
};

// left * right.
class Product final : public Binary {
public:
    // l * r; an absent operand is 0.
    Product(ScalarFunc* l, ScalarFunc* r)
        : Binary(NodeKind::Product, kindText(NodeKind::Product), l, r) {}
    inline double evaluate(const ExpressionContext& context) const override;
    static double apply(double l, double r) { return l * r; } // from the operands' values
};

// Division that never traps: 0 / x is 0 without evaluating x; x / 0 warns on standard output
// ("WARNING: divide by zero in scalar quotient") and is 0.
class Quotient final : public Binary {
public:
    // l / r under the rule above; an absent operand is 0.
    Quotient(ScalarFunc* l, ScalarFunc* r)
        : Binary(NodeKind::Quotient, kindText(NodeKind::Quotient), l, r) {}
    inline double evaluate(const ExpressionContext& context) const override;
    // The value without the warning: 0 for a zero numerator or a zero denominator.
    static double apply(double numerator, double denominator) {
        if (numerator == 0.0 || denominator == 0.0) return 0.0;
        return numerator / denominator;
    }

private:
    static void warnDivideByZero();

    friend class ExpressionProgram; // warns for the quotients it evaluates
};

// left raised to the power right; the exponent is evaluated first.
class Pow final : public Binary {
public:
    // l to the power r; an absent operand is 0.
    Pow(ScalarFunc* l, ScalarFunc* r) : Binary(NodeKind::Pow, kindText(NodeKind::Pow), l, r) {}
    inline double evaluate(const ExpressionContext& context) const override;
    // std::pow, from the operands' values.
    static double apply(double base, double exponent) { return std::pow(base, exponent); }
};

// The sine of its argument (radians), printed "sin[...]".
class Sin final : public Unary {
public:
    explicit Sin(ScalarFunc* a) : Unary(NodeKind::Sin, kindText(NodeKind::Sin), a) {} // of a
    inline double evaluate(const ExpressionContext& context) const override;
    static double apply(double a) { return std::sin(a); } // from the argument's value
};

// The cosine of its argument (radians), printed "cos[...]".
class Cos final : public Unary {
public:
    explicit Cos(ScalarFunc* a) : Unary(NodeKind::Cos, kindText(NodeKind::Cos), a) {} // of a
    inline double evaluate(const ExpressionContext& context) const override;
    static double apply(double a) { return std::cos(a); } // from the argument's value
};

// The natural logarithm: NaN below zero, -inf at zero, as std::log. Made by derivatives of powers
// whose exponent holds the variable, and by ScalarExpression::log.
class Log final : public Unary {
public:
    explicit Log(ScalarFunc* a) : Unary(NodeKind::Log, kindText(NodeKind::Log), a) {} // of a
    inline double evaluate(const ExpressionContext& context) const override;
    static double apply(double a) { return std::log(a); } // from the argument's value
};

// The framework's class of each kind of the lists above: NodeClassOf<NodeKind::Sum>::type is Sum.
template <NodeKind kind> struct NodeClassOf;
#define TARVEL_NODE_CLASS(k, operands, text)                                                       \
    template <> struct NodeClassOf<NodeKind::k> { using type = k; };
TARVEL_LEAF_KINDS(TARVEL_NODE_CLASS)
TARVEL_OPERATOR_KINDS(TARVEL_NODE_CLASS)
#undef TARVEL_NODE_CLASS

// The handle on a node; null stands for zero. Pooled like the nodes. Assignment re-points the
// handle at the other's node and keeps its own registration. The operators simplify as they build
// (constant folding, identities with 0 and 1) and return new pooled handles by reference, which
// the caller never deletes.
class ScalarExpression : private MemRef {
public:
    ScalarExpression() : MemRef(nullptr), node(nullptr) {}
    explicit ScalarExpression(ScalarFunc* on) : MemRef(nullptr), node(on) {} // on a node
    // A new handle on other's node, registered in the current pool.
    ScalarExpression(const ScalarExpression& other) : MemRef(other), node(other.node) {}
    ~ScalarExpression() override = default;

    ScalarExpression& operator=(const ScalarExpression& other); // re-points at other's node

    double getValue(const ExpressionContext& context) const; // the node's; 0 when empty

    ScalarFunc* getNode() const { return node; }       // null when empty
    void        setNode(ScalarFunc* on) { node = on; } // re-points the handle

    // Node-only forms of + and *, for accumulating sums in place without a handle per step.
    ScalarFunc* add(ScalarExpression& other);
    ScalarFunc* multiply(ScalarExpression& other); // as operator*, without the handle

    ScalarExpression& operator+(ScalarExpression& other); // this + other
    ScalarExpression& operator*(ScalarExpression& other); // this * other
    ScalarExpression& operator-(ScalarExpression& other); // this - other; 0 - x is -1 * x
    ScalarExpression& operator/(ScalarExpression& other); // this / other, a Quotient
    ScalarExpression& operator^(ScalarExpression& other); // this to the power other

    // Never folded here: a sine of a constant is itself constant and folds where it meets one.
    static ScalarExpression& sin(ScalarExpression& arg);
    static ScalarExpression& cos(ScalarExpression& arg); // a new Cos node
    static ScalarExpression& log(ScalarExpression& arg); // natural logarithm, as sin and cos

private:
    ScalarFunc* node;
};

std::ostream& operator<<(std::ostream& out, const ScalarExpression& e); // "0" when empty

// ================================================================================================
// Inline members: evaluation is the hot path, and Sin/Cos/Log are compiled into each client.
// The overrides are declared inline in their classes, so none of them is a key function: a node
// class without an out-of-line virtual (Sin, Cos, Log) has its code emitted only where it is built,
// never in the framework's own objects.
// ================================================================================================

inline double ScalarFunc::getValue(const ExpressionContext& context) const {
    if (cachedContext == &context && cachedVersion == context.getVersion()) return cachedValue;
    if (height > maxRecursiveHeight) return evaluateDeep(context);
    cachedContext = &context;
    cachedVersion = context.getVersion();
    cachedValue   = evaluate(context);
    return cachedValue;
}

inline double Reference::evaluate(const ExpressionContext& context) const {
    return context.getVariableValue(index);
}

inline bool Unary::isConstant() const {
    return constant;
}

inline double Unary::argValue(const ExpressionContext& context) const {
    return arg != nullptr ? arg->getValue(context) : 0.0;
}

inline bool Binary::isConstant() const {
    return constant;
}

inline double Binary::leftValue(const ExpressionContext& context) const {
    return left != nullptr ? left->getValue(context) : 0.0;
}

inline double Binary::rightValue(const ExpressionContext& context) const {
    return right != nullptr ? right->getValue(context) : 0.0;
}

inline double Sum::evaluate(const ExpressionContext& context) const {
    const double l = leftValue(context);
    return apply(l, rightValue(context));
}

inline double Difference::evaluate(const ExpressionContext& context) const {
    const double l = leftValue(context);
    return apply(l, rightValue(context));
}

inline double Product::evaluate(const ExpressionContext& context) const {
    const double l = leftValue(context);
    return apply(l, rightValue(context));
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
    return apply(leftValue(context), exponent);
}

inline double Sin::evaluate(const ExpressionContext& context) const {
    return apply(argValue(context));
}

inline double Cos::evaluate(const ExpressionContext& context) const {
    return apply(argValue(context));
}

inline double Log::evaluate(const ExpressionContext& context) const {
    return apply(argValue(context));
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

inline ScalarExpression& ScalarExpression::log(ScalarExpression& arg) {
    return *new ScalarExpression(new Log(arg.node));
}
