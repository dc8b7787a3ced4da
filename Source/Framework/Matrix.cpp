/*
 * Builds new matrices and vectors of expression handles out of existing ones and prints them row
 * by row. Where operands have to fit, the shapes are checked first; then a pooled result is
 * allocated and filled through the handle algebra, so it holds expressions rather than numbers.
 * Sums start from the first product and are re-pointed at a longer sum for each further term,
 * which is why empty operands are refused. Constructor and assignment both get their arrays from
 * newElements.
 */
#include "Matrix.h"

#include <limits>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace {

std::string shape(const Matrix& m) {
    std::ostringstream s;
    s << m.getRows() << "x" << m.getCols();
    return s.str();
}

[[noreturn]] void refuse(const char* what, const Matrix& a, const Matrix& b) {
    throw std::invalid_argument(std::string(what) + ": operands " + shape(a) + " and " + shape(b) +
                                " do not fit");
}

ScalarExpression& newConstant(double value) {
    return *new ScalarExpression(new Constant(value));
}

// Negative sizes, or a product beyond int, would make the element loops run past the array.
ScalarExpression* newElements(int rows, int cols) {
    // The product is widened before multiplying so the test itself cannot overflow: with a 32-bit
    // int, 50000 x 50000 gives 2500000000 and is refused.
    if (rows < 0 || cols < 0 ||
        static_cast<long long>(rows) * cols > std::numeric_limits<int>::max())
        throw std::invalid_argument("matrix: cannot make " + std::to_string(rows) + "x" +
                                    std::to_string(cols) + " elements");
    // A zero dimension is valid and gives null: element loops then run zero times and delete[]
    // accepts it.
    return rows > 0 && cols > 0 ? new ScalarExpression[rows * cols] : nullptr;
}

} // namespace

Matrix::Matrix(int rows_, int cols_)
    : MemRef(nullptr), rows(rows_), cols(cols_), elements(newElements(rows_, cols_)) {}

// The in-class initialisers make this an empty 0 x 0 matrix first, so the assignment has a null
// array to release.
Matrix::Matrix(const Matrix& other) : MemRef(nullptr) {
    *this = other;
}

Matrix::~Matrix() {
    delete[] elements;
} // delete[] destroys the handles last to first

Matrix& Matrix::operator=(const Matrix& other) {
    ScalarExpression* const old   = elements;
    const int               n     = other.rows * other.cols;
    // A refusal or failed allocation here leaves this matrix as it was, since no member has been
    // written yet.
    ScalarExpression* const fresh = newElements(other.rows, other.cols);
    for (int k = 0; k < n; ++k)
        fresh[k] = other.elements[k];
    rows     = other.rows;
    cols     = other.cols;
    elements = fresh;
    delete[] old;
    return *this;
}

void Matrix::outOfRange(int row, int col) const {
    throw std::out_of_range("matrix: element (" + std::to_string(row) + ", " + std::to_string(col) +
                            ") is outside the " + shape(*this) + " matrix");
}

// A taller other passes, as only its first cols rows are read: 2x3 times a vector of 4 leaves the
// fourth component unused.
void Matrix::requireProduct(const Matrix& other, const char* what) const {
    if (rows < 1 || cols < 1 || other.rows < cols || other.cols < 1) refuse(what, *this, other);
}

Matrix& Matrix::operator*(ScalarExpression& s) {
    Matrix& result = *new Matrix(rows, cols);
    for (int k = 0; k < rows * cols; ++k)
        result.elements[k] = elements[k] * s;
    return result;
}

Matrix& Matrix::operator*(Matrix& other) {
    // Stricter than requireProduct, which would let 2x3 times 4x1 through.
    if (other.rows != cols) refuse("matrix product", *this, other);
    requireProduct(other, "matrix product");
    Matrix& result = *new Matrix(rows, other.cols);
    for (int i = 0; i < rows; ++i) {
        for (int j = 0; j < other.cols; ++j) {
            // A reference to the result's own element, so every setNode below lands in the result.
            ScalarExpression& acc = result(i, j);
            acc                   = (*this)(i, 0) * other(0, j);
            for (int k = 1; k < cols; ++k)
                acc.setNode(acc.add((*this)(i, k) * other(k, j)));
        }
    }
    return result;
}

Vector& Matrix::operator*(Vector& v) {
    requireProduct(v, "matrix times vector");
    Vector& result = *new Vector(rows);
    for (int i = 0; i < rows; ++i) {
        ScalarExpression& acc = result(i);
        acc                   = (*this)(i, 0) * v(0);
        for (int k = 1; k < cols; ++k)
            acc.setNode(acc.add((*this)(i, k) * v(k)));
    }
    return result;
}

Vector::Vector(double x, double y, double z) : Matrix(3, 1) {
    (*this)(0) = newConstant(x);
    (*this)(1) = newConstant(y);
    (*this)(2) = newConstant(z);
}

// Reads column 0 only and returns a single column, even if this vector was assigned a wider
// matrix.
Vector& Vector::operator*(ScalarExpression& s) {
    requireComponents("vector scaling"); // a vector given a matrix's shape may have no column
    Vector& result = *new Vector(getRows());
    for (int i = 0; i < getRows(); ++i)
        result(i) = (*this)(i)*s;
    return result;
}

ScalarExpression& Vector::dot(Vector& w) {
    const int n = getRows();
    // The length comes from this vector: a longer w is cut to n, a shorter one is refused.
    if (n < 1 || getCols() < 1 || w.getRows() < n || w.getCols() < 1)
        refuse("dot product", *this, w);
    ScalarExpression& acc = (*this)(0) * w(0);
    for (int i = 1; i < n; ++i)
        acc.setNode(acc.add((*this)(i)*w(i)));
    return acc;
}

void Matrix::requireComponents(const char* what) const {
    if (rows < 1 || cols < 1)
        throw std::invalid_argument(std::string(what) + ": operand " + shape(*this) +
                                    " has no components");
}

ScalarExpression& Vector::norm() const {
    requireComponents("norm");
    const int n = getRows();
    // Components are read as operands; the algebra changes none of them.
    auto&             self = const_cast<Vector&>(*this);
    ScalarExpression& two  = newConstant(2.0);
    ScalarExpression& acc  = self(0) ^ two;
    for (int i = 1; i < n; ++i)
        acc.setNode(acc.add(self(i) ^ two));
    return acc;
}

ScalarExpression& Vector::mag() const {
    requireComponents("mag"); // before the exponent is built, so a refusal builds nothing
    ScalarExpression& half = newConstant(0.5);
    // norm() is the squared length, so (3, 4, 0) gives 9 + 16 + 0 = 25 there and 5 here.
    return norm() ^ half;
}

// No rows print nothing, while a 3x0 matrix prints three blank lines.
std::ostream& operator<<(std::ostream& out, const Matrix& m) {
    for (int r = 0; r < m.getRows(); ++r) {
        for (int c = 0; c < m.getCols(); ++c) {
            if (c > 0) out << ',';
            out << m(r, c);
        }
        out << '\n';
    }
    return out;
}
