// tmk_csv_source.h - a CSV file as an import source (tmk_source.h), so that
// whatever takes a source (tmk_import_source, tmk_foreign.h) takes CSV too.
//
// The first record holds the names (its separator, decimal mark and row
// names as options.dialect says).  A cell that is empty, blanks only or
// one of the missing texts is a missing value; a column whose other cells
// are all numbers (csv_number) is numeric, any other a text column.  Texts
// reach the sink in UTF-8: as they are when options.from_utf8, else each
// byte taken as Latin-1.  A fault of the CSV (a record of the wrong length,
// an unclosed quote, a record beyond CsvLimits) is the read's damage, which
// names the line or row.  "tmk import" of a CSV file keeps its own readers
// (tmk_write.h), which also choose text widths, codes and the stored types.
#pragma once
#include <string>

#include "tmk/import/tmk_source.h"
#include "tmk/import/tmk_write.h"

TmkSource tmk_csv_source(const std::string& path, const TmkCsvOptions& options);
