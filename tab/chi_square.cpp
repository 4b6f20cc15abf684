// chi_square.cpp - the chi-square distribution function and ln Gamma, for the P value
// of the frequency table's chi-square line.
//
// F(x; df) is the regularised lower incomplete gamma function P(df/2, x/2),
// summed by its power series.  The argument-error messages are the table the
// distribution routines share; they go to standard output as they stand.
// tab's own calls print entries 1 and 4 only; the table stays whole because
// report_distribution_error offers every entry.
#include <cmath>
#include <cstdio>

#include "tab/tab.h"

namespace {

const char* const DISTRIBUTION_MESSAGES[7] = {
    "It must be 2.0E-307<p<=1-1.0E-15.\n",
    "The degrees of freedom must be positive.\n",
    "It must be 1.0E-6<=p<=1-1.0E-6.\n",
    "The parameters of beta distribution must be positive.\n",
    "It must be 1.0E-15<=rel_error<0.5.\n",
    "It must be 2<=s_digits<=14.\n",
    "The degrees of freedom must be >=0.5.\n",
};

constexpr double REL_ERROR_LOW = 1e-15;
constexpr double REL_ERROR_HIGH = 0.5;
constexpr double EXP_UNDERFLOW = -709.78271282;
constexpr double FIRST_PREVIOUS = 2.0;  // forces one step of the series

constexpr double SHIFT_TARGET = 12.0;
constexpr double ASYMPTOTIC_FROM = 1000.0;
constexpr double LN_SQRT_2PI = 0.9189385332046727;
constexpr double C0 = 0.279195317918525, C1 = 0.4917317610505968, C2 = 0.06929105992918887;
constexpr double D0 = 3.350343815022304, D1 = 6.012459259764103;
constexpr double A1 = 0.08333333333333333, A2 = -0.002777777777777778,
                 A3 = 0.0007936507936507937;

}  // namespace

void report_distribution_error(int entry) {
  if (entry < 0 || entry >= 7) return;
  std::fputs(DISTRIBUTION_MESSAGES[entry], stdout);
  std::fflush(stdout);
}

double log_gamma(double x) {
  double c = 0;
  if (x < SHIFT_TARGET) {
    double p = x;
    x = x + 1;
    while (x < SHIFT_TARGET) {
      p = p * x;
      x = x + 1;
    }
    c = -std::log(p);
  }
  double base = (x - 0.5) * std::log(x) - x + LN_SQRT_2PI;
  double r = 1 / (x * x);
  if (x < ASYMPTOTIC_FROM)
    return ((r * C2 + C1) * r + C0) / ((D1 + r) * r + D0) / x + c + base;
  return ((A3 / (x * x) + A2) / (x * x) + A1) / x + base;
}

double chi_square_cdf(double x, double df, double rel_error) {
  if (!(df > 0)) {
    report_distribution_error(1);
    return MISSING_VALUE;
  }
  if (!(rel_error >= REL_ERROR_LOW && rel_error < REL_ERROR_HIGH)) {
    report_distribution_error(4);
    return MISSING_VALUE;
  }
  if (!(x > 0)) return 0;
  if (std::isinf(x)) return 1;  // the series would meet inf - inf
  const double y = x * 0.5;
  const double a = df * 0.5;
  const double t = a * std::log(y) - log_gamma(a + 1) - y;
  const double e = t < EXP_UNDERFLOW ? 0 : std::exp(t);
  // The factor y^a e^-y / Gamma(a+1) is below the double range: far below
  // the mean the lower tail is 0, far above it the distribution is 1.
  if (e == 0) return y > a ? 1 : 0;
  double sum = 1, term = 1, previous = FIRST_PREVIOUS, n = a + 1;
  while (std::fabs(previous / sum - 1) > rel_error) {
    previous = sum;
    term = term * y / n;
    sum = sum + term;
    n = n + 1;
  }
  const double f = sum * e;
  return f > 1 ? 1 : f;
}
