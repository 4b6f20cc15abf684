// test_hostlink_format.cpp - numbers by masks and by field widths.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "hostlink/hostlink.h"

namespace {

// Checks number output through a picture or printf mask and through a field width. Table rows pair
// a value and its layout with the exact text expected. For masks there is also a result code,
// where -1 marks a value too wide for the picture or a refused mask; text is written even then.
struct MaskCase {
  double value;
  const char* mask;
  const char* text;
  int result;
};

TEST(FormatByMask, Cases) {
  const MaskCase cases[] = {
      {12.345, "###.#", " 12.3", 1},
      {1234.5, "###.#", "1234.5", -1},
      {100, "100.0", "100.0", 1},
      {0.05, "1.1234", "0.0500", 1},
      {-7, "###", " -7", 1},
      {3.5, "##", " 4", 1},
      {0, "", "0", 1},
      {0.125, "", "0.125", 1},
      {-0.25, "", "-0.25", 1},
      {0.5, "", "0.5", 1},
      {2.5e-15, "", "2.5e-15", 1},
      {2000000, "", "2000000", 1},
      {123.5, "", "123.5", 1},
      {1.0 / 3, "", "0.33333333333333", 1},
      {2.0 / 3, "%g", "0.666667", 1},
      {42, "%6.1f", "  42.0", 1},
      {42, "%.2e", "4.20e+01", 1},
      {42, "%5.1f%%", " 42.0%", 1},
  };
  for (const MaskCase& c : cases) {
    char out[256];
    EXPECT_EQ(format_by_mask(c.value, c.mask, out), c.result) << c.value << " " << c.mask;
    EXPECT_STREQ(out, c.text) << c.value << " " << c.mask;
  }
}

TEST(FormatByMask, ConversionsThatAreNoDoubleAreRefused) {
  // Each mask would make printf expect something other than one double, or stops before its
  // conversion letter; the value is then written as with an empty mask.
  for (const char* mask : {"%s", "%n", "%d", "%*f", "%f %s", "%Lf", "%", "%5"}) {
    char out[256];
    EXPECT_EQ(format_by_mask(1.5, mask, out), -1) << mask;
    EXPECT_STREQ(out, "1.5") << mask;
  }
}

TEST(FormatByMask, HugeValuesStayInTheBuffer) {
  char out[300];
  std::string sentinel(44, '#');
  // The sentinel starts right behind the first 256 bytes. 1e306 needs 307 digits plus .00, so its
  // 310 characters are cut to 255 and a zero byte.
  std::memcpy(out + 256, sentinel.c_str(), 44);
  EXPECT_EQ(format_by_mask(1e306, "####.##", out), -1);
  EXPECT_EQ(std::strlen(out), 255u);
  EXPECT_EQ(std::string(out + 256, 43), sentinel.substr(0, 43));
  EXPECT_EQ(format_by_mask(1.0, "%.300f", out), 1);
  EXPECT_EQ(std::strlen(out), 255u);
}

TEST(FormatByMask, SmallZero) {
  char out[256];
  format_by_mask_small_zero(-1e-16, "", out);
  EXPECT_STREQ(out, "0");
  format_by_mask_small_zero(2e-15, "", out);
  EXPECT_STREQ(out, "2e-15");
}

TEST(FormatByWidth, Cases) {
  // One place is kept for the sign and one for the point, and the rest goes to decimals: 12.5 in 8
  // gets 8 - 1 - 2 - 1 = 4 of them. With none left the point goes too, and a number that is too
  // long is written whole.
  struct Case {
    double value;
    int width;
    const char* text;
  } cases[] = {
      {0, 4, " 0.0"},          {0.5, 8, " 0.50000"},   {7.25, 8, " 7.25000"},
      {12.5, 8, " 12.5000"},   {1234, 8, " 1234.00"},  {123, 5, "  123"},
      {654321, 5, "654321"},   {-250, 6, "-250.0"},    {1234, 3, "1234"},
      {5, 2, " 5"},            {5, 3, "  5"},          {-0.001, 6, "-0.001"},
      {99999, 7, "  99999"},   {1e300, 10, "1e+300"},  {INFINITY, 8, "inf"},
      {5, 0, "5"},
  };
  for (const Case& c : cases) {
    char out[256];
    format_by_width(c.value, c.width, out);
    EXPECT_STREQ(out, c.text) << c.value << " in " << c.width;
  }
}

}  // namespace
