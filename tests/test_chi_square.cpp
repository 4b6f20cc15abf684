// test_chi_square.cpp - the chi-square distribution function, ln Gamma and the argument errors.
//
// Reference values are the regularised incomplete gamma function P(df/2, x/2)
// and ln Gamma computed to 30 digits with mpmath (gammainc, loggamma).
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <string>

#include "tab/tab.h"

namespace {

struct CdfCase {
  double x, df, expected;
};

// The series stops at a relative change of 1e-15: the sum is then that
// accurate, and so is F.
TEST(ChiSquareCdf, AgreesWithTheIncompleteGammaFunction) {
  const CdfCase cases[] = {
      {3.841458820694124, 1, 0.94999999999999994},  // the 5% point of df 1
      {5.991464547107979, 2, 0.94999999999999993},  // the 5% point of df 2
      {1, 1, 0.6826894921370859},                   // erf(1/sqrt 2)
      {10, 4, 0.9595723180054872},
      {0.5, 7, 0.00055351860957503451},             // far in the lower tail
      {30, 10, 0.9991433587892247},
      {150, 100, 0.99909606795764599},
      {0.001, 1, 0.025227120630039612},
      {1e-5, 3, 8.4104165087870369e-9},
      {1200, 1000, 0.99998774405766938},            // log_gamma's asymptotic branch
      {4, 2.5, 0.80515304164051273},                // df need not be whole
  };
  for (const CdfCase& c : cases) {
    SCOPED_TRACE("x=" + std::to_string(c.x) + " df=" + std::to_string(c.df));
    EXPECT_NEAR(chi_square_cdf(c.x, c.df, 1e-15), c.expected, 1e-12 * c.expected);
    EXPECT_NEAR(chi_square_cdf(c.x, c.df, 1e-7), c.expected, 1e-6 * c.expected);
  }
}

TEST(ChiSquareCdf, FivePercentPointsAtTheTablesAccuracy) {
  EXPECT_NEAR(chi_square_cdf(3.841458820694124, 1, 1e-7), 0.95, 1e-8);
  EXPECT_NEAR(chi_square_cdf(5.991464547107979, 2, 1e-7), 0.95, 1e-8);
}

TEST(ChiSquareCdf, NothingBelowOrAtZero) {
  for (double x : {0.0, -1e-300, -1.0, -1e300, -HUGE_VAL, std::nan("")}) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(chi_square_cdf(x, 3, 1e-7), 0.0) << x;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  }
}

struct ArgumentError {
  double df, rel_error;
  const char* message;
};

TEST(ChiSquareCdf, ArgumentErrorsPrintTheirMessageAndGiveTheMissingValue) {
  const ArgumentError cases[] = {
      {0, 1e-7, "The degrees of freedom must be positive.\n"},
      {-2, 1e-7, "The degrees of freedom must be positive.\n"},
      {NAN, 1e-7, "The degrees of freedom must be positive.\n"},
      {0, 0.7, "The degrees of freedom must be positive.\n"},  // df is looked at first
      {1, 0.5, "It must be 1.0E-15<=rel_error<0.5.\n"},
      {1, 9.9e-16, "It must be 1.0E-15<=rel_error<0.5.\n"},
      {1, 0, "It must be 1.0E-15<=rel_error<0.5.\n"},
      {1, NAN, "It must be 1.0E-15<=rel_error<0.5.\n"},
  };
  for (const ArgumentError& c : cases) {
    testing::internal::CaptureStdout();
    double f = chi_square_cdf(1, c.df, c.rel_error);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.message) << c.df << " " << c.rel_error;
    EXPECT_EQ(f, MISSING_VALUE);
  }
  testing::internal::CaptureStdout();
  EXPECT_NE(chi_square_cdf(1, 1, 1e-15), MISSING_VALUE);  // the bounds themselves
  EXPECT_NE(chi_square_cdf(1, 1, 0.4999), MISSING_VALUE);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(ChiSquareCdf, NeverAboveOne) {
  for (double df : {1.0, 2.0, 5.0, 30.0})
    for (double x = df; x < 1500; x *= 1.1) {
      double f = chi_square_cdf(x, df, 1e-7);
      EXPECT_LE(f, 1.0) << x << " " << df;
      EXPECT_GE(f, 0.0) << x << " " << df;
    }
}

// Where y^a e^-y / Gamma(a+1) is below the double range the series cannot
// start: far above the mean F is 1 (the table's P then reads 0), far below 0.
TEST(ChiSquareCdf, UnderflowingFactorFarAboveTheMeanGivesOne) {
  EXPECT_NEAR(chi_square_cdf(1426, 1, 1e-7), 1.0, 1e-12);  // still by the series
  EXPECT_EQ(chi_square_cdf(1500, 1, 1e-7), 1.0);
  EXPECT_EQ(chi_square_cdf(1e6, 1, 1e-7), 1.0);
  EXPECT_EQ(chi_square_cdf(5000, 100, 1e-7), 1.0);
  EXPECT_EQ(chi_square_cdf(INFINITY, 4, 1e-7), 1.0);
  EXPECT_EQ(chi_square_cdf(1e-300, 1000, 1e-7), 0.0);
  EXPECT_EQ(chi_square_cdf(10, 3000, 1e-7), 0.0);
}

// The upper tail Q(df/2, x/2) itself.  Reference values from R 4,
// pchisq(x, df, lower.tail = FALSE), printed with 17 digits.
TEST(ChiSquareUpperTail, AgreesWithRsUpperTail) {
  const CdfCase cases[] = {
      {92.205, 1, 7.8147076157357062e-22},  // UCBAdmissions, Admit by Gender
      {200, 1, 2.0884875837625449e-45},
      {276, 35, 3.1444284285777794e-39},
      {1400, 1, 2.1010145162641344e-306},
      {1409, 1, 2.3265606594909727e-308},  // just above the smallest normal double
      {1700, 100, 4.2940411779449449e-289},
      {3.841458820694124, 1, 0.049999999999999975},  // the 5% point of df 1
      {10, 1, 0.0015654022580025519},
      {50, 4, 3.6108654048906463e-10},
      {40, 2, 2.0611536224385579e-09},
      {0.5, 2, 0.77880078307140488},
      {1, 10, 0.99982788437004411},
      {30, 20, 0.069853660699409778},
      {50, 60, 0.81789608402254488},
      {250, 150, 5.5349141043946414e-07},
      {1e-10, 1, 0.99999202115439212},
      {3, 3.5, 0.47666453180516777},  // df need not be whole
      {99000, 100000, 0.98752168436191723},
      {101000, 100000, 0.012868840377233664},
      {110000, 100000, 2.5841772471796476e-104},
  };
  for (const CdfCase& c : cases) {
    SCOPED_TRACE("x=" + std::to_string(c.x) + " df=" + std::to_string(c.df));
    EXPECT_NEAR(chi_square_upper_tail(c.x, c.df), c.expected, 1e-12 * c.expected);
  }
}

// R gives 9.47e-311 for 1420 (a subnormal) and 0 for 1500; below the
// smallest normal double the tail may be 0, never negative, never above it.
TEST(ChiSquareUpperTail, UnderflowsOnlyBelowTheSmallestNormal) {
  for (double x : {1420.0, 1500.0, 1e6, static_cast<double>(INFINITY)}) {
    const double q = chi_square_upper_tail(x, 1);
    EXPECT_GE(q, 0.0) << x;
    EXPECT_LT(q, DBL_MIN) << x;
  }
  EXPECT_EQ(chi_square_upper_tail(1500, 1), 0.0);
  EXPECT_EQ(chi_square_upper_tail(120000, 100000), 0.0);
}

TEST(ChiSquareUpperTail, FallsAsTheStatisticRises) {
  for (double df : {1.0, 2.0, 7.0, 35.0}) {
    double previous = 1.0;
    for (double x = 0.01; x < 1500; x *= 1.05) {
      const double q = chi_square_upper_tail(x, df);
      EXPECT_LE(q, previous) << x << " " << df;
      previous = q;
    }
  }
}

// Where the tail is not small it is 1 - F, as the text line has it.
TEST(ChiSquareUpperTail, MatchesOneMinusTheDistributionFunction) {
  for (double df : {1.0, 3.0, 12.0})
    for (double x : {0.2, 1.0, 4.0, 9.0, 20.0})
      EXPECT_NEAR(chi_square_upper_tail(x, df), 1.0 - chi_square_cdf(x, df, 1e-15), 1e-14)
          << x << " " << df;
}

TEST(ChiSquareUpperTail, NothingAboveOneAndTheDegreesOfFreedomChecked) {
  testing::internal::CaptureStdout();
  for (double x : {0.0, -1.0, -HUGE_VAL, std::nan("")}) EXPECT_EQ(chi_square_upper_tail(x, 3), 1.0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  for (double df : {0.0, -2.0, std::nan("")}) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(chi_square_upper_tail(1, df), MISSING_VALUE) << df;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "The degrees of freedom must be positive.\n");
  }
}

struct GammaCase {
  double x, expected;
};

TEST(LogGamma, BothBranchesAgreeWithLnGamma) {
  const GammaCase cases[] = {
      {1, 0},
      {2, 0},
      {3, 0.69314718055994530942},          // ln 2
      {0.5, 0.57236494292470008707},        // ln sqrt(pi)
      {3.7, 1.4280723266653881292},
      {11.99, 17.477885575426185546},       // shifted once
      {12, 17.502307845873885839},          // not shifted
      {999.5, 5901.7669206947370339},       // the rational correction
      {1000, 5905.2204232091812118},        // the asymptotic series
      {100000, 1051287.7089736568949},
  };
  for (const GammaCase& c : cases) {
    double tolerance = c.expected == 0 ? 1e-14 : 1e-12 * std::fabs(c.expected);
    EXPECT_NEAR(log_gamma(c.x), c.expected, tolerance) << c.x;
  }
}

TEST(LogGamma, FollowsTheRecurrenceAcrossTheShift) {
  // ln Gamma(x + 1) = ln Gamma(x) + ln x, also where x + 1 crosses 12 and 1000.
  for (double x : {0.25, 5.5, 11.5, 11.999, 12.0, 998.75, 999.5}) {
    EXPECT_NEAR(log_gamma(x + 1), log_gamma(x) + std::log(x), 1e-12 * std::fabs(log_gamma(x + 1)) + 1e-13)
        << x;
  }
}

TEST(ReportDistributionError, PrintsEveryEntryAsItStands) {
  const char* expected[7] = {
      "It must be 2.0E-307<p<=1-1.0E-15.\n",
      "The degrees of freedom must be positive.\n",
      "It must be 1.0E-6<=p<=1-1.0E-6.\n",
      "The parameters of beta distribution must be positive.\n",
      "It must be 1.0E-15<=rel_error<0.5.\n",
      "It must be 2<=s_digits<=14.\n",
      "The degrees of freedom must be >=0.5.\n",
  };
  for (int i = 0; i < 7; ++i) {
    testing::internal::CaptureStdout();
    report_distribution_error(i);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), expected[i]);
  }
  testing::internal::CaptureStdout();
  report_distribution_error(7);  // no such entry: nothing
  report_distribution_error(-1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

}  // namespace
