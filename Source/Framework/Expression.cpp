#include "Expression.h"

#include <algorithm>
#include <iostream>

const ExpressionContext ExpressionContext::NilContext(0);

ExpressionContext::ExpressionContext(int count_)
    : values(new double[count_ > 0 ? count_ : 0]()), count(count_) {}

ExpressionContext::ExpressionContext(int count_, const double* initial)
    : ExpressionContext(count_) {
    if (count > 0) std::copy(initial, initial + count, values);
}

ExpressionContext::~ExpressionContext() {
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
        values[index] = value;
        version       = static_cast<int>(static_cast<unsigned>(version) + 1u);
    }
}

ScalarFunc::ScalarFunc() : MemRef(nullptr) {}

bool ScalarFunc::isConstant() const {
    return false;
}

void ScalarFunc::print(std::ostream&) const {}

void Constant::print(std::ostream& out) const {
    out << value;
}

void Reference::print(std::ostream& out) const {
    out << "v_" << index;
}

namespace {
void printOperand(std::ostream& out, const ScalarFunc* operand) {
    if (operand != nullptr)
        operand->print(out);
    else
        out << '0';
}
} // namespace

Unary::Unary(const std::string& name_, ScalarFunc* arg_) : name(name_), arg(arg_) {}

void Unary::print(std::ostream& out) const {
    out << name << '[';
    printOperand(out, arg);
    out << ']';
}

Binary::Binary(const std::string& op_, ScalarFunc* left_, ScalarFunc* right_)
    : op(op_), left(left_), right(right_) {}

void Binary::print(std::ostream& out) const {
    out << '(';
    printOperand(out, left);
    out << op;
    printOperand(out, right);
    out << ')';
}

void Quotient::warnDivideByZero() {
    std::cout << "WARNING: divide by zero in scalar quotient\n";
}

std::ostream& operator<<(std::ostream& out, const ScalarExpression& e) {
    printOperand(out, e.getNode());
    return out;
}
