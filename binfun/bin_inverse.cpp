// bin_inverse.cpp - BIN.G(N,P,p): the smallest x whose distribution function reaches p.
#include <cmath>

#include "binfun/binfun.h"

namespace {

// The partial sums t0 + t(1) + ... + t(k) until one reaches p.  Once the
// terms fall and no longer change the sum, or k has come to n, the sums can
// grow no more: p lies above them all, and the search gives n.
double by_recurrence(const BinSetup& s, double p) {
  double k = 0, t = s.t0, sum = s.t0;
  while (p > sum) {
    if (s.n >= 0 && k >= s.n) return s.n;
    if (k >= BIN_STEP_LIMIT) return k;  // no distribution: the terms need not end
    k = k + 1;
    double next = bin_next_term(s, k, t);
    double grown = next + sum;
    if (s.n >= 0 && grown == sum && std::fabs(next) <= std::fabs(t)) return s.n;
    t = next;
    sum = grown;
  }
  return k;
}

double degenerate(const BinSetup& s, double p) { return p > s.t0 ? s.n : 0; }

// F(k) as BIN.F gives it in the scaled region.
double scaled_distribution(const BinSetup& s, double k) {
  if (k < 1) return s.t0;
  if (k >= s.n) return s.scale;
  return bin_scaled_distribution(s, k);
}

// The terms rise up to the mode and fall beyond it.  Far from the mode a
// walk of one term per step is long (for N near 10^14 a standard deviation
// is some 10^7 terms), so the walk starts where a bisection on the terms
// alone says the answer cannot yet lie: a term is never more than the sum
// it belongs to.

// Halves [lo, hi] down to two neighbours, where at(lo) is false and at(hi)
// true, and gives hi: the first k at which at holds.
template <class Test>
double bisect(double lo, double hi, Test at) {
  while (hi - lo > 1) {
    const double mid = std::floor(lo + (hi - lo) / 2);
    (at(mid) ? hi : lo) = mid;
  }
  return hi;
}

// The lowest k in [0, mode] whose term reaches p, or the mode when none
// does: F(k) >= t(k) >= p there, so the answer is at most k.
double lowest_term_reaching(const BinSetup& s, double p, double mode) {
  const auto reaches = [&](double k) { return bin_term(k, s.n, s.a1, s.q) * s.scale >= p; };
  if (!reaches(mode)) return mode;
  return bisect(0, mode, reaches);  // t(0) < p (p is above t0)
}

// The highest k in [mode, n) whose next term is above 1 - p / scale, or the
// mode when none is: the upper sum from k + 1 is then too large for F(k) to
// reach p, so the answer is above k.
double highest_term_above(const BinSetup& s, double p, double mode) {
  const double rest = 1 - p / s.scale;
  const auto above = [&](double k) { return bin_term(k + 1, s.n, s.a1, s.q) > rest; };
  if (mode + 1 > s.n || !above(mode)) return mode;
  // t(mode + 1) > rest, t(n + 1) = 0: the last k above is one before the first not
  return bisect(mode, s.n, [&](double k) { return !above(k); }) - 1;
}

// The first k in [0, n] whose F reaches p, from a k near it: steps that
// double away from k, then halve, so that a start off by many terms costs
// few evaluations of F.  (Where F is made of subnormal numbers the walk's
// running sum drifts from it by many terms; F(n), the scale, reaches p.)
double first_reaching(const BinSetup& s, double p, double k) {
  const auto reaches = [&](double x) { return scaled_distribution(s, x) >= p; };
  double lo, hi;  // F(lo) < p (lo = -1: below every term), F(hi) >= p
  if (k >= s.n || reaches(k)) {
    hi = std::fmin(k, s.n);
    for (double step = 1;; step *= 2) {
      lo = hi - step;
      if (lo < 0) {
        lo = -1;
        break;
      }
      if (!reaches(lo)) break;
      hi = lo;
    }
  } else {
    lo = k;
    for (double step = 1;; step *= 2) {
      hi = lo + step;
      if (hi >= s.n) {
        hi = s.n;
        break;
      }
      if (reaches(hi)) break;
      lo = hi;
    }
  }
  return bisect(lo, hi, reaches);
}

// From the mode toward p, term by term, with the running sum made afresh
// whenever it has shrunk a thousandfold (so that subtraction loses nothing);
// then the last steps are settled with F itself, so that BIN.G answers
// exactly what BIN.F gives.
double scaled(const BinSetup& s, double p) {
  if (!(p > s.t0)) return 0;  // also a p that does not compare
  // F(n) is the scale (below 1 for a fractional N): a p above it is reached
  // by no partial sum, and the search gives n without walking there.
  if (p > s.scale) return s.n;
  const double mode = bin_mode(s);
  double k = mode;
  // The side of the mode that p lies on: where a term alone decides it, F at
  // the mode (a sum over many terms when N is large) is not needed.
  const double low = lowest_term_reaching(s, p, mode), high = highest_term_above(s, p, mode);
  const bool lower_side = low != mode || (high == mode && p <= scaled_distribution(s, mode));
  if (lower_side) {
    k = low;
    double f = scaled_distribution(s, k);
    double anchor = f, term = bin_term(k, s.n, s.a1, s.q) * s.scale;
    while (k > 0) {
      double below = f - term;  // F(k - 1)
      if (below < anchor / 1024) anchor = below = scaled_distribution(s, k - 1);
      if (below < p) break;
      term = term * (k / ((s.n - k + 1) * s.r));  // t(k - 1)
      k = k - 1;
      f = below;
    }
  } else {
    // Above the mode the sum is 1 minus the upper tail, kept as such.
    k = high;
    double upper = k + 1 <= s.n ? bin_tail_sum(s, k + 1, +1) : 0.0;
    double anchor = upper, term = bin_term(k, s.n, s.a1, s.q);
    while (k < s.n && p > (1 - upper) * s.scale) {
      term = term * ((s.n - k) * s.r / (k + 1));  // t(k + 1) before scaling
      k = k + 1;
      upper = upper - term;
      if (upper < anchor / 1024) anchor = upper = k + 1 <= s.n ? bin_tail_sum(s, k + 1, +1) : 0.0;
    }
  }
  return first_reaching(s, p, k);
}

}  // namespace

BinResult bin_inverse(double n, double p, double prob) {
  if (prob >= 1) return {n, false};  // N itself, nothing computed
  BinSetup s = bin_setup(n, p);
  switch (s.region) {
    case BIN_DEGENERATE: return {degenerate(s, prob), false};
    case BIN_SCALED: return {scaled(s, prob), false};
    default: return {by_recurrence(s, prob), s.power_error};
  }
}
