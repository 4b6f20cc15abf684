// test_file_formats.cpp - the on-disk formats' one definition: the data
// file's header and descriptor written and read back, byte for byte where the
// layout fixes them; the ".TMK" rule; the matrix file's header words.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "data/data_file_format.h"
#include "data/matrix_file_format.h"
#include "protocol/little_endian.h"

namespace {

// Checks how numbers, headers and descriptors are laid out in bytes, entirely in memory and
// without opening a file. The tests fill a header, encode it into a buffer, compare bytes at fixed
// offsets and decode into a second header. The offsets of descriptors, labels and data are worked
// out from the header's fields, so a change to a width or count moves what follows. The data
// file's encoders write into a buffer the caller has sized; the matrix encoder returns its own
// string.
TEST(LittleEndian, LowBytesFirstSignedOrNot) {
  uint8_t p[4] = {};
  le_put16(p, -2);
  EXPECT_EQ(p[0], 0xFE);
  EXPECT_EQ(p[1], 0xFF);
  EXPECT_EQ(le_get_i16(p), -2);
  EXPECT_EQ(le_get_u16(p), 0xFFFE);
  le_put32(p, 0x12345678);
  EXPECT_EQ(p[0], 0x78);
  EXPECT_EQ(p[3], 0x12);
  EXPECT_EQ(le_get_u32(p), 0x12345678u);
  le_put32(p, -5);
  EXPECT_EQ(le_get_i32(p), -5);
  char c[2];
  le_put16(c, 0x0180);  // char storage too
  EXPECT_EQ(le_get_u16(c), 0x0180);
}

TEST(DataFileHeader, WrittenAtItsOffsetsAndReadBack) {
  // 70000 does not fit into 16 bits, so this count also shows that the number of observations is
  // stored in 32.
  DataFileHeader h = data_file_usual_header(3, 17, 70000);
  h.text_count = 2;
  h.text_width = 40;
  // Filled with "#" so that any byte the encoder does not write can be recognised afterwards.
  std::string bytes(DATA_FILE_HEADER_BYTES, '#');
  data_file_header_encode(h, bytes.data());
  EXPECT_EQ(bytes.substr(0, 14), "TAMIK 61B DATA");
  EXPECT_EQ(bytes.substr(14, 2), "##");  // bytes the layout leaves alone
  EXPECT_EQ(bytes.substr(46), std::string(18, '#'));
  EXPECT_EQ(le_get_i16(bytes.data() + data_file_at::RECORD_LENGTH), 17);
  EXPECT_EQ(le_get_i32(bytes.data() + data_file_at::OBS_COUNT), 70000);
  EXPECT_EQ(le_get_i32(bytes.data() + data_file_at::DATA_OFFSET), 64 + 3 * 16);

  DataFileHeader back;
  ASSERT_TRUE(data_file_header_decode(bytes.data(), &back));
  EXPECT_EQ(back.record_length, 17);
  EXPECT_EQ(back.slot_count, 3);
  EXPECT_EQ(back.var_count, 3);
  EXPECT_EQ(back.obs_count, 70000);
  EXPECT_EQ(back.name_width, 8);
  EXPECT_EQ(back.descriptor_head, 8);
  EXPECT_EQ(back.text_count, 2);
  EXPECT_EQ(back.text_width, 40);
  EXPECT_EQ(back.text_offset, 64);
  EXPECT_EQ(back.var_offset, 64);
  EXPECT_EQ(back.data_offset, 112);

  // The last of the signature's 14 characters: a single wrong one is enough to refuse the header,
  // and the output then keeps its initial values.
  bytes[13] = 'X';
  DataFileHeader untouched;
  EXPECT_FALSE(data_file_header_decode(bytes.data(), &untouched));
  EXPECT_EQ(untouched.record_length, 0);
}

TEST(DataFileHeader, SixteenBitNumbersAreSigned) {
  DataFileHeader h;
  h.var_count = -2;
  h.record_length = 40000;  // does not fit: reads back as its 16-bit pattern
  std::string bytes(DATA_FILE_HEADER_BYTES, '\0');
  data_file_header_encode(h, bytes.data());
  DataFileHeader back;
  ASSERT_TRUE(data_file_header_decode(bytes.data(), &back));
  EXPECT_EQ(back.var_count, -2);
  // 40000 has the top bit of 16 set, so it comes back as -25536.
  EXPECT_EQ(back.record_length, 40000 - 65536);
}

TEST(DataFileDescriptor, TypeAndNameFilledOutWithBlanks) {
  const DataFileHeader h = data_file_usual_header(2, 9, 0);
  std::string bytes(size_t(data_file_descriptor_bytes(h)), '\0');
  data_file_descriptor_encode({1, 8, "8A", "WEIGHT"}, h, bytes.data());
  // Two 16-bit numbers, low byte first, then 4 characters of type and 8 of name: 16 bytes. The
  // length 4 is needed because the literal holds zero bytes, at which the string would otherwise
  // end.
  EXPECT_EQ(bytes, std::string("\x01\x00\x08\x00", 4) + "8A  WEIGHT  ");
  data_file_descriptor_encode({0, 1, "1A  X", "LONGERNAME"}, h, bytes.data());
  EXPECT_EQ(bytes.substr(4), "1A  LONGERNA");  // cut to the widths
  EXPECT_EQ(data_file_descriptor_at(h, 1), 64 + 16);
}

TEST(DataFileName, ExtensionUnlessADotAmongTheLastFour) {
  struct Case {
    const char* name;
    bool needs;
  } cases[] = {{"PEOPLE", true}, {"PEOPLE.TMK", false}, {"A.B", false},     {"X.ABCD", true},
               {"", true},       {"dir.d/F", true},     {"A:B.C\\F", true}, {"D/F.M", false}};
  // In "PEOPLE.TMK" the dot is fourth from the end and counts; in "X.ABCD" it is fifth and does
  // not. A dot before a path separator is ignored even within the last four, as in "dir.d/F".
  for (const auto& c : cases) EXPECT_EQ(data_file_needs_extension(c.name), c.needs) << c.name;
}

TEST(MatrixFileHeader, SevenWordsFilledOutToABlock) {
  MatrixFileHeader h;
  h.rows = 3;
  h.cols = 2;
  const std::string bytes = matrix_file_header_encode(h);
  const std::string words = "MATRIX57K 3 2 0 8 8 0";
  // The words take 21 characters, so 107 blanks follow.
  EXPECT_EQ(bytes, words + std::string(128 - words.size(), ' '));
  EXPECT_EQ(matrix_file_label_offset(h), 128);
  EXPECT_EQ(matrix_file_rows_offset(h), 128 + 16);
  // A row is its label and its values: 8 + 2 x 8 = 24 bytes.
  EXPECT_EQ(matrix_file_row_bytes(h), 24);

  // Commas separate the words as well as blanks do. The two extra blocks put the labels at 3 x 128
  // = 384, and four labels of 16 bytes put the rows at 448.
  char text[] = "MATRIX57K,5,4,2,8,16,0";
  MatrixFileHeader back;
  ASSERT_TRUE(matrix_file_header_decode(text, &back));
  EXPECT_EQ(back.rows, 5);
  EXPECT_EQ(back.cols, 4);
  EXPECT_EQ(back.blocks, 2);
  EXPECT_EQ(back.width, 16);
  EXPECT_EQ(matrix_file_label_offset(back), 3 * 128);
  EXPECT_EQ(matrix_file_rows_offset(back), 3 * 128 + 4 * 16);

  char huge[] = "MATRIX57K 99999999999999999999 1 0 8 8 0";
  ASSERT_TRUE(matrix_file_header_decode(huge, &back));
  EXPECT_EQ(back.rows, int64_t{1} << 40);  // held, so no product overflows
  // Six words only: a header without its seventh word is refused.
  char short_header[] = "MATRIX57K 1 1 0 8 8";
  EXPECT_FALSE(matrix_file_header_decode(short_header, &back));
  char other[] = "MATRIX56K 1 1 0 8 8 0";
  EXPECT_FALSE(matrix_file_header_decode(other, &back));
}

}  // namespace
