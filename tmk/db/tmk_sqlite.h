// tmk_sqlite.h - SQLite database files as an import source and as an
// export's target (what tmk_database.h says of both).  This file set is the
// only part of tmk that knows libsqlite3.
//
// SQLite types its values, not its columns, so a source is read once ahead
// of the import to learn each column's kind: a column of integers and reals
// (and NULLs) is a number, one that holds a text a text (its numbers as
// SQLite writes them; the import takes it as numbers when all its texts read
// as numbers, numbers_in_text of tmk_source.h), a column declared BOOL or BOOLEAN of 0 and 1 a
// number; one declared with DATE or TIME in its type whose texts are all ISO
// dates or times (DATETIME and TIMESTAMP: dates with a time) a date or time.
// A BLOB is refused.  The file is read in one read transaction, so every
// pass sees the same rows.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "toolkit/tool.h"
#include "tmk/db/tmk_database.h"
#include "tmk/import/tmk_source.h"

// The table or query of the database file as an import source; a failure
// (TOOL_BAD_INPUT, SQLite's message) when the file cannot be opened, the
// query fails or a column cannot be imported.
ToolResult tmk_sqlite_source(const std::string& file, const TmkDbSelect& select, TmkSource* source);

// Writes rows observations of the columns as a new table of the database
// file (made when it does not exist) in one transaction; fill gives the
// cells of one observation (obs from 0).  Nothing is left behind when it
// fails: no table, and no file that was not there before.  Status 1 when
// the table exists (and --replace was not given), 2 when the database fails.
ToolResult tmk_sqlite_export(
    const std::string& file, const TmkDbTarget& target,
    const std::vector<TmkForeignColumn>& columns, int64_t rows,
    const std::function<void(int64_t obs, std::vector<TmkForeignCell>*)>& fill);
