// record.h - a pass over the records of a data file, field by field.
//
// A pass that reads several fields of each observation takes the
// observation's record once (data_record) and decodes the fields it needs
// from it, where data_load would find and check the field for every value.
// Pays in bench/run's every run: the TAB pass reads two or three fields of
// each of millions of observations.  Data files, matrix files and
// edit-field lists have records (a matrix file's row: its label and its
// values; a list's row: its values as doubles); for edit-field tables
// data_record gives nullptr and values are loaded one by one.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "data/data_file_format.h"
#include "data/dataset.h"

// How a field's value is stored: a data file's storage types '1', '2', '4',
// '8' and 'S' (any other type of a data file is FIELD_NO_NUMBER: no numeric
// value), and the two fields of a matrix file's row.
inline constexpr char FIELD_NO_NUMBER = '?';
inline constexpr char FIELD_MATRIX_VALUE = 'd';  // the double as it is stored (a list's too)
inline constexpr char FIELD_MATRIX_LABEL = 'l';  // the row label: its decimal prefix

// Where a variable's value lies in each record, and how it is stored.
struct DataField {
  int position;
  int length;
  char type;  // '1', '2', '4', '8', 'S' or one of the FIELD_ types above
};

// The record of observation obs of a data file, a matrix file or a list
// (valid until the next load of the data set), nullptr for edit-field tables.
const uint8_t* data_record(DATA_SET* ds, int32_t obs);
// Up to count records (count >= 1) from observation obs on, one after
// another from the pointer given, valid as data_record's; *got is how many
// (at least 1).  A data file notes them as count data_record calls in a row
// would note them.  nullptr for the other kinds (*got is then 1).
const uint8_t* data_records(DATA_SET* ds, int32_t obs, int32_t count, int32_t* got);
// Whether the data set gives records: a data file, a matrix file whose
// rows fit its window, or a list.
bool data_has_records(const DATA_SET* ds);
// The length of the data set's records, 0 for a kind without records.
int32_t data_record_length(const DATA_SET* ds);
// A reader of the records of a data file or a matrix file through a stream
// of its own, for a pass that reads ranges of records in threads of its own
// (the data set's stream and position cache serve one thread).  Records are
// read as data_records gives them (bytes past the end of the file as 255),
// up to DATA_RECORD_READER_BYTES at a time, and are not noted as transfers of
// the data set.
inline constexpr int32_t DATA_RECORD_READER_BYTES = 256 * 1024;
struct DataRecordReader {
  std::FILE* stream = nullptr;
  int64_t data_offset = 0;
  int32_t record_length = 0;
  int32_t capacity = 0;  // records the buffer holds
  std::vector<uint8_t> buffer;
  const uint8_t* rows = nullptr;  // a list's rows, in memory (no stream)
};
// Opens the data set's file once more for reading (a list's rows are read
// where they lie); false when the data set has no records or the file cannot
// be opened again.
bool data_record_reader_open(const DATA_SET* ds, DataRecordReader* r);
// Up to count records (count >= 1) from observation obs on, valid until the
// next read; *got is how many (at least 1).
const uint8_t* data_record_reader_read(DataRecordReader* r, int32_t obs, int32_t count,
                                       int32_t* got);
void data_record_reader_close(DataRecordReader* r);

// The field of variable var in the records; false for a kind without
// records and for a variable outside the file.
bool data_record_field(const DATA_SET* ds, int var, DataField* field);

// Whether the case selection decides from the observation's record alone
// (or its number), through record_selection_excludes below: every
// condition's variable is a field of the record (a list of strings on a
// text field too), and there are at most RECORD_TESTS.  Also true with no
// selection.
bool case_selection_by_record();

// A selection decided from the record alone, of at most RECORD_TESTS
// conditions, is compiled by conditions_init into one test per condition in use
// (IND and CASES first, then SELECT's), each giving its bit when it holds, and
// a table that tells from the bits of the tests that hold whether the
// observation is selected (every test of IND and CASES, and all tests of one of
// SELECT's and-groups). Every test is made, a byte field's by a table of its
// 256 values, and no branch follows the outcome of one: the outcome of a
// condition on the data cannot be foreseen, and a branch foreseen wrong costs
// more than several tests. Pays in bench/run's runs ab-ind and ab-select
// (conditions on byte fields; bench/NOTES.md). The pass makes them through
// record_selection_excludes, inline.  A list of strings on a text field is
// tested by one look-up of the field's bytes in a table of the list's texts
// (record_text_test_holds), on a text of one character by the table of its
// 256 values: pays in bench/peers' string selections.
constexpr int RECORD_TESTS = 8;
struct RecordTest {
  DataField field;  // type 0: the observation number
  double low, high;
  uint8_t bit;  // this test's bit among those of the tests that hold
  // decided by by_byte: a numeric test of a byte field, a list test of one character
  bool by_bytes;
  bool on_list;  // a list of strings (the condition of slot)
  int slot;
  uint8_t by_byte[256];  // bit when the condition holds for the stored byte, else 0
};
struct RecordSelection {
  // none: no selection, or one for the slot tables (conditions.cpp owns them)
  RecordTest* tests = nullptr;
  int count = 0;
  bool selected_by_bits[1 << RECORD_TESTS] = {};  // by the bits of the tests that hold
};
extern RecordSelection record_selection;
// A numeric test that is not a byte field's, and a list test on a text of
// more than one character (conditions.cpp).
bool record_number_test_holds(const RecordTest& t, int32_t obs, const uint8_t* record);
bool record_text_test_holds(const RecordTest& t, const uint8_t* record);

// Whether the selection compiled into record_selection (tests not nullptr)
// excludes observation obs, whose record is given.
inline bool record_selection_excludes(int32_t obs, const uint8_t* record) {
  unsigned held = 0;
  for (int i = 0; i < record_selection.count; ++i) {
    const RecordTest& t = record_selection.tests[i];
    const bool holds = !t.by_bytes && (t.on_list ? record_text_test_holds(t, record)
                                                 : record_number_test_holds(t, obs, record));
    held |= t.by_bytes ? t.by_byte[record[t.field.position]] : t.bit * unsigned{holds};
  }
  return !record_selection.selected_by_bits[held];
}

// A text field's numeric value: missing when all blanks, else its decimal
// conversion (data_file.cpp).
double data_text_value(const uint8_t* p, int length);
// A matrix file's row label as a number: the decimal conversion of its 8
// bytes, 0 when they hold none (matrix_file.cpp).
double data_label_value(const uint8_t* p);

// The numeric value of a field's bytes p, as data_load gives it; a field of
// no numeric storage type gives otherwise (data_load leaves its value as it
// was).  Returned, not stored, so that a pass keeps it in a register.
inline double data_field_number(const uint8_t* p, char type, int length, double otherwise) {
  switch (type) {
    case '1':
      return p[0] == DATA_FILE_MISSING_1 ? MISSING_VALUE : double(p[0]);
    case '2': {
      const int16_t v = le_get_i16(p);
      return v == DATA_FILE_MISSING_2 ? MISSING_VALUE : double(v);
    }
    case '4': {
      float f;
      std::memcpy(&f, p, 4);
      return data_file_single_missing(p, f) ? MISSING_VALUE : double(f);
    }
    case '8': {
      if (data_file_double_missing(p)) return MISSING_VALUE;
      double d;
      std::memcpy(&d, p, 8);
      return d;
    }
    case 'S':
      return data_text_value(p, length);
    case FIELD_MATRIX_VALUE: {
      double d;
      std::memcpy(&d, p, 8);
      return d;
    }
    case FIELD_MATRIX_LABEL: return data_label_value(p);
    default:
      return otherwise;
  }
}

// The numeric value of a field in a record from data_record.
inline double data_field_value(const DataField& field, const uint8_t* record, double otherwise) {
  return data_field_number(record + field.position, field.type, field.length, otherwise);
}
