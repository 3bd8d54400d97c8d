#pragma once
// Small dense linear algebra for the fits: hypotenuse, symmetric eigenvalues,
// least squares by the normal equations and the singular value decomposition.
// Every routine returns 0 on success and a negative code on failure; working
// memory comes from the heap and its absence is a result code. The
// decompositions are Eigen's.

namespace tarvix {

// √(a² + b²) without overflow of the squares.
double dpythag(double a, double b);

// Cyclic Jacobi eigenvalue method for the symmetric n×n matrix a, whose rows are
// a[1..n] and columns 1..n (element 0 of each unused). On return d[1..n] holds the
// eigenvalues (unsorted) and column k of v (same layout) the eigenvector of d[k];
// *nrot counts the rotations. Only the upper triangle of a is read; a is left
// as it is. 0, −1 working memory unavailable, −2 no convergence in 50 sweeps.
int jacobi(double** a, int n, double* d, double** v, int* nrot);

// Linear least squares by the normal equations: X holds `count` rows of n + 1
// regressors (row-major), y the count responses; beta receives n + 1
// coefficients. The normal matrix is inverted by Gauss–Jordan elimination
// without pivoting. 0, or −1 for missing memory or a zero pivot (singular).
int MultiDimLinReg(const double* X, const double* y, int count, int n, double* beta);

// Singular value decomposition a = U·diag(w)·Vᵀ of the m×n matrix a (row-major,
// m ≥ n): a is replaced by U (m×n), w receives the n singular values (not
// negative, largest first), v the n×n matrix V (row-major). Eigen's two-sided
// Jacobi SVD. 0, −1 working memory unavailable or m < n, −2 a result that is
// not finite (an input that is not).
int SingularValueDecomposition(double* a, int m, int n, double* w, double* v);

} // namespace tarvix
