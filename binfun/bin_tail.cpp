// bin_tail.cpp - sums of binomial terms outward from the mode, for the scaled region.
//
// From a starting term the sum walks away from the mode, where every term is
// smaller than the one before by the ratio of neighbours, and that ratio
// falls further with every step.  So once the current term times
// ratio / (1 - ratio) is below 2^-60 of the sum, all the terms still to come
// cannot change it, and the walk ends.  Neighbours come from the ratio; every
// 32nd term is computed afresh so that rounding cannot build up.
#include <cmath>

#include "binfun/binfun.h"

namespace {

constexpr int REANCHOR_STEPS = 32;
constexpr double NEGLIGIBLE = 0x1p-60;

// A sum with compensation for the low-order bits that each addition drops.
struct CompensatedSum {
  double sum = 0, carry = 0;
  void add(double v) {
    double t = sum + v;
    carry += std::fabs(sum) >= std::fabs(v) ? (sum - t) + v : (v - t) + sum;
    sum = t;
  }
  double value() const { return sum + carry; }
};

}  // namespace

double bin_tail_sum(const BinSetup& s, double start, int dir) {
  double j = start;
  double term = bin_term(j, s.n, s.a1, s.q);
  CompensatedSum sum;
  for (long long steps = 1;; ++steps) {
    sum.add(term);
    double next = j + dir;
    if (term == 0 || next < 0 || next > s.n) break;
    double ratio = dir < 0 ? j / ((s.n - j + 1) * s.r) : (s.n - j) * s.r / (j + 1);
    double next_term = steps % REANCHOR_STEPS == 0 ? bin_term(next, s.n, s.a1, s.q) : term * ratio;
    if (ratio < 1 && next_term < sum.value() * (1 - ratio) * NEGLIGIBLE) {
      sum.add(next_term);
      break;
    }
    j = next;
    term = next_term;
  }
  return sum.value();
}

double bin_scaled_distribution(const BinSetup& s, double k) {
  double mode = bin_mode(s);
  if (k <= mode) return bin_tail_sum(s, k, -1) * s.scale;
  return (1 - bin_tail_sum(s, k + 1, +1)) * s.scale;
}
