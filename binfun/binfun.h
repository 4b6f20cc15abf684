// binfun.h - the binomial functions BIN.f, BIN.F and BIN.G of the calculator,
// and the call sequence that serves one call through the host's param block.
//
// The three functions work on the arguments as the calculator gives them:
// N, P and x (or p for BIN.G).  Wherever the term recurrence
// t(i) = ((n - i + 1) * r) / i * t(i - 1) from t0 = (1 - P)^N is as accurate
// as a double allows (t0 a normal double, and the error that the rounding of
// 1 - P and of the steps can build up below BIN_RECURRENCE_BOUND), they follow
// it exactly.  Elsewhere, for 0 < P < 1 and N >= 0, they give the true values:
// each term from its saddle-point form, sums of many terms from the integral
// of the terms (Euler-Maclaurin), so that no call grows with N; sums of
// terms need counts below 2^53 (BinSetup::counted), a single term does not.
// BIN.G for p above 1/2 compares the upper tail itself with 1 - p.  P = 0 and
// P = 1 give the degenerate distribution at every N.  No value below the
// smallest normal double is given (BIN_SMALLEST_RESULT).
#pragma once
#include <cfloat>
#include <cstdint>

// A function's value, and whether the call fails as a power-function error
// (the value is then as far as it was computed).
struct BinResult {
  double value = 0.0;
  bool power_error = false;
};

BinResult bin_density(double n, double p, double x);       // BIN.f
BinResult bin_distribution(double n, double p, double x);  // BIN.F
BinResult bin_inverse(double n, double p, double prob);    // BIN.G

// ---- What the three functions share (bin_setup.cpp) --------------------------

enum BinRegion : int {
  BIN_RECURRENCE,  // t0 is a normal double (or the arguments are not a distribution)
  BIN_DEGENERATE,  // P = 0 or P = 1, any finite N >= 0
  BIN_SCALED,      // 0 < P < 1, finite N >= 0, t0 underflows: terms without t0
};

// The smallest result given: a true value below the smallest normal double
// (but not 0) is not given; the call fails as a power error does, wherever
// it lies (the recurrence's own underflow included).
inline constexpr double BIN_SMALLEST_RESULT = DBL_MIN;

// The largest error bound, relative, at which the recurrence's own result is kept.
inline constexpr double BIN_RECURRENCE_BOUND = 1e-13;

struct BinSetup {
  double a0 = 0, a1 = 0;     // N and P as given
  double n = 0;              // N truncated toward zero
  double q = 1;              // 1 - P
  double r = 0;              // P / (1 - P)
  double t0 = 0;             // (1 - P)^N by the power function
  double scale = 1;          // (1 - P)^(N - n): 1 when N is whole (BIN_SCALED)
  bool power_error = false;  // the power function reported an error
  BinRegion region = BIN_RECURRENCE;
  // Whether sums of terms can be had: every count they step over is a whole
  // double (N up to 2^53, or a larger N whose terms all lie far below 2^53).
  // A single term (BIN.f) needs no such count.
  bool counted = true;
  // For BIN_RECURRENCE where the arguments are a distribution (0 < P < 1,
  // N >= 0) and the terms could also be computed without t0: the relative
  // errors of the rounded 1 - P and P / (1 - P) against the exact ones.
  bool true_terms = false;
  double q_error = 0, r_error = 0;
};

BinSetup bin_setup(double n, double p);
// A bound for the relative error of the recurrence's t(k) and of its sum up to
// k: what the rounded 1 - P and r do to every term (exactly known), and the
// rounding of the steps, three per step, growing like the root of their number.
double bin_recurrence_error(const BinSetup& s, double k);
// Whether the recurrence's value at k is kept: it is where the terms cannot
// be had without it, or where its error bound is within BIN_RECURRENCE_BOUND.
inline bool bin_recurrence_kept(const BinSetup& s, double k) {
  return !s.true_terms || bin_recurrence_error(s, k) <= BIN_RECURRENCE_BOUND;
}
// The same setup taken as BIN_SCALED: the true terms although t0 is normal.
BinSetup bin_true_terms(BinSetup s);

// BIN.f and BIN.F by the same steps: 0 for an x below 0 (no count lies
// there); otherwise the setup for N and P, x taken toward zero to k, and the
// rule of the setup's region at k.
using BinRule = BinResult (*)(const BinSetup& s, double k);
BinResult bin_by_region(double n, double p, double x, BinRule degenerate, BinRule scaled,
                        BinRule by_recurrence);

// The recurrence's next term t(i) from t(i - 1), left to right as the
// calculator has always computed it.
inline double bin_next_term(const BinSetup& s, double i, double previous) {
  return (s.n - i + 1) * s.r / i * previous;
}

// A bound for loops over arguments that are no distribution (N below 0, P
// outside [0, 1]), where the terms need not come to an end.
inline constexpr double BIN_STEP_LIMIT = 1e7;

// ---- Terms without t0 (BIN_SCALED) --------------------------------------------

// ln(n!) - (n + 1/2) ln n + n - ln sqrt(2 pi): the error of Stirling's formula
// (n! = Gamma(n + 1) for a real n > 0).
double bin_stirling_error(double n);
// y ln(y / m) + m - y from y, m and d = y - m (as exact as it can be had),
// without cancellation when y is near m.
long double bin_deviance(long double y, long double m, long double d);
// The binomial probability of x successes in n trials (0 <= x <= n; for a
// real x its continuation through the Gamma function).
// x = base + offset, kept apart so that a large x keeps its fraction.  In
// long double (bin_term_long), which holds the terms below the doubles'
// normal range without loss, for the sums; bin_term_near rounds it to a double.
long double bin_term_long(double base, double offset, double n, double p);
inline double bin_term_near(double base, double offset, double n, double p) {
  return static_cast<double>(bin_term_long(base, offset, n, p));
}
inline double bin_term(double x, double n, double p) { return bin_term_near(x, 0, n, p); }
// floor((n + 1) P) within [0, n]: where the terms are largest.
double bin_mode(const BinSetup& s);
// The sum of the terms from start on, away from the mode in direction
// dir (-1 downward from start <= mode, +1 upward from start > mode).
double bin_tail_sum(const BinSetup& s, double start, int dir);
// The same sum from the integral of the terms (as functions of a real x)
// with the Euler-Maclaurin corrections at start: for tails of many terms.
double bin_tail_integral(const BinSetup& s, double start, int dir);
// d/dx ln t(x) and its next two derivatives, for the terms as functions of x.
struct BinSlopes {
  double g1 = 0, g2 = 0, g3 = 0;
};
BinSlopes bin_slopes(const BinSetup& s, double x);
// F(k) for 0 <= k < n: the lower sum up to the mode, 1 minus the upper sum
// beyond it; times s.scale.
double bin_scaled_distribution(const BinSetup& s, double k);
// 1 - F(k) for a whole N (scale 1): the sum of the terms above k, accurate
// also where it is far below the spacing of the doubles near 1.
double bin_upper_tail(const BinSetup& s, double k);
// The standard normal quantile, to a few digits (where a search starts).
double bin_normal_quantile(double p);

// ---- The program (bin_call.cpp, binfun.cpp) -------------------------------------

// The help text that "?", "X" and "x" ask for (181 characters).
extern const char* const BIN_HELP_TEXT;

// Serves the call whose param block lies at the arena offset block.  A call
// whose N is not a whole number >= 0, whose P lies outside [0, 1], or (BIN.G)
// whose p lies outside [0, 1] has no meaning: it is refused with the help
// text's first line.  Returns
// the exit code: 0 for a value, 1 for a failed call or help, 2 when the block
// or what it points at lies outside the arena (reported on standard error).
int binfun_call(uint32_t block);
// The param block's address from the program's argument (saturating).
uint32_t bin_address_from_text(const char* text);
// The program: attaches the arena, converts argv[1], serves the call.
int binfun_main(int argc, char** argv);
