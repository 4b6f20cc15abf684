// test_hostlink_start.cpp - module start: the host block's values, cutting
// the command line into words, host_save, and refusing a foreign address.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "hostlink/hostlink.h"
#include "protocol/little_endian.h"
#include "tests/support/test_support.h"

namespace {

std::vector<std::string> words_of_command(const std::string& line) {
  HostConfig config = field_config({" first line", line}, 2);
  config.width = 255;
  InProcessHost host(config);
  host.start();
  return {command_words, command_words + command_word_count};
}

uint8_t* slot_variable(const InProcessHost& host, int slot) {
  return arena_pointer(host.state.slot_values[slot], 2);
}

TEST(StartModule, CutsTheCommandLineIntoWords) {
  std::string thirty;
  for (int i = 0; i < 30; ++i) thirty += " W" + std::to_string(i);
  struct Case {
    std::string line;
    std::vector<std::string> words;
  } cases[] = {
      {" TAB DATA1,20", {"TAB", "DATA1", "20"}},
      {" TAB,  DATA1 , 5", {"TAB", "DATA1", "5"}},
      {"XTAB DATA1", {"TAB", "DATA1"}},                         // control column is no word
      {" junk here \xFETAB X", {"TAB", "X"}},                   // words after the 0xFE
      {" TAB DATA1,20 / comment", {"TAB", "DATA1", "20"}},
      {" / TAB", {}},
      {" TAB / X", {"TAB"}},
      {" TAB /X Y", {"TAB", "/X", "Y"}},                        // only a lone "/" cuts
      {"", {}},
      {" ,,  ,", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(words_of_command(c.line), c.words) << c.line;

  std::vector<std::string> w = words_of_command(thirty);
  // Words beyond the 24th are dropped; numbering starts at W0, so the last one kept is W23.
  ASSERT_EQ(w.size(), 24u);
  EXPECT_EQ(w[23], "W23");
  // W0 to W9 take 3 characters each with their blanks, so the lone slash lands behind exactly ten
  // words.
  EXPECT_EQ(words_of_command(thirty.substr(0, 3 * 10) + " / " + thirty.substr(30)).size(), 10u);
}

TEST(StartModule, TheCommandLineIsCutAtTheEditWidth) {
  // 5 + 250 characters fill the width of 255 exactly. The second word starts at offset 5, since
  // command_line keeps the control column.
  HostConfig config = field_config({std::string(" TAB ") + std::string(250, 'Y')}, 1);
  config.width = 255;
  InProcessHost host(config);
  host.start();
  EXPECT_EQ(command_words[1] - command_line, 5);
  ASSERT_EQ(command_word_count, 2);
  EXPECT_EQ(std::strlen(command_words[1]), 250u);
}

TEST(StartModule, TakesOverTheHostValues) {
  HostConfig config = field_config({" TAB A,1"}, 1);
  config.width = 81;
  config.edit_lines = 300;
  config.work_lines = 250;
  config.result_width = 70;
  config.run_mode = 2;
  config.display_type = 5;
  config.accuracy = 9;
  config.output = "out.txt";
  config.data_dir = "/data";
  InProcessHost host(config);
  // Both are set before the start, which copies them; 40000 is beyond a signed 16-bit value, so
  // the two slots need different conversions.
  le_put16(slot_variable(host, SLOT_MESSAGE_SHADE), -3);  // signed
  le_put16(slot_variable(host, SLOT_SPEC_MAX), 40000);    // unsigned
  host.start();
  EXPECT_EQ(edit_width, 81);
  EXPECT_EQ(edit_lines, 300);
  EXPECT_EQ(work_lines, 250);
  EXPECT_EQ(result_width, 70);
  EXPECT_EQ(run_mode, 2);
  EXPECT_EQ(display_type, 5);
  EXPECT_EQ(accuracy, 9);
  EXPECT_EQ(message_shade, -3);
  EXPECT_EQ(spec_max, 40000);
  EXPECT_STREQ(output_file_name, "out.txt");
  EXPECT_STREQ(data_path, "/data/");
  EXPECT_EQ(std::string(blank_line), std::string(255, ' '));
  EXPECT_EQ(result_line, 0);
}

TEST(StartModule, HostSaveWritesTheListedValuesBack) {
  InProcessHost host(field_config({" TAB"}, 1));
  le_put16(slot_variable(host, 7), 1234);
  uint8_t* l = arena_pointer(host.state.slot_values[SLOT_19], 4);
  far_pointer_write(l, 0x12345678u);
  le_put16(slot_variable(host, 21), 99);  // copied, but not saved
  host.start();
  window_top_line = 17;
  run_mode = -1;
  // Changing the host's variables after the start proves that host_save writes the module's own
  // copies; slot 21 keeps the 5 because it is not among those saved.
  le_put16(slot_variable(host, 7), 0);
  far_pointer_write(l, 0);
  le_put16(slot_variable(host, 21), 5);
  host_save(host.address().c_str());
  EXPECT_EQ(le_get_u16(slot_variable(host, SLOT_WINDOW_TOP_LINE)), 17);
  EXPECT_EQ(le_get_u16(slot_variable(host, SLOT_RUN_MODE)), 0xFFFF);
  EXPECT_EQ(le_get_u16(slot_variable(host, 7)), 1234);
  EXPECT_EQ(far_pointer_read(l), 0x12345678u);
  EXPECT_EQ(le_get_u16(slot_variable(host, 21)), 5);
}

TEST(StartModuleDeath, RefusesABlockOutsideTheArena) {
  InProcessHost host(field_config({" TAB"}, 1));
  // This block begins inside the arena but its second half lies outside, so checking the address
  // alone would not be enough.
  std::string beyond = std::to_string(host.memory.size() - HOST_BLOCK_BYTES / 2);
  for (const std::string& address : {std::string("0"), std::string("-5"), beyond, std::string("junk")})
    EXPECT_EXIT(start_module(address.c_str()), testing::ExitedWithCode(2), "host block") << address;
}

TEST(StartModuleDeath, RefusesASlotPointingOutsideTheArena) {
  InProcessHost host(field_config({" TAB"}, 1));
  uint8_t* block = arena_pointer(host.state.host_block, HOST_BLOCK_BYTES);
  // A slot takes 4 bytes in the block. The new address is inside the arena, but the 100 bytes
  // behind it are too few for the screen memory.
  far_pointer_write(block + 4 * SLOT_SCREEN_MEMORY, static_cast<uint32_t>(host.memory.size() - 100));
  EXPECT_EXIT(host.start(), testing::ExitedWithCode(2), "slot 38");
}

TEST(StartModuleDeath, RefusesAnEditFieldLargerThanTheArenaHolds) {
  InProcessHost host(field_config({" TAB"}, 1));
  // The pointer in slot 2 is unchanged; it is the larger line count that makes the field run past
  // the arena. The blank behind the 2 in the expected text keeps slots 20 to 29 from matching.
  le_put16(slot_variable(host, SLOT_EDIT_LINES), 60000);
  EXPECT_EXIT(host.start(), testing::ExitedWithCode(2), "slot 2 ");
}

TEST(StartModuleDeath, RefusesAnEditWidthBeyondTheLineBuffer) {
  InProcessHost host(field_config({" TAB"}, 1));
  // 255 is the widest line that fits a 256-byte buffer together with its zero byte.
  le_put16(slot_variable(host, SLOT_EDIT_WIDTH), 256);
  EXPECT_EXIT(host.start(), testing::ExitedWithCode(2), "edit width");
}

TEST(StartModuleDeath, WithoutAnArenaTheModuleEnds) {
  arena_detach();
  unsetenv(ARENA_ENV);
  EXPECT_EXIT(start_module("100"), testing::ExitedWithCode(2), "no host arena");
}

TEST(HostSlots, KindsOfTheSlots) {
  std::string kinds;
  for (int k = 0; k < HOST_SLOT_COUNT; ++k) {
    SlotKind s = host_slot_kind(k);
    kinds += s == SlotKind::V ? 'V' : s == SlotKind::L ? 'L' : s == SlotKind::P ? 'P' : 'U';
  }
  // Character k is the kind of slot k, so the L at index 19 is the four-byte SLOT_19; U stands for
  // anything other than V, L and P.
  EXPECT_EQ(kinds, "VVPVVVVVVVVPPPVPVVVLPVVVVPPPPPPVVPVVVVPPPPPVVVVVVPPPVPPUVV");
}

}  // namespace
