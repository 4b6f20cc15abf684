// tmk_database.h - what tmk's two databases share (SQLite, tmk_sqlite.h, and
// PostgreSQL, tmk_postgres.h): how a database is named on the command line,
// what is read from it or written to it, how its columns' types become a
// data file's numbers and texts, and the table of value labels that an
// export writes beside its table.  No database library is known here.
//
// Import: integers, reals and decimals become numbers (a number no double
// holds, as a bigint beyond 2^53, with its own digits in the value's exact,
// so that the import says so; an infinite one is refused); booleans 0 and 1;
// texts texts; NULL the missing value; dates and times numbers, with a FORMAT
// line saying what they count (TMK_DATE_FORMAT, ...).  Export: one table of
// the observations, numbers as the data file stores them (whole numbers of
// types 1 and 2 as integers, the others as double precision), texts as
// text, missing values as NULL; value labels in the table NAME_labels
// (TMK_LABELS_SUFFIX) with the columns variable, value and label, which an
// import of the table NAME reads back.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tmk/import/tmk_source.h"

// The names of a database on the command line: "sqlite:FILE" and a
// PostgreSQL connection URI ("postgresql://..." or "postgres://...").
inline constexpr std::string_view TMK_SQLITE_PREFIX = "sqlite:";
bool tmk_names_sqlite(const std::string& where);
bool tmk_names_postgres(const std::string& where);
// Whether where is a URL of another scheme ("mysql://...": a letter, then
// letters, digits, "+", "-" or ".", then "://").
bool tmk_names_url(const std::string& where);

// The user information of a URL of any scheme ("scheme://user:password@
// host..."), where it ends (the last "@" before the first "/" after "://"),
// and the password in it (after its first ":"); npos, npos when there is
// none.  tmk_url_shown: the text without that password ("user@host..."),
// as every message and text line shows a URL.
struct TmkUrlPassword {
  size_t begin = std::string::npos, end = std::string::npos;  // [begin, end), ":" and "@" outside
};
TmkUrlPassword tmk_url_password(const std::string& text);
std::string tmk_url_shown(const std::string& text);
// A URL's text with %XX decoded as libpq decodes a URI's parts.
std::string tmk_url_decoded(std::string_view text);

// What an import reads: a table (a name, quoted as an identifier by the
// library) or a query (the user's own SELECT, run as given in a read-only
// transaction).
struct TmkDbSelect {
  std::string table;
  std::string query;
};
// What an export writes: a new table (an existing one is replaced only when
// replace is on).
struct TmkDbTarget {
  std::string table;
  bool replace = false;
};

inline constexpr std::string_view TMK_LABELS_SUFFIX = "_labels";
// Whether any column has value labels (an export then writes NAME_labels).
bool tmk_db_labelled(const std::vector<TmkForeignColumn>& columns);
// Why an export with value labels is refused when a table of the user's
// (not a labels table of tmk's, which has the text columns variable, value
// and label and no other) holds the name labels: that table is never
// dropped, and an export without value labels leaves it alone.
std::string tmk_db_labels_taken(const std::string& labels, const std::string& table);

// The kinds of column an import takes; any other type is refused.
enum class TmkDbKind { number, boolean, text, date, time, timestamp, timestamptz };

// What a date or a time counts, as its FORMAT line says.
inline constexpr std::string_view TMK_DATE_FORMAT = "days since 1970-01-01";
inline constexpr std::string_view TMK_TIME_FORMAT = "seconds since midnight";
inline constexpr std::string_view TMK_TIMESTAMP_FORMAT = "seconds since 1970-01-01 00:00:00";
inline constexpr std::string_view TMK_TIMESTAMPTZ_FORMAT = "seconds since 1970-01-01 00:00:00 UTC";
// The FORMAT of a kind ("" for numbers, booleans and texts).
std::string_view tmk_db_format(TmkDbKind kind);

// A value's text as the database writes it (PostgreSQL's text output with
// DateStyle ISO and TimeZone UTC; SQLite's ISO texts) into v: false when
// it is not one of kind (v then unchanged).  NaN is the missing value.
// Dates are "Y-MM-DD" (a year of any length, " BC" after it for years
// before 1), times "HH:MM:SS[.fraction]", timestamps a date, a blank or "T",
// a time, and an offset ("Z", "+HH", "+HH:MM") that is taken off.
bool tmk_db_value(TmkDbKind kind, std::string_view text, TmkForeignValue* v);

// The variable a column of this name and kind imports as (a text one's texts
// may be numbers stored as text: numbers_in_text).
TmkForeignVariable tmk_db_variable(const std::string& name, TmkDbKind kind);

// The value label that a row of a labels table gives a variable (its key a
// number unless the variable is a text).
TmkValueLabel tmk_db_label(bool is_text, const std::string& value, const std::string& label);
// A value label's key as the labels table keeps it.
std::string tmk_db_label_key(const TmkValueLabel& label);

// The column names an export creates: the columns' names, made unique
// (compared without regard to case, as SQLite compares them) by "_2", ....
std::vector<std::string> tmk_db_column_names(const std::vector<TmkForeignColumn>& columns);
// Whether a column is exported as integers (types 1 and 2 hold whole numbers).
bool tmk_db_integer_column(const TmkForeignColumn& column);
// A number as an export writes it: the shortest text that reads back the same.
std::string tmk_db_number_text(double x);

// A database's message on one line: its lines joined by "; ", runs of blanks
// as one.
std::string tmk_db_message(std::string_view text);
