// bin_setup.cpp - the quantities BIN.f, BIN.F and BIN.G share: n, r, t0 and the region.
#include <cerrno>
#include <cfenv>
#include <cfloat>
#include <cmath>

#include "binfun/binfun.h"

namespace {

// Terms of the scaled region are counted in doubles: n must be exact.
constexpr double BIN_LARGEST_N = 9007199254740992.0;  // 2^53

// (1 - P)^N by the power function, and whether it reported an error.
double checked_power(double base, double exponent, bool* error) {
  errno = 0;
  std::feclearexcept(FE_ALL_EXCEPT);
  double value = std::pow(base, exponent);
  *error = errno != 0 ||
           std::fetestexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW | FE_UNDERFLOW) != 0;
  return value;
}

}  // namespace

BinSetup bin_setup(double n, double p) {
  BinSetup s;
  s.a0 = n;
  s.a1 = p;
  s.n = std::trunc(n);
  s.q = 1 - p;
  s.r = s.q != 0 ? p / s.q : HUGE_VAL;  // P = 1: r is infinite
  s.t0 = checked_power(s.q, n, &s.power_error);
  if ((p == 0 || p == 1) && n >= 0 && n < BIN_LARGEST_N) {
    s.region = BIN_DEGENERATE;
    s.power_error = false;  // 1^N and 0^N are exact
    bool scale_error = false;
    s.scale = checked_power(s.q, n - s.n, &scale_error);
  } else if (p > 0 && p < 1 && n >= 0 && n < BIN_LARGEST_N && !(s.t0 >= DBL_MIN)) {
    s.region = BIN_SCALED;
    bool scale_error = false;
    s.scale = checked_power(s.q, n - s.n, &scale_error);  // exponent in [0, 1): no underflow
  }
  return s;
}

BinResult bin_by_region(double n, double p, double x, BinRule degenerate, BinRule scaled,
                        BinRule by_recurrence) {
  BinSetup s = bin_setup(n, p);
  double k = std::trunc(x);
  switch (s.region) {
    case BIN_DEGENERATE: return degenerate(s, k);
    case BIN_SCALED: return scaled(s, k);
    default: return by_recurrence(s, k);
  }
}

double bin_mode(const BinSetup& s) {
  double m = std::floor((s.n + 1) * s.a1);
  return m > s.n ? s.n : m < 0 ? 0 : m;
}
