// binfun.h - the binomial functions BIN.f, BIN.F and BIN.G of the calculator,
// and the call sequence that serves one call through the host's param block.
//
// The three functions work on the arguments as the calculator gives them:
// N, P and x (or p for BIN.G).  Wherever (1 - P)^N is a normal double they
// follow the term recurrence t(i) = ((n - i + 1) * r) / i * t(i - 1) from
// t0 = (1 - P)^N exactly.  Where t0 underflows although 0 < P < 1, the terms
// are computed without it (saddle-point terms near the mode, summed outward),
// so that the values are the true ones; P = 0 and P = 1 give the degenerate
// distribution.
#pragma once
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
  BIN_DEGENERATE,  // P = 0 or P = 1, N >= 0
  BIN_SCALED,      // 0 < P < 1, N >= 0, t0 underflows: terms without t0
};

struct BinSetup {
  double a0 = 0, a1 = 0;     // N and P as given
  double n = 0;              // N truncated toward zero
  double q = 1;              // 1 - P
  double r = 0;              // P / (1 - P)
  double t0 = 0;             // (1 - P)^N by the power function
  double scale = 1;          // (1 - P)^(N - n): 1 when N is whole (BIN_SCALED)
  bool power_error = false;  // the power function reported an error
  BinRegion region = BIN_RECURRENCE;
};

BinSetup bin_setup(double n, double p);

// BIN.f and BIN.F by the same steps: the setup for N and P, x taken toward
// zero to k, and the rule of the setup's region at k.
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

// ln(n!) - (n + 1/2) ln n + n - ln sqrt(2 pi): the error of Stirling's formula.
double bin_stirling_error(double n);
// x ln(x / np) + np - x, without cancellation when x is near np.
double bin_deviance(double x, double np);
// The binomial probability of x successes in n trials (x, n whole numbers).
double bin_term(double x, double n, double p, double q);
// floor((n + 1) P) within [0, n]: where the terms are largest.
double bin_mode(const BinSetup& s);
// The sum of the terms from start on, away from the mode in direction
// dir (-1 downward from start <= mode, +1 upward from start > mode).
double bin_tail_sum(const BinSetup& s, double start, int dir);
// F(k) for 0 <= k < n: the lower sum up to the mode, 1 minus the upper sum
// beyond it; times s.scale.
double bin_scaled_distribution(const BinSetup& s, double k);

// ---- The program (bin_call.cpp, binfun.cpp) -------------------------------------

// The help text that "?", "X" and "x" ask for (181 characters).
extern const char* const BIN_HELP_TEXT;

// Serves the call whose param block lies at the arena offset block.  Returns
// the exit code: 0 for a value, 1 for a failed call or help, 2 when the block
// or what it points at lies outside the arena (reported on standard error).
int binfun_call(uint32_t block);
// The param block's address from the program's argument (saturating).
uint32_t bin_address_from_text(const char* text);
// The program: attaches the arena, converts argv[1], serves the call.
int binfun_main(int argc, char** argv);
