// bin_tail.cpp - sums of binomial terms outward from the mode, for the scaled region.
//
// From a starting term the sum walks away from the mode, where every term is
// smaller than the one before by the ratio of neighbours, and that ratio
// falls further with every step.  So once the current term times
// ratio / (1 - ratio) is below 2^-60 of the sum, all the terms still to come
// cannot change it, and the walk ends.  Neighbours come from the ratio; every
// 32nd term is computed afresh so that rounding cannot build up.  A tail of
// more than WALK_LIMIT terms is integrated instead (bin_tail_integral.cpp).
#include <cfloat>
#include <cmath>

#include "binfun/binfun.h"

namespace {

constexpr int REANCHOR_STEPS = 32;
constexpr double NEGLIGIBLE = 0x1p-60;

// A sum with compensation for the low-order bits that each addition drops.
struct CompensatedSum {
  long double sum = 0, carry = 0;
  void add(long double v) {
    long double t = sum + v;
    carry += std::fabs(sum) >= std::fabs(v) ? (sum - t) + v : (v - t) + sum;
    sum = t;
  }
  long double value() const { return sum + carry; }
};

// Up to this many terms a tail is walked; beyond, it is integrated.
constexpr double WALK_LIMIT = 2000;

// About how many terms the walk from start takes: while the ratio of
// neighbours stays near its value at start, 42 / -ln(ratio) terms fall by
// 2^-60; near the mode the terms fall like a normal density, within 10 sd.
double walk_length(const BinSetup& s, double start, int dir) {
  const double ratio =
      dir < 0 ? start / ((s.n - start + 1) * s.r) : (s.n - start) * s.r / (start + 1);
  const double sd = std::sqrt(s.n * s.a1 * s.q);
  const double geometric = ratio < 1 ? 42 / -std::log(ratio) : HUGE_VAL;
  const double normal = 10 * sd + 10;
  return geometric < normal ? geometric : normal;
}

// A sum this small is below the doubles' normal range, whatever its digits.
constexpr long double BELOW_RANGE = DBL_MIN / 4;

// How much larger than its first term the sum from start can be: 1 / (1 -
// ratio) for the ratio of neighbours at start, which only falls further
// away from the mode; without a fall (at the mode), the number of terms.
long double tail_bound(const BinSetup& s, double start, int dir) {
  const double ratio =
      dir < 0 ? start / ((s.n - start + 1) * s.r) : (s.n - start) * s.r / (start + 1);
  if (ratio < 1) return 1 / (1 - static_cast<long double>(ratio));
  return static_cast<long double>(s.n) + 1;
}

}  // namespace

double bin_tail_sum(const BinSetup& s, double start, int dir) {
  // For P above 1/2 the same terms counted by failures, in a Q below 1/2:
  // where x is near a large n, n - x is small and carries its fractions.
  if (s.a1 > 0.5) {
    BinSetup m = s;
    m.a1 = 1 - s.a1;  // exact
    m.q = s.a1;
    m.r = m.a1 / m.q;
    return bin_tail_sum(m, s.n - start, -dir);
  }
  // The terms fall from start on at least by the ratio at start: a sum below
  // the doubles' range by that bound is not summed (it would be walked or
  // integrated over all its length in long double, which holds it).  Pays in
  // bench/bench_binfun's BIN.F(1e12,0.5,499980000000) and
  // BIN.F(1e9,0.7,699420344): some 0.7 us instead of 90.
  const long double first = bin_term_long(start, 0, s.n, s.a1);
  if (first * tail_bound(s, start, dir) < BELOW_RANGE) return static_cast<double>(first);
  const double length = walk_length(s, start, dir);
  const double room = dir < 0 ? start : s.n - start;  // terms up to the end of the support
  if (length > WALK_LIMIT && room > 2 * length) return bin_tail_integral(s, start, dir);
  // The steps in long double, with r = P / Q from the exact Q: so that the
  // ratio's rounding does not build up over the REANCHOR_STEPS between fresh terms.
  const long double r = s.a1 / (1.0L - s.a1);
  double j = start;
  long double term = first;
  CompensatedSum sum;
  for (long long steps = 1;; ++steps) {
    sum.add(term);
    double next = j + dir;
    if (term == 0 || next < 0 || next > s.n) break;
    const long double ratio = dir < 0 ? j / ((s.n - j + 1) * r) : (s.n - j) * r / (j + 1);
    const long double next_term =
        steps % REANCHOR_STEPS == 0 ? bin_term_long(next, 0, s.n, s.a1) : term * ratio;
    if (ratio < 1 && next_term < sum.value() * (1 - ratio) * NEGLIGIBLE) {
      sum.add(next_term);
      break;
    }
    j = next;
    term = next_term;
  }
  return static_cast<double>(sum.value());
}

double bin_scaled_distribution(const BinSetup& s, double k) {
  // P = 1/2 and n = 2k + 1: the terms up to k and beyond it are mirror
  // images, so F(k) is 1/2 exactly, which no sum would give to the last bit.
  if (s.a1 == 0.5 && s.n - 2 * k == 1) return 0.5 * s.scale;  // exact also near 2^53
  double mode = bin_mode(s);
  double v = k <= mode ? bin_tail_sum(s, k, -1) : 1 - bin_tail_sum(s, k + 1, +1);
  return (v < 0 ? 0 : v > 1 ? 1 : v) * s.scale;
}
