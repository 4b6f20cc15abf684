// tmk_export.cpp - "tmk export DATAFILE [--to OUT]": the data set as CSV on
// standard output, or as an SPSS, Stata or SAS transport file (tmk_readstat.h)
// or a database's table ("--to sqlite:FILE|postgresql://... --table NAME
// [--replace]", tmk_database.h) with the source's names, labels and value
// labels that the text lines keep;
// read through the same door as TAB reads it.  A variable whose name was
// shortened gets its source's name back.
#include <algorithm>
#include <charconv>
#include <functional>
#include <cstdio>
#include <string>
#include <vector>

#include "data/data_layer.h"
#include "data/dataset.h"
#include "tmk/csv/csv.h"
#include "toolkit/latin1.h"
#include "toolkit/tool.h"
#include "tmk/commands/tmk.h"
#include "tmk/db/tmk_database.h"
#include "tmk/import/tmk_meta.h"
#include "tmk/import/tmk_names.h"
#include "tmk/db/tmk_postgres.h"
#include "tmk/readstat/tmk_readstat.h"
#include "tmk/db/tmk_sqlite.h"
#include "hostlink/hostlink.h"
#include "text/text.h"

namespace {

std::string number_text(double value) {
  if (value == MISSING_VALUE) return "";
  char text[64];
  auto [end, ec] = std::to_chars(text, text + sizeof text, value);
  return ec == std::errc() ? std::string(text, end) : "";
}

// A value as CSV writes it: a coded variable's as the text it stands for.
std::string value_text(DATA_SET* ds, int32_t obs, int var, const TmkVariableMeta* meta, bool utf8) {
  if (ds->var_types[var][0] == 'S') {
    char text[LINE_BYTES] = "";  // as data_alpha_load fills it
    if (data_alpha_load(ds, obs, var, text) < 0) return "";
    return tmk_shown(std::string(text_trim_right(text)), utf8);
  }
  double value = MISSING_VALUE;
  data_load(ds, obs, var, &value);
  if (meta && value != MISSING_VALUE)
    if (const std::string* text = tmk_coded_text(*meta, value)) return tmk_shown(*text, utf8);
  return number_text(value);
}

TmkFileMeta file_meta(const DATA_SET& ds) {
  std::vector<std::string> names;
  for (int var = 0; var < ds.var_count; ++var) names.push_back(ds.var_names[var]);
  return tmk_meta_parse(tmk_text_lines(ds.file), names);
}

const char USAGE[] =
    "usage: tmk export DATAFILE [--encoding utf-8|bytes] [--to OUT.sav|.zsav|.por|.dta|.xpt]\n"
    "                           [--version N]  (N: .dta 114 to 119, default 118; .xpt 5 or 8,\n"
    "                                          default 8)\n"
    "                           [--unholdable refuse|missing]  a number OUT cannot hold fails\n"
    "                                          the export (refuse, the default), or is written\n"
    "                                          as missing, said per variable (missing)\n"
    "       tmk export DATAFILE --to sqlite:FILE.db|postgresql://... --table NAME [--replace]\n";

// The columns of the file written: the source's names and labels where the
// text lines keep them (texts from the data file's Latin-1 to UTF-8).
std::vector<TmkForeignColumn> foreign_columns(const DATA_SET& ds, const TmkFileMeta& meta) {
  std::vector<TmkForeignColumn> columns;
  for (int var = 0; var < ds.var_count; ++var) {
    const TmkVariableMeta& m = meta.vars[size_t(var)];
    TmkForeignColumn c;
    c.short_name = latin1_to_utf8(m.name);
    c.name = m.long_name.empty() ? c.short_name : latin1_to_utf8(m.long_name);
    c.is_text = ds.var_types[var][0] == 'S';
    c.width = ds.field_length[var];
    c.type = ds.var_types[var][0];
    c.label = latin1_to_utf8(m.label);
    c.format = m.format;
    if (m.coded) {  // written as the texts the codes stand for
      c.is_text = true;
      c.type = 'S';
      c.format.clear();
      c.width = 1;
      for (const TmkValueLabel& l : m.labels)
        c.width = std::max(c.width, int(latin1_to_utf8(l.label).size()));
      columns.push_back(c);
      continue;
    }
    for (TmkValueLabel l : m.labels) {
      l.text = latin1_to_utf8(l.text);
      l.label = latin1_to_utf8(l.label);
      c.labels.push_back(l);
    }
    columns.push_back(c);
  }
  return columns;
}

// The columns of the data set, and the cells of one observation (obs from 0).
struct Export {
  std::vector<TmkForeignColumn> columns;
  int64_t rows = 0;
  std::function<void(int64_t, std::vector<TmkForeignCell>*)> fill;
};

Export export_of(DATA_SET* ds) {
  const TmkFileMeta meta = file_meta(*ds);
  Export e;
  e.columns = foreign_columns(*ds, meta);
  e.rows = ds->last_obs >= ds->first_obs ? ds->last_obs - ds->first_obs + 1 : 0;
  e.fill = [ds, meta, columns = e.columns](int64_t obs, std::vector<TmkForeignCell>* cells) {
    const int32_t o = ds->first_obs + int32_t(obs);
    for (int var = 0; var < ds->var_count; ++var) {
      TmkForeignCell& cell = (*cells)[size_t(var)];
      if (meta.vars[size_t(var)].coded) {
        double value = MISSING_VALUE;
        data_load(ds, o, var, &value);
        const std::string* text =
            value == MISSING_VALUE ? nullptr : tmk_coded_text(meta.vars[size_t(var)], value);
        cell.text = text ? latin1_to_utf8(*text) : number_text(value);
        cell.missing = cell.text.empty();
      } else if (columns[size_t(var)].is_text) {
        char text[LINE_BYTES] = "";  // as data_alpha_load fills it
        data_alpha_load(ds, o, var, text);
        cell.text = latin1_to_utf8(std::string(text_trim_right(text)));
        cell.missing = cell.text.empty();
      } else {
        double value = MISSING_VALUE;
        data_load(ds, o, var, &value);
        cell.number = value;
        cell.missing = value == MISSING_VALUE;
      }
    }
  };
  return e;
}

int write_foreign(DATA_SET* ds, const std::string& out, TmkForeignKind kind, int version,
                  TmkUnholdable unholdable) {
  const Export e = export_of(ds);
  std::vector<std::string> notes;
  const ToolResult written =
      tmk_foreign_write(out, kind, e.columns, e.rows, e.fill, version, &notes, unholdable);
  for (const std::string& note : notes)
    std::fprintf(stderr, "tmk export: note: %s\n", note.c_str());
  return tmk_report("export", written);
}

// The data set as a new table of a database: status 1 when the table exists
// (and --replace was not given), 2 when the database fails.
int write_database(DATA_SET* ds, const std::string& to, const TmkDbTarget& target) {
  const Export e = export_of(ds);
  const bool sqlite = tmk_names_sqlite(to);
  const ToolResult done = sqlite ? tmk_sqlite_export(to.substr(TMK_SQLITE_PREFIX.size()), target,
                                                     e.columns, e.rows, e.fill)
                                 : tmk_postgres_export(to, target, e.columns, e.rows, e.fill);
  if (done.status != 0)
    std::fprintf(stderr, "tmk export: %s: %s\n", (sqlite ? to : tmk_postgres_shown(to)).c_str(),
                 done.message.c_str());
  for (const std::string& note : done.notes)
    std::fprintf(stderr, "tmk export: note: %s\n", note.c_str());
  return done.status;
}

// The data set as CSV on standard output, under the names the text lines
// keep; the data set is closed after.
int write_csv(DATA_SET* ds, bool utf8) {
  const std::vector<TmkRenamed> renamed = ds->kind == KIND_DATA_FILE
                                              ? tmk_names_from_lines(tmk_text_lines(ds->file))
                                              : std::vector<TmkRenamed>{};
  const TmkFileMeta meta = ds->kind == KIND_DATA_FILE ? file_meta(*ds) : TmkFileMeta{};
  CsvRecord row;
  for (int var = 0; var < ds->var_count; ++var) {
    std::string var_name(text_trim_right(ds->var_names[var]));
    for (const TmkRenamed& r : renamed)
      if (r.short_name == var_name) var_name = r.long_name;
    row.push_back(tmk_shown(var_name, utf8));
  }
  std::string out = csv_line(row);
  for (int32_t obs = ds->first_obs; obs <= ds->last_obs; ++obs) {
    row.clear();
    for (int var = 0; var < ds->var_count; ++var)
      row.push_back(
          value_text(ds, obs, var, meta.vars.empty() ? nullptr : &meta.vars[size_t(var)], utf8));
    out += csv_line(row);
    if (out.size() > (1u << 16)) {
      std::fwrite(out.data(), 1, out.size(), stdout);
      out.clear();
    }
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  data_close(ds);
  return tmk_report("export", tmk_output_written());
}

// What `tmk export` was asked for.
struct ExportRequest {
  bool utf8 = true;
  std::string path, to;
  int version = 0;  // --version, 0: the kind's default
  TmkUnholdable unholdable = TmkUnholdable::refuse;
  bool unholdable_given = false;
  TmkDbTarget target;
  bool database = false;  // --to names a database
  TmkForeignKind kind = TmkForeignKind::none;
};

// Reads the arguments; false for a wrong usage (a missing or unknown
// option or value, an option the kind of output does not take).
bool read_export_arguments(int argc, char** argv, ExportRequest* e) {
  bool ok = true, table_given = false;
  std::string version_text, unholdable_text;
  for (int k = 0; ok && k < argc; ++k) {
    const std::string arg = argv[k];
    ToolOption to_given = ToolOption::no, table = ToolOption::no, version_given = ToolOption::no,
               unholdable_option = ToolOption::no;
    if ((unholdable_option = tool_option_value(argc, argv, &k, "--unholdable", &unholdable_text)) !=
        ToolOption::no) {
      ok = unholdable_option == ToolOption::given &&
           (unholdable_text == "refuse" || unholdable_text == "missing");
      e->unholdable = unholdable_text == "missing" ? TmkUnholdable::missing : TmkUnholdable::refuse;
      e->unholdable_given = true;
    } else if ((version_given = tool_option_value(argc, argv, &k, "--version", &version_text)) !=
               ToolOption::no) {
      int64_t n = 0;
      ok = version_given == ToolOption::given &&
           text_whole_integer(version_text, 1, 255, Lead::none, false, &n);
      e->version = int(n);
    } else if (arg == "--replace") e->target.replace = true, table_given = true;
    else if ((table = tool_option_value(argc, argv, &k, "--table", &e->target.table)) !=
             ToolOption::no)
      ok = table == ToolOption::given, table_given = true;
    else if (const int encoding = tmk_encoding_argument(argc, argv, &k, &e->utf8))
      ok = encoding > 0;
    else if ((to_given = tool_option_value(argc, argv, &k, "--to", &e->to)) != ToolOption::no)
      ok = to_given == ToolOption::given;
    else if (e->path.empty() && !(arg.size() > 1 && arg[0] == '-')) e->path = arg;
    else ok = false;
  }
  e->database = tmk_names_sqlite(e->to) || tmk_names_postgres(e->to);
  e->kind = e->to.empty() ? TmkForeignKind::none : tmk_foreign_by_extension(e->to);
  if (e->database) ok = ok && !e->target.table.empty();
  else if (table_given) ok = false;  // --table and --replace are for a database
  else if (!e->to.empty() &&
           (e->kind == TmkForeignKind::none || e->kind == TmkForeignKind::sas7bdat))
    ok = false;
  if (ok && (e->version != 0 || e->unholdable_given) && e->kind == TmkForeignKind::none) ok = false;
  return ok && !e->path.empty();
}

}  // namespace

int tmk_export(int argc, char** argv) {
  ExportRequest e;
  if (!read_export_arguments(argc, argv, &e)) {
    const std::string shown =
        tmk_names_postgres(e.to) ? tmk_postgres_shown(e.to) : tmk_url_shown(e.to);
    if (e.database && e.target.table.empty())
      std::fprintf(stderr, "tmk export: --to %s: give --table NAME, the table to write\n",
                   shown.c_str());
    else if (tmk_names_url(e.to) && !e.database)
      std::fprintf(stderr,
                   "tmk export: --to %s: not a database tmk writes (sqlite:FILE or "
                   "postgresql://...)\n",
                   shown.c_str());
    else if (!e.to.empty() && !e.database &&
             (e.kind == TmkForeignKind::none || e.kind == TmkForeignKind::sas7bdat))
      std::fprintf(stderr,
                   "tmk export: --to %s: export writes .sav, .zsav, .por, .dta, .xpt or a "
                   "database; CSV is written on standard output (tmk export DATAFILE > OUT.csv)\n",
                   shown.c_str());
    std::fputs(USAGE, stderr);
    return TOOL_BAD_INPUT;
  }
  const std::string& path = e.path;
  const std::string& to = e.to;
  if (const int status = tmk_report("export", tmk_foreign_version_check(e.kind, e.version)))
    return status;
  const size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.empty() || name.size() > 255 || dir.size() > 255) {
    std::fprintf(stderr, "tmk export: %s is not a usable data file name\n", path.c_str());
    return TOOL_FAILED;
  }
  if (const int status = tmk_report("export", tmk_refuse_stream(tmk_file_name(path))))
    return status;
  DATA_SET ds{};
  DataFailure failure;
  // read only, with the text lines (they hold the names that were shortened)
  if (data_open_at(dir.c_str(), name.c_str(), &ds, 1, &failure) < 0)
    return tmk_report("export", tmk_data_failure(failure));
  if (!to.empty()) {
    const int status = ds.kind != KIND_DATA_FILE ? TOOL_FAILED
                       : e.database              ? write_database(&ds, to, e.target)
                                    : write_foreign(&ds, to, e.kind, e.version, e.unholdable);
    if (ds.kind != KIND_DATA_FILE)
      std::fprintf(stderr, "tmk export: %s is not a data file\n", path.c_str());
    data_close(&ds);
    return status;
  }
  return write_csv(&ds, e.utf8);
}
