// format.cpp - numbers by masks: free format, "%" conversions and
// fixed-width masks such as "###.#", and a mask chosen for a field width.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "hostlink/hostlink.h"

namespace {

constexpr size_t OUT_BYTES = 256;

// A "%" mask must be exactly one conversion of a double (flags, width,
// precision, an optional l, one of e E f F g G a A), with only "%%" in the
// literal text after it; anything else would read arguments that are not there.
bool double_conversion(const char* mask) {
  const char* p = mask + 1;
  p += std::strspn(p, "-+ #0");
  p += std::strspn(p, "0123456789");
  if (*p == '.') {
    ++p;
    p += std::strspn(p, "0123456789");
  }
  if (*p == 'l') ++p;
  if (*p == '\0' || std::strchr("eEfFgGaA", *p) == nullptr) return false;
  for (++p; *p != '\0'; ++p) {
    if (*p != '%') continue;
    if (p[1] != '%') return false;
    ++p;
  }
  return true;
}

void free_format(double x, char* out) {
  double a = std::fabs(x);
  if (a >= 1e-14 && a < 1) {
    std::snprintf(out, OUT_BYTES, "%.14f", x);
    size_t n = std::strlen(out);
    while (n > 0 && out[n - 1] == '0') out[--n] = '\0';
    if (n > 0 && out[n - 1] == '.') out[--n] = '\0';
  } else {
    std::snprintf(out, OUT_BYTES, "%.14g", x);
  }
}

}  // namespace

int format_by_mask(double value, const char* mask, char* out) {
  if (mask[0] == '\0') {
    free_format(value, out);
    return 1;
  }
  if (mask[0] == '%') {
    if (!double_conversion(mask)) {
      std::snprintf(out, OUT_BYTES, "%g", value);
      return -1;
    }
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    std::snprintf(out, OUT_BYTES, mask, value);
#pragma GCC diagnostic pop
    return 1;
  }
  int w = static_cast<int>(std::strlen(mask));
  const char* point = std::strchr(mask, '.');
  int d = point != nullptr ? static_cast<int>(std::strlen(point + 1)) : 0;
  int n = std::snprintf(out, OUT_BYTES, "%*.*f", w, d, value);
  return n > w ? -1 : 1;
}

int format_by_width(double value, int width, char* out) {
  int k = 2;
  if (!std::isfinite(value)) {
    k = width + 1;
  } else if (value != 0) {
    double e = std::trunc(std::log10(std::fabs(value)));
    if (e > 0) k = e + 2 > width ? width + 1 : static_cast<int>(e) + 2;
  }
  if (k > width) return format_by_mask(value, "%g", out);
  std::string mask(static_cast<size_t>(k), '#');
  if (k + 1 == width) {
    mask += '#';
  } else if (k < width) {
    mask += '.';
    mask.append(static_cast<size_t>(width - k - 1), '#');
  }
  return format_by_mask(value, mask.c_str(), out);
}

int format_by_mask_small_zero(double value, const char* mask, char* out) {
  if (std::fabs(value) < 1e-15) value = 0;
  return format_by_mask(value, mask, out);
}
