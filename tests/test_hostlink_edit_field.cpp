// test_hostlink_edit_field.cpp - edit lines, words, numbers and line references.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "hostlink/hostlink.h"
#include "tests/support/test_support.h"

namespace {

// Checks how text is cut into words, how numbers and line references are judged, and how lines of
// the edit field are read and written. split runs split_words on a private, zero-terminated copy,
// since words are cut in place, and can hand back the altered bytes; its pointer array bounds n at
// 32. The field tests build a HostConfig, start an InProcessHost and only then call the functions,
// which work on the started host's field. Effects are read back from its lines and screen rows.
std::vector<std::string> split(std::string text, int n, std::string* after = nullptr) {
  std::vector<char> buffer(text.begin(), text.end());
  buffer.push_back('\0');
  char* words[32];
  int k = split_words(buffer.data(), words, n);
  if (after != nullptr) after->assign(buffer.data(), text.size());
  return {words, words + k};
}

TEST(SplitWords, SeparatorsAndLimits) {
  using V = std::vector<std::string>;
  EXPECT_EQ(split(",,A, B,,Z", 10), (V{"A", "B", "Z"}));
  EXPECT_EQ(split(" ,, , ", 10), V{});
  EXPECT_EQ(split("", 10), V{});
  EXPECT_EQ(split("ONE", 10), V{"ONE"});
  EXPECT_EQ(split("A\tB", 10), V{"A\tB"});  // a tab separates nothing
  EXPECT_EQ(split("A B", 0), V{});
  std::string after;
  EXPECT_EQ(split(",,A, B,,Z", 2, &after), (V{"A", "B"}));
  // The length 9 is needed because the expected text holds zero bytes: the comma behind A and the
  // first one behind B are overwritten, while the second comma and Z are untouched.
  EXPECT_EQ(after, std::string(",,A\0 B\0,Z", 9));  // the rest stays as it was
}

TEST(EditTexts, NumericTextAndLineNumbers) {
  struct Case {
    const char* text;
    int numeric;
  } numeric[] = {{"12", 1},  {"-3.5", 1}, {".5", 1},  {"7.", 1},     {"+", 1},   {"   ", 1},
                 {" 12  ", 1}, {"", 0},    {"1e5", 0}, {"1,5", 0},    {"1.2.3", 0}, {"1 2", 0}};
  for (const Case& c : numeric) {
    // is_numeric_text may shorten its argument, so each case gets a writable copy instead of the
    // literal.
    std::string t = c.text;
    EXPECT_EQ(is_numeric_text(t.data()), c.numeric) << '"' << c.text << '"';
  }
  char padded[] = " 12  ";
  is_numeric_text(padded);
  EXPECT_STREQ(padded, " 12");  // trailing blanks go, leading blanks stay

  // An empty text passes, but a leading zero fails; that leaves "0" and "012" free to be read as
  // label references.
  struct Line {
    const char* text;
    int number;
  } lines[] = {{"12", 1}, {"1", 1}, {"", 1}, {"0", 0}, {"012", 0}, {"1a", 0}, {"-1", 0}};
  for (const Line& c : lines) EXPECT_EQ(is_line_number(c.text), c.number) << c.text;
}

// A field of 50 lines: labels A on 5 and 20, B on 12, a on 8; the last used
// line is 40 (line 45 holds only a control character); the command on 15.
HostConfig label_field() {
  std::vector<std::string> lines(45, "");
  lines[4] = "A labelled";
  lines[19] = "A again";
  lines[11] = "B";
  lines[7] = "a lower";
  lines[39] = " last";
  lines[44] = "Z";
  lines[14] = " TAB X,1";
  lines[2] = "0 zero label";
  HostConfig config = field_config(lines, 15);
  config.edit_lines = 50;
  return config;
}

TEST(ResolveLineLabel, References) {
  InProcessHost host(label_field());
  host.start();
  struct Case {
    const char* ref;
    unsigned lowest;
    unsigned line;
  } cases[] = {
      {"12", 1, 12},   {"50", 1, 50},    {"51", 1, 0},     {"12", 13, 0},   {"", 1, 0},
      {"0", 1, 3},     {"012", 1, 15},   {"END", 1, 40},   {"end+1", 1, 41}, {"END-10", 1, 30},
      {"END+11", 1, 0}, {"CUR", 1, 15},  {"CUR-1", 1, 14}, {"cur+35", 1, 50}, {"A", 1, 5},
      {"A", 6, 20},    {"a", 1, 8},      {"A+3", 1, 8},    {"A+3", 10, 23},  {"A12", 1, 17},
      {"A1", 1, 5},    {"B-2", 1, 10},   {"A+46", 1, 0},   {"C", 1, 0},      {"A", 21, 0},
      {"99999999999", 1, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(resolve_line_label(c.ref, c.lowest, 0), c.line) << c.ref << " from " << c.lowest;
}

TEST(ResolveLineLabel, EndOfAnEmptyFieldIsZeroWithoutAMessage) {
  HostConfig config = field_config({""}, 1);
  config.edit_lines = 10;
  InProcessHost host(config);
  host.start();
  EXPECT_EQ(resolve_line_label("END", 1, 1), 0u);
  EXPECT_EQ(host.screen_rows(), std::vector<std::string>{});
}

TEST(ResolveLineLabel, TheFailureIsReported) {
  InProcessHost host(label_field());
  host.start();
  message_shade = 7;
  EXPECT_EQ(resolve_line_label("51", 1, 1), 0u);
  EXPECT_EQ(message_shade, 55);
  EXPECT_EQ(host.screen_rows(), (std::vector<std::string>{"", "Line '51' not found!", "Press any key!"}));
  EXPECT_EQ(resolve_line_label("", 1, 1), 0u);
  EXPECT_EQ(host.screen_rows()[3], "Line '' not found!");
}

TEST(EditLines, WriteStaysInsideTheLineAndTheField) {
  HostConfig config = field_config({"X" + std::string(79, '.'), " keep"}, 1);
  config.width = 80;
  config.edit_lines = 10;
  config.shadows = {"123"};  // one shadow line: line 11
  InProcessHost host(config);
  host.start();
  ASSERT_EQ(shadow_lines, 1);
  write_edit_line(std::string(100, 'w').c_str(), 1, 1);
  write_edit_line("ab", 2, 2);
  write_edit_line("tail", 1, 79);
  write_edit_line("shadow", 11, 0);
  write_edit_line("beyond", 2, 80);  // no column of the line: nothing
  std::vector<std::string> lines = host.edit_lines();
  EXPECT_EQ(lines[0], "X" + std::string(78, 'w') + "t");
  EXPECT_EQ(lines[1], " kabp");
  EXPECT_EQ(host.screen_rows(), std::vector<std::string>{});
  char buffer[256];
  read_edit_line(buffer, 11);
  EXPECT_EQ(std::string(buffer), "shadow" + std::string(74, ' '));

  write_edit_line("no", 12, 1);
  EXPECT_EQ(host.screen_rows(), (std::vector<std::string>{"", "Line number error! (12)", "Press any key!"}));
  write_edit_line("no", 0, 1);
  EXPECT_EQ(host.screen_rows()[3], "Line number error! (0)");
}

TEST(EditLines, ReadAndSearch) {
  HostConfig config = field_config({" DATA X", "", " DATA", "Q", " DATA X Y", " DATA,X"}, 1);
  config.width = 20;
  config.edit_lines = 8;
  InProcessHost host(config);
  host.start();
  char buffer[256];
  // Filling with # shows that the zero byte at index 20 comes from read_edit_line.
  std::memset(buffer, '#', sizeof buffer);
  read_edit_line(buffer, 3);
  EXPECT_EQ(std::string(buffer), " DATA" + std::string(15, ' '));
  EXPECT_EQ(buffer[20], '\0');
  read_edit_line(buffer, 99);  // no such line: an empty one
  EXPECT_EQ(buffer[0], '\0');

  EXPECT_EQ(find_line_by_words("DATA", nullptr, 1), 1);
  EXPECT_EQ(find_line_by_words("DATA", nullptr, 2), 3);
  EXPECT_EQ(find_line_by_words("DATA", "X", 2), 5);
  EXPECT_EQ(find_line_by_words("DATA", "X", 6), 6);
  EXPECT_EQ(find_line_by_words("DATA", "Y", 1), -1);
  EXPECT_EQ(find_line_by_words("data", nullptr, 1), -1);
  EXPECT_EQ(find_line_by_words("Q", nullptr, 1), -1);  // the control column is no word
  EXPECT_EQ(last_used_line(), 6);
}

TEST(EditLines, LastUsedLineIgnoresTheControlColumn) {
  HostConfig config = field_config({" a", "", "L", ""}, 1);
  config.edit_lines = 6;
  InProcessHost host(config);
  host.start();
  EXPECT_EQ(last_used_line(), 1);
  // A blank does not make a line used; a character past the control column does.
  write_edit_line(" ", 6, 5);
  EXPECT_EQ(last_used_line(), 1);
  write_edit_line("x", 6, 5);
  EXPECT_EQ(last_used_line(), 6);
}

}  // namespace
