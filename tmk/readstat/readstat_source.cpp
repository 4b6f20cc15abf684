// readstat_source.cpp - another program's file read through ReadStat as an
// import source (see tmk_readstat.h): the library's handlers turn its
// variables, value labels and values into the neutral records of
// tmk_source.h.
#include <readstat.h>
#include <sys/stat.h>

#include <algorithm>
#include <cfloat>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>

#include "tmk/readstat/readstat_parts.h"
#include "tmk/tmk_readstat.h"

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
  source.read = [path, kind](const TmkForeignSink& sink) {
    return tmk_foreign_read(path, kind, sink);
  };
  return source;
}
