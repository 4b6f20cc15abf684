// readstat_source.cpp - another program's file read through ReadStat as an
// import source (see tmk_readstat.h): the library's handlers turn its
// variables, value labels and values into the neutral records of
// tmk_source.h.
#include <readstat.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "tmk/readstat/readstat_parts.h"
#include "tmk/readstat/tmk_readstat.h"

namespace {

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

// The library's messages may quote bytes of the file; its portable-file
// reader's "Error parsing double string" also quotes, in brackets, a buffer it
// did not fill, a different tail on each run. That part is left out, and the
// rest is kept up to the first control character, so that what is said is the
// same on every run and moves no terminal's cursor.
std::string plain_message(std::string text) {
  if (text.find("Error parsing double string") != std::string::npos) {
    size_t quote = text.rfind(" [");
    if (quote != std::string::npos) text.resize(quote);
  }
  size_t bad = 0;
  while (bad < text.size() && (static_cast<unsigned char>(text[bad]) >= ' ' && text[bad] != 0x7f))
    ++bad;
  text.resize(bad);
  return text;
}

void on_error(const char* message, void* ctx) {
  auto* state = static_cast<ReadState*>(ctx);
  std::string text = plain_message(text_of(message));
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  state->error_text = text;
}

int on_progress(double share, void* ctx) {
  auto* state = static_cast<ReadState*>(ctx);
  if (state->sink->progress) state->sink->progress(share);
  return READSTAT_HANDLER_OK;
}

// The library's reads of the file, served from large reads into a buffer of
// its own: the library reads a Stata or SPSS file a record at a time, and a
// call into the kernel per record of a few bytes costs more than the rest of
// the import.  The library sees what its own reads would give it (a short
// read at the end of the file only).
struct FileReader {
  static constexpr size_t BUFFER_BYTES = size_t(1) << 20;
  int fd = -1;
  int64_t position = 0;  // where the library reads next
  int64_t start = 0;     // the file offset of buffer[0]
  size_t length = 0;     // the bytes of the buffer that hold the file's
  std::vector<char> buffer;
};

int reader_open(const char* path, void* ctx) {
  auto* r = static_cast<FileReader*>(ctx);
  r->fd = ::open(path, O_RDONLY | O_CLOEXEC);
  r->position = r->start = 0;
  r->length = 0;
  r->buffer.resize(FileReader::BUFFER_BYTES);
  return r->fd;
}

int reader_close(void* ctx) {
  auto* r = static_cast<FileReader*>(ctx);
  const int closed = r->fd >= 0 ? ::close(r->fd) : 0;
  r->fd = -1;
  return closed;
}

readstat_off_t reader_seek(readstat_off_t offset, readstat_io_flags_t whence, void* ctx) {
  auto* r = static_cast<FileReader*>(ctx);
  int64_t base = whence == READSTAT_SEEK_CUR ? r->position : 0;
  if (whence == READSTAT_SEEK_END) {
    struct stat st {};
    if (::fstat(r->fd, &st) != 0) return -1;
    base = int64_t(st.st_size);
  }
  if (base + int64_t(offset) < 0) {
    errno = EINVAL;
    return -1;
  }
  r->position = base + int64_t(offset);
  return readstat_off_t(r->position);
}

// pread of n bytes at offset, again where a signal cut it short.
ssize_t read_at(int fd, char* out, size_t n, int64_t offset) {
  for (;;) {
    const ssize_t got = ::pread(fd, out, n, off_t(offset));
    if (got >= 0 || errno != EINTR) return got;
  }
}

ssize_t reader_read(void* out, size_t n, void* ctx) {
  auto* r = static_cast<FileReader*>(ctx);
  char* to = static_cast<char*>(out);
  size_t done = 0;
  while (done < n) {
    const int64_t in = r->position - r->start;
    if (in >= 0 && in < int64_t(r->length)) {
      const size_t take = std::min(n - done, r->length - size_t(in));
      std::memcpy(to + done, r->buffer.data() + in, take);
      done += take;
      r->position += int64_t(take);
      continue;
    }
    const bool direct = n - done >= r->buffer.size();  // a large read needs no copy
    const ssize_t got = direct ? read_at(r->fd, to + done, n - done, r->position)
                               : read_at(r->fd, r->buffer.data(), r->buffer.size(), r->position);
    if (got < 0) return done > 0 ? ssize_t(done) : -1;
    if (got == 0) break;
    if (direct) {
      done += size_t(got);
      r->position += got;
    } else {
      r->start = r->position;
      r->length = size_t(got);
    }
  }
  return ssize_t(done);
}

readstat_error_t reader_update(long file_size, readstat_progress_handler progress, void* user_ctx,
                               void* ctx) {
  auto* r = static_cast<FileReader*>(ctx);
  if (!progress || file_size <= 0) return READSTAT_OK;
  if (progress(double(r->position) / double(file_size), user_ctx) != READSTAT_HANDLER_OK)
    return READSTAT_ERROR_USER_ABORT;
  return READSTAT_OK;
}

// The handlers of a reading into state, the file read through reader.
void set_handlers(readstat_parser_t* p, FileReader* reader) {
  readstat_set_metadata_handler(p, on_metadata);
  readstat_set_variable_handler(p, on_variable);
  readstat_set_value_label_handler(p, on_value_label);
  readstat_set_value_handler(p, on_value);
  readstat_set_error_handler(p, on_error);
  readstat_set_progress_handler(p, on_progress);
  readstat_set_handler_character_encoding(p, "UTF-8");
  readstat_set_open_handler(p, reader_open);
  readstat_set_close_handler(p, reader_close);
  readstat_set_seek_handler(p, reader_seek);
  readstat_set_read_handler(p, reader_read);
  readstat_set_update_handler(p, reader_update);
  readstat_set_io_ctx(p, reader);
}

struct ParserFree {
  void operator()(readstat_parser_t* p) const { readstat_parser_free(p); }
};

}  // namespace

TmkForeignResult tmk_foreign_read(const std::string& path, TmkForeignKind kind,
                                  const TmkForeignSink& sink) {
  ReadState state{&sink, {}, ""};
  state.result.damage = tmk_readstat_cut_off(path, kind);
  if (!state.result.damage.empty()) return state.result;
  std::unique_ptr<readstat_parser_t, ParserFree> parser(readstat_parser_init());
  if (!parser) {
    state.result.damage = "not enough memory";
    return state.result;
  }
  readstat_parser_t* p = parser.get();
  FileReader reader;
  set_handlers(p, &reader);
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
        tmk_foreign_sniff(path) == TmkForeignKind::por && tmk_readstat_whole_portable(path)) {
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
  // an import reads twice: the file itself once
  source.read = tmk_readstat_read_once(
      [path, kind](const TmkForeignSink& sink) { return tmk_foreign_read(path, kind, sink); });
  return source;
}
