// bin_normal_quantile.cpp - z with Phi(z) = p, for a search to start from.
#include <cmath>

#include "binfun/binfun.h"

double bin_normal_quantile(double p) {
  if (!(p > 0)) return -40;
  if (!(p < 1)) return 40;
  // Above 1/2 by the upper tail, 1 - p exact: Phi near 1 keeps only the bits
  // of 1, and a search started there would start far from its answer.
  if (p > 0.5) return -bin_normal_quantile(1 - p);
  // Phi(z) = erfc(-z / sqrt 2) / 2 rises with z: halve [-40, 40] (Phi(-40) is
  // below every double) down to a width of 1e-9.
  double lo = -40, hi = 40;
  while (hi - lo > 1e-9) {
    const double mid = (lo + hi) / 2;
    (0.5 * std::erfc(-mid / std::sqrt(2.0)) < p ? lo : hi) = mid;
  }
  return (lo + hi) / 2;
}
