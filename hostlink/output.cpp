// output.cpp - the results sink: each result line goes into the edit field,
// onto the screen and into the output file or device.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "hostlink/hostlink.h"
#include "protocol/arena.h"

FILE* output_stream = nullptr;

namespace {
bool named(const char* name) { return name != nullptr && name[0] != '\0'; }

// A result line that the output file did not take (a full disk, a device
// that refuses it) is noted for the host, which tells it: the run goes on,
// its field and screen are whole.
void note_output_failure(int error) {
  ArenaHeader* header = arena_header();
  if (header != nullptr && header->output_errno == 0)
    header->output_errno = static_cast<uint16_t>(error != 0 ? error : EIO);
}

// Closes the output stream; the lines still in its buffer are written now,
// so a failure then is theirs.
void close_noting_failure() {
  errno = 0;
  const bool lost = std::ferror(output_stream) != 0;
  if (std::fclose(output_stream) != 0 || lost) note_output_failure(errno);
  output_stream = nullptr;
}

// Text columns 1 .. result_width of the edit line: the text, then blanks.
// Results go into edit lines only, never into a shadow line.
void fill_result_columns(const char* text, size_t n, unsigned line) {
  if (line == 0 || line > static_cast<unsigned>(work_lines) || edit_field == nullptr) return;
  if (line > static_cast<unsigned>(edit_lines)) return;
  int width = result_width < edit_width ? result_width : edit_width - 1;
  uint8_t* p = edit_field + static_cast<size_t>(line - 1) * edit_width + 1;
  for (int i = 0; i < width; ++i) p[i] = static_cast<size_t>(i) < n ? static_cast<uint8_t>(text[i]) : ' ';
}
}  // namespace

int open_output(const char* name) {
  if (!named(name)) return 1;
  if (output_stream != nullptr) close_noting_failure();
  // Appending text: an existing file is extended, a missing one created.
  output_stream = std::fopen(name, "a");
  if (output_stream != nullptr) return 1;
  return error_report_f("\nCannot open output file/device %s", name);
}

int output_line(const char* text, const char* name, unsigned line) {
  char work[LINE_BYTES];
  std::snprintf(work, sizeof work, "%s", text);
  size_t n = std::strlen(work);
  fill_result_columns(work, n, line);
  while (n > 0 && work[n - 1] == ' ') work[--n] = '\0';
  std::snprintf(message_buffer, sizeof message_buffer, "\n%s", work);
  print_message(message_buffer);
  if (named(name) && output_stream != nullptr &&
      (std::fputs(work, output_stream) < 0 || std::fputc('\n', output_stream) == EOF))
    note_output_failure(errno);
  return 1;
}

void close_output(const char* name) {
  if (named(name) && output_stream != nullptr) {
    close_noting_failure();
  }
}
