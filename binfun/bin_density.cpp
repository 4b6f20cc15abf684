// bin_density.cpp - BIN.f(N,P,x): the probability of exactly x successes.
#include <cfloat>
#include <cmath>

#include "binfun/binfun.h"

namespace {

BinResult by_recurrence(const BinSetup& s, double k) {
  if (s.n >= 0 && k > s.n) return {0.0, s.power_error};  // beyond n every term is 0
  double t = s.t0;
  double steps = 0;
  for (double i = 1; i <= k && steps < BIN_STEP_LIMIT; ++i, ++steps) {
    t = bin_next_term(s, i, t);
    if (t == 0 || std::isnan(t)) break;  // it stays so
  }
  if (s.true_terms && t > 1) t = 1;  // a probability, whatever the rounding
  return {t, s.power_error};
}

BinResult degenerate(const BinSetup& s, double k) {
  if (!(k >= 1)) return {s.t0, false};
  if (s.a1 == 1 && k == s.n) return {s.scale, false};
  return {0.0, false};
}

// The true term.  Where t0 underflows, the power function has failed: the
// call fails with it when the term is itself below the normal range (and x
// below 1 asks for t0 itself).
BinResult scaled(const BinSetup& s, double k) {
  const bool t0_lost = !(s.t0 >= DBL_MIN);
  if (!(k >= 1) && t0_lost) return {s.t0, true};
  if (k > s.n) return {0.0, false};
  double v = std::fmin(bin_term(k >= 1 ? k : 0, s.n, s.a1) * s.scale, 1.0);
  return {v, t0_lost && v < DBL_MIN};
}

}  // namespace

BinResult bin_density(double n, double p, double x) {
  return bin_by_region(n, p, x, degenerate, scaled, by_recurrence);
}
