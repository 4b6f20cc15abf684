// test_tmk_meta.cpp - the text lines that describe a data file's variables:
// written and read back the same (long facts continued, quotes, LO and HI),
// and the class specifications made from value labels.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "tmk/import/tmk_meta.h"

namespace {

// Checks that facts about variables survive being written as text lines and parsed again, and that
// value labels turn into class specifications. sample() builds two variables with facts that are
// hard to write: long texts, an open range, a tag and quotes. tmk_meta_lines() and
// tmk_meta_parse() take them there and back. The class tests fill a TmkObserved with values first,
// because values without a label need classes of their own.
TmkFileMeta sample() {
  TmkFileMeta meta;
  TmkVariableMeta a;
  a.name = "income_h";
  a.long_name = "income_household_monthly_after_taxes";
  // At over 150 characters the label must be continued over several lines of 40, and its double
  // blank must not shrink to one when they are joined.
  a.label = std::string(150, 'x') + " and  the end";
  a.format = "F9.2";
  TmkMissing range;
  range.kind = TmkMissing::Kind::range;
  // Minus infinity stands for an open lower end and is written as LO, giving "LO THRU -1".
  range.lo = -std::numeric_limits<double>::infinity();
  range.hi = -1;
  a.missing.push_back(range);
  TmkMissing tag;
  tag.kind = TmkMissing::Kind::tag;
  tag.tag = 'z';
  a.missing.push_back(tag);
  TmkValueLabel l;
  l.number = 0.1;
  l.label = "a tenth, (about)";
  a.labels.push_back(l);
  TmkVariableMeta b;
  b.name = "region";
  TmkMissing text;
  text.kind = TmkMissing::Kind::text;
  text.text = "it's";
  b.missing.push_back(text);
  TmkValueLabel s;
  s.is_text = true;
  // Both the blank and the quotes belong to the value, so the reader must not end the text at the
  // first inner quote.
  s.text = "N 'x'";
  s.label = "North";
  b.labels.push_back(s);
  meta.vars = {a, b};
  return meta;
}

TEST(TmkMeta, LinesReadBackTheSameFacts) {
  const TmkFileMeta meta = sample();
  std::vector<std::string> lines = tmk_meta_lines(meta, 40);
  for (const std::string& line : lines) EXPECT_LE(line.size(), 40u) << line;
  // a reader that removes trailing blanks, as the data file's lines are read
  for (std::string& line : lines) line.append(7, ' ');
  // The parser returns one entry per name passed in, in that order. "region  " must match despite
  // its trailing blanks, and "other", which no line describes, still gets an empty entry.
  const TmkFileMeta back = tmk_meta_parse(lines, {"income_h", "region  ", "other"});
  ASSERT_EQ(back.vars.size(), 3u);
  const TmkVariableMeta& a = back.vars[0];
  EXPECT_EQ(a.long_name, meta.vars[0].long_name);
  EXPECT_EQ(a.label, meta.vars[0].label);
  EXPECT_EQ(a.format, "F9.2");
  ASSERT_EQ(a.missing.size(), 2u);
  EXPECT_EQ(tmk_missing_text(a.missing[0]), "LO THRU -1");
  EXPECT_EQ(tmk_missing_text(a.missing[1]), ".z");
  ASSERT_EQ(a.labels.size(), 1u);
  // Compared exactly: the number must be written with enough digits to give the same double again.
  EXPECT_EQ(a.labels[0].number, 0.1);
  EXPECT_EQ(a.labels[0].label, "a tenth, (about)");
  const TmkVariableMeta& b = back.vars[1];
  EXPECT_EQ(b.name, "region");
  ASSERT_EQ(b.missing.size(), 1u);
  EXPECT_EQ(b.missing[0].text, "it's");
  ASSERT_EQ(b.labels.size(), 1u);
  EXPECT_EQ(b.labels[0].text, "N 'x'");
  EXPECT_EQ(b.labels[0].label, "North");
  EXPECT_TRUE(back.vars[2].labels.empty());
}

TEST(TmkMeta, LinesOfUnknownKindsOrVariablesAreSkipped) {
  // The third line names a known variable but its number cannot be read, so no label may come of
  // it; the valid line after it must still be used.
  const TmkFileMeta back =
      tmk_meta_parse({"free text of someone", "LABEL nobody x", "VALUE a notanumber x",
                      "LABEL a the label"},
                     {"a"});
  EXPECT_EQ(back.vars[0].label, "the label");
  EXPECT_TRUE(back.vars[0].labels.empty());
}

struct ClassCase {
  std::vector<double> keys;
  std::vector<double> values;
  std::string expected;
};

TEST(TmkMeta, LabelClassesKeepOtherValuesApart) {
  // The first number is the lowest limit and each later one closes a class. With labels on 1 and 2
  // and the values 0, 1, 1.5, 2 and 7, the values 0, 1.5 and 7 get classes named other, so they do
  // not fall into L1 or L2.
  const ClassCase cases[] = {
      {{1, 2}, {1, 2, 2}, "1,1(L1),2(L2)"},
      {{1, 2}, {0, 1, 1.5, 2, 7}, "0,0(other),1(L1),1.5(other),2(L2),7(other)"},
      {{5}, {5}, "5,5(L5)"},
      {{-1, 3}, {}, "-1,-1(L-1),3(L3)"},
  };
  for (const ClassCase& c : cases) {
    TmkVariableMeta var;
    var.name = "v";
    for (double k : c.keys) {
      TmkValueLabel l;
      l.number = k;
      l.label = "L" + tmk_number_text(k);
      var.labels.push_back(l);
    }
    TmkObserved seen;
    // The labels are complete by now, as the observation is started from the variable.
    tmk_observe_start(var, &seen);
    for (double x : c.values) tmk_observe_number(&seen, x);
    std::string why;
    EXPECT_EQ(tmk_label_classes(var, false, seen, 16, &why), c.expected);
  }
}

TEST(TmkMeta, ClassLabelsHoldNoSeparators) {
  // Commas, parentheses, equals signs and blanks have a meaning in a specification, so each is
  // replaced by a similar character.
  EXPECT_EQ(tmk_class_label("North, upper (x=1)", 40), "North;_upper_[x:1]");
  EXPECT_EQ(tmk_class_label("very long label text", 9), "very_long");
  // The blank at the end is dropped, not turned into an underscore.
  EXPECT_EQ(tmk_class_label("ends with ", 10), "ends_with");
}

}  // namespace
