// hostsim_read.cpp - reads back what a module left in the substitute host's memory.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "hostsim/hostsim.h"
#include "protocol/arena.h"
#include "protocol/little_endian.h"
#include "protocol/protocol.h"
#include "text/text.h"

namespace {

// Turns what lies in the arena into lines, screen rows and text. The readers reach memory through
// arena_pointer, and a range outside the arena gives empty text or no rows. Lines and rows lose
// their trailing spaces and the empty ones at the end are dropped, while inner empty ones stay so
// that positions hold.
std::string trim_right(std::string_view text) { return std::string(text_trim_right(text)); }

void drop_trailing_empty(std::vector<std::string>* rows) {
  while (!rows->empty() && rows->back().empty()) rows->pop_back();
}

// A field line as the saved file holds it: cut at a NUL (where a reader of the
// line stops), characters that would break the file's line structure blanked.
std::string field_line(const HostState& s, int line) {
  const uint8_t* p =
      arena_pointer(s.edit_field + static_cast<uint32_t>(line - 1) * s.edit_width, s.edit_width);
  if (p == nullptr) return "";
  std::string text(reinterpret_cast<const char*>(p), s.edit_width);
  // Without a NUL, find gives npos, on which erase would throw; min turns it into the size, and
  // nothing is cut.
  text.erase(std::min(text.find('\0'), text.size()));
  for (char& ch : text)
    if (ch == '\n' || ch == '\t') ch = ' ';
  return trim_right(text);
}

std::string c_string(uint32_t at, uint32_t capacity) {
  const uint8_t* p = arena_pointer(at, capacity);
  if (p == nullptr) return "";
  const char* text = reinterpret_cast<const char*>(p);
  return std::string(text, strnlen(text, capacity));
}

}  // namespace

std::vector<std::string> hostsim_edit_lines(const HostState& s) {
  std::vector<std::string> lines;
  for (int j = 1; j <= s.edit_lines; ++j) lines.push_back(field_line(s, j));
  drop_trailing_empty(&lines);
  return lines;
}

std::vector<std::string> hostsim_shadow_lines(const HostState& s) {
  std::vector<std::string> lines;
  // The index holds 16-bit entries used from 1 on, hence room for edit_lines + 1.
  const uint8_t* index = arena_pointer(s.shadow_index, 2u * (s.edit_lines + 1));
  if (index == nullptr) return lines;
  int last = s.edit_lines + s.shadow_lines;
  for (int j = 1; j <= s.edit_lines; ++j) {
    int at = static_cast<int>(le_get_u16(index + 2 * j));
    // An entry may point past the edit lines into the shadow lines: with 100 and 20 of them, 1 to
    // 120 are valid. Other values give an empty line, which keeps line j in its place.
    lines.push_back(at >= 1 && at <= last ? field_line(s, at) : "");
  }
  drop_trailing_empty(&lines);
  return lines;
}

std::vector<std::string> hostsim_screen_rows(const HostState& s) {
  std::vector<std::string> rows;
  const uint8_t* screen = arena_pointer(s.screen_memory, SCREEN_BYTES);
  if (screen == nullptr) return rows;
  // The cap keeps the loop inside the 25 rows of screen memory.
  int last = std::min<int>(s.rows + 2, SCREEN_ROWS);
  for (int r = 0; r < last; ++r) {
    std::string row(SCREEN_COLUMNS, ' ');
    for (int c = 0; c < SCREEN_COLUMNS; ++c) {
      // Each cell is a character and an attribute byte, so row 1, column 2 is read at (80 + 2) * 2
      // = 164.
      char ch = static_cast<char>(screen[(r * SCREEN_COLUMNS + c) * 2]);
      row[c] = ch == '\0' ? ' ' : ch;
    }
    rows.push_back(trim_right(row));
  }
  drop_trailing_empty(&rows);
  return rows;
}

std::string hostsim_transcript(const HostState& s) {
  std::string text;
  const ArenaHeader* h = arena_header();
  if (h != nullptr && h->transcript_offset != 0) {
    // The length is held to the capacity, so a larger value in the header reads no further than
    // the transcript's buffer.
    uint32_t length = std::min(h->transcript_length, h->transcript_capacity);
    const uint8_t* p = arena_pointer(h->transcript_offset, length);
    if (p != nullptr) text.assign(reinterpret_cast<const char*>(p), length);
    // The first screen row must start on a line of its own.
    if (!text.empty() && text.back() != '\n') text += '\n';
  }
  for (const std::string& row : hostsim_screen_rows(s)) text += row + "\n";
  return text;
}

std::string hostsim_active_data_name(const HostState& s) {
  return c_string(s.active_data_name, HOST_STRING_BYTES);
}

std::string hostsim_host_message(const HostState& s) {
  return c_string(s.host_message, HOST_MESSAGE_BYTES);
}
