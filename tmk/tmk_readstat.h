// tmk_readstat.h - other statistics programs' data files, read and written
// through the ReadStat library: SPSS (.sav, .zsav, .por), Stata (.dta) and
// SAS (.sas7bdat, .xpt).
//
// This file set is the only part of tmk that knows the library.  The rest
// reads a file as one import source and writes one from the columns and
// cells of an export (both in tmk_source.h).  Texts are UTF-8 on both sides of this interface.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "tmk/tmk_meta.h"
#include "tmk/tmk_source.h"

enum class TmkForeignKind { none, sav, por, dta, sas7bdat, xport };

// The kind of the file at path as its first bytes show it; none when they
// match no kind (or the file cannot be read).
TmkForeignKind tmk_foreign_sniff(const std::string& path);
// The kind that path's extension names (.sav and .zsav, .por, .dta,
// .sas7bdat, .xpt, in any case); none for any other.
TmkForeignKind tmk_foreign_by_extension(const std::string& path);
// "SPSS system file", "SPSS portable file", "Stata file", ...
const char* tmk_foreign_kind_name(TmkForeignKind kind);

TmkForeignResult tmk_foreign_read(const std::string& path, TmkForeignKind kind,
                                  const TmkForeignSink& sink);
// The file at path as an import source.
TmkSource tmk_readstat_source(const std::string& path, TmkForeignKind kind);

// Writes rows observations of the columns as a file of kind (not sas7bdat)
// at path, through a temporary file beside it; fill gives the cells of one
// observation (obs from 0).  Returns "" or why the file was not written.
std::string tmk_foreign_write(const std::string& path, TmkForeignKind kind,
                              const std::vector<TmkForeignColumn>& columns, int64_t rows,
                              const std::function<void(int64_t obs, std::vector<TmkForeignCell>*)>& fill);
