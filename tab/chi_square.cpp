// chi_square.cpp - the chi-square distribution function and ln Gamma, for the P value
// of the frequency table's chi-square line.
//
// F(x; df) is the regularised lower incomplete gamma function P(df/2, x/2),
// summed by its power series.  The argument-error messages are the table the
// distribution routines share; they go to standard output as they stand.
// tab's own calls print entries 1 and 4 only; the table stays whole because
// report_distribution_error offers every entry.
//
// chi_square_upper_tail computes Q(df/2, x/2) = 1 - F itself, for the P of
// the structured tables, where 1 - F from the series is no better than the
// series' stopping error: the series for P when x/2 lies below df/2 + 1
// (Q is then not small), else the continued fraction for Q; the factor
// y^a e^-y / Gamma(a) is formed from the deviance a (lambda - 1 - ln lambda)
// and the Stirling remainder, so that it keeps its relative accuracy out to
// the end of the double range.
#include <cfloat>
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

namespace {

constexpr double UPPER_EPSILON = 1e-16;     // the series and the fraction stop there
constexpr int UPPER_STEPS = 1000000;        // bound on either loop
constexpr double UPPER_UNDERFLOW = -746.0;  // exp of less is 0 in doubles
constexpr double LN_SQRT_2PI_FULL = 0.91893853320467274178;

// ln Gamma(a) - ((a - 0.5) ln a - a + ln sqrt(2 pi)): the series for large
// a, else from lgamma (the terms are then small, so no digits are lost).
double stirling_remainder(double a) {
  if (a < 15.0) return std::lgamma(a) - ((a - 0.5) * std::log(a) - a + LN_SQRT_2PI_FULL);
  const double r = 1.0 / (a * a);
  return (1.0 / 12 - r * (1.0 / 360 - r * (1.0 / 1260 - r * (1.0 / 1680 - r / 1188)))) / a;
}

// a (lambda - 1 - ln lambda) with lambda = y / a, that is y - a - a ln(y / a),
// without the cancellation of its terms when y is near a.
double gamma_deviance(double a, double y) {
  const double d = y - a;
  const double u = d / a;
  if (std::fabs(u) >= 0.25) return d - a * std::log1p(u);
  // a (u^2/2 - u^3/3 + u^4/4 - ...)
  double sum = 0, power = u * u, k = 2;
  for (int i = 0; i < 200; ++i, k += 1, power *= -u) {
    const double term = power / k;
    sum += term;
    if (std::fabs(term) <= UPPER_EPSILON * std::fabs(sum)) break;
  }
  return a * sum;
}

// ln(y^a e^-y / Gamma(a)).
double log_gamma_density_factor(double a, double y) {
  return -gamma_deviance(a, y) + 0.5 * std::log(a) - LN_SQRT_2PI_FULL - stirling_remainder(a);
}

// P(a, y) = factor / a * (1 + y/(a+1) + y^2/((a+1)(a+2)) + ...).
double lower_by_series(double a, double y, double factor) {
  double sum = 1, term = 1, n = a;
  for (int i = 0; i < UPPER_STEPS; ++i) {
    n += 1;
    term *= y / n;
    sum += term;
    if (term <= UPPER_EPSILON * sum) break;
  }
  return factor / a * sum;
}

// Q(a, y) = factor * 1/(y+1-a- 1(1-a)/(y+3-a- 2(2-a)/(y+5-a- ...))), by the
// modified Lentz method.
double upper_by_fraction(double a, double y, double factor) {
  constexpr double tiny = DBL_MIN / DBL_EPSILON;
  double b = y + 1 - a;
  double c = 1 / tiny;
  double d = 1 / b;
  double h = d;
  for (int i = 1; i < UPPER_STEPS; ++i) {
    const double an = -i * (i - a);
    b += 2;
    d = an * d + b;
    if (std::fabs(d) < tiny) d = tiny;
    c = b + an / c;
    if (std::fabs(c) < tiny) c = tiny;
    d = 1 / d;
    const double step = d * c;
    h *= step;
    if (std::fabs(step - 1) <= UPPER_EPSILON) break;
  }
  return factor * h;
}

}  // namespace

double chi_square_upper_tail(double x, double df) {
  if (!(df > 0)) {
    report_distribution_error(1);
    return MISSING_VALUE;
  }
  if (!(x > 0)) return 1;
  if (std::isinf(x)) return 0;
  const double a = df * 0.5, y = x * 0.5;
  const double t = log_gamma_density_factor(a, y);
  if (y < a + 1) {
    const double factor = t < UPPER_UNDERFLOW ? 0 : std::exp(t);
    return 1 - lower_by_series(a, y, factor);
  }
  if (t < UPPER_UNDERFLOW) return 0;
  return upper_by_fraction(a, y, std::exp(t));
}
