// hostsim_build.cpp - lays the substitute host's variables and host block out in the arena.
//
// Order of the layout: the edit field (edit lines, then the shadow lines), the
// shadow index, the screen, the shade table, the strings, the message buffer,
// one variable per remaining slot, the host block, then the transcript area
// when one is wanted.  Everything is allocated with arena_alloc (zeroed).
#include <cstdio>
#include <cstring>
#include <string>

#include "hostsim/hostsim.h"
#include "protocol/arena.h"
#include "protocol/little_endian.h"
#include "protocol/protocol.h"

namespace {

constexpr uint32_t VARIABLE_BYTES = 4;      // a V or L variable
// hostsim_arena_bytes budgets this much for each slot, whatever its kind, so it must not fall
// below VARIABLE_BYTES.
constexpr uint32_t POINTER_TARGET_BYTES = 256;  // what an unused P slot points at
// The shadow index stores line numbers through put16, so edit lines and shadow lines together must
// stay within this limit, not just the edit lines.
constexpr int MAX_FIELD_LINES = 65535;       // line numbers are 16-bit
// An index into the shade table. lay_out fills that table so that entry i holds i, so messages
// come out with attribute 7, the one fill_screen gives the blank cells.
constexpr int MESSAGE_SHADE = 7;

// Rounds up to a multiple of 8: 13 becomes 16, and 16 stays 16.
uint32_t align8(uint32_t n) { return (n + 7u) & ~7u; }

// The line count that sizing, checking and layout all share, so they agree on where the shadow
// lines begin. With edit_lines 0, a field of 3 lines gets 200 and one of 250 lines gets 250.
int effective_edit_lines(const HostConfig& c) {
  if (c.edit_lines > 0) return c.edit_lines;
  return c.lines.size() > 200 ? static_cast<int>(c.lines.size()) : 200;
}

// Edit lines that get a shadow line: those whose shadow text is not blank.
int count_shadow_lines(const HostConfig& c) {
  int n = 0;
  // The blank test must match the one in fill_edit_field: this count sizes the field, and a shadow
  // line stored but not counted would land past its end.
  for (const std::string& s : c.shadows)
    if (s.find_first_not_of(' ') != std::string::npos) ++n;
  return n;
}

// An empty directory stays empty; adding the slash would turn it into the root directory.
std::string data_path_text(const std::string& dir) {
  if (dir.empty() || dir.back() == '/') return dir;
  return dir + "/";
}

// The name of a control character (below 0x20, or DEL).
std::string control_name(unsigned char c) {
  static const char* const names[32] = {"NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL",
                                        "BS",  "HT",  "LF",  "VT",  "FF",  "CR",  "SO",  "SI",
                                        "DLE", "DC1", "DC2", "DC3", "DC4", "NAK", "SYN", "ETB",
                                        "CAN", "EM",  "SUB", "ESC", "FS",  "GS",  "RS",  "US"};
  char code[8];
  std::snprintf(code, sizeof code, "0x%02X", c);
  // Callers pass only codes below 0x20 or 0x7F, so whatever is outside the table is DEL. Code 0x1B
  // gives "ESC, 0x1B".
  return std::string(c < 0x20 ? names[c] : "DEL") + ", " + code;
}

// A line that the field cannot hold: longer than the edit width, or with a
// tab, a NUL, a newline or (in a text line; shade lines are codes) another
// control character, which would reach the terminal and the reports as it is.
std::string check_line(const std::string& line, size_t index, int width, const char* what,
                       bool text) {
  // index counts from 0, while the message counts lines and columns from 1, as the user does.
  std::string where = std::string(what) + " " + std::to_string(index + 1);
  // A line of exactly width characters is accepted, since put_line can fill the whole row. A
  // longer one would run over into the next line of the field.
  if (line.size() > static_cast<size_t>(width))
    return where + " is longer than the edit width (" + std::to_string(line.size()) + " > " +
           std::to_string(width) + " characters)";
  for (size_t i = 0; i < line.size(); ++i) {
    // Without the cast, a byte from 0x80 up could be negative where char is signed, and would then
    // be refused below as a control character.
    const auto c = static_cast<unsigned char>(line[i]);
    const std::string column = " (column " + std::to_string(i + 1) + ")";
    // Tab, NUL and newline are tested without regard to text, so shade lines are refused for them
    // too; only the test after these is limited to text lines.
    if (c == '\t') return where + " holds a tab character" + column;
    if (c == '\0') return where + " holds a NUL character" + column;
    if (c == '\n') return where + " holds a newline character" + column;
    if (text && (c < 0x20 || c == 0x7F))
      return where + " holds a control character, " + control_name(c) + column;
  }
  return "";
}

std::string check_range(const char* name, long value, long low, long high) {
  // Both bounds are allowed values. The empty string means "in range", which lets callers chain
  // checks and return the first message that is not empty.
  if (value >= low && value <= high) return "";
  return std::string(name) + " must be from " + std::to_string(low) + " to " +
         std::to_string(high) + " (it is " + std::to_string(value) + ")";
}

// Writes two bytes at an arena offset. In a four-byte variable the upper two keep the zeros that
// arena_alloc left.
void put16(uint32_t at, int value) {
  le_put16(arena_pointer(at, 2), value);
}

void put_string(uint32_t at, const std::string& text) {
  // Only the characters are copied. The terminating NUL is the zero already in the freshly
  // allocated buffer, and the extra byte in the requested range accounts for it. The text must
  // therefore be shorter than the buffer, which check_texts ensures for the names.
  std::memcpy(arena_pointer(at, static_cast<uint32_t>(text.size()) + 1), text.data(), text.size());
}

void put_line(uint32_t field, int width, int line, const std::string& text) {
  uint8_t* p = arena_pointer(field + static_cast<uint32_t>(line - 1) * width, width);
  // The row is blanked first because the allocated memory holds zeros, not spaces, and the text
  // may be shorter than the row. The text must not exceed width.
  std::memset(p, ' ', width);
  std::memcpy(p, text.data(), text.size());
}

int window_top(const HostConfig& c) {
  // With no top line set, the command line is in the window's first row, which makes the cursor
  // row 1.
  return c.window_top_line > 0 ? c.window_top_line : c.command_line;
}

// The V values that the configuration sets, by slot; the others stay 0.
int slot_value(int slot, const HostConfig& c, const HostState& s) {
  switch (slot) {
    case SLOT_EDIT_WIDTH: return c.width;
    case SLOT_EDIT_LINES: return s.edit_lines;
    case SLOT_WINDOW_TOP_LINE: return window_top(c);
    case SLOT_CURSOR_ROW: return c.command_line - window_top(c) + 1;
    // The fallback comes from the state, so lay_out has to set s.edit_lines and s.shadow_lines
    // before it asks for slot values.
    case SLOT_WORK_LINES: return c.work_lines > 0 ? c.work_lines : s.edit_lines;
    case SLOT_WINDOW_ROWS: return c.rows;
    // One less than the edit width, because character 0 of each line is the control column.
    case SLOT_RESULT_WIDTH: return c.result_width > 0 ? c.result_width : c.width - 1;
    case SLOT_WINDOW_COLUMNS: return c.columns;
    case SLOT_RUN_MODE: return c.run_mode;
    case SLOT_SHADOW_LINES: return s.shadow_lines;
    case SLOT_SPEC_TEXT_SIZE: return c.spec_text;
    case SLOT_SPEC_MAX: return c.spec_max;
    case SLOT_ACCURACY: return c.accuracy;
    case SLOT_DISPLAY_TYPE: return c.display_type;
    case SLOT_MESSAGE_SHADE: return MESSAGE_SHADE;
    case SLOT_MESSAGE_TOP_ROW: return c.message_top_row;
    case SLOT_INTERRUPT_CHECK: return c.interrupt_check ? 1 : 0;
    case SLOT_SCREEN_OFF: return c.screen_off ? 1 : 0;
    default: return 0;
  }
}

// The host buffer behind a used P slot, 0 for the others.
uint32_t slot_buffer(int slot, const HostState& s) {
  switch (slot) {
    case SLOT_EDIT_FIELD: return s.edit_field;
    case SLOT_DATA_PATH: return s.data_path;
    case SLOT_OUTPUT_FILE_NAME: return s.output_file_name;
    case SLOT_SHADOW_INDEX: return s.shadow_index;
    case SLOT_ACTIVE_DATA_NAME: return s.active_data_name;
    case SLOT_SCREEN_MEMORY: return s.screen_memory;
    case SLOT_SHADE_TABLE: return s.shade_table;
    case SLOT_HOST_MESSAGE: return s.host_message;
    // Zero tells lay_out that the slot has no buffer of its own, and it then allocates a separate
    // target for the pointer.
    default: return 0;
  }
}

uint32_t field_bytes(const HostConfig& c) {
  // Shadow lines have the same width as edit lines and follow them directly. With width 101, 200
  // edit lines and 3 shadow lines this is 101 * 203 = 20503 bytes.
  return static_cast<uint32_t>(c.width) *
         static_cast<uint32_t>(effective_edit_lines(c) + count_shadow_lines(c));
}

uint32_t index_bytes(const HostConfig& c) {
  // Two bytes per entry, with one entry more than there are edit lines because the index is
  // addressed by line number from 1. For 200 lines that is 402 bytes; entry 0 is not used.
  return 2u * static_cast<uint32_t>(effective_edit_lines(c) + 1);
}

void fill_screen(uint32_t screen) {
  uint8_t* p = arena_pointer(screen, SCREEN_BYTES);
  // Each cell is a character byte followed by its attribute byte, the layout write_cells uses.
  for (uint32_t i = 0; i < SCREEN_BYTES; i += 2) {
    p[i] = ' ';
    p[i + 1] = 7;
  }
}

void fill_edit_field(const HostConfig& c, HostState* s) {
  // Every line is blanked before any text goes in, so edit lines the configuration does not supply
  // read as spaces.
  for (int j = 1; j <= s->edit_lines + s->shadow_lines; ++j) put_line(s->edit_field, c.width, j, "");
  for (size_t j = 0; j < c.lines.size(); ++j)
    put_line(s->edit_field, c.width, static_cast<int>(j + 1), c.lines[j]);
  int next = s->edit_lines;
  for (size_t j = 0; j < c.shadows.size(); ++j) {
    if (c.shadows[j].find_first_not_of(' ') == std::string::npos) continue;
    put_line(s->edit_field, c.width, ++next, c.shadows[j]);
    put16(s->shadow_index + 2u * static_cast<uint32_t>(j + 1), next);
  }
}

void fill_header(const HostConfig& c) {
  ArenaHeader* h = arena_header();
  h->cursor_row = 0;
  h->cursor_column = 0;
  h->use_terminal = c.use_terminal ? 1 : 0;
  // check_texts has already limited the keys to ARENA_KEY_CAPACITY, so the copy below stays within
  // the header's key array.
  h->key_count = static_cast<uint16_t>(c.keys.size());
  h->key_next = 0;
  std::memcpy(h->keys, c.keys.data(), c.keys.size());
}

// The field's lines against the edit lines, and the command's line among
// them: "" or why not.
std::string check_field_lines(const HostConfig& c) {
  std::string e;
  if (!(e = check_range("the edit width", c.width, 2, 255)).empty()) return e;
  // Zero passes because it asks for the default count, although the message names 1 as the lowest
  // value.
  if (c.edit_lines < 0 || c.edit_lines > MAX_FIELD_LINES)
    return check_range("the number of edit lines", c.edit_lines, 1, MAX_FIELD_LINES);
  // This has to precede effective_edit_lines, which converts the number of lines to an int.
  if (c.edit_lines == 0 && c.lines.size() > static_cast<size_t>(MAX_FIELD_LINES))
    return "the field has " + std::to_string(c.lines.size()) + " lines; at most " +
           std::to_string(MAX_FIELD_LINES) + " are possible";
  int lines = effective_edit_lines(c);
  if (c.lines.size() > static_cast<size_t>(lines))
    return "the field has " + std::to_string(c.lines.size()) + " lines, more than the " +
           std::to_string(lines) + " edit lines";
  if (c.shadows.size() > static_cast<size_t>(lines))
    return "the shadow file has " + std::to_string(c.shadows.size()) + " lines, more than the " +
           std::to_string(lines) + " edit lines";
  if (lines + count_shadow_lines(c) > MAX_FIELD_LINES)
    return "edit lines and shadow lines together exceed " + std::to_string(MAX_FIELD_LINES);
  if (c.command_line < 1 || c.command_line > lines)
    return "the command line " + std::to_string(c.command_line) +
           " is not a line of the field (1 to " + std::to_string(lines) + ")";
  return "";
}

// The window, the work lines and the numbers the module reads from the
// host's variables (each must fit the variable): "" or why not.
std::string check_settings(const HostConfig& c) {
  const int lines = effective_edit_lines(c);
  std::string e;
  if (c.window_top_line != 0 &&
      !(e = check_range("the window's top line", c.window_top_line,
                        c.command_line - c.rows + 1 > 1 ? c.command_line - c.rows + 1 : 1,
                        c.command_line)).empty())
    return e;
  // The message area ends at screen row rows + 2, as last_row in screen.cpp computes it, so its
  // top may not lie below that.
  if (!(e = check_range("the messages' top row", c.message_top_row, 1, c.rows + 2)).empty())
    return e;
  if (c.work_lines != 0 && !(e = check_range("the work lines", c.work_lines, 1, lines)).empty())
    return e;
  if (c.result_width != 0 &&
      !(e = check_range("the result width", c.result_width, 1, c.width - 1)).empty())
    return e;
  // The margins of 2 rows and 8 columns are those that last_row and last_column in screen.cpp add
  // to the window; with them the message area still fits on the screen.
  if (!(e = check_range("the window rows", c.rows, 1, SCREEN_ROWS - 2)).empty()) return e;
  if (!(e = check_range("the window columns", c.columns, 1, SCREEN_COLUMNS - 8)).empty()) return e;
  // Values go out through put16, so the signed 16-bit range is the widest a setting can have.
  if (!(e = check_range("the run mode", c.run_mode, -32768, 32767)).empty()) return e;
  if (!(e = check_range("the accuracy", c.accuracy, 1, 32767)).empty()) return e;
  if (!(e = check_range("the display type", c.display_type, -32768, 32767)).empty()) return e;
  if (!(e = check_range("the maximum number of specifications", c.spec_max, 1, 32767)).empty())
    return e;
  return check_range("the specification text size", c.spec_text, 1, 32767);
}

// The texts the host hands over (keys, names, the lines), each within its
// buffer and free of the characters a line cannot hold: "" or why not.
std::string check_texts(const HostConfig& c) {
  if (c.keys.size() > ARENA_KEY_CAPACITY)
    return "too many keys (" + std::to_string(c.keys.size()) + "; at most " +
           std::to_string(ARENA_KEY_CAPACITY) + ")";
  struct Named { const char* what; std::string text; };
  // The data directory is measured with the slash that lay_out will store, so a name that fits
  // only without it is refused here.
  for (Named n : {Named{"the data directory", data_path_text(c.data_dir)},
                  Named{"the output file name", c.output},
                  Named{"the active data name", c.active_data}}) {
    // The longest accepted text is HOST_STRING_BYTES - 1 characters, which leaves one byte for the
    // terminating NUL.
    if (n.text.size() >= HOST_STRING_BYTES)
      return std::string(n.what) + " is longer than " + std::to_string(HOST_STRING_BYTES - 1) +
             " characters";
    if (n.text.find('\0') != std::string::npos) return std::string(n.what) + " holds a NUL";
  }
  std::string e;
  for (size_t j = 0; j < c.lines.size(); ++j)
    if (!(e = check_line(c.lines[j], j, c.width, "line", true)).empty()) return e;
  for (size_t j = 0; j < c.shadows.size(); ++j)
    if (!(e = check_line(c.shadows[j], j, c.width, "shadow line", false)).empty()) return e;
  return "";
}

// The host's memory in the attached arena: "" or why it cannot be laid out.
std::string lay_out(const HostConfig& c, HostState* s) {
  if (!arena_attached()) return "no arena is attached";
  *s = HostState{};
  // The sizes are recorded first because fill_edit_field and slot_value read them from the state.
  s->edit_width = c.width;
  s->edit_lines = effective_edit_lines(c);
  s->shadow_lines = count_shadow_lines(c);
  s->rows = c.rows;
  s->columns = c.columns;

  s->edit_field = arena_alloc(field_bytes(c));
  s->shadow_index = arena_alloc(index_bytes(c));
  s->screen_memory = arena_alloc(SCREEN_BYTES);
  s->shade_table = arena_alloc(SHADE_TABLE_BYTES);
  s->data_path = arena_alloc(HOST_STRING_BYTES);
  s->output_file_name = arena_alloc(HOST_STRING_BYTES);
  s->active_data_name = arena_alloc(HOST_STRING_BYTES);
  s->host_message = arena_alloc(HOST_MESSAGE_BYTES);
  // An offset of 0 means the allocation failed. All the buffers are tested together before the
  // first write, so none is filled through a zero offset.
  if (s->edit_field == 0 || s->shadow_index == 0 || s->screen_memory == 0 || s->shade_table == 0 ||
      s->data_path == 0 || s->output_file_name == 0 || s->active_data_name == 0 ||
      s->host_message == 0)
    return "the arena is too small for the host";

  fill_edit_field(c, s);
  fill_screen(s->screen_memory);
  uint8_t* shades = arena_pointer(s->shade_table, SHADE_TABLE_BYTES);
  for (uint32_t i = 0; i < SHADE_TABLE_BYTES; ++i) shades[i] = static_cast<uint8_t>(i);
  put_string(s->data_path, data_path_text(c.data_dir));
  put_string(s->output_file_name, c.output);
  put_string(s->active_data_name, c.active_data);

  for (int k = 0; k < HOST_SLOT_COUNT; ++k) {
    SlotKind kind = host_slot_kind(k);
    // Only a P slot can have a prepared buffer. The others, and P slots without one, get fresh
    // zeroed memory on the next line, so no slot is left pointing at nothing.
    uint32_t at = kind == SlotKind::P ? slot_buffer(k, *s) : 0;
    if (at == 0) at = arena_alloc(kind == SlotKind::P ? POINTER_TARGET_BYTES : VARIABLE_BYTES);
    if (at == 0) return "the arena is too small for the host variables";
    // Only V variables receive a configured value; an L variable stays zero.
    if (kind == SlotKind::V) put16(at, slot_value(k, c, *s));
    s->slot_values[k] = at;
  }
  s->host_block = arena_alloc(HOST_BLOCK_BYTES);
  if (s->host_block == 0) return "the arena is too small for the host block";
  uint8_t* block = arena_pointer(s->host_block, HOST_BLOCK_BYTES);
  // Slot k's pointer is the four bytes at 4 * k. The block is written after the slot loop because
  // it needs every slot's offset.
  for (int k = 0; k < HOST_SLOT_COUNT; ++k) far_pointer_write(block + 4 * k, s->slot_values[k]);

  fill_header(c);
  // The header's transcript fields are set only when an area was allocated for them.
  if (c.transcript) {
    uint32_t at = arena_alloc(c.transcript_bytes);
    if (at == 0) return "the arena is too small for the transcript";
    ArenaHeader* h = arena_header();
    h->transcript_offset = at;
    h->transcript_capacity = c.transcript_bytes;
    h->transcript_length = 0;
  }
  return "";
}

}  // namespace

ToolResult hostsim_check(const HostConfig& c) {
  // The order matters: the later checks rely on the edit width and line count that the first one
  // has accepted. Only the first problem found is reported.
  std::string problem = check_field_lines(c);
  if (problem.empty()) problem = check_settings(c);
  if (problem.empty()) problem = check_texts(c);
  if (problem.empty()) return {};
  return tool_failure(TOOL_BAD_INPUT, problem);
}

uint32_t hostsim_arena_bytes(const HostConfig& c) {
  // The sum is kept in 64 bits so that a large field or transcript is capped at the end instead of
  // wrapping to a small size.
  uint64_t n = align8(sizeof(ArenaHeader)) + 8;
  n += align8(field_bytes(c)) + align8(index_bytes(c)) + align8(SCREEN_BYTES) +
       align8(SHADE_TABLE_BYTES) + 3 * HOST_STRING_BYTES + align8(HOST_MESSAGE_BYTES);
  // An upper estimate: a V or L variable takes far less than POINTER_TARGET_BYTES, and used P
  // slots point at buffers counted above. A new allocation in lay_out needs its share added in
  // this function.
  n += HOST_SLOT_COUNT * POINTER_TARGET_BYTES + HOST_BLOCK_BYTES;
  if (c.transcript) n += align8(c.transcript_bytes);
  n += 64;  // alignment slack
  return n > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(n);
}

ToolResult hostsim_build(const HostConfig& c, HostState* s) {
  // The layout code copies lines and strings without testing their lengths, so it may run only on
  // a configuration that has passed the check.
  ToolResult checked = hostsim_check(c);
  if (checked.status != 0) return checked;
  std::string problem = lay_out(c, s);
  if (problem.empty()) return {};
  return tool_failure(TOOL_BAD_INPUT, problem);  // an arena not made for the configuration
}

ToolResult hostsim_build_in_memory(const HostConfig& c, std::vector<uint8_t>* memory,
                                   HostState* s) {
  const uint32_t size = hostsim_arena_bytes(c);
  // Replaces whatever the vector held. The arena then lives in the vector's own storage, so the
  // caller must keep it alive and not resize it while the arena is in use.
  memory->assign(size, 0);
  arena_format(memory->data(), size);
  arena_attach_memory(memory->data(), size);
  // The configuration is checked only here, so after a failure the memory is already formatted and
  // attached.
  return hostsim_build(c, s);
}
