// test_csv.cpp - the CSV reader: records read one at a time from a source
// that gives a few bytes at a time are the records of the whole text.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tmk/csv/csv.h"

namespace {

// The records (and the fault) of text read through a source that gives at
// most step bytes per call.
std::string read_in_steps(const std::string& text, size_t step, std::vector<CsvRecord>* records) {
  size_t at = 0;
  CsvReader reader = csv_reader([&](char* to, size_t n) {
    const size_t k = std::min({n, step, text.size() - at});
    text.copy(to, k, at);
    at += k;
    return k;
  });
  records->clear();
  CsvRecord record;
  std::string why;
  while (csv_next(&reader, &record, &why)) records->push_back(record);
  return why;
}

TEST(Csv, ReadInPiecesGivesTheRecordsOfTheWholeText) {
  const std::vector<std::string> texts = {
      "",
      "a,b\r\nc,d",
      "a,b\r\nc,d\r\n",
      "\"x\"\"y\",z\n",
      "a,",
      "a,\n,\n",
      "\xEF\xBB\xBF"
      "a,b\n1,2\n",
      "\xEF\xBB",
      "a\rb,c\r\n\r",
      "\"multi\nline\",x\ny\n",
      "\n\n",
      "\"open",
      "\"a\"b\n",
      "a\"b\n",
      "ok\n\"x\",\"y\" z\n",
      "a,b\rc,d\r",
      "a,\"b\rc\"\rd\r\n\"e\"\r",
      "\r\r\n",
  };
  for (const std::string& text : texts) {
    std::vector<CsvRecord> whole, pieces;
    const std::string why = csv_parse(text, &whole);
    for (size_t step : {1, 2, 3, 7}) {
      EXPECT_EQ(read_in_steps(text, step, &pieces), why) << text << " by " << step;
      if (why.empty()) {
        EXPECT_EQ(pieces, whole) << text << " by " << step;
      }
    }
  }
  std::vector<CsvRecord> records;
  EXPECT_EQ(csv_parse("a,\"b,c\"\r\n\"d\"\"\",\n", &records), "");
  EXPECT_EQ(records, (std::vector<CsvRecord>{{"a", "b,c"}, {"d\"", ""}}));
  EXPECT_EQ(csv_parse("a\n\"b\nc", &records), "line 2: a quoted field is not closed");
  EXPECT_EQ(csv_parse("a\n\"b\"c", &records), "line 2: text after a closing quote");
}

TEST(Csv, LfCrLfAndCrAloneAllEndARecord) {
  const std::vector<CsvRecord> expected = {{"a", "b"}, {"1", "two\nlines"}, {"", "3"}};
  struct Case {
    const char* name;
    std::string text;
  } cases[] = {
      {"LF", "a,b\n1,\"two\nlines\"\n,3\n"},  // as most programs write
      {"CR LF", "a,b\r\n1,\"two\nlines\"\r\n,3\r\n"},
      {"CR", "a,b\r1,\"two\nlines\"\r,3\r"},
      {"CR, no last end", "a,b\r1,\"two\nlines\"\r,3"},
      {"mixed", "a,b\r1,\"two\nlines\"\n,3\r\n"},
  };
  for (const Case& c : cases) {
    std::vector<CsvRecord> records;
    EXPECT_EQ(csv_parse(c.text, &records), "") << c.name;
    EXPECT_EQ(records, expected) << c.name;
  }
  // a CR inside quotes is part of the text, and lines are counted at CR ends too
  std::vector<CsvRecord> records;
  EXPECT_EQ(csv_parse("\"x\ry\"\r", &records), "");
  EXPECT_EQ(records, (std::vector<CsvRecord>{{"x\ry"}}));
  EXPECT_EQ(csv_parse("a\rb\r\"c\"d", &records), "line 3: text after a closing quote");
  EXPECT_EQ(csv_parse("a\r\"b\rc\"d", &records), "line 3: text after a closing quote");
}

// Whether a number keeps every digit its text gives: a whole number beyond
// 2^53 and a decimal of more digits than a double holds do not; the digits
// a double writes back (17 of them), trailing zeros and short decimals do.
TEST(Csv, ANumberHeldIsOneWhoseDigitsComeBack) {
  struct Case {
    const char* text;
    bool held;
  } cases[] = {
      {"9007199254740992", true},         {"9007199254740993", false},
      {"-9007199254740993", false},       {"9007199254740994", true},
      {"1152921504606846976", true},      {"1152921504606846977", false},
      {"0.1", true},                      {"0.10000000000000001", true},
      {"0.30000000000000004", true},      {"1.50000000000000000000", true},
      {"1.23456789012345678901", false},  {"12345678901234567890.5", false},
      {"  123456789012345 ", true},       {"1e400", true},  // not finite: not a number at all
      {"1e-400", true},  /* below every double: no number */ {"0.000", true},
      {"-0", true},                       {"4.9406564584124654e-324", true},
      {"1.2345e-320", false},             {"123456789012345678e-3", false},
      {"1.7976931348623157e308", true},   {"abc", true},
  };
  for (const Case& c : cases) {
    double x = 0;
    const bool number = csv_number(c.text, &x);
    if (!number) x = 1;  // a text that is no number is held whatever the double
    EXPECT_EQ(csv_number_held(c.text, x), c.held) << c.text;
  }
}

}  // namespace
