// bin_deviance.cpp - y ln(y / m) + m - y, the deviance part of a binomial term.
#include <cmath>

#include "binfun/binfun.h"

long double bin_deviance(long double y, long double m, long double d) {
  const long double v = d / (y + m);
  if (std::fabs(v) < 0.5L) {
    // Near m the two parts cancel: the series in v, d v + 2 y (v^3/3 + v^5/5
    // + ...), all of whose terms are small and of one sign.
    long double sum = d * v;
    long double power = 2 * y * v;
    const long double v2 = v * v;
    for (int j = 1; j < 200; ++j) {
      power *= v2;
      const long double next = sum + power / (2 * j + 1);
      if (next == sum) return next;
      sum = next;
    }
    return sum;
  }
  // Far from it: y ln(1 + d / m) - d, both parts of the size of the result.
  return y * std::log1p(d / m) - d;
}
