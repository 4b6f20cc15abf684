// tmk_sqlite.cpp - SQLite files as import sources and export targets (see
// tmk_sqlite.h).  Every table and column name goes into SQL text through
// SQLite's own identifier quoting ("%w" of sqlite3_mprintf); every value
// travels as a bound parameter.
#include "tmk/db/tmk_sqlite.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "toolkit/replace_file.h"
#include "tmk/import/tmk_scratch.h"

namespace {

struct DbClose {
  void operator()(sqlite3* db) const { sqlite3_close(db); }
};
struct StatementEnd {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
struct SqlFree {
  void operator()(char* p) const { sqlite3_free(p); }
};
using Db = std::unique_ptr<sqlite3, DbClose>;
using Statement = std::unique_ptr<sqlite3_stmt, StatementEnd>;

// format (one "%w") with name quoted inside it as an identifier.
std::string with_identifier(const char* format, const std::string& name) {
  std::unique_ptr<char, SqlFree> sql(sqlite3_mprintf(format, name.c_str()));
  return sql ? std::string(sql.get()) : std::string();
}

std::string message_of(sqlite3* db) {
  return tmk_db_message(db ? sqlite3_errmsg(db) : "out of memory");
}

bool prepare(sqlite3* db, const std::string& sql, Statement* statement,
             std::string* rest = nullptr) {
  sqlite3_stmt* s = nullptr;
  const char* tail = nullptr;
  const int rc = sqlite3_prepare_v2(db, sql.c_str(), int(sql.size()), &s, &tail);
  statement->reset(s);
  if (rest) *rest = tail ? std::string(tail) : std::string();
  return rc == SQLITE_OK && s;
}

bool run(sqlite3* db, const char* sql) {
  return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

std::string column_text(sqlite3_stmt* s, int k) {
  const unsigned char* text = sqlite3_column_text(s, k);
  return text ? std::string(reinterpret_cast<const char*>(text), size_t(sqlite3_column_bytes(s, k)))
              : std::string();
}

std::string upper(const char* text) {
  std::string s = text ? text : "";
  for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// The kind a column's declared type asks for: a date or time, a boolean, or
// a number (none of them).
TmkDbKind declared_kind(const char* declared) {
  const std::string d = upper(declared);
  if (d.find("DATETIME") != std::string::npos || d.find("TIMESTAMP") != std::string::npos)
    return TmkDbKind::timestamp;
  if (d.find("DATE") != std::string::npos) return TmkDbKind::date;
  if (d.find("TIME") != std::string::npos) return TmkDbKind::time;
  if (d.find("BOOL") != std::string::npos) return TmkDbKind::boolean;
  return TmkDbKind::number;
}

bool is_time(TmkDbKind kind) {
  return kind == TmkDbKind::date || kind == TmkDbKind::time || kind == TmkDbKind::timestamp;
}

struct Label {
  std::string variable, value, label;
};

// An open source: the file in its read transaction, the statement of the
// rows and what the scan learnt.
struct SqliteSource {
  Db db;
  Statement rows;
  std::vector<std::string> names;
  std::vector<TmkDbKind> kinds;
  int64_t count = 0;
  std::vector<Label> labels;
};

// One pass over the rows: each column's kind; "" or why one cannot be imported.
std::string scan(SqliteSource* src) {
  sqlite3_stmt* s = src->rows.get();
  const int n = sqlite3_column_count(s);
  struct Seen {
    TmkDbKind declared;
    bool text = false, number = false, blob = false, times = true;
  };
  std::vector<Seen> seen;
  for (int k = 0; k < n; ++k) {
    src->names.push_back(sqlite3_column_name(s, k) ? sqlite3_column_name(s, k) : "");
    seen.push_back({declared_kind(sqlite3_column_decltype(s, k))});
  }
  int rc = SQLITE_ROW;
  while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
    ++src->count;
    for (int k = 0; k < n; ++k) {
      Seen& c = seen[size_t(k)];
      switch (sqlite3_column_type(s, k)) {
        case SQLITE_NULL: break;
        case SQLITE_BLOB: c.blob = true; break;
        case SQLITE_TEXT: {
          c.text = true;
          TmkForeignValue v;
          if (c.times && is_time(c.declared))
            c.times = tmk_db_value(c.declared, column_text(s, k), &v);
          break;
        }
        default: c.number = true; break;
      }
    }
  }
  if (rc != SQLITE_DONE) return message_of(src->db.get());
  sqlite3_reset(s);
  for (int k = 0; k < n; ++k) {
    const Seen& c = seen[size_t(k)];
    if (c.blob)
      return "column " + src->names[size_t(k)] +
             " holds BLOB values, which tmk cannot import (leave it out, or cast it in --query)";
    if (is_time(c.declared) && c.times && !c.number) src->kinds.push_back(c.declared);
    else if (c.text) src->kinds.push_back(TmkDbKind::text);
    else src->kinds.push_back(TmkDbKind::number);
  }
  return "";
}

// The rows of the table's labels table NAME_labels, when there is one of
// the columns variable, value and label.
void read_labels(SqliteSource* src, const std::string& table) {
  Statement s;
  const std::string labels = table + std::string(TMK_LABELS_SUFFIX);
  if (!prepare(src->db.get(), with_identifier("SELECT variable, value, label FROM \"%w\"", labels),
               &s))
    return;
  while (sqlite3_step(s.get()) == SQLITE_ROW)
    src->labels.push_back(
        {column_text(s.get(), 0), column_text(s.get(), 1), column_text(s.get(), 2)});
}

// The number of column k; an integer that no double holds (beyond 2^53)
// with its own digits in *exact.
void number_of(sqlite3_stmt* s, int k, std::string* exact, TmkForeignValue* v) {
  v->kind = TmkForeignValue::Kind::number;
  v->number = sqlite3_column_double(s, k);
  if (sqlite3_column_type(s, k) != SQLITE_INTEGER) return;
  const sqlite3_int64 n = sqlite3_column_int64(s, k);
  // 2^63 is beyond every int64 (-2^63 is one); the others convert back
  if (v->number >= 0x1p63 || sqlite3_int64(v->number) != n) {
    *exact = std::to_string(n);
    v->exact = *exact;
  }
}

TmkForeignResult read_source(SqliteSource* src, const TmkForeignSink& sink) {
  TmkForeignResult result;
  result.declared_rows = src->count;
  sqlite3_stmt* s = src->rows.get();
  sqlite3_reset(s);
  const int n = int(src->kinds.size());
  for (int k = 0; k < n; ++k) {
    TmkForeignVariable v = tmk_db_variable(src->names[size_t(k)], src->kinds[size_t(k)]);
    for (const Label& l : src->labels)
      if (l.variable == v.name) v.label_set = v.name;
    if (sink.variable && !sink.variable(v)) return result.stopped = true, result;
  }
  if (sink.value_label)
    for (const Label& l : src->labels)
      for (int k = 0; k < n; ++k)
        if (l.variable == src->names[size_t(k)])
          sink.value_label(l.variable, tmk_db_label(src->kinds[size_t(k)] == TmkDbKind::text,
                                                    l.value, l.label));
  int rc = SQLITE_ROW;
  std::string text;
  for (int64_t obs = 0; (rc = sqlite3_step(s)) == SQLITE_ROW; ++obs) {
    result.rows = obs + 1;
    if (sink.progress && obs % 4096 == 0 && src->count > 0)
      sink.progress(double(obs) / double(src->count));
    for (int k = 0; k < n && sink.value; ++k) {
      TmkForeignValue v;
      const TmkDbKind kind = src->kinds[size_t(k)];
      if (sqlite3_column_type(s, k) == SQLITE_NULL) {
      } else if (kind == TmkDbKind::number) {
        number_of(s, k, &text, &v);
      } else {
        text = column_text(s, k);
        tmk_db_value(kind, text, &v);
      }
      if (!sink.value(obs, k, v)) return result.stopped = true, result;
    }
  }
  if (rc != SQLITE_DONE) result.damage = message_of(src->db.get());
  return result;
}

}  // namespace

namespace {

constexpr char SQLITE_MAGIC[] = "SQLite format 3";  // and a NUL: the header's first 16 bytes
constexpr size_t HEADER_BYTES = 100;

uint32_t big_endian(const unsigned char* at, int bytes) {
  uint32_t n = 0;
  for (int k = 0; k < bytes; ++k) n = n << 8 | at[k];
  return n;
}

// What a file that is not a regular one is, for a message.
std::string kind_of_file(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a pipe";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a file";
}

// "" when path is a regular file, or is not there (SQLite then says so, or
// an export makes it); else why it cannot be an SQLite database.  A FIFO
// would block the open, a device read as an empty database.
std::string not_a_file(const std::string& path) {
  struct stat st {
  }, link{};
  if (::stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return "";
  const bool linked = ::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode);
  return path + " is " + (linked ? "a link to " : "") + kind_of_file(st.st_mode) +
         ", not an SQLite database file";
}

// "" when the header's count of pages fits the file's size; else why the
// file is cut.  The count holds only where the header says it is valid
// (its change counter matches the version it was written by); a file in
// WAL mode with a -wal file beside it may keep pages there.  Read before
// SQLite opens the file: closing a descriptor of our own would drop its locks.
std::string cut_off(const std::string& path) {
  struct stat wal {};
  if (::stat((path + "-wal").c_str(), &wal) == 0 && wal.st_size > 0) return "";
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "";
  unsigned char head[HEADER_BYTES] = {};
  struct stat st {};
  const ssize_t got = ::fstat(fd, &st) == 0 ? ::read(fd, head, sizeof head) : -1;
  ::close(fd);
  if (got <= 0 || std::memcmp(head, SQLITE_MAGIC, size_t(std::min<ssize_t>(got, 16))) != 0)
    return "";  // empty, or no SQLite file: SQLite tells
  const std::string cut = path + " is cut off: ";
  if (got < ssize_t(HEADER_BYTES))
    return cut + "it holds " + std::to_string(got) + " bytes, less than an SQLite header";
  const uint32_t size_field = big_endian(head + 16, 2);
  const int64_t page_size = size_field == 1 ? 65536 : int64_t(size_field);
  const int64_t pages = int64_t(big_endian(head + 28, 4));
  if (big_endian(head + 24, 4) != big_endian(head + 92, 4) || page_size < 512) return "";
  if (int64_t(st.st_size) >= pages * page_size) return "";
  return cut + "it holds " + std::to_string(st.st_size) + " bytes, its header needs " +
         std::to_string(pages * page_size) + " (" + std::to_string(pages) + " pages of " +
         std::to_string(page_size) + ")";
}

// Why the name after "sqlite:" cannot be a database file: "" when it can.
std::string unusable_name(const std::string& file) {
  if (file.empty()) return "no file is named (write sqlite:FILE.db)";
  if (file == ":memory:") return "a database in memory keeps nothing; name a file";
  if (file.rfind("file:", 0) == 0)
    return "tmk takes an SQLite file by its path, not as a URI (file:...); write sqlite:./" + file +
           " for a file whose name begins with file:";
  return "";
}

// A hot journal beside the file (a change that was cut off) rolled back, as
// any writer of the file would: "" when there was none or it was rolled
// back (*note then says so); else what to do.  A read-only connection
// cannot roll it back and fails.
std::string roll_back_journal(const std::string& file, std::string* note) {
  const std::string journal = file + "-journal";
  if (::access(journal.c_str(), F_OK) != 0) return "";
  const char probe[] = "SELECT count(*) FROM sqlite_master";
  sqlite3* raw = nullptr;
  sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
  Db reader(raw);
  if (!raw || run(raw, probe) || sqlite3_extended_errcode(raw) != SQLITE_READONLY_ROLLBACK)
    return "";  // no hot journal (or another fault, which the open tells)
  reader.reset();
  raw = nullptr;
  const int rc = sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
  Db writer(raw);
  if (rc == SQLITE_OK && run(raw, probe)) {
    *note = journal + " held a change that was cut off; rolled back, as SQLite does";
    return "";
  }
  return journal +
         " holds a change that was cut off, which must be rolled back before the "
         "file can be read, and tmk cannot write the file to do so: let someone who "
         "may write it open it once (sqlite3 " +
         file + " \"PRAGMA schema_version\")";
}

// The source, or false with *why.
bool open_source(const std::string& file, const TmkDbSelect& select, TmkSource* source,
                 std::string* why, std::string* note) {
  auto src = std::make_shared<SqliteSource>();
  if (!(*why = unusable_name(file)).empty() || !(*why = not_a_file(file)).empty() ||
      !(*why = roll_back_journal(file, note)).empty() || !(*why = cut_off(file)).empty())
    return false;
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
  src->db.reset(raw);
  if (rc != SQLITE_OK) {
    *why = "cannot open " + file + ": " + message_of(raw);
    return false;
  }
  const std::string sql =
      select.table.empty() ? select.query : with_identifier("SELECT * FROM \"%w\"", select.table);
  std::string rest;
  if (!run(raw, "BEGIN") || !prepare(raw, sql, &src->rows, &rest)) {
    *why = message_of(raw);
    return false;
  }
  if (rest.find_first_not_of(" \t\r\n;") != std::string::npos) {
    *why = "the query holds more than one statement";
    return false;
  }
  if (!sqlite3_stmt_readonly(src->rows.get())) {
    *why = "the query would change the database; tmk import reads with SELECT only";
    return false;
  }
  *why = scan(src.get());
  if (!why->empty()) return false;
  if (!select.table.empty()) read_labels(src.get(), select.table);
  source->name = "SQLite database";
  source->damaged = "";
  struct stat st {};
  if (::stat(file.c_str(), &st) == 0) source->bytes = int64_t(st.st_size);
  source->lines = {"SOURCE " + std::string(TMK_SQLITE_PREFIX) + file,
                   select.table.empty() ? "QUERY " + select.query : "TABLE " + select.table};
  source->read = [src](const TmkForeignSink& sink) { return read_source(src.get(), sink); };
  return true;
}

}  // namespace

ToolResult tmk_sqlite_source(const std::string& file, const TmkDbSelect& select,
                             TmkSource* source) {
  std::string why, note;
  if (!open_source(file, select, source, &why, &note))
    return tool_failure(TOOL_BAD_INPUT, why);  // a database tmk cannot read from
  ToolResult opened;
  if (!note.empty()) opened.warnings.push_back(note);
  return opened;
}

namespace {

// The database's own failure: status 2 with SQLite's message.
ToolResult db_failure(sqlite3* db) { return tool_failure(TOOL_BAD_INPUT, message_of(db)); }

// What holds the name of the labels table: nothing, a labels table of
// tmk's (a table of the text columns variable, value and label, and no
// other), another table or view of the user's, or another object.
enum class LabelsTable { none, ours, users, other };

// The kind of the object named name (compared without case, as SQLite
// compares names), and its name as the database writes it; false when the
// database fails.
bool labels_table_kind(sqlite3* db, const std::string& name, LabelsTable* kind,
                       std::string* stored) {
  Statement s;
  if (!prepare(db, "SELECT type, name FROM sqlite_master WHERE name = ?1 COLLATE NOCASE", &s))
    return false;
  sqlite3_bind_text(s.get(), 1, name.data(), int(name.size()), SQLITE_STATIC);
  *kind = LabelsTable::none;
  if (sqlite3_step(s.get()) != SQLITE_ROW) return true;
  const std::string type = column_text(s.get(), 0);
  *stored = column_text(s.get(), 1);
  *kind = type == "table" || type == "view" ? LabelsTable::users : LabelsTable::other;
  if (type != "table") return true;
  Statement columns;
  if (!prepare(db, "SELECT lower(name), upper(type) FROM pragma_table_info(?1)", &columns))
    return false;
  sqlite3_bind_text(columns.get(), 1, stored->data(), int(stored->size()), SQLITE_STATIC);
  std::string seen;
  while (sqlite3_step(columns.get()) == SQLITE_ROW)
    seen += column_text(columns.get(), 0) + " " + column_text(columns.get(), 1) + ",";
  if (seen == "variable TEXT,value TEXT,label TEXT,") *kind = LabelsTable::ours;
  return true;
}

// The export's transaction begun, and the table and its labels table
// dropped where --replace allows it: an existing table without --replace
// is refused (status 1), the names compared without case as SQLite does.
// A labels table of tmk's goes with the table it belongs to; a table of the
// user's of that name is left as it is, and refused only when value labels
// are to be written there (status 1).
ToolResult begin_tables(sqlite3* db, const TmkDbTarget& target, const std::string& labels_table,
                        bool labelled) {
  if (!run(db, "BEGIN IMMEDIATE")) return db_failure(db);
  LabelsTable table = LabelsTable::none, labels = LabelsTable::none;
  std::string table_stored, labels_stored;
  if (!labels_table_kind(db, target.table, &table, &table_stored) ||
      !labels_table_kind(db, labels_table, &labels, &labels_stored))
    return db_failure(db);
  if (labelled && labels == LabelsTable::users)
    return tool_failure(TOOL_FAILED, tmk_db_labels_taken(labels_stored, target.table));
  for (const auto& [name, exists] : {std::pair{target.table, table != LabelsTable::none},
                                     std::pair{labels_table, labels == LabelsTable::ours}}) {
    if (!exists) continue;
    if (!target.replace)
      return tool_failure(TOOL_FAILED, "the table " + name + " exists (--replace replaces it)");
    if (!run(db, with_identifier("DROP TABLE \"%w\"", name).c_str())) return db_failure(db);
  }
  return {};
}

// The table made and the observations inserted, one statement bound anew
// for each (a missing cell as NULL, whole numbers as INTEGER).
ToolResult insert_rows(sqlite3* db, const TmkDbTarget& target,
                       const std::vector<TmkForeignColumn>& columns,
                       const std::vector<std::string>& names, int64_t rows,
                       const std::function<void(int64_t, std::vector<TmkForeignCell>*)>& fill) {
  std::string create = with_identifier("CREATE TABLE \"%w\" (", target.table);
  std::string insert = with_identifier("INSERT INTO \"%w\" VALUES (", target.table);
  for (size_t k = 0; k < columns.size(); ++k) {
    const char* type = columns[k].is_text                  ? " TEXT"
                       : tmk_db_integer_column(columns[k]) ? " INTEGER"
                                                           : " REAL";
    create += (k ? ", " : "") + with_identifier("\"%w\"", names[k]) + type;
    insert += k ? ", ?" : "?";
  }
  Statement s;
  if (!run(db, (create + ")").c_str()) || !prepare(db, insert + ")", &s)) return db_failure(db);
  std::vector<TmkForeignCell> cells(columns.size());
  for (int64_t obs = 0; obs < rows; ++obs) {
    for (TmkForeignCell& cell : cells) cell = TmkForeignCell{};
    fill(obs, &cells);
    for (int k = 0; k < int(columns.size()); ++k) {
      const TmkForeignCell& cell = cells[size_t(k)];
      if (cell.missing) sqlite3_bind_null(s.get(), k + 1);
      else if (columns[size_t(k)].is_text)
        sqlite3_bind_text(s.get(), k + 1, cell.text.data(), int(cell.text.size()), SQLITE_STATIC);
      else if (tmk_db_integer_column(columns[size_t(k)]))
        sqlite3_bind_int64(s.get(), k + 1, sqlite3_int64(cell.number));
      else sqlite3_bind_double(s.get(), k + 1, cell.number);
    }
    if (sqlite3_step(s.get()) != SQLITE_DONE) return db_failure(db);
    sqlite3_reset(s.get());
  }
  return {};
}

// The value labels, when any column has them, in a table of their own
// (variable, value, label).
ToolResult insert_labels(sqlite3* db, const std::string& labels_table,
                         const std::vector<TmkForeignColumn>& columns,
                         const std::vector<std::string>& names) {
  if (!tmk_db_labelled(columns)) return {};
  Statement s;
  if (!run(db, with_identifier("CREATE TABLE \"%w\" (variable TEXT, value TEXT, label TEXT)",
                               labels_table)
                   .c_str()) ||
      !prepare(db, with_identifier("INSERT INTO \"%w\" VALUES (?, ?, ?)", labels_table), &s))
    return db_failure(db);
  for (size_t k = 0; k < columns.size(); ++k)
    for (const TmkValueLabel& l : columns[k].labels) {
      if (l.tag) continue;  // a database has no special missing codes
      const std::string key = tmk_db_label_key(l);
      sqlite3_bind_text(s.get(), 1, names[k].data(), int(names[k].size()), SQLITE_STATIC);
      sqlite3_bind_text(s.get(), 2, key.data(), int(key.size()), SQLITE_STATIC);
      sqlite3_bind_text(s.get(), 3, l.label.data(), int(l.label.size()), SQLITE_STATIC);
      if (sqlite3_step(s.get()) != SQLITE_DONE) return db_failure(db);
      sqlite3_reset(s.get());
    }
  return {};
}

// The export's work in its transaction, committed when all of it was done.
ToolResult write_table(sqlite3* db, const TmkDbTarget& target,
                       const std::vector<TmkForeignColumn>& columns, int64_t rows,
                       const std::function<void(int64_t, std::vector<TmkForeignCell>*)>& fill) {
  const std::string labels_table = target.table + std::string(TMK_LABELS_SUFFIX);
  const std::vector<std::string> names = tmk_db_column_names(columns);
  ToolResult done = begin_tables(db, target, labels_table, tmk_db_labelled(columns));
  if (done.status == 0) done = insert_rows(db, target, columns, names, rows, fill);
  if (done.status == 0) done = insert_labels(db, labels_table, columns, names);
  if (done.status == 0 && !run(db, "COMMIT")) done = db_failure(db);
  return done;
}

}  // namespace

namespace {

// The export into the database file at path.
ToolResult export_into(const std::string& path, const std::string& shown, const TmkDbTarget& target,
                       const std::vector<TmkForeignColumn>& columns, int64_t rows,
                       const std::function<void(int64_t, std::vector<TmkForeignCell>*)>& fill) {
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
  Db db(raw);
  if (rc != SQLITE_OK)
    return tool_failure(TOOL_BAD_INPUT, "cannot open " + shown + ": " + message_of(raw));
  ToolResult result = write_table(raw, target, columns, rows, fill);
  if (result.status != 0) run(raw, "ROLLBACK");
  return result;
}

// A new database file: made as a scratch file beside it (noted, with its
// journal, for removal on an interrupt) and renamed to file when the export
// is done, so that neither a failure nor a signal leaves a file or a
// journal.  A file made meanwhile by someone else is not replaced.
ToolResult export_new(const std::string& file, const TmkDbTarget& target,
                      const std::vector<TmkForeignColumn>& columns, int64_t rows,
                      const std::function<void(int64_t, std::vector<TmkForeignCell>*)>& fill) {
  const size_t slash = file.rfind('/');
  const std::string dir = slash == std::string::npos ? "" : file.substr(0, slash + 1);
  TmkScratchFolder folder;  // held while the scratch file exists
  tmk_scratch_folder_lock(dir, &folder);
  std::string scratch = dir + ".tmk-export-XXXXXX";
  const int fd = temp_file_make(&scratch);
  if (fd < 0)
    return tool_failure(TOOL_FAILED,
                        "cannot create a file beside " + file + ": " + std::strerror(errno));
  const std::string journal = scratch + "-journal";
  temp_file_note(journal);
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ToolResult result;
  if (::fchmod(fd, 0666 & ~mask) != 0)
    result = tool_failure(TOOL_FAILED,
                          "cannot set the permissions of " + file + ": " + std::strerror(errno));
  ::close(fd);
  if (result.status == 0) result = export_into(scratch, file, target, columns, rows, fill);
  if (result.status == 0 &&
      ::renameat2(AT_FDCWD, scratch.c_str(), AT_FDCWD, file.c_str(), RENAME_NOREPLACE) != 0 &&
      (errno != EINVAL || ::rename(scratch.c_str(), file.c_str()) != 0))
    result = tool_failure(TOOL_FAILED, errno == EEXIST
                                           ? file +
                                                 " was made by another program meanwhile; "
                                                 "nothing was written into it"
                                           : "cannot save " + file + ": " + std::strerror(errno));
  if (result.status != 0) ::unlink(scratch.c_str());
  ::unlink(journal.c_str());
  temp_file_forget(journal);
  temp_file_forget(scratch);
  if (const std::string note = tmk_scratch_note(folder); !note.empty())
    result.notes.push_back(note);
  return result;
}

}  // namespace

ToolResult tmk_sqlite_export(
    const std::string& file, const TmkDbTarget& target,
    const std::vector<TmkForeignColumn>& columns, int64_t rows,
    const std::function<void(int64_t, std::vector<TmkForeignCell>*)>& fill) {
  std::string why = unusable_name(file);
  if (why.empty()) why = not_a_file(file);
  if (!why.empty()) return tool_failure(TOOL_BAD_INPUT, why);
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0 && errno == ENOENT)
    return export_new(file, target, columns, rows, fill);
  return export_into(file, file, target, columns, rows, fill);
}
