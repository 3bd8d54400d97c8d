#pragma once
// Incremental least-squares polynomial regression of z on x with a fixed degree:
// samples are added one by one, the normal equations are solved on the first
// read after a change. One object belongs to one computation (no locking).
#include <vector>

namespace tarvix {

class TPolyReg {
public:
    // Regression of degree d (a negative degree counts as 0); all sums zero.
    explicit TPolyReg(int d);

    // Forgets all samples.
    void Clear();

    // Adds the sample (x, z) and returns the new sample count. A sample with x
    // exactly 0 counts but changes no sum.
    double Add(double x, double z);

    // True when there are more samples than the degree and the normal matrix
    // can be inverted (solving first if needed).
    bool IsValid();

    // Coefficient of x^i; 0 for i outside 0..degree or without a solution.
    double GetKoeff(int i);

    // The number of samples added.
    double GetN() const { return count_; }

    // The following read the solution as a parabola c0 + c1·x + c2·x² whatever
    // the degree (missing coefficients count as 0).

    // c0 + c1·x + c2·x².
    double GetValue(double x);
    // True when x² + p·x + q (the parabola divided by c2, if c2 ≠ 0) has exactly
    // one root: (p/2)² − q is 0.
    bool Equotion();
    // −c1/2.
    double GetNull();
    // X where the line built from this parabola at x meets the parabola of
    // `other`: the root nearer to x; 0 without intersection; the largest double
    // for parallel lines.
    double IntersectionNormale(double x, TPolyReg& other);

    // 1 for n = 0, otherwise a multiplied n times.
    static double FastPow(double a, int n);

private:
    // Inverts the normal matrix by Gauss–Jordan without pivoting: 0, or −1 for a
    // zero diagonal element.
    int MatrixInverse();
    // coefficients = inverse × right-hand side.
    void MatrixMul();
    // Solves when needed; false without a solution.
    bool Solve();

    int degree_;
    int size_;                   // degree + 1
    std::vector<double> normal_; // size × size, row-major
    std::vector<double> inverse_;
    std::vector<double> rhs_;
    std::vector<double> coefficients_;
    bool solved_ = false;
    double count_ = 0.0;
};

} // namespace tarvix
