// readstat_parts.h - what the files of the ReadStat file set share among
// themselves (tmk_readstat.h is what they offer the rest of tmk): the kinds'
// names in messages, the damage that a file's raw layout shows, and the
// reading back of a file written.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tmk/readstat/tmk_readstat.h"

// s in lower case (ASCII).
std::string tmk_readstat_lower(std::string s);
// The kind's name with its article, as messages say it: "an SPSS portable file".
std::string tmk_readstat_a_kind(TmkForeignKind kind);

// Whether a portable file is whole: its data end with the "Z" that ends
// every portable file, padded to its line.  (readstat_damage.cpp)
bool tmk_readstat_whole_portable(const std::string& path);
// What the end (or the raw layout) of a file shows of its being cut off,
// where its kind shows it (the library reads a cut-off transport file, or a
// Stata file cut in its value labels, as a shorter one): "" or the damage.
// (readstat_damage.cpp)
std::string tmk_readstat_cut_off(const std::string& path, TmkForeignKind kind);

// A reading of a source (TmkSource's read).
using TmkReading = std::function<TmkForeignResult(const TmkForeignSink&)>;
// read, read once: the first call reads through read and keeps what it
// gives (the values in a scratch file that no name finds, freed when the
// reading is); a later call, after a first one that ended cleanly, gives
// the same from there, in the same order, without reading the file again.
// (readstat_spool.cpp)
TmkReading tmk_readstat_read_once(TmkReading read);

// The cells of one observation (obs from 0), as an export gives them.
using TmkCellFill = std::function<void(int64_t obs, std::vector<TmkForeignCell>*)>;
// Per column, the observations (ascending) whose numbers the file cannot
// hold, which are written as missing (TmkUnholdable::missing).
using TmkUnheld = std::vector<std::vector<int64_t>>;
// "variable NAME, observation N" (obs from 0), as the messages name a cell.
std::string tmk_readstat_where(const TmkForeignColumn& c, int64_t obs);
// The file at path read back: "" when every value is the one fill gives
// (texts without trailing blanks; a number equal, missing where missing),
// else the first one that is not.  With unheld given, a number that reads
// back changed is put there instead.  (readstat_read_back.cpp)
std::string tmk_readstat_read_back(const std::string& path, TmkForeignKind kind,
                                   const std::vector<TmkForeignColumn>& columns, int64_t rows,
                                   const TmkCellFill& fill, TmkUnheld* unheld);
