// coded_error.h - the coded error text that a module hands its host.
//
// In run mode 2 a module writes an error that has a coded form into the
// host's message buffer (the host block's host_message) instead of showing
// it: three bytes 0xFE, then "@code@topic@message@".  The module's library
// writes it (hostlink/report.cpp); the hosts read it back (edhost, tmk).
#pragma once
#include <cstddef>
#include <string_view>

inline constexpr char CODED_ERROR_MARK = '\xFE';
inline constexpr size_t CODED_ERROR_MARKS = 3;  // the marks that begin a coded text

// Writes the coded text into out (capacity bytes, terminator included); a
// text too long is cut to fit, as snprintf cuts.
void coded_error_write(char* out, size_t capacity, int code, const char* topic,
                       const char* message);

// A host message taken apart.  marks: the run of CODED_ERROR_MARK bytes that
// begins it (three in a coded text), body: what follows them.  A coded text
// (coded) begins with the three marks and holds more; when its fields are
// all there (complete), code, topic and message are its three fields, the
// message being what lies between the third "@" and the last byte.  A coded
// text without its fields has its body as its message.
struct CodedError {
  std::string_view marks;
  std::string_view body;
  bool coded = false;
  bool complete = false;
  std::string_view code;
  std::string_view topic;
  std::string_view message;
};
CodedError coded_error_parse(std::string_view text);
