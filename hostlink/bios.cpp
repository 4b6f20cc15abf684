// bios.cpp - the video BIOS functions 2, 3 and 6 and the display status port,
// emulated on the cursor in the arena header and on the host's screen memory.
#include <cstring>

#include "hostlink/hostlink.h"

namespace {

constexpr int COLUMNS = SCREEN_COLUMNS;
constexpr int ROWS = static_cast<int>(SCREEN_ROWS);

// Scrolls of one full-width area held back while a pass shows its numbers
// (screen_hold_scrolls): the area's rows are moved once for many scrolls,
// and the rows scrolled in since are kept here, the newest last.  Row i of
// the area (0 at its top, height h) then stands in screen row i + count when
// that is inside the area, else in rows[i + count - h].  Pays in bench/run's
// every run with the screen on, where the observation numbers scroll the
// whole message area every few observations (bench/NOTES.md).
constexpr int HELD_ROWS = ROWS;  // a whole area, then its rows are copied, not moved
struct HeldScrolls {
  bool allowed = false;
  int count = 0;
  int top = 0, bottom = 0;  // the area's screen rows, from 0
  uint8_t rows[HELD_ROWS][COLUMNS * 2];
};
HeldScrolls held;

// The screen memory of a cell (rows and columns from 0), through the held
// scrolls.
uint8_t* cell(int row0, int column0) {
  if (held.count > 0 && row0 >= held.top && row0 <= held.bottom) {
    const int height = held.bottom - held.top + 1;
    const int shifted = row0 - held.top + held.count;
    if (shifted >= height) return held.rows[shifted - height] + column0 * 2;
    row0 = held.top + shifted;
  }
  return screen_memory + (row0 * COLUMNS + column0) * 2;
}

int clamp(int v, int low, int high) { return v < low ? low : v > high ? high : v; }

// Appends the characters of a row that leaves the window, without trailing
// blanks and with a line end, to the host's transcript while it has room.
void transcribe_row(int row0, int left0, int right0) {
  ArenaHeader* h = arena_header();
  if (h == nullptr || h->transcript_offset == 0) return;
  uint8_t* text = arena_pointer(h->transcript_offset, h->transcript_capacity);
  if (text == nullptr) return;
  if (h->transcript_length >= h->transcript_capacity) return;  // full: nothing more is kept
  const uint8_t* row = cell(row0, 0);  // a row's cells lie together
  int end = right0;
  while (end >= left0 && row[end * 2] == ' ') --end;
  for (int c = left0; c <= end + 1; ++c) {
    if (h->transcript_length >= h->transcript_capacity) return;
    text[h->transcript_length++] = c <= end ? row[c * 2] : '\n';
  }
}

// A screen row of blanks in one shade, made again only when the shade changes
// (bench/run, every run with the screen on: each scroll blanks a row).
const uint8_t* blank_cells(uint8_t fill) {
  static uint8_t row[COLUMNS * 2];
  static int shade = -1;
  if (shade != fill) {
    for (int c = 0; c < COLUMNS; ++c) {
      row[2 * c] = ' ';  // character, then attribute
      row[2 * c + 1] = fill;
    }
    shade = fill;
  }
  return row;
}

void blank_row(int row0, int left0, int right0, uint8_t fill) {
  std::memcpy(cell(row0, left0), blank_cells(fill), static_cast<size_t>(right0 - left0 + 1) * 2);
}

// While the screen is off the module writes no cell, so an area found to be
// all blanks of the fill shade stays so until a scroll writes into the
// screen: scrolling that area up again changes nothing, and the move is left
// out.  The host does not touch the screen while a module runs; every start
// of a module forgets the area (bios_reset).  Pays in bench/run's every run
// with the screen off: the observation numbers scroll the message area every
// few observations.
struct BlankArea {
  int top = -1, left = 0, bottom = 0, right = 0;
  uint8_t fill = 0;
};
BlankArea blank_area;

bool area_is_blank(int t, int l, int b, int r, uint8_t fill) {
  const size_t bytes = static_cast<size_t>(r - l + 1) * 2;
  for (int row = t; row <= b; ++row)
    if (std::memcmp(cell(row, l), blank_cells(fill), bytes) != 0) return false;
  return true;
}

// True when the area t..b, l..r is known (or now found) to hold only blanks
// of the fill shade while the screen is off.
bool blank_while_off(int t, int l, int b, int r, uint8_t fill) {
  if (!screen_off) return false;
  const BlankArea& a = blank_area;
  if (a.top == t && a.left == l && a.bottom == b && a.right == r && a.fill == fill) return true;
  if (!area_is_blank(t, l, b, r, fill)) return false;
  blank_area = BlankArea{t, l, b, r, fill};
  return true;
}

}  // namespace

void bios_reset() { blank_area = BlankArea{}; }

uint8_t* screen_cell(int row0, int column0) { return cell(row0, column0); }

void screen_release_scrolls() {
  if (held.count == 0) return;
  const int height = held.bottom - held.top + 1, n = held.count;
  held.count = 0;  // the rows are screen rows again
  const size_t bytes = COLUMNS * 2;
  if (n < height)
    std::memmove(cell(held.top, 0), cell(held.top + n, 0), static_cast<size_t>(height - n) * bytes);
  for (int i = 0; i < n; ++i) std::memcpy(cell(held.bottom - n + 1 + i, 0), held.rows[i], bytes);
}

void screen_hold_scrolls(bool allowed) {
  if (!allowed) screen_release_scrolls();
  held.allowed = allowed;
}

void set_cursor(int row, int column) {
  ArenaHeader* h = arena_header();
  if (h == nullptr) return;
  h->cursor_row = static_cast<uint8_t>(row - 1);  // DH and DL are bytes
  h->cursor_column = static_cast<uint8_t>(column - 1);
}

void get_cursor(int* row, int* column) {
  ArenaHeader* h = arena_header();
  *row = h != nullptr ? (h->cursor_row & 0xFF) + 1 : 1;
  *column = h != nullptr ? (h->cursor_column & 0xFF) + 1 : 1;
}

namespace {

// A scroll of one row held back (HeldScrolls), true when it is: while the
// pass allows it, with the screen on, for the area of the scrolls held.
bool hold_scroll(int n, int t, int l, int b, int r, uint8_t fill) {
  if (!held.allowed || screen_off || n != 1 || l != 0 || r != COLUMNS - 1) return false;
  if (held.count > 0 && (held.top != t || held.bottom != b)) return false;
  if (held.count == HELD_ROWS || held.count == b - t + 1) screen_release_scrolls();
  held.top = t;
  held.bottom = b;
  ++held.count;
  std::memcpy(held.rows[held.count - 1], blank_cells(fill), COLUMNS * 2);
  return true;
}

}  // namespace

// Function 6: lines 0 (or more than the window holds) blanks the window.
void scroll_up(int lines, int top, int left, int bottom, int right, uint8_t fill) {
  if (screen_memory == nullptr) return;
  int t = clamp(top - 1, 0, ROWS - 1), b = clamp(bottom - 1, 0, ROWS - 1);
  int l = clamp(left - 1, 0, COLUMNS - 1), r = clamp(right - 1, 0, COLUMNS - 1);
  if (t > b || l > r) return;
  int height = b - t + 1;
  int n = lines & 0xFF;  // AL
  if (n == 0 || n > height) {
    bios_reset();
    for (int row = t; row <= b; ++row) blank_row(row, l, r, fill);
    return;
  }
  for (int row = t; row < t + n; ++row) transcribe_row(row, l, r);
  if (blank_while_off(t, l, b, r, fill)) return;  // blanks moved over blanks
  if (hold_scroll(n, t, l, b, r, fill)) return;
  screen_release_scrolls();
  bios_reset();
  size_t bytes = static_cast<size_t>(r - l + 1) * 2;
  if (l == 0 && r == COLUMNS - 1)  // whole rows lie back to back: one move
    std::memmove(cell(t, 0), cell(t + n, 0), static_cast<size_t>(b + 1 - t - n) * bytes);
  else
    for (int row = t; row + n <= b; ++row) std::memmove(cell(row, l), cell(row + n, l), bytes);
  for (int row = b - n + 1; row <= b; ++row) blank_row(row, l, r, fill);
}

// The status register: every read flips the retrace bits 0 and 3, so a wait
// for the end of a retrace and a wait for the next one both finish.
uint8_t read_status_port() {
  static uint8_t status = 0;
  status ^= 0x09;
  return status;
}
