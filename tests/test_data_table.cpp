// test_data_table.cpp - data tables written in the edit field: the three
// definition forms and their messages, labels, masks, missing texts and the
// loads as numbers and texts.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "data/data_layer.h"
#include "hostlink/hostlink.h"
#include "tests/support/test_support.h"

namespace {

// Holds the edit field and one table for a test. Unlike a list, the table isn't opened by the
// constructor: the test calls open_table first, then number and text. The destructor body runs
// before the members go, so the table is closed while its host still exists.
struct Field {
  std::unique_ptr<InProcessHost> host;
  TAMIK_DATA_MATRIX tm{};
  bool open = false;

  // A larger lines_max gives the edit field more lines than the test writes, for definitions that
  // refer to lines further down.
  explicit Field(const std::vector<std::string>& lines, int width = 101, int work = 0,
                 int lines_max = 0) {
    HostConfig c = field_config(lines, 1);
    c.width = width;
    c.work_lines = work;
    c.edit_lines = lines_max;
    c.transcript = true;
    c.interrupt_check = false;
    c.active_data = "PEOPLE";
    host = std::make_unique<InProcessHost>(c);
    host->start();
  }
  ~Field() {
    if (open) data_table_close(&tm);
  }
  int open_table(const char* name, int line) {
    int r = data_table_open(name, &tm, line);
    // Set from the result, so a refused table is never closed.
    open = r > 0;
    return r;
  }
  // The last argument of data_table_load picks the form: 0 writes a double, 1 writes a text. A
  // failed load is reported here, but the test goes on with -12345.
  double number(int32_t obs, int var) {
    double v = -12345;
    EXPECT_EQ(data_table_load(&tm, obs, var, &v, 0), 1) << "obs " << obs << " var " << var;
    return v;
  }
  std::string text(int32_t obs, int var) {
    // The text is written into the caller's buffer, which has to hold the whole field and its end
    // mark.
    char buffer[256] = "unchanged";
    EXPECT_EQ(data_table_load(&tm, obs, var, buffer, 1), 1);
    return buffer;
  }
  std::string messages() const { return host->transcript(); }
};

TEST(DataTableForms, TwoWordFormEndsBeforeTheFirstBlankLine) {
  Field f({" TAB D,20", " DATA D", " AGE SEX", " 12 M", " 30 F", " - X", "", " 99 Z"});
  ASSERT_EQ(f.open_table("D", 2), 1);
  EXPECT_EQ(f.tm.var_count, 2);
  EXPECT_EQ(f.tm.obs_count, 3);
  EXPECT_EQ(f.tm.first_line, 4);
  EXPECT_EQ(f.number(1, 0), 12);
  EXPECT_EQ(f.number(2, 0), 30);
  EXPECT_EQ(f.number(3, 0), MISSING_VALUE);
  EXPECT_EQ(f.text(2, 1), "F");
  EXPECT_STREQ(f.tm.var_types[0], "SA  ");
  // Without a mask there are no fixed columns, so the three tables of the mask stay null.
  EXPECT_EQ(f.tm.field_length, nullptr);
  EXPECT_EQ(f.tm.field_position, nullptr);
  EXPECT_EQ(f.tm.mask_words, nullptr);
}

TEST(DataTableForms, TwoWordFormRunsToWorkLinesAndMayBeEmpty) {
  struct Case {
    std::vector<std::string> lines;
    int work_lines;
    int obs;
  } cases[] = {
      // no blank line before work_lines: the table ends at line work_lines
      {{" DATA D", " X", " 1", " 2", " 3", " 4", " 5"}, 5, 3},
      // the first data line is blank: no observations
      {{" DATA D", " X", "", " 1"}, 0, 0},
      // the labels line is the last work line
      {{" DATA D", " X", " 1"}, 2, 0},
  };
  for (const auto& c : cases) {
    Field f(c.lines, 101, c.work_lines, 10);
    ASSERT_EQ(f.open_table("D", 1), 1);
    EXPECT_EQ(f.tm.obs_count, c.obs) << c.lines[1];
  }
}

TEST(DataTableForms, BlankMeansBlankWithinTheResultWidth) {
  HostConfig c = field_config({" DATA D", " X", " 1", std::string(60, ' ') + "note", " 2", ""}, 1);
  c.result_width = 50;
  InProcessHost host(c);
  host.start();
  TAMIK_DATA_MATRIX tm{};
  ASSERT_EQ(data_table_open("D", &tm, 1), 1);
  EXPECT_EQ(tm.obs_count, 1);  // line 4 is blank in its first 50 text columns
  data_table_close(&tm);
}

TEST(DataTableForms, FiveWordFormWithCommasOrBlanks) {
  std::vector<std::string> lines(40, "");
  lines[0] = " DATA D,20,29,19";
  lines[18] = " V";
  // Each line holds ten times its own number, so a load from a wrong line shows which one was
  // read.
  for (int j = 20; j <= 29; ++j) lines[j - 1] = " " + std::to_string(j * 10);
  Field f(lines);
  ASSERT_EQ(f.open_table("D", 1), 1);
  EXPECT_EQ(f.tm.obs_count, 10);
  EXPECT_EQ(f.tm.first_line, 20);
  EXPECT_EQ(f.number(1, 0), 200);
  EXPECT_EQ(f.number(10, 0), 290);
}

TEST(DataTableForms, LastLineBeforeFirstGivesNoObservations) {
  std::vector<std::string> lines(30, "");
  lines[0] = " DATA D 20 10 5";
  lines[4] = " V";
  Field f(lines);
  ASSERT_EQ(f.open_table("D", 1), 1);
  EXPECT_EQ(f.tm.obs_count, 0);
}

TEST(DataTableForms, RefusedDefinitionsAndTheirMessages) {
  struct Case {
    std::vector<std::string> lines;
    int line;
    const char* message;
  } cases[] = {
      {{" DATA D 5", " X"}, 1, "Incomplete DATA definition!"},
      {{" DATA D 5 6", " X"}, 1, "Incomplete DATA definition!"},
      {{" DATA D 5 99 4", " X"}, 1, "Line '99' not found!"},
      {{" DATA D 5 6 Q", " X"}, 1, "Line 'Q' not found!"},
      {{" DATA D 5 6 4 Q", "", "", " X Y", " 1 2"}, 1, "Line 'Q' not found!"},
      {{" DATA D 5 6 4 2", "", "", " X Y", " 1 2"}, 1, "Incorrect mask line for DATA D"},
      {{" DATA E"}, 0, "DATA D not found in the edit field"},
  };
  for (const auto& c : cases) {
    Field f(c.lines, 101, 0, 20);
    EXPECT_EQ(f.open_table("D", c.line), -1) << c.message;
    EXPECT_NE(f.messages().find(c.message), std::string::npos) << f.messages();
    EXPECT_NE(f.messages().find("Press any key!"), std::string::npos) << c.message;
    // The name is emptied only by an open that succeeds, so a refused table leaves the former data
    // in use.
    EXPECT_EQ(f.host->active_data_name(), "PEOPLE") << "a failed open keeps the data name";
  }
}

TEST(DataTableForms, LabelsMissingIsShownWithoutAWait) {
  struct Case {
    std::vector<std::string> lines;
    const char* message;
  } cases[] = {
      {{" DATA D 3 4 2", "", " 1", " 2"}, "Labels missing on line '2'!"},
      {{" DATA D 4 5 A+1", "A", "", " 1", " 2"}, "Labels missing on line 'A+1'!"},
      {{" DATA D", "", " 1"}, "Labels missing on line '2'!"},
  };
  for (const auto& c : cases) {
    Field f(c.lines, 101, 0, 10);
    EXPECT_EQ(f.open_table("D", 1), -1);
    EXPECT_NE(f.messages().find(c.message), std::string::npos) << f.messages();
    // These refusals differ from the others in showing no prompt for a key.
    EXPECT_EQ(f.messages().find("Press any key!"), std::string::npos) << f.messages();
  }
}

TEST(DataTableOpen, FoundBySearchAndEmptiesTheActiveDataName) {
  Field f({" TAB D", " DATA X", " A", " 1", "", " DATA D", " B", " 7", ""});
  ASSERT_EQ(f.open_table("D", 0), 1);
  EXPECT_EQ(f.tm.first_line, 8);
  EXPECT_EQ(f.number(1, 0), 7);
  EXPECT_EQ(f.host->active_data_name(), "");
}

// Short labels are filled out with blanks to 9 characters, so a comparison must allow for them.
// Longer ones aren't cut, and a label of exactly 9 gets no blank.
TEST(DataTableLabels, HeldAtNineCharactersLongerOnesWhole) {
  Field f({" DATA D", " AGE LONGERNAME10 ABCDEFGHI", " 1 2 3", ""});
  ASSERT_EQ(f.open_table("D", 1), 1);
  EXPECT_STREQ(f.tm.var_names[0], "AGE      ");
  EXPECT_STREQ(f.tm.var_names[1], "LONGERNAME10");
  EXPECT_STREQ(f.tm.var_names[2], "ABCDEFGHI");
}

TEST(DataTableLabels, ManyShortLabelsAndALongOneAllFit) {
  // 60 one-letter labels are filled out to 10 bytes each; with a long label
  // beside them the texts need more than ten bytes a label.
  std::string labels;
  // The letters start again after Z: label 59 is 59 % 26 = 7 places after A, which is H.
  for (int i = 0; i < 60; ++i) labels += " " + std::string(1, static_cast<char>('A' + i % 26));
  std::string long_label(120, 'L');
  labels += " " + long_label;
  Field f({" DATA D", labels, " 1", ""}, 255);
  ASSERT_EQ(f.open_table("D", 1), 1);
  // The texts need 60 * 10 + 121 = 721 bytes with their end marks, more than the 610 that ten
  // bytes for each of the 61 labels would give. Checking the last short label and the long one
  // shows that neither has overwritten the other.
  ASSERT_EQ(f.tm.var_count, 61);
  EXPECT_STREQ(f.tm.var_names[0], "A        ");
  EXPECT_STREQ(f.tm.var_names[59], "H        ");
  EXPECT_EQ(std::string(f.tm.var_names[60]), long_label);
}

TEST(DataTableLoad, WordsWithoutAMask) {
  // Commas and blanks in a row part words just once, so " 12 , 7,,x" has three words and no empty
  // one. The next line has a single word for three labels.
  Field f({" DATA D", " A B C", " 12 , 7,,x", " 5", ""});
  ASSERT_EQ(f.open_table("D", 1), 1);
  EXPECT_EQ(f.number(1, 0), 12);
  EXPECT_EQ(f.number(1, 1), 7);
  EXPECT_EQ(f.number(1, 2), 0);  // no numeric prefix
  EXPECT_EQ(f.text(1, 2), "x");
  double v = 42;
  EXPECT_EQ(data_table_load(&f.tm, 2, 1, &v, 0), -1);
  EXPECT_EQ(v, 42) << "a failed load leaves the value";
  EXPECT_NE(f.messages().find("Invalid data line 4"), std::string::npos) << f.messages();
}

// A line of the given width with texts placed at columns.
std::string placed(int width, const std::vector<std::pair<int, std::string>>& texts) {
  // Columns count from 0, the control column, so text begins at column 1. A text that runs past
  // the width would make the line longer.
  std::string line(width, ' ');
  for (const auto& [column, text] : texts) line.replace(column, text.size(), text);
  return line;
}

const std::vector<std::string> kMasked = {
    " DATA D 4 7 2 3",
    " AGE SEX CODE",
    placed(20, {{1, "####"}, {7, "-"}, {11, "XXXX"}}),
    placed(20, {{2, "12"}, {7, "M"}, {13, "12"}}),
    placed(20, {{2, "-3"}, {7, "F"}, {11, "ABCD"}}),
    placed(20, {{2, "1-2"}, {7, "X"}, {11, "- 3"}}),
    placed(20, {{7, "Y"}, {12, "12-"}}),
};

// Each mask word gives a field its first column and its length, and its mark becomes the second
// character of the type, where a table without a mask has "A".
TEST(DataTableMask, FieldsAndActivationMarks) {
  Field f(kMasked);
  ASSERT_EQ(f.open_table("D", 1), 1);
  ASSERT_NE(f.tm.field_position, nullptr);
  const int positions[] = {1, 7, 11}, lengths[] = {4, 1, 4};
  const char* types[] = {"S#  ", "S-  ", "SX  "};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(f.tm.field_position[i], positions[i]);
    EXPECT_EQ(f.tm.field_length[i], lengths[i]);
    EXPECT_STREQ(f.tm.var_types[i], types[i]);
  }
  EXPECT_STREQ(f.tm.mask_words[2], "XXXX");
}

// Each field is loaded both ways. The number comes from the leading digits, so " 1-2" gives 1 and
// "M" gives 0, while the text is the whole field with its blanks. A missing number doesn't empty
// the text: "- 3 " is still returned as written.
TEST(DataTableMask, ValuesTextsAndMissing) {
  Field f(kMasked);
  ASSERT_EQ(f.open_table("D", 1), 1);
  struct Case {
    int obs, var;
    double number;
    const char* text;
  } cases[] = {
      {1, 0, 12, " 12 "},          {2, 0, -3, " -3 "},  {3, 0, 1, " 1-2"},
      {4, 0, MISSING_VALUE, "    "},  // a blank field
      {1, 2, 12, "  12"},          // a text keeps its blanks
      {2, 2, 0, "ABCD"},           {3, 2, MISSING_VALUE, "- 3 "},
      {4, 2, MISSING_VALUE, " 12-"}, {1, 1, 0, "M"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(f.number(c.obs, c.var), c.number) << c.obs << "," << c.var;
    EXPECT_EQ(f.text(c.obs, c.var), c.text) << c.obs << "," << c.var;
  }
}

// A field is read only if the columns next to it are blank; otherwise a number that overruns its
// mask would be cut without notice. Observation 2 has "1234" in columns 1 to 4, so A fails, but B
// on the same line still loads as 5.
TEST(DataTableMask, FieldsMustStandFree) {
  // A in columns 1 to 3 (no blank needed before it), B in the last two
  // columns of a 20-column line (the end of the line counts as a blank).
  const int w = 20;
  Field f({" DATA D 4 8 2 3", " A B", placed(w, {{1, "###"}, {18, "##"}}),
           placed(w, {{1, "12"}, {18, "34"}}),
           placed(w, {{1, "1234"}, {18, "5"}}),   // A runs on into column 4
           placed(w, {{2, "7"}, {17, "567"}}),    // B starts right after text
           placed(w, {{1, "123"}, {18, "-"}}),
           placed(w, {})},
          w);
  ASSERT_EQ(f.open_table("D", 1), 1);
  struct Case {
    int obs, var, result;
    double value;
  } cases[] = {
      {1, 0, 1, 12},  {1, 1, 1, 34},  {2, 0, -1, 42}, {2, 1, 1, 5},
      {3, 0, 1, 7},   {3, 1, -1, 42}, {4, 0, 1, 123}, {4, 1, 1, MISSING_VALUE},
      {5, 0, 1, MISSING_VALUE},
  };
  for (const auto& c : cases) {
    // The value starts at 42, so the refused loads can be seen to leave it alone.
    double v = 42;
    EXPECT_EQ(data_table_load(&f.tm, c.obs, c.var, &v, 0), c.result) << c.obs << "," << c.var;
    EXPECT_EQ(v, c.value) << c.obs << "," << c.var;
  }
  EXPECT_NE(f.messages().find("Incorrect mask for data on edit line 5!"), std::string::npos);
  EXPECT_NE(f.messages().find("Incorrect mask for data on edit line 6!"), std::string::npos);
  char buffer[256] = "unchanged";
  // The text load makes the same check and keeps the buffer unchanged too.
  EXPECT_EQ(data_table_load(&f.tm, 2, 0, buffer, 1), -1);
  EXPECT_STREQ(buffer, "unchanged");
}

// One label with three mask words gives one variable, read from the first mask field.
TEST(DataTableMask, MaskWordsBeyondTheLabelsAreIgnored) {
  Field f({" DATA D 4 4 2 3", " A", " ## -- XX", "  1  2  3"});
  ASSERT_EQ(f.open_table("D", 1), 1);
  EXPECT_EQ(f.number(1, 0), 1);
}

// In these cases a text is missing if it is blank, or if a minus has a blank or the end of the
// text right after it. So "- 3" and "12-" are missing, while "-3" and "1-2" are not.
TEST(TextIsMissing, TheMissingTexts) {
  struct Case {
    const char* text;
    int missing;
  } cases[] = {
      {"", 1},    {"   ", 1}, {"-", 1},   {"--", 1},  {"- 3", 1},  {"12-", 1},
      {" - ", 1}, {"-3", 0},  {"1-2", 0}, {"ABC", 0}, {" 12 ", 0}, {"3--", 1},
  };
  for (const auto& c : cases) EXPECT_EQ(text_is_missing(c.text), c.missing) << '"' << c.text << '"';
}

TEST(DataTableObservations, NumberedBeyondSixteenBits) {
  const int lines = 40000;
  std::vector<std::string> field(lines, "");
  field[0] = " DATA D 3 END 2";
  field[1] = " N";
  for (int j = 3; j <= lines; ++j) field[j - 1] = " " + std::to_string(j);
  Field f(field, 20, 0, lines);
  ASSERT_EQ(f.open_table("D", 1), 1);
  EXPECT_EQ(f.tm.obs_count, lines - 2);
  EXPECT_EQ(f.number(lines - 2, 0), lines);
  // Observation n stands on line n + 2. Both 33,000 and 33,002 exceed 32,767, so a signed 16-bit
  // number would go wrong here.
  EXPECT_EQ(f.number(33000, 0), 33002);
}

}  // namespace

namespace {

TEST(DataTableDoor, OpenedByNameWithTheMaskMarks) {
  // The field only supplies the lines and the host. Its own table is never opened, so the data set
  // has to be closed by the test.
  Field f(kMasked);
  DATA_SET ds{};
  ASSERT_EQ(data_open("d", &ds), 1) << f.messages();
  EXPECT_EQ(ds.kind, KIND_EDIT_TABLE);
  EXPECT_EQ(ds.obs_count, 4);
  EXPECT_EQ(ds.last_obs, 4);
  // The active list holds places in the full variable table and isn't renumbered: CODE stays
  // variable 2, and the text load below asks for it by that number.
  ASSERT_EQ(ds.active_count, 2);  // SEX is marked "-"
  EXPECT_EQ(ds.active_vars[0], 0);
  EXPECT_EQ(ds.active_vars[1], 2);
  double v = 0;
  EXPECT_EQ(data_load(&ds, 2, 0, &v), 1);
  EXPECT_EQ(v, -3);
  char text[256] = "";
  EXPECT_EQ(data_alpha_load(&ds, 2, 2, text), 1);
  EXPECT_STREQ(text, "ABCD");
  EXPECT_EQ(f.host->active_data_name(), "");
  data_close(&ds);
}

}  // namespace
