// report.cpp - the error report (message, "Press any key!", one key) and the
// coded error report that hands an error to the host in run_mode 2.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "hostlink/hostlink.h"
#include "protocol/coded_error.h"

namespace {
// Formats into message_buffer through a copy, so that an argument may be
// message_buffer itself; the text is cut to 255 characters.
void format_message(const char* format, va_list args) {
  char text[sizeof message_buffer];
  std::vsnprintf(text, sizeof text, format, args);
  std::memcpy(message_buffer, text, sizeof text);
}

// The coded errors of the case selection (10 and 11): in run mode 2 the
// selection cannot go on, so they end the module.
bool ends_module(int code) { return code == 10 || code == 11; }
}  // namespace

void note_error_report(const char* text) {
  ArenaHeader* header = arena_header();
  if (header == nullptr || header->error_reports++ != 0) return;
  if (*text == '\n') ++text;
  std::snprintf(header->error_text, sizeof header->error_text, "%s", text);
}

int error_report(const char* text) {
  print_message(text);
  print_message("\nPress any key!");
  note_error_report(text);  // shown in full: an interruption before this point is no report
  read_key();
  return -1;
}

int error_report_f(const char* format, ...) {
  va_list args;
  va_start(args, format);
  format_message(format, args);
  va_end(args);
  return error_report(message_buffer);
}

int coded_error_report(int code, const char* topic, int shade_55, const char* format, ...) {
  va_list args;
  va_start(args, format);
  format_message(format, args);
  va_end(args);
  if (run_mode == 2) {
    note_error_report(message_buffer);
    if (host_message != nullptr)
      coded_error_write(host_message, HOST_MESSAGE_BYTES, code, topic, message_buffer);
    if (ends_module(code)) end_module(1);
    return -1;
  }
  if (shade_55) message_shade = 55;
  char shown[sizeof message_buffer + 1];
  std::snprintf(shown, sizeof shown, "\n%s", message_buffer);
  return error_report(shown);
}
