// bin_density.cpp - BIN.f(N,P,x): the probability of exactly x successes.
#include <cmath>

#include "binfun/binfun.h"

namespace {

BinResult scaled(const BinSetup& s, double k);

BinResult by_recurrence(const BinSetup& s, double k) {
  if (s.n >= 0 && k > s.n) return {0.0, s.power_error};  // beyond n every term is 0
  double t = s.t0;
  double steps = 0;
  for (double i = 1; i <= k && steps < BIN_STEP_LIMIT; ++i, ++steps) {
    t = bin_next_term(s, i, t);
    if (t == 0 || std::isnan(t)) break;  // it stays so
  }
  // A term the steps took near or below the smallest normal double has lost
  // bits there: the true term decides whether it is given at all.
  if (s.true_terms && t < 2 * BIN_SMALLEST_RESULT) return scaled(bin_true_terms(s), k);
  if (s.true_terms && t > 1) t = 1;  // a probability, whatever the rounding
  return {t, s.power_error};
}

BinResult degenerate(const BinSetup& s, double k) {
  if (!(k >= 1)) return {s.t0, false};
  if (s.a1 == 1 && k == s.n) return {s.scale, false};
  return {0.0, false};
}

// The true term (x below 1 asks for the term of 0 successes, t0 itself),
// whatever the power function made of (1 - P)^N; a term below the smallest
// normal double fails the call.
BinResult scaled(const BinSetup& s, double k) {
  if (k > s.n) return {0.0, false};
  const double v = std::fmin(bin_term(k >= 1 ? k : 0, s.n, s.a1) * s.scale, 1.0);
  return {v, v < BIN_SMALLEST_RESULT};
}

}  // namespace

BinResult bin_density(double n, double p, double x) {
  return bin_by_region(n, p, x, degenerate, scaled, by_recurrence);
}
