// bin_deviance.cpp - x ln(x / np) + np - x, the deviance part of a binomial term.
#include <cmath>

#include "binfun/binfun.h"

double bin_deviance(double x, double np) {
  double d = x - np;
  if (std::fabs(d) < 0.1 * (x + np)) {
    // Near np the two parts cancel: the series in v = d / (x + np),
    // d v + 2 x (v^3/3 + v^5/5 + ...), all of whose terms are small.
    double v = d / (x + np);
    double sum = d * v;
    double power = 2 * x * v;
    double v2 = v * v;
    for (int j = 1; j < 1000; ++j) {
      power *= v2;
      double next = sum + power / (2 * j + 1);
      if (next == sum) return next;
      sum = next;
    }
    return sum;
  }
  return x * std::log(x / np) + np - x;
}
