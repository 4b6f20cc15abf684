// tmk_readstat.h - other statistics programs' data files, read and written
// through the ReadStat library: SPSS (.sav, .zsav, .por), Stata (.dta) and
// SAS (.sas7bdat, .xpt).
//
// This file set is the only part of tmk that knows the library.  The rest
// sees the records below: the variables as the source describes them (with
// the neutral missing and value-label records of tmk_meta.h) and one value
// at a time, so that a file of any length streams through in fixed memory.
// Texts are UTF-8 on both sides of this interface.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "tmk/tmk_meta.h"

enum class TmkForeignKind { none, sav, por, dta, sas7bdat, xport };

// The kind of the file at path as its first bytes show it; none when they
// match no kind (or the file cannot be read).
TmkForeignKind tmk_foreign_sniff(const std::string& path);
// The kind that path's extension names (.sav and .zsav, .por, .dta,
// .sas7bdat, .xpt, in any case); none for any other.
TmkForeignKind tmk_foreign_by_extension(const std::string& path);
// "SPSS system file", "SPSS portable file", "Stata file", ...
const char* tmk_foreign_kind_name(TmkForeignKind kind);

struct TmkForeignVariable {
  std::string name;
  bool is_text = false;
  std::string label;
  std::string format;               // the source's display format, "" if none
  std::vector<TmkMissing> missing;  // declared missing values and ranges
  std::string label_set;            // the name of its value labels, "" if none
};

struct TmkForeignValue {
  enum class Kind { number, text, missing } kind = Kind::missing;
  double number = 0;
  std::string_view text;  // valid during the call only
  char tag = 0;           // missing: the special code's letter (.a to .z, SAS ._), else 0
  bool declared = false;  // missing: a value the variable declares missing
};

// What the reader hands over.  variable is called once per variable, in
// order, before any value; value_label for each labelled value of a set;
// value for each value, observation by observation (obs from 0); progress
// now and then with the share of the file read.  A handler that returns
// false stops the reading.
struct TmkForeignSink {
  std::function<bool(const TmkForeignVariable&)> variable;
  std::function<void(const std::string& set, const TmkValueLabel&)> value_label;
  std::function<bool(int64_t obs, int var, const TmkForeignValue&)> value;
  std::function<void(double share)> progress;
};

struct TmkForeignResult {
  int64_t declared_rows = -1;  // the count of observations the file's header gives, or -1
  int64_t rows = 0;            // the observations delivered
  bool stopped = false;        // a handler asked to stop
  std::string damage;          // what is wrong with the file, or "" when it read cleanly
};
TmkForeignResult tmk_foreign_read(const std::string& path, TmkForeignKind kind,
                                  const TmkForeignSink& sink);

// Writing.  A column as the written file shall describe it.
struct TmkForeignColumn {
  std::string name;
  std::string short_name;  // for a portable file, whose names hold 8 characters
  bool is_text = false;
  int width = 8;  // the text width of a text column
  std::string label;
  std::string format;
  std::vector<TmkValueLabel> labels;
};
struct TmkForeignCell {
  bool missing = true;
  double number = 0;
  std::string text;
};
// Writes rows observations of the columns as a file of kind (not sas7bdat)
// at path, through a temporary file beside it; fill gives the cells of one
// observation (obs from 0).  Returns "" or why the file was not written.
std::string tmk_foreign_write(const std::string& path, TmkForeignKind kind,
                              const std::vector<TmkForeignColumn>& columns, int64_t rows,
                              const std::function<void(int64_t obs, std::vector<TmkForeignCell>*)>& fill);
