// Random expression graphs for the framework's tests: nodes made one by one from a seeded
// generator, each taking its operands from the nodes made before it (so operands are shared). A
// Recipe says which kinds of node appear and how tame they are; each test asks for what its
// property needs. The nodes belong to the pool bound when they are made.
#pragma once

#include "TarvelFramework.h"

#include <cstddef>
#include <random>
#include <vector>

namespace graphs {

enum class Node {
    Reference,
    Constant,
    Sum,
    Difference,
    Product,
    Quotient,
    Power,         // to a constant exponent, or to a node's value where the recipe allows
    PowerOfCosine, // a base to the cosine of a node: an exponent that varies within [-1, 1]
    Sin,
    Cos,
    Log,
    Twin, // the last quotient's structure again over the same operands (else the sine of the last)
};

struct Recipe {
    std::vector<Node>   kinds; // drawn uniformly: a kind named twice comes twice as often
    int                 variables         = 4;
    int                 leaves            = 6; // the first nodes are references and constants only
    std::vector<double> constants         = {0.25, 0.5, 0.75, 1.0, 1.25, 1.5, 1.75, 2.0};
    std::vector<double> exponents         = {2.0}; // the constant exponents of Power
    bool                variableExponents = false; // Power also to a node's value, half the time
    // Denominators, logarithms and the bases of PowerOfCosine are 1 + d * d for a node d, so
    // nothing divides by zero and every derivative exists everywhere; else they are any node.
    bool safe          = true;
    int  absentOneIn   = 0; // an operand is absent one time in this many (0: never)
    int  absentBelowIn = 0; // the same for denominators
};

// `count` nodes after the recipe; the last made is the top of the richest graph.
inline std::vector<ScalarFunc*> nodes(std::mt19937& random, const Recipe& recipe, int count) {
    std::vector<ScalarFunc*> made;
    const auto               pickOr = [&](int absentOneIn) -> ScalarFunc* {
        if (absentOneIn > 0 && random() % unsigned(absentOneIn) == 0) return nullptr;
        return made[random() % made.size()];
    };
    const auto pick  = [&] { return pickOr(recipe.absentOneIn); };
    const auto tamed = [&]() -> ScalarFunc* {
        if (!recipe.safe) return pick();
        ScalarFunc* const d = made[random() % made.size()];
        return new Sum(new Constant(1.0), new Product(d, d));
    };
    const auto chosen = [&](const std::vector<double>& values) {
        return values[random() % values.size()];
    };
    for (int i = 0; i < count; ++i) {
        const Node kind = i < recipe.leaves ? (random() % 2 ? Node::Constant : Node::Reference)
                                            : recipe.kinds[random() % recipe.kinds.size()];
        switch (kind) {
        case Node::Reference:
            made.push_back(new Reference(static_cast<int>(random() % unsigned(recipe.variables))));
            break;
        case Node::Constant:
            made.push_back(new Constant(chosen(recipe.constants)));
            break;
        case Node::Sum:
            made.push_back(new Sum(pick(), pick()));
            break;
        case Node::Difference:
            made.push_back(new Difference(pick(), pick()));
            break;
        case Node::Product:
            made.push_back(new Product(pick(), pick()));
            break;
        case Node::Quotient: {
            ScalarFunc* const above = pick();
            made.push_back(
                new Quotient(above, recipe.safe ? tamed() : pickOr(recipe.absentBelowIn)));
            break;
        }
        case Node::Power: {
            ScalarFunc* const base = pick();
            made.push_back(new Pow(base, recipe.variableExponents && random() % 2
                                             ? pick()
                                             : new Constant(chosen(recipe.exponents))));
            break;
        }
        case Node::PowerOfCosine: {
            ScalarFunc* const base = tamed();
            made.push_back(new Pow(base, new Cos(pick())));
            break;
        }
        case Node::Sin:
            made.push_back(new Sin(pick()));
            break;
        case Node::Cos:
            made.push_back(new Cos(pick()));
            break;
        case Node::Log:
            made.push_back(new Log(tamed()));
            break;
        case Node::Twin: // merged with its original by the program
            if (auto* q = dynamic_cast<Quotient*>(made.back()))
                made.push_back(new Quotient(q->getLeft(), q->getRight()));
            else
                made.push_back(new Sin(made.back()));
            break;
        }
    }
    return made;
}

// `count` handles on nodes of the later half of `made` (so on deep graphs), one in `emptyOneIn`
// left empty (0: none).
inline std::vector<ScalarExpression>
handles(std::mt19937& random, const std::vector<ScalarFunc*>& made, int count, int emptyOneIn = 0) {
    std::vector<ScalarExpression> result(static_cast<std::size_t>(count));
    for (ScalarExpression& h : result)
        if (emptyOneIn == 0 || random() % unsigned(emptyOneIn) != 0)
            h.setNode(made[made.size() - 1 - random() % (made.size() / 2)]);
    return result;
}

} // namespace graphs
