// ExpressionProgram: a set of expression handles compiled once into a flat program that evaluates
// all of them at once, giving every value (numbers bit for bit, NaNs as NaNs: see Values below)
// and every divide-by-zero warning line that evaluating the handles one by one with getValue would.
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
// Threads: a program never writes the nodes' caches, and once built it is never changed by
// evaluating it through a Workspace, so one program may be evaluated from several threads at once,
// each thread with its own Workspace, context and output array (each Workspace follows the walk's
// warnings as if its thread had a graph of its own). evaluate(context, out) without a Workspace
// uses the program's own and is one thread at a time. The walk itself (getValue) writes every
// node's cache: one graph is walked by one thread at a time, whatever the contexts.
//
// Values: every number is the walk's, bit for bit. A NaN is a NaN wherever the walk gives a NaN,
// but its sign and payload are not promised: which of two NaN operands an instruction passes on is
// the processor's choice and the compiler's operand order. Contexts store a signalling NaN quieted
// (ExpressionContext), so neither the walk nor the program meets one among the variables; a
// Constant node built on a signalling NaN is outside this promise.
//
// Only the framework's own node classes can be compiled (see compiles()). Built on the calling
// thread; evaluate() allocates nothing. It keeps no pooled object: the nodes must outlive it.
#pragma once

#include "Expression.h"

#include <cstdint>
#include <vector>

class ExpressionProgram {
    // Declared first: the public Workspace holds the replay's state.
    struct Key {
        const ExpressionContext* context;
        std::int64_t             version;
        bool                     operator==(const Key& other) const {
                                return context == other.context && version == other.version;
        }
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

    // The replay of the walk's divide-by-zero lines: which of the nodes that lead to a warning
    // quotient the walk would evaluate in a pass (those whose cache keys miss), and so how many
    // lines it would print. The graph of those nodes is fixed when the program is built; the keys
    // the walk would have left are the State, one per Workspace.
    class WarningReplay {
    public:
        // The keys the walk would have left, per Workspace.
        struct State {
            std::vector<Key>  keys;                   // per tracked node, while not all alike
            std::vector<char> reached;                // scratch of exactly()
            bool              keysAlike = false;      // every key is commonKey
            Key               commonKey{nullptr, -1}; // every tracked node's key when keysAlike
        };

        bool empty() const { return tracked.empty(); }
        // The lines the walk prints for this pass over values, and the keys it leaves.
        long lines(State& state, const double* values, const Key& key, bool edgesSkipped,
                   long warnings) const;
        long exactly(State& state, const double* values, const Key& key) const;
        Key  keyOf(const State& state, std::size_t node) const;

        std::vector<Tracked>           tracked; // operands before their users
        std::vector<Edge>              edges;
        std::vector<std::int32_t>      roots;
        std::vector<const ScalarFunc*> nodes;   // per tracked node, to carry keys to a successor
        State                          initial; // the nodes' own caches when the program was built
        long constantWarnings = 0;              // constant quotients by zero, each time seen
    };

public:
    // Throws std::invalid_argument if a node is of a class the framework does not know.
    ExpressionProgram(const ScalarExpression* handles, int count);
    // A program that takes over from previous, over handles re-pointed since it was built: the
    // nodes both know start from the cache keys previous's own evaluate() would have left the
    // walk, the others from their own caches, so the warning lines go on as the walk's would.
    ExpressionProgram(const ScalarExpression* handles, int count,
                      const ExpressionProgram& previous);
    ~ExpressionProgram();

    ExpressionProgram(const ExpressionProgram&)            = delete;
    ExpressionProgram& operator=(const ExpressionProgram&) = delete;

    // What one thread needs to evaluate a program: the values array and the replay's keys. Made
    // for one program (its constants and its nodes' caches as they were when it was built) and
    // used with that program only; the program must outlive it. Not shared between threads.
    class Workspace {
    public:
        explicit Workspace(const ExpressionProgram& program); // for program only

    private:
        Workspace()                    = default;
        const ExpressionProgram* owner = nullptr;
        std::vector<double>      values; // constants first, then loads, then instruction results
        WarningReplay::State     replay;
        friend class ExpressionProgram;
    };

    // Whether every node below the handles is of the framework's own classes.
    static bool compiles(const ScalarExpression* handles, int count);

    // out[i] = handles[i].getValue(context) for i in 0 .. count - 1, with the walk's warnings.
    // The references must be within the context's variables, as for getValue. Uses the program's
    // own Workspace: one thread at a time.
    void evaluate(const ExpressionContext& context, double* out);
    // The same through a Workspace made for this program; threads may do this at once, each with
    // its own Workspace, context and out. Throws std::invalid_argument for another's Workspace.
    void evaluate(const ExpressionContext& context, double* out, Workspace& workspace) const;

    int instructionCount() const { return static_cast<int>(instructions.size()); } // merged
    int runCount() const { return static_cast<int>(runs.size()); }         // runs of one kind
    int valueCount() const { return static_cast<int>(own.values.size()); } // array size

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
    class Builder; // the constructor's phases

    // The replay through the program's own Workspace (kept as the library has exported them).
    void followWalk(const Key& key, bool edgesSkipped, long warnings);
    long followWalkExactly(const Key& key);

    std::int32_t              firstResult = 0; // value index of the first instruction's result
    std::vector<Load>         loads;
    std::vector<Instruction>  instructions;
    std::vector<Run>          runs;
    std::vector<std::int32_t> weights; // per instruction: for a quotient, the nodes merged in it
    std::vector<std::int32_t> results; // value index of each handle
    WarningReplay             replay;
    Workspace                 own; // for evaluate() without a Workspace
};
