// test_data_list.cpp - lists of values written in the edit field: names on
// the definition line, values over several lines, ":" restarts, END, empty
// lines, the 100-words-a-line limit and the messages.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "data/data_layer.h"
#include "hostlink/hostlink.h"
#include "tests/support/test_support.h"

namespace {

// The value lists are compared with ==, so this works only while MISSING_VALUE equals itself, that
// is, is no NaN.
constexpr double M = MISSING_VALUE;

// Writes the given lines into a fresh host, opens a list there and reads the names and values back
// through the data set. The host stays alive as long as the data set because the messages are read
// from its transcript. The unique_ptr keeps the struct from being copied, so owned_block can't be
// freed twice.
struct List {
  std::unique_ptr<InProcessHost> host;
  DATA_SET ds{};
  int result = 0;

  // The line counts from 1 and points at the DATA line. The default width is too narrow for the
  // hundred-word lines, so those tests pass 255.
  List(const std::vector<std::string>& lines, const char* name = "D", int line = 1,
       int width = 101, int work = 0) {
    HostConfig c = field_config(lines, 1);
    c.width = width;
    c.work_lines = work;
    c.transcript = true;
    c.interrupt_check = false;
    // A name is set beforehand so that tests can tell an open that empties it from a refused one
    // that leaves it.
    c.active_data = "PEOPLE";
    host = std::make_unique<InProcessHost>(c);
    host->start();
    if (line > 0) result = data_list_open(name, &ds, line);  // 0: the test opens
  }
  ~List() {
    // Only a successful open leaves a block to free here. A refused open (-1) and a skipped one
    // (0) are left alone.
    if (result > 0) std::free(ds.owned_block);
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (int i = 0; i < ds.var_count; ++i) out.push_back(ds.var_names[i]);
    return out;
  }
  // The values in row order.
  std::vector<double> values() {
    std::vector<double> out;
    // Observations count from 1 and variables from 0, and data_list_load takes them in that form.
    for (int32_t j = 1; j <= ds.obs_count; ++j)
      for (int i = 0; i < ds.var_count; ++i) {
        // The return value isn't looked at, so a load that writes nothing shows up as -12345 in
        // the comparison.
        double v = -12345;
        data_list_load(&ds, j, i, &v);
        out.push_back(v);
      }
    return out;
  }
  std::string messages() const { return host->transcript(); }
};

// One list and what it must give: names filled out with blanks to 8 characters, and values row by
// row.
struct ListCase {
  const char* what;
  std::vector<std::string> lines;
  std::vector<std::string> names;
  std::vector<double> values;
};

TEST(DataListOpen, FormsOfTheList) {
  // Words that are no numbers count as 0 and still take a place: "TAB D,10" under a list adds 0, 0
  // and 10. After a colon past the control column the line starts anew, so " X: 3 4" adds just 3
  // and 4.
  const ListCase cases[] = {
      {"one variable", {" DATA D: 1 2 3", ""}, {"D       "}, {1, 2, 3}},
      {"names in parentheses", {" DATA D:(X,Y) 1 2 3 4", ""}, {"X       ", "Y       "}, {1, 2, 3, 4}},
      {"values on the next lines", {" DATA D:(X,Y)", " 1 2", " 3 4", ""}, {"X       ", "Y       "},
       {1, 2, 3, 4}},
      {"empty lines before the first value", {" DATA D:(X Y)", "", "", " 1,2,,3 4", "", " 5 6"},
       {"X       ", "Y       "}, {1, 2, 3, 4}},
      {"missing values and END", {" DATA D: 1 - 3 END 7", " 8"}, {"D       "}, {1, M, 3}},
      {"a negative number is no missing value", {" DATA D: -5 -", ""}, {"D       "}, {-5, M}},
      {"END in any case", {" DATA D: 1", " 2 End 3", " 4"}, {"D       "}, {1, 2}},
      {"a word END inside is a value", {" DATA D: 1 ENDS 2", ""}, {"D       "}, {1, 0, 2}},
      {"a following list's values continue the list", {" DATA D: 1 2", " DATA E: 5 6", ""},
       {"D       "}, {1, 2, 5, 6}},
      {"an empty line keeps two lists apart", {" DATA D: 1 2", "", " DATA E: 5 6"}, {"D       "},
       {1, 2}},
      {"a command right below is read as values", {" DATA D: 1 2", " TAB D,10", ""},
       {"D       "}, {1, 2, 0, 0, 10}},
      {"labels before a colon restart the line",
       {" DATA D:(A,B) 1 2", " X: 3 4", " Y:5 6 end", " 7 8"}, {"A       ", "B       "},
       {1, 2, 3, 4, 5, 6}},
      {"the control column holds no restart", {" DATA D: 1", ":2 3", ""}, {"D       "}, {1, 2, 3}},
      {"first word END", {" DATA D:", "", " END 1 2"}, {"D       "}, {}},
      {"names cut to 8 characters", {" DATA D:(LONGERNAME1,B) 1 2", ""}, {"LONGERNA", "B       "},
       {1, 2}},
      {"numbers by decimal conversion", {" DATA D: 1e2 .5 abc 0x10 -", ""}, {"D       "},
       {100, 0.5, 0, 0, M}},
  };
  for (const auto& c : cases) {
    List l(c.lines);
    // An assertion, as the checks below read tables that a refused open need not have filled.
    ASSERT_EQ(l.result, 1) << c.what << "\n" << l.messages();
    EXPECT_EQ(l.names(), c.names) << c.what;
    EXPECT_EQ(l.values(), c.values) << c.what;
    EXPECT_EQ(l.ds.kind, KIND_DATA_LIST);
    EXPECT_EQ(l.ds.first_obs, 1);
    // With END as the first word the open still succeeds, and the range runs from 1 to 0, which is
    // empty.
    EXPECT_EQ(l.ds.last_obs, l.ds.obs_count);
    EXPECT_EQ(l.ds.active_count, l.ds.var_count);
  }
}

// A list has no columns, hence no field positions. Each variable gets the same type text and
// length, and all start out active in their own order.
TEST(DataListOpen, TablesOfTheVariables) {
  List l({" DATA D:(A,B,C) 1 2 3", ""});
  ASSERT_EQ(l.result, 1);
  EXPECT_EQ(l.ds.type_length, 4);
  EXPECT_EQ(l.ds.field_position, nullptr);
  for (int i = 0; i < 3; ++i) {
    EXPECT_STREQ(l.ds.var_types[i], "8A- ");
    EXPECT_EQ(l.ds.field_length[i], 8);
    EXPECT_EQ(l.ds.active_vars[i], i);
  }
  // A successful open empties the name that the constructor had set to PEOPLE.
  EXPECT_EQ(l.host->active_data_name(), "");
}

// The line says D but the open asks for "d", and the variable is called "d": without names in
// parentheses the argument supplies the name.
TEST(DataListOpen, TheSingleNameIsTheNameAsGiven) {
  List l({" DATA D: 4 5", ""}, "d");
  ASSERT_EQ(l.result, 1);
  EXPECT_EQ(l.names(), std::vector<std::string>{"d       "});
}

// A refused open returns -1, shows its message with a wait for a key and keeps the active data
// name. Three values for X and Y leave one over, so the whole list is refused rather than cut to
// one row.
TEST(DataListOpen, RefusedListsAndTheirMessages) {
  struct Case {
    std::vector<std::string> lines;
    int line;
    const char* message;
  } cases[] = {
      {{" DATA D:(X,Y) 1 2 3", ""}, 1, "# of data values 3 not divisible by 2"},
      {{"", " DATA D:X 1 2", ""}, 2, "Error in DATA on line 2!"},
      {{" DATA D:,1 2", ""}, 1, "Error in DATA on line 1!"},
      {{" DATA D:(X,Y 1 2", ""}, 1, "Error in DATA on line 1!"},  // no ")" at all
  };
  for (const auto& c : cases) {
    List l(c.lines, "D", c.line);
    EXPECT_EQ(l.result, -1) << c.message;
    EXPECT_NE(l.messages().find(c.message), std::string::npos) << l.messages();
    EXPECT_NE(l.messages().find("Press any key!"), std::string::npos);
    EXPECT_EQ(l.host->active_data_name(), "PEOPLE");
  }
}

// Each word gets a blank in front, so the result can be followed by more words. Callers that put
// it right after "(" drop the first blank with substr(1).
std::string words(int count, const std::string& word) {
  std::string line;
  for (int i = 0; i < count; ++i) line += " " + word;
  return line;
}

TEST(DataListLimits, AtMostAHundredWordsALine) {
  // END is word 101 of line 2 and is not seen; the list goes on.
  List l({" DATA D:", words(100, "1") + " END 9", " 2 3", ""}, "D", 1, 255);
  ASSERT_EQ(l.result, 1);
  EXPECT_EQ(l.ds.obs_count, 102);
  EXPECT_EQ(l.values().back(), 3);
}

// With 101 names the closing parenthesis comes too late, while 100 names pass. The second list
// repeats the name A 99 times, so equal names are accepted, and its 100 values make one
// observation.
TEST(DataListLimits, NamesMustCloseWithinAHundredWords) {
  List far({" DATA D:(" + words(100, "A").substr(1) + " B)", " 1", ""}, "D", 1, 255);
  EXPECT_EQ(far.result, -1);
  EXPECT_NE(far.messages().find("Error in DATA on line 1!"), std::string::npos);
  List near({" DATA D:(" + words(99, "A").substr(1) + " B)", words(100, "1"), ""}, "D", 1, 255);
  ASSERT_EQ(near.result, 1) << near.messages();
  EXPECT_EQ(near.ds.var_count, 100);
  EXPECT_EQ(near.ds.obs_count, 1);
}

TEST(DataListLimits, EndsWithWorkLines) {
  List l({" DATA D: 1", " 2", " 3", " 4"}, "D", 1, 101, 3);
  ASSERT_EQ(l.result, 1);
  EXPECT_EQ(l.values(), (std::vector<double>{1, 2, 3}));
}

TEST(DataListLimits, ListsBeyondSixtyFourKilobytes) {
  // 12,000 values of two variables: 96,000 bytes of doubles.
  std::vector<std::string> lines{" DATA D:(A,B)"};
  for (int row = 0; row < 300; ++row) {
    std::string line;
    // Value n of the whole list, counted from 0, is n itself, so observation j of variable i must
    // hold (j - 1) * 2 + i.
    for (int k = 0; k < 40; ++k) line += " " + std::to_string(row * 40 + k);
    lines.push_back(line);
  }
  lines.push_back("");
  List l(lines, "D", 1, 255);
  ASSERT_EQ(l.result, 1);
  EXPECT_EQ(l.ds.obs_count, 6000);
  double v = 0;
  data_list_load(&l.ds, 6000, 1, &v);
  EXPECT_EQ(v, 11999);
  // (4097 - 1) * 2 = 8192 values come before this one, or 65,536 bytes of doubles. It is the first
  // value past 64 kilobytes, where an offset held in 16 bits would wrap to the start.
  data_list_load(&l.ds, 4097, 0, &v);
  EXPECT_EQ(v, 8192);
}

}  // namespace

namespace {

TEST(DataListDoor, FoundByNameInUpperCase) {
  List l({" TAB d,10", " DATA D: 4 5 6", ""}, "d", 0);
  DATA_SET ds{};
  // The search passes over the TAB line with the same name and finds "DATA D:" although "d" was
  // asked for. The variable keeps the small letter.
  ASSERT_EQ(data_open("d", &ds), 1) << l.messages();
  EXPECT_EQ(ds.kind, KIND_DATA_LIST);
  EXPECT_STREQ(ds.var_names[0], "d       ");
  double v = 0;
  EXPECT_EQ(data_load(&ds, 3, 0, &v), 1);
  EXPECT_EQ(v, 6);
  char text[256] = "unchanged";
  // A list holds numbers only. The text load is refused with a message and leaves the buffer as it
  // was.
  EXPECT_EQ(data_alpha_load(&ds, 1, 0, text), -1);
  EXPECT_STREQ(text, "unchanged");
  EXPECT_NE(l.messages().find("data_alpha_load not in samples!"), std::string::npos);
  data_close(&ds);
}

}  // namespace
