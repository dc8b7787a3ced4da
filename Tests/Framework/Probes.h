// Test-only helpers shared by the framework's tests: PoolScope, a pool bound to the calling thread
// for one scope; handle(), a new pooled handle on a node; printed(), the printed form of a handle,
// node or matrix; Probe, an expression node that counts its evaluations; Tracked, a bare pooled
// object that logs its destruction. Probes and Tracked objects register in a pool like library
// objects and are deleted by it.
#pragma once

#include "TarvelFramework.h"

#include <ostream>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

// Owns a pool and binds it for its lifetime; locals declared after it are destroyed first.
struct PoolScope {
    MemPool        pool;
    MemPoolBinding binding{pool};
};

// A new handle in the current pool, left to the pool like the algebra's results.
inline ScalarExpression& handle(ScalarFunc* node) {
    return *new ScalarExpression(node);
}

// What operator<< writes for a handle or a matrix. Pointers are excluded: a node is printed
// through the overload below, never as an address.
template <typename T>
requires(!std::is_pointer_v<T>) std::string printed(const T& printable) {
    std::ostringstream out;
    out << printable;
    return out.str();
}

inline std::string printed(ScalarFunc* node) {
    return printed(ScalarExpression(node));
}

// Constant (a fixed value) or reading one variable; prints "probe".
class Probe : public ScalarFunc {
public:
    static Probe* constant(double value) { return new Probe(true, value, 0); }
    static Probe* variable(int index) { return new Probe(false, 0.0, index); }

    double evaluate(const ExpressionContext& context) const override {
        ++evaluations;
        return isConst ? value : context.getVariableValue(index);
    }
    bool isConstant() const override { return isConst; }
    void print(std::ostream& out) const override { out << "probe"; }

    mutable int evaluations = 0;

private:
    Probe(bool isConst_, double value_, int index_)
        : isConst(isConst_), value(value_), index(index_) {}

    bool   isConst;
    double value;
    int    index;
};

// Appends its id to a log when it is destroyed, whoever destroys it.
class Tracked : private MemRef {
public:
    Tracked(MemPool* home, std::vector<int>& destroyed, int name)
        : MemRef(home), log(destroyed), id(name) {}
    ~Tracked() override { log.push_back(id); }

private:
    std::vector<int>& log;
    int               id;
};
