// readstat_target.cpp - other programs' files written through ReadStat (see
// tmk_foreign_write, tmk_readstat.h): the variables with their names,
// labels and formats, the rows, a portable file's lines laid out again, and
// the file written beside its place, read back and only then renamed there.
#include <readstat.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/latin1.h"
#include "toolkit/replace_file.h"
#include "tmk/readstat/readstat_parts.h"
#include "tmk/readstat/tmk_readstat.h"
#include "tmk/import/tmk_scratch.h"
#include "tmk/import/tmk_write.h"

namespace {

std::string lower(std::string s) { return tmk_readstat_lower(std::move(s)); }
std::string a_kind(TmkForeignKind kind) { return tmk_readstat_a_kind(kind); }
using Unheld = TmkUnheld;
using Fill = TmkCellFill;

struct WriterFree {
  void operator()(readstat_writer_t* w) const { readstat_writer_free(w); }
};

// The error number of the first write the file did not take (a full disk):
// the cause to tell, where the library says only that it could not write.
int write_errno = 0;

ssize_t write_bytes(const void* data, size_t len, void* ctx) {
  if (std::fwrite(data, 1, len, static_cast<FILE*>(ctx)) == len) return ssize_t(len);
  if (write_errno == 0) write_errno = errno != 0 ? errno : EIO;
  return -1;
}

// A portable file on its way from the library to the file.  The library
// writes an empty document record ("E0/") as the dictionary's last record,
// just ahead of the data ("F"); R's foreign::read.spss knows no document
// record and stops there ("Data record expected"), while PSPP and the
// library read the file alike without it.  So the dictionary is held until
// the data begin and written without that record, and the characters are
// laid out again in lines of 80 and CR LF, the last one filled with the "Z"
// that ends the data, as the library lays them out.
struct PortableLines {
  FILE* out = nullptr;
  std::string held;  // the dictionary, until release
  bool holding = true;
  size_t column = 0;  // of the line being written

  bool put(std::string_view chars) {
    while (!chars.empty()) {
      const size_t n = std::min(chars.size(), PORTABLE_LINE - column);
      if (std::fwrite(chars.data(), 1, n, out) != n) return failed();
      column += n;
      chars.remove_prefix(n);
      if (column < PORTABLE_LINE) continue;
      if (std::fwrite("\r\n", 1, 2, out) != 2) return failed();
      column = 0;
    }
    return true;
  }
  // The dictionary held (with the "Z"s of a file of no observations after
  // it), its empty document record left out.
  bool release() {
    if (!holding) return true;
    holding = false;
    const size_t end = held.find_last_not_of('Z') + 1;
    const size_t at = end - std::min(end, EMPTY_DOCUMENTS.size() + 1);
    if (held.compare(at, EMPTY_DOCUMENTS.size() + 1, std::string(EMPTY_DOCUMENTS) + "F") == 0)
      held.erase(at, EMPTY_DOCUMENTS.size());
    return put(held);
  }
  bool finish() {
    if (!release()) return false;
    return column == 0 || put(std::string(PORTABLE_LINE - column, 'Z'));
  }
  static bool failed() {
    if (write_errno == 0) write_errno = errno != 0 ? errno : EIO;
    return false;
  }
  static constexpr size_t PORTABLE_LINE = 80;
  static constexpr std::string_view EMPTY_DOCUMENTS = "E0/";
};

ssize_t write_portable(const void* data, size_t len, void* ctx) {
  auto* lines = static_cast<PortableLines*>(ctx);
  std::string_view bytes(static_cast<const char*>(data), len);
  while (!bytes.empty()) {  // the parts between the library's line ends
    const size_t end = std::min(bytes.find_first_of("\r\n"), bytes.size());
    if (lines->holding) lines->held.append(bytes.substr(0, end));
    else if (!lines->put(bytes.substr(0, end))) return -1;
    bytes.remove_prefix(std::min(bytes.size(), end + 1));
  }
  return ssize_t(len);
}

bool whole_int32(double x) { return x == std::trunc(x) && x >= -2147483647.0 && x <= 2147483647.0; }

// The name a format allows: Stata and SAS transport names hold letters,
// digits and "_" and do not begin with a digit; SPSS names a few more.
std::string usable_name(const std::string& name, TmkForeignKind kind, size_t limit) {
  std::string out;
  for (char c : name) {
    unsigned char u = static_cast<unsigned char>(c);
    bool ok = std::isalnum(u) || c == '_' ||
              (kind == TmkForeignKind::sav && (c == '.' || c == '@' || c == '#' || c == '$'));
    out += ok ? c : '_';
  }
  if (out.empty() || std::isdigit(static_cast<unsigned char>(out[0]))) out = "V" + out;
  if (kind == TmkForeignKind::por)  // portable names are upper case
    for (char& c : out) c = char(std::toupper(static_cast<unsigned char>(c)));
  if (out.size() > limit) out.resize(limit);
  return out;
}

// Whether a source format suits the kind written: Stata formats begin with
// "%", SPSS formats are letters and a width ("F8.2", "DATE11").
bool format_suits(const std::string& format, TmkForeignKind kind) {
  if (format.empty()) return false;
  if (kind == TmkForeignKind::dta) return format[0] == '%';
  if (kind == TmkForeignKind::sav || kind == TmkForeignKind::por) {
    size_t k = 0;
    while (k < format.size() && std::isupper(static_cast<unsigned char>(format[k]))) ++k;
    if (k == 0 || k == format.size() || !std::isdigit(static_cast<unsigned char>(format[k])))
      return false;
    return format.find_first_not_of("0123456789.", k) == std::string::npos;
  }
  return false;
}

// The variable of column k (number k + 1) in the writer: its name (made
// usable for the kind and unique among taken), label, format and value
// labels; nullptr when memory runs out.
// The name of column c in a file of kind and version: made usable for the
// kind and unique among taken (in any case), which it joins; notes (may be
// null) get a line when it is not the column's own.
std::string column_name(const TmkForeignColumn& c, TmkForeignKind kind, int version,
                        std::vector<std::string>* taken, std::vector<std::string>* notes) {
  const bool short_names = kind == TmkForeignKind::por ||
                           (kind == TmkForeignKind::xport && version == TMK_XPORT_OLD_VERSION);
  const size_t name_limit = short_names ? 8 : kind == TmkForeignKind::sav ? 64 : 32;
  const std::string& wanted = short_names && !c.short_name.empty() ? c.short_name : c.name;
  std::string name = usable_name(wanted, kind, name_limit);
  for (int n = 2; std::find(taken->begin(), taken->end(), lower(name)) != taken->end(); ++n) {
    std::string suffix = std::to_string(n);
    name = usable_name(wanted, kind, name_limit - suffix.size()) + suffix;
  }
  taken->push_back(lower(name));
  if (notes && lower(name) != lower(c.name))  // the name as the data file has it is lost
    notes->push_back((c.name.empty() ? std::string("the variable without a name") : c.name) +
                     ": written under the name " + name + " (" + a_kind(kind) +
                     (short_names && kind == TmkForeignKind::xport ? " of version 5" : "") +
                     (short_names && c.name.size() > name_limit
                          ? " holds names of 8 characters at most)"
                          : " cannot hold the name as it is)"));
  return name;
}

// The value labels of column c (number k + 1) that the kind holds, as the
// label set of variable v; notes (may be null) get a line for each one left
// out.  Stata and SAS transport files label whole numbers only.
void add_value_labels(readstat_writer_t* w, readstat_variable_t* v, const TmkForeignColumn& c,
                      size_t k, TmkForeignKind kind, std::vector<std::string>* notes) {
  std::vector<const TmkValueLabel*> usable;
  const bool none_held =
      kind == TmkForeignKind::xport || (c.is_text && kind == TmkForeignKind::dta);
  for (const TmkValueLabel& l : c.labels) {
    const bool held = !none_held && !l.tag && l.is_text == c.is_text &&
                      (c.is_text || kind != TmkForeignKind::dta || whole_int32(l.number));
    if (held) {
      usable.push_back(&l);
    } else if (notes) {
      const std::string key = l.tag       ? std::string(".") + l.tag
                              : l.is_text ? "'" + l.text + "'"
                                          : tmk_number_text(l.number);
      notes->push_back(c.name + ": the value label " + key + " '" + l.label + "' is left out (" +
                       a_kind(kind) + " cannot hold it)");
    }
  }
  if (usable.empty()) return;
  readstat_type_t set_type = c.is_text                     ? READSTAT_TYPE_STRING
                             : kind == TmkForeignKind::dta ? READSTAT_TYPE_INT32
                                                           : READSTAT_TYPE_DOUBLE;
  std::string set_name = "L" + std::to_string(k + 1);
  readstat_label_set_t* set = readstat_add_label_set(w, set_type, set_name.c_str());
  for (const TmkValueLabel* l : usable) {
    if (c.is_text) readstat_label_string_value(set, l->text.c_str(), l->label.c_str());
    else if (set_type == READSTAT_TYPE_INT32)
      readstat_label_int32_value(set, int32_t(l->number), l->label.c_str());
    else readstat_label_double_value(set, l->number, l->label.c_str());
  }
  readstat_variable_set_label_set(v, set);
}

// The variable of column k (number k + 1) in the writer: its name (made
// usable for the kind and unique among taken), label, format and value
// labels; nullptr when memory runs out.
readstat_variable_t* add_column(readstat_writer_t* w, const TmkForeignColumn& c, size_t k,
                                TmkForeignKind kind, int version, std::vector<std::string>* taken,
                                std::vector<std::string>* notes) {
  const std::string name = column_name(c, kind, version, taken, notes);
  readstat_variable_t* v =
      readstat_add_variable(w, name.c_str(),
                            c.is_text ? READSTAT_TYPE_STRING : READSTAT_TYPE_DOUBLE,
                            c.is_text ? size_t(std::max(c.width, 1)) : 0);
  if (!v) return nullptr;
  if (!c.label.empty()) readstat_variable_set_label(v, c.label.c_str());
  if (!c.is_text && format_suits(c.format, kind))  // a text's width may have changed
    readstat_variable_set_format(v, c.format.c_str());
  add_value_labels(w, v, c, k, kind, notes);
  return v;
}

// they are written in UTF-8 as well.)
bool utf8_texts(TmkForeignKind kind, int version) {
  return kind != TmkForeignKind::dta || version >= 118;
}

// A text as the file holds it: UTF-8, or Latin-1 (false when it has a
// character outside Latin-1; *out then keeps the text as it was).
bool stored_text(const std::string& text, bool utf8, std::string* out) {
  size_t bad = 0;
  if (utf8 || !latin1_from_utf8(text, out, &bad)) {
    *out = text;
    return utf8;
  }
  return true;
}

}  // namespace

std::string tmk_readstat_where(const TmkForeignColumn& c, int64_t obs) {
  return "variable " + c.name + ", observation " + std::to_string(obs + 1);
}

namespace {

// One cell of observation obs into its variable k: a text in the file's
// encoding (a portable file's at the variable's full width), a number, or
// missing; a number the file cannot hold is written missing and noted in
// *unheld when unheld is given.  *why names the variable and observation of
// a fault.
readstat_error_t write_cell(readstat_writer_t* w, TmkForeignKind kind, bool utf8,
                            const TmkForeignColumn& column, readstat_variable_t* var,
                            const TmkForeignCell& cell, int64_t obs, std::vector<int64_t>* unheld,
                            std::string* text, std::string* why) {
  const bool portable = kind == TmkForeignKind::por;
  readstat_error_t e = READSTAT_OK;
  if (cell.missing && !(portable && column.is_text)) {
    e = readstat_insert_missing_value(w, var);
  } else if (column.is_text) {
    const bool ascii =
        std::all_of(cell.text.begin(), cell.text.end(), [](char c) { return (c & 0x80) == 0; });
    if (portable && !ascii) {
      *why = tmk_readstat_where(column, obs) + ": the text \"" + cell.text +
             "\" has a character outside ASCII, which " + a_kind(kind) +
             " as the library writes it cannot hold (.sav holds it)";
      return READSTAT_ERROR_CONVERT;
    }
    if (!stored_text(cell.missing ? "" : cell.text, utf8, text)) {
      *why = tmk_readstat_where(column, obs) + ": the text \"" + cell.text +
             "\" has a character outside Latin-1, which " + a_kind(kind) +
             (kind == TmkForeignKind::dta ? " of this version" : "") + " cannot hold";
      return READSTAT_ERROR_CONVERT;
    }
    // PSPP and R read a portable file's text at the variable's full width
    if (portable) text->resize(size_t(std::max(column.width, 1)), ' ');
    e = readstat_insert_string_value(w, var, text->c_str());
  } else {
    e = readstat_insert_double_value(w, var, cell.number);
    if (e == READSTAT_ERROR_NUMERIC_VALUE_IS_OUT_OF_RANGE && unheld) {
      unheld->push_back(obs);  // written as missing
      e = readstat_insert_missing_value(w, var);
    }
  }
  if (e != READSTAT_OK) *why = tmk_readstat_where(column, obs) + ": ";
  return e;
}

// The file's head, then every row that fill gives, into out (the writer's
// context: the file, or for a portable file its PortableLines); *why names
// the variable and observation of a fault.
readstat_error_t write_rows(readstat_writer_t* w, void* out, TmkForeignKind kind, bool utf8,
                            const std::vector<TmkForeignColumn>& columns,
                            const std::vector<readstat_variable_t*>& vars, int64_t rows,
                            const Fill& fill, Unheld* unheld, std::string* why) {
  auto* lines = kind == TmkForeignKind::por ? static_cast<PortableLines*>(out) : nullptr;
  readstat_error_t e = READSTAT_OK;
  switch (kind) {
    case TmkForeignKind::sav: e = readstat_begin_writing_sav(w, out, long(rows)); break;
    case TmkForeignKind::por: e = readstat_begin_writing_por(w, out, long(rows)); break;
    case TmkForeignKind::dta: e = readstat_begin_writing_dta(w, out, long(rows)); break;
    default: e = readstat_begin_writing_xport(w, out, long(rows)); break;
  }
  if (e == READSTAT_OK) e = readstat_validate_metadata(w);
  for (size_t k = 0; k < vars.size() && e == READSTAT_OK; ++k) {
    e = readstat_validate_variable(w, vars[k]);
    if (e != READSTAT_OK) *why = "variable " + columns[k].name + ": ";
  }
  std::vector<TmkForeignCell> cells(columns.size());
  std::string text;
  for (int64_t obs = 0; e == READSTAT_OK && obs < rows; ++obs) {
    for (TmkForeignCell& cell : cells) cell = TmkForeignCell{};
    fill(obs, &cells);
    e = readstat_begin_row(w);
    if (e == READSTAT_OK && lines && !lines->release()) e = READSTAT_ERROR_WRITE;
    for (size_t k = 0; e == READSTAT_OK && k < columns.size(); ++k)
      e = write_cell(w, kind, utf8, columns[k], vars[k], cells[k], obs,
                     unheld ? &(*unheld)[k] : nullptr, &text, why);
    if (e == READSTAT_OK) e = readstat_end_row(w);
  }
  if (e == READSTAT_OK) e = readstat_end_writing(w);
  if (e == READSTAT_OK && lines && !lines->finish()) e = READSTAT_ERROR_WRITE;
  return e;
}

// The text columns as wide as their longest text in the bytes the file holds.
std::vector<TmkForeignColumn> sized(std::vector<TmkForeignColumn> columns, int64_t rows, bool utf8,
                                    const Fill& fill) {
  for (TmkForeignColumn& c : columns)
    if (c.is_text) c.width = 1;
  std::vector<TmkForeignCell> cells(columns.size());
  std::string text;
  for (int64_t obs = 0; obs < rows; ++obs) {
    for (TmkForeignCell& cell : cells) cell = TmkForeignCell{};
    fill(obs, &cells);
    for (size_t k = 0; k < columns.size(); ++k)
      if (columns[k].is_text && !cells[k].missing) {
        stored_text(cells[k].text, utf8, &text);
        columns[k].width = std::max(columns[k].width, int(text.size()));
      }
  }
  return columns;
}

}  // namespace

ToolResult tmk_foreign_version_check(TmkForeignKind kind, int version) {
  if (version == 0) return {};
  if (kind == TmkForeignKind::dta && version >= TMK_DTA_VERSION_MIN &&
      version <= TMK_DTA_VERSION_MAX)
    return {};
  if (kind == TmkForeignKind::xport &&
      (version == TMK_XPORT_VERSION || version == TMK_XPORT_OLD_VERSION))
    return {};
  return tool_failure(TOOL_BAD_INPUT,
                      "--version " + std::to_string(version) + ": " + a_kind(kind) +
                          (kind == TmkForeignKind::dta     ? " is written in versions 114 to 119"
                           : kind == TmkForeignKind::xport ? " is written in version 5 or 8"
                                                           : " is written in one version only"));
}

namespace {

struct Written {
  std::string path;  // the file asked for
  TmkForeignKind kind;
  int version;
  bool utf8;  // its texts are UTF-8
  std::vector<TmkForeignColumn> columns;
  int64_t rows;
};

// The file of f written into scratch: "" or why not.  notes (may be null)
// gets the value labels left out; unheld (may be null: such a number fails
// the writing) the numbers that the library refuses, written as missing.
std::string write_scratch(const std::string& scratch, const Written& f, const Fill& fill,
                          Unheld* unheld, std::vector<std::string>* notes) {
  std::unique_ptr<readstat_writer_t, WriterFree> writer(readstat_writer_init());
  if (!writer) return "not enough memory";
  readstat_writer_t* w = writer.get();
  readstat_set_data_writer(w, f.kind == TmkForeignKind::por ? write_portable : write_bytes);
  std::string error_text;
  if (f.version) readstat_writer_set_file_format_version(w, uint8_t(f.version));
  const std::string lowered = lower(f.path);
  if (f.kind == TmkForeignKind::sav && lowered.size() > 5 &&
      lowered.compare(lowered.size() - 5, 5, ".zsav") == 0)
    readstat_writer_set_compression(w, READSTAT_COMPRESS_BINARY);
  std::vector<readstat_variable_t*> vars;
  std::vector<std::string> taken;
  for (size_t k = 0; k < f.columns.size(); ++k) {
    readstat_variable_t* v = add_column(w, f.columns[k], k, f.kind, f.version, &taken, notes);
    if (!v) return "not enough memory";
    vars.push_back(v);
  }
  std::string at;  // the variable (and observation) of a fault
  write_errno = 0;
  std::string why = tmk_replace_file(scratch, [&](FILE* out) {
    PortableLines lines;
    lines.out = out;
    void* to = f.kind == TmkForeignKind::por ? static_cast<void*>(&lines) : out;
    readstat_error_t e =
        write_rows(w, to, f.kind, f.utf8, f.columns, vars, f.rows, fill, unheld, &at);
    if (e == READSTAT_ERROR_WRITE && write_errno != 0) {
      errno = write_errno;  // the cause, for the message of the replace
      return false;
    }
    if (e != READSTAT_OK)
      error_text = e == READSTAT_ERROR_CONVERT && !at.empty() && at.back() != ' '
                       ? at
                       : at + readstat_error_message(e);
    return e == READSTAT_OK;
  });
  if (!why.empty() && !error_text.empty()) why = "cannot write " + f.path + ": " + error_text;
  return why;
}

// The file of f written into scratch and read back equal, the numbers it
// cannot hold written as missing when unheld is given (and put there, with a
// note per column); "" or why not.
std::string write_checked(const std::string& scratch, const Written& f, const Fill& fill,
                          Unheld* unheld, std::vector<std::string>* notes) {
  const auto held = [&fill, unheld](int64_t obs, std::vector<TmkForeignCell>* cells) {
    fill(obs, cells);
    for (size_t k = 0; unheld && k < unheld->size(); ++k)
      if (std::binary_search((*unheld)[k].begin(), (*unheld)[k].end(), obs))
        (*cells)[k].missing = true;
  };
  std::string why = write_scratch(scratch, f, held, unheld, notes);
  Unheld found(f.columns.size());
  if (why.empty())
    why =
        tmk_readstat_read_back(scratch, f.kind, f.columns, f.rows, held, unheld ? &found : nullptr);
  if (!why.empty() || !unheld) return why;
  bool more = false;
  for (size_t k = 0; k < found.size(); ++k) {
    if (found[k].empty()) continue;
    more = true;
    std::vector<int64_t>& all = (*unheld)[k];
    all.insert(all.end(), found[k].begin(), found[k].end());
    std::sort(all.begin(), all.end());
    all.erase(std::unique(all.begin(), all.end()), all.end());
  }
  if (more) why = write_scratch(scratch, f, held, nullptr, nullptr);
  if (more && why.empty())
    why = tmk_readstat_read_back(scratch, f.kind, f.columns, f.rows, held, nullptr);
  if (!why.empty() || !notes) return why;
  std::vector<TmkForeignCell> cells(f.columns.size());
  for (size_t k = 0; k < unheld->size(); ++k) {
    const std::vector<int64_t>& obs = (*unheld)[k];
    if (obs.empty()) continue;
    for (TmkForeignCell& cell : cells) cell = TmkForeignCell{};
    fill(obs[0], &cells);
    notes->push_back(f.columns[k].name + ": " + std::to_string(obs.size()) +
                     (obs.size() == 1 ? " value" : " values") + " that " + a_kind(f.kind) +
                     " cannot hold written as missing (the first: "
                     "observation " +
                     std::to_string(obs[0] + 1) + ", the value " +
                     tmk_number_text(cells[k].number) + ")");
  }
  return why;
}

}  // namespace

namespace {

// The scratch file renamed to path, an existing file's permissions and owner
// kept: "" or why not.
std::string saved(const std::string& scratch, const std::string& path) {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  const int kept = ::open(scratch.c_str(), O_RDONLY);
  const bool identity = kept >= 0 && take_file_identity(kept, path, 0666 & ~mask);
  if (kept >= 0) ::close(kept);
  if (!identity || ::rename(scratch.c_str(), path.c_str()) != 0)
    return "cannot save " + path + ": " + std::strerror(errno);
  return "";
}

}  // namespace

ToolResult tmk_foreign_write(const std::string& path, TmkForeignKind kind,
                             const std::vector<TmkForeignColumn>& given, int64_t rows,
                             const Fill& fill, int version, std::vector<std::string>* notes,
                             TmkUnholdable unholdable) {
  if (kind == TmkForeignKind::none || kind == TmkForeignKind::sas7bdat)
    return tool_failure(TOOL_BAD_INPUT, "tmk writes .sav, .zsav, .por, .dta and .xpt files");
  if (rows > INT32_MAX) return tool_failure(TOOL_BAD_INPUT, "too many observations");
  if (ToolResult checked = tmk_foreign_version_check(kind, version); checked.status != 0)
    return checked;
  if (version == 0)
    version = kind == TmkForeignKind::dta     ? TMK_DTA_VERSION
              : kind == TmkForeignKind::xport ? TMK_XPORT_VERSION
                                              : 0;
  const bool utf8 = utf8_texts(kind, version);
  const Written f{path, kind, version, utf8, sized(given, rows, utf8, fill), rows};

  // Written beside path, read back, and only then renamed into place; the
  // folder's lock tells the scratch file from one that a killed export left,
  // which the next one into the folder removes (tmk_scratch.h).
  const size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  TmkScratchFolder folder;  // held until the scratch file is gone or renamed
  tmk_scratch_folder_lock(dir, &folder);
  if (const std::string note = tmk_scratch_note(folder); !note.empty() && notes)
    notes->push_back(note);
  std::string scratch = dir + ".tmk-export-XXXXXX";
  const int fd = temp_file_make(&scratch);
  if (fd < 0)
    return tool_failure(TOOL_FAILED,
                        "cannot create a file beside " + path + ": " + std::strerror(errno));
  ::close(fd);
  Unheld unheld(f.columns.size());
  std::vector<std::string> said;
  std::string why = write_checked(scratch, f, fill,
                                  unholdable == TmkUnholdable::missing ? &unheld : nullptr, &said);
  if (why.empty()) why = saved(scratch, path);
  if (!why.empty()) ::unlink(scratch.c_str());
  temp_file_forget(scratch);
  // the user knows the file by its own name, not the scratch file's
  for (size_t at = why.find(scratch); at != std::string::npos; at = why.find(scratch, at))
    why.replace(at, scratch.size(), path);
  if (notes) notes->insert(notes->end(), said.begin(), said.end());
  if (why.empty()) return {};
  return tool_failure(TOOL_FAILED, why);
}
