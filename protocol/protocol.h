// protocol.h - what the host and a module both read in the arena.
//
// One home for the layouts that the two sides share and neither side's
// library owns: the arena header at offset 0, the slots of the host block
// and binfun's parameter block.  The host side (hostsim/) writes them, the
// module side (hostlink/, binfun/) reads them.  The coded error text that a
// module hands its host has its writer and its parser in coded_error.h.
//
// The host block is 58 far pointers (4 bytes each) to the host's variables.
// V slots point at a 16-bit value, L slots at a 32-bit value, P slots are
// addresses of host buffers that the module reads and writes.
#pragma once
#include <cstdint>

// ---- The arena header -----------------------------------------------------
//
// The arena header also carries what the PC's hardware kept for the module:
// the BIOS cursor, the keyboard buffer (keys the host scripted) and a
// transcript of the message rows that scrolled off the screen.

inline constexpr char ARENA_MAGIC[8] = {'E', 'D', 'A', 'R', 'E', 'N', 'A', '1'};
inline constexpr const char* ARENA_ENV = "EDHOST_ARENA";
// The file to which a module appends its tables in structured form, one
// JSON object per line, when its host names one (edhost --tables).
inline constexpr const char* TABLES_ENV = "TABSTAT_TABLES";
inline constexpr uint32_t ARENA_KEY_CAPACITY = 1024;
inline constexpr uint32_t ARENA_ERROR_TEXT_BYTES = 256;  // the first error report's message

struct ArenaHeader {
  char magic[8];             // ARENA_MAGIC
  uint32_t size;             // bytes in the arena, header included
  uint32_t alloc_top;        // the host's bump allocator: first free byte
  uint16_t cursor_row;       // BIOS cursor, 0-based (DH)
  uint16_t cursor_column;    // BIOS cursor, 0-based (DL)
  uint16_t use_terminal;     // 1: the console may read the module's terminal
  uint16_t key_count;        // keys ever put into keys[] (a ring, see key_ring.h)
  uint16_t key_next;         // keys ever taken from keys[]
  uint16_t reserved;
  uint8_t keys[ARENA_KEY_CAPACITY];
  uint32_t transcript_offset;  // arena offset of the transcript text, 0 = none
  uint32_t transcript_capacity;
  uint32_t transcript_length;  // bytes used; rows end with '\n'
  uint32_t param_block;        // binfun: offset of the param block (host's note)
  // The interactive host (edhost edit) hands the keys typed during a run to
  // the module through keys[], used as a ring (protocol/key_ring.h).
  uint16_t host_keys;  // 1: more keys may come; a read waits for the next one
  uint16_t reserved2;
  uint32_t host_pid;   // the host's process: a module whose host is gone stops waiting
  // The module's error reports (hostlink notes each one it shows or hands
  // over in coded form): how many, and the first one's message without its
  // leading new-line, so that the host can tell a failed run from a good one.
  uint16_t error_reports;
  // The first result line that could not be written to the output file:
  // the error number of the failure (ENOSPC, EIO, ...), 0 when every line
  // went through.  A result line lost is a run's failure, told by the host.
  uint16_t output_errno;
  char error_text[ARENA_ERROR_TEXT_BYTES];
};

// ---- The host block -------------------------------------------------------

inline constexpr int HOST_SLOT_COUNT = 58;
inline constexpr uint32_t HOST_BLOCK_BYTES = HOST_SLOT_COUNT * 4;

enum HostSlot : int {
  SLOT_EDIT_WIDTH = 0,         // V
  SLOT_EDIT_LINES = 1,         // V
  SLOT_EDIT_FIELD = 2,         // P
  SLOT_WINDOW_TOP_LINE = 3,    // V
  SLOT_CURSOR_ROW = 4,         // V
  SLOT_WORK_LINES = 5,         // V
  SLOT_WINDOW_ROWS = 6,        // V
  SLOT_7 = 7,                  // V (copied, not used)
  SLOT_8 = 8,                  // V (copied, not used)
  SLOT_RESULT_WIDTH = 9,       // V
  SLOT_WINDOW_COLUMNS = 10,    // V
  SLOT_DATA_PATH = 11,         // P
  SLOT_OUTPUT_FILE_NAME = 13,  // P
  SLOT_RUN_MODE = 14,          // V
  SLOT_16 = 16,                // V (copied, not used)
  SLOT_17 = 17,                // V (copied, not used)
  SLOT_18 = 18,                // V (copied, not used)
  SLOT_19 = 19,                // L (copied, not used)
  SLOT_SHADOW_INDEX = 20,      // P
  SLOT_22 = 22,                // V (copied, not used)
  SLOT_SHADOW_LINES = 23,      // V
  SLOT_24 = 24,                // V (copied, not used)
  SLOT_SPEC_TEXT_SIZE = 31,    // V
  SLOT_SPEC_MAX = 32,          // V
  SLOT_ACTIVE_DATA_NAME = 33,  // P
  SLOT_ACCURACY = 35,          // V
  SLOT_DISPLAY_TYPE = 37,      // V
  SLOT_SCREEN_MEMORY = 38,     // P
  SLOT_SHADE_TABLE = 40,       // P
  SLOT_HOST_MESSAGE = 41,      // P
  SLOT_MESSAGE_SHADE = 43,     // V
  SLOT_MESSAGE_TOP_ROW = 44,   // V
  SLOT_INTERRUPT_CHECK = 45,   // V
  SLOT_47 = 47,                // V (copied, not used)
  SLOT_48 = 48,                // V (copied, not used)
  SLOT_SCREEN_OFF = 56,        // V
  SLOT_57 = 57,                // V (copied, not used)
};

enum class SlotKind : char { V, L, P, Unread };

// The kind of every slot, 0 .. 57 (slot 55 is not read); Unread outside.
constexpr SlotKind host_slot_kind(int slot) {
  constexpr char kinds[HOST_SLOT_COUNT + 1] =
      // 0         1         2         3         4         5
      // 0123456789012345678901234567890123456789012345678901234567
      "VVPVVVVVVVVPPPVPVVVLPVVVVPPPPPPVVPVVVVPPPPPVVVVVVPPPVPPUVV";
  if (slot < 0 || slot >= HOST_SLOT_COUNT) return SlotKind::Unread;
  switch (kinds[slot]) {
    case 'V': return SlotKind::V;
    case 'L': return SlotKind::L;
    case 'P': return SlotKind::P;
    default: return SlotKind::Unread;
  }
}

// Sizes of the host buffers that the host allocates behind the P slots.
inline constexpr uint32_t HOST_STRING_BYTES = 256;        // data path, names
inline constexpr uint32_t HOST_MESSAGE_BYTES = 320;       // coded error text
// The text screen: SCREEN_ROWS rows of SCREEN_COLUMNS cells, a cell being a
// character byte and an attribute byte.
inline constexpr uint32_t SCREEN_ROWS = 25;
inline constexpr int SCREEN_COLUMNS = 80;
inline constexpr uint32_t SCREEN_BYTES = SCREEN_ROWS * static_cast<uint32_t>(SCREEN_COLUMNS) * 2;
inline constexpr uint32_t SHADE_TABLE_BYTES = 256;

// The command's words begin after the first COMMAND_MARK on its edit line,
// when it holds one, else after the control column.
inline constexpr char COMMAND_MARK = '\xFE';

// ---- binfun's parameter block ---------------------------------------------

// binfun's param block: six far pointers.
enum ParamEntry : int {
  PARAM_ARG_VALUES = 0,
  PARAM_ARG_COUNT = 1,
  PARAM_RESULT = 2,
  PARAM_ERROR_FLAG = 3,
  PARAM_FUNCTION_NAME = 4,
  PARAM_TEXT_BUFFER = 5,
};
inline constexpr uint32_t PARAM_BLOCK_BYTES = 6 * 4;
inline constexpr uint32_t PARAM_TEXT_BYTES = 512;
