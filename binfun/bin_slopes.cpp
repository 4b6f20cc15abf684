// bin_slopes.cpp - the slopes of ln t(x), the terms as a function of a real x.
//
// ln t(x) = ln Gamma(n + 1) - ln Gamma(x + 1) - ln Gamma(n - x + 1) + x ln P +
// (n - x) ln Q, so its derivatives are those of the digamma function psi:
// g1 = psi(n - x + 1) - psi(x + 1) + ln(P / Q), g2 = -psi'(x + 1) -
// psi'(n - x + 1), g3 = psi''(n - x + 1) - psi''(x + 1).  Each psi comes from
// its asymptotic series at y >= 16 (below, the recurrence psi(y) = psi(y + 1)
// - 1/y and its derivatives carry it up).
#include <cmath>

#include "binfun/binfun.h"

namespace {

struct Psi {
  double psi = 0, psi1 = 0, psi2 = 0;
};

Psi digamma_and_derivatives(double y) {
  Psi shift;
  while (y < 16) {
    shift.psi -= 1 / y;
    shift.psi1 += 1 / (y * y);
    shift.psi2 -= 2 / (y * y * y);
    y += 1;
  }
  const double w = 1 / (y * y);
  Psi v;
  v.psi = std::log(y) - 0.5 / y - w * (1.0 / 12 - w * (1.0 / 120 - w * (1.0 / 252 - w / 240)));
  v.psi1 = 1 / y + w * (0.5 + (1.0 / 6 - w * (1.0 / 30 - w / 42)) / y);
  v.psi2 = -w * (1 + 1 / y + w * (0.5 - w / 6));
  v.psi += shift.psi;
  v.psi1 += shift.psi1;
  v.psi2 += shift.psi2;
  return v;
}

}  // namespace

BinSlopes bin_slopes(const BinSetup& s, double x) {
  const Psi a = digamma_and_derivatives(x + 1), b = digamma_and_derivatives(s.n - x + 1);
  const double log_odds = std::log(s.a1) - std::log1p(-s.a1);  // ln(P / Q), Q exact
  return {b.psi - a.psi + log_odds, -a.psi1 - b.psi1, b.psi2 - a.psi2};
}
