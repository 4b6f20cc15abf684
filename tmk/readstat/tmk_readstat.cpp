// tmk_readstat.cpp - other programs' data files through ReadStat (see
// tmk_readstat.h).
#include <readstat.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "toolkit/latin1.h"
#include "toolkit/replace_file.h"
#include "tmk/readstat/tmk_readstat.h"
#include "tmk/import/tmk_write.h"

namespace {

constexpr int64_t XPORT_RECORD = 80;                  // a transport file is made of such records
constexpr std::string_view DTA_END = "</stata_dta>";  // the end of a Stata 117+ file

std::string lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The reading: the sink and what the handlers learn on the way.
struct ReadState {
  const TmkForeignSink* sink;
  TmkForeignResult result;
  std::string error_text;  // the library's last message
};

double as_number(readstat_value_t v) {
  switch (readstat_value_type(v)) {
    case READSTAT_TYPE_INT8: return double(readstat_int8_value(v));
    case READSTAT_TYPE_INT16: return double(readstat_int16_value(v));
    case READSTAT_TYPE_INT32: return double(readstat_int32_value(v));
    case READSTAT_TYPE_FLOAT: return double(readstat_float_value(v));
    default: return readstat_double_value(v);
  }
}

// A bound of a declared range: the library's largest values stand for LO and HI.
double bound(readstat_value_t v) {
  double x = as_number(v);
  if (x <= -DBL_MAX) return -std::numeric_limits<double>::infinity();
  if (x >= DBL_MAX) return std::numeric_limits<double>::infinity();
  return x;
}

const char* text_of(const char* s) { return s ? s : ""; }

int on_metadata(readstat_metadata_t* metadata, void* ctx) {
  auto* state = static_cast<ReadState*>(ctx);
  state->result.declared_rows = readstat_get_row_count(metadata);
  return READSTAT_HANDLER_OK;
}

int on_variable(int, readstat_variable_t* variable, const char* val_labels, void* ctx) {
  auto* state = static_cast<ReadState*>(ctx);
  TmkForeignVariable v;
  v.name = text_of(readstat_variable_get_name(variable));
  v.is_text = readstat_variable_get_type_class(variable) == READSTAT_TYPE_CLASS_STRING;
  v.label = text_of(readstat_variable_get_label(variable));
  v.format = text_of(readstat_variable_get_format(variable));
  v.label_set = text_of(val_labels);
  const int ranges = readstat_variable_get_missing_ranges_count(variable);
  for (int k = 0; k < ranges; ++k) {
    readstat_value_t lo = readstat_variable_get_missing_range_lo(variable, k);
    readstat_value_t hi = readstat_variable_get_missing_range_hi(variable, k);
    TmkMissing m;
    if (readstat_value_type_class(lo) == READSTAT_TYPE_CLASS_STRING) {
      m.kind = TmkMissing::Kind::text;
      m.text = text_of(readstat_string_value(lo));
    } else {
      m.lo = bound(lo);
      m.hi = bound(hi);
      m.kind = m.lo == m.hi ? TmkMissing::Kind::value : TmkMissing::Kind::range;
    }
    v.missing.push_back(m);
  }
  if (state->sink->variable && !state->sink->variable(v)) {
    state->result.stopped = true;
    return READSTAT_HANDLER_ABORT;
  }
  return READSTAT_HANDLER_OK;
}

int on_value_label(const char* set, readstat_value_t value, const char* label, void* ctx) {
  auto* state = static_cast<ReadState*>(ctx);
  if (!state->sink->value_label) return READSTAT_HANDLER_OK;
  TmkValueLabel l;
  l.label = text_of(label);
  if (readstat_value_is_tagged_missing(value)) {
    l.tag = readstat_value_tag(value);
  } else if (readstat_value_type_class(value) == READSTAT_TYPE_CLASS_STRING) {
    l.is_text = true;
    l.text = text_of(readstat_string_value(value));
  } else if (readstat_value_is_system_missing(value)) {
    return READSTAT_HANDLER_OK;
  } else {
    l.number = as_number(value);
  }
  state->sink->value_label(text_of(set), l);
  return READSTAT_HANDLER_OK;
}

int on_value(int obs, readstat_variable_t* variable, readstat_value_t value, void* ctx) {
  auto* state = static_cast<ReadState*>(ctx);
  TmkForeignValue v;
  if (readstat_value_is_tagged_missing(value)) {
    v.tag = readstat_value_tag(value);
  } else if (readstat_value_is_system_missing(value)) {
  } else if (readstat_value_is_defined_missing(value, variable)) {
    v.declared = true;
  } else if (readstat_value_type_class(value) == READSTAT_TYPE_CLASS_STRING) {
    v.kind = TmkForeignValue::Kind::text;
    v.text = text_of(readstat_string_value(value));
  } else {
    v.kind = TmkForeignValue::Kind::number;
    v.number = as_number(value);
  }
  state->result.rows = std::max(state->result.rows, int64_t(obs) + 1);
  if (state->sink->value && !state->sink->value(obs, readstat_variable_get_index(variable), v)) {
    state->result.stopped = true;
    return READSTAT_HANDLER_ABORT;
  }
  return READSTAT_HANDLER_OK;
}

void on_error(const char* message, void* ctx) {
  auto* state = static_cast<ReadState*>(ctx);
  std::string text = text_of(message);
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  state->error_text = text;
}

int on_progress(double share, void* ctx) {
  auto* state = static_cast<ReadState*>(ctx);
  if (state->sink->progress) state->sink->progress(share);
  return READSTAT_HANDLER_OK;
}

struct ParserFree {
  void operator()(readstat_parser_t* p) const { readstat_parser_free(p); }
};
struct WriterFree {
  void operator()(readstat_writer_t* w) const { readstat_writer_free(w); }
};

}  // namespace

TmkForeignKind tmk_foreign_sniff(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return TmkForeignKind::none;
  unsigned char head[1024] = {};
  const size_t n = std::fread(head, 1, sizeof head, f);
  std::fclose(f);
  const std::string_view bytes(reinterpret_cast<const char*>(head), n);
  if (bytes.substr(0, 4) == "$FL2" || bytes.substr(0, 4) == "$FL3") return TmkForeignKind::sav;
  if (bytes.substr(0, 11) == "<stata_dta>") return TmkForeignKind::dta;
  // The older Stata formats: a release byte (104 to 115), then the byte order (1 or 2).
  if (n >= 4 && head[0] >= 104 && head[0] <= 115 && (head[1] == 1 || head[1] == 2) &&
      head[2] == 1 && head[3] == 0)
    return TmkForeignKind::dta;
  static const unsigned char SAS_MAGIC[32] = {
      0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xC2, 0xEA, 0x81, 0x60,
      0xB3, 0x14, 0x11, 0xCF, 0xBD, 0x92, 0x08, 0x00, 0x09, 0xC7, 0x31, 0x8C, 0x18, 0x1F, 0x10, 0x11};
  if (n >= 32 && std::memcmp(head, SAS_MAGIC, 32) == 0) return TmkForeignKind::sas7bdat;
  if (bytes.substr(0, 20) == "HEADER RECORD*******") return TmkForeignKind::xport;
  // A portable file: 200 bytes of vendor lines and 256 of the character
  // table, then "SPSSPORT" (line breaks every 80 bytes may move it).
  if (bytes.find("SPSSPORT") != std::string_view::npos) return TmkForeignKind::por;
  return TmkForeignKind::none;
}

TmkForeignKind tmk_foreign_by_extension(const std::string& path) {
  const size_t dot = path.rfind('.');
  if (dot == std::string::npos || path.find('/', dot) != std::string::npos)
    return TmkForeignKind::none;
  const std::string ext = lower(path.substr(dot + 1));
  if (ext == "sav" || ext == "zsav") return TmkForeignKind::sav;
  if (ext == "por") return TmkForeignKind::por;
  if (ext == "dta") return TmkForeignKind::dta;
  if (ext == "sas7bdat") return TmkForeignKind::sas7bdat;
  if (ext == "xpt") return TmkForeignKind::xport;
  return TmkForeignKind::none;
}

const char* tmk_foreign_kind_name(TmkForeignKind kind) {
  switch (kind) {
    case TmkForeignKind::sav: return "SPSS system file";
    case TmkForeignKind::por: return "SPSS portable file";
    case TmkForeignKind::dta: return "Stata file";
    case TmkForeignKind::sas7bdat: return "SAS data set";
    case TmkForeignKind::xport: return "SAS transport file";
    default: return "file of no known kind";
  }
}

namespace {

// The kind's name with its article, as messages say it: "an SPSS portable file".
std::string a_kind(TmkForeignKind kind) {
  const bool spss = kind == TmkForeignKind::sav || kind == TmkForeignKind::por;
  return (spss ? "an " : "a ") + std::string(tmk_foreign_kind_name(kind));
}

// The last bytes of a file (at most n), or "" when it cannot be read.
std::string file_tail(const std::string& path, size_t n, int64_t* size) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return "";
  std::string tail;
  if (std::fseek(f, 0, SEEK_END) == 0) {
    const long end = std::ftell(f);
    *size = end;
    const long from = std::max(0L, end - long(n));
    if (end >= 0 && std::fseek(f, from, SEEK_SET) == 0) {
      tail.resize(size_t(end - from));
      tail.resize(std::fread(tail.data(), 1, tail.size(), f));
    }
  }
  std::fclose(f);
  return tail;
}

// Whether a portable file is whole: its data end with the "Z" that ends
// every portable file, padded to its line.
bool whole_portable(const std::string& path) {
  int64_t size = -1;
  std::string tail = file_tail(path, 160, &size);
  while (!tail.empty() && (tail.back() == '\n' || tail.back() == '\r')) tail.pop_back();
  return !tail.empty() && tail.back() == 'Z';
}

// The layout of a Stata file of versions 110 to 115 (no end tag: its value
// label tables run to the end of the file), by version.
struct OldDtaLayout {
  int64_t format = 49;       // the width of a display format
  bool ascii_types = false;  // 'b' 'i' 'l' 'f' 'd' and strings 0x7f+n (110)
};
constexpr int64_t OLD_DTA_NAME = 33;  // a variable's name, its label's name

bool old_dta_layout(int version, OldDtaLayout* layout) {
  if (version < 110 || version > 115) return false;
  if (version <= 113) *layout = {12, version == 110};
  return true;
}

// The bytes of one value (or -1 for a type code of no known kind).
int64_t old_dta_width(unsigned char type, bool ascii_types) {
  if (ascii_types) {
    switch (type) {
      case 'b': return 1;
      case 'i': return 2;
      case 'l':
      case 'f': return 4;
      case 'd': return 8;
      default: return type > 0x7f ? type - 0x7f : -1;
    }
  }
  switch (type) {
    case 251: return 1;
    case 252: return 2;
    case 253:
    case 254: return 4;
    case 255: return 8;
    default: return type >= 1 && type <= 244 ? type : -1;
  }
}

// A reader of little or big-endian whole numbers at offsets of a file.
struct DtaBytes {
  FILE* f;
  int64_t size;
  bool big_endian;
  bool read(int64_t at, unsigned char* out, int64_t n) const {
    return at >= 0 && at + n <= size && std::fseek(f, long(at), SEEK_SET) == 0 &&
           std::fread(out, 1, size_t(n), f) == size_t(n);
  }
  bool number(int64_t at, int n, int64_t* out) const {
    unsigned char b[4] = {};
    if (!read(at, b, n)) return false;
    uint64_t v = 0;
    for (int k = 0; k < n; ++k) v |= uint64_t(b[big_endian ? n - 1 - k : k]) << (8 * k);
    *out = int64_t(v);
    return true;
  }
};

// Where a Stata 108-115 file's data end, or -1 where its header does not
// tell (or tells of more than the file holds: the library says that).
int64_t old_dta_data_end(const DtaBytes& in, const OldDtaLayout& layout) {
  int64_t vars = 0, obs = 0;
  if (!in.number(4, 2, &vars) || !in.number(6, 4, &obs)) return -1;
  constexpr int64_t HEADER = 109;  // format, byte order, type, 0, counts, label, time stamp
  std::vector<unsigned char> types(size_t(vars) + 1);
  if (!in.read(HEADER, types.data(), vars)) return -1;
  int64_t width = 0;
  for (int64_t v = 0; v < vars; ++v) {
    const int64_t w = old_dta_width(types[size_t(v)], layout.ascii_types);
    if (w < 0) return -1;
    width += w;
  }
  int64_t at =
      HEADER + vars * (1 + OLD_DTA_NAME + layout.format + OLD_DTA_NAME + 81) + 2 * (vars + 1);
  for (;;) {  // the expansion fields: a type and a length, ended by 0 and 0
    int64_t type = 0, length = 0;
    if (!in.number(at, 1, &type) || !in.number(at + 1, 4, &length)) return -1;
    at += 5 + length;
    if (type == 0 && length == 0) break;
  }
  return at + obs * width;
}

// Whether a Stata file of the layouts without an end tag is cut in its
// value labels: each table (its length, name, padding and bytes) must end
// where the next begins, the last at the end of the file.
bool old_dta_cut_in_labels(const std::string& path, int64_t size) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  DtaBytes in{f, size, false};
  unsigned char head[2] = {};
  OldDtaLayout layout;
  bool cut = false;
  if (in.read(0, head, 2) && old_dta_layout(head[0], &layout) && (head[1] == 1 || head[1] == 2)) {
    in.big_endian = head[1] == 1;
    int64_t at = old_dta_data_end(in, layout);
    int64_t length = 0;
    while (at >= 0 && at < size && !cut) {
      cut = !in.number(at, 4, &length);
      at += 4 + OLD_DTA_NAME + 3 + length;
      cut = cut || at > size;
    }
  }
  std::fclose(f);
  return cut;
}

// What the end of a file shows of its being cut off, where its kind shows it
// (the library reads a cut-off transport file, or a Stata file cut in its
// value labels, as a shorter one): "" or the damage.
std::string cut_off(const std::string& path, TmkForeignKind kind) {
  int64_t size = -1;
  const std::string tail = file_tail(path, 64, &size);
  if (kind == TmkForeignKind::xport && size > 0 && size % XPORT_RECORD != 0)
    return "it is cut off (" + std::to_string(size) + " bytes, not a whole number of " +
           std::to_string(XPORT_RECORD) + "-byte records)";
  if (kind == TmkForeignKind::por && size > 0 && !whole_portable(path))
    return "it is cut off (it does not end with the Z that ends a portable file)";
  if (kind == TmkForeignKind::dta && size > 0) {
    char head[16] = {};
    FILE* f = std::fopen(path.c_str(), "rb");
    const size_t n = f ? std::fread(head, 1, sizeof head, f) : 0;
    if (f) std::fclose(f);
    const bool tagged = std::string_view(head, n).substr(0, 11) == "<stata_dta>";
    std::string_view end(tail);
    while (!end.empty() && (end.back() == '\n' || end.back() == '\r')) end.remove_suffix(1);
    if (tagged &&
        (end.size() < DTA_END.size() || end.substr(end.size() - DTA_END.size()) != DTA_END))
      return "it is cut off (it does not end with " + std::string(DTA_END) + ")";
    if (!tagged && old_dta_cut_in_labels(path, size)) return "it is cut off (in its value labels)";
  }
  return "";
}

}  // namespace

TmkForeignResult tmk_foreign_read(const std::string& path, TmkForeignKind kind,
                                  const TmkForeignSink& sink) {
  ReadState state{&sink, {}, ""};
  state.result.damage = cut_off(path, kind);
  if (!state.result.damage.empty()) return state.result;
  std::unique_ptr<readstat_parser_t, ParserFree> parser(readstat_parser_init());
  if (!parser) {
    state.result.damage = "not enough memory";
    return state.result;
  }
  readstat_parser_t* p = parser.get();
  readstat_set_metadata_handler(p, on_metadata);
  readstat_set_variable_handler(p, on_variable);
  readstat_set_value_label_handler(p, on_value_label);
  readstat_set_value_handler(p, on_value);
  readstat_set_error_handler(p, on_error);
  readstat_set_progress_handler(p, on_progress);
  readstat_set_handler_character_encoding(p, "UTF-8");
  readstat_error_t error = READSTAT_ERROR_PARSE;
  switch (kind) {
    case TmkForeignKind::sav: error = readstat_parse_sav(p, path.c_str(), &state); break;
    case TmkForeignKind::por: error = readstat_parse_por(p, path.c_str(), &state); break;
    case TmkForeignKind::dta: error = readstat_parse_dta(p, path.c_str(), &state); break;
    case TmkForeignKind::sas7bdat: error = readstat_parse_sas7bdat(p, path.c_str(), &state); break;
    case TmkForeignKind::xport: error = readstat_parse_xport(p, path.c_str(), &state); break;
    default: state.result.damage = "not a file of a known kind"; return state.result;
  }
  if (state.result.stopped) return state.result;
  if (error != READSTAT_OK) {
    state.result.damage = error == READSTAT_ERROR_READ || error == READSTAT_ERROR_SEEK
                              ? std::string("it is cut off (") + readstat_error_message(error) + ")"
                              : readstat_error_message(error);
    if (!state.error_text.empty()) state.result.damage += " (" + state.error_text + ")";
    if (kind == TmkForeignKind::por && error == READSTAT_ERROR_PARSE &&
        tmk_foreign_sniff(path) == TmkForeignKind::por && whole_portable(path)) {
      state.result.unsupported = true;
      state.result.damage = "the " + std::string(tmk_foreign_kind_name(kind)) +
                            " is whole but written in a layout that the reading library does "
                            "not support (PSPP's own portable files are): " +
                            state.result.damage + "; save it as .sav instead";
    }
  } else if (state.result.declared_rows > state.result.rows && sink.value) {
    state.result.damage = "cut off: the header promises " +
                          std::to_string(state.result.declared_rows) +
                          " observations, the file holds " + std::to_string(state.result.rows);
  }
  return state.result;
}

TmkSource tmk_readstat_source(const std::string& path, TmkForeignKind kind) {
  TmkSource source;
  source.name = tmk_foreign_kind_name(kind);
  source.damaged = std::string("the ") + source.name + " is damaged: ";
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) source.bytes = int64_t(st.st_size);
  source.read = [path, kind](const TmkForeignSink& sink) {
    return tmk_foreign_read(path, kind, sink);
  };
  return source;
}

// Writing.

namespace {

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

bool whole_int32(double x) {
  return x == std::trunc(x) && x >= -2147483647.0 && x <= 2147483647.0;
}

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
readstat_variable_t* add_column(readstat_writer_t* w, const TmkForeignColumn& c, size_t k,
                                TmkForeignKind kind, int version, std::vector<std::string>* taken,
                                std::vector<std::string>* notes) {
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
  readstat_variable_t* v =
      readstat_add_variable(w, name.c_str(),
                            c.is_text ? READSTAT_TYPE_STRING : READSTAT_TYPE_DOUBLE,
                            c.is_text ? size_t(std::max(c.width, 1)) : 0);
  if (!v) return nullptr;
  if (!c.label.empty()) readstat_variable_set_label(v, c.label.c_str());
  if (!c.is_text && format_suits(c.format, kind))  // a text's width may have changed
    readstat_variable_set_format(v, c.format.c_str());
  // Value labels: Stata and SAS transport files label whole numbers only.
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
  if (usable.empty()) return v;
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
  return v;
}

// Whether the texts of a file of kind and version are UTF-8 (else Latin-1).
// (The library reads a transport file's texts back as the bytes they are, so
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

// Per column, the observations (ascending) whose numbers the file cannot
// hold, which are written as missing (TmkUnholdable::missing).
using Unheld = std::vector<std::vector<int64_t>>;

std::string where(const TmkForeignColumn& c, int64_t obs) {
  return "variable " + c.name + ", observation " + std::to_string(obs + 1);
}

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
      *why = where(column, obs) + ": the text \"" + cell.text +
             "\" has a character outside ASCII, which " + a_kind(kind) +
             " as the library writes it cannot hold (.sav holds it)";
      return READSTAT_ERROR_CONVERT;
    }
    if (!stored_text(cell.missing ? "" : cell.text, utf8, text)) {
      *why = where(column, obs) + ": the text \"" + cell.text +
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
  if (e != READSTAT_OK) *why = where(column, obs) + ": ";
  return e;
}

// The file's head, then every row that fill gives, into out (the writer's
// context: the file, or for a portable file its PortableLines); *why names
// the variable and observation of a fault.
readstat_error_t write_rows(readstat_writer_t* w, void* out, TmkForeignKind kind, bool utf8,
                            const std::vector<TmkForeignColumn>& columns,
                            const std::vector<readstat_variable_t*>& vars, int64_t rows,
                            const std::function<void(int64_t, std::vector<TmkForeignCell>*)>& fill,
                            Unheld* unheld, std::string* why) {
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

}  // namespace

namespace {

// The text columns as wide as their longest text in the bytes the file holds.
std::vector<TmkForeignColumn> sized(
    std::vector<TmkForeignColumn> columns, int64_t rows, bool utf8,
    const std::function<void(int64_t, std::vector<TmkForeignCell>*)>& fill) {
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

// The file at path read back: "" when every value is the one fill gives
// (texts without trailing blanks; a number equal, missing where missing),
// else the first one that is not.
// With unheld given, a number that reads back changed is put there instead.
std::string read_back(const std::string& path, TmkForeignKind kind,
                      const std::vector<TmkForeignColumn>& columns, int64_t rows,
                      const std::function<void(int64_t, std::vector<TmkForeignCell>*)>& fill,
                      Unheld* unheld) {
  std::vector<TmkForeignCell> cells(columns.size());
  int64_t current = -1;
  std::string changed;
  auto trimmed = [](std::string_view s) {
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return std::string(s);
  };
  TmkForeignSink check;
  check.value = [&](int64_t obs, int var, const TmkForeignValue& v) {
    if (var < 0 || size_t(var) >= columns.size() || obs >= rows) return true;
    if (obs != current) {
      for (TmkForeignCell& cell : cells) cell = TmkForeignCell{};
      fill(obs, &cells);
      current = obs;
    }
    const TmkForeignColumn& c = columns[size_t(var)];
    const TmkForeignCell& want = cells[size_t(var)];
    if (c.is_text) {
      const std::string got = v.kind == TmkForeignValue::Kind::text ? trimmed(v.text) : "";
      const std::string wanted = want.missing ? "" : trimmed(want.text);
      if (got != wanted)
        changed =
            where(c, obs) + ": the text \"" + wanted + "\" would read back as \"" + got + "\"";
    } else if (!want.missing &&
               !(v.kind == TmkForeignValue::Kind::number && v.number == want.number) && unheld) {
      (*unheld)[size_t(var)].push_back(obs);
    } else if (want.missing != (v.kind != TmkForeignValue::Kind::number) ||
               (!want.missing && !(v.number == want.number))) {
      changed = where(c, obs) + ": " + a_kind(kind) + " cannot hold the value " +
                tmk_number_text(want.number) + " (it would read back as " +
                (v.kind == TmkForeignValue::Kind::number ? tmk_number_text(v.number) : "missing") +
                ")";
    }
    return changed.empty();
  };
  const TmkForeignResult back = tmk_foreign_read(path, kind, check);
  if (!changed.empty()) return changed;
  if (!back.damage.empty()) return "the file written does not read back: " + back.damage;
  if (back.rows != rows && !columns.empty())
    return "the file written reads back " + std::to_string(back.rows) + " observations, not " +
           std::to_string(rows);
  return "";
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
std::string write_scratch(const std::string& scratch, const Written& f,
                          const std::function<void(int64_t, std::vector<TmkForeignCell>*)>& fill,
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
std::string write_checked(const std::string& scratch, const Written& f,
                          const std::function<void(int64_t, std::vector<TmkForeignCell>*)>& fill,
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
    why = read_back(scratch, f.kind, f.columns, f.rows, held, unheld ? &found : nullptr);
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
  if (more && why.empty()) why = read_back(scratch, f.kind, f.columns, f.rows, held, nullptr);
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

ToolResult tmk_foreign_write(const std::string& path, TmkForeignKind kind,
                             const std::vector<TmkForeignColumn>& given, int64_t rows,
                             const std::function<void(int64_t, std::vector<TmkForeignCell>*)>& fill,
                             int version, std::vector<std::string>* notes,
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

  // Written beside path, read back, and only then renamed into place.
  std::string scratch = path + ".tmk-XXXXXX";
  const int fd = temp_file_make(&scratch);
  if (fd < 0)
    return tool_failure(TOOL_FAILED,
                        "cannot create a file beside " + path + ": " + std::strerror(errno));
  ::close(fd);
  Unheld unheld(f.columns.size());
  std::vector<std::string> said;
  std::string why = write_checked(scratch, f, fill,
                                  unholdable == TmkUnholdable::missing ? &unheld : nullptr, &said);
  if (why.empty()) {  // an existing file keeps its permissions and owner
    const mode_t mask = ::umask(0);
    ::umask(mask);
    const int kept = ::open(scratch.c_str(), O_RDONLY);
    const bool identity = kept >= 0 && take_file_identity(kept, path, 0666 & ~mask);
    if (kept >= 0) ::close(kept);
    if (!identity || ::rename(scratch.c_str(), path.c_str()) != 0)
      why = "cannot save " + path + ": " + std::strerror(errno);
  }
  if (!why.empty()) ::unlink(scratch.c_str());
  temp_file_forget(scratch);
  if (notes) notes->insert(notes->end(), said.begin(), said.end());
  if (why.empty()) return {};
  return tool_failure(TOOL_FAILED, why);
}
