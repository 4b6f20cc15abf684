// data_file_format.h - the layout of a data file on disk: the one definition
// that its reader (data_file.cpp), tmk's writer, the benches and the tests
// share.
//
// A data file is a 64-byte header (the magic, then the numbers of
// DataFileHeader at the offsets of data_file_at, little-endian), text_count
// text lines of text_width bytes from text_offset, slot_count descriptors of
// descriptor_head + name_width bytes from var_offset, and obs_count records
// of record_length bytes from data_offset.  A descriptor holds the field's
// position in the record and its length (16 bits each), the type text
// (descriptor_head - 4 bytes, its first character the storage type), then
// the name (name_width bytes).
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "protocol/little_endian.h"

inline constexpr std::string_view DATA_FILE_MAGIC = "TAMIK 61B DATA";
inline constexpr int DATA_FILE_HEADER_BYTES = 64;

// The report of a file shorter than its header says (its path, the bytes it
// holds, the bytes its header needs): the open refuses it, under the code of
// a file that is not a data file.
inline constexpr const char* DATA_FILE_CUT_OFF =
    "%s is cut off: it holds %lld bytes, its header needs %lld!";

// A data file's name gets the extension when it needs one: when none of the
// last four characters of the path's file-name part (what follows its last
// "/", "\\" or ":"; all of it when it is shorter) is "." (file_names.cpp).
inline constexpr std::string_view DATA_FILE_EXTENSION = ".TMK";
bool data_file_needs_extension(const char* path);

// Where each number lies: in the header (16 bits unless marked), and in a
// descriptor.
namespace data_file_at {
inline constexpr size_t RECORD_LENGTH = 16;
inline constexpr size_t SLOT_COUNT = 18;
inline constexpr size_t VAR_COUNT = 20;
inline constexpr size_t OBS_COUNT = 22;  // 32 bits
inline constexpr size_t NAME_WIDTH = 26;
inline constexpr size_t DESCRIPTOR_HEAD = 28;
inline constexpr size_t TEXT_COUNT = 30;
inline constexpr size_t TEXT_WIDTH = 32;
inline constexpr size_t TEXT_OFFSET = 34;  // 32 bits
inline constexpr size_t VAR_OFFSET = 38;   // 32 bits
inline constexpr size_t DATA_OFFSET = 42;  // 32 bits

inline constexpr size_t FIELD_POSITION = 0;  // in a descriptor
inline constexpr size_t FIELD_LENGTH = 2;
inline constexpr size_t TYPE_TEXT = 4;
}  // namespace data_file_at

// The numbers of the header, as the file holds them (the 16-bit ones signed).
struct DataFileHeader {
  int32_t record_length = 0, slot_count = 0, var_count = 0;
  int32_t obs_count = 0;  // 32 bits in the file
  int32_t name_width = 0, descriptor_head = 0, text_count = 0, text_width = 0;
  int32_t text_offset = 0, var_offset = 0, data_offset = 0;  // 32 bits in the file
};

// The usual form (the one tmk writes): no text lines, var_count descriptors
// with names of 8 bytes and type texts of 4 right after the header, then the
// records.
inline constexpr int DATA_FILE_USUAL_NAME_WIDTH = 8;
inline constexpr int DATA_FILE_USUAL_DESCRIPTOR_HEAD = 8;
inline DataFileHeader data_file_usual_header(int32_t var_count, int32_t record_length,
                                             int32_t obs_count) {
  DataFileHeader h;
  h.record_length = record_length;
  h.slot_count = h.var_count = var_count;
  h.obs_count = obs_count;
  h.name_width = DATA_FILE_USUAL_NAME_WIDTH;
  h.descriptor_head = DATA_FILE_USUAL_DESCRIPTOR_HEAD;
  h.text_offset = h.var_offset = DATA_FILE_HEADER_BYTES;
  h.data_offset = DATA_FILE_HEADER_BYTES +
                  var_count * (DATA_FILE_USUAL_NAME_WIDTH + DATA_FILE_USUAL_DESCRIPTOR_HEAD);
  return h;
}

// Writes the magic and the numbers into the first 46 bytes of out (the
// header's other bytes are left as they are).
inline void data_file_header_encode(const DataFileHeader& h, void* out) {
  auto* p = static_cast<uint8_t*>(out);
  std::memcpy(p, DATA_FILE_MAGIC.data(), DATA_FILE_MAGIC.size());
  le_put16(p + data_file_at::RECORD_LENGTH, h.record_length);
  le_put16(p + data_file_at::SLOT_COUNT, h.slot_count);
  le_put16(p + data_file_at::VAR_COUNT, h.var_count);
  le_put32(p + data_file_at::OBS_COUNT, h.obs_count);
  le_put16(p + data_file_at::NAME_WIDTH, h.name_width);
  le_put16(p + data_file_at::DESCRIPTOR_HEAD, h.descriptor_head);
  le_put16(p + data_file_at::TEXT_COUNT, h.text_count);
  le_put16(p + data_file_at::TEXT_WIDTH, h.text_width);
  le_put32(p + data_file_at::TEXT_OFFSET, h.text_offset);
  le_put32(p + data_file_at::VAR_OFFSET, h.var_offset);
  le_put32(p + data_file_at::DATA_OFFSET, h.data_offset);
}

// Reads the header from its 64 bytes; false (h unchanged) when the magic is
// not there.
inline bool data_file_header_decode(const void* bytes, DataFileHeader* h) {
  const auto* p = static_cast<const uint8_t*>(bytes);
  if (std::memcmp(p, DATA_FILE_MAGIC.data(), DATA_FILE_MAGIC.size()) != 0) return false;
  h->record_length = le_get_i16(p + data_file_at::RECORD_LENGTH);
  h->slot_count = le_get_i16(p + data_file_at::SLOT_COUNT);
  h->var_count = le_get_i16(p + data_file_at::VAR_COUNT);
  h->obs_count = le_get_i32(p + data_file_at::OBS_COUNT);
  h->name_width = le_get_i16(p + data_file_at::NAME_WIDTH);
  h->descriptor_head = le_get_i16(p + data_file_at::DESCRIPTOR_HEAD);
  h->text_count = le_get_i16(p + data_file_at::TEXT_COUNT);
  h->text_width = le_get_i16(p + data_file_at::TEXT_WIDTH);
  h->text_offset = le_get_i32(p + data_file_at::TEXT_OFFSET);
  h->var_offset = le_get_i32(p + data_file_at::VAR_OFFSET);
  h->data_offset = le_get_i32(p + data_file_at::DATA_OFFSET);
  return true;
}

// The bytes of one descriptor, and the file position of variable var's.
inline int64_t data_file_descriptor_bytes(const DataFileHeader& h) {
  return int64_t{h.descriptor_head} + h.name_width;
}
inline int64_t data_file_descriptor_at(const DataFileHeader& h, int64_t var) {
  return h.var_offset + var * data_file_descriptor_bytes(h);
}

// One descriptor: written with its type text and name cut or filled out with
// blanks to their widths (descriptor_head - 4 and name_width, the first at
// least 0).
struct DataFileDescriptor {
  int position = 0;
  int length = 0;
  std::string_view type;
  std::string_view name;
};
inline void data_file_descriptor_encode(const DataFileDescriptor& d, const DataFileHeader& h,
                                        void* out) {
  auto* p = static_cast<uint8_t*>(out);
  le_put16(p + data_file_at::FIELD_POSITION, d.position);
  le_put16(p + data_file_at::FIELD_LENGTH, d.length);
  const auto put_text = [](uint8_t* to, std::string_view text, int width) {
    const size_t n = width < 0 ? 0 : size_t(width);
    std::memset(to, ' ', n);
    std::memcpy(to, text.data(), text.size() < n ? text.size() : n);
  };
  put_text(p + data_file_at::TYPE_TEXT, d.type, h.descriptor_head - int(data_file_at::TYPE_TEXT));
  put_text(p + h.descriptor_head, d.name, h.name_width);
}

// The storage types: the bytes a numeric type needs ('1', '2', '4', '8'; 'S'
// a text of any length, 1 at least), and how each marks a missing value: 255
// (type 1), 32767 (type 2), a single whose last byte is 255 or that is above
// 1e37 (type 4), a double whose last bytes are 255 and 224 or more (type 8).
// A missing value of type 4 or 8 is written as bytes of 255.
inline int data_file_storage_width(char type) {
  switch (type) {
    case '1': return 1;
    case '2': return 2;
    case '4': return 4;
    case '8': return 8;
    default: return 1;
  }
}
inline constexpr uint8_t DATA_FILE_MISSING_1 = 255;
inline constexpr int16_t DATA_FILE_MISSING_2 = 32767;
inline constexpr uint8_t DATA_FILE_MISSING_BYTE = 255;
inline constexpr double DATA_FILE_SINGLE_LIMIT = 1e37;
inline bool data_file_single_missing(const uint8_t* p, float value) {
  return p[3] == 255 || double(value) > DATA_FILE_SINGLE_LIMIT;
}
inline bool data_file_double_missing(const uint8_t* p) { return p[7] == 255 && p[6] >= 224; }

// The limits of a data file, which every writer checks: the variables (their
// count is 16 bits), the bytes of a field (a text of 1 to 255; a reader's
// buffer for one holds DATA_FILE_MAX_FIELD + 1 with its NUL), of a record,
// the text lines and their width, and the file's bytes (offsets are 32 bits).
inline constexpr int DATA_FILE_MAX_VARIABLES = 32767;
inline constexpr int DATA_FILE_MAX_FIELD = 255;
inline constexpr int DATA_FILE_MAX_RECORD = 32767;
inline constexpr int DATA_FILE_MAX_TEXT_LINES = 32767;
inline constexpr int DATA_FILE_MAX_TEXT_WIDTH = 32767;
inline constexpr int64_t DATA_FILE_MAX_BYTES = INT32_MAX;
