// calc.h - the interactive host's calculator: a line holding an expression
// that ends in "=" gets the expression's value written after the "=".
//
// Expressions: numbers, + - * / ^ (the power binds tightest and groups to
// the right), parentheses, unary minus, and the calls BIN.f(N,P,x),
// BIN.F(N,P,x), BIN.G(N,P,p) and BIN.? (help).  Each call goes to the
// function the caller hands in, which starts binfun once.
#pragma once
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// What one BIN call gave: a value, or a text (an error or the help) when
// binfun refused the call or failed.
struct BinAnswer {
  bool ok = false;
  double value = 0;
  std::string text;  // binfun's text as it wrote it (lines begin with "\n")
};
using BinCall = std::function<BinAnswer(const std::string& name, const std::vector<double>& args)>;

struct CalcResult {
  bool ok = false;
  double value = 0;
  std::string message;  // when not ok: what went wrong, or binfun's text
};

// Evaluates the expression (without the "=").
CalcResult calc_evaluate(std::string_view expression, const BinCall& bin);

// The expression of a calculator line: the text after the control column up
// to the first "=", when that text is an expression at all (it holds a digit
// or a BIN call, and only the characters of one).  Returns false otherwise.
bool calc_line_expression(std::string_view line, std::string* expression, size_t* equals_at);

// The value as the calculator writes it: at most 15 significant digits.
std::string calc_format(double value);
