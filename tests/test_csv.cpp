// test_csv.cpp - the CSV reader: records read one at a time from a source
// that gives a few bytes at a time are the records of the whole text.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tmk/csv.h"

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

}  // namespace
