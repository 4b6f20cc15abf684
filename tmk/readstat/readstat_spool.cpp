// readstat_spool.cpp - a file read once for the two readings of an import
// (see tmk_readstat_read_once, readstat_parts.h): the first reading's values
// are kept compactly in a scratch file that no name finds, its variables and
// value labels in memory, and the second reading gives them again from there
// in the order they came.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tmk/import/tmk_scratch.h"
#include "tmk/readstat/readstat_parts.h"

namespace {

constexpr size_t BLOCK = size_t(1) << 20;  // bytes of the scratch file written or read at once

// A value's first byte: its kind, its flags.
enum : uint8_t {
  KIND_MISSING = 0,
  KIND_NUMBER = 1,
  KIND_TEXT = 2,
  KIND_MASK = 3,
  DECLARED = 4,  // a value its variable declares missing
  TAGGED = 8,    // a special missing code's letter follows
  NEW_ROW = 16,  // the first variable of the next observation (else: the next variable)
  PLACED = 32,   // its observation and variable follow
};

// What came before value number at of the first reading: a variable or a
// value label (kept in memory: they are few).
struct Event {
  int64_t at = 0;
  bool is_variable = false;
  TmkForeignVariable variable;
  std::string set;
  TmkValueLabel label;
};

struct Spool {
  TmkScratchFile file;
  bool whole = false;  // the first reading ended cleanly and every value is kept
  TmkForeignResult result;
  std::vector<Event> events;
  int64_t values = 0;
  int64_t bytes = 0;
};

// The values into the scratch file, a block at a time.
struct Writer {
  Spool* spool;
  std::string block;
  int64_t obs = 0;  // the cell of the last value written
  int var = -1;
  bool ok = true;

  void put(const void* bytes, size_t n) {
    block.append(static_cast<const char*>(bytes), n);
    if (block.size() >= BLOCK) flush();
  }
  void flush() {
    ok = ok && std::fwrite(block.data(), 1, block.size(), spool->file.get()) == block.size();
    spool->bytes += int64_t(block.size());
    block.clear();
  }
  void value(int64_t at_obs, int at_var, const TmkForeignValue& v) {
    const bool next_var = at_obs == obs && at_var == var + 1;
    const bool new_row = !next_var && at_obs == obs + 1 && at_var == 0;
    const bool placed = !next_var && !new_row;
    uint8_t head = v.kind == TmkForeignValue::Kind::number ? KIND_NUMBER
                   : v.kind == TmkForeignValue::Kind::text ? KIND_TEXT
                                                           : KIND_MISSING;
    head |= uint8_t((v.declared ? DECLARED : 0) | (v.tag ? TAGGED : 0) | (new_row ? NEW_ROW : 0) |
                    (placed ? PLACED : 0));
    put(&head, 1);
    if (placed) {
      put(&at_obs, sizeof at_obs);
      put(&at_var, sizeof at_var);
    }
    if (v.tag) put(&v.tag, 1);
    if (v.kind == TmkForeignValue::Kind::number) put(&v.number, sizeof v.number);
    if (v.kind == TmkForeignValue::Kind::text) {
      const uint64_t n = v.text.size();
      put(&n, sizeof n);
      put(v.text.data(), v.text.size());
    }
    obs = at_obs;
    var = at_var;
    ++spool->values;
  }
};

// The first reading, through sink, each value kept as well.
TmkForeignResult first_reading(const TmkReading& read, const TmkForeignSink& sink, Spool* spool) {
  Writer writer{spool, {}, 0, 0, true};
  TmkForeignSink keep;
  keep.variable = [&](const TmkForeignVariable& v) {
    spool->events.push_back(Event{spool->values, true, v, {}, {}});
    return !sink.variable || sink.variable(v);
  };
  keep.value_label = [&](const std::string& set, const TmkValueLabel& l) {
    spool->events.push_back(Event{spool->values, false, {}, set, l});
    if (sink.value_label) sink.value_label(set, l);
  };
  keep.value = [&](int64_t obs, int var, const TmkForeignValue& v) {
    if (writer.ok) writer.value(obs, var, v);
    return !sink.value || sink.value(obs, var, v);
  };
  keep.progress = sink.progress;
  spool->result = read(keep);
  writer.flush();
  spool->whole = writer.ok && std::fflush(spool->file.get()) == 0 && !spool->result.stopped &&
                 spool->result.damage.empty();
  return spool->result;
}

// The scratch file's bytes, a block at a time; get gives the next n
// contiguous (nullptr when the file ends first).
struct Reader {
  FILE* file;
  std::vector<char> block = std::vector<char>(BLOCK);
  size_t at = 0, end = 0;
  int64_t consumed = 0;

  const char* get(size_t n) {
    if (end - at < n) {
      std::memmove(block.data(), block.data() + at, end - at);
      end -= at;
      at = 0;
      if (block.size() < n) block.resize(n);
      end += std::fread(block.data() + end, 1, block.size() - end, file);
      if (end < n) return nullptr;
    }
    const char* p = block.data() + at;
    at += n;
    consumed += int64_t(n);
    return p;
  }
  template <typename T>
  bool take(T* out) {
    const char* p = get(sizeof(T));
    if (p) std::memcpy(out, p, sizeof(T));
    return p != nullptr;
  }
};

// One value from the scratch file into *v (its text in the reader's block),
// its cell into (*obs, *var), which hold the last value's; false when the
// file ends.
bool next_value(Reader* in, int64_t* obs, int* var, TmkForeignValue* v) {
  uint8_t head = 0;
  if (!in->take(&head)) return false;
  *v = TmkForeignValue{};
  if (head & PLACED) {
    if (!in->take(obs) || !in->take(var)) return false;
  } else if (head & NEW_ROW) {
    ++*obs;
    *var = 0;
  } else {
    ++*var;
  }
  if ((head & TAGGED) && !in->take(&v->tag)) return false;
  v->declared = (head & DECLARED) != 0;
  if ((head & KIND_MASK) == KIND_NUMBER) {
    v->kind = TmkForeignValue::Kind::number;
    return in->take(&v->number);
  }
  if ((head & KIND_MASK) == KIND_TEXT) {
    uint64_t n = 0;
    if (!in->take(&n)) return false;
    const char* p = in->get(size_t(n));
    if (!p) return false;
    v->kind = TmkForeignValue::Kind::text;
    v->text = std::string_view(p, size_t(n));
  }
  return true;
}

// The events that came before value number value, to sink; false when a
// handler asks to stop.
bool events_until(const Spool& spool, int64_t value, size_t* next, const TmkForeignSink& sink) {
  for (; *next < spool.events.size() && spool.events[*next].at <= value; ++*next) {
    const Event& e = spool.events[*next];
    if (e.is_variable && sink.variable && !sink.variable(e.variable)) return false;
    if (!e.is_variable && sink.value_label) sink.value_label(e.set, e.label);
  }
  return true;
}

// The reading again from the scratch file, as the first one came: its
// result, or where a handler stopped it.
TmkForeignResult replay(const Spool& spool, const TmkForeignSink& sink) {
  TmkForeignResult result = spool.result;
  auto stopped = [&result](int64_t rows) {
    result.rows = rows;
    result.stopped = true;
    return result;
  };
  Reader in{spool.file.get()};
  if (std::fseek(in.file, 0, SEEK_SET) != 0) return stopped(0);
  size_t event = 0;
  int64_t rows = 0, obs = 0, shown = 0;
  int var = -1;
  for (int64_t k = 0; k < spool.values; ++k) {
    if (!events_until(spool, k, &event, sink)) return stopped(rows);
    TmkForeignValue v;
    if (!next_value(&in, &obs, &var, &v)) return stopped(rows);
    rows = std::max(rows, obs + 1);
    if (sink.value && !sink.value(obs, var, v)) return stopped(rows);
    if (sink.progress && in.consumed - shown >= int64_t(BLOCK / 16)) {
      shown = in.consumed;
      sink.progress(double(in.consumed) / double(std::max<int64_t>(spool.bytes, 1)));
    }
  }
  if (!events_until(spool, spool.values, &event, sink)) return stopped(rows);
  return result;
}

}  // namespace

TmkReading tmk_readstat_read_once(TmkReading read) {
  auto spool = std::make_shared<Spool>();
  return [read = std::move(read), spool](const TmkForeignSink& sink) {
    if (spool->whole) return replay(*spool, sink);
    spool->file = tmk_unnamed_scratch(".tmk-values");
    spool->events.clear();
    spool->values = spool->bytes = 0;
    if (!spool->file) return read(sink);  // no scratch file: the file is read again
    return first_reading(read, sink, spool.get());
  };
}
