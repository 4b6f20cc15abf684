// bin_distribution.cpp - BIN.F(N,P,x): the probability of at most x successes.
#include <cmath>

#include "binfun/binfun.h"

namespace {

BinResult by_recurrence(const BinSetup& s, double k) {
  double last = s.n >= 0 && k > s.n ? s.n : k;  // the terms beyond n are 0
  double t = s.t0, sum = s.t0;
  double steps = 0;
  for (double i = 1; i <= last && steps < BIN_STEP_LIMIT; ++i, ++steps) {
    t = bin_next_term(s, i, t);
    if (t == 0) break;  // the sum grows no more
    sum = t + sum;
    if (std::isnan(sum)) break;
  }
  if (s.true_terms && sum > 1) sum = 1;  // a probability, whatever the rounding
  return {sum, s.power_error};
}

BinResult degenerate(const BinSetup& s, double k) {
  if (!(k >= 1)) return {s.t0, false};
  if (s.a1 == 0) return {s.t0, false};
  return {k >= s.n ? s.scale : 0.0, false};
}

// The true sum, whatever the power function made of (1 - P)^N; as for
// BIN.f, a value below the smallest normal double fails the call, and so does
// an N whose sums cannot be counted (BinSetup::counted).
BinResult scaled(const BinSetup& s, double k) {
  if (!s.counted) return {s.t0, true};
  if (k >= s.n) return {s.scale, false};
  const double v = bin_scaled_distribution(s, k >= 1 ? k : 0);
  return {v, v < BIN_SMALLEST_RESULT};
}

}  // namespace

BinResult bin_distribution(double n, double p, double x) {
  return bin_by_region(n, p, x, degenerate, scaled, by_recurrence);
}
