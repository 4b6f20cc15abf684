// test_binfun.cpp - the binomial functions and the call sequence, in this process.
//
// The table of reference values (tests/fixtures/binfun/) covers every regime
// of N and P, made once in 50-digit arithmetic by the script beside it.
// Exact reference values come from 50-digit arithmetic (mpmath: the binomial
// coefficient times the powers of the double P as given, sums term by term).
// Sweeps are checked against ln Gamma in long double: for n up to 20000 the
// three lgammal values carry an absolute error below 1e-14, so the reference
// terms are good to far better than the 1e-12 asked of the functions.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "binfun/binfun.h"
#include "hostsim/hostsim.h"
#include "protocol/arena.h"
#include "protocol/protocol.h"
#include "tests/support/test_support.h"

namespace {

// ---- References -----------------------------------------------------------------

long double log_term(double n, double p, double k) {
  long double N = n, K = k, P = p;
  return std::lgamma(N + 1) - std::lgamma(K + 1) - std::lgamma(N - K + 1) + K * std::log(P) +
         (N - K) * std::log1p(-P);
}
long double term_reference(double n, double p, double k) { return std::exp(log_term(n, p, k)); }
long double distribution_reference(double n, double p, double k) {
  long double sum = 0;
  for (double j = 0; j <= k; ++j) sum += term_reference(n, p, j);
  return sum;
}

// The recurrence as it stands, for the region where (1 - P)^N is normal.
double recurrence_density(double n_arg, double p, double x) {
  double n = std::trunc(n_arg), r = p / (1 - p), t = std::pow(1 - p, n_arg);
  for (double i = 1; i <= std::trunc(x); ++i) t = (n - i + 1) * r / i * t;
  return t;
}
double recurrence_distribution(double n_arg, double p, double x) {
  double n = std::trunc(n_arg), r = p / (1 - p), t = std::pow(1 - p, n_arg), sum = t;
  for (double i = 1; i <= std::trunc(x); ++i) {
    t = (n - i + 1) * r / i * t;
    sum = t + sum;
  }
  return sum;
}

void expect_relative(double value, long double expected, double tolerance, const std::string& what) {
  EXPECT_LE(std::fabs(static_cast<long double>(value) - expected), tolerance * expected)
      << what << ": " << value << " against " << static_cast<double>(expected);
}

std::string call_text(double n, double p, double x) {
  return "(" + std::to_string(n) + ", " + std::to_string(p) + ", " + std::to_string(x) + ")";
}

// ---- Where (1 - P)^N is a normal double: the recurrence, bit for bit ----------

TEST(BinRecurrence, SameBitsAsTheRecurrence) {
  // (Here the recurrence's error bound is below BIN_RECURRENCE_BOUND.)  A
  // term far below the smallest normal double, which the recurrence takes to
  // a subnormal or to 0, is not given: the call fails.
  for (double n : {1.0, 2.0, 7.0, 10.0, 33.0, 150.0, 1000.0, 10.5})
    for (double p : {0.5, 0.2, 0.01, 0.37, 0.9, 0.999})
      for (double x = 0; x <= n + 1; x += n > 200 ? 37 : 1) {
        if (!(std::pow(1 - p, n) >= DBL_MIN)) continue;
        SCOPED_TRACE(call_text(n, p, x));
        BinResult f = bin_density(n, p, x), F = bin_distribution(n, p, x);
        EXPECT_FALSE(F.power_error);
        const double steps = recurrence_density(n, p, x);
        if (x <= n && steps < DBL_MIN / 4) {
          EXPECT_TRUE(f.power_error);
        } else if (x > n || steps >= 4 * DBL_MIN) {
          EXPECT_FALSE(f.power_error);
        }
        if (x <= n && steps >= 4 * DBL_MIN) {
          EXPECT_EQ(f.value, steps);
        }
        // F is a probability: a sum that rounds above 1 is 1.
        EXPECT_EQ(F.value, std::fmin(recurrence_distribution(n, p, x), 1.0));
      }
}

struct Known {
  double n, p, x, expected;
};

TEST(BinRecurrence, KnownValues) {
  const Known f_cases[] = {
      {10, 0.5, 3, 0.1171875},      {5, 0.2, 2, 0.2048}, {10, 0.5, 11, 0},
      {10, 0.5, 2.7, 0.0439453125}, {10, 0.5, -2, 0},    {10, 0.5, 0, 0.0009765625},
      {10, 0.5, -0.5, 0},           {1, 0.25, 1, 0.25},
  };
  for (const Known& c : f_cases)
    EXPECT_NEAR(bin_density(c.n, c.p, c.x).value, c.expected, 1e-15) << call_text(c.n, c.p, c.x);
  const Known F_cases[] = {
      {10, 0.5, 3, 0.171875}, {5, 0.2, 2, 0.94208}, {10, 0.5, 10, 1},    {10, 0.5, 25, 1},
      {10, 0.5, -3, 0},       {5, 0.5, -1, 0},      {10, 0.5, -0.25, 0}, {10, 0.5, 3.99, 0.171875},
  };
  for (const Known& c : F_cases)
    EXPECT_NEAR(bin_distribution(c.n, c.p, c.x).value, c.expected, 1e-15)
        << call_text(c.n, c.p, c.x);
  const Known G_cases[] = {
      {10, 0.5, 0.5, 5},       {5, 0.2, 0.9, 2},  {10, 0.5, 1, 10},  {10, 0.5, 1.5, 10},
      {10, 0.5, 0, 0},         {10, 0.5, -4, 0},  {10.7, 0.5, 2, 10.7},  // N itself, untruncated
      {10, 0.5, 0.376953125, 4},  // equal to the partial sum after 4: stops there
      {10, 0.5, 0.0009765625, 0},
  };
  for (const Known& c : G_cases)
    EXPECT_EQ(bin_inverse(c.n, c.p, c.x).value, c.expected) << call_text(c.n, c.p, c.x);
}

TEST(BinRecurrence, BeyondNTheProbabilityIsPlusZero) {
  for (double x : {11.0, 12.0, 13.0, 1e9}) {
    BinResult f = bin_density(10, 0.5, x);
    EXPECT_EQ(f.value, 0.0);
    EXPECT_FALSE(std::signbit(f.value)) << x;
  }
}

TEST(BinRecurrence, NIsNotHeldIn16Bits) {
  // 40000 and 70000 wrap in 16 bits; (1 - P)^N is normal for P = 0.01.
  expect_relative(bin_density(40000, 0.01, 400).value, term_reference(40000, 0.01, 400), 1e-11,
                  "f(40000,0.01,400)");
  expect_relative(bin_density(70000, 0.01, 700).value, term_reference(70000, 0.01, 700), 1e-11,
                  "f(70000,0.01,700)");
  expect_relative(bin_density(40000, 0.5, 20000).value, 0.0039893978701997225389L, 1e-12,
                  "f(40000,0.5,20000)");
  expect_relative(bin_density(70000, 0.5, 35000).value, 0.003015709405050572412L, 1e-12,
                  "f(70000,0.5,35000)");
}

// ---- Where (1 - P)^N underflows: the true values -------------------------------

TEST(BinScaled, KnownValuesToTwelveDigits) {
  const Known f_cases[] = {
      {2000, 0.5, 1000, 0.01783901114585432073},
      {100000, 0.3, 30000, 0.0027529546483974279546},
      {1000000, 0.01, 10000, 0.0040094873631829205393},
      {2000, 0.9, 1800, 0.029722877170005421716},
      {300, 0.99, 297, 0.22516985710279575332},
      {5000, 0.5, 2400, 0.00020660438758042859876},
  };
  for (const Known& c : f_cases) {
    BinResult r = bin_density(c.n, c.p, c.x);
    EXPECT_FALSE(r.power_error) << call_text(c.n, c.p, c.x);
    expect_relative(r.value, c.expected, 1e-12, "f" + call_text(c.n, c.p, c.x));
  }
  const Known F_cases[] = {
      {2000, 0.5, 1000, 0.50891950557292716037},
      {100000, 0.3, 29800, 0.084241475142254665252},
      {1000000, 0.01, 10100, 0.84376050314507679082},
      {1000000, 0.01, 9500, 2.0878741694360632733e-7},
      {2000, 0.9, 1790, 0.23790686061674708141},
      {5000, 0.5, 2400, 0.002441824868758759064},
      {2000, 0.5, 1100, 0.99999657191641999453},
      {5000, 0.5, 2000, 6.501155002601885615e-46},
  };
  for (const Known& c : F_cases) {
    BinResult r = bin_distribution(c.n, c.p, c.x);
    EXPECT_FALSE(r.power_error) << call_text(c.n, c.p, c.x);
    expect_relative(r.value, c.expected, 1e-12, "F" + call_text(c.n, c.p, c.x));
  }
}

TEST(BinScaled, SweepAgainstLongDoubleLnGamma) {
  for (double n : {1100.0, 2000.0, 5000.0, 20000.0})
    for (double p : {0.5, 0.3, 0.75, 0.95}) {
      if (std::pow(1 - p, n) >= DBL_MIN) continue;
      double mean = n * p, sd = std::sqrt(n * p * (1 - p));
      for (double z : {-8.0, -3.0, -1.0, -0.3, 0.0, 0.4, 1.0, 2.5, 6.0}) {
        double x = std::floor(mean + z * sd);
        std::string what = call_text(n, p, x);
        BinResult f = bin_density(n, p, x);
        EXPECT_FALSE(f.power_error) << what;
        expect_relative(f.value, term_reference(n, p, x), 1e-12, "f" + what);
        BinResult F = bin_distribution(n, p, x);
        EXPECT_FALSE(F.power_error) << what;
        expect_relative(F.value, distribution_reference(n, p, x), 1e-12, "F" + what);
      }
    }
}

TEST(BinScaled, PowerErrorOnlyWhereTheResultIsOutOfRange) {
  struct Case {
    BinResult (*function)(double, double, double);
    double n, p, x;
    bool error;
  };
  const Case cases[] = {
      {bin_density, 2000, 0.5, 0, true},    // 2^-2000 itself
      {bin_density, 2000, 0.5, -5, false},  // no count lies below 0: exactly 0
      {bin_distribution, 2000, 0.5, -5, false},
      {bin_density, 5000, 0.5, 100, true},  // about 1e-1200
      {bin_density, 5000, 0.5, 2500, false},
      {bin_density, 2000, 0.5, 2001, false},  // exactly 0
      {bin_distribution, 2000, 0.5, 0, true},
      {bin_distribution, 5000, 0.5, 100, true},
      {bin_distribution, 5000, 0.5, 1500, false},
      {bin_distribution, 2000, 0.5, 1999, false},
      {bin_distribution, 2000, 0.5, 2000, false},
      {bin_inverse, 2000, 0.5, 1e-300, false},
      {bin_inverse, 2000, 0.5, 0.999, false},
      // where (1 - P)^N is normal the steps underflow too: the same rule
      {bin_density, 1000, 0.2, 776, true},    // about 1e-400, steps give 0
      {bin_density, 1000, 0.5, 1000, false},  // 2^-1000, normal
      {bin_density, 1030, 0.5, 1030, true},   // 2^-1030, subnormal
      {bin_density, 1e12, 0.99999999999, 3, true},
      // beyond 2^53 a single term is had, a sum with counts there is not
      {bin_density, 1e17, 0.5, 5e16, false},
      {bin_distribution, 1e17, 0.5, 5e16, true},
      {bin_inverse, 1e17, 0.5, 0.5, true},
  };
  for (const Case& c : cases) EXPECT_EQ(c.function(c.n, c.p, c.x).power_error, c.error) << call_text(c.n, c.p, c.x);
  // As far as computed: (1 - P)^N, which is subnormal here.
  EXPECT_EQ(bin_density(1100, 0.5, 0).value, std::ldexp(1.0, -1100));
  EXPECT_EQ(bin_distribution(2000, 0.5, 2000).value, 1.0);
}

// ---- The reference table ------------------------------------------------------------

// tests/fixtures/binfun/reference.txt, made by make_reference.py beside it in
// 50-digit arithmetic: one function, N, P, x (or p), value and source a line.
struct Reference {
  std::string function;
  double n = 0, p = 0, x = 0;
  long double value = 0;
  std::string source;
};

std::vector<Reference> read_references() {
  std::vector<Reference> table;
  std::FILE* file = std::fopen(fixture_path("binfun/reference.txt").c_str(), "r");
  if (file == nullptr) return table;
  char function[8], source[16];
  Reference r;
  while (std::fscanf(file, "%7s %lf %lf %lf %Lf %15s", function, &r.n, &r.p, &r.x, &r.value,
                     source) == 6) {
    r.function = function;
    r.source = source;
    table.push_back(r);
  }
  std::fclose(file);
  return table;
}

TEST(BinReference, EveryRegimeAgainstFiftyDigitValues) {
  const std::vector<Reference> table = read_references();
  ASSERT_GT(table.size(), 1000u);
  double worst = 0;
  for (const Reference& r : table) {
    const std::string what = r.function + call_text(r.n, r.p, r.x) + " " + r.source;
    if (r.function == "G") {
      EXPECT_EQ(bin_inverse(r.n, r.p, r.x).value, static_cast<double>(r.value)) << what;
      continue;
    }
    BinResult v = r.function == "f" ? bin_density(r.n, r.p, r.x) : bin_distribution(r.n, r.p, r.x);
    EXPECT_FALSE(v.power_error) << what;
    const double error =
        static_cast<double>(std::fabs(static_cast<long double>(v.value) - r.value) / r.value);
    EXPECT_LE(error, 1e-12) << what << ": " << v.value << " against "
                            << static_cast<double>(r.value);
    worst = std::fmax(worst, error);
  }
  std::printf("largest relative error over %zu reference values: %.3g\n", table.size(), worst);
}

TEST(BinReference, ProbabilitiesNeverAboveOne) {
  // Sums of rounded terms can come out just above 1 (BIN.F(2,0.2,2) would be
  // 1.0000000000000002): F lies in [0, 1] and f is at most 1.
  for (double n = 1; n <= 200; n += n < 20 ? 1 : 17)
    for (double p : {0.2, 0.3, 0.7, 0.01, 0.99, 0.123456789, 0.5})
      for (double x = 0; x <= n + 1; ++x) {
        const double F = bin_distribution(n, p, x).value, f = bin_density(n, p, x).value;
        EXPECT_LE(F, 1.0) << "F" << call_text(n, p, x);
        EXPECT_GE(F, 0.0) << "F" << call_text(n, p, x);
        EXPECT_LE(f, 1.0) << "f" << call_text(n, p, x);
      }
  for (double n : {1e12, 1e15, 1e17, 1e19})
    for (double p : {1e-12, 1e-17, 0.5, 0.99999999999})
      for (double x : {0.0, 3.0, n * p, n - 5, n}) {
        EXPECT_LE(bin_distribution(n, p, x).value, 1.0) << "F" << call_text(n, p, x);
        EXPECT_LE(bin_density(n, p, x).value, 1.0) << "f" << call_text(n, p, x);
      }
}

// Whether F(k) reaches prob: for prob above 1/2, 1 - F(k) <= 1 - prob from the
// terms above k themselves (BIN.F's value near 1 keeps too few bits of 1 -
// F), or k the first x where BIN.F's own value is prob (a tie within F's
// rounding, which BIN.G gives back); otherwise BIN.F(k) >= prob.
bool reaches(double n, double p, double k, double prob) {
  const double F = bin_distribution(n, p, k).value;
  if (!(prob > 0.5)) return F >= prob;
  if (k >= n || (F == prob && (k < 1 || bin_distribution(n, p, k - 1).value < prob))) return true;
  BinSetup s = bin_setup(n, p);
  if (s.region != BIN_SCALED) s = bin_true_terms(s);
  return bin_upper_tail(s, k) <= 1 - prob;
}

TEST(BinReference, InverseIsBracketedByTheDistributionAtEveryN) {
  // F(G - 1) < p <= F(G), with F as reaches takes it, from N = 1 to 2^53.
  for (double n : {1.0, 7.0, 200.0, 1021.0, 1077.0, 1e4, 1e6, 1e9, 1e12, 1e15, 9007199254740990.0,
                   9007199254740992.0, 1e17, 1e19})
    for (double p : {1e-300, 1e-17, 1e-12, 1e-6, 0.01, 0.3, 0.5, 0.7, 0.99, 0.99999999999,
                     1 - 0x1p-53})
      for (double prob : {1e-300, 1e-100, 1e-10, 0.025, 0.3, 0.5, 0.9, 0.999999, 1 - 1e-15}) {
        BinSetup s = bin_setup(n, p);
        // no distribution computed, or no sums to search
        if ((s.region == BIN_RECURRENCE && !s.true_terms) || !s.counted) continue;
        const double g = bin_inverse(n, p, prob).value;
        const std::string what = "G" + call_text(n, p, prob) + " = " + std::to_string(g);
        ASSERT_GE(g, 0) << what;
        ASSERT_LE(g, n) << what;
        if (g < n) {
          EXPECT_TRUE(reaches(n, p, g, prob)) << what;
        }
        if (g > 0) {
          EXPECT_FALSE(reaches(n, p, g - 1, prob)) << what;
        }
      }
}

TEST(BinReference, InverseAtATieGivesX) {
  // N = 2x + 1, P = 1/2: F(x) is 1/2 exactly, so BIN.G(N,0.5,0.5) is x.
  for (double n : {1077.0, 1999.0, 3001.0, 10001.0, 32767.0, 65535.0, 99999.0, 1000001.0,
                   9007199254740991.0}) {
    EXPECT_EQ(bin_distribution(n, 0.5, (n - 1) / 2).value, 0.5) << n;
    EXPECT_EQ(bin_inverse(n, 0.5, 0.5).value, (n - 1) / 2) << n;
  }
}

// ---- Degenerate P -----------------------------------------------------------------

TEST(BinDegenerate, PZeroAndPOneAreExact) {
  const Known f_cases[] = {
      {10, 0, 0, 1},
      {10, 0, 3, 0},
      {10, 0, 12, 0},
      {10, 1, 10, 1},
      {10, 1, 9, 0},
      {10, 1, 0, 0},
      {10, 1, 11, 0},
      {0, 1, 0, 1},
      {1e6, 1, 1e6, 1},
      {1e6, 0, 0, 1},
      // at every N, also from 2^53 on
      {9007199254740992, 1, 9007199254740992, 1},
      {9007199254740992, 1, 5, 0},
      {1e17, 1, 1e17, 1},
      {1e17, 0, 0, 1},
      {1e17, 0, 1e17, 0},
      {1e300, 1, 1e300, 1},
  };
  for (const Known& c : f_cases) {
    BinResult r = bin_density(c.n, c.p, c.x);
    EXPECT_EQ(r.value, c.expected) << call_text(c.n, c.p, c.x);
    EXPECT_FALSE(std::signbit(r.value));
    EXPECT_FALSE(r.power_error);
  }
  const Known F_cases[] = {
      {10, 0, 0, 1},
      {10, 0, 7, 1},
      {10, 1, 9, 0},
      {10, 1, 10, 1},
      {10, 1, 40, 1},
      {10, 1, -1, 0},
      {9007199254740992, 1, 9007199254740992, 1},
      {1e16, 1, 1e16 - 2, 0},
      {1e17, 0, 5, 1},
      {1e17, 1, 1e17, 1},
  };
  for (const Known& c : F_cases) {
    BinResult r = bin_distribution(c.n, c.p, c.x);
    EXPECT_EQ(r.value, c.expected) << call_text(c.n, c.p, c.x);
    EXPECT_FALSE(r.power_error) << call_text(c.n, c.p, c.x);
  }
  const Known G_cases[] = {
      {10, 0, 0.3, 0},
      {10, 0, 0.9999, 0},
      {10, 1, 0.3, 10},
      {10, 1, 0, 0},
      {10, 1, 1, 10},
      {1e16, 1, 0.5, 1e16},
      {9007199254740992, 1, 1e-300, 9007199254740992},
      {1e17, 0, 0.5, 0},
  };
  for (const Known& c : G_cases) {
    BinResult r = bin_inverse(c.n, c.p, c.x);
    EXPECT_EQ(r.value, c.expected) << call_text(c.n, c.p, c.x);
    EXPECT_FALSE(r.power_error) << call_text(c.n, c.p, c.x);
  }
}

// ---- Identities ---------------------------------------------------------------------

TEST(BinIdentities, DistributionIsTheSumOfTheProbabilities) {
  for (double n : {10.0, 300.0, 2000.0, 5000.0})
    for (double p : {0.5, 0.1, 0.8}) {
      long double sum = 0;
      for (double x = 0; x <= n; ++x) {
        sum += bin_density(n, p, x).value;
        if (sum < 1e-300L || sum > 1 - 1e-3L) continue;  // tails: out of range, or 1 - F tiny
        expect_relative(bin_distribution(n, p, x).value, sum, 1e-12, "F" + call_text(n, p, x));
      }
    }
}

TEST(BinIdentities, InverseOfTheDistributionGivesX) {
  for (double n : {10.0, 57.0, 1000.0, 2000.0, 5000.0, 100000.0, 1e7})
    for (double p : {0.5, 0.03, 0.7, 0.99}) {
      double mean = n * p, sd = std::sqrt(n * p * (1 - p));
      for (double z : {-5.0, -2.0, -0.5, 0.0, 0.7, 2.0, 4.0}) {
        double x = std::floor(mean + z * sd);
        if (x < 0 || x > n) continue;
        BinResult F = bin_distribution(n, p, x);
        if (F.power_error || F.value >= 1 || bin_density(n, p, x).value < 1e-15 * F.value) continue;
        EXPECT_EQ(bin_inverse(n, p, F.value).value, x) << "G" << call_text(n, p, F.value);
      }
    }
}

// ---- BIN.G's search ends ------------------------------------------------------------

TEST(BinInverse, SearchNearOneGivesTheFirstXWhoseTrueSumReachesP) {
  const double almost_one = std::nextafter(1.0, 0.0);
  struct Case {
    double n, p;
  };
  std::vector<Case> cases = {{1e14, 1e-12}};  // the terms vanish long before n
  for (double n : {10.0, 30.0, 300.0, 1000.0, 2000.0, 1e6})
    for (double p : {0.5, 0.3, 0.01, 0.9}) cases.push_back({n, p});
  for (auto [n, p] : cases) {
    // The first k whose true sum reaches p (the computed sums may end below
    // it), or n.
    double g = bin_inverse(n, p, almost_one).value;
    EXPECT_LE(g, n) << call_text(n, p, almost_one);
    EXPECT_TRUE(reaches(n, p, g, almost_one)) << call_text(n, p, almost_one);
    EXPECT_FALSE(reaches(n, p, g - 1, almost_one)) << call_text(n, p, almost_one);
  }
  EXPECT_EQ(bin_inverse(1e9, 0.5, 0.5).value, 5e8);
}

TEST(BinInverse, FarTailsOfLargeNAreTheFirstXWhoseDistributionReachesP) {
  // Many standard deviations from the mode: the search starts near the
  // answer, and the answer is still the first x with F(x) >= p.
  const double n = 1e12;
  for (double prob : {2.155186e-317, 1e-300, 1e-129, 1e-20, 1 - 1e-12, 1 - 1e-15}) {
    const double g = bin_inverse(n, 0.5, prob).value;
    EXPECT_TRUE(reaches(n, 0.5, g, prob)) << call_text(n, 0.5, prob);
    EXPECT_FALSE(reaches(n, 0.5, g - 1, prob)) << call_text(n, 0.5, prob);
  }
}

TEST(BinInverse, ArgumentsThatAreNoDistributionStillEnd) {
  // N = -3, P = 2: t0 = -1 and every term is larger and negative, so the
  // sums fall for ever below p; the search gives up after BIN_STEP_LIMIT steps.
  EXPECT_EQ(bin_inverse(-3, 2, 0.5).value, BIN_STEP_LIMIT);
  EXPECT_EQ(bin_inverse(-3, 0.2, 0.9).value, 0);  // t0 = 0.8^-3 lies above p
  EXPECT_EQ(bin_inverse(10, 0.5, std::nan("")).value, 0);
}

// ---- The call sequence through a param block ------------------------------------------

struct Block {
  std::vector<uint8_t> memory;
  ParamState state;
  Block(const std::vector<double>& args, int count, const std::string& name, uint32_t extra = 0)
      : memory(hostsim_param_arena_bytes(static_cast<int>(args.size())) + extra) {
    std::vector<double> values = args;
    values.reserve(4);  // never a null data(), also without arguments
    arena_format(memory.data(), static_cast<uint32_t>(memory.size()));
    arena_attach_memory(memory.data(), static_cast<uint32_t>(memory.size()));
    hostsim_param_block(values, count, name, &state);
  }
  ~Block() { arena_detach(); }
  void set_result(double v) { std::memcpy(arena_pointer(state.result, 8), &v, 8); }
  void set_flag(int16_t v) { std::memcpy(arena_pointer(state.error_flag, 2), &v, 2); }
  int call() { return binfun_call(state.block); }
};

const std::string HELP =
    "\nBinomial distribution Bin(N,P): N integer>0, 0<P<1"
    "\nBin.f(N,P,x) probability for x (x=0,1,...,N)"
    "\nBin.F(N,P,x) distribution function"
    "\nBin.G(N,P,p) inverse distribution function, 0<p<1";

// The help text's first line: what a call whose arguments have no meaning gets.
const std::string NO_MEANING = "\nBinomial distribution Bin(N,P): N integer>0, 0<P<1";

struct CallCase {
  const char* name;
  std::vector<double> args;
  int count;
  int status;
  std::string text;  // for a failed call
};

TEST(BinCall, RefusalsAndHelp) {
  const CallCase cases[] = {
      {"?", {}, 0, 1, HELP},
      {"?", {10, 0.5, 3}, 7, 1, HELP},  // whatever the count
      {"X", {10, 0.5, 3}, 3, 1, HELP},
      {"xyz", {1}, 1, 1, HELP},
      {"f", {10, 0.5}, 2, 1, "\nBIN.f needs 3 arguments: n,p,variable"},
      {"G", {10, 0.5, 3, 4}, 4, 1, "\nBIN.G needs 3 arguments: n,p,variable"},
      {"f", {10, 0.5, 3}, -1, 1, "\nBIN.f needs 3 arguments: n,p,variable"},
      {"g", {10, 0.5, 3}, 3, 1, "\nUnknown function BIN.g"},
      {"ff", {10, 0.5, 3}, 3, 1, "\nUnknown function BIN.ff"},
      {"", {10, 0.5, 3}, 3, 1, "\nUnknown function BIN."},
      {"h", {10, 0.5}, 2, 1, "\nBIN.h needs 3 arguments: n,p,variable"},  // the count first
      // No binomial distribution has P outside [0, 1] (R: NaN).
      {"f", {10, 1.5, 3}, 3, 1, NO_MEANING},
      {"F", {10, 1.5, 3}, 3, 1, NO_MEANING},
      {"G", {10, -0.25, 0.5}, 3, 1, NO_MEANING},
      {"f", {10, std::nextafter(1.0, 2.0), 3}, 3, 1, NO_MEANING},
      {"F", {10, -0.0 - DBL_TRUE_MIN, 3}, 3, 1, NO_MEANING},
      {"f", {10, std::nan(""), 3}, 3, 1, NO_MEANING},
      {"G", {10, -HUGE_VAL, 0.5}, 3, 1, NO_MEANING},
      // Nor an N that is not a whole number >= 0.
      {"f", {-5, 0.5, 1}, 3, 1, NO_MEANING},
      {"F", {-5, 0.5, 1}, 3, 1, NO_MEANING},
      {"f", {10.5, 0.5, 3}, 3, 1, NO_MEANING},
      {"f", {-3, 0.5, 1}, 3, 1, NO_MEANING},
      {"G", {10.5, 0.5, 0.5}, 3, 1, NO_MEANING},
      {"f", {-2000, 0.5, 1}, 3, 1, NO_MEANING},
      {"F", {-2000, 0.5, 3}, 3, 1, NO_MEANING},
      {"f", {HUGE_VAL, 0.5, 1e5}, 3, 1, NO_MEANING},
      {"F", {HUGE_VAL, 1e-300, 3}, 3, 1, NO_MEANING},
      {"F", {std::nan(""), 0.5, 3}, 3, 1, NO_MEANING},
      {"f", {-0.5, 0.5, 0}, 3, 1, NO_MEANING},
      // Nor BIN.G's p outside [0, 1].
      {"G", {10, 0.5, 1.5}, 3, 1, NO_MEANING},
      {"G", {10, 0.5, -0.1}, 3, 1, NO_MEANING},
      {"G", {10, 0.5, std::nextafter(1.0, 2.0)}, 3, 1, NO_MEANING},
      {"G", {10, 0.5, std::nan("")}, 3, 1, NO_MEANING},
  };
  for (const CallCase& c : cases) {
    SCOPED_TRACE(c.name);
    Block b(c.args, c.count, c.name);
    b.set_result(42);
    EXPECT_EQ(b.call(), c.status);
    EXPECT_EQ(hostsim_param_error_flag(b.state), -1);
    EXPECT_EQ(hostsim_param_text(b.state), c.text);
    EXPECT_EQ(hostsim_param_result(b.state), 0.0);
  }
  EXPECT_EQ(HELP.size(), 181u);
}

TEST(BinCall, ValuesLeaveFlagAndTextAlone) {
  const CallCase cases[] = {
      {"f", {10, 0.5, 3}, 3, 0, ""},
      {"F", {10, 0.5, 3}, 0, 0, ""},  // a count of 0 is taken as 3
      {"G", {10, 0.5, 0.5}, 3, 0, ""},
      // x below 0: no count lies there; a fractional x is taken toward 0;
      // N = 0 and P at the ends of [0, 1] give their exact answers.
      {"F", {10, 0.5, -2.5}, 3, 0, ""},
      {"f", {10, 0.5, -1}, 3, 0, ""},
      {"f", {10, 0.5, 2.7}, 3, 0, ""},
      {"f", {10, 0, 0}, 3, 0, ""},
      {"G", {10, 1, 0.5}, 3, 0, ""},
      {"f", {10, 1, 10}, 3, 0, ""},
      {"F", {10, 1, 9}, 3, 0, ""},
      {"f", {0, 0.5, 0}, 3, 0, ""},
      {"G", {10, 0.5, 1}, 3, 0, ""},
      {"G", {10, 0.5, 0}, 3, 0, ""},
  };
  const double expected[] = {0.1171875, 0.171875, 5, 0, 0, 0.0439453125, 1, 10, 1, 0, 1, 10, 0};
  for (size_t i = 0; i < std::size(cases); ++i) {
    const CallCase& c = cases[i];
    Block b(c.args, c.count, c.name);
    b.set_flag(7);
    std::memcpy(arena_pointer(b.state.text_buffer, 4), "old", 4);
    EXPECT_EQ(b.call(), 0) << c.name;
    EXPECT_EQ(hostsim_param_result(b.state), expected[i]) << c.name;
    EXPECT_EQ(hostsim_param_error_flag(b.state), 7);
    EXPECT_EQ(hostsim_param_text(b.state), "old");
  }
}

TEST(BinCall, PowerErrorsFailWithoutText) {
  struct Case {
    const char* name;
    std::vector<double> args;
    double result;  // as far as computed
  };
  const Case cases[] = {
      {"f", {1100, 0.5, 0}, std::ldexp(1.0, -1100)},  // underflow, and the result is that small
      {"F", {5000, 0.5, 100}, -1},                    // the true sum is far below the range
  };
  for (const Case& c : cases) {
    Block b(c.args, 3, c.name);
    EXPECT_EQ(b.call(), 1) << c.name << c.args[0];
    EXPECT_EQ(hostsim_param_error_flag(b.state), -1);
    EXPECT_EQ(hostsim_param_text(b.state), "");
    if (c.result >= 0) {
      EXPECT_EQ(hostsim_param_result(b.state), c.result);
    }
  }
}

TEST(BinCall, LongNameIsCutToTheTextBuffer) {
  Block b({10, 0.5, 3}, 3, "f", 2000);
  std::string name(1500, 'q');
  uint32_t at = arena_alloc(static_cast<uint32_t>(name.size() + 1));
  std::memcpy(arena_pointer(at, static_cast<uint32_t>(name.size())), name.data(), name.size());
  far_pointer_write(arena_pointer(b.state.block + 4 * PARAM_FUNCTION_NAME, 4), at);
  std::vector<uint8_t> block_before(arena_pointer(b.state.block, PARAM_BLOCK_BYTES),
                                    arena_pointer(b.state.block, PARAM_BLOCK_BYTES) + PARAM_BLOCK_BYTES);
  EXPECT_EQ(b.call(), 1);
  std::string text = hostsim_param_text(b.state);
  EXPECT_EQ(text.size(), PARAM_TEXT_BYTES - 1);
  EXPECT_EQ(text.substr(0, 22), "\nUnknown function BIN.");
  // The block right behind the text buffer is as it was.
  EXPECT_EQ(std::memcmp(block_before.data(), arena_pointer(b.state.block, PARAM_BLOCK_BYTES),
                        PARAM_BLOCK_BYTES), 0);
  EXPECT_EQ(hostsim_param_error_flag(b.state), -1);
}

TEST(BinCall, AddressTextIsReadAsALongThatSaturates) {
  struct Case {
    const char* text;
    uint32_t address;
  };
  const Case cases[] = {
      {"1024", 1024},          {"  +77", 77},           {"\t12x", 12},
      {"-8", 0xFFFFFFF8u},     {"2147483647", 0x7FFFFFFFu}, {"2147483648", 0x7FFFFFFFu},
      {"99999999999", 0x7FFFFFFFu}, {"4294968320", 0x7FFFFFFFu},  // 2^32 + 1024: no wrap
      {"-2147483648", 0x80000000u}, {"-99999999999", 0x80000000u},
      {"123456789012345678901234567890", 0x7FFFFFFFu}, {"", 0}, {"abc", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(bin_address_from_text(c.text), c.address) << c.text;
}

TEST(BinCall, BlockOrEntriesOutsideTheArenaAreRefused) {
  Block b({10, 0.5, 3}, 3, "f");
  const uint32_t size = arena_size();
  testing::internal::CaptureStderr();
  EXPECT_EQ(binfun_call(0), 2);
  EXPECT_EQ(binfun_call(size - 8), 2);
  EXPECT_EQ(binfun_call(0xFFFFFFF0u), 2);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("param block"), std::string::npos) << err;
  for (int entry : {PARAM_ARG_VALUES, PARAM_ARG_COUNT, PARAM_RESULT, PARAM_ERROR_FLAG,
                    PARAM_FUNCTION_NAME, PARAM_TEXT_BUFFER}) {
    Block e({10, 0.5, 3}, 3, "f");
    far_pointer_write(arena_pointer(e.state.block + 4 * entry, 4), arena_size());
    testing::internal::CaptureStderr();
    EXPECT_EQ(e.call(), 2) << entry;
    std::string message = testing::internal::GetCapturedStderr();
    EXPECT_NE(message, "") << entry;
    if (entry == PARAM_ARG_VALUES) {
      EXPECT_NE(message.find("the argument values at " + std::to_string(arena_size()) +
                             " lie outside the host arena"),
                std::string::npos)
          << message;
    }
    if (entry != PARAM_RESULT && entry != PARAM_ERROR_FLAG) {
      EXPECT_EQ(hostsim_param_error_flag(e.state), 0) << entry;
    }
  }
}

}  // namespace
