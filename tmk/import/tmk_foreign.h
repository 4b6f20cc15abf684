// tmk_foreign.h - data files made from an import source (tmk_source.h):
// other programs' files (the formats of tmk_readstat.h), databases and
// workbooks.  The chief header of tmk/import/, the import plan's room: the
// source interface (tmk_source.h), this plan, the code chooser of --codes
// (tmk_codes.h), names (tmk_names.h), the text lines (tmk_meta.h), the class
// specifications (tmk_classes.h), scratch files (tmk_scratch.h), and for now
// the data-file writer and the CSV record engine (tmk_write.h).
//
// An import reads the source twice: the first pass learns the variables,
// their value labels and what their values need (the longest text, the
// narrowest exact storage type); the second writes the records.  Memory
// does not grow with the number of observations.  What the source says
// beyond names and values is kept in the data file's text lines
// (tmk_meta.h).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tmk/import/tmk_codes.h"
#include "toolkit/tool.h"
#include "tmk/import/tmk_source.h"

struct TmkImportOptions {
  std::vector<std::string> types;  // "NAME=T", NAME the short or the source's name
  bool narrow = false;             // numbers in the narrowest type that holds them
  bool progress = false;           // a progress line on standard error
  // Text variables stored as codes 1, 2, ... of their texts (in codes_order),
  // the texts kept as value labels: every one, or those named (the source's
  // name or the short one).
  bool codes_all = false;
  std::vector<std::string> codes;
  TmkCodesOrder codes_order = TmkCodesOrder::natural;
};

// status 0 written; 1 refused (a value, an option); 2 the source is damaged
// or failed.  notes: what the import reports (the name map, cut texts).
using TmkImportOutcome = ToolResult;

TmkImportOutcome tmk_import_source(const TmkSource& source, const std::string& datafile,
                                   const TmkImportOptions& options);

// The name map as import and info print it: one line per variable whose
// name was shortened or that has a label.
std::vector<std::string> tmk_name_map_lines(const TmkFileMeta& meta);
