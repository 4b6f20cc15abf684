// test_csv_blocks.cpp - the import of a CSV file in chunks cut where records
// begin (tmk_import_csv_blocks), with and without quoted fields, against the
// import through the record reader (tmk_import_csv): the same fault, or the
// same data file byte for byte, for every number of threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/test_support.h"
#include "tmk/import/tmk_write.h"

namespace {

struct BlocksCase {
  std::string name;
  std::string csv;
  std::vector<std::string> types = {};
  std::vector<std::string> missing = {"NA"};
  bool from_utf8 = true;
  CsvDialect dialect = {};
};
// The case's name, for the test's parameter line.
void PrintTo(const BlocksCase& c, std::ostream* os) { *os << c.name; }

// A CSV of n rows, row i given by row(i), under the header.
template <typename Row>
std::string rows_of(const std::string& header, int n, Row row) {
  std::string text = header + "\n";
  for (int i = 0; i < n; ++i) text += row(i) + "\n";
  return text;
}

// More than one block of 2 MiB, with a fault (or none) near the end; the
// fields separated by separator, the decimal mark decimal.
std::string many_rows(const std::string& last, char separator = ',', char decimal = '.') {
  const std::string sep(1, separator);
  return rows_of("A" + sep + "B" + sep + "S", 300000,
                 [&](int i) {
                   std::string b = std::to_string(i % 501 / 10.0);
                   std::replace(b.begin(), b.end(), '.', decimal);
                   return std::to_string(i % 101) + sep + b + sep +
                          std::string(1, char('A' + i % 26)) + "x";
                 }) +
         last;
}

// R's write.table as it writes by default: blank-separated, texts quoted,
// row names without a name in the names row.
std::string r_table_rows(int n) {
  return rows_of("\"x\" \"name\" \"n\"", n, [](int i) {
    return "\"r" + std::to_string(i) + "\" " + (i % 9 == 0 ? "NA" : std::to_string(i % 77 / 4.0)) +
           " \"" + (i % 5 == 0 ? "two words" : "w") + std::to_string(i % 13) + "\" " +
           std::to_string(i % 7);
  });
}

constexpr CsvDialect SEMICOLON_COMMA = {';', ',', false};
constexpr CsvDialect TAB = {'\t', '.', false};
constexpr CsvDialect PIPE = {'|', '.', false};
constexpr CsvDialect BLANKS = {CSV_BLANKS, '.', false};
constexpr CsvDialect BLANKS_ROW_NAMES = {CSV_BLANKS, '.', true};
constexpr CsvDialect TAB_ROW_NAMES = {'\t', '.', true};

const std::vector<BlocksCase> kCases = {
    {"Numbers", "A,B\n1,2.5\n3,-4e2\n"},
    {"NoLastLineEnd", "A,B\n1,2\n3,4"},
    {"CrLf", "A,B\r\n1,2\r\n3,x\r\n"},
    {"CrAlone", "A,B\r1,2\r3,4\r"},
    {"ByteOrderMark",
     "\xEF\xBB\xBF"
     "A,B\n1,2\n"},
    {"BlanksAroundNumbersAndBlankCells", "A,B\n 1 , 2\n   ,3\n"},
    {"MissingTexts", "A,B\nNA,2\n.,3\n", {}, {"NA", "."}},
    {"TrailingComma", "A,B,\n1,2,\n"},
    {"EmptyLineIsARecord", "A\n1\n\n2\n"},
    {"WrongFieldCount", "A,B\n1,2\n3\n4,5,6\n"},
    {"Utf8Texts", "NAME,V\nJos\xC3\xA9,1\nZo\xC3\xAB,2\n"},
    {"NotUtf8", "NAME,V\nok,1\nbad\xFF,2\n"},
    {"BytesKept", "NAME,V\nbad\xFF,2\n", {}, {"NA"}, false},
    {"LongText", "S\n" + std::string(300, 'x') + "\n"},
    {"TypeOptions", "A,B,S\n1,2,abc\n3,4,de\n", {"A=1", "B=4", "S=S5"}},
    {"ValueDoesNotFit", "A,B\n1,2\n300,4\n", {"A=1"}},
    {"TextTooWide", "S\nabc\nabcdef\n", {"S=S4"}},
    {"NotANumber", "A\n1\nx\n", {"A=8"}},
    {"NumberForms", "A,B,C\n+5,-0,.5\n5.,1234567890123456,1e5\n-.25,0.1,123456789012345\n"},
    {"NumbersThenATextThenNumbers", "A,B\n1,2\n3,x\n5,6\n", {"A=2"}},
    {"NumbersTooWideForTheirType", "A,B\n1,2.5\n3,4\n", {"B=1"}},
    {"TextsStartingLikeMissing", "S,V\nNB,1\nNA,2\n N,3\n", {}, {"NA", "-1"}},
    {"MissingNumberText", "V,W\n-1,2\n3,-1\n", {}, {"-1"}},
    {"LongNamesShortened", "a_long_name_one,a_long_name_two\n1,2\n"},
    {"BlankName", "A,,C\n1,2,3\n"},
    {"TwoColumnsOfOneName", "A,A\n1,2\n"},
    {"NamesOnly", "A,B\n"},
    {"ManyBlocks", many_rows("")},
    {"ManyBlocksFaultAtTheEnd", many_rows("1,2\n")},
    {"ManyBlocksValueAtTheEnd", many_rows("99,1,toolong\n"), {"S=S2"}},
    // other separators, decimal commas and row names
    {"SemicolonsDecimalCommas",
     "A;B;C;S\n1,5;2;-,25;x\n-3,25;4,0;1,5e3;1.5\n5,;,5;7;1,2,3\n",
     {},
     {"NA"},
     true,
     SEMICOLON_COMMA},
    {"SemicolonsPointIsNoNumber", "A;B\n1,5;2.5\n", {}, {"NA"}, true, SEMICOLON_COMMA},
    {"SemicolonsCommaValueTooWide", "A;B\n1,5;2\n300;4\n", {"A=1"}, {"NA"}, true, SEMICOLON_COMMA},
    {"Tabs", "A\tB\tS\n1\t2.5\ta, b\n\t3\t\n", {}, {"NA"}, true, TAB},
    {"TabsRowNames", "A\tB\nr1\t1\t2\nr2\t3\t4\n", {}, {"NA"}, true, TAB_ROW_NAMES},
    {"Pipes", "A|B\n1|2\n3|x,y\n", {}, {"NA"}, true, PIPE},
    {"BlankRuns", "A B  C\n  1   2 x  \n3 4 y\r\n5 6   z", {}, {"NA"}, true, BLANKS},
    {"BlankLineAndBlanksAtTheEnd", "A\n1\n\n  \n2\n   ", {}, {"NA"}, true, BLANKS},
    {"BlanksWrongFieldCount", "A B\n1 2\n3 4 5\n", {}, {"NA"}, true, BLANKS},
    {"BlanksRowNames", "A B\nr1 1 2\nr2 3 4\n", {}, {"NA"}, true, BLANKS_ROW_NAMES},
    {"ManyBlocksSemicolonsDecimalCommas",
     many_rows("", ';', ','),
     {},
     {"NA"},
     true,
     SEMICOLON_COMMA},
    {"ManyBlocksTabs", many_rows("1\t2\n", '\t'), {}, {"NA"}, true, TAB},
    {"ManyBlocksBlanks", many_rows("", ' '), {}, {"NA"}, true, BLANKS},
    {"ManyBlocksNumbersNoDoubleHolds",
     "A,B,S\n1,2,x\n" + many_rows("9007199254740995,1.23456789012345678901,y\n").substr(6)},
    {"NumbersNoDoubleHoldsAsTexts", "A,B\n9007199254740993,1.00000000000000000001\n", {"A=S"}},
};


// Imports csv with the record reader and then in blocks on each number of
// threads: the blocks must give the record reader's file, or its fault.
void expect_the_record_readers_file(const std::string& csv, const TmkCsvOptions& options,
                                    std::initializer_list<const char*> thread_counts, bool quoted) {
  const std::string dir = make_temp_dir();
  std::vector<TmkRenamed> renamed_one, renamed_blocks;
  std::vector<std::string> notes_one, notes_blocks;
  const std::string why = tmk_import_csv_from([&] { return csv_reader(csv); }, options,
                                              dir + "/ONE.TMK", &renamed_one, &notes_one);
  const std::string expected = why.empty() ? read_file(dir + "/ONE.TMK") : "";
  write_file(dir + "/in.csv", csv);
  for (const char* threads : thread_counts) {
    ::setenv("TABSTAT_THREADS", threads, 1);
    FILE* in = std::fopen((dir + "/in.csv").c_str(), "rb");
    ASSERT_NE(in, nullptr);
    bool taken = false;
    const std::string out = dir + "/BLOCKS" + threads + ".TMK";
    const std::string got =
        tmk_import_csv_blocks(in, options, out, &renamed_blocks, &taken, quoted, false,
                              &notes_blocks);
    std::fclose(in);
    ::unsetenv("TABSTAT_THREADS");
    EXPECT_TRUE(taken) << threads;
    EXPECT_EQ(got, why) << threads;
    if (why.empty()) {
      EXPECT_TRUE(read_file(out) == expected) << threads << " threads: the files differ";
      EXPECT_EQ(renamed_blocks.size(), renamed_one.size()) << threads;
      EXPECT_EQ(notes_blocks, notes_one) << threads;
    }
  }
}

// The numbers that keep not every digit are said per column, the same by
// both readers on every number of threads; a column stored as texts keeps
// its digits and says nothing.
TEST(CsvBlocksNotes, NumbersNoDoubleHoldsAreSaidPerColumn) {
  const std::string dir = make_temp_dir();
  const std::string csv = "A,B,S\n1,2,x\n" +
                          many_rows("9007199254740995,1.23456789012345678901,y\n").substr(6) +
                          "9007199254740993,1.00000000000000000001,z\n";
  write_file(dir + "/in.csv", csv);
  std::vector<std::string> notes;
  ASSERT_EQ(tmk_import_csv_from([&] { return csv_reader(csv); }, TmkCsvOptions{},
                                dir + "/ONE.TMK", nullptr, &notes),
            "");
  EXPECT_EQ(notes, (std::vector<std::string>{
                       "A: 2 values with more digits than a double holds stored as the nearest "
                       "double (the first: row 300003, 9007199254740995 as 9007199254740996)",
                       "B: 2 values with more digits than a double holds stored as the nearest "
                       "double (the first: row 300003, 1.23456789012345678901 as "
                       "1.2345678901234567)"}));
  expect_the_record_readers_file(csv, TmkCsvOptions{}, {"1", "2", "5", "8"}, false);
}

class CsvBlocks : public ::testing::TestWithParam<BlocksCase> {};

TEST_P(CsvBlocks, GiveTheRecordReadersFileOrFault) {
  const BlocksCase& c = GetParam();
  TmkCsvOptions options;
  options.types = c.types;
  options.missing_texts = c.missing;
  options.from_utf8 = c.from_utf8;
  options.dialect = c.dialect;
  expect_the_record_readers_file(c.csv, options, {"1", "3", "8"}, false);
}

INSTANTIATE_TEST_SUITE_P(Import, CsvBlocks, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<BlocksCase>& param_info) {
                           return param_info.param.name;
                         });

// A file with a quote anywhere, or a record beyond the reader's limits (which
// the record reader refuses at its line), is left to the record reader.
TEST(CsvBlocksLeave, AQuoteOrARecordBeyondTheLimits) {
  std::string many_fields = "A\n1";
  for (int k = 0; k < 40000; ++k) many_fields += ",1";
  const std::vector<std::string> texts = {
      "A,B\n1,\"2\"\n", many_fields + "\n", "A\n" + std::string(70000, 'x') + "\n",
      "A,B\n1,2\n" + std::string(5u << 20, 'x') + "\n",  // a line of more than two blocks
  };
  const std::string dir = make_temp_dir();
  for (const std::string& text : texts) {
    write_file(dir + "/in.csv", text);
    FILE* in = std::fopen((dir + "/in.csv").c_str(), "rb");
    ASSERT_NE(in, nullptr);
    bool taken = true;
    EXPECT_EQ(tmk_import_csv_blocks(in, TmkCsvOptions{}, dir + "/OUT.TMK", nullptr, &taken), "");
    std::fclose(in);
    EXPECT_FALSE(taken) << text.size();
  }
}

// ---- quoted fields ------------------------------------------------------------------

// A CSV of many records whose quoted fields hold commas, doubled quotes and
// line breaks (LF, CR LF, CR), so that chunk boundaries fall inside them;
// with empty fields, NA (quoted and not), blanks and texts in UTF-8.  ends
// is the line end of the records.
std::string quoted_rows(int n, const std::string& ends, size_t long_every = 0) {
  std::string text = "ID,\"NOTE, WITH COMMA\",V,\"W\"" + ends;
  for (int i = 0; i < n; ++i) {
    std::string note;
    switch (i % 7) {
      case 0: note = "\"plain\""; break;
      case 1: note = "\"a, b\""; break;
      case 2: note = "\"say \"\"hi\"\"\""; break;
      case 3: note = "\"two\nlines\""; break;
      case 4: note = "\"cr lf\r\ninside, \"\"x\"\"\""; break;
      case 5: note = ""; break;
      default: note = "\"Jos\xC3\xA9\""; break;
    }
    if (long_every != 0 && i % long_every == 1)
      note = "\"" + std::string(3000, 'q') + "\n" + std::string(2000, '"') + "\r\"";
    const std::string v = i % 11 == 0   ? "NA"
                          : i % 13 == 0 ? "\"NA\""
                          : i % 17 == 0 ? "  "
                                        : std::to_string(i % 500 / 10.0);
    const std::string w = i % 5 == 0 ? "\"" + std::to_string(i) + "\"" : std::to_string(-i);
    text += std::to_string(i) + "," + note + "," + v + "," + w + ends;
  }
  return text;
}

struct QuotedCase {
  std::string name;
  std::string csv;
  std::vector<std::string> types = {};
  CsvDialect dialect = {};
};

// quoted_rows with another separator: the commas between fields become
// separator (those inside quotes stay).
std::string quoted_rows_by(char separator, int n, const std::string& ends) {
  const std::string text = quoted_rows(n, ends);
  std::string out;
  bool quoted = false;
  for (char c : text) {
    if (c == '"') quoted = !quoted;
    out += !quoted && c == ',' ? separator : c;
  }
  return out;
}
// The case's name, for the test's parameter line.
void PrintTo(const QuotedCase& c, std::ostream* os) { *os << c.name; }

const std::vector<QuotedCase> kQuotedCases = {
    {"Small", "A,\"B\"\n1,\"x,y\"\n\"2\",\"\"\"\"\n"},
    {"EmptyQuotedFields", "A,B\n\"\",\"\"\n1,\"\"\n"},
    {"QuotedNamesOnly", "\"A,1\",\"B\"\"\"\r\n"},
    {"NoLastLineEnd", "A,B\n1,\"open\nclosed\""},
    {"QuotedAtTheVeryEnd", "A,B\n1,\"\""},
    {"ManyRecordsLf", quoted_rows(60000, "\n")},
    {"ManyRecordsCrLf", quoted_rows(60000, "\r\n")},
    {"ManyRecordsCr", quoted_rows(30000, "\r")},
    {"LongQuotedFieldsAcrossChunks", quoted_rows(4000, "\r\n", 37)},
    {"TypeOptions", quoted_rows(20000, "\n"), {"V=4", "NOTE, WI=S4000"}},
    {"ValueDoesNotFitLate", quoted_rows(50000, "\n") + "1,\"x\",99999,1\n", {"V=2"}},
    {"WrongFieldCountLate", quoted_rows(50000, "\n") + "1,\"x,y\"\n"},
    {"SemicolonsMany", quoted_rows_by(';', 60000, "\r\n"), {}, SEMICOLON_COMMA},
    {"TabsMany", quoted_rows_by('\t', 60000, "\n"), {}, TAB},
    {"RTableDefaultMany", r_table_rows(120000), {}, BLANKS_ROW_NAMES},
    {"RTableDefaultSmall", "\"a\" \"b\"\n\"1\" 1 \"x y\"\n\"2\" NA \"\"\n", {}, BLANKS_ROW_NAMES},
};

class CsvBlocksQuoted : public ::testing::TestWithParam<QuotedCase> {};

// Quoted files are cut in chunks too: for every number of threads, the
// file (or the fault) is the record reader's, byte for byte.
TEST_P(CsvBlocksQuoted, GiveTheRecordReadersFileForEveryNumberOfThreads) {
  const QuotedCase& c = GetParam();
  TmkCsvOptions options;
  options.types = c.types;
  options.dialect = c.dialect;
  expect_the_record_readers_file(c.csv, options, {"1", "2", "3", "8", "15"}, true);
}

INSTANTIATE_TEST_SUITE_P(Import, CsvBlocksQuoted, ::testing::ValuesIn(kQuotedCases),
                         [](const ::testing::TestParamInfo<QuotedCase>& param_info) {
                           return param_info.param.name;
                         });

// A fault of the CSV itself, anywhere in the file, leaves it to the record
// reader (which tells it at its line), whatever the number of threads.
TEST(CsvBlocksQuotedLeave, AFaultOfTheCsvItself) {
  const std::string good = quoted_rows(40000, "\n");
  const std::vector<std::string> texts = {
      good + "1,\"never closed\n2,3\n",
      good + "1,\"closed\"then text,2,3\n",
      good + "1,quote\"inside,2,3\n",
      "ID,N,V,W\n1,\"never closed,2,3\n" + good.substr(good.find('\n') + 1),
      "ID,N,V,W\n1,\"" + std::string(70000, 'x') + "\",2,3\n" + good.substr(good.find('\n') + 1),
  };
  const std::string dir = make_temp_dir();
  for (const std::string& text : texts) {
    write_file(dir + "/in.csv", text);
    for (const char* threads : {"1", "8"}) {
      ::setenv("TABSTAT_THREADS", threads, 1);
      FILE* in = std::fopen((dir + "/in.csv").c_str(), "rb");
      ASSERT_NE(in, nullptr);
      bool taken = true;
      EXPECT_EQ(tmk_import_csv_blocks(in, TmkCsvOptions{}, dir + "/OUT.TMK", nullptr, &taken, true),
                "");
      std::fclose(in);
      ::unsetenv("TABSTAT_THREADS");
      EXPECT_FALSE(taken) << threads << " threads, " << text.size() << " bytes";
    }
  }
}

}  // namespace
