// bin_tail_integral.cpp - a long tail of terms as the integral of the terms.
//
// Where a tail holds many terms, each differs little from the next, and the
// Euler-Maclaurin formula gives the sum from start on, away from the mode, as
//   integral from start + t(start)/2 - dir (t'/12 - t'''/720 + t^(5)/30240),
// the derivatives at start (at the far end the terms have vanished).  With
// 1 - (neighbour ratio) below 0.02 or more than 200 terms to a standard
// deviation, as here, the next correction is below 1e-17 of the sum.  The
// integral is taken in panels of Gauss-Legendre's 8 points, each panel as wide
// as ln t falls by about 1.5 across it, until the rest is below 2^-60 of the
// sum: some 30 panels, whatever N.
#include <cmath>

#include "binfun/binfun.h"

namespace {

constexpr double NODE[4] = {0.18343464249564980494, 0.52553240991632898582, 0.79666647741362673959,
                            0.96028985649753623168};
constexpr double WEIGHT[4] = {0.36268378337836198297, 0.31370664587788728734,
                              0.22238103445337447054, 0.10122853629037625915};
constexpr double NEGLIGIBLE = 0x1p-60;
constexpr int MOST_PANELS = 10000;

// The integral over [start + a, start + b] (or [b, a]).
// In long double, as the terms are: a tail near the smallest normal double
// would lose its low bits in the doubles' subnormal range.
long double panel(const BinSetup& s, double start, double a, double b) {
  const double mid = (a + b) / 2, half = std::fabs(b - a) / 2;
  long double sum = 0;
  for (int i = 0; i < 4; ++i)
    sum += WEIGHT[i] * (bin_term_long(start, mid - half * NODE[i], s.n, s.a1) +
                        bin_term_long(start, mid + half * NODE[i], s.n, s.a1));
  return sum * half;
}

}  // namespace

double bin_tail_integral(const BinSetup& s, double start, int dir) {
  // Positions are offsets u from start: x = start + u keeps its fraction.
  const double end = dir < 0 ? -start : s.n - start;
  long double integral = 0;
  double u = 0;
  for (int panels = 0; panels < MOST_PANELS; ++panels) {
    const BinSlopes g = bin_slopes(s, start + u);
    const double width = 1.5 / std::sqrt(g.g1 * g.g1 + std::fabs(g.g2));
    double next = u + dir * width;
    const bool last = dir < 0 ? next <= end : next >= end;
    if (last) next = end;
    integral += panel(s, start, u, next);
    if (last || bin_term_long(start, next, s.n, s.a1) * 10 * width <= integral * NEGLIGIBLE) break;
    u = next;
  }
  const BinSlopes g = bin_slopes(s, start);
  const long double t = bin_term_long(start, 0, s.n, s.a1);
  const double g1 = g.g1, g2 = g.g2, g1_2 = g1 * g1;
  const double d1 = g1, d3 = g1 * g1_2 + 3 * g1 * g2 + g.g3,
               d5 = g1_2 * g1_2 * g1 + 10 * g1_2 * g1 * g2 + 15 * g1 * g2 * g2;
  return static_cast<double>(integral + t / 2 - dir * t * (d1 / 12 - d3 / 720 + d5 / 30240));
}
