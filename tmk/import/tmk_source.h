// tmk_source.h - where an import's observations come from: the one interface
// through which every source of "tmk import" hands over its variables and
// values, so that a new source plugs in beside the others.
//
// A source is read from its start each time its read is called (an import
// reads twice: first to learn what the values need, then to write them), and
// hands over the variables as the source describes them (with the neutral
// missing and value-label records of tmk_meta.h), then one value at a time,
// so that a source of any length streams through in fixed memory.  Texts are
// UTF-8 on both sides of this interface.
//
// The sources: other statistics programs' files through ReadStat
// (tmk_readstat_source, tmk_readstat.h), SQLite databases (tmk_sqlite.h), PostgreSQL servers (tmk_postgres.h) and
// workbooks (tmk_book.h);
// tmk_import_source (tmk_foreign.h) makes a data file of any of them.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "tmk/import/tmk_meta.h"

struct TmkForeignVariable {
  std::string name;
  bool is_text = false;
  std::string label;
  std::string format;               // the source's display format, "" if none
  std::vector<TmkMissing> missing;  // declared missing values and ranges
  std::string label_set;            // the name of its value labels, "" if none
  // A text variable whose texts may be numbers stored as text (a database's
  // text column): when every one reads as a number (blanks and "NA" being
  // missing), the import takes it as numbers, as a CSV column is.
  bool numbers_in_text = false;
};

struct TmkForeignValue {
  enum class Kind { number, text, missing } kind = Kind::missing;
  double number = 0;
  std::string_view text;  // valid during the call only
  // number: the source's own text of it when the double is only the nearest
  // to it (a whole number beyond 2^53, a decimal of more digits than a double
  // holds), so that the import can say so; "" when the double is the value
  // (valid during the call only).
  std::string_view exact;
  char tag = 0;           // missing: the special code's letter (.a to .z, SAS ._), else 0
  bool declared = false;  // missing: a value the variable declares missing
};

// What a source hands over.  variable is called once per variable, in
// order, before any value; value_label for each labelled value of a set;
// value for each value, observation by observation (obs from 0); progress
// now and then with the share of the source read.  A handler that returns
// false stops the reading.
struct TmkForeignSink {
  std::function<bool(const TmkForeignVariable&)> variable;
  std::function<void(const std::string& set, const TmkValueLabel&)> value_label;
  std::function<bool(int64_t obs, int var, const TmkForeignValue&)> value;
  std::function<void(double share)> progress;
};

struct TmkForeignResult {
  int64_t declared_rows = -1;  // the count of observations the source's header gives, or -1
  int64_t rows = 0;            // the observations delivered
  bool stopped = false;        // a handler asked to stop
  std::string damage;          // what went wrong, or "" when it read cleanly
  bool unsupported = false;    // damage tells of a sound file in a layout the reader lacks
  std::vector<std::string> notes;  // what the source says of its values (the import shows it)
};

// One source.  read hands the whole source to the sink, from its start;
// what it says in damage is shown after damaged ("the Stata file is damaged:
// ", or "" where the source's own message says it all, as a server's does).
// lines are text lines the data file keeps about the source (where it came
// from), already free of secrets.
struct TmkSource {
  std::string name;     // "SPSS system file", "SQLite database", ...
  std::string damaged;  // the words ahead of a damage
  int64_t bytes = -1;   // its size when known (a progress line is shown above 10 MB)
  std::vector<std::string> lines;
  std::function<TmkForeignResult(const TmkForeignSink&)> read;
};

// What an import says of a variable whose numbers the source gave with more
// digits than a double holds (a whole number beyond 2^53, a long decimal),
// stored as the nearest double: "NAME: N values with more digits than a
// double holds stored as the nearest double (the first: WHERE, TEXT as X)",
// where names the first (as "observation 3" or "row 4").
std::string tmk_rounded_note(const std::string& name, int64_t count, const std::string& where,
                             std::string_view text, double x);

// What an export writes (to another program's file, or a database's table):
// a column as the file or table written shall describe it, and one cell.
struct TmkForeignColumn {
  std::string name;
  std::string short_name;  // for a portable file, whose names hold 8 characters
  bool is_text = false;
  int width = 8;  // the text width of a text column
  char type = 0;  // the data file's storage type ('1', '2', '4', '8', 'S'), 0 if unknown
  std::string label;
  std::string format;
  std::vector<TmkValueLabel> labels;
};
struct TmkForeignCell {
  bool missing = true;
  double number = 0;
  std::string text;
};
