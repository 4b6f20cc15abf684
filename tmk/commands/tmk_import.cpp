// tmk_import.cpp - "tmk import FILE DATAFILE [--type NAME=T]... [--na TEXT]...
// [--encoding utf-8|bytes] [--delimiter C] [--decimal C] [--narrow]": a data
// file made from a CSV file whose first row holds the variable names (its
// separator and decimal mark found from its first bytes, csv_dialect.h), or
// from an SPSS, Stata or SAS file (tmk_foreign.h).  The kind of FILE is told
// by its content, else by its extension; a file that shows no kind and holds
// no NUL byte in its first kilobyte is CSV.  "sqlite:FILE" and "postgresql://..." name a database,
// read with "--table NAME" or "--query SELECT..." (tmk_database.h).  A
// workbook (tmk_book.h) is read a sheet at a time ("--sheet NAME|NUMBER").
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "data/data_layer.h"
#include "toolkit/latin1.h"
#include "toolkit/tool.h"
#include "toolkit/replace_file.h"
#include "tmk/csv/csv_dialect.h"
#include "tmk/commands/tmk.h"
#include "tmk/book/tmk_book.h"
#include "tmk/db/tmk_database.h"
#include "tmk/import/tmk_foreign.h"
#include "tmk/readstat/tmk_readstat.h"
#include "tmk/db/tmk_postgres.h"
#include "tmk/import/tmk_scratch.h"
#include "tmk/db/tmk_sqlite.h"
#include "tmk/import/tmk_write.h"

namespace {

// "" when the data library opens the data file at path as the modules do,
// else why not.
std::string read_back(const std::string& path) {
  DATA_FILE df{};
  DataFailure failure;
  if (data_file_open_at(path.c_str(), &df, 1, 1, &failure) >= 0) {
    data_file_close(&df);
    return "";
  }
  if (failure.no_memory)  // the reader's tables cannot hold it
    return "the data library could not read the data file made (too many variables, or too "
           "many names shortened)";
  return "the data library could not read the data file made: " + failure.text;
}

// The data file that make(path) writes, made in a scratch file beside out
// and renamed into place only when the data library reads it back: a file
// with more variables or name lines than the reader's tables hold is
// refused, and out stays as it was.  make returns "" or why it failed.
// The folder's lock tells the scratch file from one that a killed import
// left, which the next import into the folder removes (tmk_scratch.h).
std::string write_readable(const std::string& out,
                           const std::function<std::string(const std::string&)>& make) {
  const size_t slash = out.rfind('/');
  const std::string dir = slash == std::string::npos ? "" : out.substr(0, slash + 1);
  TmkScratchFolder folder;  // held until the scratch file is gone or renamed
  tmk_scratch_folder_lock(dir, &folder);
  if (const std::string note = tmk_scratch_note(folder); !note.empty())
    std::fprintf(stderr, "tmk import: note: %s\n", note.c_str());
  std::string scratch = dir + ".tmk-import-XXXXXX.TMK";
  const int fd = temp_file_make(&scratch, 4);
  if (fd < 0) return "cannot create a file beside " + out + ": " + std::strerror(errno);
  // What replaces out is out again: its permissions and owner (a new one's
  // as the umask gives them), which the writing keeps.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  std::string why;
  if (!take_file_identity(fd, out, 0666 & ~mask))
    why = "cannot set the permissions of " + scratch + ": " + std::strerror(errno);
  ::close(fd);
  if (why.empty()) why = make(scratch);
  if (why.empty()) why = read_back(scratch);
  // the user knows the file by its own name, not the scratch file's
  for (size_t at = why.find(scratch); at != std::string::npos; at = why.find(scratch, at))
    why.replace(at, scratch.size(), out);
  if (why.empty() && ::rename(scratch.c_str(), out.c_str()) != 0)
    why = "cannot save " + out + ": " + std::strerror(errno);
  if (!why.empty()) ::unlink(scratch.c_str());
  temp_file_forget(scratch);
  return why;
}

const char USAGE[] =
    "usage: tmk import FILE DATAFILE [--type NAME=T]... [--na TEXT]... [--encoding utf-8|bytes]\n"
    "                                [--codes [NAME]]... [--codes-order natural|first|bytes]\n"
    "                                [--delimiter C] [--decimal C] [--narrow]\n"
    "       tmk import sqlite:FILE.db|postgresql://... DATAFILE --table NAME|--query SELECT...\n"
    "                                [--type NAME=T]... [--narrow] [--codes [NAME]]...\n"
    "                                [--codes-order natural|first|bytes]\n"
    "       tmk import FILE.xlsx|.xlsm|.ods|.xls DATAFILE [--sheet NAME|NUMBER] [--no-header]\n"
    "                                [--dates] [--type NAME=T]... [--na TEXT]... [--codes [NAME]]...\n"
    "                                [--codes-order natural|first|bytes] [--narrow]\n";

bool looks_like_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  char head[1024];
  in.read(head, sizeof head);
  return std::find(head, head + in.gcount(), '\0') == head + in.gcount();
}

// The import of source into out; shown names the source in a message.
int import_source(const TmkSource& source, const std::string& shown, const std::string& out,
                  const TmkImportOptions& options) {
  TmkImportOutcome done;
  const std::string why = write_readable(out, [&](const std::string& path) {
    done = tmk_import_source(source, path, options);
    return done.status == 0 ? std::string() : done.message;
  });
  if (done.status == 0 && !why.empty()) done = {1, why, {}, {}};
  if (done.status != 0 && !why.empty()) done.message = why;  // naming out, not the scratch file
  if (done.status != 0) {
    std::fprintf(stderr, "tmk import: %s: %s\n", shown.c_str(), done.message.c_str());
    return done.status;
  }
  for (const std::string& note : done.warnings)
    std::fprintf(stderr, "tmk import: note: %s\n", note.c_str());
  for (const std::string& note : done.notes) std::printf("%s\n", note.c_str());
  return 0;
}

int import_foreign(const std::string& source, TmkForeignKind kind, const std::string& out,
                   const TmkImportOptions& options) {
  if (access(source.c_str(), R_OK) != 0) {
    std::fprintf(stderr, "tmk import: %s: cannot read the file\n", source.c_str());
    return TOOL_FAILED;
  }
  return import_source(tmk_readstat_source(source, kind), source, out, options);
}

// The import of a database's table or query: a database that cannot be
// reached, or a query that fails, ends with its message and status 2.
int import_database(const std::string& where, const TmkDbSelect& select, const std::string& out,
                    const TmkImportOptions& options) {
  const bool sqlite = tmk_names_sqlite(where);
  const std::string shown = sqlite ? where : tmk_postgres_shown(where);
  if (select.table.empty() == select.query.empty()) {
    std::fprintf(stderr, "tmk import: %s: give --table NAME or --query SELECT...\n%s",
                 shown.c_str(), USAGE);
    return TOOL_BAD_INPUT;
  }
  TmkSource source;
  const ToolResult opened =
      sqlite ? tmk_sqlite_source(where.substr(TMK_SQLITE_PREFIX.size()), select, &source)
             : tmk_postgres_source(where, select, &source);
  if (opened.status != 0) {
    std::fprintf(stderr, "tmk import: %s: %s\n", shown.c_str(), opened.message.c_str());
    return opened.status;
  }
  for (const std::string& note : opened.warnings)
    std::fprintf(stderr, "tmk import: note: %s\n", note.c_str());
  return import_source(source, shown, out, options);
}

// "--name VALUE" or "--name=VALUE" at argv[*k]: true with *value set when the
// argument is that option (*k then at its last word); *problem is set when the
// value is missing.
bool option_value(int argc, char** argv, int* k, const std::string& name, std::string* value,
                  std::string* problem) {
  const ToolOption found = tool_option_value(argc, argv, k, name, value);
  if (found == ToolOption::missing) *problem = name + " needs a value";
  return found != ToolOption::no;
}

// What the command line of an import asks for.
struct ImportArguments {
  std::vector<std::string> files;
  TmkCsvOptions options;
  bool na_given = false, narrow = false, database_option = false, codes_order_given = false;
  char separator = 0, decimal = 0;  // the user's, or 0: found in the file
  TmkDbSelect select;
  TmkBookOptions book;
  bool book_option = false;  // --sheet, --no-header or --dates
  bool csv_option() const { return na_given || !options.from_utf8 || separator || decimal; }
};

// The command line: 0, or 2 with the problem and the usage shown.
int read_arguments(int argc, char** argv, ImportArguments* a) {
  TmkCsvOptions& options = a->options;
  for (int k = 0; k < argc; ++k) {
    std::string arg = argv[k], value, problem;
    if (arg == "--narrow") {
      a->narrow = true;
    } else if (arg == "--no-header") {
      a->book.header = false;
      a->book_option = true;
    } else if (arg == "--dates") {
      a->book.dates_as_text = true;
      a->book_option = true;
    } else if (option_value(argc, argv, &k, "--sheet", &value, &problem)) {
      a->book.sheet = value;
      a->book_option = true;
    } else if (option_value(argc, argv, &k, "--table", &value, &problem)) {
      a->select.table = value;
      a->database_option = true;
    } else if (option_value(argc, argv, &k, "--query", &value, &problem)) {
      a->select.query = value;
      a->database_option = true;
    } else if (arg.rfind("--codes=", 0) == 0) {
      options.codes.push_back(arg.substr(8));
    } else if (arg == "--codes") {  // a name after it, or every text column
      if (k + 1 < argc && argv[k + 1][0] != '-') options.codes.push_back(argv[++k]);
      else options.codes_all = true;
    } else if (option_value(argc, argv, &k, "--codes-order", &value, &problem)) {
      if (problem.empty() && !tmk_codes_order_option(value, &options.codes_order))
        problem = "--codes-order is natural, first or bytes";
      a->codes_order_given = true;
    } else if (option_value(argc, argv, &k, "--type", &value, &problem)) {
      options.types.push_back(value);
    } else if (option_value(argc, argv, &k, "--na", &value, &problem)) {
      if (!a->na_given) options.missing_texts.clear();
      a->na_given = true;
      options.missing_texts.push_back(value);
    } else if (option_value(argc, argv, &k, "--delimiter", &value, &problem)) {
      if (problem.empty() && !csv_separator_option(value, &a->separator))
        problem = "--delimiter is one character such as , ; or |, tab, or blank (runs of blanks)";
    } else if (option_value(argc, argv, &k, "--decimal", &value, &problem)) {
      if (problem.empty() && value != "." && value != ",") problem = "--decimal is . or ,";
      if (problem.empty()) a->decimal = value[0];
    } else if (option_value(argc, argv, &k, "--encoding", &value, &problem)) {
      if (problem.empty() && !tmk_encoding_option(value, &options.from_utf8))
        problem = "--encoding is utf-8 or bytes";
    } else if (arg.size() > 1 && arg[0] == '-') {
      problem = "unknown option " + arg;
    } else {
      a->files.push_back(arg);
    }
    if (!problem.empty()) {
      std::fprintf(stderr, "tmk import: %s\n%s", problem.c_str(), USAGE);
      return TOOL_BAD_INPUT;
    }
  }
  return 0;
}

// The import of a workbook's sheet: --encoding has no say (a workbook holds
// its own), the other options as for CSV.
int import_book(const std::string& path, TmkBookKind kind, const std::string& out,
                const ImportArguments& a) {
  if (!a.options.from_utf8) {
    std::fputs("tmk import: --encoding is for CSV files (a workbook says its own)\n", stderr);
    return TOOL_BAD_INPUT;
  }
  if (access(path.c_str(), R_OK) != 0) {
    std::fprintf(stderr, "tmk import: %s: cannot read the file\n", path.c_str());
    return TOOL_FAILED;
  }
  TmkBookOptions book = a.book;
  book.missing_texts = a.options.missing_texts;
  TmkSource source;
  const ToolResult opened = tmk_book_source(path, kind, book, &source);
  if (opened.status != 0) {
    std::fprintf(stderr, "tmk import: %s: %s\n", path.c_str(), opened.message.c_str());
    return opened.status;
  }
  return import_source(source, path, out,
                       {a.options.types, a.narrow, isatty(2) == 1, a.options.codes_all,
                        a.options.codes, a.options.codes_order});
}

// The import of a CSV file, files[0], into out.
int import_csv(const std::vector<std::string>& files, const std::string& out,
               const ImportArguments& a);

}  // namespace

int tmk_import(int argc, char** argv) {
  ImportArguments a;
  if (const int status = read_arguments(argc, argv, &a)) return status;
  const std::vector<std::string>& files = a.files;
  const TmkCsvOptions& options = a.options;
  if (files.size() != 2) {
    std::fputs(USAGE, stderr);
    return TOOL_BAD_INPUT;
  }
  if (!tmk_names_a_file(files[1])) {
    std::fprintf(stderr, "tmk import: \"%s\" names no data file\n%s", files[1].c_str(), USAGE);
    return TOOL_BAD_INPUT;
  }
  if (a.codes_order_given && !options.codes_all && options.codes.empty()) {
    std::fputs("tmk import: --codes-order orders the texts of --codes: give --codes too\n", stderr);
    return TOOL_BAD_INPUT;
  }
  const std::string out = tmk_file_name(files[1]);
  if (tmk_names_url(files[0]) && !tmk_names_postgres(files[0]) &&
      access(files[0].c_str(), F_OK) != 0) {
    std::fprintf(stderr,
                 "tmk import: %s: not a database tmk reads (sqlite:FILE or postgresql://...)\n",
                 tmk_url_shown(files[0]).c_str());
    return TOOL_BAD_INPUT;
  }
  if (tmk_names_sqlite(files[0]) || tmk_names_postgres(files[0])) {
    if (a.book_option) {
      std::fputs("tmk import: --sheet, --no-header and --dates are for workbooks\n", stderr);
      return TOOL_BAD_INPUT;
    }
    if (a.csv_option()) {
      std::fputs("tmk import: --na, --encoding, --delimiter and --decimal are for CSV files\n",
                 stderr);
      return TOOL_BAD_INPUT;
    }
    return import_database(files[0], a.select, out,
                           {options.types, a.narrow, isatty(2) == 1, options.codes_all,
                            options.codes, options.codes_order});
  }
  if (a.database_option) {
    std::fputs(
        "tmk import: --table and --query are for databases (sqlite:FILE, postgresql://...)\n",
        stderr);
    return TOOL_BAD_INPUT;
  }
  if (const int status = tmk_report("import", tmk_refuse_stream(files[0]))) return status;
  TmkForeignKind kind = tmk_foreign_sniff(files[0]);
  if (kind == TmkForeignKind::none)
    if (const TmkBookKind book = tmk_book_kind(files[0]); book != TmkBookKind::none) {
      if (a.separator || a.decimal) {
        std::fputs("tmk import: --delimiter and --decimal are for CSV files\n", stderr);
        return TOOL_BAD_INPUT;
      }
      return import_book(files[0], book, out, a);
    }
  if (a.book_option) {
    std::fputs("tmk import: --sheet, --no-header and --dates are for workbooks\n", stderr);
    return TOOL_BAD_INPUT;
  }
  if (kind == TmkForeignKind::none) kind = tmk_foreign_by_extension(files[0]);
  if (kind != TmkForeignKind::none) {
    if (a.csv_option() || options.codes_all || !options.codes.empty()) {
      std::fputs(
          "tmk import: --na, --encoding, --delimiter, --decimal and --codes are for CSV files\n",
          stderr);
      return TOOL_BAD_INPUT;
    }
    return import_foreign(files[0], kind, out,
                          {options.types, a.narrow, isatty(2) == 1, false, {}});
  }
  if (access(files[0].c_str(), R_OK) == 0 && !looks_like_text(files[0])) {
    std::fprintf(stderr,
                 "tmk import: %s: not a file of a known kind (CSV, .sav, .zsav, .por, .dta, "
                 ".sas7bdat, .xpt, .xlsx, .xlsm, .ods, .xls)\n",
                 files[0].c_str());
    return TOOL_FAILED;
  }
  if (a.narrow) {
    std::fputs("tmk import: --narrow is for SPSS, Stata and SAS files; give CSV columns --type\n",
               stderr);
    return TOOL_BAD_INPUT;
  }
  return import_csv(files, out, a);
}

namespace {

// The dialect of the CSV file in (read from its start, which it is again
// after), the user's options taking precedence, said on standard error when
// it is not the plain one; sample gets the file's first bytes.  False when
// the options do not go together (said too).
bool find_dialect(FILE* in, const std::string& file, const ImportArguments& a, CsvDialect* dialect,
                  std::string* sample) {
  sample->resize(CSV_SAMPLE_BYTES);
  sample->resize(std::fread(sample->data(), 1, sample->size(), in));
  const bool whole = sample->size() < CSV_SAMPLE_BYTES;
  std::rewind(in);
  *dialect = csv_find_dialect(*sample, whole, a.separator, a.decimal);
  if (dialect->decimal == ',' && dialect->separator == ',') {
    std::fprintf(stderr,
                 "tmk import: %s: --decimal , needs columns separated otherwise than by commas "
                 "(--delimiter)\n",
                 file.c_str());
    return false;
  }
  const std::string note = csv_dialect_note(*dialect);
  if (!note.empty() && !(a.separator && a.decimal && !dialect->row_names))
    std::fprintf(stderr, "tmk import: note: %s: %s\n", file.c_str(), note.c_str());
  return true;
}

// A refused file's message, with a hint when the names row holds another
// likely separator than the one the file was read with.
std::string with_separator_hint(const std::string& why, const std::string& sample,
                                const CsvDialect& dialect) {
  const bool cut_badly = why.rfind("bad CSV: ", 0) == 0 ||
                         why.find("fields, the names row") != std::string::npos ||
                         why.find("no column is named") != std::string::npos;
  const std::string hint = cut_badly ? csv_separator_hint(sample, dialect.separator) : "";
  return hint.empty() ? why : why + " (" + hint + ")";
}

int import_csv(const std::vector<std::string>& files, const std::string& out,
               const ImportArguments& a) {
  FILE* in = nullptr;
  if (const int status = tmk_report("import", tmk_open_file(files[0], &in))) return status;
  TmkCsvOptions options = a.options;
  std::string sample;
  if (!find_dialect(in, files[0], a, &options.dialect, &sample)) {
    std::fclose(in);
    return TOOL_BAD_INPUT;
  }
  std::vector<TmkRenamed> renamed;
  std::vector<std::string> notes;
  bool failed = false;  // a read failed: the second pass then finds nothing
  auto start = [in, &failed] {
    std::rewind(in);
    return csv_reader([in, &failed](char* to, size_t n) {
      const size_t got = failed ? 0 : std::fread(to, 1, n, in);
      if (got < n && std::ferror(in)) failed = true;
      return got;
    });
  };
  std::string why = write_readable(out, [&](const std::string& path) {
    bool taken = false;
    std::string made =
        tmk_import_csv_blocks(in, options, path, &renamed, &taken, true, true, &notes);
    return taken ? made : tmk_import_csv_from(start, options, path, &renamed, &notes);
  });
  if (failed) why = "cannot read " + files[0];
  std::fclose(in);
  why = with_separator_hint(why, sample, options.dialect);
  if (!why.empty()) {
    std::fprintf(stderr, "tmk import: %s: %s\n", files[0].c_str(), why.c_str());
    return TOOL_FAILED;
  }
  for (const std::string& note : notes)  // names as the CSV has them
    std::fprintf(stderr, "tmk import: note: %s\n", note.c_str());
  if (!renamed.empty()) {
    const bool made = std::any_of(renamed.begin(), renamed.end(),
                                  [](const TmkRenamed& r) { return tmk_blank_name(r.long_name); });
    std::printf("names shortened to %zu characters%s (kept in the file's text lines):\n",
                TMK_NAME_WIDTH, made ? ", or made for blank ones" : "");
    for (const TmkRenamed& r : renamed)
      std::printf("  %s  %s\n", tmk_shown_padded(r.short_name, 8, options.from_utf8).c_str(),
                  tmk_shown(tmk_source_name_shown(r.long_name), options.from_utf8).c_str());
  }
  return 0;
}

}  // namespace
