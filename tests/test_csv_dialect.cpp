// test_csv_dialect.cpp - the separator, decimal mark and row names found
// from a file's first bytes, the records the reader cuts with another
// separator, and the hint for a refused file.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "tmk/csv/csv.h"
#include "tmk/csv/csv_dialect.h"

namespace {

// One sample and the dialect it must give. A new case needs only a row in kDialects, since a
// single test body compares separator, decimal mark and row_names for every row.
struct DialectCase {
  std::string name;
  std::string sample;
  char separator;
  char decimal;
  bool row_names;
  // False says that the sample stops inside the file, so its last line may be half a record.
  // CutShortSample ends in "5", one field under two names, and must still give the semicolon.
  bool whole = true;
};
// GoogleTest finds this by argument-dependent lookup and prints the case name in a failure;
// without it the parameter would be shown as raw bytes.
void PrintTo(const DialectCase& c, std::ostream* os) { *os << c.name; }

// Each name becomes part of a test name, so it must be unique and hold only letters and digits.
// Row names are expected where a quoted names row is one field shorter than the records: in
// CommaRowNames two names stand over three fields.
const std::vector<DialectCase> kDialects = {
    {"Commas", "a,b,c\n1,2.5,x\n3,4,y\n", ',', '.', false},
    {"CommasWithSemicolonsInTexts", "a,b\nx;y,1\nz;w,2\n", ',', '.', false},
    {"OneColumn", "title\nHello World\nFoo Bar\n", ',', '.', false},
    {"OneColumnQuotedWithBlanks", "\"title\"\n\"Hello World\"\n", ',', '.', false},
    {"RWriteCsv", "\"\",\"x\",\"s\"\n\"1\",1.5,\"a b\"\n\"2\",NA,\"c\"\n", ',', '.', false},
    {"RWriteCsv2", "\"\";\"x\";\"s\"\n\"1\";1,5;\"a b\"\n\"2\";NA;\"c\"\n", ';', ',', false},
    {"SemicolonsWithPoints", "a;b\n1.5;2\n3;4\n", ';', '.', false},
    {"SemicolonsWholeNumbers", "a;b\n1;2\n3;4\n", ';', '.', false},
    {"SemicolonsCommaListsAndPoints", "a;b\n1,2;2.5\n", ';', '.', false},
    {"Tabs", "a\tb\tc\n1\t2\tx y\n", '\t', '.', false},
    {"TabsRowNames", "\"x\"\t\"y\"\n\"1\"\t1.5\t\"a\"\n\"2\"\t2\t\"b\"\n", '\t', '.', true},
    {"SemicolonsDecimalCommaRowNames", "\"x\";\"y\"\n\"1\";1,5;\"a\"\n\"2\";2;\"b\"\n", ';', ',',
     true},
    {"Pipes", "a|b|c\n1|2|3\n", '|', '.', false},
    {"RWriteTableDefault", "\"x\" \"s\"\n\"1\" 1.5 \"a b\"\n\"2\" NA \"c\"\n", CSV_BLANKS, '.',
     true},
    {"RWriteTableOneColumn", "\"x\"\n\"1\" 1.5\n\"2\" NA\n", CSV_BLANKS, '.', true},
    {"BlankRuns", "a  b   c\n  1 2 3\n4  5 6  \n", CSV_BLANKS, '.', false},
    {"CommaRowNames", "\"a\",\"b\"\n\"r1\",1,2\n\"r2\",3,4\n", ',', '.', true},
    // a names row one short without quotes is a fault of the rows, as it was
    {"UnquotedNamesOneShort", "a,b\nr1,1,2\nr2,3,4\n", ',', '.', false},
    {"ByteOrderMark",
     "\xEF\xBB\xBF"
     "a;b\n1;2\n",
     ';', '.', false},
    {"OneBadRowKeepsTheSeparator", "a;b\n1;2\n3;4\n5;6;7\n8;9\n", ';', '.', false},
    {"CutShortSample", "a;b\n1;2\n3;4\n5", ';', '.', false, false},
    {"NamesOnly", "a;b;c\n", ';', '.', false},
    {"BlankLineAtTheEnd", "a;b\n1;2\n\n", ';', '.', false},
};

class CsvDialects : public ::testing::TestWithParam<DialectCase> {};

TEST_P(CsvDialects, AreFoundFromTheFirstBytes) {
  const DialectCase& c = GetParam();
  const CsvDialect d = csv_find_dialect(c.sample, c.whole);
  EXPECT_EQ(d.separator, c.separator);
  EXPECT_EQ(d.decimal, c.decimal);
  EXPECT_EQ(d.row_names, c.row_names);
}

INSTANTIATE_TEST_SUITE_P(Find, CsvDialects, ::testing::ValuesIn(kDialects),
                         [](const ::testing::TestParamInfo<DialectCase>& param_info) {
                           return param_info.param.name;
                         });

// The last two arguments are the user's own choice, and 0 leaves that part to be found. Cut at
// commas, the quoted "a;b" is one name although it holds a semicolon. In the second call the
// separator is given and the mark is not, so "1,5" yields a decimal comma.
TEST(CsvDialect, TheUsersSeparatorAndDecimalMarkAreKept) {
  const CsvDialect d = csv_find_dialect("\"a;b\"\n1,5;2\n", true, ',', '.');
  EXPECT_EQ(d.separator, ',');
  EXPECT_EQ(d.decimal, '.');
  EXPECT_EQ(d.row_names, true);  // "1,5;2" is two fields under one quoted name
  const CsvDialect e = csv_find_dialect("a;b\n1,5;2\n", true, ';', 0);
  EXPECT_EQ(e.decimal, ',');
}

// Reads the whole text into records. csv_next returns false both at the end and at a fault, and
// only the reason tells them apart, so it is checked after the loop.
std::vector<CsvRecord> records_of(const std::string& text, char separator) {
  CsvReader reader = csv_reader(text);
  reader.separator = separator;
  std::vector<CsvRecord> records;
  CsvRecord record;
  std::string why;
  while (csv_next(&reader, &record, &why)) records.push_back(record);
  EXPECT_EQ(why, "") << text;
  return records;
}

// A separator at the end of a line opens one more, empty field, so the first record has three.
// Inside quotes a separator is plain text, and a quoted line ending "\r\n" is cut like "\n".
TEST(CsvReaderSeparators, CutAsTheSeparatorSays) {
  using R = std::vector<CsvRecord>;
  EXPECT_EQ(records_of("a;\"b;c\";\nx;y;z", ';'), (R{{"a", "b;c", ""}, {"x", "y", "z"}}));
  EXPECT_EQ(records_of("a\tb c\n", '\t'), (R{{"a", "b c"}}));
  // runs of blanks: none at the ends of a line separates a field
  EXPECT_EQ(records_of("  \"a b\"   c  \r\n d e\n", CSV_BLANKS), (R{{"a b", "c"}, {"d", "e"}}));
  // With blanks as separator an empty field can only be seen by its quotes, so the pair of quotes
  // must count as a field.
  EXPECT_EQ(records_of("\"\" x\n", CSV_BLANKS), (R{{"", "x"}}));
}

// The mark given is the only one taken: a point is refused under a decimal comma, and a comma
// under a point. Blanks around the number and an exponent are allowed, so " 1,5e3 " is 1500. A
// second comma is refused, not read as a grouping of digits.
TEST(CsvDialect, NumbersWithADecimalComma) {
  double x = 0;
  EXPECT_TRUE(csv_number("-1,25", &x, ','));
  EXPECT_EQ(x, -1.25);
  EXPECT_TRUE(csv_number(" 1,5e3 ", &x, ','));
  EXPECT_EQ(x, 1500);
  EXPECT_FALSE(csv_number("1.5", &x, ','));
  EXPECT_FALSE(csv_number("1,2,3", &x, ','));
  EXPECT_FALSE(csv_number("1,5", &x, '.'));
}

// The hint judges the names row alone. Semicolons in the records below "a,b" give no hint, nor
// does one inside a quoted name.
TEST(CsvDialect, ARefusedFilesHintNamesTheLikelySeparator) {
  EXPECT_EQ(csv_separator_hint("a;b;c\n1;2;3\n", ','),
            "the names row holds \";\", a likely separator: --delimiter \";\"");
  EXPECT_EQ(csv_separator_hint("\"a\" \"b\"\n", ','),
            "the names row holds blanks, a likely separator: --delimiter blank");
  EXPECT_EQ(csv_separator_hint("a\tb\n", ';'),
            "the names row holds tabs, a likely separator: --delimiter tab");
  EXPECT_EQ(csv_separator_hint("a,b\n1;2;3\n", ','), "");
  EXPECT_EQ(csv_separator_hint("\"a;b\",c\n", ','), "");
}

TEST(CsvDialect, SeparatorOptions) {
  char c = 0;
  // The second form of the tab is two characters, a backslash and a t, as a shell would pass it
  // on.
  const std::vector<std::pair<std::string, char>> taken = {{",", ','},    {";", ';'},
                                                           {"|", '|'},    {"tab", '\t'},
                                                           {"\\t", '\t'}, {"blank", ' '},
                                                           {":", ':'}};
  for (const auto& [text, separator] : taken) {
    EXPECT_TRUE(csv_separator_option(text, &c)) << text;
    EXPECT_EQ(c, separator) << text;
    // The name given for a separator must itself be a valid option, so that a hint or message can
    // be typed back.
    EXPECT_TRUE(csv_separator_option(csv_separator_name(separator), &c)) << text;
  }
  // Refused are the empty text, more than one character that is no known word, and characters that
  // belong to quoting, numbers or names.
  for (const char* text : {"", ";;", "\"", ".", "1", "a", "-"})
    EXPECT_FALSE(csv_separator_option(text, &c)) << text;
}

}  // namespace
