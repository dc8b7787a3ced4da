// Matrices and vectors of expressions: printed form, products and their simplification, copies
// that share nodes, and refusal of operands that do not fit.
#include "Probes.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <vector>

namespace {

// A vector whose components are variables first, first + 1, first + 2.
Vector& variables(int first) {
    // The vector and its handles are left to the current pool, so callers bind a pool first and do
    // not delete the result.
    Vector& v = *new Vector(3);
    for (int i = 0; i < 3; ++i)
        v(i) = handle(new Reference(first + i));
    return v;
}

} // namespace

TEST(Matrix, PrintsRowByRow) {
    PoolScope scope;
    Vector&   p = variables(0);
    struct Case {
        // A callable rather than a ready string, so each matrix is built and printed in the loop
        // below, while the scope's pool is bound.
        std::function<std::string()> print;
        const char*                  text;
    };
    // norm() is the sum of the squares and mag() its root: for (1, 2, 3) these are 1 + 4 + 9 = 14
    // and 3.74166, the latter cut to the stream's default six digits.
    const Case cases[] = {
        {[] { return printed(Matrix()); }, ""},
        {[] { return printed(Matrix(2, 2)); }, "0,0\n0,0\n"},
        {[] { return printed(Matrix(2, 0)); }, "\n\n"},
        {[] { return printed(Vector(1, 2, 3)); }, "1\n2\n3\n"},
        {[] { return printed(Vector(1, 2, 3).norm()); }, "14"},
        {[] { return printed(Vector(1, 2, 3).mag()); }, "3.74166"},
        {[] { return printed(Vector(0, 0, 0).norm()); }, "0"},
        {[] { return printed(Vector(0, 0, 0).mag()); }, "0"},
        {[&] { return printed(p.norm()); }, "(((v_0^2)+(v_1^2))+(v_2^2))"},
        {[&] { return printed(p.mag()); }, "((((v_0^2)+(v_1^2))+(v_2^2))^0.5)"},
        {[&] { return printed(p.dot(*new Vector(0, 0, 0))); }, "0"},
        {[&] { return printed(p * p(2)); }, "(v_0*v_2)\n(v_1*v_2)\n(v_2*v_2)\n"},
        {[&] { return printed(p.dot(variables(3))); }, "(((v_0*v_3)+(v_1*v_4))+(v_2*v_5))"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.print(), c.text);
}

TEST(Vector, ConstantComponentsAreConstantNodesEvenWhenZero) {
    PoolScope    scope;
    const Vector zero(0, 0, 0);
    for (int i = 0; i < 3; ++i) {
        // The printed form cannot settle this, because an empty handle prints "0" as well. The
        // cast tells a real Constant node from a missing one.
        const auto* component = dynamic_cast<const Constant*>(zero(i).getNode());
        ASSERT_NE(component, nullptr);
        EXPECT_EQ(component->getConstantValue(), 0.0);
    }
    EXPECT_NE(dynamic_cast<const Constant*>(zero.norm().getNode()), nullptr);
    EXPECT_NE(dynamic_cast<const Constant*>(zero.mag().getNode()), nullptr);

    Vector& p = variables(0);
    // 1*v_0 + 0*v_1 + 0*v_2 reduces fully: the factor 1 and the zero terms vanish, leaving the
    // node that p(0) already holds.
    EXPECT_EQ(p.dot(*new Vector(1, 0, 0)).getNode(), p(0).getNode()); // the very node, no product
}

TEST(Matrix, ProductsMultiplyRowsByColumnsInOrder) {
    PoolScope scope;
    // A is 2 x 3 of variables 0..5, B is 3 x 2 of variables 6..11.
    Matrix a(2, 3);
    Matrix b(3, 2);
    for (int k = 0; k < 6; ++k) {
        // Row-major numbering: k = 4 lands at (1, 1) in A, and at (2, 0) in B, where it becomes
        // variable 10.
        a(k / 3, k % 3) = handle(new Reference(k));
        b(k / 2, k % 2) = handle(new Reference(6 + k));
    }
    Matrix& ab = a * b;
    ASSERT_EQ(ab.getRows(), 2);
    ASSERT_EQ(ab.getCols(), 2);
    // The text pins the order of factors and the left-to-right grouping of the sum, which the
    // numeric checks below would not notice.
    EXPECT_EQ(printed(ab(1, 0)), "(((v_3*v_6)+(v_4*v_8))+(v_5*v_10))");

    ExpressionContext context(12);
    for (int k = 0; k < 12; ++k)
        context.setVariableValue(k, k + 1);
    // [[1 2 3] [4 5 6]] x [[7 8] [9 10] [11 12]]
    EXPECT_EQ(ab(0, 0).getValue(context), 58.0);
    // Variable k holds k + 1, so this element is 1*8 + 2*10 + 3*12 = 64.
    EXPECT_EQ(ab(0, 1).getValue(context), 64.0);
    EXPECT_EQ(ab(1, 0).getValue(context), 139.0);
    EXPECT_EQ(ab(1, 1).getValue(context), 154.0);

    // The factors 1 and 0 are simplified away but -1 is not, so row 0 prints as v_0 plus a
    // product. Row 1 evaluates to 4 - 6 = -2.
    Vector& av = a * *new Vector(1, 0, -1); // 2 x 3 times a 3-vector
    ASSERT_EQ(av.getRows(), 2);
    ASSERT_EQ(av.getCols(), 1);
    EXPECT_EQ(printed(av), "(v_0+(v_2*-1))\n(v_3+(v_5*-1))\n");
    EXPECT_EQ(av(1).getValue(context), -2.0);
}

TEST(Matrix, RotationTimesAxisBuildsNoArithmeticNode) {
    PoolScope         scope;
    ScalarExpression& angle  = handle(new Reference(0));
    ScalarExpression& c      = ScalarExpression::cos(angle);
    ScalarExpression& s      = ScalarExpression::sin(angle);
    ScalarExpression& minusS = s * handle(new Constant(-1.0));
    // rows (c, 0, s), (0, 1, 0), (-s, 0, c)
    Matrix rotation(3, 3);
    rotation(0, 0) = c;
    rotation(0, 1) = handle(new Constant(0.0));
    rotation(0, 2) = s;
    rotation(1, 0) = handle(new Constant(0.0));
    rotation(1, 1) = handle(new Constant(1.0));
    rotation(1, 2) = handle(new Constant(0.0));
    rotation(2, 0) = minusS;
    rotation(2, 1) = handle(new Constant(0.0));
    rotation(2, 2) = c;
    Vector& axis   = *new Vector(0, 0, 1);

    // The pool charges 24 per entry, so dividing gives a count of objects. It is taken once all
    // operands exist, so that only what the product creates is counted.
    const int before  = scope.pool.allocation() / 24;
    Vector&   rotated = rotation * axis;
    // The result vector with its 3 handles, and one product handle per term: no node at all.
    EXPECT_EQ(scope.pool.allocation() / 24 - before, 1 + 3 + 9);
    // The axis (0, 0, 1) picks the last column of the rotation, which is s, 0, c. The product must
    // hand back those very nodes.
    EXPECT_EQ(rotated(0).getNode(), s.getNode());
    EXPECT_EQ(rotated(2).getNode(), c.getNode());
    const auto* middle = dynamic_cast<const Constant*>(rotated(1).getNode());
    ASSERT_NE(middle, nullptr);
    EXPECT_EQ(middle->getConstantValue(), 0.0);
}

TEST(Matrix, CopiesShareNodesAndStayIndependent) {
    PoolScope scope;
    Matrix    source(3, 3);
    for (int k = 0; k < 9; ++k)
        source(k / 3, k % 3) = handle(new Reference(k));
    // Recorded before any copying, in row-major order, as the reference that each later copy is
    // held against.
    ScalarFunc* const nodes[9] = {
        source(0, 0).getNode(), source(0, 1).getNode(), source(0, 2).getNode(),
        source(1, 0).getNode(), source(1, 1).getNode(), source(1, 2).getNode(),
        source(2, 0).getNode(), source(2, 1).getNode(), source(2, 2).getNode()};
    const auto sharesNodes = [&](const Matrix& m) {
        // The shape is checked first because reading an element outside it throws, which would end
        // the test instead of giving a plain false.
        if (m.getRows() != 3 || m.getCols() != 3) return false;
        for (int k = 0; k < 9; ++k)
            if (m(k / 3, k % 3).getNode() != nodes[k]) return false;
        return true;
    };

    Matrix& self = source;
    // An assignment that dropped its old elements before reading the source would lose them here,
    // where both are the same object.
    source       = self;
    EXPECT_TRUE(sharesNodes(source));

    Matrix copy;
    copy = source;
    EXPECT_TRUE(sharesNodes(copy));
    // Replaces one handle in the copy only. If the two matrices shared handles instead of just
    // nodes, source(1, 1) would change too.
    copy(1, 1) = handle(new Constant(7.0));
    EXPECT_TRUE(sharesNodes(source));
    EXPECT_EQ(printed(copy(1, 1)), "7");

    const Matrix constructed(source);
    EXPECT_TRUE(sharesNodes(constructed));

    Vector v(3);
    v = variables(0) * handle(new Constant(2.0)); // takes the result's dimensions and nodes
    EXPECT_EQ(printed(v), "(v_0*2)\n(v_1*2)\n(v_2*2)\n");

    Vector  w(3);
    Matrix& square = source * source;
    w              = square; // a vector assigned a matrix is assigned as a matrix
    ASSERT_EQ(w.getRows(), 3);
    ASSERT_EQ(w.getCols(), 3);
    for (int k = 0; k < 9; ++k)
        EXPECT_EQ(w(k / 3, k % 3).getNode(), square(k / 3, k % 3).getNode());
    // A second multiplication builds its own sums and products, so node identity with square
    // cannot be expected here. The printed form is compared instead.
    w = source * source; // straight from the product
    EXPECT_EQ(printed(w(2, 1)), printed(square(2, 1)));
}

TEST(Matrix, RefusesOperandsThatDoNotFitAndBuildsNothing) {
    PoolScope scope;
    Matrix    m23(2, 3);
    Matrix    m32(3, 2);
    Matrix    m20(2, 0);
    Matrix    m02(0, 2);
    Matrix    m00;
    Vector    v2(2);
    Vector    v3(3);
    Vector    v0(0);
    Vector    columnless(2);
    // The cast selects the matrix assignment, which gives this vector the 2x0 shape. Vector(2)
    // alone would have one column.
    static_cast<Matrix&>(columnless) = m20;
    ScalarExpression& s              = handle(new Reference(0));
    struct Case {
        const char*           name;
        std::function<void()> operation;
    };
    // Two rows guard against checking only the element count: -2 x -3 multiplies to a positive 6,
    // and 65536 x 65537 is 2^32 + 65536, which wraps to a harmless-looking 65536 in 32 bits.
    const Case cases[] = {
        {"2x3 * 2x3", [&] { (void)(m23 * m23); }},
        {"3x2 * 3x2", [&] { (void)(m32 * m32); }},
        {"0x0 * 0x0", [&] { (void)(m00 * m00); }},
        {"2x0 * 0x2", [&] { (void)(m20 * m02); }},
        {"0x2 * 2x3", [&] { (void)(m02 * m23); }},
        {"3x2 * 2x0", [&] { (void)(m32 * m20); }},
        {"2x3 * 2-vector", [&] { (void)(m23 * v2); }},
        {"2x0 * 0-vector", [&] { (void)(m20 * v0); }},
        {"0x2 * 2-vector", [&] { (void)(m02 * v2); }},
        {"3-vector . 2-vector", [&] { v3.dot(v2); }},
        {"0-vector . 0-vector", [&] { v0.dot(v0); }},
        {"0-vector norm", [&] { v0.norm(); }},
        {"0-vector mag", [&] { v0.mag(); }},
        {"0-vector scaled", [&] { (void)(v0 * s); }},
        {"vector of 2 rows and no column scaled", [&] { (void)(columnless * s); }},
        {"-1 x 2 matrix", [] { Matrix(-1, 2); }},
        {"-2 x -3 matrix", [] { Matrix(-2, -3); }},
        {"-3-vector", [] { Vector(-3); }},
        {"more elements than an int counts", [] { Matrix(65536, 65537); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Taken after all operands exist, so an unchanged figure after the throw shows that the
        // refused operation left no partial result in the pool.
        const int before = scope.pool.allocation();
        EXPECT_THROW(c.operation(), std::invalid_argument);
        EXPECT_EQ(scope.pool.allocation(), before);
    }
    // The fourth component has no column to meet. The limit works one way only: the 2-vector above
    // is too short for 2x3 and is refused.
    Vector& wider = m23 * *new Vector(4); // at least as many components as columns is enough
    EXPECT_EQ(wider.getRows(), 2);
}

TEST(Matrix, ElementAccessOutsideTheShapeThrowsNamingIndexAndShape) {
    struct Case {
        const char* name;
        int         rows, cols, row, col;
        const char* message;
    };
    const Case cases[] = {
        {"row past the end", 2, 3, 2, 0, "matrix: element (2, 0) is outside the 2x3 matrix"},
        {"column past the end", 2, 3, 1, 3, "matrix: element (1, 3) is outside the 2x3 matrix"},
        {"negative row", 2, 3, -1, 0, "matrix: element (-1, 0) is outside the 2x3 matrix"},
        {"negative column", 2, 3, 0, -1, "matrix: element (0, -1) is outside the 2x3 matrix"},
        {"any element of an empty matrix", 0, 0, 0, 0,
         "matrix: element (0, 0) is outside the 0x0 matrix"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PoolScope     scope;
        Matrix        m(c.rows, c.cols);
        // Calling through a const reference selects the const overload of the element access, so
        // both overloads are held to the same message.
        const Matrix& constant = m;
        for (const auto& access : std::vector<std::function<void()>>{
                 [&] { m(c.row, c.col); }, [&] { constant(c.row, c.col); }}) {
            try {
                access();
                // Reached only if the access did not throw. An exception of another type passes
                // the handler below and fails the test as well.
                ADD_FAILURE() << "no exception";
            } catch (const std::out_of_range& e) {
                EXPECT_STREQ(e.what(), c.message);
            }
        }
    }
    PoolScope scope;
    Vector    v(3);
    EXPECT_NO_THROW(v(2));
    EXPECT_THROW(v(3), std::out_of_range);
    EXPECT_THROW(v(-1), std::out_of_range);
    // The vector is now 2x0, so row 0 exists but column 0 does not. A check of the row alone would
    // let v(0) through.
    v = Matrix(2, 0); // a vector given a matrix's shape without a column has no component
    EXPECT_THROW(v(0), std::out_of_range);
}
