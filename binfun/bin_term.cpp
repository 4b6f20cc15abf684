// bin_term.cpp - one binomial probability without (1 - P)^n: the saddle-point form.
//
// C(n,x) P^x Q^(n-x) = exp(E(n) - E(x) - E(n-x) - D(x, nP) - D(n-x, nQ))
//                      / sqrt(2 pi x (n - x) / n),
// with E the error of Stirling's formula and D the deviance; every part is
// small near the mode, so the term keeps its full accuracy where (1 - P)^n
// itself would underflow.
#include <cmath>

#include "binfun/binfun.h"

namespace {
constexpr double LN_2PI = 1.837877066409345483560659472811;
}

double bin_term(double x, double n, double p, double q) {
  if (x < 0 || x > n) return 0;
  if (x == 0) {
    if (n == 0) return 1;
    return std::exp(p < 0.1 ? -bin_deviance(n, n * q) - n * p : n * std::log(q));
  }
  if (x == n) return std::exp(q < 0.1 ? -bin_deviance(n, n * p) - n * q : n * std::log(p));
  // nP and nQ = n - nP as pairs of doubles (the low part from an FMA and an
  // exact subtraction), and the deviance corrected to first order in the low
  // parts: far from the mode, where D changes fast with its mean, the last
  // bit of a rounded nP or 1 - P would otherwise cost up to 1e-12.
  double np = n * p, np_low = std::fma(n, p, -np);
  double nq = n - np, nq_low = (-np - (nq - n)) - np_low;
  double dx = bin_deviance(x, np) + (1 - x / np) * np_low;
  double dy = bin_deviance(n - x, nq) + (1 - (n - x) / nq) * nq_low;
  double lc = bin_stirling_error(n) - bin_stirling_error(x) - bin_stirling_error(n - x) - dx - dy;
  double lf = LN_2PI + std::log(x) + std::log1p(-x / n);
  return std::exp(lc - 0.5 * lf);
}
