// host_block.cpp - the host block: taking over the host's values at the start
// of a module, writing them back, and cutting the command line into words.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "hostlink/hostlink.h"
#include "protocol/little_endian.h"

// Takes the host's values and buffers over into module globals, writes a fixed set of values back,
// and cuts the command line into words. start_module clears the old state, then host_init copies
// the values and after them the pointers, because buffer sizes depend on the copied values. The
// pointer globals lead straight into the arena, so a write through them changes the host's buffer;
// the number globals are copies that reach the host only through host_save. An unusable block ends
// the process with status 2.
int edit_width, edit_lines, window_top_line, cursor_row, work_lines, window_rows;
int result_width, window_columns, run_mode, shadow_lines, spec_text_size, spec_max;
int accuracy, display_type, message_shade, message_top_row, interrupt_check, screen_off;

uint8_t* edit_field;
char* data_path;
char* output_file_name;
uint16_t* shadow_index;
char* active_data_name;
uint8_t* screen_memory;
uint8_t* shade_table;
char* host_message;

char command_line[LINE_BYTES];
// The words point into command_line, so changing that buffer changes them too.
char* command_words[MAX_COMMAND_WORDS];
int command_word_count;
char blank_line[LINE_BYTES];
char message_buffer[LINE_BYTES];
int result_line;

namespace {

// Values of the slots that nothing here names, kept for host_save.
uint16_t other_values[HOST_SLOT_COUNT];
// Held as read, without interpretation, so that host_save can put the same 32 bits back.
uint32_t slot19_value;
uint32_t other_pointers[HOST_SLOT_COUNT];

// The V slots whose values are sizes, line numbers or screen geometry.
bool slot_unsigned(int slot) {
  switch (slot) {
    case SLOT_EDIT_WIDTH: case SLOT_EDIT_LINES: case SLOT_WINDOW_TOP_LINE: case SLOT_CURSOR_ROW:
    case SLOT_WORK_LINES: case SLOT_WINDOW_ROWS: case SLOT_RESULT_WIDTH: case SLOT_WINDOW_COLUMNS:
    case SLOT_SHADOW_LINES: case SLOT_SPEC_TEXT_SIZE: case SLOT_SPEC_MAX:
      return true;
    default:
      return false;
  }
}

// The module global behind a named V slot, nullptr for the others.
int* named_value(int slot) {
  // Both directions use this one table: copy_values stores through the pointer and host_save reads
  // through it, so a slot added here is converted on the way in and, if host_save lists it, on the
  // way out.
  switch (slot) {
    case SLOT_EDIT_WIDTH: return &edit_width;
    case SLOT_EDIT_LINES: return &edit_lines;
    case SLOT_WINDOW_TOP_LINE: return &window_top_line;
    case SLOT_CURSOR_ROW: return &cursor_row;
    case SLOT_WORK_LINES: return &work_lines;
    case SLOT_WINDOW_ROWS: return &window_rows;
    case SLOT_RESULT_WIDTH: return &result_width;
    case SLOT_WINDOW_COLUMNS: return &window_columns;
    case SLOT_RUN_MODE: return &run_mode;
    case SLOT_SHADOW_LINES: return &shadow_lines;
    case SLOT_SPEC_TEXT_SIZE: return &spec_text_size;
    case SLOT_SPEC_MAX: return &spec_max;
    case SLOT_ACCURACY: return &accuracy;
    case SLOT_DISPLAY_TYPE: return &display_type;
    case SLOT_MESSAGE_SHADE: return &message_shade;
    case SLOT_MESSAGE_TOP_ROW: return &message_top_row;
    case SLOT_INTERRUPT_CHECK: return &interrupt_check;
    case SLOT_SCREEN_OFF: return &screen_off;
    default: return nullptr;
  }
}

[[noreturn]] void unusable_block(const char* address_text, const char* what, int slot) {
  // A negative slot means the fault is in the block address itself and not in one entry.
  if (slot < 0)
    std::fprintf(stderr, "host block %s: %s; a module is started by its host\n", address_text, what);
  else
    std::fprintf(stderr, "host block %s: slot %d %s\n", address_text, slot, what);
  std::exit(2);
}

// The host block at the address, or the end of the module when it is not
// inside the arena.
const uint8_t* host_block(const char* address_text) {
  // The arena is attached on first use; later calls, such as the one from host_save, find it
  // attached.
  if (!arena_attached() && !arena_attach_from_environment()) std::exit(2);
  const uint8_t* block = arena_pointer(arena_address_from_text(address_text), HOST_BLOCK_BYTES);
  if (block == nullptr) unusable_block(address_text, "does not lie inside the host arena", -1);
  return block;
}

uint32_t slot_far(const uint8_t* block, int slot) { return far_pointer_read(block + 4 * slot); }

// The length must cover all the bytes the module will touch through the pointer, because the range
// is checked here and the callers then use the plain address.
uint8_t* slot_target(const char* address_text, const uint8_t* block, int slot, uint32_t length) {
  uint8_t* p = arena_pointer(slot_far(block, slot), length);
  if (p == nullptr) unusable_block(address_text, "points outside the host arena", slot);
  return p;
}

void copy_values(const char* address_text, const uint8_t* block) {
  // Unread slots match no branch below, so their pointers are not followed.
  for (int slot = 0; slot < HOST_SLOT_COUNT; ++slot) {
    SlotKind kind = host_slot_kind(slot);
    if (kind == SlotKind::L) {
      const uint8_t* p = slot_target(address_text, block, slot, 4);
      slot19_value = far_pointer_read(p);
    } else if (kind == SlotKind::V) {
      const uint8_t* p = slot_target(address_text, block, slot, 2);
      uint16_t raw = le_get_u16(p);
      // Named slots are stored here too, but host_save takes those from their globals, which the
      // module may have changed.
      other_values[slot] = raw;
      // The same 16 bits give different numbers by slot: 0xFFFF becomes 65535 for a size or line
      // number and -1 for a signed value such as run_mode.
      if (int* global = named_value(slot))
        *global = slot_unsigned(slot) ? raw : static_cast<int16_t>(raw);
    } else if (kind == SlotKind::P) {
      other_pointers[slot] = slot_far(block, slot);
    }
  }
}

// Returns the host's own buffer, not a copy. The end is looked for within HOST_STRING_BYTES, so
// reading the string up to its terminator stays inside the checked range.
char* host_string(const char* address_text, const uint8_t* block, int slot) {
  char* s = reinterpret_cast<char*>(slot_target(address_text, block, slot, HOST_STRING_BYTES));
  if (std::memchr(s, 0, HOST_STRING_BYTES) == nullptr)
    unusable_block(address_text, "names a string without an end", slot);
  return s;
}

void keep_pointers(const char* address_text, const uint8_t* block) {
  // 255 is the widest line that still fits a LINE_BYTES buffer with its terminator, as
  // read_edit_line fills it.
  if (edit_width < 1 || edit_width > 255)
    unusable_block(address_text, "gives an edit width outside 1 to 255", SLOT_EDIT_WIDTH);
  // Both line counts were read as unsigned 16-bit values, so the product is at most 255 * 131070 =
  // 33422850 and cannot overflow 32 bits.
  uint32_t field_bytes = static_cast<uint32_t>(edit_width) * static_cast<uint32_t>(edit_lines + shadow_lines);
  edit_field = slot_target(address_text, block, SLOT_EDIT_FIELD, field_bytes);
  data_path = host_string(address_text, block, SLOT_DATA_PATH);
  output_file_name = host_string(address_text, block, SLOT_OUTPUT_FILE_NAME);
  active_data_name = host_string(address_text, block, SLOT_ACTIVE_DATA_NAME);
  // The table is used through a uint16_t pointer, which needs an even address.
  if (slot_far(block, SLOT_SHADOW_INDEX) % 2 != 0)
    unusable_block(address_text, "points at a line table on an odd address", SLOT_SHADOW_INDEX);
  // One entry more than there are lines, because entries are indexed by line numbers that start at
  // 1: 100 lines take 202 bytes.
  shadow_index = reinterpret_cast<uint16_t*>(slot_target(
      address_text, block, SLOT_SHADOW_INDEX, 2u * static_cast<uint32_t>(edit_lines + 1)));
  screen_memory = slot_target(address_text, block, SLOT_SCREEN_MEMORY, SCREEN_BYTES);
  shade_table = slot_target(address_text, block, SLOT_SHADE_TABLE, SHADE_TABLE_BYTES);
  host_message = reinterpret_cast<char*>(
      slot_target(address_text, block, SLOT_HOST_MESSAGE, HOST_MESSAGE_BYTES));
}

// Drops what an earlier run in the same process may have left: words, messages, a pushed-back key,
// screen knowledge and an output file still open, which fclose flushes.
void reset_module_globals() {
  std::memset(command_line, 0, sizeof command_line);
  for (char*& w : command_words) w = nullptr;
  command_word_count = 0;
  std::memset(message_buffer, 0, sizeof message_buffer);
  result_line = 0;
  console_reset();
  bios_reset();
  if (output_stream != nullptr) {
    std::fclose(output_stream);
    output_stream = nullptr;
  }
}

}  // namespace

void host_init(const char* address_text) {
  if (address_text == nullptr) address_text = "";
  const uint8_t* block = host_block(address_text);
  // The order matters: keep_pointers sizes the edit field and the shadow index from edit_width,
  // edit_lines and shadow_lines, which are set here.
  copy_values(address_text, block);
  keep_pointers(address_text, block);
}

void host_save(const char* address_text) {
  // Only these slots go back to the host; a change to another number global, such as edit_width,
  // stays in the module. Each entry must be a V slot, since two bytes are written for each.
  static constexpr int saved[] = {SLOT_WINDOW_TOP_LINE,
                                  SLOT_CURSOR_ROW,
                                  SLOT_WORK_LINES,
                                  SLOT_WINDOW_ROWS,
                                  SLOT_7,
                                  SLOT_8,
                                  SLOT_RESULT_WIDTH,
                                  SLOT_WINDOW_COLUMNS,
                                  SLOT_RUN_MODE,
                                  SLOT_16,
                                  SLOT_17,
                                  SLOT_18,
                                  SLOT_22,
                                  SLOT_24,
                                  SLOT_47,
                                  SLOT_48,
                                  SLOT_57};
  if (address_text == nullptr) address_text = "";
  const uint8_t* block = host_block(address_text);
  for (int slot : saved) {
    uint8_t* p = slot_target(address_text, block, slot, 2);
    const int* global = named_value(slot);
    // Slots without a global get back the value read at the start, so host_init must have run
    // before. The cast keeps the low 16 bits, so -1 goes out as 0xFFFF and is read back as -1 for
    // a signed slot.
    le_put16(p, global != nullptr ? static_cast<uint16_t>(*global) : other_values[slot]);
  }
  far_pointer_write(slot_target(address_text, block, SLOT_19, 4), slot19_value);
}

void start_module(const char* address_text) {
  reset_module_globals();
  host_init(address_text);
  std::memset(blank_line, ' ', LINE_BYTES - 1);
  blank_line[LINE_BYTES - 1] = '\0';
  read_edit_line(command_line, static_cast<unsigned>(window_top_line + cursor_row - 1));
  char* start = std::strchr(command_line, COMMAND_MARK);
  // Without the mark the words are taken from just after the control column.
  start = start != nullptr ? start + 1 : command_line + 1;
  command_word_count = split_words(start, command_words, MAX_COMMAND_WORDS);
  for (int i = 0; i < command_word_count; ++i) {
    // A "/" standing alone as a word ends the command, and the count drops to the words before it:
    // "A B / C" leaves 2. A word such as "A/B" is kept whole.
    if (std::strcmp(command_words[i], "/") == 0) {
      command_word_count = i;
      break;
    }
  }
}
