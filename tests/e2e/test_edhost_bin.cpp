// test_edhost_bin.cpp - BIN.f, BIN.F and BIN.G end to end: edhost bin starting the real binfun.
//
// Exact values: the binomial coefficient over 2^N, or sums of such, in 50-digit
// arithmetic (mpmath).  The long-double reference for the region where
// (1 - P)^N underflows is ln Gamma in long double, whose three values for
// N <= 5000 carry an absolute error below 1e-15: far below the 1e-12 asked.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "protocol/arena.h"
#include "tests/support/test_support.h"

namespace {

RunResult bin(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {bin_path("edhost"), "bin"};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_program(argv);
}

std::string number(double v) {
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", v);
  return text;
}

// The value edhost printed; NaN when it printed something else.
double value_of(const RunResult& r) {
  char* end = nullptr;
  double v = std::strtod(r.out.c_str(), &end);
  return end != r.out.c_str() && std::string(end) == "\n" ? v : std::nan("");
}

double call(const std::string& name, double n, double p, double x) {
  RunResult r = bin({name, number(n), number(p), number(x)});
  EXPECT_EQ(r.status, 0) << name << " " << n << " " << p << " " << x << ": " << r.err;
  return value_of(r);
}

const std::string HELP =
    "\nBinomial distribution Bin(N,P): N integer>0, 0<P<1"
    "\nBin.f(N,P,x) probability for x (x=0,1,...,N)"
    "\nBin.F(N,P,x) distribution function"
    "\nBin.G(N,P,p) inverse distribution function, 0<p<1\n";

struct Case {
  std::vector<std::string> args;
  std::string out;
  int status;
  std::string err = "";  // what edhost says on standard error
};

// edhost's word for a call that failed without a text of binfun's.
std::string not_computed(const std::string& call) {
  return "edhost bin: " + call + " could not be computed\n";
}

// What edhost lists after a name that binfun does not know.
std::string functions() {
  return "edhost bin: the BIN functions are BIN.f(N,P,x), the probability of x; BIN.F(N,P,x), "
         "the distribution function; BIN.G(N,P,p), the inverse distribution function; BIN.? the "
         "help (names as written, case included)\n";
}

// A call whose arguments have no meaning.
const char* const NO_MEANING = "\nBinomial distribution Bin(N,P): N integer>0, 0<P<1\n";

TEST(BinEndToEnd, EdgeCases) {
  const Case cases[] = {
      {{"f", "10", "0.5", "3"}, "0.1171875\n", 0},
      {{"F", "10", "0.5", "3"}, "0.171875\n", 0},
      {{"G", "10", "0.5", "0.5"}, "5\n", 0},
      {{"G", "5", "0.2", "0.9"}, "2\n", 0},
      {{"f", "10", "0.5", "11"}, "0\n", 0},
      {{"F", "10", "0.5", "10"}, "1\n", 0},
      {{"f", "10", "0.5", "2.7"}, "0.0439453125\n", 0},  // as for x = 2
      {{"f", "10", "0.5", "-2"}, "0\n", 0},              // no count lies below 0
      {{"F", "5", "0.5", "-1"}, "0\n", 0},
      {{"F", "10", "0.5", "-0.5"}, "0\n", 0},
      {{"F", "10", "0.5", "3.9"}, "0.171875\n", 0},  // as for x = 3
      {{"f", "10", "0.5", "0"}, "0.0009765625\n", 0},
      {{"G", "10", "0.5", "1"}, "10\n", 0},
      {{"G", "10", "0.5", "0"}, "0\n", 0},
      {{"?"}, HELP, 1},
      {{"x", "1", "2", "3"}, HELP, 1},
      {{"Xmas", "--count", "9"}, HELP, 1},
      {{"f", "10", "0.5", "3", "--count", "0"}, "0.1171875\n", 0},  // 0 is taken as 3
      {{"f", "10", "0.5", "--count", "2"}, "\nBIN.f needs 3 arguments: n,p,variable\n", 1},
      {{"F", "10", "0.5"}, "\nBIN.F needs 3 arguments: n,p,variable\n", 1},
      {{"g", "10", "0.5", "0.5"}, "\nUnknown function BIN.g\n", 1, functions()},
      {{"ff", "10", "0.5", "0.5"}, "\nUnknown function BIN.ff\n", 1, functions()},
      {{"g", "10", "0.5"}, "\nBIN.g needs 3 arguments: n,p,variable\n", 1, functions()},
      // 2^-1100: below the double range
      {{"f", "1100", "0.5", "0"}, "", 1, not_computed("BIN.f(1100,0.5,0)")},
      // what has no meaning is refused with the help text's first line (R: NaN)
      {{"f", "-5", "0.5", "1"}, NO_MEANING, 1},
      {{"F", "-5", "0.5", "1"}, NO_MEANING, 1},
      {{"f", "10.5", "0.5", "3"}, NO_MEANING, 1},
      {{"G", "10", "0.5", "1.5"}, NO_MEANING, 1},
      {{"G", "10", "0.5", "-0.1"}, NO_MEANING, 1},
      {{"G", "10.5", "0.5", "0.5"}, NO_MEANING, 1},
      {{"f", "-2000", "0.5", "1"}, NO_MEANING, 1},
      {{"f", "inf", "0.5", "1e5"}, NO_MEANING, 1},
      {{"F", "nan", "0.5", "1"}, NO_MEANING, 1},
      {{"f", "2000", "-0.5", "1"}, NO_MEANING, 1},
      {{"F", "10", "1.5", "3"}, NO_MEANING, 1},
      {{"G", "10", "nan", "0.5"}, NO_MEANING, 1},
      {{"G", "10", "0.5", "nan"}, NO_MEANING, 1},
      // the ends keep their exact answers
      {{"f", "0", "0.3", "0"}, "1\n", 0},
      {{"F", "0", "0.3", "2"}, "1\n", 0},
      {{"G", "0", "0.3", "0.7"}, "0\n", 0},
      {{"f", "10", "1", "10"}, "1\n", 0},
      {{"F", "10", "1", "9"}, "0\n", 0},
      {{"G", "10", "1", "1"}, "10\n", 0},
      {{"G", "10", "0.5", "1"}, "10\n", 0},
      {{"f", "10", "0", "0"}, "1\n", 0},
      // Whole results in full, others with 17 significant digits, no -0.
      {{"G", "1e6", "0.5", "0.5"}, "500000\n", 0},
      {{"G", "1e15", "0", "0.5"}, "0\n", 0},
      {{"G", "1e15", "1", "0.5"}, "1000000000000000\n", 0},
      {{"f", "5", "0.2", "2"}, "0.20480000000000004\n", 0},
      {{"f", "0", "0.5", "1"}, "0\n", 0},  // beyond N: +0
  };
  for (const Case& c : cases) {
    RunResult r = bin(c.args);
    std::string what;
    for (const std::string& a : c.args) what += a + " ";
    EXPECT_EQ(r.out, c.out) << what;
    EXPECT_EQ(r.status, c.status) << what << r.err;
    EXPECT_EQ(r.err, c.err) << what;
  }
}

TEST(BinEndToEnd, KnownValuesNearTheirExactOnes) {
  EXPECT_NEAR(call("f", 5, 0.2, 2), 0.2048, 1e-15);
  EXPECT_NEAR(call("F", 5, 0.2, 2), 0.94208, 1e-15);
  // N beyond 16 bits, and (1 - P)^N far below the double range.
  EXPECT_NEAR(call("f", 40000, 0.5, 20000), 0.0039893978701997225389, 1e-12 * 0.004);
  EXPECT_NEAR(call("f", 2000, 0.5, 1000), 0.01783901114585432073, 1e-12 * 0.0178);
  EXPECT_NEAR(call("F", 2000, 0.5, 1000), 0.50891950557292716037, 1e-12 * 0.509);
  EXPECT_EQ(call("G", 2000, 0.5, 0.5), 1000);
  EXPECT_EQ(call("G", 2000, 0.5, 0.50891950557292716), 1000);
}

TEST(BinEndToEnd, TrueValuesWhereTheRecurrenceIsOff) {
  // 1 - P rounds to 1 here, so the recurrence would give 1 and 2.667.
  EXPECT_NEAR(call("f", 1e17, 1e-17, 0), 0.36787944117144229, 1e-12 * 0.368);
  EXPECT_NEAR(call("F", 1e17, 1e-17, 3), 0.98101184312384619, 1e-12);
  EXPECT_NEAR(call("f", 1e19, 5e-17, 500), 0.017838267869511779, 1e-12 * 0.0178);
  EXPECT_EQ(call("G", 1e19, 5e-17, 0.5), 500);
  EXPECT_EQ(call("F", 2, 0.2, 2), 1);  // never above 1
  EXPECT_EQ(call("G", 1999, 0.5, 0.5), 999);  // F(999) is 1/2 exactly
  EXPECT_NEAR(call("f", 1e12, 0.99999999999, 999999999999), 4.5399895953018001e-4, 1e-12 * 4.54e-4);
}

TEST(BinEndToEnd, DegenerateProbabilities) {
  EXPECT_EQ(call("f", 10, 1, 10), 1);
  EXPECT_EQ(call("f", 10, 1, 9), 0);
  EXPECT_EQ(call("F", 10, 1, 9), 0);
  EXPECT_EQ(call("G", 10, 1, 0.5), 10);
  EXPECT_EQ(call("f", 10, 0, 0), 1);
  EXPECT_EQ(call("F", 10, 0, 4), 1);
  EXPECT_EQ(call("G", 10, 0, 0.999), 0);
}

// One BIN call's arguments in a table of cases: N, P and X (or p for G).
struct BinCase {
  double n, p, x;
};

TEST(BinEndToEnd, DistributionIsTheSumOfTheProbabilities) {
  for (BinCase c : {BinCase{10, 0.5, 6}, BinCase{30, 0.13, 9}, BinCase{1200, 0.5, 610}}) {
    // Below mean - 10 sd the terms add less than 1e-20 of the sum.
    double from = std::max(0.0, std::floor(c.n * c.p - 10 * std::sqrt(c.n * c.p * (1 - c.p))));
    long double sum = 0;
    for (double j = from; j <= c.x; ++j) {
      RunResult r = bin({"f", number(c.n), number(c.p), number(j)});
      if (r.status == 0) sum += value_of(r);  // a term below the range adds nothing
    }
    double F = call("F", c.n, c.p, c.x);
    EXPECT_NEAR(F, static_cast<double>(sum), 1e-13 * static_cast<double>(sum)) << c.n << " " << c.p << " " << c.x;
  }
}

TEST(BinEndToEnd, InverseOfTheDistributionGivesX) {
  for (BinCase c : {BinCase{10, 0.5, 3}, BinCase{10, 0.5, 0}, BinCase{57, 0.3, 20}, BinCase{1000, 0.5, 480},
                BinCase{3000, 0.5, 1450}, BinCase{5000, 0.9, 4520}, BinCase{100000, 0.25, 25100}}) {
    double F = call("F", c.n, c.p, c.x);
    EXPECT_EQ(call("G", c.n, c.p, F), c.x) << c.n << " " << c.p << " " << F;
  }
}

// Where (1 - P)^N underflows, against ln Gamma in long double.
TEST(BinEndToEnd, UnderflowRegionGivesTheTrueValues) {
  for (BinCase c : {BinCase{1100, 0.5, 530}, BinCase{2000, 0.5, 1000}, BinCase{2000, 0.5, 1080},
                BinCase{5000, 0.3, 1400}, BinCase{5000, 0.3, 1560}, BinCase{400, 0.98, 390}}) {
    long double N = c.n, X = c.x, P = c.p;
    long double term = std::exp(std::lgamma(N + 1) - std::lgamma(X + 1) - std::lgamma(N - X + 1) +
                                X * std::log(P) + (N - X) * std::log1p(-P));
    double f = call("f", c.n, c.p, c.x);
    EXPECT_LE(std::fabs(f - term), 1e-12 * term) << c.n << " " << c.p << " " << c.x;
  }
}

// p near 1: the first x whose true distribution function reaches p (50-digit
// values), also where the partial sums of the recurrence end below p (at
// 0.99999999999995792 for N = 1000, P = 0.3) or reach it late (190 for the
// last call: F's value there is 40 units of its last bit off).
TEST(BinEndToEnd, SearchNearOneGivesTheTrueFirstX) {
  EXPECT_EQ(call("G", 1000, 0.5, 0.99999999999999989), 629);
  EXPECT_EQ(call("G", 1000, 0.3, 0.99999999999999989), 423);
  EXPECT_EQ(call("G", 30, 0.01, 0.99999999999999989), 11);
  EXPECT_EQ(call("G", 1000, 0.3, 0.9999999999999), 410);
  EXPECT_EQ(call("G", 23040, 0.0042658812430550475, 0.999999999999996), 184);
}

// P = 0 and P = 1 at every N, also beyond 2^53.
TEST(BinEndToEnd, DegenerateProbabilitiesAtEveryN) {
  EXPECT_EQ(call("f", 9007199254740992, 1, 9007199254740992), 1);
  EXPECT_EQ(call("F", 1e17, 1, 1e17), 1);
  EXPECT_EQ(call("F", 1e17, 1, 5), 0);
  EXPECT_EQ(call("G", 1e16, 1, 0.5), 1e16);
  EXPECT_EQ(call("f", 1e17, 0, 0), 1);
  EXPECT_EQ(call("F", 1e17, 0, 5), 1);
  EXPECT_EQ(call("G", 1e17, 0, 0.5), 0);
}

// A value below the smallest normal double is not given, wherever it lies:
// where (1 - P)^N is normal (the recurrence would give a subnormal or 0) as
// where it underflows.
TEST(BinEndToEnd, ValuesBelowTheNormalRangeAreNotGiven) {
  for (const std::vector<std::string>& args : {std::vector<std::string>{"f", "1000", "0.2", "776"},
                                               {"f", "1030", "0.5", "0"},
                                               {"f", "1100", "0.5", "0"},
                                               {"F", "5000", "0.5", "100"}}) {
    RunResult r = bin(args);
    EXPECT_EQ(r.status, 1) << args[0] << " " << args[1] << " " << args[3];
    EXPECT_EQ(r.out, "") << args[0] << " " << args[1] << " " << args[3];
    EXPECT_NE(r.err.find("could not be computed"), std::string::npos) << r.err;
  }
  EXPECT_EQ(call("f", 10, 0.5, 11), 0);  // beyond N: exactly 0
}

TEST(BinEndToEnd, BadArgumentsToEdhost) {
  for (std::vector<std::string> args :
       {std::vector<std::string>{}, {"f", "ten", "0.5", "3"}, {"f", "10", "0.5", "3x"},
        {"f", "10", "0.5", "--count"}, {"f", "10", "--count", "many"}}) {
    RunResult r = bin(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err, "");
  }
}

TEST(BinEndToEnd, BinfunWithoutItsArenaOrWithABadBlock) {
  ::unsetenv(ARENA_ENV);
  RunResult none = run_program({bin_path("binfun"), "1024"});
  EXPECT_EQ(none.status, 2);
  EXPECT_NE(none.err, "");
  RunResult no_arg = run_program({bin_path("binfun")});
  EXPECT_EQ(no_arg.status, 2);

  std::string dir = make_temp_dir();
  std::string path = dir + "/arena";
  ASSERT_TRUE(arena_create_file(path.c_str(), 4096));
  ::setenv(ARENA_ENV, path.c_str(), 1);
  for (const char* address : {"0", "4096", "4000", "-8", "99999999999"}) {
    RunResult r = run_program({bin_path("binfun"), address});
    EXPECT_EQ(r.status, 2) << address;
    EXPECT_NE(r.err.find("outside the host arena"), std::string::npos) << address << r.err;
  }
  ::unsetenv(ARENA_ENV);
  arena_detach();
  std::remove(path.c_str());
}

}  // namespace
