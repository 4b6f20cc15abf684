// hostsim.h - the substitute host's state: an arena with a host block.
//
// edhost builds its arena with these operations, and so do the tests and the
// fuzz targets that run a module in-process.  hostsim_build lays out, in the
// attached arena, the edit field and its shadow lines, the screen, the shade
// table, the string buffers and one host variable for every slot, and writes
// the host block that points at them.  The reading operations give back what
// a module left there.  What the host tools share beyond the arena is their
// kit, in toolkit/.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "toolkit/tool.h"
#include "protocol/protocol.h"

struct HostConfig {
  std::vector<std::string> lines;    // edit lines; character 0 is the control column
  std::vector<std::string> shadows;  // shade lines by edit line; empty = no shadows
  int command_line = 1;              // the cursor line, which holds the command
  int window_top_line = 0;           // line in the window's first row; 0: the command line
  int message_top_row = 1;           // first screen row of the messages' scroll area
  std::string data_dir;              // data_path (a trailing "/" is added when missing)
  std::string output;                // output_file_name
  std::string active_data;           // active_data_name
  std::string keys;                  // keys waiting when the module starts
  int run_mode = 0;
  int accuracy = 7;
  int width = 101;          // edit_width, control column included (at most 255)
  int edit_lines = 0;       // 0: the larger of 200 and the number of lines
  int work_lines = 0;       // 0: edit_lines
  int result_width = 0;     // 0: width - 1
  int spec_max = 500;
  int spec_text = 20000;
  int rows = 23;            // window_rows
  int columns = 72;         // window_columns (columns + 8 <= SCREEN_COLUMNS)
  int display_type = 0;
  bool screen_off = false;
  bool interrupt_check = true;
  bool use_terminal = false;  // the module may read keys from its terminal
  bool transcript = false;    // keep the rows that scroll off the screen
  uint32_t transcript_bytes = 4u << 20;  // room for them when transcript is set
};

// The edit-field file: file line j is edit line j.  A final newline ends the
// last line (it makes no line of its own).  hostsim_check judges the lines.
std::vector<std::string> hostsim_split_field(const std::string& text);
// The saved form: lines joined with newlines, each without trailing blanks,
// trailing blank lines dropped; "" when every line is blank.
std::string hostsim_join_field(const std::vector<std::string>& lines);

// Where the host's variables lie in the arena after hostsim_build.
struct HostState {
  uint32_t host_block = 0;
  uint32_t edit_field = 0;
  uint32_t shadow_index = 0;
  uint32_t screen_memory = 0;
  uint32_t shade_table = 0;
  uint32_t data_path = 0;
  uint32_t output_file_name = 0;
  uint32_t active_data_name = 0;
  uint32_t host_message = 0;
  uint32_t slot_values[HOST_SLOT_COUNT] = {};  // the variable each slot points at
  int edit_width = 0;
  int edit_lines = 0;
  int shadow_lines = 0;  // shadow lines stored after the edit lines
  int rows = 0;
  int columns = 0;
};

// Checks the configuration (widths, line numbers, characters of the lines):
// status 0 when it is sound, otherwise TOOL_BAD_INPUT and a message for the
// user.
ToolResult hostsim_check(const HostConfig& config);
// The arena size that hostsim_build needs for the configuration.
uint32_t hostsim_arena_bytes(const HostConfig& config);
// Lays the host out in the attached arena (formatted by arena_format or
// arena_create_file): status 0, or TOOL_BAD_INPUT with the message of
// hostsim_check or of an arena too small for the configuration.
ToolResult hostsim_build(const HostConfig& config, HostState* state);
// The same in a block of ordinary memory: memory is sized for the
// configuration, formatted as the arena and attached, then the host is laid
// out in it.  The result as hostsim_build gives it.
ToolResult hostsim_build_in_memory(const HostConfig& config, std::vector<uint8_t>* memory,
                                   HostState* state);

// What the module left: edit lines without trailing blanks, trailing blank
// lines dropped; the shadow lines likewise (by edit line); the screen rows
// without trailing blanks, trailing empty rows dropped; the strings.
std::vector<std::string> hostsim_edit_lines(const HostState& state);
std::vector<std::string> hostsim_shadow_lines(const HostState& state);
std::vector<std::string> hostsim_screen_rows(const HostState& state);
std::string hostsim_transcript(const HostState& state);  // scrolled-off rows, then the screen
std::string hostsim_active_data_name(const HostState& state);
std::string hostsim_host_message(const HostState& state);

// binfun's param block: arguments, count and name; returns the block's offset
// or 0 when the arena is full.  The results are read back by the accessors.
struct ParamState {
  uint32_t block = 0;
  uint32_t arg_values = 0;
  uint32_t arg_count = 0;
  uint32_t result = 0;
  uint32_t error_flag = 0;
  uint32_t function_name = 0;
  uint32_t text_buffer = 0;
};
// The arena size a param block needs (header included) for that many arguments.
uint32_t hostsim_param_arena_bytes(int arg_values);
uint32_t hostsim_param_block(const std::vector<double>& args, int arg_count,
                             const std::string& name, ParamState* state);
double hostsim_param_result(const ParamState& state);
int hostsim_param_error_flag(const ParamState& state);
std::string hostsim_param_text(const ParamState& state);
