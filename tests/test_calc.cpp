// test_calc.cpp - the interactive host's calculator: expressions and their
// values or errors, BIN calls handed to a stand-in for binfun, and which
// lines are calculator lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "edhost/calc.h"

namespace {

// Stands in for binfun: f gives the sum of the arguments, F their product,
// "?" the help text, anything else binfun's refusal.
struct FakeBin {
  // One entry per call in the order made, with a comma after each argument, the last included:
  // "f(2,4,3,)", or "?()" when there are none.
  std::vector<std::string> calls;
  BinAnswer operator()(const std::string& name, const std::vector<double>& args) {
    std::string call = name + "(";
    for (double a : args) call += calc_format(a) + ",";
    calls.push_back(call + ")");
    BinAnswer a;
    // Answered before the count is looked at, so help comes with no arguments or with two. A wrong
    // count is in turn refused before an unknown name.
    if (name == "?") {
      a.text = "\nBinomial distribution Bin(N,P): N integer>0, 0<P<1";
      return a;
    }
    if (args.size() != 3) {
      a.text = "\nBIN." + name + " needs 3 arguments: n,p,variable";
      return a;
    }
    if (name == "f") a.value = args[0] + args[1] + args[2];
    else if (name == "F") a.value = args[0] * args[1] * args[2];
    else {
      a.text = "\nUnknown function BIN." + name;
      return a;
    }
    // Set only when a value was computed; the help text and both refusals return earlier with just
    // their text.
    a.ok = true;
    return a;
  }
};

struct Case {
  const char* expression;
  bool ok;
  double value;      // when ok
  std::string text;  // the message when not ok
  // Rows that leave this out expect that no BIN call is made at all.
  std::vector<std::string> calls = {};
};

// The rows fix precedence and grouping: 2^3^2 is 2^9 = 512, as powers group from the right, and
// -2^2 is -4, as the power binds tighter than the sign. A "?" among the arguments turns the call
// into one of "?" with the remaining arguments, so BIN.G(100,?,1) arrives as ?(100,1,).
const Case CASES[] = {
    {"1+2", true, 3, ""},
    {" 2*3+4 ", true, 10, ""},
    {"2+3*4", true, 14, ""},
    {"(2+3)*4", true, 20, ""},
    {"2^3^2", true, 512, ""},
    {"-2^2", true, -4, ""},
    {"2^-1", true, 0.5, ""},
    {"--3", true, 3, ""},
    {"10/4", true, 2.5, ""},
    {"1.5e2-50", true, 100, ""},
    {"1-BIN.F(2,3,4)", true, -23, "", {"F(2,3,4,)"}},
    {"BIN.f(1,2,3)*BIN.F(1,2,3)", true, 36, "", {"f(1,2,3,)", "F(1,2,3,)"}},
    {"BIN.f(1+1,2*2,(3))", true, 9, "", {"f(2,4,3,)"}},
    {"BIN.?", false, 0, "\nBinomial distribution Bin(N,P): N integer>0, 0<P<1", {"?()"}},
    {"BIN.G(100,?,1)",
     false,
     0,
     "\nBinomial distribution Bin(N,P): N integer>0, 0<P<1",
     {"?(100,1,)"}},
    {"BIN.f(1,2)", false, 0, "\nBIN.f needs 3 arguments: n,p,variable", {"f(1,2,)"}},
    {"BIN.g(1,2,3)", false, 0, "\nUnknown function BIN.g", {"g(1,2,3,)"}},
    {"", false, 0, "the expression is empty"},
    {"1/0", false, 0, "division by zero"},
    {"1+", false, 0, "a number is missing at the end"},
    {"(1+2", false, 0, "\")\" expected at the end"},
    {"1 2", false, 0, "unexpected at \"2\""},
    {"2*x", false, 0, "a number is missing at \"x\""},
    {"BIN.f(1,2,3", false, 0, "\")\" expected at the end"},
    {"(-8)^0.5", false, 0, "the power cannot be computed"},
};

TEST(Calc, Expressions) {
  for (const Case& c : CASES) {
    FakeBin fake;
    // The lambda holds fake by reference, so the calls are recorded in the object examined below
    // and not in a copy.
    CalcResult r =
        calc_evaluate(c.expression, [&fake](const std::string& n, const std::vector<double>& a) {
          return fake(n, a);
        });
    EXPECT_EQ(r.ok, c.ok) << c.expression;
    if (c.ok) {
      EXPECT_DOUBLE_EQ(r.value, c.value) << c.expression;
    } else {
      EXPECT_EQ(r.message, c.text) << c.expression;
    }
    // Checked for failures too: BIN.f(1,2,3 without its parenthesis must fail before any call is
    // made.
    EXPECT_EQ(fake.calls, c.calls) << c.expression;
  }
}

// The expression ends at the "=", so an old result such as 59 after it is dropped, and the first
// column is no part of it: "A2*3=" gives 2*3.
TEST(Calc, WhichLinesAreCalculatorLines) {
  struct LineCase {
    const char* line;
    bool is;
    std::string expression;
  };
  for (const LineCase& c : {
           LineCase{" 1-BIN.F(20,0.3,5)=", true, "1-BIN.F(20,0.3,5)"},
           LineCase{" BIN.G(100,0.5,0.975)=59", true, "BIN.G(100,0.5,0.975)"},
           LineCase{"A2*3=", true, "2*3"},
           LineCase{" BIN.?=", true, "BIN.?"},
           LineCase{" VARIABLES=SEX,AGE", false, ""},
           LineCase{" SEX=/M,/F", false, ""},
           LineCase{" TAB PEOPLE,20", false, ""},
           LineCase{" (+)=", false, ""},
           LineCase{"=", false, ""},
       }) {
    std::string e;
    size_t at = 0;
    EXPECT_EQ(calc_line_expression(c.line, &e, &at), c.is) << c.line;
    if (c.is) {
      EXPECT_EQ(e, c.expression) << c.line;
    }
  }
}

TEST(Calc, FormatsAtMostFifteenDigits) {
  // In doubles 1 - 0.9 is 0.09999999999999998; rounding to fifteen significant digits brings back
  // 0.1.
  EXPECT_EQ(calc_format(1 - 0.9), "0.1");
  EXPECT_EQ(calc_format(59), "59");
  EXPECT_EQ(calc_format(-2.5e-20), "-2.5e-20");
  EXPECT_EQ(calc_format(1.0 / 3), "0.333333333333333");
}

}  // namespace
