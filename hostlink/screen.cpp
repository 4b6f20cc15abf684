// screen.cpp - messages on the text screen: cells written straight into the
// host's screen memory, wrapping and scrolling in the message area, and the
// small screen operations built on the video BIOS calls.
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "hostlink/hostlink.h"

namespace {

constexpr int COLUMNS = SCREEN_COLUMNS;

int last_row() { return window_rows + 2; }
int last_column() { return window_columns + 8; }
uint8_t message_attribute() { return shade_table != nullptr ? shade_table[message_shade & 0xFF] : 0; }

// The next row of the message area; at its foot the area scrolls up.
void next_row(int row) {
  if (row + 1 > last_row()) {
    scroll_up(1, message_top_row, 1, last_row(), last_column(), message_attribute());
    set_cursor(last_row(), 1);
  } else {
    set_cursor(row + 1, 1);
  }
}

// print_text on a text of known length: the cursor is read once and kept
// here while the text is written row segment by row segment.
void put_text(const char* text, int n, int newline) {
  int row, column;
  if (n > 0) get_cursor(&row, &column);
  while (n > 0) {
    int room = last_column() + 1 - column;
    if (room < 0) room = 0;
    if (room < n) {
      write_cells(text, room, static_cast<uint8_t>(message_shade), row, column);
      text += room;
      n -= room;
      next_row(row);
      get_cursor(&row, &column);
    } else {
      write_cells(text, n, static_cast<uint8_t>(message_shade), row, column);
      set_cursor(row, column + n);
      n = 0;
    }
  }
  if (newline) {
    get_cursor(&row, &column);
    next_row(row);
  }
}

// The first new-line character in [text, end), or end: eight characters at a
// time (a progress number is one step), the rest one by one: memchr's set-up
// costs more than a text of nine characters.  Pays in bench/run's every run,
// screen on and off (bench/NOTES.md).
const char* find_newline(const char* text, const char* end) {
  constexpr uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
  for (; end - text >= 8; text += 8) {
    uint64_t word;
    std::memcpy(&word, text, 8);
    word ^= ones * '\n';  // a zero byte where the new-line stands
    if (((word - ones) & ~word & highs) != 0) break;
  }
  while (text < end && *text != '\n') ++text;
  return text;
}

int saved_row, saved_column;
// A row of blanks for the clearing operations.
const char* blanks() {
  static char row[COLUMNS];
  if (row[0] != ' ') std::memset(row, ' ', sizeof row);
  return row;
}

}  // namespace

void print_message(const char* text) {
  print_message_length(text, static_cast<int>(strnlen(text, 255)));  // at most 255 are shown
}

void print_message_length(const char* text, int length) {
  // The pieces between the new-line characters, straight from the text: a
  // piece before a "\n" ends its line, the last piece does not.
  const char* rest = text;
  const char* end = text + (length < 255 ? length : 255);
  while (rest < end) {
    const char* stop = find_newline(rest, end);
    if (stop == end) {
      put_text(rest, static_cast<int>(end - rest), 0);
      break;
    }
    put_text(rest, static_cast<int>(stop - rest), 1);
    rest = stop + 1;
  }
  check_interruption();
}

// The observation number TAB shows for each observation, from
// ObservationText: put_text and the interruption check as print_message_length
// does them, without the scan for new-lines that a number never holds, and
// with put_text's row-by-row walk only where the number does not fit on the
// cursor's row.  Pays in bench/run's every run, screen on and off
// (bench/NOTES.md).
int print_progress_number(const char* text, int length) {
  int row, column;
  get_cursor(&row, &column);
  if (length <= last_column() + 1 - column) {  // the usual case: the number fits on the row
    write_cells(text, length, static_cast<uint8_t>(message_shade), row, column);
    set_cursor(row, column + length);
  } else {
    put_text(text, length, 0);
  }
  return check_interruption_key_waiting();
}

void print_progress_numbers(const char* text, int64_t length) {
  constexpr int64_t PIECE = 1 << 20;
  if (text != nullptr) {
    for (; length > 0; text += PIECE, length -= PIECE)
      put_text(text, static_cast<int>(length < PIECE ? length : PIECE), 0);
    return;
  }
  if (!screen_off) return;
  // put_text's walk with nothing written: the cursor row by row
  int row, column;
  get_cursor(&row, &column);
  while (length > 0) {
    int room = last_column() + 1 - column;
    if (room < 0) room = 0;
    if (room < length) {
      length -= room;
      next_row(row);
      get_cursor(&row, &column);
    } else {
      set_cursor(row, column + static_cast<int>(length));
      length = 0;
    }
  }
}

void print_text(const char* text, int newline) { put_text(text, static_cast<int>(std::strlen(text)), newline); }

void write_cells(const char* text, int length, uint8_t shade, int row, int column) {
  if (screen_off || screen_memory == nullptr || shade_table == nullptr) return;
  if (row < 1 || row > static_cast<int>(SCREEN_ROWS) || length <= 0) return;
  if (column < 1) {  // cells left of the screen are lost
    text += 1 - column;
    length -= 1 - column;
    column = 1;
  }
  if (length > COLUMNS + 1 - column) length = COLUMNS + 1 - column;  // and right of it
  if (length <= 0) return;
  bios_reset();  // the screen's contents change
  uint8_t* destination = screen_cell(row - 1, column - 1);
  uint8_t attribute = shade_table[shade];
  if ((display_type & ~3) != 0) {
    uint8_t cells[COLUMNS * 2];
    for (int i = 0; i < length; ++i) {
      cells[2 * i] = static_cast<uint8_t>(text[i]);
      cells[2 * i + 1] = attribute;
    }
    synced_cell_copy(cells, destination, length);
    return;
  }
  int i = 0;
#if defined(__SSE2__)
  // Eight cells at a time: the characters interleaved with the attribute
  // (bench/run, every run with the screen on: an observation number of eight
  // or nine characters per observation).
  const __m128i attributes = _mm_set1_epi8(static_cast<char>(attribute));
  for (; i + 8 <= length; i += 8) {
    const __m128i characters = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(text + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + 2 * i),
                     _mm_unpacklo_epi8(characters, attributes));
  }
#endif
  for (; i < length; ++i) {
    destination[2 * i] = static_cast<uint8_t>(text[i]);
    destination[2 * i + 1] = attribute;
  }
}

void synced_cell_copy(const uint8_t* source, uint8_t* destination, int count) {
  for (int i = 0; i < count; ++i, source += 2, destination += 2) {
    uint8_t character = source[0], attribute = source[1];
    while (read_status_port() & 0x01) {
    }
    // (interrupts would be off from here to the store)
    while ((read_status_port() & 0x09) == 0) {
    }
    destination[0] = character;
    destination[1] = attribute;
  }
}

int find_free_label(int first) {
  long lines = work_lines < edit_lines + shadow_lines ? work_lines : edit_lines + shadow_lines;
  if (edit_field == nullptr) lines = 0;
  for (int c = first; c <= 126; ++c) {
    bool taken = false;
    for (long j = 1; j <= lines && !taken; ++j)
      taken = edit_field[(j - 1) * edit_width] == static_cast<uint8_t>(c);
    if (!taken) return c;
  }
  return ' ';
}

void move_cursor(int row_offset, int column_offset) {
  int row, column;
  get_cursor(&row, &column);
  set_cursor(row + row_offset, column + column_offset);
}

void clear_screen(uint8_t shade) {
  int width = last_column() < COLUMNS ? last_column() : COLUMNS;
  for (int row = 1; row <= last_row(); ++row) write_cells(blanks(), width, shade, row, 1);
  set_cursor(1, 1);
}

void clear_line_end(uint8_t shade) {
  int row, column;
  get_cursor(&row, &column);
  int n = last_column() + 1 - column;
  if (n > COLUMNS) n = COLUMNS;
  write_cells(blanks(), n, shade, row, column);
}

void keep_cursor(int mode) {
  if (mode == 1)
    get_cursor(&saved_row, &saved_column);
  else
    set_cursor(saved_row, saved_column);
}
