// matrix_file_format.h - the layout of a matrix file on disk: the one
// definition that its reader (matrix_file.cpp), tmk's writer, the benches
// and the tests share.
//
// A matrix file is a header of 128 bytes, seven words "MATRIX57K rows cols
// B 8 W 0" (blanks or commas between them) filled out with blanks; B skipped
// blocks of 128 bytes; the column labels from L = 128 * (B + 1), 8 bytes
// each; and from R = L + cols * W the rows, each 8 bytes of row label and
// cols doubles (little-endian).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

inline constexpr std::string_view MATRIX_FILE_MAGIC = "MATRIX57K";
inline constexpr int MATRIX_FILE_HEADER_BYTES = 128;  // also the size of a skipped block
inline constexpr int MATRIX_FILE_HEADER_WORDS = 7;
inline constexpr int MATRIX_FILE_LABEL_BYTES = 8;  // a column label, a row label, a value

// What the reader can hold, and so the writer keeps to: offsets stay 32-bit,
// and variable indices (the columns and CASE) are 16-bit.
inline constexpr int64_t MATRIX_FILE_MAX_BYTES = INT32_MAX;
inline constexpr int64_t MATRIX_FILE_MAX_COLUMNS = INT16_MAX - 1;

// The header's numbers after the magic, in their order.
struct MatrixFileHeader {
  int64_t rows = 0;
  int64_t cols = 0;
  int64_t blocks = 0;                             // B
  int64_t label_bytes = MATRIX_FILE_LABEL_BYTES;  // always 8
  int64_t width = MATRIX_FILE_LABEL_BYTES;        // W
  int64_t last = 0;                               // always 0
};

inline int64_t matrix_file_label_offset(const MatrixFileHeader& h) {
  return MATRIX_FILE_HEADER_BYTES * (h.blocks + 1);
}
inline int64_t matrix_file_rows_offset(const MatrixFileHeader& h) {
  return matrix_file_label_offset(h) + h.cols * h.width;
}
inline int64_t matrix_file_row_bytes(const MatrixFileHeader& h) {
  return (h.cols + 1) * MATRIX_FILE_LABEL_BYTES;
}

// The 128 header bytes of h.
std::string matrix_file_header_encode(const MatrixFileHeader& h);

// Reads the header from the text of its bytes (a zero after them).  False
// when the magic or one of the seven words is missing.  Each number is the
// integer at the start of its word, held at +-2^40 so that no product of
// header numbers overflows.
bool matrix_file_header_decode(char* text, MatrixFileHeader* h);
