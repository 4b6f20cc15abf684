// test_tmk_classes.cpp - the data tool's short names and their map, the
// summary of a variable's values and the class specifications made from it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tmk/import/tmk_classes.h"
#include "tmk/import/tmk_meta.h"
#include "tmk/import/tmk_names.h"

namespace {

// Checks how variable names are cut to at most eight characters with a map back to the long ones,
// and how the values seen for a variable become a class specification. Values go one by one into a
// TmkValues summary, filled here by texts() and numbers(); tmk_class_spec() turns that summary
// into numeric limits or text classes, in some cases with a note. tmk_spec_lines() then breaks a
// long specification into continued lines. The expected strings are exact, so a change in
// rounding, order or numbering fails here.
TEST(TmkNames, ShortUniqueNamesWithTheirStartKept) {
  struct Case {
    std::vector<std::string> names, expected;
  } cases[] = {
      {{"A", "AGE", "EIGHTCHR"}, {"A", "AGE", "EIGHTCHR"}},
      // a start that long names share is kept by none of them
      {{"education_level", "education_years", "id"}, {"educat_1", "educat_2", "id"}},
      {{"score_2020", "score_2021", "score_2022"}, {"score_1", "score_2", "score_3"}},
      {{"education_level", "id"}, {"educatio", "id"}},
      // a kept name is never taken by a shortened one
      {{"longname_a", "longname"}, {"longna_2", "longname"}},
      {{"abcdefgh1", "abcdef_2", "abcdefgh2"}, {"abcdef_1", "abcdef_2", "abcdef_3"}},
      {{"X", "X"}, {"X", "X_2"}},
      // a name that a command could not write, or the map not hold
      {{"my var is long", "a b", "c=d", "e,f", "a_b"}, {"my_var_i", "a_b_2", "c_d", "e_f", "a_b"}},
      {{"SEX", " AGE", " SEX ", " "}, {"SEX", "AGE", "SEX_2", "V4"}},
      // a blank name is named after its column, unique among the others
      {{"", "x", ""}, {"V1", "x", "V3"}},
      {{"V1", ""}, {"V1", "V2"}},
      {{"", "V1"}, {"V1_2", "V1"}},
      {{"________long"}, {"________"}},
      {{"________long", "________more"}, {"_1", "_2"}},
  };
  for (const Case& c : cases) {
    std::vector<TmkRenamed> renamed;
    EXPECT_EQ(tmk_short_names(c.names, &renamed), c.expected) << c.names[0];
    size_t changed = 0;
    // A blank name that gets a column name counts as changed too: "", "x", "" becomes V1, x, V3,
    // so the map must hold two entries.
    for (size_t k = 0; k < c.names.size(); ++k) changed += c.names[k] != c.expected[k];
    EXPECT_EQ(renamed.size(), changed);
  }
  // many long names of one start stay unique
  std::vector<std::string> many;
  // response_0 to response_149 share their first eight characters, so cutting alone would make
  // them all equal. Telling 150 names apart by number takes up to three digits, which must fit
  // within the eight characters as well.
  for (int k = 0; k < 150; ++k) many.push_back("response_" + std::to_string(k));
  std::vector<std::string> shortened = tmk_short_names(many, nullptr);
  for (size_t k = 0; k < shortened.size(); ++k) {
    EXPECT_LE(shortened[k].size(), 8u);
    for (size_t j = 0; j < k; ++j) EXPECT_NE(shortened[j], shortened[k]);
  }
}

// Takes the map through its text form: tmk_short_names() fills it, tmk_name_line() writes an entry
// as a line, and tmk_names_from_lines() must recover the same pairs in the same order. "id" is
// short enough to stay as it is, so only two of the three names are in the map.
TEST(TmkNames, TheMapReadsBackFromTextLines) {
  std::vector<TmkRenamed> renamed;
  tmk_short_names({"household income", "id", "education_level"}, &renamed);
  ASSERT_EQ(renamed.size(), 2u);
  std::vector<std::string> lines = {"A line of another kind"};
  // The three added blanks stand for padded lines. They must be gone from the long name read back,
  // while the blank inside "household income" must stay.
  for (const TmkRenamed& r : renamed) lines.push_back(tmk_name_line(r) + "   ");
  EXPECT_EQ(lines[1], "NAME househol household income   ");
  // A NAME line without a long name, or without any name at all, must be skipped rather than give
  // an empty entry; the size check below relies on it.
  lines.push_back("NAME");
  lines.push_back("NAME X");
  std::vector<TmkRenamed> back = tmk_names_from_lines(lines);
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[0].short_name, "househol");
  EXPECT_EQ(back[0].long_name, "household income");
  EXPECT_EQ(back[1].short_name, "educatio");
  EXPECT_EQ(back[1].long_name, "education_level");
  // a long name that the meta lines continue reads back whole
  TmkFileMeta meta;
  // The long name has 36 characters and the lines are limited to 20, so it cannot fit on one line
  // and the reader has to join the pieces.
  meta.vars.push_back({"respon_1", "response to the first question asked", "", "", {}, {}});
  back = tmk_names_from_lines(tmk_meta_lines(meta, 20));
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0].long_name, "response to the first question asked");
}

// Summarises texts for the tests below. is_text is set before the first value is added, and an
// empty string is counted as missing, not as a value.
TmkValues texts(const std::vector<std::string>& values) {
  TmkValues v;
  v.name = "T";
  v.is_text = true;
  for (const std::string& s : values) tmk_values_add_text(&v, s);
  return v;
}

TmkValues numbers(const std::vector<double>& values) {
  TmkValues v;
  v.name = "X";
  for (double x : values) tmk_values_add_number(&v, x);
  return v;
}

TEST(TmkValues, CountsMissingExtremesAndDistinct) {
  // Seven texts go in: the empty one is missing, which leaves a count of 6 with b three times, a
  // twice and c once. The top two are therefore b and a, the most frequent first.
  TmkValues t = texts({"b", "a", "", "b", "c", "b", "a"});
  EXPECT_EQ(t.count, 6);
  EXPECT_EQ(t.missing, 1);
  EXPECT_EQ(tmk_values_distinct(t), 3u);
  auto top = tmk_values_top_texts(t, 2);
  ASSERT_EQ(top.size(), 2u);
  EXPECT_EQ(top[0], (std::pair<std::string, long long>{"b", 3}));
  EXPECT_EQ(top[1], (std::pair<std::string, long long>{"a", 2}));
  // The single value -1.5 is enough to clear the whole flag. The missing value added next must
  // change neither the count nor the extremes.
  TmkValues x = numbers({3, -1.5, 7});
  tmk_values_add_missing(&x);
  EXPECT_EQ(x.count, 3);
  EXPECT_EQ(x.missing, 1);
  EXPECT_EQ(x.min, -1.5);
  EXPECT_EQ(x.max, 7);
  EXPECT_FALSE(x.whole);
  TmkValues many;
  // Five more distinct values than the summary keeps: more_distinct reports the excess, while
  // count still has to include every value added.
  for (size_t k = 0; k < TMK_DISTINCT_KEPT + 5; ++k) tmk_values_add_number(&many, double(k));
  EXPECT_TRUE(many.more_distinct);
  EXPECT_EQ(many.count, static_cast<long long>(TMK_DISTINCT_KEPT + 5));
}

// n values from lo to hi (n > 20: too many fractional ones for a class each).
std::vector<double> many_between(double lo, double hi, int n = 25) {
  // Both ends are included, so the step is (hi - lo) / (n - 1) and n must be at least 2. For 0.5
  // to 9.75 with 25 values the step is about 0.385, which makes most of them fractional.
  std::vector<double> out;
  for (int k = 0; k < n; ++k) out.push_back(lo + (hi - lo) * k / (n - 1));
  return out;
}

TEST(TmkClasses, SpecificationsFromTheValues) {
  std::vector<double> one_to_50, spread, wide, twenty;
  for (int k = 1; k <= 50; ++k) one_to_50.push_back(k);
  // Gives 0.125, 0.5, 1.125 up to 50: exactly 20 distinct values, the largest number of fractional
  // ones that still get a class each.
  for (int k = 1; k <= 20; ++k) twenty.push_back(k * k / 8.0);
  // Starts at 1000001 and ends at 2521001, so the round limits must reach down to 1000000 and up
  // to 2600000 to cover both ends.
  for (int k = 0; k < 40; ++k) spread.push_back(k * k * 1000 + 1000001);
  for (int k = 0; k < 60; ++k) wide.push_back(k * 3);
  struct Case {
    TmkValues values;
    std::string value;
    bool noted;
  } cases[] = {
      {texts({"secondary", "primary", "tertiary", "primary"}), "/primary,/secondary,/tertiary",
       false},
      {texts({"M"}), "/M", false},
      {texts({"a b", "c", "d"}), "/c,/d,/-(other)", true},
      {texts({"x/y", "-", "(p)", "q=r", "s&", "t,u", "ok"}), "/ok,/-(other)", true},
      {numbers({1, 2, 2, 3}), "1(1)3", false},
      {numbers({3, 1}), "1,1,3", false},
      {numbers({5}), "5,5", false},
      {numbers({0, 5, 10, 15}), "0(5)15", false},
      {numbers({-3, -2, -1}), "-3,-3,-2,-1", false},  // a range would lose its last limit
      {numbers({1, 2, 4, 8}), "1,1,2,4,8", false},
      {numbers(one_to_50), "1(1)50", false},
      // a few values, some fractional: a class each, the first from the
      // whole number below (0.5, 1 and 2 in classes 0-0.5, 0.5-1, 1-2)
      {numbers({0.5, 1, 2, 1, 0.5}), "0,0.5,1,2", false},
      {numbers({2.5, 2.5}), "2,2.5", false},
      {numbers({-0.25, 0.25, 3}), "-1,-0.25,0.25,3", false},
      {numbers({1, 1.5, 4}), "1,1,1.5,4", false},
      {numbers({0.5, 1, 1.5, 2}), "0.5(0.5)2", false},
      {numbers({0.1, 0.2, 0.30000000000000004}), "0,0.1,0.2,0.30000000000000004", false},
      {numbers(twenty),
       "0,0.125,0.5,1.125,2,3.125,4.5,6.125,8,10.125,12.5,15.125,18,21.125,24.5,28.125,32,36.125,"
       "40.5,45.125,50",
       false},
      // more than 20 of them: round classes
      {numbers(many_between(0.5, 9.75)), "0,1,2,3,4,5,6,7,8,9,10", false},
      {numbers(many_between(0.3, 0.35)),
       "0.3,0.305,0.31,0.315,0.32,0.325,0.33,0.335,0.34,0.345,0.35", false},
      {numbers(many_between(-12.5, 130)), "-20,0,20,40,60,80,100,120,140", false},
      {numbers(wide), "0,20,40,60,80,100,120,140,160,180", false},
      {numbers(spread), "1000000,1200000,1400000,1600000,1800000,2000000,2200000,2400000,2600000",
       true},
  };
  for (const Case& c : cases) {
    TmkClassSpec spec = tmk_class_spec(c.values);
    EXPECT_EQ(spec.value, c.value);
    // Only the presence of a note is compared; its text is printed when the check fails.
    EXPECT_EQ(!spec.note.empty(), c.noted) << c.value << ": " << spec.note;
  }
  // When every text is missing there is nothing to make classes from, and the specification is
  // empty.
  EXPECT_EQ(tmk_class_spec(texts({"", ""})).value, "");
}

TEST(TmkClasses, ManyTextsKeepTheMostFrequentAndFitTheValue) {
  std::vector<std::string> values;
  // townK occurs K + 1 times, so town0 is the rarest with one value and town79 the most frequent
  // with 80. All 80 names together would need far more than the 255 characters allowed.
  for (int k = 0; k < 80; ++k)
    for (int n = 0; n <= k; ++n) values.push_back("town" + std::to_string(k));
  TmkClassSpec spec = tmk_class_spec(texts(values));
  EXPECT_LE(spec.value.size(), 255u);
  // The slash and the comma make the search match a whole class: without the comma, "/town7" would
  // also be found in "/town79".
  EXPECT_NE(spec.value.find("/town79,"), std::string::npos) << spec.value;
  EXPECT_EQ(spec.value.find("/town0,"), std::string::npos) << spec.value;
  // "/-(other)" has nine characters and must come last, as it takes the texts that got no class of
  // their own.
  EXPECT_EQ(spec.value.substr(spec.value.size() - 9), "/-(other)");
  EXPECT_NE(spec.note.find("fall into /-(other)"), std::string::npos);
}

TEST(TmkClasses, LinesContinueWithAmpersand) {
  std::string value;
  // Builds a value of 349 characters without blanks, so at a width of 40 it has to be split.
  for (int k = 0; k < 40; ++k) value += (k ? ",/value" : "/value") + std::to_string(k);
  std::vector<std::string> lines = tmk_spec_lines("NAME", value, 40);
  ASSERT_GT(lines.size(), 1u);
  std::string joined;
  for (size_t k = 0; k < lines.size(); ++k) {
    EXPECT_LE(lines[k].size(), 40u) << lines[k];
    EXPECT_EQ(lines[k][0], ' ');
    // The leading blank must be the only one in a line, since the pieces are joined again below
    // without removing anything else.
    EXPECT_EQ(lines[k].find(' ', 1), std::string::npos) << lines[k];
    // The first line starts with " NAME=", six characters; a continuation line has just its one
    // leading blank.
    std::string word = lines[k].substr(k == 0 ? 6 : 1);
    if (k + 1 < lines.size()) {
      // Each line but the last ends in an ampersand, which is a mark of continuation and no part
      // of the value, so it is removed before joining.
      ASSERT_EQ(word.back(), '&');
      word.pop_back();
    }
    joined += word;
  }
  EXPECT_EQ(lines[0].substr(0, 6), " NAME=");
  EXPECT_EQ(joined, value);
  // A value that fits gives one line with no ampersand.
  EXPECT_EQ(tmk_spec_lines("X", "1,2", 40), std::vector<std::string>{" X=1,2"});
}

}  // namespace
