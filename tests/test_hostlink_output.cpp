// test_hostlink_output.cpp - result lines into the edit field, onto the
// screen and into the output file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hostlink/hostlink.h"
#include "tests/support/test_support.h"

namespace {

// Follows a result line to its three targets: the edit field, the screen and the output file.
// output_field sets up lines of 80 columns, made of the control column, 72 result columns and 7
// more, with 6 work lines among 8 edit lines. The file takes text between open_output and
// close_output, so tests close it before reading it back; the field and the screen need no file.
HostConfig output_field() {
  HostConfig config = field_config({" TAB X,5", "", "", "", "Lold text that is long", "Mkeep"}, 1);
  config.width = 80;
  config.result_width = 72;
  config.edit_lines = 8;
  config.work_lines = 6;
  return config;
}

std::string edit_line(int j) {
  char buffer[256];
  read_edit_line(buffer, static_cast<unsigned>(j));
  return buffer;
}

TEST(OutputLine, PadsTheResultColumnsAndKeepsTheControlColumn) {
  InProcessHost host(output_field());
  host.start();
  EXPECT_EQ(output_line("fourteen chars", "", 5), 1);
  // 14 characters and 58 blanks fill the 72 result columns, so the padding wipes the rest of the
  // longer old text.
  EXPECT_EQ(edit_line(5), "Lfourteen chars" + std::string(58, ' ') + std::string(7, ' '));
  EXPECT_EQ(output_line("   ", "", 6), 1);
  EXPECT_EQ(edit_line(6), "M" + std::string(79, ' '));
  std::vector<std::string> screen = host.screen_rows();
  EXPECT_EQ(screen, (std::vector<std::string>{"", "fourteen chars"}));
  EXPECT_EQ(arena_header()->cursor_row, 2);  // behind the empty third line
}

TEST(OutputLine, LongLinesAreCutInTheFieldOnly) {
  InProcessHost host(output_field());
  host.start();
  std::string dir = make_temp_dir();
  std::string file = dir + "/out.txt";
  std::string text = std::string(85, 'x') + "yz  ";
  // These seven characters fill columns 73 to 79, just behind the result columns, and show that
  // the cut at 72 spares them.
  write_edit_line("tail!!!", 2, 73);
  ASSERT_EQ(open_output(file.c_str()), 1);
  output_line(text.c_str(), file.c_str(), 2);
  close_output(file.c_str());
  EXPECT_EQ(edit_line(2), " " + std::string(72, 'x') + "tail!!!");
  // The file gets all 87 characters; only the trailing blanks are dropped.
  EXPECT_EQ(read_file(file), std::string(85, 'x') + "yz\n");
  EXPECT_EQ(host.screen_rows()[1], std::string(80, 'x'));  // the message wraps
  EXPECT_EQ(host.screen_rows()[2], "xxxxxyz");
}

TEST(OutputLine, LinesZeroAndBeyondTheWorkLinesLeaveTheField) {
  InProcessHost host(output_field());
  host.start();
  std::vector<std::string> before = host.edit_lines();
  output_line("zero", "", 0);
  output_line("seven", "", 7);
  EXPECT_EQ(host.edit_lines(), before);
  EXPECT_EQ(host.screen_rows(), (std::vector<std::string>{"", "zero", "seven"}));
}

TEST(OutputLine, TablesAppendToTheFileInOrder) {
  InProcessHost host(output_field());
  host.start();
  std::string file = make_temp_dir() + "/out.txt";
  write_file(file, "before\n");
  for (const char* table : {"first", "second"}) {
    // open_output appends, so each round keeps what is already in the file.
    ASSERT_EQ(open_output(file.c_str()), 1);
    output_line(table, file.c_str(), 0);
    output_line("", file.c_str(), 0);
    close_output(file.c_str());
  }
  close_output(file.c_str());  // a second close does nothing
  EXPECT_EQ(read_file(file), "before\nfirst\n\nsecond\n\n");
}

TEST(OutputLine, NoNameNoFile) {
  InProcessHost host(output_field());
  host.start();
  EXPECT_EQ(open_output(""), 1);
  EXPECT_EQ(open_output(nullptr), 1);
  EXPECT_EQ(output_stream, nullptr);
  output_line("x", nullptr, 0);
  close_output(nullptr);
}

TEST(OutputLine, AnOutputFileThatCannotBeOpenedIsReported) {
  InProcessHost host(output_field());
  host.start();
  std::string file = make_temp_dir() + "/no/such/dir/out.txt";
  EXPECT_EQ(open_output(file.c_str()), -1);
  EXPECT_EQ(host.screen_rows()[1], "Cannot open output file/device " + file);
  EXPECT_EQ(host.screen_rows()[2], "Press any key!");
  // After the failed open, output_line still serves the field and the screen and returns 1.
  EXPECT_EQ(output_line("still shown", file.c_str(), 3), 1);
  EXPECT_EQ(edit_line(3).substr(0, 12), " still shown");
}

}  // namespace
