// tmk_readstat.h - other statistics programs' data files, read and written
// through the ReadStat library: SPSS (.sav, .zsav, .por), Stata (.dta) and
// SAS (.sas7bdat, .xpt).
//
// This room is the only part of tmk that knows the library, one file per
// job: readstat_kinds.cpp (the kinds, told by first bytes or extension),
// readstat_damage.cpp (what a file's raw layout shows of its being cut
// off), readstat_source.cpp (the reading), readstat_target.cpp (the writing,
// a portable file's lines laid out again) and readstat_read_back.cpp (a
// file written, read back and checked); readstat_parts.h is what they share.
// The rest reads a file as one import source and writes one from the
// columns and cells of an export (both in tmk_source.h).  Texts are UTF-8 on
// both sides of this interface.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/tool.h"
#include "tmk/import/tmk_meta.h"
#include "tmk/import/tmk_source.h"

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

// The versions written: Stata 114 to 119 (118 unless asked; 114 to 117 hold
// texts in Latin-1, the later ones in UTF-8), SAS transport 5 or 8 (8 unless
// asked; 5 holds names of 8 characters).  0 asks for the default.
constexpr int TMK_DTA_VERSION_MIN = 114, TMK_DTA_VERSION_MAX = 119, TMK_DTA_VERSION = 118;
constexpr int TMK_XPORT_VERSION = 8, TMK_XPORT_OLD_VERSION = 5;
// Done when version (0 or a number) can be written for kind, else
// TOOL_BAD_INPUT and why not.
ToolResult tmk_foreign_version_check(TmkForeignKind kind, int version);

// Writes rows observations of the columns as a file of kind (not sas7bdat)
// and version (0: the default) at path; fill gives the cells of one
// observation (obs from 0), and may be called more than once for it.  A text
// column is as wide as its longest text in the bytes the file holds (UTF-8,
// or Latin-1 where the file's texts are); the file is read back before it
// replaces path, so a value that it does not give back as it was (1e300 in a
// transport file) is refused, naming the variable, the observation and the
// value, and nothing is written; with unholdable missing such a number
// (one the library refuses, or one that reads back changed) is written as
// the kind's missing value instead, and notes gets a line per variable that
// says how many and the first.  A failure says why the file was not written
// (TOOL_BAD_INPUT for a kind, version or size that cannot be written);
// notes (may be null) gets what was left out (value labels the kind cannot
// hold) or written as missing, one line each.
enum class TmkUnholdable { refuse, missing };
ToolResult tmk_foreign_write(
    const std::string& path, TmkForeignKind kind, const std::vector<TmkForeignColumn>& columns,
    int64_t rows, const std::function<void(int64_t obs, std::vector<TmkForeignCell>*)>& fill,
    int version = 0, std::vector<std::string>* notes = nullptr,
    TmkUnholdable unholdable = TmkUnholdable::refuse);
