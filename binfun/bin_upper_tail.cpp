// bin_upper_tail.cpp - 1 - F(k), the probability of more than k successes, in its own right.
#include "binfun/binfun.h"

double bin_upper_tail(const BinSetup& s, double k) {
  if (!(k < s.n)) return 0;
  if (k < 0) return 1;
  // Beyond the mode, the terms above k summed outward: the tail keeps its own
  // bits where 1 - F(k) would keep only those of 1.  At or below the mode it
  // holds the terms around the mode (some 1/sqrt(N) at least), which 1 - F(k)
  // gives well.
  if (k + 1 > bin_mode(s)) return bin_tail_sum(s, k + 1, +1);
  return 1 - bin_scaled_distribution(s, k);
}
