// bin_stirling_error.cpp - the error of Stirling's formula for n!, for whole n >= 1.
#include <cmath>

#include "binfun/binfun.h"

namespace {
constexpr long double LN_SQRT_2PI = 0.918938533204672741780329736406L;
}

double bin_stirling_error(double n) {
  if (n <= 15) {
    // Small n: directly, in long double, where the cancellation costs nothing.
    long double m = n;
    return static_cast<double>(std::lgamma(m + 1) - (m + 0.5L) * std::log(m) + m - LN_SQRT_2PI);
  }
  // The asymptotic series 1/12n - 1/360n^3 + 1/1260n^5 - 1/1680n^7 + 1/1188n^9;
  // its next term is below 1e-16 of the sum from n = 16 on.
  constexpr double S0 = 1.0 / 12, S1 = 1.0 / 360, S2 = 1.0 / 1260, S3 = 1.0 / 1680,
                   S4 = 1.0 / 1188;
  double nn = n * n;
  return (S0 - (S1 - (S2 - (S3 - S4 / nn) / nn) / nn) / nn) / n;
}
