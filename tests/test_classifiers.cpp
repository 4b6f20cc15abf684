// test_classifiers.cpp - VARIABLES and the class specifications: classes,
// labels, ranges, the limits of the tables and every message.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/tab_run_support.h"

namespace {

// The column order fixes the variable indices the tests expect: SEX is 0 and AGE is 1. SEX holds
// strings and AGE numbers, which decides whether /classes are accepted.
const char* const kCsv =
    "SEX,AGE,INCOME\n"
    "M,20,100\n"
    "F,30,200\n";

// A run of TAB D with these specification lines under the command.
int classify_with(TabRun& run, const std::vector<std::string>& specs, int width = 101) {
  std::vector<std::string> lines = {" TAB D"};
  for (const auto& s : specs) lines.push_back(" " + s);
  const int opened = run.open(kCsv, lines, {}, "", width);
  // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and so cannot
  // stand in a function that returns int. After a failed open the classifiers are still read.
  EXPECT_EQ(opened, 1);
  return read_classifiers();
}

// One label per class, not per entry: with numeric limits there is one label fewer than there are
// entries.
std::vector<std::string> labels_of(int q) {
  std::vector<std::string> out;
  for (int s = 0; s < tab_classifiers[q].class_count; ++s) out.push_back(class_label(q, s));
  return out;
}

// The caller gives the number of entries because it depends on the kind: string classes use
// class_count entries, limits one more. All classifiers share class_texts, so entry e of
// classifier q lies at first_entry + e.
std::vector<std::string> texts_of(int q, int entries) {
  std::vector<std::string> out;
  for (int e = 0; e < entries; ++e) out.push_back(class_texts[tab_classifiers[q].first_entry + e]);
  return out;
}

// Copies class_count + 1 numbers, since n classes lie between n + 1 limits: 20,30,40 makes two
// classes from three limits. Meaningful only for a classifier of kind limits.
std::vector<double> limits_of(int q) {
  return std::vector<double>(class_limits + tab_classifiers[q].first_entry,
                             class_limits + tab_classifiers[q].first_entry + tab_classifiers[q].class_count + 1);
}

struct ClassCase {
  std::string spec;
  bool numeric;
  std::vector<std::string> labels;  // of the classes
  // May list just the leading entries, as the row for 1(0.1)2 does with 3 of its 12; only as many
  // as stand here are compared.
  std::vector<std::string> texts;   // of the entries
  std::vector<double> limits;       // numeric only
};
// The case as its test name reads, for the test's parameter line.
void PrintTo(const ClassCase& c, std::ostream* os) { *os << c.spec; }

class ClassSpecs : public ::testing::TestWithParam<ClassCase> {};

// The numeric flag picks the variable as well as the expected kind, so a numeric row must specify
// AGE and a string row SEX.
TEST_P(ClassSpecs, FillTheTables) {
  const ClassCase& c = GetParam();
  const std::string variable = c.numeric ? "AGE" : "SEX";
  TabRun run;
  // ASSERT, so that after a refusal the tables are not compared; the screen text then tells why.
  ASSERT_EQ(classify_with(run, {"VARIABLES=" + variable, c.spec}), 1) << run.shown();
  EXPECT_EQ(classifier_count, 1);
  EXPECT_EQ(tab_classifiers[0].kind, c.numeric ? CLASS_KIND::limits : CLASS_KIND::strings);
  EXPECT_EQ(labels_of(0), c.labels);
  EXPECT_EQ(texts_of(0, static_cast<int>(c.texts.size())), c.texts);
  if (c.numeric) {
    // The doubles are compared exactly, so each limit must equal its decimal literal. A bare
    // running sum would not do: 1.1 + 0.1 gives 1.2000000000000002, which is not 1.2.
    EXPECT_EQ(limits_of(0), c.limits);
  }
}

// A numeric class takes the label of its upper limit, so "young" on the first limit 0 shows up
// nowhere. A range that stands alone gets an extra limit one step below its start: 0(10)100 yields
// the 12 limits -10 to 100 and thus 11 classes, the first labelled 0.
INSTANTIATE_TEST_SUITE_P(
    Classifiers, ClassSpecs,
    ::testing::Values(
        ClassCase{"SEX=/M,/F", false, {"/M", "/F"}, {"/M", "/F"}, {}},
        ClassCase{"SEX=/M(male),/F(female)", false, {"male", "female"}, {"/M", "/F"}, {}},
        ClassCase{"SEX=/M", false, {"/M"}, {"/M"}, {}},
        ClassCase{"SEX=/A/B,/D,/-", false, {"/A/B", "/D", "/-"}, {"/A/B", "/D", "/-"}, {}},
        // anything after the closing parenthesis is ignored
        ClassCase{"SEX=/M(male)xyz", false, {"male"}, {"/M"}, {}},
        ClassCase{"AGE=20,30,40", true, {"30", "40"}, {"20", "30", "40"}, {20, 30, 40}},
        ClassCase{"AGE=0(young),30,50,99(old)",
                  true,
                  {"30", "50", "old"},
                  {"0", "30", "50", "99"},
                  {0, 30, 50, 99}},
        // a range word among others is not expanded
        ClassCase{"AGE=0(10)100,200", true, {"200"}, {"0", "200"}, {0, 200}},
        ClassCase{"AGE=0(10)100",
                  true,
                  {"0", "10", "20", "30", "40", "50", "60", "70", "80", "90", "100"},
                  {"-10", "0", "10", "20", "30", "40", "50", "60", "70", "80", "90", "100"},
                  {-10, 0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100}},
        // the running sum passes 2 by a rounding error: the tolerance keeps 2
        ClassCase{"AGE=1(0.1)2",
                  true,
                  {"1", "1.1", "1.2", "1.3", "1.4", "1.5", "1.6", "1.7", "1.8", "1.9", "2"},
                  {"0.9", "1", "1.1"},
                  {0.9, 1, 1.1, 1.2, 1.3, 1.4, 1.5, 1.6, 1.7, 1.8, 1.9, 2}},
        // a negative end is met within the tolerance as well
        ClassCase{"AGE=-30(10)-10", true, {"-30", "-20", "-10"}, {"-40"}, {-40, -30, -20, -10}}),
    [](const auto& test) { return param_test_name(test.param.spec, test.index); });

TEST(Classifiers, NumericClassesOfStringVariableAreNotChecked) {
  TabRun run;
  // The form of the list decides the kind, not the variable: without slashes 1,2 are two limits
  // and make one class, even for the string variable SEX. The reverse, /classes for a number, is
  // an error.
  ASSERT_EQ(classify_with(run, {"VARIABLES=SEX", "SEX=1,2"}), 1) << run.shown();
  EXPECT_EQ(tab_classifiers[0].kind, CLASS_KIND::limits);
  EXPECT_EQ(tab_classifiers[0].class_count, 1);
}

TEST(Classifiers, EntriesFollowOneAnotherCountedInWords) {
  TabRun run;
  // AGE is named twice and gets entries of its own each time. The offsets run 0, then 0 + 4 = 4,
  // then 4 + 2 = 6.
  ASSERT_EQ(classify_with(run, {"VARIABLES=AGE,SEX,AGE", "AGE=0,10,20,30", "SEX=/M,/F"}), 1);
  EXPECT_EQ(classifier_count, 3);
  EXPECT_EQ(tab_classifiers[0].first_entry, 0);
  EXPECT_EQ(tab_classifiers[1].first_entry, 4);  // 3 classes use 4 limits
  EXPECT_EQ(tab_classifiers[2].first_entry, 6);  // 2 string classes use 2 entries
  EXPECT_EQ(tab_classifiers[0].class_count, 3);
  EXPECT_EQ(tab_classifiers[1].class_count, 2);
  EXPECT_EQ(tab_classifiers[0].var, 1);
  EXPECT_EQ(tab_classifiers[1].var, 0);
  EXPECT_EQ(std::string(classifier_names[2]), "AGE");
  // a word without a label shares its text as the label
  EXPECT_EQ(class_labels[4], class_texts[4]);
}

TEST(Classifiers, TwentyClassifiersAndTwoHundredEntriesFit) {
  std::string names = "SEX";
  for (int q = 1; q < 20; ++q) names += ",SEX";
  std::string classes = "SEX=/A";
  // Adds /B to /J, so there are ten string classes with one entry each. Twenty classifiers then
  // use 20 * 10 = 200 entries, and the last one starts at 19 * 10 = 190.
  for (int s = 1; s < 10; ++s) classes += ",/" + std::string(1, static_cast<char>('A' + s));
  TabRun run;
  ASSERT_EQ(classify_with(run, {"VARIABLES=" + names, classes}), 1) << run.shown();
  EXPECT_EQ(classifier_count, 20);
  EXPECT_EQ(tab_classifiers[19].first_entry, 190);
}

struct ErrorCase {
  // Becomes the gtest test name, so it must be unique in the list and made of letters and digits
  // only.
  std::string name;
  std::vector<std::string> specs;
  std::vector<std::string> messages;  // lines shown, in order
};
void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

class ClassifierErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(ClassifierErrors, AreReported) {
  const ErrorCase& c = GetParam();
  TabRun run;
  EXPECT_EQ(classify_with(run, c.specs, 255), -1);
  const std::string shown = run.shown();
  size_t at = 0;
  // Each search starts behind the previous match, so the messages must appear in the order listed.
  // ASSERT_NE leaves the test before npos could be used to compute the next start.
  for (const auto& m : c.messages) {
    const size_t found = shown.find(m, at);
    ASSERT_NE(found, std::string::npos) << "missing: " << m << "\nshown:\n" << shown;
    at = found + m.size();
  }
  // The prompt has to come after the last message, hence the search from at.
  EXPECT_NE(shown.find("Press any key!", at), std::string::npos) << shown;
}

// Expects n of at least 1; the word is written once even for 0.
std::string many(const std::string& word, int n) {
  std::string out = word;
  for (int i = 1; i < n; ++i) out += "," + word;
  return out;
}

// Gives last + 1 limits, as 0 is counted too: limits_0_to(20) holds 21.
std::string limits_0_to(int last) {
  std::string out = "0";
  for (int i = 1; i <= last; ++i) out += "," + std::to_string(i);
  return out;
}

// The sizes are chosen to meet one limit at a time. TooManyEntries needs 10 * 21 = 210 entries
// where 200 fit. The 246 characters of the /QQQ class stay below 255, so it is the ninefold copy
// that runs out of space, not the value's length. The continued values do pass 255: 80 + 200 = 280
// characters for VARIABLES and 173 + 172 = 345 for AGE.
INSTANTIATE_TEST_SUITE_P(
    Messages, ClassifierErrors,
    ::testing::Values(
        ErrorCase{"NoVariables", {"AGE=1,2"}, {"VARIABLES=<list of classifiers> missing!"}},
        ErrorCase{"EmptyVariables", {"VARIABLES= AGE=1,2"}, {"VARIABLES=<list of classifiers> missing!"}},
        ErrorCase{"VariablesOfCommasOnly", {"VARIABLES=,,,"}, {"VARIABLES=<list of classifiers> missing!"}},
        ErrorCase{"TwentyOneClassifiers",
                  {"VARIABLES=" + many("AGE", 21), "AGE=1,2"},
                  {"Max. # of classifiers = 20"}},
        ErrorCase{"UnknownVariable", {"VARIABLES=XYZ"}, {"Variable XYZ not found!"}},
        ErrorCase{"ClassesMissing", {"VARIABLES=SEX,AGE", "SEX=/M"}, {"AGE=<list of class limits/values> missing!"}},
        ErrorCase{"ClassesEmpty", {"VARIABLES=AGE", "AGE= X=1"}, {"AGE=<list of class limits/values> missing!"}},
        ErrorCase{"StringClassesOfNumber",
                  {"VARIABLES=AGE", "AGE=/A,/B"},
                  {"/classes only for string variables!", "AGE", "is not a string variable!"}},
        ErrorCase{"SingleLimit", {"VARIABLES=AGE", "AGE=20"}, {"Insufficient classification for AGE"}},
        ErrorCase{"SingleLabelledLimit", {"VARIABLES=AGE", "AGE=20(twenty)"}, {"Insufficient classification for AGE"}},
        ErrorCase{"EmptyRange", {"VARIABLES=AGE", "AGE=50(10)20"}, {"Insufficient classification for AGE"}},
        ErrorCase{"RangeOfTooManyLimits", {"VARIABLES=AGE", "AGE=1(1)100"}, {"Too many classes in 1(1)100"}},
        ErrorCase{"RangeWithoutStep", {"VARIABLES=AGE", "AGE=1(0)100"}, {"Too many classes in 1(0)100"}},
        // 90 limits of 1.0000000001, 1.0000000002, ... do not fit 255 bytes
        ErrorCase{"RangeTextsTooLong",
                  {"VARIABLES=AGE", "AGE=1.0000000001(0.0000000001)1.000000009"},
                  {"Too many classes in 1.0000000001(0.0000000001)1.000000009"}},
        ErrorCase{"RangeWithoutParenthesis", {"VARIABLES=AGE", "AGE=10(5"}, {") missing in classification 10(5"}},
        ErrorCase{"LabelWithoutParenthesis", {"VARIABLES=AGE", "AGE=10(ten,20"}, {") missing in 10(ten"}},
        ErrorCase{"TooManyEntries",
                  {"VARIABLES=" + many("AGE", 10), "AGE=" + limits_0_to(20)},
                  {"Not enough space for all limits!"}},
        ErrorCase{"TextSpaceExhausted",
                  {"VARIABLES=" + many("SEX", 9), "SEX=/" + std::string(245, 'Q')},
                  {"Not enough space for all limits!"}},
        ErrorCase{"LabelsExhaustTextSpace",
                  {"VARIABLES=" + many("SEX", 9), "SEX=/Q(" + std::string(240, 'L') + ")"},
                  {"Not enough space for all limits!"}},
        // a value continued beyond 255 characters does not fit the buffers:
        // refused as too long, naming the specification
        ErrorCase{"VariablesValueTooLong",
                  {"VARIABLES=" + many("AGE", 20) + ",&", std::string(200, 'X')},
                  {"Value of VARIABLES too long (more than 255 characters)!"}},
        ErrorCase{"ClassValueTooLong",
                  {"VARIABLES=AGE", "AGE=" + limits_0_to(60) + ",&", limits_0_to(60)},
                  {"Value of AGE too long (more than 255 characters)!"}}),
    [](const ::testing::TestParamInfo<ErrorCase>& param_info) { return param_info.param.name; });

TEST(Classifiers, UnknownLongNameIsReportedByEightCharacters) {
  TabRun run;
  EXPECT_EQ(classify_with(run, {"VARIABLES=AGEGROUPX", "AGE=1,2"}), -1);
  // AGEGROUPX finds no variable: varfind's report names 8 characters
  EXPECT_NE(run.shown().find("Variable AGEGROUP not found!"), std::string::npos) << run.shown();
}

TEST(Classifiers, NameLongerThanEightFindsVariableAndNamesItsSpecAsWritten) {
  TabRun run;
  // No class list is given on purpose: the missing-list message shows which name is looked for,
  // and that is the nine characters as written, although the variable was matched by eight.
  std::vector<std::string> lines = {" TAB D", " VARIABLES=AGEGROUPX"};
  // Opens the run directly because classify_with is tied to kCsv, which has no AGEGROUP column.
  ASSERT_EQ(run.open("AGEGROUP,SEX\n1,M\n", lines), 1);
  EXPECT_EQ(read_classifiers(), -1);
  // The index is filled in before the class list is looked for, so it can be checked although the
  // call failed.
  EXPECT_EQ(tab_classifiers[0].var, 0);
  EXPECT_NE(run.shown().find("AGEGROUPX=<list of class limits/values> missing!"), std::string::npos)
      << run.shown();
}

}  // namespace
