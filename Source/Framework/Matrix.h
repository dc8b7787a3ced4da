// Row-major matrices and column vectors of expression handles, for symbolic 3-D work: scaling,
// products, dot products and lengths. Every element of a result is built with the handle algebra,
// so its simplifications apply element by element.
//
// Matrices are pooled (MemPool.h) and register before their element handles, so a pool clearing
// oldest first destroys a matrix together with its handles. Results of the operators are new
// pooled objects returned by reference; the caller never deletes them. A matrix placed on the
// stack or inside another object is destroyed by its owner, before its pool.
//
// Dimensions: a product of two matrices or of a matrix and a vector, a vector's scaling, dot(),
// norm() or mag() whose operands do not fit (inner dimensions that differ, an operand with no rows
// or no columns) throws std::invalid_argument naming the shapes, before it reads or writes any
// element or builds anything. So does constructing a matrix with a negative dimension or more
// elements than an int can count. Scaling a matrix fits any shape. An element or component index
// outside the shape throws std::out_of_range.
#pragma once

#include "Expression.h"

#include <iosfwd>

class Vector;

// A rows x cols matrix of expression handles, row-major.
class Matrix : private MemRef {
public:
    Matrix() : MemRef(nullptr) {} // 0 x 0, no element array
    Matrix(int rows, int cols);   // rows x cols empty (zero) elements; throws on bad sizes
    Matrix(const Matrix& other);  // shares other's nodes
    ~Matrix() override;           // element handles last to first, then the registration

    // New element array first, old one released after the copy: self-assignment is safe.
    Matrix& operator=(const Matrix& other);

    // Element access is checked: an index outside the shape throws std::out_of_range naming the
    // index and the shape. It stays inline (a comparison the optimiser keeps out of loops it can
    // see through); the integrator's step never reads a matrix.
    ScalarExpression& operator()(int row, int col) {
        requireElement(row, col);
        return elements[row * cols + col];
    }
    // The same, read only.
    const ScalarExpression& operator()(int row, int col) const {
        requireElement(row, col);
        return elements[row * cols + col];
    }

    int getRows() const { return rows; } // the number of rows
    int getCols() const { return cols; } // the number of columns

    Matrix& operator*(ScalarExpression& s); // element-wise (this element) x s
    Matrix& operator*(Matrix& other);       // this rows x other cols
    Vector& operator*(Vector& v);           // one component per row of this matrix

protected:
    // Throws std::out_of_range unless (row, col) is within the shape.
    void requireElement(int row, int col) const {
        if (row < 0 || row >= rows || col < 0 || col >= cols) outOfRange(row, col);
    }
    [[noreturn]] void outOfRange(int row, int col) const; // throws, naming index and shape
    // Throws std::invalid_argument naming what and both shapes unless this times other fits.
    void requireProduct(const Matrix& other, const char* what) const;
    void requireComponents(const char* what) const; // a vector with at least one component

private:
    int               rows     = 0;
    int               cols     = 0;
    ScalarExpression* elements = nullptr;
};

// A size x 1 matrix; component i is element (i, 0). Assigned from any matrix, it takes that
// matrix's shape and nodes, as the matrix assignment does.
class Vector : public Matrix {
public:
    explicit Vector(int size) : Matrix(size, 1) {} // size empty (zero) components
    Vector(double x, double y, double z);          // three new Constant nodes, zeros included

    // Takes other's shape and nodes.
    Vector& operator=(const Matrix& other) {
        Matrix::operator=(other);
        return *this;
    }

    ScalarExpression&       operator()(int i) { return Matrix::operator()(i, 0); }       // checked
    const ScalarExpression& operator()(int i) const { return Matrix::operator()(i, 0); } // checked
    using Matrix::          operator();

    Vector&       operator*(ScalarExpression& s); // each component times s
    using Matrix::operator*;

    ScalarExpression& dot(Vector& w); // the sum of the components' products
    ScalarExpression& norm() const;   // squared length
    ScalarExpression& mag() const;    // length: norm() ^ 0.5
};

std::ostream& operator<<(std::ostream& out, const Matrix& m); // row by row, "," between elements
