// test_text.cpp - the shared text helpers: each number reader's contract
// (saturating, wrapping, whole-word, the decimal prefix), comparison without
// regard to case, trimming.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "text/text.h"

namespace {

// Reading stops at the first character that cannot continue the number: "1e" has no exponent
// digits and stays 1, "1,5" ends at the comma. Unlike strtod, hexadecimal, inf and nan are not
// accepted, so "0x1A" is just its leading 0.
TEST(DecimalPrefix, DecimalFormsOnly) {
  struct Case {
    const char* text;
    double value;
  } cases[] = {
      {"12", 12}, {" -3.5e2x", -350}, {"+7", 7},  {".5", 0.5}, {"7.", 7},   {"1e", 1},
      {"1e+", 1}, {"2E-1", 0.2},      {"1-2", 1}, {"ABC", 0},  {"0x1A", 0}, {"inf", 0},
      {"nan", 0}, {"-", 0},           {"", 0},    {"\t 4", 4}, {"1,5", 1},  {"-0.25", -0.25},
  };
  for (const auto& c : cases) EXPECT_EQ(text_decimal_prefix(c.text), c.value) << c.text;
  // Values outside the range of a double are no error here: too large gives infinity, too small
  // gives 0.
  EXPECT_TRUE(std::isinf(text_decimal_prefix("1e999")));
  EXPECT_EQ(text_decimal_prefix("1e-999"), 0);
}

TEST(DecimalPrefix, ShortAndLongDecimalsRoundAsStrtod) {
  // Up to 15 digits the value is found by one division, beyond by the
  // general conversion; both must give strtod's correctly rounded double.
  for (const char* text : {"0.1", "0.3", "123456789012345", "1234567890123456", "0.000000000000001",
                           "9.999999999999999", "99999999999999.9", "-0.7", "3.14159265358979",
                           "2.718281828459045", "1e-310", "-0"}) {
    // A number of up to 15 digits is below 2^53 and thus exact as a double, as are the small
    // powers of ten, so one division rounds just once. The texts with 15 and 16 digits lie on both
    // sides of that limit.
    EXPECT_EQ(text_decimal_prefix(text), std::strtod(text, nullptr)) << text;
    // Needed for "-0": the comparison above treats -0 and 0 as equal, so a lost sign would pass
    // it.
    EXPECT_EQ(std::signbit(text_decimal_prefix(text)), std::signbit(std::strtod(text, nullptr)))
        << text;
  }
}

// The limit holds for both signs. Lead decides what may be skipped first: nothing, blanks and
// tabs, or all white space. The 23 digit text does not fit into 64 bits, so the value must be held
// while reading, not afterwards.
TEST(IntegerSaturating, HeldAtTheLimit) {
  struct Case {
    const char* text;
    int64_t limit;
    Lead lead;
    int64_t value;
  } cases[] = {
      {"123", 1000, Lead::none, 123},
      {"-123x", 1000, Lead::none, -123},
      {"99999", 1000, Lead::none, 1000},
      {"-99999", 1000, Lead::none, -1000},
      {" 5", 1000, Lead::none, 0},
      {" \t5", 1000, Lead::blanks, 5},
      {"\n5", 1000, Lead::blanks, 0},
      {"\n\v\f\r 5", 1000, Lead::white_space, 5},
      {"+7", 1000, Lead::none, 7},
      {"+-7", 1000, Lead::none, 0},
      {"", 1000, Lead::none, 0},
      {"99999999999999999999999", int64_t{1} << 40, Lead::white_space, int64_t{1} << 40},
  };
  for (const auto& c : cases)
    EXPECT_EQ(text_integer_saturating(c.text, c.limit, c.lead), c.value) << c.text;
}

// 4294967297 is 2^32 + 1 and leaves 1; -1 becomes 2^32 - 1. A text that does not start with a
// number under its Lead gives 0.
TEST(IntegerWrapping, ModuloTwoToThe32) {
  struct Case {
    const char* text;
    Lead lead;
    uint32_t value;
  } cases[] = {
      {"4294967297", Lead::none, 1u},
      {"-1", Lead::none, 4294967295u},
      {"2147483648", Lead::none, 2147483648u},
      {" 5", Lead::none, 0u},
      {" \t5", Lead::blanks, 5u},
      {"12ab", Lead::blanks, 12u},
      {"x", Lead::blanks, 0u},
  };
  for (const auto& c : cases) EXPECT_EQ(text_integer_wrapping(c.text, c.lead), c.value) << c.text;
}

// Being out of range is a failure here, not a reason to hold the value at the limit: 1000 is
// refused with the range -999 to 999. Lead allows white space in front, but none is accepted
// behind, and a plus sign needs the flag.
TEST(WholeInteger, TheWholeTextOrNothing) {
  struct Case {
    const char* text;
    Lead lead;
    bool plus;
    bool ok;
    int64_t value;
  } cases[] = {
      {"42", Lead::none, false, true, 42},
      {"-42", Lead::none, false, true, -42},
      {"+42", Lead::none, false, false, 0},
      {"+42", Lead::none, true, true, 42},
      {" 42", Lead::none, true, false, 0},
      {" 42", Lead::white_space, true, true, 42},
      {" +42", Lead::white_space, true, true, 42},
      {"42 ", Lead::white_space, true, false, 0},
      {"4x", Lead::none, false, false, 0},
      {"", Lead::none, false, false, 0},
      {"-", Lead::none, false, false, 0},
      {"+-4", Lead::none, true, false, 0},
      {"1000", Lead::none, false, false, 0},
      {"-1000", Lead::none, false, false, 0},
      {"999", Lead::none, false, true, 999},
      {"99999999999999999999", Lead::none, false, false, 0},
  };
  for (const auto& c : cases) {
    int64_t v = 0;
    EXPECT_EQ(text_whole_integer(c.text, -999, 999, c.lead, c.plus, &v), c.ok) << c.text;
    // The value is compared on success alone, so the 0 in the failing rows is a filler and
    // promises nothing about v.
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
}

// Stricter than the prefix reader: blanks on either side fail, and so does 1e999, which the prefix
// reader turns into infinity.
TEST(WholeDecimal, FiniteDecimalsOnly) {
  struct Case {
    const char* text;
    bool ok;
    double value;
  } cases[] = {
      {"1.5", true, 1.5}, {"+2", true, 2},   {"-3e2", true, -300}, {".5", true, 0.5},
      {"+-1", false, 0},  {"", false, 0},    {"1 ", false, 0},     {" 1", false, 0},
      {"inf", false, 0},  {"nan", false, 0}, {"1e999", false, 0},  {"0x10", false, 0},
  };
  for (const auto& c : cases) {
    double v = 0;
    EXPECT_EQ(text_whole_decimal(c.text, &v), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
}

TEST(Case, ComparedAndConvertedAsAsciiLetters) {
  EXPECT_TRUE(text_equal_ignoring_case("Sum", "SUM"));
  EXPECT_FALSE(text_equal_ignoring_case("SUMS", "SUM"));
  // The two bytes are the small and capital form of one letter in Latin-1, but they count as
  // different because no character set beyond ASCII is assumed.
  EXPECT_FALSE(text_equal_ignoring_case("\xe4", "\xc4"));  // only ASCII letters
  EXPECT_TRUE(text_starts_ignoring_case("end-5", "END"));
  EXPECT_FALSE(text_starts_ignoring_case("EN", "END"));
  // An array and not a pointer to a literal, because text_to_upper changes the text in place;
  // text_to_lower returns its result instead.
  char text[] = "abc-Xyz\xe4";
  text_to_upper(text);
  EXPECT_STREQ(text, "ABC-XYZ\xe4");
  EXPECT_EQ(text_to_lower("TaB_1"), "tab_1");
}

// Blanks in front and inside stay, and a tab at the end is not a blank. A text of blanks alone
// becomes empty.
TEST(Trim, TrailingBlanksOnly) {
  EXPECT_EQ(text_trim_right("  a b  "), "  a b");
  EXPECT_EQ(text_trim_right("   "), "");
  EXPECT_EQ(text_trim_right(""), "");
  EXPECT_EQ(text_trim_right("a\t"), "a\t");
}

}  // namespace
