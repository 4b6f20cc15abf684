// matrix_file_format.cpp - the matrix file's header (see matrix_file_format.h).
#include "data/matrix_file_format.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "hostlink/hostlink.h"
#include "text/text.h"

namespace {

// The integer at the start of a header word (white space, sign, digits),
// held at +-2^40.
int64_t header_number(const char* word) {
  return text_integer_saturating(word, int64_t{1} << 40, Lead::white_space);
}

}  // namespace

std::string matrix_file_header_encode(const MatrixFileHeader& h) {
  char text[MATRIX_FILE_HEADER_BYTES + 1];
  // The array has one byte more than the header because snprintf ends the text with a zero, which
  // is not part of the header.
  std::snprintf(text, sizeof text,
                "%.*s %" PRId64 " %" PRId64 " %" PRId64 " %" PRId64 " %" PRId64 " %" PRId64,
                int(MATRIX_FILE_MAGIC.size()), MATRIX_FILE_MAGIC.data(), h.rows, h.cols, h.blocks,
                h.label_bytes, h.width, h.last);
  std::string bytes = text;
  // Blanks replace that zero and fill the rest: 10 rows, 3 columns and the defaults give
  // "MATRIX57K 10 3 0 8 8 0", 22 characters, then 106 blanks.
  bytes.resize(MATRIX_FILE_HEADER_BYTES, ' ');
  return bytes;
}

bool matrix_file_header_decode(char* text, MatrixFileHeader* h) {
  if (std::strncmp(text, MATRIX_FILE_MAGIC.data(), MATRIX_FILE_MAGIC.size()) != 0) return false;
  char* words[MATRIX_FILE_HEADER_WORDS];
  // The header is assigned only after this test, so *h keeps its old values on either false
  // return. words[0] is the magic compared above; the numbers start at words[1].
  if (split_words(text, words, MATRIX_FILE_HEADER_WORDS) < MATRIX_FILE_HEADER_WORDS) return false;
  h->rows = header_number(words[1]);
  h->cols = header_number(words[2]);
  h->blocks = header_number(words[3]);
  h->label_bytes = header_number(words[4]);
  h->width = header_number(words[5]);
  h->last = header_number(words[6]);
  return true;
}
