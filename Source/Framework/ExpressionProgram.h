// ExpressionProgram: a set of expression handles compiled once into a flat program that evaluates
// all of them at once, giving every value, bit for bit, and every divide-by-zero warning line that
// evaluating the handles one by one with getValue would.
//
// The graph below the handles is laid out in evaluation order in one array (operands before the
// nodes that use them), one instruction per distinct node: nodes of the same kind over the same
// operands, and constants with the same bits, are merged, so the model's repeated lengths, sines
// and references are computed once. Constant sub-graphs are evaluated when the program is built.
// Instructions of one kind that can run next to each other are placed in runs, so the program
// dispatches once per run, not once per instruction; that changes which independent value is
// computed first, never a value. Nothing is rearranged or simplified beyond that: each
// instruction does exactly what its node's evaluate does, with the same operands.
//
// Warnings: the walk prints one line for every quotient it evaluates (not served from its cache)
// whose numerator is non-zero and whose denominator is zero, merged or not. The program keeps,
// for the nodes that lead to a quotient, the cache keys the walk would have left, starting from the
// nodes' own caches when it was built, and prints exactly as many lines. It never writes the nodes'
// caches: the graph, getValue and printing stay as they are for every other use. The count is the
// walk's as long as the program's nodes are not also evaluated with getValue against the same
// contexts in between (which would fill caches the program does not see).
//
// Only the framework's own node classes can be compiled (see compiles()). Built on the calling
// thread; evaluate() allocates nothing. It keeps no pooled object: the nodes must outlive it.
#pragma once

#include "Expression.h"

#include <cstdint>
#include <vector>

class ExpressionProgram {
public:
    // Throws std::invalid_argument if a node is of a class the framework does not know.
    ExpressionProgram(const ScalarExpression* handles, int count);

    ExpressionProgram(const ExpressionProgram&)            = delete;
    ExpressionProgram& operator=(const ExpressionProgram&) = delete;

    // Whether every node below the handles is of the framework's own classes.
    static bool compiles(const ScalarExpression* handles, int count);

    // out[i] = handles[i].getValue(context) for i in 0 .. count - 1, with the walk's warnings.
    // The references must be within the context's variables, as for getValue.
    void evaluate(const ExpressionContext& context, double* out);

    int instructionCount() const { return static_cast<int>(instructions.size()); }
    int runCount() const { return static_cast<int>(runs.size()); }
    int valueCount() const { return static_cast<int>(values.size()); }

    // An instruction does what a node of the operator kind of its name does, from its operands'
    // values; GuardedQuotient is a quotient whose skipped denominator would hide another quotient.
    enum class Op : std::uint8_t {
#define TARVEL_PROGRAM_OP(kind, operands, text) kind,
        TARVEL_OPERATOR_KINDS(TARVEL_PROGRAM_OP)
#undef TARVEL_PROGRAM_OP
            GuardedQuotient
    };

private:
    struct Instruction {
        std::int32_t a; // value index of the (left) operand
        std::int32_t b; // value index of the right operand; unused by Sin and Cos
    };
    struct Run {
        Op           op;
        std::int32_t begin, end; // instructions
    };
    struct Load {
        std::int32_t value;    // value index it fills
        std::int32_t variable; // context variable it reads
    };
    // A node at or above a quotient that can warn, for following the walk's cache keys.
    struct Tracked {
        std::int32_t firstEdge;
        std::int32_t edgeCount;
        std::int32_t numerator;   // value index, or -1 if the node is no warning quotient
        std::int32_t denominator; // value index
    };
    struct Edge {
        std::int32_t child; // tracked node
        std::int32_t guard; // value index that must be non-zero for the walk to go there, or -1
    };
    struct Key {
        const ExpressionContext* context;
        std::int64_t             version;
        bool                     operator==(const Key& other) const {
                                return context == other.context && version == other.version;
        }
    };

    void followWalk(const Key& key, bool edgesSkipped, long warnings);
    long followWalkExactly(const Key& key);

    std::vector<double>       values; // constants first, then loads, then instruction results
    std::int32_t              firstResult = 0; // value index of the first instruction's result
    std::vector<Load>         loads;
    std::vector<Instruction>  instructions;
    std::vector<Run>          runs;
    std::vector<std::int32_t> weights; // per instruction: for a quotient, the nodes merged in it
    std::vector<std::int32_t> results; // value index of each handle

    std::vector<Tracked>      tracked; // operands before their users
    std::vector<Edge>         edges;
    std::vector<std::int32_t> trackedRoots;
    std::vector<Key>          keys;                 // per tracked node, while not all alike
    std::vector<char>         reached;              // scratch of followWalkExactly
    long                      constantWarnings = 0; // constant quotients by zero, each time seen
    bool                      keysAlike        = false;
    Key                       commonKey{nullptr, -1}; // every tracked node's key when keysAlike
};
