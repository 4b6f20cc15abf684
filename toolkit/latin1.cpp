// latin1.cpp - UTF-8 to Latin-1 and back.
//
// Latin-1 is the first 256 code points, so a character is either one byte
// below 0x80 or the two-byte UTF-8 form 110000xx 10xxxxxx (U+0080 to U+00FF).
// Anything else is either valid UTF-8 outside Latin-1 or not UTF-8 at all;
// both are refused at the offset where they start.
#include "toolkit/latin1.h"

bool latin1_from_utf8(std::string_view text, std::string* out, size_t* bad) {
  std::string result;
  result.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      result.push_back(static_cast<char>(c));
      continue;
    }
    bool two_byte = (c == 0xC2 || c == 0xC3) && i + 1 < text.size() &&
                    (static_cast<unsigned char>(text[i + 1]) & 0xC0) == 0x80;
    if (!two_byte) {
      if (bad) *bad = i;
      return false;
    }
    auto low = static_cast<unsigned char>(text[i + 1]);
    result.push_back(static_cast<char>(((c & 0x03u) << 6) | (low & 0x3Fu)));
    ++i;
  }
  *out = std::move(result);
  return true;
}

std::string latin1_to_utf8(std::string_view bytes) {
  std::string result;
  result.reserve(bytes.size());
  for (char ch : bytes) {
    auto c = static_cast<unsigned char>(ch);
    if (c < 0x80) {
      result.push_back(ch);
    } else {
      result.push_back(static_cast<char>(0xC0u | (c >> 6)));
      result.push_back(static_cast<char>(0x80u | (c & 0x3Fu)));
    }
  }
  return result;
}
