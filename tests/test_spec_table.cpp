// test_spec_table.cpp - which specifications a command sees, and in what order.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "hostlink/hostlink.h"
#include "specs/specs.h"
#include "tests/support/test_support.h"

namespace {

// A star and ten dots, the shortest line that separates two blocks.
const std::string SEP = "*..........";

// An edit field and the limits of the table built from it. The tests fill it by position, so the
// order of the members matters.
struct Field {
  std::vector<std::string> lines;
  // Line of the command, counted from 1; the block around this line is the one collected.
  int command = 1;
  int spec_max = 500;
  // Bytes for the text of all names, values and shades together, terminators included.
  int spec_text = 20000;
  // Goes with lines index by index and may be shorter; a line without a shadow gives its entries
  // null shades.
  std::vector<std::string> shadows = {};
};

// Builds the host, starts the module and collects the table.
struct Collected {
  // Keeps the host for tests that read its transcript. Many tests drop the result of collect() at
  // once and read the table afterwards, so the table must outlive the host. In "r = collect(...)"
  // the new host is started before the old one is destroyed.
  std::unique_ptr<InProcessHost> host;
  int result = 0;
};

// Afterwards the results stand in the globals spec_names, spec_values, spec_shades and spec_count,
// which the next call replaces. result is the number of entries, or negative on overflow.
Collected collect(const Field& f, bool reported = false) {
  HostConfig config = field_config(f.lines, f.command);
  // The field ends with the last given line, so reading on below it would leave the field.
  config.edit_lines = static_cast<int>(f.lines.size());
  config.spec_max = f.spec_max;
  config.spec_text = f.spec_text;
  config.shadows = f.shadows;
  config.transcript = true;
  Collected c;
  c.host = std::make_unique<InProcessHost>(config);
  c.host->start();
  c.result = reported ? spec_init_reported(f.command) : spec_init(f.command);
  return c;
}

// The value a command finds for a name, or "<none>".
std::string value_of(const char* name) {
  // Gives the first entry of that name, so the order of the table decides which of several values
  // counts.
  int i = spec_find(name);
  return i < 0 ? "<none>" : spec_values[i];
}

// Lists the table in its order, duplicates included. The joined form cannot tell A with B=Z from
// A=B with Z, which is why the next test but one compares names and values separately.
std::vector<std::string> entries() {
  std::vector<std::string> out;
  for (int i = 0; i < spec_count; ++i) out.push_back(std::string(spec_names[i]) + "=" + spec_values[i]);
  return out;
}

using Entries = std::vector<std::string>;

// Each equals sign makes an entry: the name reaches back to the previous blank, the value forward
// to the next one. Column 0 is the control column, so an equals sign there makes no entry, and
// "A=1" starting there has an empty name.
TEST(SpecLine, CutsNamesAndValuesAtBlanksOnly) {
  struct Case {
    std::string line;
    Entries expected;
  } cases[] = {
      {" A=1 B=2", {"A=1", "B=2"}},
      {" A = 1", {"="}},  // both cut by the blanks
      {" A=B=Z", {"A=B=Z", "A=B=Z"}},
      {" X=1,2:Y;Z", {"X=1,2:Y;Z"}},  // punctuation belongs to the value
      {"=A B=1", {"B=1"}},            // "=" in the control column
      {"A=1", {"=1"}},                // the name never takes the control column
      {" , C=(3)", {"C=(3)"}},
      {" no specification here", {}},
  };
  for (const Case& c : cases) {
    Collected r = collect({{"", c.line}, 1});
    // the command line (line 1) is empty; line 2 is scanned once by the block
    EXPECT_EQ(r.result, static_cast<int>(c.expected.size())) << c.line;
    EXPECT_EQ(entries(), c.expected) << c.line;
  }
}

// Two equals signs in one word give two overlapping entries, split at the first and at the second
// sign. A lookup of A finds the first split, B=Z.
TEST(SpecLine, EqualsInsideValueGivesSecondEntry) {
  Collected r = collect({{"", " A=B=Z"}, 1});
  ASSERT_EQ(spec_count, 2);
  EXPECT_STREQ(spec_names[0], "A");
  EXPECT_STREQ(spec_values[0], "B=Z");
  EXPECT_STREQ(spec_names[1], "A=B");
  EXPECT_STREQ(spec_values[1], "Z");
  EXPECT_EQ(value_of("A"), "B=Z");
}

// A lone equals sign still takes an entry, with name and value both empty, but the A before the
// blank is not its name.
TEST(SpecLine, BlanksAroundEqualsFindNothingNamedA) {
  Collected r = collect({{"", " A = 1"}, 1});
  ASSERT_EQ(spec_count, 1);
  EXPECT_STREQ(spec_names[0], "");
  EXPECT_STREQ(spec_values[0], "");
  EXPECT_EQ(spec_find("A"), -1);
}

// Built by hand because collect() has no setting for the width. " ABCD=123456" fills all twelve
// positions, so the value has no blank behind it to stop at; Y ends the next line with nothing
// behind its sign and gets an empty value.
TEST(SpecLine, ValueRunsToTheLastColumn) {
  // width 12: positions 0..11; the value ends at the end of the line
  HostConfig config = field_config({"", " ABCD=123456", " X=1     Y="}, 1);
  config.width = 12;
  config.edit_lines = 3;
  InProcessHost host(config);
  host.start();
  ASSERT_EQ(spec_init(1), 3);
  EXPECT_EQ(value_of("ABCD"), "123456");
  EXPECT_EQ(value_of("Y"), "");
  EXPECT_EQ(value_of("X"), "1");
}

// Neither a shorter nor a longer name matches, so VARIABLE does not find VARIABLES.
TEST(SpecFind, ExactAndCaseSensitive) {
  collect({{" VARIABLES=A", " variables=B"}, 1});
  EXPECT_EQ(value_of("VARIABLES"), "A");
  EXPECT_EQ(value_of("variables"), "B");
  EXPECT_EQ(spec_find("VARIABLE"), -1);
  EXPECT_EQ(spec_find("VARIABLESX"), -1);
}

// The lookup takes the first entry, hence the command line is collected ahead of its block and
// A=command beats A=above, which stands higher in the field. One entry from the command line plus
// five from the block, command line included, give 6.
TEST(SpecPrecedence, CommandLineThenBlockTopDownLeftToRight) {
  Collected r = collect({{" A=above B=first B=second", " TAB X,9 A=command", " C=below"}, 2});
  // the command line's entry stands twice: at the start and in its place
  EXPECT_EQ(r.result, 6);
  EXPECT_EQ(entries(), (Entries{"A=command", "A=above", "B=first", "B=second", "A=command", "C=below"}));
  EXPECT_EQ(value_of("A"), "command");
  EXPECT_EQ(value_of("B"), "first");
}

TEST(SpecPrecedence, UpperLineWinsWithinTheBlock) {
  collect({{" TAB X,9", " W=upper", " W=lower"}, 1});
  EXPECT_EQ(value_of("W"), "upper");
}

TEST(SpecBlocks, SeparatorsInAnyColumnCloseTheBlock) {
  const std::vector<std::string> separators = {
      SEP,                          // from the control column on
      " " + SEP,                    // column 1
      " some text   " + SEP + " Z=sep",  // further right, its own spec not taken
  };
  for (const std::string& sep : separators) {
    Collected r = collect({{" A=first", sep, " B=block", " TAB X,9", sep, " C=next"}, 4});
    EXPECT_EQ(value_of("A"), "<none>") << sep;
    EXPECT_EQ(value_of("B"), "block") << sep;
    EXPECT_EQ(value_of("C"), "<none>") << sep;
    EXPECT_EQ(value_of("Z"), "<none>") << sep;
  }
}

TEST(SpecBlocks, TenDotsNeeded) {
  collect({{" A=first", " *.........", " TAB X,9"}, 3});  // nine dots only
  EXPECT_EQ(value_of("A"), "first");
}

// The command stands in the second block, and Y of the first block is seen only if the marker
// stands there, beyond the control column and in capitals. Joined entries come last, so a local
// Y=2 is found before Y=1.
TEST(SpecGlobal, FirstBlockJoinsOnlyWithTheMarker) {
  struct Case {
    std::string marker_line;
    std::string local;
    std::string expected;
  } cases[] = {
      {" *GLOBAL*", "", "1"},
      {" notes *GLOBAL* here", "", "1"},
      {"", "", "<none>"},
      {"*GLOBAL*", "", "<none>"},  // begins in the control column
      {" *global*", "", "<none>"},
      {" *GLOBAL*", " Y=2", "2"},  // a local Y wins
  };
  for (const Case& c : cases) {
    Collected r = collect({{" Y=1", c.marker_line, SEP, c.local, " TAB X,9"}, 5});
    EXPECT_GE(r.result, 0);
    EXPECT_EQ(value_of("Y"), c.expected) << "[" << c.marker_line << "][" << c.local << "]";
  }
}

// Both entries left are A=1, once from the command line and once from its block. Nothing of the
// first block remains, and global_pending is 1 afterwards.
TEST(SpecGlobal, DroppedEntriesLeaveOnlyTheBlock) {
  Collected r = collect({{" Y=1 Q=2", SEP, " TAB X,9 A=1"}, 3});
  EXPECT_EQ(r.result, 2);
  EXPECT_EQ(entries(), (Entries{"A=1", "A=1"}));
  EXPECT_EQ(global_pending, 1);
}

// The separator that closes the first block is still searched for the marker, although
// specifications on such a line are not taken.
TEST(SpecGlobal, MarkerOnTheClosingSeparatorCounts) {
  collect({{" Y=1", SEP + " *GLOBAL*", " TAB X,9"}, 3});
  EXPECT_EQ(value_of("Y"), "1");
  // order: command line, own block, then the first block
  EXPECT_EQ(entries(), (Entries{"Y=1"}));
}

// The order gives the precedence: command line, own block from top to bottom with the command line
// again in its place, then the first block.
TEST(SpecGlobal, GlobalsComeAfterTheOwnBlock) {
  collect({{" G=global *GLOBAL*", SEP, " L=local", " TAB X,9 C=cmd"}, 4});
  EXPECT_EQ(entries(), (Entries{"C=cmd", "L=local", "C=cmd", "G=global"}));
}

// The first block is the command's own here and is not joined a second time, so Y appears once. Z,
// in a later block, stays out.
TEST(SpecGlobal, MarkerInTheCommandsOwnFirstBlockChangesNothing) {
  Collected with = collect({{" Y=1 *GLOBAL*", " TAB X,9", SEP, " Z=3"}, 2});
  EXPECT_EQ(with.result, 1);
  EXPECT_EQ(entries(), (Entries{"Y=1"}));
  EXPECT_EQ(value_of("Z"), "<none>");
}

// The & is dropped and the first word of the next line appended, again and again while that word
// ends in & itself: "A,B," then "X,Y" then "Z". "rest" is a second word and is ignored.
TEST(SpecContinuation, FirstWordOfEachLineJoins) {
  collect({{" TAB X,9", " VARIABLES=A,B,&", "      X,Y& rest", "  Z", " OTHER=1"}, 1});
  EXPECT_EQ(value_of("VARIABLES"), "A,B,X,YZ");
  EXPECT_EQ(value_of("OTHER"), "1");
}

// B goes to V, and the same line still yields its own entry K=7.
TEST(SpecContinuation, ContinuationLineIsStillScannedItself) {
  collect({{" TAB X,9", " V=A&", " B K=7"}, 1});
  EXPECT_EQ(value_of("V"), "AB");
  EXPECT_EQ(value_of("K"), "7");
}

// There is no first word to append, so the value keeps what it had, and the lines below are read
// as usual.
TEST(SpecContinuation, BlankContinuationLineEndsTheValue) {
  collect({{" TAB X,9", " V=A,&", "", " W=2"}, 1});
  EXPECT_EQ(value_of("V"), "A,");
  EXPECT_EQ(value_of("W"), "2");
}

// A value still open on the last line simply ends there without its &, and several of them are all
// removed, as x&& shows. W=end& counts twice because it stands on the command line.
TEST(SpecContinuation, NeverReadsBelowTheLastEditLine) {
  // the field has exactly these lines; the last one continues
  Collected r = collect({{" TAB X,9", " V=A&", " B&"}, 1});
  EXPECT_EQ(r.result, 1);
  EXPECT_EQ(value_of("V"), "AB");
  r = collect({{" TAB X,9 W=end&"}, 1});
  EXPECT_EQ(r.result, 2);
  EXPECT_EQ(value_of("W"), "end");
  r = collect({{" TAB X,9", " W=x&&"}, 1});
  EXPECT_EQ(value_of("W"), "x");
}

// The & ends the word, not the line, so N is read after V. The text added to V must be in place
// before N is stored, or the two would overlap in the text space.
TEST(SpecContinuation, LaterStringsFollowTheExtendedValue) {
  collect({{" TAB X,9", " V=A& N=2", " BCDEFG"}, 1});
  EXPECT_EQ(value_of("V"), "ABCDEFG");
  EXPECT_EQ(value_of("N"), "2");
}

// Shades are the characters of the shadow line in the columns of the value. The shadow has the
// digit k in column k, so xyz in columns 4 to 6 gives 456 and the 1 of Q in column 10 gives 0. The
// third line has no shadow and leaves null.
TEST(SpecShades, ValueColumnsOfTheShadowLine) {
  Collected r = collect({{" TAB X,9", " AB=xyz Q=1", " N=2"}, 1,
                         500, 20000, {"", " 1234567890"}});
  ASSERT_GE(r.result, 0);
  int ab = spec_find("AB"), q = spec_find("Q"), n = spec_find("N");
  ASSERT_GE(ab, 0);
  ASSERT_NE(spec_shades[ab], nullptr);
  EXPECT_STREQ(spec_shades[ab], "456");  // columns 4 to 6
  ASSERT_NE(spec_shades[q], nullptr);
  EXPECT_STREQ(spec_shades[q], "0");
  EXPECT_EQ(spec_shades[n], nullptr);
}

// The shade is as long as the value on its own line, & included: columns 3 to 5, the characters
// 123. After the continuation, value and shade need not have equal lengths, so one must not be
// indexed by the length of the other.
TEST(SpecShades, ShadesCoverTheValueBeforeItsContinuation) {
  collect({{" TAB X,9", " V=ab&", " cd"}, 1, 500, 20000, {"", "   123456", ""}});
  int v = spec_find("V");
  ASSERT_GE(v, 0);
  EXPECT_STREQ(spec_values[v], "abcd");
  ASSERT_NE(spec_shades[v], nullptr);
  EXPECT_STREQ(spec_shades[v], "123");
}

// The result is minus the number of entries stored before the one that did not fit. With room for
// 3, the command line stores A and B, the block A, and B fails: -3. Entries of the first block
// need room even when no marker makes them stay.
TEST(SpecOverflow, TooManyEntriesIsNegative) {
  struct Case {
    std::vector<std::string> lines;
    int command;
    int spec_max;
    int expected;
  } cases[] = {
      {{" TAB X,9 A=1 B=2"}, 1, 3, -3},       // the block's copy overflows
      {{" TAB X,9 A=1 B=2"}, 1, 4, 4},
      {{" TAB X,9 A=1"}, 1, 1, -1},
      {{" Y=1", SEP, " TAB X,9 A=1"}, 3, 2, -2},  // while looking for the marker
  };
  for (const Case& c : cases) {
    Collected r = collect({c.lines, c.command, c.spec_max});
    EXPECT_EQ(r.result, c.expected) << c.lines.back() << " max " << c.spec_max;
  }
}

// Name and value each take a terminator, and one byte has to remain free: "A=1" needs 2 + 2 + 1 =
// 5, and "AB=" with its empty value 3 + 1 + 1 = 5. With no entry stored yet, minus the count would
// be 0 and look like success, so the result must still be below zero.
TEST(SpecOverflow, TextSpaceLimits) {
  // "A=1": name 1 + 2 <= size, then value 1 + 2 needs U = 2 plus 3 bytes
  struct Case {
    std::string line;
    int size;
    bool fits;
  } cases[] = {
      {" A=1", 1, false},   // before any entry: still negative
      {" A=1", 2, false},
      {" A=1", 4, false},   // the name fits, the value does not
      {" A=1", 5, true},    // exactly one byte left free
      {" AB=", 4, false},
      {" AB=", 5, true},
  };
  for (const Case& c : cases) {
    Collected r = collect({{"", c.line}, 1, 500, c.size});
    if (c.fits)
      EXPECT_EQ(r.result, 1) << c.line << " size " << c.size;
    else
      EXPECT_LT(r.result, 0) << c.line << " size " << c.size;
  }
}

// Each limit is tried one byte short and then exactly, so a change in how terminators are counted
// shows up here.
TEST(SpecOverflow, ContinuationAndShadesCountAgainstTheTextSpace) {
  // "V=ab&" stores 2 + 4 = 6 bytes; the continuation "cdef" needs 5 + 4 + 2
  Collected r = collect({{"", " V=ab&", " cdef"}, 1, 500, 10});
  EXPECT_LT(r.result, 0);
  r = collect({{"", " V=ab&", " cdef"}, 1, 500, 11});
  EXPECT_EQ(r.result, 1);
  EXPECT_EQ(value_of("V"), "abcdef");
  // shades: name 2 + value 4 = 6 bytes, then 3 + 2 more
  r = collect({{"", " V=abc"}, 1, 500, 10, {"", "   xyz"}});
  EXPECT_LT(r.result, 0);
  r = collect({{"", " V=abc"}, 1, 500, 11, {"", "   xyz"}});
  EXPECT_EQ(r.result, 1);
}

// With room for one entry the copy from the block overflows and the reporting form shows a
// message. With the default limits it returns the plain count of 2 and shows nothing.
TEST(SpecOverflow, ReportedVariantShowsItsMessage) {
  Collected r = collect({{" TAB X,9 A=1"}, 1, 1}, true);
  EXPECT_LT(r.result, 0);
  std::string shown = r.host->transcript();
  EXPECT_NE(shown.find("To many specifications!"), std::string::npos) << shown;
  EXPECT_NE(shown.find("Press any key!"), std::string::npos) << shown;

  r = collect({{" TAB X,9 A=1"}, 1}, true);
  EXPECT_EQ(r.result, 2);
  EXPECT_EQ(r.host->transcript().find("specifications"), std::string::npos);
}

// The position counts from 0 and is that of the first of two matches. A text that ends inside the
// pattern is no match.
TEST(FindText, LeftmostOrMinusOne) {
  EXPECT_EQ(find_text("ab*GLOBAL* *GLOBAL*", "*GLOBAL*"), 2);
  EXPECT_EQ(find_text("*GLOBA", "*GLOBAL*"), -1);
  EXPECT_EQ(find_text("", "x"), -1);
}

}  // namespace
