// host_slots.h - the slots of the host block, as the host and a module share them.
//
// The host block is 58 far pointers (4 bytes each) to the host's variables.
// V slots point at a 16-bit value, L slots at a 32-bit value, P slots are
// addresses of host buffers that the module reads and writes.
#pragma once
#include <cstdint>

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
  SLOT_RESULT_WIDTH = 9,       // V
  SLOT_WINDOW_COLUMNS = 10,    // V
  SLOT_DATA_PATH = 11,         // P
  SLOT_OUTPUT_FILE_NAME = 13,  // P
  SLOT_RUN_MODE = 14,          // V
  SLOT_19 = 19,                // L (copied, not used)
  SLOT_SHADOW_INDEX = 20,      // P
  SLOT_SHADOW_LINES = 23,      // V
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
  SLOT_SCREEN_OFF = 56,        // V
};

enum class SlotKind : char { V, L, P, Unread };

// The kind of every slot, 0 .. 57 (slot 55 is not read).
SlotKind host_slot_kind(int slot);

// Sizes of the host buffers that the host allocates behind the P slots.
inline constexpr uint32_t HOST_STRING_BYTES = 256;        // data path, names
inline constexpr uint32_t HOST_MESSAGE_BYTES = 320;       // coded error text
inline constexpr uint32_t SCREEN_ROWS = 25;
inline constexpr uint32_t SCREEN_BYTES = SCREEN_ROWS * 80 * 2;
inline constexpr uint32_t SHADE_TABLE_BYTES = 256;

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
