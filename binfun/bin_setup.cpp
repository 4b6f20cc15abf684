// bin_setup.cpp - the quantities BIN.f, BIN.F and BIN.G share: n, r, t0 and the region.
#include <cerrno>
#include <cfenv>
#include <cfloat>
#include <cmath>

#include "binfun/binfun.h"

namespace {

// Terms of the scaled region are counted in doubles: every whole number the
// sums step over must be exact, so up to 2^53, or a larger N whose terms all
// lie far below it.
constexpr double BIN_LARGEST_N = 9007199254740992.0;  // 2^53

bool counted_exactly(double n, double p) {
  if (n <= BIN_LARGEST_N) return true;
  const double mean = n * p;
  return mean + 64 * std::sqrt(mean) + 64 < BIN_LARGEST_N;
}

// (1 - P)^N by the power function, and whether it reported an error.
double checked_power(double base, double exponent, bool* error) {
  errno = 0;
  std::feclearexcept(FE_ALL_EXCEPT);
  double value = std::pow(base, exponent);
  *error = errno != 0 ||
           std::fetestexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW | FE_UNDERFLOW) != 0;
  return value;
}

}  // namespace

BinSetup bin_setup(double n, double p) {
  BinSetup s;
  s.a0 = n;
  s.a1 = p;
  s.n = std::trunc(n);
  s.q = 1 - p;
  s.r = s.q != 0 ? p / s.q : HUGE_VAL;  // P = 1: r is infinite
  s.t0 = checked_power(s.q, n, &s.power_error);
  const bool whole_range = n >= 0 && n <= DBL_MAX;
  s.counted = whole_range && counted_exactly(s.n, p);
  const bool distribution = p > 0 && p < 1 && whole_range;
  if ((p == 0 || p == 1) && whole_range) {
    // every N, also beyond 2^53: the one possible count has probability 1
    s.region = BIN_DEGENERATE;
    s.power_error = false;  // 1^N and 0^N are exact
    bool scale_error = false;
    s.scale = checked_power(s.q, n - s.n, &scale_error);
  } else if (distribution && !(s.t0 >= DBL_MIN)) {
    s.region = BIN_SCALED;
    bool scale_error = false;
    s.scale = checked_power(s.q, n - s.n, &scale_error);  // exponent in [0, 1): no underflow
  } else if (distribution && s.counted) {
    // 1 - P = q + e exactly (the error of one rounded subtraction), and
    // r q = P + rest exactly: so q and r against the exact ratios.
    const double back = 1 - s.q, e = (1 - (s.q + back)) + (back - p);
    s.true_terms = true;
    s.q_error = -e / s.q;
    s.r_error = std::fma(s.r, s.q, -p) / p + e / s.q;
  }
  return s;
}

double bin_recurrence_error(const BinSetup& s, double k) {
  constexpr double U = DBL_EPSILON / 2;
  const double j = k < 0 ? 0 : k > s.n ? s.n : k;
  // ln of a computed term over the exact one: N ln(q / Q) + j ln(r / R), and
  // the sum up to j carries the largest of these, at j = 0 or at j.
  const double first = s.a0 * s.q_error, last = first + j * s.r_error;
  const double coherent = std::fmax(std::fabs(first), std::fabs(last));
  return coherent + 3 * U * std::sqrt(j + 1) + 2 * U;  // and the power function's own
}

BinSetup bin_true_terms(BinSetup s) {
  s.region = BIN_SCALED;
  bool scale_error = false;
  s.scale = checked_power(s.q, s.a0 - s.n, &scale_error);
  return s;
}

BinResult bin_by_region(double n, double p, double x, BinRule degenerate, BinRule scaled,
                        BinRule by_recurrence) {
  if (x < 0) return {0.0, false};  // no count lies below 0
  BinSetup s = bin_setup(n, p);
  double k = std::trunc(x);
  switch (s.region) {
    case BIN_DEGENERATE: return degenerate(s, k);
    case BIN_SCALED: return scaled(s, k);
    default: return bin_recurrence_kept(s, k) ? by_recurrence(s, k) : scaled(bin_true_terms(s), k);
  }
}

double bin_mode(const BinSetup& s) {
  double m = std::floor((s.n + 1) * s.a1);
  return m > s.n ? s.n : m < 0 ? 0 : m;
}
