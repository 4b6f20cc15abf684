// calc.cpp - the calculator's evaluator: recursive descent over the text.
//
//   sum     = product { ("+" | "-") product }
//   product = unary { ("*" | "/") unary }
//   unary   = "-" unary | power
//   power   = primary [ "^" unary ]
//   primary = number | "(" sum ")" | "BIN." name [ "(" sum { "," sum } ")" ]
#include "edhost/calc.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

// Recursive descent with one method per grammar rule, each reading from at and leaving it behind
// what it took. A failure returns 0 and sets error, so callers test error, not the value, before
// they read on.
struct Parser {
  std::string_view text;
  size_t at = 0;
  const BinCall* bin = nullptr;
  std::string error;  // the first problem found

  void skip() {
    while (at < text.size() && text[at] == ' ') ++at;
  }
  bool take(char c) {
    // Blanks are passed even when c is not there, so after a false return at stands on the next
    // character that counts.
    skip();
    if (at < text.size() && text[at] == c) {
      ++at;
      return true;
    }
    return false;
  }
  double fail(const std::string& message) {
    // Outer rules may fail again while the recursion unwinds; the first message is the one nearest
    // the cause.
    if (error.empty()) error = message;
    return 0;
  }
  std::string where() const {
    return at < text.size() ? "at \"" + std::string(text.substr(at)) + "\"" : "at the end";
  }

  double number() {
    std::string digits;
    // A sign belongs to the number only right after e or E: "2e-3" is read whole, while "2-3"
    // stops at the minus and leaves it to sum().
    while (at < text.size() && (std::isdigit(static_cast<unsigned char>(text[at])) ||
                                text[at] == '.' || text[at] == 'e' || text[at] == 'E' ||
                                ((text[at] == '+' || text[at] == '-') && !digits.empty() &&
                                 (digits.back() == 'e' || digits.back() == 'E'))))
      digits += text[at++];
    char* end = nullptr;
    double v = std::strtod(digits.c_str(), &end);
    // strtod must use up everything collected, which rejects "1.2.3" and "2e".
    if (digits.empty() || *end != '\0') return fail("not a number: " + digits);
    return v;
  }

  double call() {
    at += 4;  // "BIN."
    std::string name;
    while (at < text.size() &&
           (std::isalnum(static_cast<unsigned char>(text[at])) || text[at] == '?'))
      name += text[at++];
    if (name.empty()) return fail("BIN. needs a function name");
    std::vector<double> args;
    if (take('(')) {
      skip();
      bool help = false;
      if (!take(')')) {
        do {
          skip();
          if (at < text.size() && text[at] == '?') {
            ++at;
            help = true;
            // In a do-while this jumps to the condition, so a comma after the "?" is still taken
            // and further arguments are read.
            continue;
          }
          args.push_back(sum());
        } while (error.empty() && take(','));
        if (error.empty() && !take(')')) return fail("\")\" expected " + where());
      }
      // A "?" anywhere among the arguments turns the call into the help call, whatever name was
      // written.
      if (help) name = "?";
    }
    // bin is not called once parsing has failed.
    if (!error.empty()) return 0;
    BinAnswer answer = (*bin)(name, args);
    if (!answer.ok)
      return fail(answer.text.empty() ? "BIN." + name + " gives no value" : answer.text);
    return answer.value;
  }

  double primary() {
    skip();
    if (at >= text.size()) return fail("a number is missing at the end");
    if (take('(')) {
      double v = sum();
      if (error.empty() && !take(')')) return fail("\")\" expected " + where());
      return v;
    }
    if (text.substr(at, 4) == "BIN." || text.substr(at, 4) == "bin.") return call();
    char c = text[at];
    if (std::isdigit(static_cast<unsigned char>(c)) || c == '.') return number();
    return fail("a number is missing " + where());
  }

  double power() {
    double base = primary();
    if (error.empty() && take('^')) {
      // Reading the exponent through unary() groups powers to the right and allows a sign: 2^3^2
      // is 2^9 = 512, and 2^-1 is 0.5. As unary() applies its minus outside power(), -2^2 is -4.
      double exponent = unary();
      if (!error.empty()) return 0;
      double v = std::pow(base, exponent);
      // For example 0^-1 is infinite and (-8)^0.5 is not a number.
      if (std::isnan(v) || std::isinf(v)) return fail("the power cannot be computed");
      return v;
    }
    return base;
  }

  double unary() {
    if (take('-')) return -unary();
    if (take('+')) return unary();
    return power();
  }

  double product() {
    double v = unary();
    while (error.empty()) {
      if (take('*')) v *= unary();
      else if (take('/')) {
        double d = unary();
        // A failed operand is 0 as well, so a zero counts as a divisor only when there is no
        // error.
        if (error.empty() && d == 0) return fail("division by zero");
        v /= d;
      } else break;
    }
    return v;
  }

  double sum() {
    // The running value groups to the left: 10-4-3 is 6-3 = 3.
    double v = product();
    while (error.empty()) {
      if (take('+')) v += product();
      else if (take('-')) v -= product();
      else break;
    }
    return v;
  }
};

}  // namespace

CalcResult calc_evaluate(std::string_view expression, const BinCall& bin) {
  Parser p{expression, 0, &bin, ""};
  CalcResult r;
  p.skip();
  if (p.at == expression.size()) {
    r.message = "the expression is empty";
    return r;
  }
  double v = p.sum();
  p.skip();
  // sum() stops at the first character it cannot use, so text left over is an error: "2 3" gives
  // the message unexpected at "3".
  if (p.error.empty() && p.at < expression.size()) p.fail("unexpected " + p.where());
  if (!p.error.empty()) {
    r.message = p.error;
    return r;
  }
  r.ok = true;
  r.value = v;
  return r;
}

bool calc_line_expression(std::string_view line, std::string* expression, size_t* equals_at) {
  size_t eq = line.find('=');
  // Column 0 is the control column, so an "=" there leaves no room for an expression. For " 2+3="
  // eq is 4 and the expression "2+3".
  if (eq == std::string_view::npos || eq < 1) return false;
  std::string_view e = line.substr(1, eq - 1);
  bool has_value = false;
  for (size_t i = 0; i < e.size(); ++i) {
    char c = e[i];
    if (e.substr(i, 4) == "BIN." || e.substr(i, 4) == "bin.") {
      has_value = true;
      // This moves i to the point, the loop below to the name's last character, and the for's ++i
      // past it. The name's letters thus escape the character test below.
      i += 3;
      while (i + 1 < e.size() &&
             (std::isalnum(static_cast<unsigned char>(e[i + 1])) || e[i + 1] == '?'))
        ++i;
      continue;
    }
    if (std::isdigit(static_cast<unsigned char>(c))) has_value = true;
    else if (std::string_view(" .+-*/^(),?eE").find(c) == std::string_view::npos) return false;
  }
  if (!has_value) return false;
  *expression = std::string(e);
  *equals_at = eq;
  return true;
}

std::string calc_format(double value) {
  // Room enough: the longest text has a sign, 15 digits, a point and an exponent such as e-308, 22
  // characters. %g drops trailing zeros, so 0.1+0.2 is written 0.3.
  char text[40];
  std::snprintf(text, sizeof text, "%.15g", value);
  return text;
}
