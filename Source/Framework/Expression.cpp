#include "Expression.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <iostream>
#include <vector>

namespace {

// Above every version that a destroyed context reached; a new context starts here. Constant
// initialised, so it is in place before NilContext is made.
constinit std::atomic<std::int64_t> versionFloor{0};

// A signalling NaN with its quiet bit set (sign and payload kept); any other value as it is.
double quieted(double value) {
    if (value == value) return value;
    return std::bit_cast<double>(std::bit_cast<std::uint64_t>(value) | 0x0008000000000000u);
}

void raiseVersionFloor(std::int64_t reached) {
    std::int64_t floor = versionFloor.load(std::memory_order_relaxed);
    while (floor < reached &&
           !versionFloor.compare_exchange_weak(floor, reached, std::memory_order_acq_rel)) {
    }
}

} // namespace

const ExpressionContext ExpressionContext::NilContext(0);

ExpressionContext::ExpressionContext(int count_)
    : values(new double[count_ > 0 ? count_ : 0]()),
      version(versionFloor.load(std::memory_order_acquire)), count(count_) {}

ExpressionContext::ExpressionContext(int count_, const double* initial)
    : ExpressionContext(count_) {
    for (int i = 0; i < count; ++i)
        values[i] = quieted(initial[i]);
}

ExpressionContext::~ExpressionContext() {
    raiseVersionFloor(version + 1);
    delete[] values;
}

ExpressionContext& ExpressionContext::operator=(const double* newValues) {
    for (int i = 0; i < count; ++i)
        setVariableValue(i, newValues[i]);
    return *this;
}

void ExpressionContext::setVariableValue(int index, double value) {
    // != is true whenever either side is a NaN, so a NaN write always counts as a change.
    if (values[index] != value) {
        values[index] = quieted(value);
        ++version;
    }
}

ScalarFunc::ScalarFunc() : ScalarFunc(NodeKind::Other, 1) {}

ScalarFunc::ScalarFunc(NodeKind nodeKind, int nodeHeight)
    : MemRef(nullptr), kind(nodeKind), height(nodeHeight) {}

bool ScalarFunc::isConstant() const {
    return false;
}

void ScalarFunc::print(std::ostream&) const {}

// The first operand, in the order the node's evaluate reads them, that is too tall to recurse into
// and not yet cached; operands of a plain height are evaluated here, in that same order. A
// quotient whose numerator is zero needs no denominator. Other kinds evaluate themselves.
const ScalarFunc* ScalarFunc::nextDeepOperand(const ExpressionContext& context) const {
    const auto pending = [&context](const ScalarFunc* operand) {
        if (operand == nullptr) return false;
        if (operand->height <= maxRecursiveHeight) {
            operand->getValue(context);
            return false;
        }
        return operand->cachedContext != &context || operand->cachedVersion != context.getVersion();
    };
    switch (operandCount(kind)) {
    case 1: {
        const ScalarFunc* arg = static_cast<const Unary*>(this)->getArg();
        return pending(arg) ? arg : nullptr;
    }
    case 2: {
        const auto*       binary = static_cast<const Binary*>(this);
        const bool        pow    = kind == NodeKind::Pow;
        const ScalarFunc* first  = pow ? binary->getRight() : binary->getLeft();
        const ScalarFunc* second = pow ? binary->getLeft() : binary->getRight();
        if (pending(first)) return first;
        if (kind == NodeKind::Quotient && (first == nullptr || first->getValue(context) == 0.0))
            return nullptr;
        return pending(second) ? second : nullptr;
    }
    default: // leaves, and the clients' own classes
        return nullptr;
    }
}

// Descends through the tall operands, linking each to the node it was reached from, and
// evaluates every node once its operands are cached: the same nodes in the same order as the
// recursion would, with no stack beyond a few frames.
double ScalarFunc::evaluateDeep(const ExpressionContext& context) const {
    const ScalarFunc* node = this;
    for (;;) {
        if (const ScalarFunc* next = node->nextDeepOperand(context)) {
            next->walkParent = node;
            node             = next;
            continue;
        }
        node->cachedValue   = node->evaluate(context);
        node->cachedContext = &context;
        node->cachedVersion = context.getVersion();
        if (node == this) return cachedValue;
        node = node->walkParent;
    }
}

void Constant::print(std::ostream& out) const {
    out << value;
}

void Reference::print(std::ostream& out) const {
    out << "v_" << index;
}

namespace {

bool isFrameworkUnary(NodeKind kind) {
    return operandCount(kind) == 1;
}

bool isFrameworkBinary(NodeKind kind) {
    return operandCount(kind) == 2;
}

// One frame per open operator node: the stage says which of its parts comes next. The root is
// taken apart by the class whose print called this (it may be a client's subclass); below it the
// framework's kinds are taken apart here and any other node prints itself.
void printExpression(std::ostream& out, const ScalarFunc* root, bool rootIsBinary) {
    struct Frame {
        const ScalarFunc* node;
        int               stage;
    };
    std::vector<Frame> stack{{root, 0}};
    while (!stack.empty()) {
        const ScalarFunc* const node   = stack.back().node;
        const int               stage  = stack.back().stage++;
        const NodeKind          kind   = node != nullptr ? node->getKind() : NodeKind::Other;
        const bool              isRoot = stack.size() == 1;
        if (isRoot ? rootIsBinary : isFrameworkBinary(kind)) {
            const auto* binary = static_cast<const Binary*>(node);
            if (stage == 0) {
                out << '(';
                stack.push_back({binary->getLeft(), 0});
            } else if (stage == 1) {
                out << binary->getSymbol();
                stack.push_back({binary->getRight(), 0});
            } else {
                out << ')';
                stack.pop_back();
            }
        } else if (isRoot || isFrameworkUnary(kind)) {
            const auto* unary = static_cast<const Unary*>(node);
            if (stage == 0) {
                out << unary->getName() << '[';
                stack.push_back({unary->getArg(), 0});
            } else {
                out << ']';
                stack.pop_back();
            }
        } else {
            if (node != nullptr)
                node->print(out);
            else
                out << '0';
            stack.pop_back();
        }
    }
}

} // namespace

namespace {

int heightOver(const ScalarFunc* a, const ScalarFunc* b = nullptr) {
    return 1 + std::max(a != nullptr ? a->getHeight() : 0, b != nullptr ? b->getHeight() : 0);
}

} // namespace

Unary::Unary(const std::string& functionName, ScalarFunc* argument)
    : Unary(NodeKind::Other, functionName, argument) {}

Unary::Unary(NodeKind nodeKind, const std::string& functionName, ScalarFunc* argument)
    : ScalarFunc(nodeKind, heightOver(argument)), name(functionName), arg(argument),
      constant(argument == nullptr || argument->isConstant()) {}

void Unary::print(std::ostream& out) const {
    printExpression(out, this, false);
}

Binary::Binary(const std::string& symbol, ScalarFunc* leftOperand, ScalarFunc* rightOperand)
    : Binary(NodeKind::Other, symbol, leftOperand, rightOperand) {}

Binary::Binary(NodeKind nodeKind, const std::string& symbol, ScalarFunc* leftOperand,
               ScalarFunc* rightOperand)
    : ScalarFunc(nodeKind, heightOver(leftOperand, rightOperand)), op(symbol), left(leftOperand),
      right(rightOperand), constant((leftOperand == nullptr || leftOperand->isConstant()) &&
                                    (rightOperand == nullptr || rightOperand->isConstant())) {}

void Binary::print(std::ostream& out) const {
    printExpression(out, this, true);
}

void Quotient::warnDivideByZero() {
    std::cout << "WARNING: divide by zero in scalar quotient\n";
}

std::ostream& operator<<(std::ostream& out, const ScalarExpression& e) {
    if (e.getNode() != nullptr)
        e.getNode()->print(out);
    else
        out << '0';
    return out;
}
