// bin_inverse.cpp - BIN.G(N,P,p): the smallest x whose distribution function reaches p.
#include <cmath>

#include "binfun/binfun.h"

namespace {

// Where the walk of partial sums stopped: k, and the sums up to k - 1 and k.
struct Walk {
  double k = 0, below = 0, at = 0;
};

// The partial sums t0 + t(1) + ... + t(k) until one reaches p.  Once the
// terms fall and no longer change the sum, or k has come to n, the sums can
// grow no more: p lies above them all, and the search gives n.
Walk by_recurrence(const BinSetup& s, double p) {
  double k = 0, t = s.t0, sum = s.t0, below = 0;
  while (p > sum) {
    if (s.n >= 0 && k >= s.n) return {s.n, below, sum};
    if (k >= BIN_STEP_LIMIT) return {k, below, sum};  // no distribution: the terms need not end
    k = k + 1;
    double next = bin_next_term(s, k, t);
    double grown = next + sum;
    if (s.n >= 0 && grown == sum && std::fabs(next) <= std::fabs(t)) return {s.n, sum, sum};
    t = next;
    below = sum;
    sum = grown;
  }
  return {k, below, sum};
}

// Whether the walk's answer is the true one for a p above 1/2: F(k - 1) < p
// <= F(k) holds of the true sums as well, each of them within the
// recurrence's error bound of its own.  Near 1 that bound can exceed 1 - p:
// the steps' roundings then decide, and the upper tail has to.
bool walk_is_sure(const BinSetup& s, const Walk& w, double p) {
  if (p <= 0.5) return true;
  const double e = bin_recurrence_error(s, w.k);
  return w.at - p > e * w.at && (w.k == 0 || p - w.below > e * w.below);
}

// How near 1 - F(x) must lie to 1 - p for BIN.F's value at x to be p: the
// error bound of a value BIN.F keeps, twice, and the rounding near 1.
constexpr double TIE_WINDOW = 2 * BIN_RECURRENCE_BOUND;
// A term below this changes no value of F near 1 by a bit.
constexpr double TIE_TERM = 0x1p-54;

double degenerate(const BinSetup& s, double p) { return p > s.t0 ? s.n : 0; }

// Halves [lo, hi] down to two neighbours, where at(lo) is false and at(hi)
// true, and gives hi: the first k at which at holds.
template <class Test>
double bisect(double lo, double hi, Test at) {
  while (hi - lo > 1) {
    const double mid = std::floor(lo + (hi - lo) / 2);
    if (mid <= lo || mid >= hi) break;  // neighbours among doubles beyond 2^53
    (at(mid) ? hi : lo) = mid;
  }
  return hi;
}

// The first k in [0, n] where F, as BIN.F gives it, reaches p: so that
// F(G - 1) < p <= F(G) holds of the values the caller sees.  The search
// starts from the Cornish-Fisher approximation (the normal quantile with the
// skewness term), steps away from it by doubling steps until p is bracketed,
// and halves the bracket: a start off by d terms costs about 2 log2(d)
// evaluations of F, each of which costs the same at any N.
double by_distribution(const BinSetup& s, double p) {
  const auto F = [&](double k) { return bin_distribution(s.a0, s.a1, k).value; };
  // For p above 1/2 and a whole N, F(k) >= p as 1 - F(k) <= 1 - p (exact
  // there), from the upper tail itself: F's own value near 1 keeps only the
  // bits of 1, too few where 1 - p is a few of them.
  const bool upper = p > 0.5 && s.scale == 1;
  const double rest = 1 - p;
  double missed = -1, missed_tail = 0;  // the last k not reached, and its upper tail
  const auto reaches = [&](double k) {
    if (!upper) return F(k) >= p;
    const double tail = bin_upper_tail(s, k);
    if (tail <= rest) return true;
    missed = k;
    missed_tail = tail;
    return false;
  };
  if (upper ? reaches(0) : !(p > F(0))) return 0;  // also a p that does not compare
  // F(n) is the scale (below 1 for a fractional N): a p above it is reached
  // by no partial sum, and the search gives n.
  if (!reaches(s.n)) return s.n;
  // (F is scale times the distribution of n trials: for a fractional N the
  // start is where that distribution reaches p / scale.)
  const double z = bin_normal_quantile(p / s.scale), sd = std::sqrt(s.n * s.a1 * s.q);
  double start = std::floor(s.n * s.a1 + sd * z + (s.q - s.a1) * (z * z - 1) / 6 - 0.5);
  start = start < 0 ? 0 : start > s.n ? s.n : start;
  double lo, hi;  // F(lo) < p (lo = 0 is known to be), F(hi) >= p
  if (reaches(start)) {
    hi = start;
    for (double step = 1;; step *= 2) {
      lo = hi - step;
      if (lo <= 0) {
        lo = 0;
        break;
      }
      if (!reaches(lo)) break;
      hi = lo;
    }
  } else {
    lo = start;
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
  const double g = bisect(lo, hi, reaches);
  // A p that is BIN.F's own value at x, where BIN.F first takes that value,
  // gives x back, though the true F(x) may lie just below it (a tie within
  // F's rounding).  BIN.F is looked at only where the true 1 - F(x) is that
  // near to 1 - p, and where the term at x is not below F's last bit: where F
  // keeps one value over many x, the truth decides.
  if (!upper || g <= 0) return g;
  const double tail = missed == g - 1 ? missed_tail : bin_upper_tail(s, g - 1);
  if (tail - rest > TIE_WINDOW || bin_term(g - 1, s.n, s.a1) < TIE_TERM) return g;
  if (F(g - 1) == p && (g == 1 || F(g - 2) < p)) return g - 1;
  return g;
}

}  // namespace

BinResult bin_inverse(double n, double p, double prob) {
  if (prob >= 1) return {n, false};  // N itself, nothing computed
  BinSetup s = bin_setup(n, p);
  switch (s.region) {
    case BIN_DEGENERATE: return {degenerate(s, prob), false};
    case BIN_SCALED:
      if (!s.counted) return {0.0, true};  // no sums to search (BinSetup::counted)
      return {by_distribution(s, prob), false};
    default: {
      // The recurrence's answer where its sums up to it are kept by BIN.F
      // (the error bound only grows with k: where t0 is already off, the
      // walk is not even begun) and where they decide it surely.
      if (bin_recurrence_kept(s, 0)) {
        const Walk w = by_recurrence(s, prob);
        if (!s.true_terms || (bin_recurrence_kept(s, w.k) && walk_is_sure(s, w, prob)))
          return {w.k, s.power_error};
      }
      return {by_distribution(bin_true_terms(s), prob), false};
    }
  }
}
