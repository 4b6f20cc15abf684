// test_hostlink_screen.cpp - messages on the screen: wrapping, scrolling in
// the message area, the transcript, attributes, retrace sync, screen off.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hostlink/hostlink.h"
#include "tests/support/test_support.h"

namespace {

using Rows = std::vector<std::string>;

HostConfig screen_config() {
  HostConfig config = field_config({" TAB"}, 1);
  config.rows = 4;       // screen rows 1..6
  config.columns = 12;   // columns 1..20
  config.interrupt_check = false;
  return config;
}

HostConfig transcript_config(uint32_t bytes) {
  HostConfig config = screen_config();
  config.transcript = true;
  config.transcript_bytes = bytes;
  return config;
}

uint8_t attribute_at(int row, int column) { return screen_memory[((row - 1) * 80 + column - 1) * 2 + 1]; }

std::pair<int, int> cursor() {
  int row, column;
  get_cursor(&row, &column);
  return {row, column};
}

TEST(PrintMessage, NewLinesAndTheCursor) {
  InProcessHost host(screen_config());
  host.start();
  print_message("abc");
  print_message("\nPress any key!");
  EXPECT_EQ(host.screen_rows(), (Rows{"abc", "Press any key!"}));
  EXPECT_EQ(cursor(), std::make_pair(2, 15));
  print_message("x\n");
  EXPECT_EQ(cursor(), std::make_pair(3, 1));
  print_message("");
  EXPECT_EQ(cursor(), std::make_pair(3, 1));
  print_message("\n\nq");
  EXPECT_EQ(host.screen_rows(), (Rows{"abc", "Press any key!x", "", "", "q"}));
}

TEST(PrintMessage, WrapsAtTheLastColumn) {
  InProcessHost host(screen_config());
  host.start();
  print_message("12345678901234567890ABCDE");
  EXPECT_EQ(host.screen_rows(), (Rows{"12345678901234567890", "ABCDE"}));
  set_cursor(3, 1);
  print_message("12345678901234567890");  // ends at the last column
  EXPECT_EQ(cursor(), std::make_pair(3, 21));
  print_message("Z");
  EXPECT_EQ(host.screen_rows()[3], "Z");
}

TEST(PrintMessage, ScrollsOnlyTheMessageArea) {
  InProcessHost host(transcript_config(1024));
  host.start();
  message_top_row = 3;
  for (int r = 1; r <= 6; ++r) write_cells(("row" + std::to_string(r)).c_str(), 4, 7, r, 1);
  set_cursor(6, 5);
  print_message(" and a long tail beyond the edge");
  EXPECT_EQ(host.screen_rows(),
            (Rows{"row1", "row2", "row4", "row5", "row6 and a long tail", " beyond the edge"}));
  EXPECT_EQ(cursor(), std::make_pair(6, 17));
  print_message("\n");
  EXPECT_EQ(host.screen_rows(), (Rows{"row1", "row2", "row5", "row6 and a long tail", " beyond the edge"}));
  EXPECT_EQ(cursor(), std::make_pair(6, 1));
  EXPECT_EQ(host.transcript(),
            "row3\nrow4\nrow1\nrow2\nrow5\nrow6 and a long tail\n beyond the edge\n");
  EXPECT_EQ(attribute_at(6, 20), shade_table[message_shade]);  // the fill attribute
}

TEST(PrintMessage, TheTranscriptStopsAtItsCapacity) {
  InProcessHost host(transcript_config(10));
  host.start();
  for (int i = 0; i < 8; ++i) print_message(("\nline" + std::to_string(i)).c_str());
  EXPECT_EQ(arena_header()->transcript_length, 10u);
  EXPECT_EQ(host.transcript().substr(0, 11), "\nline0\nlin\n");
}

TEST(PrintMessage, AtMost255CharactersAreShown) {
  HostConfig config = screen_config();
  config.rows = 20;
  InProcessHost host(config);
  host.start();
  print_message(std::string(300, 'm').c_str());
  Rows rows = host.screen_rows();
  ASSERT_EQ(rows.size(), 13u);
  EXPECT_EQ(rows[12], std::string(255 - 12 * 20, 'm'));
}

TEST(PrintMessage, AttributesComeFromTheShadeTable) {
  for (int display : {0, 3, 4, -1}) {
    HostConfig config = screen_config();
    config.display_type = display;
    InProcessHost host(config);
    host.start();
    shade_table[55] = 0x4F;
    message_shade = 55;
    print_message("hot");
    message_shade = 7 + 256;  // the low byte counts
    print_message("cool");
    EXPECT_EQ(host.screen_rows(), Rows{"hotcool"}) << display;
    EXPECT_EQ(attribute_at(1, 3), 0x4F) << display;
    EXPECT_EQ(attribute_at(1, 4), shade_table[7]) << display;
    EXPECT_EQ(attribute_at(1, 8), 7) << display;  // untouched cell
    message_shade = 55;
    print_message("0123456789");  // eight cells and more at once
    EXPECT_EQ(host.screen_rows(), Rows{"hotcool0123456789"}) << display;
    for (int column = 8; column <= 17; ++column) EXPECT_EQ(attribute_at(1, column), 0x4F) << column;
    EXPECT_EQ(attribute_at(1, 18), 7) << display;
  }
}

TEST(PrintMessage, ScreenOffWritesNoCellButMovesTheCursor) {
  HostConfig config = screen_config();
  config.screen_off = true;
  InProcessHost host(config);
  host.start();
  print_message("\ninvisible");
  EXPECT_EQ(host.screen_rows(), Rows{});
  EXPECT_EQ(cursor(), std::make_pair(2, 10));
}

TEST(PrintMessage, ScreenOffStillScrollsWhatTheScreenHolds) {
  InProcessHost host(transcript_config(1024));
  host.start();
  screen_off = 1;
  for (int i = 0; i < 8; ++i) print_message("\nquiet");  // a blank area scrolled again and again
  EXPECT_EQ(host.screen_rows(), Rows{});
  screen_off = 0;
  write_cells("seen", 4, 7, 6, 1);  // the area holds something again
  screen_off = 1;
  print_message("\n");
  print_message("\n");
  EXPECT_EQ(host.screen_rows(), (Rows{"", "", "", "seen"}));
  scroll_up(1, 1, 1, 6, 80, 0x22);  // another fill: the blanks are not the same
  EXPECT_EQ(host.screen_rows(), (Rows{"", "", "seen"}));
  // six blank rows left the screen; then the rows it holds at the end
  EXPECT_EQ(host.transcript(), std::string(8, '\n') + "seen\n");
  EXPECT_EQ(attribute_at(6, 1), 0x22);
}

// The numbers of a long run, wrapping and scrolling: the progress writer
// leaves the screen, the cursor and the transcript as print_message_length.
TEST(PrintMessage, ProgressNumbersAsMessages) {
  struct Seen {
    Rows rows;
    std::pair<int, int> at;
    std::string transcript;
  };
  const auto run = [](void (*print)(const char*, int)) {
    InProcessHost host(transcript_config(4096));
    host.start();
    print_message("\nComputing frequencies etc.: ");
    for (int o = 1; o <= 300; o += 7) {
      const std::string number = " " + std::to_string(o);
      print(number.c_str(), static_cast<int>(number.size()));
    }
    return Seen{host.screen_rows(), cursor(), host.transcript()};
  };
  const Seen messages = run(print_message_length), numbers = run([](const char* text, int length) { print_progress_number(text, length); });
  EXPECT_EQ(numbers.rows, messages.rows);
  EXPECT_EQ(numbers.at, messages.at);
  EXPECT_EQ(numbers.transcript, messages.transcript);
  EXPECT_FALSE(numbers.transcript.empty());  // the area did scroll
}

// Scrolls held back while a pass shows its numbers leave the screen, every
// attribute, the cursor and the transcript as scrolls done one by one: with
// writes above the last row, a scroll of another area, more scrolls than the
// area's height between two writes, and a key read while they are held.
TEST(PrintMessage, HeldScrollsLeaveTheScreenAsScrollsOneByOne) {
  struct Seen {
    std::vector<uint8_t> screen;
    std::pair<int, int> at;
    std::string transcript;
    Rows at_key;  // the screen when the key was read
  };
  const auto run = [](bool hold) {
    HostConfig config = transcript_config(8192);
    config.columns = 72;  // the full width: columns 1..80
    InProcessHost host(config);
    host.start();
    message_top_row = 2;
    write_cells("top", 3, 7, 1, 1);
    screen_hold_scrolls(hold);
    Seen seen;
    for (int o = 1; o <= 900; o += 3) {
      const std::string number = " " + std::to_string(o);
      print_progress_number(number.c_str(), static_cast<int>(number.size()));
      if (o % 151 == 0) write_cells("above", 5, 3, 3, 70);  // a row above the last
      if (o == 400) print_message("\n\n\n\n\n\n\n\n\n\n\nten lines on");
      if (o == 601) scroll_up(1, 1, 1, 6, 40, 7);  // another area
      if (o == 700) {
        read_key();
        seen.at_key = host.screen_rows();
      }
    }
    screen_hold_scrolls(false);
    seen.screen.assign(screen_memory, screen_memory + SCREEN_BYTES);
    seen.at = cursor();
    seen.transcript = host.transcript();
    return seen;
  };
  const Seen one_by_one = run(false), held = run(true);
  EXPECT_EQ(held.screen, one_by_one.screen);
  EXPECT_EQ(held.at, one_by_one.at);
  EXPECT_EQ(held.transcript, one_by_one.transcript);
  EXPECT_EQ(held.at_key, one_by_one.at_key);
  EXPECT_GT(one_by_one.transcript.size(), 1000u);  // the area did scroll, many times
}

TEST(ScreenOperations, WriteCellsIsClippedToTheScreen) {
  InProcessHost host(screen_config());
  host.start();
  write_cells("abcdef", 6, 7, 1, 78);
  write_cells("xyz", 3, 7, 2, -1);
  write_cells("no", 2, 7, 26, 1);
  write_cells("no", 2, 7, 0, 1);
  EXPECT_EQ(host.screen_rows(), (Rows{std::string(77, ' ') + "abc", "z"}));
}

TEST(ScreenOperations, ClearingAndTheCursor) {
  InProcessHost host(screen_config());
  host.start();
  shade_table[3] = 0x30;
  for (int r = 1; r <= 7; ++r) write_cells(std::string(25, 'x').c_str(), 25, 7, r, 1);
  set_cursor(2, 15);
  clear_line_end(3);
  EXPECT_EQ(host.screen_rows()[1], std::string(14, 'x') + std::string(6, ' ') + "xxxxx");
  EXPECT_EQ(attribute_at(2, 20), 0x30);
  EXPECT_EQ(cursor(), std::make_pair(2, 15));
  keep_cursor(1);
  move_cursor(2, -4);
  EXPECT_EQ(cursor(), std::make_pair(4, 11));
  keep_cursor(0);
  EXPECT_EQ(cursor(), std::make_pair(2, 15));
  clear_screen(3);
  Rows rows = host.screen_rows();
  ASSERT_EQ(rows.size(), 6u);
  for (int r = 0; r < 6; ++r) EXPECT_EQ(rows[r], std::string(20, ' ') + "xxxxx");
  EXPECT_EQ(screen_memory[6 * 80 * 2], 'x');  // row 7 lies outside the screen part in use
  EXPECT_EQ(cursor(), std::make_pair(1, 1));
}

TEST(ScreenOperations, ScrollOfZeroLinesBlanksTheWindow) {
  InProcessHost host(screen_config());
  host.start();
  for (int r = 1; r <= 3; ++r) write_cells("abcd", 4, 7, r, 1);
  scroll_up(0, 1, 2, 2, 3, 0x11);
  scroll_up(1, 30, 1, 40, 80, 0x11);  // nothing of it on the screen
  EXPECT_EQ(host.screen_rows(), (Rows{"a  d", "a  d", "abcd"}));
  EXPECT_EQ(attribute_at(1, 2), 0x11);
}

TEST(FindFreeLabel, SkipsTheTakenLabels) {
  HostConfig config = field_config({" TAB", "A x", "B", "Dz"}, 1);
  config.edit_lines = 6;
  config.work_lines = 4;
  InProcessHost host(config);
  host.start();
  EXPECT_EQ(find_free_label('A'), 'C');
  EXPECT_EQ(find_free_label('D'), 'E');
  EXPECT_EQ(find_free_label(126), 126);
  write_edit_line("E", 5, 0);  // beyond the work lines: does not count
  EXPECT_EQ(find_free_label('D'), 'E');
  write_edit_line("~", 4, 0);
  EXPECT_EQ(find_free_label(126), ' ');
}

TEST(FindFreeLabel, AllTakenGivesABlank) {
  std::vector<std::string> lines;
  for (int c = 'A'; c <= 126; ++c) lines.push_back(std::string(1, static_cast<char>(c)));
  InProcessHost host(field_config(lines, 1));
  host.start();
  EXPECT_EQ(find_free_label('A'), ' ');
  EXPECT_EQ(find_free_label('0'), '0');
}

}  // namespace
