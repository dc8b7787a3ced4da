#include "ExpressionProgram.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <stdexcept>
#include <string>
#include <unordered_map>

namespace {

using Op = ExpressionProgram::Op;

// Where a value lives while the program is being built; placed in one array at the end.
enum class Region : std::uint8_t { Constant, Load, Result };

struct ValueId {
    Region       region;
    std::int32_t index;
};

struct NodeInfo {
    ValueId      value;
    bool         constant;
    double       constantValue; // when constant
    std::int32_t tracked;       // index among the tracked nodes, or -1
};

struct OpKey {
    Op           op;
    Region       aRegion, bRegion;
    std::int32_t a, b;
    bool         operator==(const OpKey&) const = default;
};

struct OpKeyHash {
    std::size_t operator()(const OpKey& k) const {
        std::size_t h = static_cast<std::size_t>(k.op);
        for (std::size_t part :
             {static_cast<std::size_t>(k.aRegion), static_cast<std::size_t>(k.a),
              static_cast<std::size_t>(k.bRegion), static_cast<std::size_t>(k.b)})
            h = h * 0x9E3779B97F4A7C15ull + part;
        return h;
    }
};

// Exactly what the node classes' evaluate computes from their operands' values.
template <NodeKind kind> double applyKind(double l, double r) {
    using Node = typename NodeClassOf<kind>::type;
    if constexpr (operandCount(kind) == 1)
        return Node::apply(l);
    else
        return Node::apply(l, r);
}

[[noreturn]] void unknownKind(int kind) {
    throw std::logic_error("expression program: node kind " + std::to_string(kind) +
                           " has no instruction");
}

double apply(Op op, double l, double r) {
    switch (op) {
#define TARVEL_APPLY(k, operands, text)                                                            \
    case Op::k:                                                                                    \
        return applyKind<NodeKind::k>(l, r);
        TARVEL_OPERATOR_KINDS(TARVEL_APPLY)
#undef TARVEL_APPLY
    case Op::GuardedQuotient:
        return Quotient::apply(l, r);
    }
    unknownKind(static_cast<int>(op));
}

// The instruction of an operator kind; any other kind is refused, never taken for another.
Op opOf(NodeKind kind) {
    switch (kind) {
#define TARVEL_OP_OF(k, operands, text)                                                            \
    case NodeKind::k:                                                                              \
        return Op::k;
        TARVEL_OPERATOR_KINDS(TARVEL_OP_OF)
#undef TARVEL_OP_OF
    default:
        unknownKind(static_cast<int>(kind));
    }
}

bool isUnary(NodeKind kind) {
    return operandCount(kind) == 1;
}

bool isBinary(NodeKind kind) {
    return operandCount(kind) == 2;
}

// The operands in the order the node's evaluate reads them: the exponent first for Pow.
const ScalarFunc* firstOperand(const ScalarFunc* node) {
    if (isUnary(node->getKind())) return static_cast<const Unary*>(node)->getArg();
    const auto* binary = static_cast<const Binary*>(node);
    return node->getKind() == NodeKind::Pow ? binary->getRight() : binary->getLeft();
}

const ScalarFunc* secondOperand(const ScalarFunc* node) {
    if (isUnary(node->getKind())) return nullptr;
    const auto* binary = static_cast<const Binary*>(node);
    return node->getKind() == NodeKind::Pow ? binary->getLeft() : binary->getRight();
}

[[noreturn]] void refuseNode() {
    throw std::invalid_argument(
        "expression program: a node of a class the framework does not know cannot be compiled");
}

} // namespace

bool ExpressionProgram::compiles(const ScalarExpression* handles, int count) {
    std::vector<const ScalarFunc*>              stack;
    std::unordered_map<const ScalarFunc*, char> seen;
    for (int i = 0; i < count; ++i)
        if (handles[i].getNode() != nullptr) stack.push_back(handles[i].getNode());
    while (!stack.empty()) {
        const ScalarFunc* const node = stack.back();
        stack.pop_back();
        if (!seen.emplace(node, 0).second) continue;
        const NodeKind kind = node->getKind();
        if (operandCount(kind) < 0) return false; // Other, or a tag no list names
        if (isUnary(kind) || isBinary(kind))
            for (const ScalarFunc* operand : {firstOperand(node), secondOperand(node)})
                if (operand != nullptr) stack.push_back(operand);
    }
    return true;
}

// The constructor's work in three phases, each with what it needs of the graph:
//   collect: the graph below the handles in post-order, equal values merged (constants by their
//            bits, loads by variable, instructions by kind and operands), constant sub-graphs
//            folded, and the nodes that lead to a warning quotient tracked with their edges;
//   schedule: the instructions in runs of one kind, operands before their users;
//   lay out: one array of values (constants, loads, results in run order), and every index the
//            program keeps turned into a place in it.
class [[gnu::visibility("hidden")]] ExpressionProgram::Builder {
public:
    explicit Builder(ExpressionProgram & built) : program(built), replay(built.replay) {}

    void collect(const ScalarExpression* handles, int count);
    void schedule();
    void layOut();

private:
    NodeInfo     constantValue(double value);
    NodeInfo     info(const ScalarFunc* node) const;
    void         finish(const ScalarFunc* node);
    void         finishOperator(const ScalarFunc* node);
    std::int32_t track(const ScalarFunc* node, std::initializer_list<std::int32_t> children,
                       std::initializer_list<ValueId> guards, ValueId numerator,
                       ValueId denominator, bool warns);
    std::int32_t slot(ValueId id) const;

    static constexpr ValueId noGuard{Region::Constant, -1};

    ExpressionProgram& program;
    WarningReplay&     replay;

    // collect
    std::unordered_map<const ScalarFunc*, NodeInfo>    infos;
    std::vector<double>                                constants;
    std::unordered_map<std::uint64_t, std::int32_t>    constantIndex;
    std::vector<std::int32_t>                          loadVariables;
    std::unordered_map<int, std::int32_t>              loadIndex;
    std::vector<OpKey>                                 ops;
    std::vector<std::int32_t>                          opWeights;
    std::unordered_map<OpKey, std::int32_t, OpKeyHash> opIndex;
    std::vector<ValueId>                               trackedNumerator, trackedDenominator;
    std::vector<ValueId>                               edgeGuard;
    std::vector<const ScalarFunc*>                     roots;
    NodeInfo                                           absent{}; // an absent operand: 0

    // schedule
    std::vector<std::int32_t> order;    // instructions in evaluation order
    std::vector<std::int32_t> position; // per instruction, its place in order
};

// Constants are merged by their bits: 0 and -0, or two NaNs of other payloads, stay apart.
NodeInfo ExpressionProgram::Builder::constantValue(double value) {
    const auto bits          = std::bit_cast<std::uint64_t>(value);
    const auto [it, created] = constantIndex.emplace(bits, std::int32_t(constants.size()));
    if (created) constants.push_back(value);
    return NodeInfo{{Region::Constant, it->second}, true, value, -1};
}

NodeInfo ExpressionProgram::Builder::info(const ScalarFunc* node) const {
    return node != nullptr ? infos.at(node) : absent;
}

std::int32_t ExpressionProgram::Builder::track(const ScalarFunc*                   node,
                                               std::initializer_list<std::int32_t> children,
                                               std::initializer_list<ValueId>      guards,
                                               ValueId numerator, ValueId denominator, bool warns) {
    Tracked t{static_cast<std::int32_t>(replay.edges.size()), 0, warns ? 0 : -1, 0};
    auto    guard = guards.begin();
    for (const std::int32_t child : children) {
        if (child >= 0) {
            replay.edges.push_back({child, -1});
            edgeGuard.push_back(*guard);
            ++t.edgeCount;
        }
        ++guard;
    }
    replay.tracked.push_back(t);
    replay.nodes.push_back(node);
    trackedNumerator.push_back(numerator);
    trackedDenominator.push_back(denominator);
    return static_cast<std::int32_t>(replay.tracked.size() - 1);
}

// A node is finished once its operands are: its value is a constant, a load or a merged
// instruction, and it is tracked when it can warn or leads to a node that can.
void ExpressionProgram::Builder::finish(const ScalarFunc* node) {
    switch (node->getKind()) {
    case NodeKind::Constant:
        infos.emplace(node, constantValue(static_cast<const Constant*>(node)->getConstantValue()));
        return;
    case NodeKind::Reference: {
        const int variable       = static_cast<const Reference*>(node)->getIndex();
        const auto [it, created] = loadIndex.emplace(variable, std::int32_t(loadVariables.size()));
        if (created) loadVariables.push_back(variable);
        infos.emplace(node, NodeInfo{{Region::Load, it->second}, false, 0.0, -1});
        return;
    }
    default:
        finishOperator(node);
    }
}

void ExpressionProgram::Builder::finishOperator(const ScalarFunc* node) {
    const NodeKind kind   = node->getKind();
    const Op       op     = opOf(kind);
    const bool     q      = kind == NodeKind::Quotient;
    const auto*    binary = isBinary(kind) ? static_cast<const Binary*>(node) : nullptr;
    const NodeInfo l =
        info(binary != nullptr ? binary->getLeft() : static_cast<const Unary*>(node)->getArg());
    if (q && l.constant && l.constantValue == 0.0) { // the denominator is never looked at
        NodeInfo result = constantValue(0.0);
        if (l.tracked >= 0) // the numerator is, and may hold a constant quotient by zero
            result.tracked = track(node, {l.tracked}, {noGuard}, l.value, l.value, false);
        infos.emplace(node, result);
        return;
    }
    const NodeInfo r = binary != nullptr ? info(binary->getRight()) : absent;
    NodeInfo       result{};
    bool           warns = false;
    if (l.constant && r.constant) {
        result = constantValue(apply(op, l.constantValue, r.constantValue));
        warns  = q && l.constantValue != 0.0 && r.constantValue == 0.0;
        replay.constantWarnings += warns ? 1 : 0;
    } else {
        const Op    actual = q && !l.constant && r.tracked >= 0 ? Op::GuardedQuotient : op;
        const OpKey key{actual, l.value.region,
                        binary != nullptr ? r.value.region : Region::Constant, l.value.index,
                        binary != nullptr ? r.value.index : -1};
        const auto [it, created] = opIndex.emplace(key, std::int32_t(ops.size()));
        if (created) {
            ops.push_back(key);
            opWeights.push_back(0);
        }
        if (q) ++opWeights[it->second];
        result = NodeInfo{{Region::Result, it->second}, false, 0.0, -1};
        warns  = q;
    }
    if (warns || l.tracked >= 0 || r.tracked >= 0) {
        // The walk reaches a quotient's denominator only when its numerator is not zero.
        const ValueId guard = q && !l.constant ? l.value : noGuard;
        result.tracked =
            track(node, {l.tracked, r.tracked}, {noGuard, guard}, l.value, r.value, warns);
    }
    infos.emplace(node, result);
}

// Post-order, operands in the order evaluate reads them, iteratively for deep graphs; the
// denominator of a quotient over a constant zero is never visited, as the walk never reads it.
void ExpressionProgram::Builder::collect(const ScalarExpression* handles, int count) {
    absent = constantValue(0.0);
    struct Frame {
        const ScalarFunc* node;
        int               stage;
    };
    std::vector<Frame> stack;
    const auto         pending = [&](const ScalarFunc* node) {
        return node != nullptr && !infos.contains(node);
    };
    for (int i = 0; i < count; ++i) {
        const ScalarFunc* const top = handles[i].getNode();
        roots.push_back(top);
        if (pending(top)) stack.push_back({top, 0});
        while (!stack.empty()) {
            const ScalarFunc* const node  = stack.back().node;
            const int               stage = stack.back().stage++;
            const NodeKind          kind  = node->getKind();
            if (operandCount(kind) < 0) refuseNode();
            if (operandCount(kind) == 0) {
                finish(node);
                stack.pop_back();
                continue;
            }
            if (stage == 0 && pending(firstOperand(node))) {
                stack.push_back({firstOperand(node), 0});
                continue;
            }
            if (stage <= 1 && pending(secondOperand(node))) {
                const NodeInfo first = info(firstOperand(node));
                const bool     dead =
                    kind == NodeKind::Quotient && first.constant && first.constantValue == 0.0;
                if (!dead) {
                    stack.back().stage = 2;
                    stack.push_back({secondOperand(node), 0});
                    continue;
                }
            }
            finish(node);
            stack.pop_back();
        }
    }
}

// A list schedule that keeps taking instructions of one kind while any is ready (its operands
// computed) and then turns to the kind with the most ready ones. An instruction may use one
// placed earlier in its own run, since a run executes in order.
void ExpressionProgram::Builder::schedule() {
    const std::size_t         kinds = static_cast<std::size_t>(Op::GuardedQuotient) + 1;
    std::vector<std::int32_t> waiting(ops.size(), 0);
    std::vector<std::vector<std::int32_t>> ready(kinds);
    position.assign(ops.size(), -1);
    // Users of each instruction, all in one array: those of k from firstUser[k] to firstUser[k+1].
    std::vector<std::int32_t> firstUser(ops.size() + 1, 0), users;
    const auto                operandsOf = [this](std::size_t k) {
        return std::array{std::pair{ops[k].aRegion, ops[k].a}, std::pair{ops[k].bRegion, ops[k].b}};
    };
    for (std::size_t k = 0; k < ops.size(); ++k)
        for (const auto& [region, index] : operandsOf(k))
            if (region == Region::Result && index >= 0) ++firstUser[std::size_t(index) + 1];
    for (std::size_t k = 0; k < ops.size(); ++k)
        firstUser[k + 1] += firstUser[k];
    users.resize(static_cast<std::size_t>(firstUser.back()));
    std::vector<std::int32_t> filled(firstUser.begin(), firstUser.end() - 1);
    for (std::size_t k = 0; k < ops.size(); ++k) {
        for (const auto& [region, index] : operandsOf(k))
            if (region == Region::Result && index >= 0) {
                ++waiting[k];
                users[static_cast<std::size_t>(filled[std::size_t(index)]++)] = std::int32_t(k);
            }
        if (waiting[k] == 0) ready[static_cast<std::size_t>(ops[k].op)].push_back(std::int32_t(k));
    }
    while (order.size() < ops.size()) {
        std::size_t kind = 0;
        for (std::size_t c = 1; c < kinds; ++c)
            if (ready[c].size() > ready[kind].size()) kind = c;
        const auto begin = static_cast<std::int32_t>(order.size());
        // Taken oldest first, so the post-order is kept wherever nothing is gained by leaving it.
        for (std::size_t next = 0; next < ready[kind].size(); ++next) {
            const std::int32_t k                  = ready[kind][next];
            position[static_cast<std::size_t>(k)] = std::int32_t(order.size());
            order.push_back(k);
            for (std::int32_t u = firstUser[std::size_t(k)]; u < firstUser[std::size_t(k) + 1]; ++u)
                if (const std::int32_t user = users[std::size_t(u)];
                    --waiting[static_cast<std::size_t>(user)] == 0)
                    ready[static_cast<std::size_t>(ops[static_cast<std::size_t>(user)].op)]
                        .push_back(user);
        }
        ready[kind].clear();
        program.runs.push_back({static_cast<Op>(kind), begin, std::int32_t(order.size())});
    }
}

std::int32_t ExpressionProgram::Builder::slot(ValueId id) const {
    if (id.index < 0) return -1;
    const auto loadBase = static_cast<std::int32_t>(constants.size());
    switch (id.region) {
    case Region::Constant:
        return id.index;
    case Region::Load:
        return loadBase + id.index;
    default:
        return program.firstResult + position[static_cast<std::size_t>(id.index)];
    }
}

// One array: constants, then the variables' loads, then the results in evaluation order.
void ExpressionProgram::Builder::layOut() {
    const auto loadBase         = static_cast<std::int32_t>(constants.size());
    program.firstResult         = loadBase + static_cast<std::int32_t>(loadVariables.size());
    std::vector<double>& values = program.own.values;
    values.assign(static_cast<std::size_t>(program.firstResult) + ops.size(), 0.0);
    std::copy(constants.begin(), constants.end(), values.begin());
    for (std::size_t k = 0; k < loadVariables.size(); ++k)
        program.loads.push_back({loadBase + std::int32_t(k), loadVariables[k]});
    for (const std::int32_t k : order) {
        const OpKey& key = ops[static_cast<std::size_t>(k)];
        program.instructions.push_back(
            {slot({key.aRegion, key.a}), key.b >= 0 ? slot({key.bRegion, key.b}) : 0});
        program.weights.push_back(opWeights[static_cast<std::size_t>(k)]);
    }
    for (const ScalarFunc* top : roots)
        program.results.push_back(slot(info(top).value));

    WarningReplay::State& initial = replay.initial;
    for (std::size_t t = 0; t < replay.tracked.size(); ++t) {
        if (replay.tracked[t].numerator >= 0) {
            replay.tracked[t].numerator   = slot(trackedNumerator[t]);
            replay.tracked[t].denominator = slot(trackedDenominator[t]);
        }
        // The walk's caches as they stand: a node it would find cached is not evaluated again.
        initial.keys.push_back({replay.nodes[t]->cachedContext, replay.nodes[t]->cachedVersion});
    }
    for (std::size_t e = 0; e < replay.edges.size(); ++e)
        replay.edges[e].guard = slot(edgeGuard[e]);
    for (const ScalarFunc* top : roots)
        if (top != nullptr && infos.at(top).tracked >= 0)
            replay.roots.push_back(infos.at(top).tracked);
    initial.reached.assign(replay.tracked.size(), 0);
}

ExpressionProgram::ExpressionProgram(const ScalarExpression* handles, int count) {
    Builder builder(*this);
    builder.collect(handles, count);
    builder.schedule();
    builder.layOut();
    own.owner  = this;
    own.replay = replay.initial;
}

ExpressionProgram::ExpressionProgram(const ScalarExpression* handles, int count,
                                     const ExpressionProgram& previous)
    : ExpressionProgram(handles, count) {
    std::unordered_map<const ScalarFunc*, std::size_t> known;
    for (std::size_t t = 0; t < previous.replay.nodes.size(); ++t)
        known.emplace(previous.replay.nodes[t], t);
    for (std::size_t t = 0; t < replay.nodes.size(); ++t)
        if (const auto it = known.find(replay.nodes[t]); it != known.end())
            replay.initial.keys[t] = previous.replay.keyOf(previous.own.replay, it->second);
    own.replay = replay.initial;
}

ExpressionProgram::~ExpressionProgram() = default;

ExpressionProgram::Workspace::Workspace(const ExpressionProgram& program)
    : owner(&program), values(program.own.values), replay(program.replay.initial) {}

void ExpressionProgram::evaluate(const ExpressionContext& context, double* out) {
    evaluate(context, out, own);
}

void ExpressionProgram::evaluate(const ExpressionContext& context, double* out,
                                 Workspace& workspace) const {
    if (workspace.owner != this)
        throw std::invalid_argument("expression program: a workspace is used only with the "
                                    "program it was made for");
    double* const v = workspace.values.data();
    for (const Load& load : loads)
        v[load.value] = context.getVariableValue(load.variable);

    bool skipped  = false; // a numerator of zero kept the walk from a tracked denominator
    long warnings = 0;
    for (const Run& run : runs) {
        const Instruction*       in     = instructions.data() + run.begin;
        const Instruction* const end    = instructions.data() + run.end;
        double*                  result = v + firstResult + run.begin;
        // A run of any kind but the quotients: every result from its operands' values alone.
        const auto plain = [&]<NodeKind kind>() {
            using Node = typename NodeClassOf<kind>::type;
            for (; in != end; ++in)
                if constexpr (operandCount(kind) == 1)
                    *result++ = Node::apply(v[in->a]);
                else
                    *result++ = Node::apply(v[in->a], v[in->b]);
        };
        // Quotients follow the walk: a zero numerator skips the denominator, a zero denominator
        // warns once for every node merged into the instruction.
        const auto quotients = [&](bool guarded) {
            for (; in != end; ++in) {
                const double numerator   = v[in->a];
                const double denominator = v[in->b];
                if (numerator == 0.0) {
                    *result++ = 0.0;
                    skipped |= guarded;
                } else if (denominator == 0.0) {
                    *result++ = 0.0;
                    warnings += weights[static_cast<std::size_t>(in - instructions.data())];
                } else {
                    *result++ = numerator / denominator;
                }
            }
        };
        switch (run.op) {
        case Op::GuardedQuotient:
            quotients(true);
            break;
#define TARVEL_PLAIN_RUN(k, operands, text)                                                        \
    case Op::k:                                                                                    \
        if constexpr (NodeKind::k == NodeKind::Quotient)                                           \
            quotients(false);                                                                      \
        else                                                                                       \
            plain.operator()<NodeKind::k>();                                                       \
        break;
            TARVEL_OPERATOR_KINDS(TARVEL_PLAIN_RUN)
#undef TARVEL_PLAIN_RUN
        }
    }
    for (std::size_t i = 0; i < results.size(); ++i)
        out[i] = v[results[i]];

    if (replay.empty()) return;
    const long lines =
        replay.lines(workspace.replay, v, {&context, context.getVersion()}, skipped, warnings);
    for (long i = 0; i < lines; ++i)
        Quotient::warnDivideByZero();
}

void ExpressionProgram::followWalk(const Key& key, bool edgesSkipped, long warnings) {
    const long lines = replay.lines(own.replay, own.values.data(), key, edgesSkipped, warnings);
    for (long i = 0; i < lines; ++i)
        Quotient::warnDivideByZero();
}

long ExpressionProgram::followWalkExactly(const Key& key) {
    return replay.exactly(own.replay, own.values.data(), key);
}

// While every tracked node carries one key and the walk would take every edge, the pass either
// finds all roots cached (the same key again) or evaluates every tracked node: no need to look
// at them one by one.
long ExpressionProgram::WarningReplay::lines(State& state, const double* values, const Key& key,
                                             bool edgesSkipped, long warnings) const {
    if (state.keysAlike && !edgesSkipped) {
        if (key == state.commonKey) return 0;
        state.commonKey = key;
        return warnings + constantWarnings;
    }
    return exactly(state, values, key);
}

// The walk over the tracked nodes, users first: a node is reached from the roots or from a user
// that missed its cache, along the edges the walk takes with this pass's values.
long ExpressionProgram::WarningReplay::exactly(State& state, const double* values,
                                               const Key& key) const {
    if (state.keysAlike) {
        std::fill(state.keys.begin(), state.keys.end(), state.commonKey);
        state.keysAlike = false;
    }
    std::vector<char>& reached = state.reached;
    std::fill(reached.begin(), reached.end(), 0);
    for (const std::int32_t r : roots)
        reached[static_cast<std::size_t>(r)] = 1;
    long        lines   = 0;
    std::size_t visited = 0;
    for (std::size_t i = tracked.size(); i-- > 0;) {
        if (reached[i] == 0) continue;
        ++visited;
        if (state.keys[i] == key) continue; // served from the cache: the walk goes no further
        state.keys[i]    = key;
        const Tracked& t = tracked[i];
        for (std::int32_t e = t.firstEdge; e < t.firstEdge + t.edgeCount; ++e) {
            const Edge& edge = edges[static_cast<std::size_t>(e)];
            if (edge.guard < 0 || values[edge.guard] != 0.0)
                reached[static_cast<std::size_t>(edge.child)] = 1;
        }
        if (t.numerator >= 0 && values[t.numerator] != 0.0 && values[t.denominator] == 0.0) ++lines;
    }
    if (visited == tracked.size()) {
        state.keysAlike = true;
        state.commonKey = key;
    }
    return lines;
}

ExpressionProgram::Key ExpressionProgram::WarningReplay::keyOf(const State& state,
                                                               std::size_t  node) const {
    return state.keysAlike ? state.commonKey : state.keys[node];
}
