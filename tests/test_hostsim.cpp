// test_hostsim.cpp - the substitute host's layout, its checks, the field file and the readers.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "hostsim/hostsim.h"
#include "toolkit/latin1.h"
#include "toolkit/csv_field.h"
#include "toolkit/replace_file.h"
#include "protocol/arena.h"
#include "protocol/little_endian.h"
#include "protocol/protocol.h"
#include "tests/support/test_support.h"

namespace {

// Takes the place from slot_values, not from the pointer in the host block. The first layout test
// shows that both name the same place, so the other tests can read values this short way.
int value16(const InProcessHost& host, int slot) {
  const uint8_t* p = arena_pointer(host.state.slot_values[slot], 2);
  return le_get_i16(p);
}

// The block is a row of 4-byte far pointers, so slot 3 lies 12 bytes in. far_pointer_read gives
// the stored pointer back as an arena offset, which can be compared with the offsets kept in
// HostState.
uint32_t slot_pointer(const InProcessHost& host, int slot) {
  return far_pointer_read(arena_pointer(host.state.host_block + 4 * slot, 4));
}

std::string field_bytes(const InProcessHost& host, int line) {
  const HostState& s = host.state;
  return std::string(reinterpret_cast<const char*>(arena_pointer(
                         s.edit_field + static_cast<uint32_t>(line - 1) * s.edit_width, s.edit_width)),
                     s.edit_width);
}

// Writes the bytes as the module would, straight into the arena, and adds no NUL. A test that
// wants one puts it into the string and gives the length, since a plain literal would end at it.
void poke(uint32_t at, const std::string& bytes) {
  std::memcpy(arena_pointer(at, static_cast<uint32_t>(bytes.size())), bytes.data(), bytes.size());
}

TEST(HostsimLayout, HostBlockPointsAtEveryVariable) {
  HostConfig c = field_config({" first", "", " TAB X"}, 3);
  c.width = 40;
  c.data_dir = "/data";
  c.output = "out.txt";
  c.active_data = "PEOPLE";
  c.keys = "n ";
  c.run_mode = 2;
  c.rows = 20;
  c.columns = 60;
  InProcessHost host(c);
  // Three things hold for each slot: the pointer is set, it agrees with slot_values, and it
  // differs from those of all slots before it. Two variables sharing a place would pass the value
  // checks below whenever their values happened to be equal.
  for (int k = 0; k < HOST_SLOT_COUNT; ++k) {
    ASSERT_NE(slot_pointer(host, k), 0u) << "slot " << k;
    EXPECT_EQ(slot_pointer(host, k), host.state.slot_values[k]) << "slot " << k;
    for (int m = 0; m < k; ++m) EXPECT_NE(slot_pointer(host, k), slot_pointer(host, m));
  }
  // Numbers the test did not set are checked as well: width 40 with no result width given yields
  // 39, and three field lines still get 200 edit lines.
  struct { int slot; int value; } values[] = {
      {SLOT_EDIT_WIDTH, 40},   {SLOT_EDIT_LINES, 200},     {SLOT_WORK_LINES, 200},
      {SLOT_WINDOW_ROWS, 20},  {SLOT_RESULT_WIDTH, 39},    {SLOT_WINDOW_COLUMNS, 60},
      {SLOT_RUN_MODE, 2},      {SLOT_SHADOW_LINES, 0},     {SLOT_SPEC_TEXT_SIZE, 20000},
      {SLOT_SPEC_MAX, 500},    {SLOT_ACCURACY, 7},         {SLOT_DISPLAY_TYPE, 0},
      {SLOT_MESSAGE_TOP_ROW, 1}, {SLOT_INTERRUPT_CHECK, 1}, {SLOT_SCREEN_OFF, 0},
  };
  for (auto v : values) EXPECT_EQ(value16(host, v.slot), v.value) << "slot " << v.slot;
  EXPECT_EQ(value16(host, SLOT_WINDOW_TOP_LINE) + value16(host, SLOT_CURSOR_ROW) - 1, 3);

  EXPECT_EQ(slot_pointer(host, SLOT_EDIT_FIELD), host.state.edit_field);
  EXPECT_EQ(slot_pointer(host, SLOT_SCREEN_MEMORY), host.state.screen_memory);
  EXPECT_EQ(slot_pointer(host, SLOT_HOST_MESSAGE), host.state.host_message);
  // "/data" was configured without a slash at its end and gets one, so that a file name can be put
  // right behind it. One byte is asked of arena_pointer because the length is not known
  // beforehand; the comparison runs to the NUL.
  EXPECT_STREQ(reinterpret_cast<char*>(arena_pointer(host.state.data_path, 1)), "/data/");
  EXPECT_STREQ(reinterpret_cast<char*>(arena_pointer(host.state.output_file_name, 1)), "out.txt");
  EXPECT_EQ(host.active_data_name(), "PEOPLE");

  EXPECT_EQ(field_bytes(host, 1), " first" + std::string(34, ' '));
  EXPECT_EQ(field_bytes(host, 2), std::string(40, ' '));
  EXPECT_EQ(field_bytes(host, 200), std::string(40, ' '));
  const uint8_t* shades = arena_pointer(host.state.shade_table, SHADE_TABLE_BYTES);
  // The table starts as the identity: each of the 256 codes stands for itself.
  for (int i = 0; i < 256; ++i) EXPECT_EQ(shades[i], i);
  const uint8_t* screen = arena_pointer(host.state.screen_memory, SCREEN_BYTES);
  // A screen cell is two bytes, the character and then a byte that starts as 7, hence the step of
  // 2.
  for (uint32_t i = 0; i < SCREEN_BYTES; i += 2) {
    ASSERT_EQ(screen[i], ' ');
    ASSERT_EQ(screen[i + 1], 7);
  }
  const ArenaHeader* h = arena_header();
  EXPECT_EQ(h->cursor_row, 0);
  EXPECT_EQ(h->cursor_column, 0);
  EXPECT_EQ(h->key_count, 2);
  // The keys have no NUL after them that could be relied on, so the string is built with the
  // length key_count gave.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(h->keys), 2), "n ");
  // Offset 0 means that there is no transcript; the next test asks for one and expects another
  // offset.
  EXPECT_EQ(h->transcript_offset, 0u);
}

TEST(HostsimLayout, DataPathAndSizesFollowTheConfiguration) {
  HostConfig c = field_config(std::vector<std::string>(250, " x"), 250);
  c.data_dir = "dir/";
  c.work_lines = 120;
  c.result_width = 50;
  c.transcript = true;
  InProcessHost host(c);
  EXPECT_EQ(value16(host, SLOT_EDIT_LINES), 250);  // more lines than 200: all of them
  EXPECT_EQ(value16(host, SLOT_WORK_LINES), 120);
  EXPECT_EQ(value16(host, SLOT_RESULT_WIDTH), 50);
  // A directory that ends in a slash already is taken as it is, without a second one.
  EXPECT_STREQ(reinterpret_cast<char*>(arena_pointer(host.state.data_path, 1)), "dir/");
  EXPECT_NE(arena_header()->transcript_offset, 0u);
  EXPECT_GE(arena_header()->transcript_capacity, 1u << 20);
}

// The interactive host's window: its top line, the cursor row under it and
// the first row of the messages.
TEST(HostsimLayout, WindowTopAndMessageRowFollowTheConfiguration) {
  HostConfig c = field_config(std::vector<std::string>(40, " x"), 30);
  InProcessHost plain(c);
  EXPECT_EQ(value16(plain, SLOT_WINDOW_TOP_LINE), 30);  // by default the command's line
  EXPECT_EQ(value16(plain, SLOT_CURSOR_ROW), 1);
  EXPECT_EQ(value16(plain, SLOT_MESSAGE_TOP_ROW), 1);
  c.window_top_line = 20;
  c.message_top_row = 12;
  InProcessHost windowed(c);
  EXPECT_EQ(value16(windowed, SLOT_WINDOW_TOP_LINE), 20);
  EXPECT_EQ(value16(windowed, SLOT_CURSOR_ROW), 11);
  EXPECT_EQ(value16(windowed, SLOT_MESSAGE_TOP_ROW), 12);
  for (int top : {7, 31}) {  // the command's line would lie outside the window
    c.window_top_line = top;
    EXPECT_NE(hostsim_check(c).message.find("window's top line"), std::string::npos) << top;
  }
  c.window_top_line = 0;
  c.message_top_row = 26;
  EXPECT_NE(hostsim_check(c).message.find("messages' top row"), std::string::npos);
}

TEST(HostsimLayout, ShadowLinesLieAfterTheEditLines) {
  HostConfig c = field_config({" A=1", " B=2", " C=3"}, 1);
  c.edit_lines = 10;
  c.shadows = {"", " 12", "", " 9"};  // lines 2 and 4 have shades
  InProcessHost host(c);
  EXPECT_EQ(value16(host, SLOT_SHADOW_LINES), 2);
  // Entries of two bytes are indexed by the line number itself, so ten edit lines need eleven
  // entries, 0 to 10. An entry holds the field line where the shades lie, or 0 for a line without
  // any.
  const uint8_t* index = arena_pointer(host.state.shadow_index, 2 * 11);
  auto entry = [&](int j) { return le_get_u16(index + 2 * j); };
  EXPECT_EQ(entry(1), 0);
  EXPECT_EQ(entry(2), 11);
  EXPECT_EQ(entry(3), 0);
  EXPECT_EQ(entry(4), 12);
  EXPECT_EQ(field_bytes(host, 11).substr(0, 4), " 12 ");
  EXPECT_EQ(host.state.shadow_lines, 2);
  EXPECT_EQ(hostsim_shadow_lines(host.state), (std::vector<std::string>{"", " 12", "", " 9"}));
  poke(host.state.edit_field + 11 * 101, " 77");  // the module rewrites line 4's shades
  EXPECT_EQ(hostsim_shadow_lines(host.state), (std::vector<std::string>{"", " 12", "", " 77"}));
}

// Each case spoils one thing in a configuration that is otherwise good, so the words found in the
// message must come from that one check. The numbers mostly lie one step past the limit.
TEST(HostsimCheck, RefusesWhatTheHostCannotHold) {
  struct Case {
    const char* name;
    void (*change)(HostConfig&);
    const char* words;  // part of the message
  } cases[] = {
      {"width 1", [](HostConfig& c) { c.width = 1; }, "edit width"},
      {"width 256", [](HostConfig& c) { c.width = 256; }, "edit width"},
      {"columns 73", [](HostConfig& c) { c.columns = 73; }, "window columns"},
      {"rows 24", [](HostConfig& c) { c.rows = 24; }, "window rows"},
      {"long line", [](HostConfig& c) { c.lines[1] = std::string(102, 'x'); }, "line 2 is longer"},
      {"tab", [](HostConfig& c) { c.lines[0] = " A\tB"; }, "line 1 holds a tab"},
      {"NUL", [](HostConfig& c) { c.lines[1] = std::string(" A\0B", 4); }, "line 2 holds a NUL"},
      {"command 0", [](HostConfig& c) { c.command_line = 0; }, "not a line of the field"},
      {"command 201", [](HostConfig& c) { c.command_line = 201; }, "not a line of the field"},
      {"too few lines", [](HostConfig& c) { c.edit_lines = 1; }, "more than the 1 edit lines"},
      {"lines 65536", [](HostConfig& c) { c.edit_lines = 65536; }, "edit lines"},
      {"result width", [](HostConfig& c) { c.result_width = 101; }, "result width"},
      {"work lines", [](HostConfig& c) { c.work_lines = 201; }, "work lines"},
      {"keys", [](HostConfig& c) { c.keys.assign(ARENA_KEY_CAPACITY + 1, 'y'); }, "too many keys"},
      {"output name", [](HostConfig& c) { c.output.assign(256, 'o'); }, "output file name"},
      {"shadow tab", [](HostConfig& c) { c.shadows = {"\t"}; }, "shadow line 1 holds a tab"},
      {"spec text", [](HostConfig& c) { c.spec_text = 40000; }, "specification text"},
  };
  // The starting configuration has to pass by itself, or the refusals below would prove nothing
  // about the changes.
  HostConfig good = field_config({" one", " TAB X,1"}, 2);
  EXPECT_EQ(hostsim_check(good).status, 0);
  EXPECT_EQ(hostsim_check(good).message, "");
  for (const Case& k : cases) {
    // A fresh copy for each case keeps one change from running into the next.
    HostConfig c = good;
    k.change(c);
    const ToolResult checked = hostsim_check(c);
    EXPECT_EQ(checked.status, TOOL_BAD_INPUT) << k.name;
    const std::string& message = checked.message;
    EXPECT_NE(message.find(k.words), std::string::npos) << k.name << ": " << message;
  }
  // The other side of the limits refused above: 101 characters against 102, 23 rows against 24, 72
  // columns against 73, and as many edit lines as the field has, with the command on the last one.
  HostConfig exact = good;
  exact.lines[0] = std::string(101, 'x');  // exactly the width is fine
  exact.edit_lines = 2;
  exact.rows = 23;
  exact.columns = 72;
  EXPECT_EQ(hostsim_check(exact).status, 0);
  EXPECT_EQ(hostsim_check(exact).message, "");
}

TEST(HostsimField, FileLinesAreEditLines) {
  // A newline ends a line and does not separate two. So "\n" is one empty line and "" is none,
  // while a last line without its newline still counts. Empty lines are kept wherever they stand.
  struct Case { std::string text; std::vector<std::string> lines; } cases[] = {
      {"", {}},
      {"\n", {""}},
      {" a\n b\n", {" a", " b"}},
      {" a\n b", {" a", " b"}},
      {"\n\n x\n", {"", "", " x"}},
  };
  for (const Case& k : cases) EXPECT_EQ(hostsim_split_field(k.text), k.lines) << k.text;
}

TEST(HostsimField, SavedFormDropsTrailingBlanksAndBlankLines) {
  // Blanks at the start of a line and empty lines between others stay; blanks at the end and empty
  // lines after the last text go. Reading "\n" and saving it therefore gives an empty file, not
  // the same bytes.
  struct Case { std::vector<std::string> lines; std::string text; } cases[] = {
      {{}, ""},
      {{"   ", ""}, ""},
      {{" a   ", "", "  b  ", "   ", ""}, " a\n\n  b\n"},
      {{"X", "  "}, "X\n"},
  };
  for (const Case& k : cases) EXPECT_EQ(hostsim_join_field(k.lines), k.text);
}

TEST(HostsimRead, EditLinesAsTheModuleLeftThem) {
  HostConfig c = field_config({" keep  ", "", " TAB"}, 3);
  c.width = 20;
  c.edit_lines = 8;
  InProcessHost host(c);
  EXPECT_EQ(host.edit_lines(), (std::vector<std::string>{" keep", "", " TAB"}));
  poke(host.state.edit_field + 5 * 20, std::string(" out\0junk", 9));  // line 6, cut at NUL
  poke(host.state.edit_field + 7 * 20, std::string(20, 'z'));          // the last line, full
  EXPECT_EQ(host.edit_lines(),
            (std::vector<std::string>{" keep", "", " TAB", "", "", " out", "", std::string(20, 'z')}));
}

TEST(HostsimRead, ScreenRowsAndTranscript) {
  HostConfig c = field_config({" TAB"}, 1);
  c.rows = 3;  // screen rows 1..5
  c.transcript = true;
  InProcessHost host(c);
  // A screen of blanks alone gives no rows at all, and so adds nothing to the transcript either.
  EXPECT_TRUE(host.screen_rows().empty());
  EXPECT_EQ(host.transcript(), "");
  // Rows count from 0 here and are 80 cells of two bytes, so row 1 starts at byte 160. Only the
  // character byte is written; the byte after it stays as it was.
  auto put_row = [&](int row, const std::string& text) {
    for (size_t i = 0; i < text.size(); ++i)
      poke(host.state.screen_memory + static_cast<uint32_t>((row * 80 + i) * 2), std::string(1, text[i]));
  };
  put_row(1, "Usage: TAB   ");
  put_row(3, "last");
  put_row(6, "beyond the window");  // row 7: outside rows + 2
  // Blank rows above and between texts are kept, so that a row's place in the list is its place on
  // the screen. The blank fifth row after "last" is dropped, as are the blanks at the end of a
  // row.
  EXPECT_EQ(host.screen_rows(), (std::vector<std::string>{"", "Usage: TAB", "", "last"}));
  ArenaHeader* h = arena_header();
  poke(h->transcript_offset, "gone 1\ngone 2\n");
  // Two lines of seven bytes each make 14. poke moves bytes and no counter, so the length has to
  // be set by hand.
  h->transcript_length = 14;
  // What was stored in the transcript comes first and the rows now on the screen follow. The empty
  // line between "gone 2" and "Usage: TAB" is blank screen row 1.
  EXPECT_EQ(host.transcript(), "gone 1\ngone 2\n\nUsage: TAB\n\nlast\n");
}

TEST(HostsimRead, HostMessageAndActiveName) {
  InProcessHost host(field_config({" TAB"}, 1));
  EXPECT_EQ(host.host_message(), "");
  // The reader hands the message on whole, with the three leading FE bytes and the @ marks, and
  // leaves taking it apart to its caller.
  poke(host.state.host_message, "\xFE\xFE\xFE@3@VARFIND@Variable X not found!@");
  EXPECT_EQ(host.host_message(), "\xFE\xFE\xFE@3@VARFIND@Variable X not found!@");
  poke(host.state.active_data_name, std::string("NEW\0", 4));
  EXPECT_EQ(host.active_data_name(), "NEW");
}

TEST(HostsimParam, BlockHoldsSixPointers) {
  // No host is built here. The memory is made to measure for one block with three arguments,
  // formatted before it is attached, and attached before hostsim_param_block can place anything in
  // it.
  std::vector<uint8_t> memory(hostsim_param_arena_bytes(3));
  arena_format(memory.data(), static_cast<uint32_t>(memory.size()));
  arena_attach_memory(memory.data(), static_cast<uint32_t>(memory.size()));
  ParamState p;
  uint32_t block = hostsim_param_block({10, 0.5, 3}, 3, "F", &p);
  ASSERT_NE(block, 0u);
  EXPECT_EQ(arena_header()->param_block, block);
  const uint8_t* b = arena_pointer(block, PARAM_BLOCK_BYTES);
  EXPECT_EQ(far_pointer_read(b + 4 * PARAM_ARG_VALUES), p.arg_values);
  EXPECT_EQ(far_pointer_read(b + 4 * PARAM_TEXT_BUFFER), p.text_buffer);
  double args[3];
  // Three doubles of 8 bytes are copied out rather than read in place, as an arena offset need not
  // be aligned for a double.
  std::memcpy(args, arena_pointer(p.arg_values, 24), 24);
  EXPECT_EQ(args[2], 3.0);
  EXPECT_STREQ(reinterpret_cast<char*>(arena_pointer(p.function_name, 1)), "F");
  EXPECT_EQ(hostsim_param_error_flag(p), 0);
  EXPECT_EQ(hostsim_param_result(p), 0.0);
  EXPECT_EQ(hostsim_param_text(p), "");
  poke(p.text_buffer, "\nUnknown function BIN.g");
  EXPECT_EQ(hostsim_param_text(p), "\nUnknown function BIN.g");
  ParamState full;
  EXPECT_EQ(hostsim_param_block({1, 2, 3}, 3, "f", &full), 0u);  // no room for a second block
  // The arena must let go of the memory before the vector frees it at the end of the test.
  arena_detach();
}

TEST(ReplaceFile, AllNewBytesOrTheOldOnes) {
  const std::string dir = make_temp_dir();
  const std::string path = dir + "/F";
  const auto put = [](const char* text) {
    // fputs returns a negative number when it fails; the writer given to replace_file reports
    // success as true.
    return [text](FILE* out) { return std::fputs(text, out) >= 0; };
  };
  const auto how = [](const std::string& pattern, mode_t mode, bool sync) {
    return ReplaceFile{pattern, mode, sync, 7, "cannot create T", "cannot write F"};
  };
  // A new file gets the mode asked for; a file replaced keeps its own.
  EXPECT_EQ(replace_file(path, how(path + ".XXXXXX", 0640, true), put("old")).status, 0);
  // The word struct is needed, because the function stat hides the type of the same name.
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The mask drops the file type bits that st_mode also carries and keeps the permission bits.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(replace_file(path, how(path + ".XXXXXX", 0644, true), put("new")).status, 0);
  EXPECT_EQ(read_file(path), "new");
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);

  // A write that fails: the old bytes stay, no temporary file is left; the
  // failure has the status and the words asked for, and the step's reason.
  const auto fail = [](FILE*) {
    // The writer's errno has to last until the message is made, since its text is what follows
    // "cannot write F: ".
    errno = ENOSPC;
    return false;
  };
  ToolResult done = replace_file(path, how(path + ".XXXXXX", 0644, false), fail);
  EXPECT_EQ(done.status, 7);
  EXPECT_EQ(done.message, std::string("cannot write F: ") + std::strerror(ENOSPC));
  EXPECT_EQ(read_file(path), "new");
  // No directory for the temporary file.
  done = replace_file(path, how(dir + "/none/F.XXXXXX", 0644, false), put("x"));
  EXPECT_EQ(done.status, 7);
  EXPECT_EQ(done.message, std::string("cannot create T: ") + std::strerror(ENOENT));
  EXPECT_EQ(read_file(path), "new");
  // Counted after both failures: F alone may be there, and a temporary file left by either would
  // make it two.
  int files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir)) ++files;
  EXPECT_EQ(files, 1);
}

// The one CSV quoting: a comma, a quote or a line break always; "#" and a
// blank at either end only for readers that take "#" for a comment or trim.
TEST(CsvField, QuotesWhatEachRuleNeeds) {
  const struct {
    const char* text;
    const char* plain;
    const char* readers;
  } cases[] = {
      {"", "", ""},
      {"abc", "abc", "abc"},
      {"a,b", "\"a,b\"", "\"a,b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\"", "\"say \"\"hi\"\"\""},
      {"two\nlines", "\"two\nlines\"", "\"two\nlines\""},
      {"cr\r", "\"cr\r\"", "\"cr\r\""},
      {"#c", "#c", "\"#c\""},
      {" lead", " lead", "\" lead\""},
      {"trail ", "trail ", "\"trail \""},
      {"in side", "in side", "in side"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(csv_field(c.text), c.plain) << c.text;
    EXPECT_EQ(csv_field(c.text, CsvQuoting::for_readers), c.readers) << c.text;
  }
}

}  // namespace

// UTF-8 and Latin-1 at the host tools' edges.
TEST(Latin1, ConvertsEveryLatin1CharacterBothWays) {
  std::string all;
  // All bytes but NUL. The 127 below 0x80 stay single and the 128 others take two bytes each, so
  // the UTF-8 form is 127 + 256 = 383 bytes long.
  for (int c = 1; c < 256; ++c) all.push_back(static_cast<char>(c));
  std::string utf8 = latin1_to_utf8(all);
  std::string back;
  size_t bad = 99;
  ASSERT_TRUE(latin1_from_utf8(utf8, &back, &bad));
  EXPECT_EQ(back, all);
  // E9 is split into its top two bits and its low six: C0 + 3 = C3 and 80 + 29 = A9, all in
  // hexadecimal.
  EXPECT_EQ(latin1_to_utf8("Jos\xE9"), "Jos\xC3\xA9");
}

// The offset is where the bad sequence starts, in bytes, not where it was found to be bad: after
// "ab" the euro sign is refused at 2, though its last byte lies at 4.
TEST(Latin1, RefusesWhatIsNotLatin1AtItsOffset) {
  struct Case {
    const char* text;
    size_t bad;
  } cases[] = {
      {"ab\xE2\x82\xAC", 2},  // the euro sign, outside Latin-1
      {"a\xC3", 1},           // a cut sequence
      {"\x80x", 0},           // a stray continuation byte
      {"xy\xC1\xA9", 2},      // an overlong form
      {"Jos\xE9", 3},         // Latin-1 bytes, not UTF-8
  };
  for (const auto& c : cases) {
    // Text and offset start with values no case expects. A refusal must set the offset and leave
    // the output string alone.
    std::string out = "unchanged";
    size_t bad = 99;
    EXPECT_FALSE(latin1_from_utf8(c.text, &out, &bad)) << c.text;
    EXPECT_EQ(bad, c.bad) << c.text;
    EXPECT_EQ(out, "unchanged");
  }
}
