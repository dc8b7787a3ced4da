// A program outside the tree that builds an expression with the installed framework and evaluates
// it.
#include <TarvelFramework/TarvelFramework.h>
#include <iostream>

int main() {
    MemPool  pool;
    MemPool* previous = pool.setCurrent();
    {
        ScalarExpression  x(new Reference(0));
        ScalarExpression  two(new Constant(2.0));
        ExpressionContext context(1);
        context.setVariableValue(0, 3.0);
        std::cout << (x * two) << " = " << (x * two).getValue(context) << "\n";
    }
    MemPool::clearCurrent(previous);
}
