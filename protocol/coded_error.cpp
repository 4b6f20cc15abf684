// coded_error.cpp - the coded error text: its one writer and its one parser.
#include "protocol/coded_error.h"

#include <cstdio>

void coded_error_write(char* out, size_t capacity, int code, const char* topic,
                       const char* message) {
  std::snprintf(out, capacity, "\xFE\xFE\xFE@%d@%s@%s@", code, topic, message);
}

CodedError coded_error_parse(std::string_view text) {
  CodedError e;
  size_t marks = text.find_first_not_of(CODED_ERROR_MARK);
  if (marks == std::string_view::npos) marks = text.size();
  e.marks = text.substr(0, marks);
  e.body = text.substr(marks);
  e.coded = text.size() > CODED_ERROR_MARKS && marks >= CODED_ERROR_MARKS;
  if (!e.coded) return e;
  e.message = text.substr(CODED_ERROR_MARKS);
  // "@code@topic@message@": the "@" after the code, then the one after the topic
  const size_t first = CODED_ERROR_MARKS + 1;
  const size_t a = text.find('@', first);
  if (a == std::string_view::npos) return e;
  const size_t b = text.find('@', a + 1);
  if (b == std::string_view::npos || text.size() <= b + 1) return e;
  e.complete = true;
  e.code = text.substr(first, a - first);
  e.topic = text.substr(a + 1, b - a - 1);
  e.message = text.substr(b + 1, text.size() - b - 2);
  return e;
}
