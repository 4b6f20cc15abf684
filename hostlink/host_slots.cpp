// host_slots.cpp - the kind of every slot of the host block.
#include "hostlink/host_slots.h"

// Tells by slot number how copy_values has to treat an entry of the host block. Numbers inside the
// block that are not listed count as V, those outside it as Unread.
SlotKind host_slot_kind(int slot) {
  switch (slot) {
    case 2: case 11: case 12: case 13: case 15: case 20: case 25: case 26: case 27:
    case 28: case 29: case 30: case 33: case 38: case 39: case 40: case 41: case 42:
    case 49: case 50: case 51: case 53: case 54:
      return SlotKind::P;
    case 19:
      return SlotKind::L;
    case 55:
      return SlotKind::Unread;
    default:
      return slot >= 0 && slot < HOST_SLOT_COUNT ? SlotKind::V : SlotKind::Unread;
  }
}
