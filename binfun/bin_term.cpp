// bin_term.cpp - one binomial probability without (1 - P)^n: the saddle-point form.
//
// C(n,x) P^x Q^(n-x) = exp(E(n) - E(x) - E(n-x) - D(x, nP) - D(n-x, nQ))
//                      / sqrt(2 pi x (n - x) / n),
// with E the error of Stirling's formula and D the deviance; every part is
// small near the mode, so the term keeps its full accuracy where (1 - P)^n
// itself would underflow.  Q is 1 - P exactly (never the rounded 1 - P), and
// both deviances take the one difference x - nP, computed from nP (or nQ,
// whichever is the smaller) as a pair of doubles: D(n-x, nQ) has nP - x.  The formula holds for a
// real x as well (the terms as a function of x, which the sums integrate);
// x is then base + offset, so that a fraction of x is kept where x is large.
// The term is given in long double, whose range reaches far below the
// doubles': a sum of terms near the smallest normal double keeps every bit.
#include <cmath>

#include "binfun/binfun.h"

namespace {
constexpr long double LN_2PI = 1.837877066409345483560659472811L;
}

long double bin_term_long(double base, double offset, double n, double p) {
  const double x = base + offset;
  if (x < 0 || x > n) return 0;
  if (x == 0) return n == 0 ? 1 : std::exp(n * std::log1p(-static_cast<long double>(p)));
  if (x == n) return std::exp(n * std::log(static_cast<long double>(p)));
  // The mean on the side of the smaller of P and Q (Q = 1 - P is exact for
  // P >= 1/2) as a pair of doubles, and the count on that side less it; the
  // other side's mean is n minus it, where nothing cancels.
  const bool low = p <= 0.5;
  const double side_p = low ? p : 1 - p, side_base = low ? base : n - base;
  const long double side_offset = low ? offset : -offset;
  const double m = n * side_p, m_low = std::fma(n, side_p, -m);
  const long double d = (static_cast<long double>(side_base) - m) + side_offset - m_low;
  const long double mean = static_cast<long double>(m) + m_low;
  const long double side_x = side_base + side_offset;
  const long double rest = (static_cast<long double>(n) - side_base) - side_offset;
  const long double dx = bin_deviance(side_x, mean, d);
  const long double dy = bin_deviance(rest, static_cast<long double>(n) - mean, -d);
  const long double lc = static_cast<long double>(bin_stirling_error(n)) -
                         bin_stirling_error(static_cast<double>(side_x)) -
                         bin_stirling_error(static_cast<double>(rest)) - dx - dy;
  // ln(x (n - x) / n) from the smaller of x and n - x, without rounding x / n near 1
  const long double small = side_x <= rest ? side_x : rest;
  const long double lf = LN_2PI + std::log(small) + std::log1p(-small / n);
  return std::exp(lc - 0.5L * lf);
}
