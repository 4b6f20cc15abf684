// test_conditions.cpp - IND, CASES and SELECT: which observations are used,
// which values are loaded to decide it, and how faulty conditions end.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "data/data_layer.h"
#include "tests/support/data_files.h"
#include "hostlink/hostlink.h"
#include "specs/specs.h"
#include "tests/support/test_support.h"

namespace {

// The data file T: 8 observations.
//   obs  X  AGE     SEX   P Q R
//    1   1  20      M     1 0 0
//    2   2  30      F     0 1 0
//    3   0  19.999  M     0 0 0
//    4   2  30.001  " M"  0 0 1
//    5   1  missing m     0 1 1
//    6   3  25      MF    1 1 1
//    7   2  31      blank 1 1 0
//    8   1  20      F     1 0 1
// LONG is a 255-byte text field: 250 a's (then blanks) in obs 1, 255 b's in obs 2.
// K is a byte: 0, missing, 254, 7, then 1.
const std::string A250(250, 'a');
const std::string B255(255, 'b');

std::string data_dir() {
  static std::string dir = [] {
    std::string d = make_temp_dir();
    std::vector<TmkColumn> columns = {{"X", '8', 8},   {"AGE", '8', 8}, {"SEX", 'S', 4},
                                      {"P", '1', 1},   {"Q", '1', 1},   {"R", '1', 1},
                                      {"LONG", 'S', 255}, {"K", '1', 1}};
    std::vector<std::vector<std::string>> rows = {
        {"1", "20", "M", "1", "0", "0", A250, "0"},   {"2", "30", "F", "0", "1", "0", B255, ""},
        {"0", "19.999", "M", "0", "0", "0", "", "254"}, {"2", "30.001", " M", "0", "0", "1", "", "7"},
        {"1", "", "m", "0", "1", "1", "", "1"},         {"3", "25", "MF", "1", "1", "1", "", "1"},
        {"2", "31", "", "1", "1", "0", "", "1"},        {"1", "20", "F", "1", "0", "1", "", "1"},
    };
    std::string problem = tmk_write_table(columns, rows, d + "/T.TMK").message;
    EXPECT_EQ(problem, "");
    return d;
  }();
  return dir;
}

// Splits a long specification over continuation lines of at most 80 characters.
std::vector<std::string> continued(const std::string& name, const std::string& value) {
  std::vector<std::string> lines;
  std::string rest = name + "=" + value;
  while (rest.size() > 80) {
    lines.push_back(" " + rest.substr(0, 79) + "&");
    rest = rest.substr(79);
  }
  lines.push_back(" " + rest);
  return lines;
}

struct Selection {
  std::unique_ptr<InProcessHost> host;
  DATA_SET ds{};
  int init = 0;
};

// Starts a host whose field holds the command and the specification lines,
// opens the data set and sets the selection up.
std::unique_ptr<Selection> select_cases(const std::vector<std::string>& spec_lines,
                                        const std::string& data = "T", int mode = 0,
                                        std::vector<std::string> head = {}) {
  auto s = std::make_unique<Selection>();
  std::vector<std::string> lines = {" TAB " + data + ",40"};
  lines.insert(lines.end(), head.begin(), head.end());
  for (const std::string& l : spec_lines) lines.push_back(" " + l);
  HostConfig config = field_config(lines, 1);
  config.data_dir = data_dir();
  config.run_mode = mode;
  config.transcript = true;
  s->host = std::make_unique<InProcessHost>(config);
  s->host->start();
  EXPECT_EQ(data_open(data.c_str(), &s->ds), 1);
  EXPECT_GE(spec_init(1), 0);
  s->init = conditions_init(&s->ds);
  return s;
}

// The observations used, as "1 2 5", or "failed".
std::string used(Selection& s) {
  if (s.init < 0) return "failed";
  std::string out;
  for (int32_t j = s.ds.first_obs; j <= s.ds.last_obs; ++j)
    if (case_excluded(&s.ds, j) == 0) out += (out.empty() ? "" : " ") + std::to_string(j);
  return out;
}

std::string used_with(const std::vector<std::string>& specs) {
  auto s = select_cases(specs);
  std::string result = used(*s);
  data_close(&s->ds);
  EXPECT_EQ(cond_count, 0);
  return result;
}

int count_of(const std::string& text, const std::string& piece) {
  int n = 0;
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
  return n;
}

struct SelectCase {
  std::vector<std::string> specs;
  std::string expected;
};

void expect_used(const std::vector<SelectCase>& cases) {
  for (const SelectCase& c : cases) {
    std::string label;
    for (const std::string& s : c.specs) label += s + " ";
    EXPECT_EQ(used_with(c.specs), c.expected) << label;
  }
}

TEST(Conditions, NoSelectionAllocatesNothing) {
  auto s = select_cases({"VARIABLES=X"});
  EXPECT_EQ(s->init, 1);
  EXPECT_EQ(cond_count, 0);
  EXPECT_EQ(cond_var, nullptr);
  EXPECT_EQ(used(*s), "1 2 3 4 5 6 7 8");
  data_close(&s->ds);
}

TEST(Conditions, NumericForms) {
  expect_used({
      {{"IND=X"}, "1 5 8"},                 // equal to 1
      {{"IND=X,2"}, "2 4 7"},
      {{"IND=X,2,2"}, "2 4 7"},
      {{"IND=#1,2"}, "2 4 7"},              // by number
      {{"IND=X,1e0"}, "1 5 8"},
      {{"IND=X,abc"}, "3"},                 // no number: 0
      {{"IND=X,1,2,99"}, "1 2 4 5 7 8"},    // words after the third ignored
      {{"IND=X,3,1"}, ""},                  // reversed limits
      {{"IND=X,-1,0.5"}, "3"},
      {{"IND=X,2", "CASES=ORDER,1,4"}, "2 4"},
      {{"CASES=X,2"}, "2 4 7"},
  });
}

TEST(Conditions, IntervalLimitsAndMissingValues) {
  expect_used({
      {{"IND=AGE,20,30"}, "1 2 6 8"},            // 20 and 30 inside, 19.999 and 30.001 not
      {{"IND=AGE,20.0,30.001"}, "1 2 4 6 8"},
      {{"IND=AGE,19.999,19.999"}, "3"},
      {{"IND=AGE,20,1e306"}, "1 2 4 5 6 7 8"},   // reaches the missing code
      {{"IND=AGE,1e306"}, "5"},
      {{"IND=AGE,20,1e305"}, "1 2 4 6 7 8"},
      {{"IND=AGE,-1e306,1e306"}, "1 2 3 4 5 6 7 8"},
      // a byte field: every stored value and the missing code
      {{"IND=K,0,1e306"}, "1 2 3 4 5 6 7 8"},
      {{"IND=K,1e306"}, "2"},
      {{"IND=K,254"}, "3"},
      {{"IND=K,-1,7"}, "1 4 5 6 7 8"},
      {{"GK=K,0.5,253.5 GA=AGE,25,30 SELECT=GK*GA"}, "6"},
  });
}

TEST(Conditions, ObservationNumber) {
  expect_used({
      {{"CASES=ORDER,100,50"}, ""},
      {{"CASES=ORDER,50,100"}, ""},
      {{"CASES=order,3,5"}, "3 4 5"},
      {{"CASES=Order,7"}, "7"},
      {{"CASES=ORDER"}, "1"},
      {{"CASES=ORDER,6,100"}, "6 7 8"},
      {{"CASES=ORDER,0,1"}, "1"},
      {{"CASES=ORDER,8,8"}, "8"},
      {{"CASES=ORDER,2.5,4.5"}, "3 4"},
  });
}

TEST(Conditions, StringListsMatchWholeItems) {
  expect_used({
      {{"IND=SEX:M,F"}, "1 2 3 8"},  // not " M", "m", "MF" or blank
      {{"IND=SEX:M"}, "1 3"},
      {{"IND=SEX:F"}, "2 8"},
      {{"IND=SEX:MF"}, "6"},
      {{"IND=SEX:F,MF,m"}, "2 5 6 8"},
      {{"IND=SEX:MF,M"}, "1 3 6"},
      {{"IND=SEX:X,M,Y"}, "1 3"},
      {{"IND=SEX:M,"}, "1 3 7"},     // an empty item takes the blank value
      {{"IND=SEX:,F"}, "2 7 8"},
      {{"IND=SEX:A,,B"}, "7"},
      {{"IND=SEX:"}, "7"},
      {{"IND=SEX:MFX,XMF,FM"}, ""},
      {{"IND=SEX:M,F", "CASES=ORDER,3,8"}, "3 8"},
  });
}

// The values of V.TMK beside T.TMK: a text field of 5 characters (S5) and
// one of one character (S1), with commas, blanks and empty values.
const std::vector<std::string> kListValues = {"M",  "F",  " M",    "m", "MF",   "",    "A,B",
                                              "B,", ",A", "x,y,z", "A", "AB",   "a b", "y",
                                              ",",  ",,", "A,",    "Z", "A,,B", "M "};
const std::vector<std::string> kCharacterValues = {"M", "F", "", ",", "A", " ", "m", "y", "Z", "B",
                                                   "x", "M", "", "A", ",", "F", "a", "b", "z", "M"};

std::string list_data() {
  static const std::string name = [] {
    std::vector<std::vector<std::string>> rows;
    for (size_t i = 0; i < kListValues.size(); ++i)
      rows.push_back({kListValues[i], kCharacterValues[i]});
    EXPECT_EQ(
        tmk_write_table({{"S5", 'S', 5}, {"S1", 'S', 1}}, rows, data_dir() + "/V.TMK").message, "");
    return std::string("V");
  }();
  return name;
}

// The rule of a list condition: the value v without its trailing blanks is
// the last item, or the list begins with v and a comma, or holds a comma, v
// and a comma.
bool list_rule_holds(const std::string& list, std::string v) {
  while (!v.empty() && v.back() == ' ') v.pop_back();
  const size_t comma = list.rfind(',');
  const std::string last = comma == std::string::npos ? list : list.substr(comma + 1);
  return v == last || list.rfind(v + ",", 0) == 0 || list.find("," + v + ",") != std::string::npos;
}

// Every list on every value, decided from the record (case_excluded) and
// through the door (condition_fails), gives what the rule gives: values
// with commas, empty items, a one-character field.
TEST(Conditions, ListsDecideByTheRuleOnEveryValue) {
  const std::vector<std::string> lists = {"M,F", "A,B", "B,", ",",    "A,B,C", "x,y,z",
                                          "y",   "A",   ",A", "A,,B", "",      "MF,M",
                                          "A,",  ",,",  "M",  "a,b",  "Z,A",   ",M,"};
  for (const char* var : {"S5", "S1"}) {
    const std::vector<std::string>& values =
        std::string(var) == "S5" ? kListValues : kCharacterValues;
    for (const std::string& list : lists) {
      auto s = select_cases({"IND=" + std::string(var) + ":" + list}, list_data());
      ASSERT_EQ(s->init, 1) << list;
      for (int32_t j = 1; j <= static_cast<int32_t>(values.size()); ++j) {
        const bool holds = list_rule_holds(list, values[static_cast<size_t>(j - 1)]);
        const std::string what =
            std::string(var) + ":" + list + " on \"" + values[static_cast<size_t>(j - 1)] + "\"";
        EXPECT_EQ(case_excluded(&s->ds, j), holds ? 0 : 1) << what;
        EXPECT_EQ(condition_fails(&s->ds, j, 0), holds ? 0 : 1) << what;
      }
      data_close(&s->ds);
    }
  }
}

TEST(Conditions, LongStringFieldsStayInsideTheBuffers) {
  expect_used({
      {continued("IND", "LONG:" + A250), "1"},  // a value of 255 characters
      {continued("IND", "LONG:" + A250.substr(1)), ""},
      {continued("IND", "LONG:x," + B255.substr(0, 240)), ""},
      {{"IND=LONG:b"}, ""},
  });
}

TEST(Conditions, SelectPrecedence) {
  const std::string named = "SP=P SQ=Q SR=R SS=SEX:F";
  expect_used({
      {{named, "SELECT=SP+SQ*SR"}, "1 5 6 7 8"},  // obs 1: P alone; 5: Q and R; 2: Q alone out
      {{named, "SELECT=SP*SQ+SR"}, "4 5 6 7 8"},  // obs 4: R alone; 1: P alone out
      {{named, "SELECT=SP*SQ*SR"}, "6"},
      {{named, "SELECT=SP+SQ+SR"}, "1 2 4 5 6 7 8"},
      {{named, "SELECT=SQ*SR+SP*SR"}, "5 6 8"},
      {{named, "SELECT=SP"}, "1 6 7 8"},
      {{named, "SELECT=SS+SQ*SR"}, "2 5 6 8"},
      {{named, "CASES=ORDER,5,8", "SELECT=SP*SQ+SR"}, "5 6 7 8"},
      {{named, "IND=X,2", "SELECT=SP*SR"}, ""},
  });
}

// A data list whose one variable is taken for a text: every string load of
// a list prints "data_alpha_load not in samples!" and leaves the value empty,
// so T (S:x, - the empty item) holds, F (S:x) fails, and the loads can be
// counted on the screen.
TEST(Conditions, LoadsOnlyWhatTheDecisionNeeds) {
  struct Case {
    std::vector<std::string> specs;
    int excluded;
    int loads;
  } cases[] = {
      {{"SELECT=T1+T2"}, 0, 1},
      {{"SELECT=F1+T1"}, 0, 2},
      {{"SELECT=F1*T1+T2"}, 0, 2},
      {{"SELECT=T1*T2+F1"}, 0, 2},
      {{"SELECT=T1*F1*T2+F2*T3+T4"}, 0, 4},
      {{"SELECT=T1*F1+F2*T3"}, 1, 3},
      {{"SELECT=F1+F2+F3"}, 1, 3},
      {{"IND=S:x", "SELECT=T1"}, 1, 1},
      {{"IND=S:x,", "CASES=S:x", "SELECT=T2"}, 1, 2},
      {{"IND=S:x,", "CASES=S:x,", "SELECT=F1+F2"}, 1, 4},
      {{"CASES=ORDER,2", "SELECT=T1"}, 1, 0},
  };
  const std::string named = "T1=S:x, T2=S:x, T3=S:x, T4=S:x, F1=S:x F2=S:x F3=S:x";
  static char text_type[] = "S   ";
  static char* types[] = {text_type};
  for (const Case& c : cases) {
    std::vector<std::string> specs = c.specs;
    specs.push_back(named);
    // set up by hand: the list is opened, then taken for a text variable
    auto s = std::make_unique<Selection>();
    std::vector<std::string> lines = {" TAB D,40"};
    for (const std::string& l : specs) lines.push_back(" " + l);
    lines.push_back(" DATA D:(S) 7");  // the list runs to the first empty line
    HostConfig config = field_config(lines, 1);
    config.transcript = true;
    s->host = std::make_unique<InProcessHost>(config);
    s->host->start();
    ASSERT_EQ(data_open("D", &s->ds), 1);
    ASSERT_EQ(s->ds.obs_count, 1);
    s->ds.var_types = types;
    ASSERT_GE(spec_init(1), 0);
    ASSERT_EQ(conditions_init(&s->ds), 1) << specs[0];
    const std::string note = "data_alpha_load not in samples!";
    int before = count_of(s->host->transcript(), note);
    EXPECT_EQ(case_excluded(&s->ds, 1), c.excluded) << specs[0];
    EXPECT_EQ(count_of(s->host->transcript(), note) - before, c.loads) << specs[0];
    data_close(&s->ds);
  }
}

TEST(Conditions, ParsedTable) {
  auto s = select_cases({"IND=SEX:M,F,MF", "CASES=order,3", "SELECT=A+B*C", "A=X,1,2 B=AGE C=#2,5,4"});
  ASSERT_EQ(s->init, 1);
  ASSERT_EQ(cond_count, 5);
  EXPECT_EQ(cond_kind[0], '1');
  EXPECT_EQ(cond_var[0], 2);
  EXPECT_STREQ(cond_list[0], "M,F,MF");
  EXPECT_STREQ(cond_last_item[0], "MF");
  EXPECT_EQ(cond_list[0], spec_values[spec_find("IND")] + 4);  // in place
  EXPECT_EQ(cond_var[1], -1);
  EXPECT_EQ(cond_low[1], 3.0);
  EXPECT_EQ(cond_high[1], 3.0);
  EXPECT_EQ(cond_op[3], '+');
  EXPECT_EQ(cond_op[4], '*');
  EXPECT_EQ(cond_var[2], 0);
  EXPECT_EQ(cond_low[2], 1.0);
  EXPECT_EQ(cond_high[2], 2.0);
  EXPECT_EQ(cond_var[3], 1);
  EXPECT_EQ(cond_low[3], 1.0);
  EXPECT_EQ(cond_high[3], 1.0);
  EXPECT_EQ(cond_var[4], 1);
  EXPECT_EQ(cond_low[4], 5.0);
  EXPECT_EQ(cond_high[4], 4.0);
  data_close(&s->ds);
  EXPECT_EQ(cond_count, 0);
  EXPECT_EQ(cond_var, nullptr);
}

// ---- errors ------------------------------------------------------------------

std::string long_value(size_t length) {
  // X,1,000...0002: X in [1, 2] whatever the number of zeros
  return "X,1," + std::string(length - 5, '0') + "2";
}

struct ErrorCase {
  std::vector<std::string> lines;  // specification lines
  std::vector<std::string> shown;  // messages, in order
  std::string coded;               // the host's text in run mode 2
};

// C+C+...+C with n conditions: 2n - 1 characters.
std::string repeated_or(int n) {
  std::string out = "C";
  for (int i = 1; i < n; ++i) out += "+C";
  return out;
}

std::vector<std::string> joined(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

const std::vector<ErrorCase>& error_cases() {
  static const std::vector<ErrorCase> cases = {
      {{"SELECT=C1"}, {"Error in C1 specification!"}, "@10@CONDITIONS@Error in C1 specification!@"},
      {{"SELECT=SP*NOPE", "SP=P"}, {"Error in NOPE specification!"},
       "@10@CONDITIONS@Error in NOPE specification!@"},
      {{"SELECT=SP+", "SP=P"}, {"Error in  specification!"},
       "@10@CONDITIONS@Error in  specification!@"},
      {{"IND= X=1"}, {"Error in IND specification!"}, "@10@CONDITIONS@Error in IND specification!@"},
      {{"CASES=,,"}, {"Error in CASES specification!"},
       "@10@CONDITIONS@Error in CASES specification!@"},
      {{"IND=AGE:1,2"}, {"Variable AGE not a string!", "Error in IND specification!"},
       "@11@CONDITIONS@Variable AGE not a string!@"},
      {{"IND=NOPE,1"}, {"Variable NOPE not found!", "Error in IND specification!"},
       "@10@CONDITIONS@Error in IND specification!@"},
      {{"CASES=NOPE:A"}, {"Variable NOPE not found!", "Error in CASES specification!"},
       "@10@CONDITIONS@Error in CASES specification!@"},
      {{"SELECT=C", "C=SEX:M", "IND=X:1"}, {"Variable X not a string!", "Error in IND specification!"},
       "@11@CONDITIONS@Variable X not a string!@"},
      // values that do not fit the 256-byte buffers are refused as too long
      {continued("IND", long_value(256)), {"Value of IND too long (more than 255 characters)!"},
       "@10@CONDITIONS@Value of IND too long (more than 255 characters)!@"},
      {continued("CASES", long_value(256)), {"Value of CASES too long (more than 255 characters)!"},
       "@10@CONDITIONS@Value of CASES too long (more than 255 characters)!@"},
      {joined(continued("C", long_value(300)), {"SELECT=C"}),
       {"Value of C too long (more than 255 characters)!"},
       "@10@CONDITIONS@Value of C too long (more than 255 characters)!@"},
      {joined(continued("SELECT", repeated_or(130)), {"C=X"}),
       {"Value of SELECT too long (more than 255 characters)!"},
       "@10@CONDITIONS@Value of SELECT too long (more than 255 characters)!@"},
  };
  return cases;
}

TEST(ConditionErrors, ReportedAndFailed) {
  for (const ErrorCase& c : error_cases()) {
    auto s = select_cases(c.lines);
    EXPECT_EQ(s->init, -1) << c.lines[0];
    std::string shown = s->host->transcript();
    size_t at = 0;
    for (const std::string& m : c.shown) {
      at = shown.find(m, at);
      EXPECT_NE(at, std::string::npos) << c.lines[0] << " lacks " << m << " in\n" << shown;
      if (at == std::string::npos) break;
      EXPECT_NE(shown.find("Press any key!", at), std::string::npos);
    }
    EXPECT_EQ(s->host->host_message(), "") << c.lines[0];
    data_close(&s->ds);
    EXPECT_EQ(cond_count, 0);
  }
}

TEST(ConditionErrors, LongestValuesThatFit) {
  EXPECT_EQ(used_with(continued("IND", long_value(255))), "1 2 4 5 7 8");
  EXPECT_EQ(used_with(joined(continued("C", long_value(255)), {"SELECT=C"})), "1 2 4 5 7 8");
}

// Run mode 2: the coded text stays in the host's buffer and the module ends
// with status 1.  The dying child writes the buffer to standard error.
const InProcessHost* dying_host = nullptr;

void show_host_message() {
  std::string text = dying_host->host_message();
  for (char& ch : text)
    if (static_cast<unsigned char>(ch) == 0xFE) ch = '~';
  std::fprintf(stderr, "[%s]", text.c_str());
}

std::string regex_quoted(const std::string& text) {
  std::string out;
  for (char ch : text) {
    if (std::string("[]().*+?^$|{}\\").find(ch) != std::string::npos) out += '\\';
    out += ch;
  }
  return out;
}

void run_coded_case(const ErrorCase& c) {
  std::vector<std::string> lines = {" TAB T,40"};
  for (const std::string& l : c.lines) lines.push_back(" " + l);
  HostConfig config = field_config(lines, 1);
  config.data_dir = data_dir();
  config.run_mode = 2;
  static std::unique_ptr<InProcessHost> host;
  host = std::make_unique<InProcessHost>(config);
  host->start();
  dying_host = host.get();
  std::atexit(show_host_message);
  static DATA_SET ds;
  if (data_open("T", &ds) != 1 || spec_init(1) < 0) std::_Exit(7);
  conditions_init(&ds);
  std::_Exit(8);  // not reached: the coded error ends the module
}

TEST(ConditionErrorsDeathTest, CodedTextEndsTheModule) {
  for (const ErrorCase& c : error_cases())
    EXPECT_EXIT(run_coded_case(c), testing::ExitedWithCode(1),
                regex_quoted("[~~~" + c.coded + "]"))
        << c.lines[0];
}

TEST(ConditionErrors, RunModeTwoWithoutErrorGoesOn) {
  auto s = select_cases({"IND=SEX:M,F"}, "T", 2);
  EXPECT_EQ(s->init, 1);
  EXPECT_EQ(used(*s), "1 2 3 8");
  EXPECT_EQ(s->host->host_message(), "");
  data_close(&s->ds);
}

}  // namespace
