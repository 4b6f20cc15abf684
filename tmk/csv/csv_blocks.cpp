// csv_blocks.cpp - a CSV file imported in chunks, each cut into records where
// it lies and parsed by a thread of its own (tmk_import_csv_blocks,
// tmk_write.h).
//
// The file is cut into chunks that begin where a record begins: after a line
// end that is outside quotes, which the parity of the quotes before it tells.
// Each chunk is read a piece at a time and its records cut in place; the
// first pass learns what every column holds, chunk by chunk, and the findings
// are taken in file order, so the names, types and faults are those of the
// record reader of csv.h; the second pass encodes each chunk's records and
// writes them where they go, since the first pass told how many come before.
// A chunk that cannot be cut as the record reader cuts the file (a fault of
// the CSV itself, a record beyond CsvLimits, a record running past the
// chunk's end) leaves the whole file to the record reader, which then tells
// the fault at its line.  The separator and the decimal mark are the file's
// (options.dialect), known to every loop as a table of stop bytes and a
// byte, as the comma was; blank-separated records are always cut.  Memory: a
// piece or two per thread, whatever the number of rows.  Pays in bench/peers'
// import.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "data/data_file_format.h"
#include "data/dataset.h"
#include "toolkit/latin1.h"
#include "text/text.h"
#include "tmk/csv/csv.h"
#include "tmk/csv/csv_import.h"
#include "tmk/import/tmk_write.h"

namespace {

constexpr size_t PIECE = size_t{256} << 10;         // bytes a thread reads at a time
constexpr size_t LONGEST_PIECE = size_t{4} << 20;   // a longer record is left to the record reader
constexpr int64_t CHUNK_LEAST = int64_t{64} << 10;  // the least bytes of a chunk
constexpr size_t CHUNKS_PER_THREAD = 4;             // so that threads finish together
constexpr size_t OUT_PIECE = size_t{256} << 10;     // bytes of records written at a time

// ---- reading ------------------------------------------------------------------------

// Reads n bytes at the file's offset at into to, fewer at its end: false when
// a read fails.
bool read_at(int fd, char* to, size_t n, int64_t at, size_t* got) {
  *got = 0;
  while (*got < n) {
    const ssize_t k = ::pread(fd, to + *got, n - *got, off_t(at + int64_t(*got)));
    if (k < 0 && errno == EINTR) continue;
    if (k < 0) return false;
    if (k == 0) break;
    *got += size_t(k);
  }
  return true;
}

bool write_at(int fd, const char* from, size_t n, int64_t at) {
  size_t done = 0;
  while (done < n) {
    const ssize_t k = ::pwrite(fd, from + done, n - done, off_t(at + int64_t(done)));
    if (k < 0 && errno == EINTR) continue;
    if (k == 0) errno = EIO;  // no byte taken, and no reason given
    if (k <= 0) return false;
    done += size_t(k);
  }
  return true;
}

// The bytes of the range [at, end) of a file, a piece at a time: data() to
// data_end() are there, whole() when they reach the range's end.  The byte at
// data_end() is a line end, so that a scan for one needs no bound.
struct RangeReader {
  int fd = -1;
  int64_t at = 0, end = 0;  // the next byte to read, and the range's end
  std::string buffer;
  size_t begin = 0, filled = 0;
  bool failed = false;

  void start(int file, int64_t from, int64_t to) {
    fd = file;
    at = from;
    end = to;
    begin = filled = 0;
    failed = false;
  }
  const char* data() const { return buffer.data() + begin; }
  const char* data_end() const { return buffer.data() + filled; }
  bool whole() const { return at == end; }
  // Keeps the bytes from keep on and reads the next piece after them: false
  // at the range's end, after a failed read, or for a record longer than
  // LONGEST_PIECE.
  bool more(const char* keep) {
    if (whole()) return false;
    const size_t kept = size_t(data_end() - keep), keep_at = size_t(keep - buffer.data());
    const size_t room = std::max(PIECE, 2 * kept);
    if (room > LONGEST_PIECE) return false;
    if (buffer.size() < room + 1) buffer.resize(room + 1);  // keep then points to the old bytes
    std::memmove(buffer.data(), buffer.data() + keep_at, kept);
    const size_t want = size_t(std::min<int64_t>(int64_t(room - kept), end - at));
    size_t got = 0;
    if (!read_at(fd, buffer.data() + kept, want, at, &got) || got < want) {
      failed = true;
      return false;
    }
    at += int64_t(got);
    begin = 0;
    filled = kept + got;
    buffer[filled] = '\n';
    return true;
  }
};

// ---- cutting records ----------------------------------------------------------------

// The file's separator, and the bytes that stop an unquoted field: it, the
// line ends and the quote.  Known per file, so that the loops over a field's
// bytes look at one table as they do for commas.
struct Separator {
  bool stop[256] = {};
  char byte = ',';
  bool blanks = false;  // runs of blanks separate (CSV_BLANKS)
  Separator() : Separator(',') {}
  explicit Separator(char separator) : byte(separator), blanks(separator == CSV_BLANKS) {
    stop[uint8_t(separator)] = stop[uint8_t('\n')] = stop[uint8_t('\r')] = stop[uint8_t('"')] =
        true;
  }
};

enum class Cut { record, more, fault };

// The fields of the record being cut: views into the piece, or into scratch
// for a quoted field that holds a doubled quote.
struct Cutter {
  std::vector<std::string_view> slots;
  size_t count = 0;  // the record's fields: the first count slots
  std::string scratch;
  size_t used = 0;     // of scratch, in this record
  bool quotes = true;  // quoted fields are taken (else a quote is a fault)
  Separator separator;

  std::string_view* slot = nullptr;  // slots' first, and their number
  size_t room = 0;

  void add(const char* p, size_t n) {
    if (count == room) {
      slots.resize(2 * count + 16);
      slot = slots.data();
      room = slots.size();
    }
    slot[count++] = std::string_view(p, n);
  }
  std::span<const std::string_view> fields() const { return {slot, count}; }
};

// A quoted field at p (its opening quote) into c->fields, *p after its closing
// quote.
Cut cut_quoted(const char** p, const char* end, bool whole, Cutter* c) {
  const char* q = *p + 1;
  const char* first = q;
  size_t copied = 0;  // bytes of the field in scratch, when a doubled quote made it copy
  bool copying = false;
  for (;;) {
    const void* found = std::memchr(q, '"', size_t(end - q));
    if (!found) return whole ? Cut::fault : Cut::more;
    const char* quote = static_cast<const char*>(found);
    if (quote + 1 == end && !whole) return Cut::more;  // a doubled quote, perhaps
    const bool doubled = quote + 1 < end && quote[1] == '"';
    if (doubled || copying) {
      const size_t piece = size_t(quote - q) + (doubled ? 1 : 0);
      std::memcpy(c->scratch.data() + c->used + copied, q, piece);
      copied += piece;
      copying = true;
    }
    if (doubled) {
      q = quote + 2;
      continue;
    }
    if (copying) {
      c->add(c->scratch.data() + c->used, copied);
      c->used += copied;
    } else {
      c->add(first, size_t(quote - first));
    }
    *p = quote + 1;
    return Cut::record;
  }
}

// Whether the record's fields pass CsvLimits (as csv_next measures them).
bool beyond_limits(std::span<const std::string_view> fields, size_t span) {
  const CsvLimits limits;
  if (fields.size() > limits.fields) return true;
  if (span <= limits.field_bytes) return false;  // no field, and not the record, can pass
  size_t bytes = 0;
  for (std::string_view f : fields) {
    if (f.size() > limits.field_bytes) return true;
    bytes += f.size();
  }
  return bytes > limits.record_bytes;
}

// Makes room in scratch for the quoted fields of a record of up to bytes.
void scratch_for(size_t bytes, Cutter* c) {
  if (c->quotes && c->scratch.size() < bytes) c->scratch.resize(bytes);
}

// What follows a run of blanks in a file of blank-separated fields.
enum class AfterBlanks { field, line_end, more };

// Past the blanks at *at: more when the piece ends in them and more may
// follow, line_end when a line end or the end of the file follows them.
inline AfterBlanks skip_blanks(const char** at, const char* end, bool whole) {
  const char* q = *at;
  while (*q == ' ') ++q;  // the line end at end stops it
  *at = q;
  if (q == end) return whole ? AfterBlanks::line_end : AfterBlanks::more;
  return *q == '\n' || *q == '\r' ? AfterBlanks::line_end : AfterBlanks::field;
}

// Cuts the record at *p (before end) into c->fields, *p then after its line
// end.  whole: no byte follows end.  more when the record may go on past end;
// fault where csv_next finds a fault, or the record passes CsvLimits.
[[gnu::always_inline]] inline Cut cut_record(const char** p, const char* end, bool whole,
                                             Cutter* c) {
  const char* at = *p;
  c->count = 0;
  c->used = 0;
  const Separator& s = c->separator;
  if (s.blanks && skip_blanks(&at, end, whole) == AfterBlanks::more) return Cut::more;
  for (;;) {
    const char* q = at;
    while (!s.stop[uint8_t(*q)]) ++q;  // the line end at end stops it
    if (*q == '"') {
      if (q != at || !c->quotes) return Cut::fault;  // a quote inside an unquoted field
      const Cut cut = cut_quoted(&q, end, whole, c);
      if (cut != Cut::record) return cut;
      if (q < end && !(*q == s.byte || *q == '\n' || *q == '\r')) return Cut::fault;
    } else {
      c->add(at, size_t(q - at));
    }
    if (c->count > CsvLimits{}.fields) return Cut::fault;
    if (q == end) {
      if (!whole) return Cut::more;
      at = q;
      break;
    }
    at = q + 1;
    if (*q == s.byte) {
      if (!s.blanks) continue;
      const AfterBlanks after = skip_blanks(&at, end, whole);
      if (after == AfterBlanks::more) return Cut::more;
      if (after == AfterBlanks::field) continue;
      if (at == end) break;  // blanks at the file's end
      q = at++;              // blanks at the line's end, then the line end
    }
    if (*q == '\r') {
      if (at == end && !whole) return Cut::more;  // its LF may follow
      if (at < end && *at == '\n') ++at;
    }
    break;
  }
  if (size_t(at - *p) > CsvLimits{}.field_bytes && beyond_limits(c->fields(), size_t(at - *p)))
    return Cut::fault;
  *p = at;
  return Cut::record;
}

// Whether text holds no byte from 0x80 on, eight bytes at a time, so that a
// piece's cells need no look for UTF-8 each.  Pays in bench/peers' import.
bool all_ascii(const char* text, size_t n) {
  size_t i = 0;
  uint64_t high = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t word;
    std::memcpy(&word, text + i, 8);
    high |= word;
  }
  for (; i < n; ++i) high |= static_cast<unsigned char>(text[i]);
  return (high & 0x8080808080808080ull) == 0;
}

// What cutting a chunk came to.
enum class Chunked { done, stopped, refused };

// Cuts the records of the range [from, to) one by one and gives each, with
// whether its piece is all ASCII, to each (which returns false to stop).
// refused when the range cannot be cut as the record reader cuts the file.
// Each record is first offered whole to fast(p, end, ascii), which takes a
// plain one at p and returns the byte after it, or returns null and leaves
// the record to the cutting and each.
template <typename Fast, typename Each>
Chunked each_record(int fd, int64_t from, int64_t to, RangeReader* r, Cutter* c, Fast&& fast,
                    Each&& each) {
  r->start(fd, from, to);
  const char* p = r->data_end();
  while (p < r->data_end() || !r->whole()) {
    if (!r->more(p)) return Chunked::refused;
    p = r->data();
    scratch_for(size_t(r->data_end() - p), c);
    const bool ascii = all_ascii(p, size_t(r->data_end() - p));
    for (;;) {
      if (p == r->data_end() && !r->whole()) break;
      if (p == r->data_end()) return Chunked::done;
      if (const char* after = fast(p, r->data_end(), ascii)) {
        p = after;
        continue;
      }
      const char* next = p;
      const Cut cut = cut_record(&next, r->data_end(), r->whole(), c);
      if (cut == Cut::fault) return Chunked::refused;
      if (cut == Cut::more) break;
      if (!each(c->fields(), ascii)) return Chunked::stopped;
      p = next;
    }
  }
  return Chunked::done;
}

// What a thread keeps from chunk to chunk.
struct Worker {
  RangeReader reader;
  Cutter cutter;
  std::string scratch;    // a cell in Latin-1
  std::vector<char> out;  // records encoded, out_used bytes of them
  size_t out_used = 0;
};

// ---- chunks -------------------------------------------------------------------------

// Runs work(chunk, worker) for every chunk from 0 to count - 1, in threads
// (worker from 0 to threads - 1, the calling thread being worker 0), each
// thread taking the next chunk that none has taken.  False when memory ran
// out (the work then stops, and the record reader reads the file).
template <typename Work>
bool in_threads(size_t threads, size_t count, Work&& work) {
  std::atomic<size_t> next{0};
  std::atomic<bool> enough{true};
  const auto run = [&](size_t worker) {
    for (size_t chunk = next++; chunk < count && enough; chunk = next++) try {
        work(chunk, worker);
      } catch (const std::bad_alloc&) {
        enough = false;
      }
  };
  std::vector<std::thread> started;
  try {
    for (size_t w = 1; w < std::min(threads, count); ++w) started.emplace_back(run, w);
  } catch (const std::system_error&) {  // fewer threads: the others take their chunks
  } catch (const std::bad_alloc&) {
  }
  run(0);
  for (std::thread& t : started) t.join();
  return enough;
}

// The number of '"' bytes in [from, to).
bool count_quotes(int fd, int64_t from, int64_t to, std::string* buffer, size_t* count) {
  *count = 0;
  for (int64_t at = from; at < to;) {
    size_t got = 0;
    const size_t want = size_t(std::min<int64_t>(int64_t(buffer->size()), to - at));
    if (!read_at(fd, buffer->data(), want, at, &got) || got < want) return false;
    *count += size_t(std::count(buffer->data(), buffer->data() + got, '"'));
    at += int64_t(got);
  }
  return true;
}

// Where the first record after the offset at begins, when at is inside a
// quoted field or not (quoted): after the first line end outside quotes (and
// after the LF of a CR LF) before the offset before, or -1 when none is.
bool record_start_after(int fd, int64_t at, int64_t before, bool quoted, int64_t* start) {
  char window[4096];
  *start = -1;
  while (at < before) {
    size_t got = 0;
    const size_t want = size_t(std::min<int64_t>(int64_t(sizeof window), before - at));
    if (!read_at(fd, window, want, at, &got)) return false;
    if (got == 0) return true;
    for (size_t i = 0; i < got; ++i) {
      const char ch = window[i];
      if (ch == '"') quoted = !quoted;
      if (quoted || (ch != '\n' && ch != '\r')) continue;
      *start = at + int64_t(i) + 1;
      if (ch == '\r') {
        char lf = 0;
        if (!read_at(fd, &lf, 1, *start, &got)) return false;
        if (got == 1 && lf == '\n') ++*start;
      }
      return true;
    }
    at += int64_t(got);
  }
  return true;
}

// The chunks of the records in [from, size): their starts, and size at the
// end.  *quoted tells whether the file holds a quote (when it was looked for:
// with more than one chunk).  False when a read fails.
bool chunk_starts(int fd, int64_t from, int64_t size, std::vector<Worker>* workers,
                  std::vector<int64_t>* starts, bool* quoted) {
  const size_t threads = workers->size();
  starts->assign({from, size});
  const int64_t bytes = size - from;
  const size_t count =
      std::min(threads * CHUNKS_PER_THREAD, size_t(std::max<int64_t>(bytes / CHUNK_LEAST, 1)));
  if (threads < 2 || count < 2) return true;
  std::vector<size_t> quotes(count);
  std::atomic<bool> read{true};
  const auto nominal = [&](size_t i) {
    return from + int64_t(double(bytes) * double(i) / double(count));
  };
  const bool done = in_threads(threads, count, [&](size_t i, size_t w) {
    if (!count_quotes(fd, nominal(i), nominal(i + 1), &(*workers)[w].reader.buffer, &quotes[i]))
      read = false;
  });
  if (!done || !read) return false;
  starts->assign(1, from);
  size_t before = 0;
  for (size_t i = 1; i < count;
       ++i) {  // a nominal chunk without a record start joins the one before
    before += quotes[i - 1];
    int64_t start = 0;
    if (!record_start_after(fd, nominal(i), nominal(i + 1), before % 2 == 1, &start)) return false;
    if (start > starts->back()) starts->push_back(start);
  }
  if (size > starts->back()) starts->push_back(size);
  else starts->back() = size;
  *quoted = before + quotes[count - 1] > 0;
  return true;
}

// ---- plain records at once ------------------------------------------------------
//
// Most records hold no quote, no blank, no missing text and no byte from 0x80
// on: each pass takes such a record in one walk over its bytes, its numbers
// read as they are walked (as cell_number reads them), and leaves any other
// record to the cutting.  Pays in bench/peers' import.

// The end of a field walked to q, the last of the record or not: the byte
// after the separator, or null when the field does not end there as a plain
// record's field does (the record's line end must lie before end).
inline const char* plain_field_end(const char* q, const char* end, bool last, char separator) {
  if (!last) return *q == separator ? q + 1 : nullptr;
  if (*q == '\n') return q < end ? q + 1 : nullptr;
  if (*q != '\r' || q + 1 >= end) return nullptr;
  return q[1] == '\n' ? q + 2 : q + 1;
}

// A plain number at p: a sign, at most 15 digits with at most one decimal
// mark, as cell_number reads it; q after it.  False when the text is not one
// (or is longer).
inline bool plain_number(const char* p, const char** q, double* x, char decimal) {
  static constexpr double POWERS[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                      1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  const bool negative = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  uint64_t mantissa = 0;
  const char* const digits = p;
  for (; uint8_t(*p - '0') <= 9; ++p) mantissa = mantissa * 10 + uint64_t(*p - '0');
  size_t count = size_t(p - digits), decimals = 0;
  if (*p == decimal) {
    const char* const point = ++p;
    for (; uint8_t(*p - '0') <= 9; ++p) mantissa = mantissa * 10 + uint64_t(*p - '0');
    decimals = size_t(p - point);
    count += decimals;
  }
  if (count == 0 || count > 15) return false;
  const double value = double(mantissa) / POWERS[decimals];
  *x = negative ? -value : value;
  *q = p;
  return true;
}

// ---- the first pass -----------------------------------------------------------------

// The missing texts, with the first bytes that make a cell worth a look:
// theirs, and the blank (a cell of blanks only is missing).
struct MissingTexts {
  const std::vector<std::string>* texts = nullptr;
  bool first[256] = {};
};

// stored_cell for a cell that may be missing or need converting.
bool stored_cell_looked_at(std::string_view* cell, const MissingTexts& missing, bool from_utf8,
                           bool ascii, std::string* scratch, size_t* bad) {
  if ((*cell)[0] == ' ' && cell->find_first_not_of(' ') == std::string_view::npos) {
    *cell = {};
    return true;
  }
  if (missing.first[uint8_t((*cell)[0])])
    for (const std::string& text : *missing.texts)
      if (*cell == text) {
        *cell = {};
        return true;
      }
  if (ascii || !from_utf8 || all_ascii(cell->data(), cell->size())) return true;
  if (!latin1_from_utf8(*cell, scratch, bad)) return false;
  *cell = *scratch;
  return true;
}

// A cell as it is stored: empty for a missing one (blanks only, or a missing
// text), the Latin-1 text (in scratch) for one in UTF-8; false with bad set
// when it is not.  ascii: the cell's piece holds no byte from 0x80 on.  Most
// cells are told by their first byte alone.  Pays in bench/peers' import.
[[gnu::always_inline]] inline bool stored_cell(std::string_view* cell, const MissingTexts& missing,
                                               bool from_utf8, bool ascii, std::string* scratch,
                                               size_t* bad) {
  if (cell->empty()) return true;
  if (!missing.first[uint8_t((*cell)[0])] && (ascii || !from_utf8)) return true;
  return stored_cell_looked_at(cell, missing, from_utf8, ascii, scratch, bad);
}

// Whether a cell is a number (csv_number), most often told from its
// characters alone: digits with at most one point, a sign before them, no
// exponent and not over 300 digits is a finite number; a character that no
// number holds (a letter but e or E, and the like) makes none.  Otherwise
// the number is read.  Pays in bench/peers' import.
[[gnu::always_inline]] inline bool is_number_at(std::string_view cell, char decimal) {
  size_t i = 0, n = cell.size();
  while (i < n && cell[i] == ' ') ++i;
  while (n > i && cell[n - 1] == ' ') --n;
  if (i < n && (cell[i] == '+' || cell[i] == '-')) ++i;
  size_t digits = 0, points = 0;
  bool plain = i < n;
  for (size_t j = i; j < n; ++j) {
    const char c = cell[j];
    if (c >= '0' && c <= '9') {
      ++digits;
    } else if (c == decimal) {
      ++points;
    } else if (c == 'e' || c == 'E' || c == '+' || c == '-') {
      plain = false;
    } else {
      return false;  // no number holds it
    }
  }
  if (plain && points <= 1 && digits >= 1 && digits <= 300) return true;
  double x;
  return csv_number_at(cell, &x, decimal);
}

// What the first pass finds in one chunk (rows counted from the chunk's first).
struct ChunkScan {
  size_t rows = 0;
  bool refused = false;                      // the record reader reads the file
  size_t length_row = 0, length_fields = 0;  // the first record of the wrong length (from 1)
  size_t text_row = 0, text_column = 0, text_bad = 0;  // the first text not in UTF-8 (from 1)
  std::string text;
  std::vector<CsvColumnSeen> seen;  // long_row from 1 within the chunk
};

// The settings both passes read the cells with.
struct CellRules {
  MissingTexts missing;
  bool from_utf8 = true;
  Separator separator;
  char decimal = '.';
};

// One record of the first pass into b; false to stop.
bool scan_record(std::span<const std::string_view> cells, bool ascii, const CellRules& rules,
                 std::string* scratch, ChunkScan* b) {
  const size_t r = ++b->rows, n = b->seen.size();
  CsvColumnSeen* const seen = b->seen.data();
  const std::string_view* const cell_at = cells.data();
  if (cells.size() != n) {
    if (b->length_row == 0) {
      b->length_row = r;
      b->length_fields = cells.size();
    }
    return true;
  }
  if (b->length_row != 0 || b->text_row != 0) return true;  // that fault is told
  for (size_t k = 0; k < n; ++k) {
    std::string_view cell = cell_at[k];
    size_t bad = 0;
    if (!stored_cell(&cell, rules.missing, rules.from_utf8, ascii, scratch, &bad)) {
      b->text_row = r;
      b->text_column = k;
      b->text_bad = bad;
      b->text.assign(cells[k]);
      return true;
    }
    CsvColumnSeen& c = seen[k];
    if (c.numeric && !cell.empty() && !is_number_at(cell, rules.decimal)) c.numeric = false;
    // a number of more digits than 15, or with an exponent, may keep not all of them
    double x;
    if (c.numeric && (cell.size() > 15 || cell.find_first_of("eE") != std::string_view::npos) &&
        csv_number_at(cell, &x, rules.decimal))
      csv_see_rounded(cell, x, r, &c);
    if (cell.size() > c.longest) c.longest = cell.size();
    if (cell.size() > CSV_MAX_FIELD && c.long_row == 0) {
      c.long_row = r;
      c.long_size = cell.size();
    }
  }
  return true;
}

// scan_record for a plain record at p: the byte after it, or null.
const char* scan_plain(const char* p, const char* end, bool ascii, const CellRules& rules,
                       ChunkScan* b) {
  if (!(ascii || !rules.from_utf8) || b->length_row != 0 || b->text_row != 0 ||
      rules.separator.blanks)
    return nullptr;
  const char* const start = p;
  CsvColumnSeen* const seen = b->seen.data();
  const size_t n = b->seen.size(), r = b->rows + 1;
  const bool* const stop = rules.separator.stop;
  const char separator = rules.separator.byte, decimal = rules.decimal;
  for (size_t k = 0; k < n; ++k) {
    if (rules.missing.first[uint8_t(*p)]) return nullptr;
    CsvColumnSeen& c = seen[k];
    const char* q = p;
    double x;
    if (!c.numeric || stop[uint8_t(*p)]) {
      while (!stop[uint8_t(*q)]) ++q;
    } else if (!plain_number(p, &q, &x, decimal)) {
      return nullptr;
    }
    const size_t length = size_t(q - p);
    if (length > c.longest) c.longest = length;
    if (length > CSV_MAX_FIELD && c.long_row == 0) {
      c.long_row = r;
      c.long_size = length;
    }
    p = plain_field_end(q, end, k + 1 == n, separator);
    if (!p) return nullptr;
  }
  if (size_t(p - start) > CsvLimits{}.field_bytes) return nullptr;
  b->rows = r;
  return p;
}

// The first pass's findings in file order: the first of each fault, and
// what every column holds.
struct ScanFaults {
  size_t length_row = 0, length_fields = 0, text_row = 0, text_column = 0, text_bad = 0;
  std::string text;
};

void take_chunk(const ChunkScan& b, CsvScan* scan, ScanFaults* f) {
  if (f->length_row == 0 && b.length_row != 0) {
    f->length_row = scan->rows + b.length_row;
    f->length_fields = b.length_fields;
  }
  if (f->text_row == 0 && b.text_row != 0) {
    f->text_row = scan->rows + b.text_row;
    f->text_column = b.text_column;
    f->text_bad = b.text_bad;
    f->text = b.text;
  }
  for (size_t k = 0; k < scan->seen.size(); ++k) {
    CsvColumnSeen& c = scan->seen[k];
    const CsvColumnSeen& s = b.seen[k];
    c.numeric = c.numeric && s.numeric;
    c.longest = std::max(c.longest, s.longest);
    if (c.long_row == 0 && s.long_row != 0) {
      c.long_row = scan->rows + s.long_row;
      c.long_size = s.long_size;
    }
    if (c.rounded == 0 && s.rounded != 0) {
      c.rounded_row = scan->rows + s.rounded_row;
      c.rounded_text = s.rounded_text;
      c.rounded_number = s.rounded_number;
    }
    c.rounded += s.rounded;
  }
  scan->rows += b.rows;
}

// The fault the first pass found, in the order the record reader tells
// them, or "".
std::string scan_fault(const CsvScan& scan, const ScanFaults& f) {
  const size_t n = scan.source_names.size();
  if (f.length_row != 0)
    return "row " + std::to_string(f.length_row + 1) + " has " + std::to_string(f.length_fields) +
           " fields, the names row " + std::to_string(n);
  if (n > CSV_MAX_COLUMNS) return CSV_TOO_MANY_COLUMNS;
  std::set<std::string> seen_names;
  for (const std::string& name : scan.source_names)
    if (!tmk_blank_name(name) && !seen_names.insert(name).second)
      return "two columns are named " + name;
  if (f.text_row != 0)
    return csv_not_latin1("row " + std::to_string(f.text_row + 1) + ", column " +
                              csv_column_named(scan.source_names, f.text_column),
                          f.text, f.text_bad);
  return "";
}

// ---- the second pass ----------------------------------------------------------------

// A cell's number (csv_number) where it lies: a short plain decimal (a sign,
// at most 15 digits and a point) directly, as its digits and the power of
// ten are exact doubles and their one division is correctly rounded, the
// value from_chars gives; any other text through csv_number_at.  Pays in
// bench/peers' import.
[[gnu::always_inline]] inline bool cell_number(std::string_view cell, double* x, char decimal) {
  static constexpr double POWERS[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                      1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  const char* p = cell.data();
  const char* const end = p + cell.size();
  const bool negative = p < end && *p == '-';
  if (p < end && (*p == '-' || *p == '+')) ++p;
  uint64_t mantissa = 0;
  const char* const digits = p;
  for (; p < end && uint8_t(*p - '0') <= 9; ++p) mantissa = mantissa * 10 + uint64_t(*p - '0');
  const char* point = p;
  if (p < end && *p == decimal)
    for (point = ++p; p < end && uint8_t(*p - '0') <= 9; ++p)
      mantissa = mantissa * 10 + uint64_t(*p - '0');
  const size_t decimals = size_t(p - point);
  const size_t count = size_t(p - digits) - (point > digits && point[-1] == decimal ? 1 : 0);
  if (p != end || count == 0 || count > 15) return csv_number_at(cell, x, decimal);
  const double value = double(mantissa) / POWERS[decimals];
  *x = negative ? -value : value;
  return true;
}

// encode_cell for a cell that is not a short text nor a plain number of a
// column of type 8.
bool encode_cell_at_length(std::string_view cell, const TmkColumn& c, uint8_t* field, char decimal,
                           std::string* why) {
  if (c.type == 'S') {
    *why = "the text \"" + std::string(cell) + "\" is " + std::to_string(cell.size()) +
           " bytes long, type " + csv_type_text(c) + " holds " + std::to_string(c.width);
    return false;
  }
  double x;
  if (!cell_number(cell, &x, decimal)) {
    *why = "\"" + std::string(cell) + "\" is not a number";
    return false;
  }
  *why = tmk_encode_number(x, c, field);
  if (why->empty()) return true;
  *why = "the value " + std::string(cell) + " " + *why;
  return false;
}

// A cell into its field: true, or false with *why.
[[gnu::always_inline]] inline bool encode_cell(std::string_view cell, const TmkColumn& c,
                                               uint8_t* field, char decimal, std::string* why) {
  if (c.type == 'S' && cell.size() <= size_t(c.width)) {
    const size_t n = cell.size();
    for (size_t i = 0; i < n; ++i) field[i] = uint8_t(cell[i]);
    for (size_t i = n; i < size_t(c.width); ++i) field[i] = ' ';
    return true;
  }
  if (cell.empty() && c.type != 'S') {
    tmk_encode_missing(c, field);
    return true;
  }
  double x;
  if (c.type == '8' && cell_number(cell, &x, decimal) && x != MISSING_VALUE) {
    uint8_t bytes[8];
    std::memcpy(bytes, &x, 8);
    if (!data_file_double_missing(bytes)) {
      std::memcpy(field, bytes, 8);
      return true;
    }
  }
  return encode_cell_at_length(cell, c, field, decimal, why);
}

// What the second pass makes of one chunk.
struct ChunkRecords {
  size_t rows = 0;
  bool changed = false;  // a record the first pass did not see so
  bool write_failed = false;
  int write_errno = 0;   // why (each thread has its own errno)
  size_t fault_row = 0;  // the first record with a value that does not fit (from 1), or 0
  size_t fault_column = 0;
  std::string fault;
};

// Where the second pass writes one chunk's records: from the offset at.
struct ChunkOut {
  const std::vector<TmkColumn>* columns;
  size_t record_length;
  int fd;
  char* map;  // the whole data file mapped, or null: written with pwrite
  int64_t at;
};

// Writes the records that w->out holds, the last of them record r (from 1).
bool flush_records(const ChunkOut& o, size_t r, Worker* w) {
  const int64_t first = o.at + int64_t(r * o.record_length) - int64_t(w->out_used);
  bool ok = true;
  if (o.map) std::memcpy(o.map + first, w->out.data(), w->out_used);
  else ok = write_at(o.fd, w->out.data(), w->out_used, first);
  w->out_used = 0;
  return ok;
}

// One record of the second pass, encoded into w->out (written a piece at a
// time); false to stop.
bool encode_record(std::span<const std::string_view> cells, bool ascii, const CellRules& rules,
                   const ChunkOut& o, Worker* w, ChunkRecords* b) {
  const std::vector<TmkColumn>& columns = *o.columns;
  if (cells.size() != columns.size()) {  // the file changed since the first pass
    b->changed = true;
    return false;
  }
  if (w->out_used + o.record_length > w->out.size() && !flush_records(o, b->rows, w)) {
    b->write_failed = true;
    b->write_errno = errno;
    return false;
  }
  const size_t r = ++b->rows;
  uint8_t* field = reinterpret_cast<uint8_t*>(w->out.data() + w->out_used);
  w->out_used += o.record_length;
  const TmkColumn* const column = columns.data();
  const std::string_view* const cell_at = cells.data();
  const size_t n = columns.size();
  for (size_t k = 0; k < n; ++k) {
    std::string_view cell = cell_at[k];
    size_t bad = 0;
    if (!stored_cell(&cell, rules.missing, rules.from_utf8, ascii, &w->scratch, &bad)) {
      b->changed = true;
      return false;
    }
    if (!encode_cell(cell, column[k], field, rules.decimal, &b->fault)) {
      b->fault_row = r;
      b->fault_column = k;
      return false;
    }
    field += column[k].width;
  }
  return true;
}

// encode_record for a plain record at p: the byte after it, or null.
const char* encode_plain(const char* p, const char* end, bool ascii, const CellRules& rules,
                         const ChunkOut& o, Worker* w, ChunkRecords* b) {
  if (w->out_used + o.record_length > w->out.size() || rules.separator.blanks) return nullptr;
  const bool texts_plain = ascii || !rules.from_utf8;
  uint8_t* field = reinterpret_cast<uint8_t*>(w->out.data() + w->out_used);
  const TmkColumn* const column = o.columns->data();
  const size_t n = o.columns->size();
  const bool* const stop = rules.separator.stop;
  const char separator = rules.separator.byte, decimal = rules.decimal;
  for (size_t k = 0; k < n; ++k) {
    if (rules.missing.first[uint8_t(*p)]) return nullptr;
    const TmkColumn& c = column[k];
    const char* q = p;
    double x;
    if (c.type == '8' && *p != '"' && stop[uint8_t(*p)]) {
      tmk_encode_missing(c, field);  // an empty cell
    } else if (c.type == '8') {
      if (!plain_number(p, &q, &x, decimal) || x == MISSING_VALUE) return nullptr;
      std::memcpy(field, &x, 8);
      if (data_file_double_missing(field)) return nullptr;
    } else if (c.type == 'S' && texts_plain) {
      while (!stop[uint8_t(*q)]) ++q;
      const size_t length = size_t(q - p), width = size_t(c.width);
      if (length > width) return nullptr;
      for (size_t i = 0; i < length; ++i) field[i] = uint8_t(p[i]);
      for (size_t i = length; i < width; ++i) field[i] = ' ';
    } else {
      return nullptr;
    }
    p = plain_field_end(q, end, k + 1 == n, separator);
    if (!p) return nullptr;
    field += c.width;
  }
  w->out_used += o.record_length;
  ++b->rows;
  return p;
}

// ---- the import ---------------------------------------------------------------------

// The file's names row: the names, and where the records begin.  False when
// it has none, or one the record reader tells a fault of.
bool read_names(int fd, int64_t size, bool quotes, Worker* w, std::vector<std::string>* names,
                int64_t* records) {
  char mark[3];
  size_t got = 0;
  if (!read_at(fd, mark, 3, 0, &got)) return false;
  const int64_t from = got == 3 && std::memcmp(mark, "\xEF\xBB\xBF", 3) == 0 ? 3 : 0;
  RangeReader& r = w->reader;
  w->cutter.quotes = quotes;
  r.start(fd, from, size);
  const char* p = r.data_end();
  for (;;) {
    if (!r.more(p)) return false;
    p = r.data();
    scratch_for(size_t(r.data_end() - p), &w->cutter);
    const char* next = p;
    const Cut cut = cut_record(&next, r.data_end(), r.whole(), &w->cutter);
    if (cut == Cut::fault || p == r.data_end()) return false;
    if (cut == Cut::more) continue;
    const auto fields = w->cutter.fields();
    names->assign(fields.begin(), fields.end());
    *records = r.at - int64_t(r.data_end() - next);
    return true;
  }
}

// How the import goes: the file, its chunks and the threads.
struct BlockImport {
  int fd = -1;
  std::vector<int64_t> starts;  // the chunks' first bytes, and the file's end
  size_t threads = 1;
  std::vector<Worker> workers;
  CellRules rules;
  std::vector<size_t> rows;  // each chunk's records, as the first pass counts them
  size_t chunks() const { return starts.size() - 1; }
};

// The first pass: false when the record reader is to read the file.
bool first_pass(BlockImport* im, CsvScan* scan, ScanFaults* faults) {
  std::vector<ChunkScan> found(im->chunks());
  for (ChunkScan& b : found) b.seen.assign(scan->source_names.size(), {});
  const bool done = in_threads(im->threads, im->chunks(), [&](size_t i, size_t wi) {
    ChunkScan& b = found[i];
    Worker& w = im->workers[wi];
    const Chunked cut = each_record(
        im->fd, im->starts[i], im->starts[i + 1], &w.reader, &w.cutter,
        [&](const char* p, const char* end, bool ascii) {
          return scan_plain(p, end, ascii, im->rules, &b);
        },
        [&](std::span<const std::string_view> cells, bool ascii) {
          return scan_record(cells, ascii, im->rules, &w.scratch, &b);
        });
    b.refused = cut == Chunked::refused;
  });
  if (!done) return false;
  im->rows.clear();
  for (const ChunkScan& b : found) {
    if (b.refused) return false;
    take_chunk(b, scan, faults);
    im->rows.push_back(b.rows);
  }
  return true;
}

// The second pass over one chunk.
void encode_chunk(BlockImport* im, const ChunkOut& o, size_t i, Worker* w, ChunkRecords* b) {
  w->out_used = 0;
  w->out.resize(std::max(OUT_PIECE, o.record_length));
  const Chunked done = each_record(
      im->fd, im->starts[i], im->starts[i + 1], &w->reader, &w->cutter,
      [&](const char* p, const char* end, bool ascii) {
        return encode_plain(p, end, ascii, im->rules, o, w, b);
      },
      [&](std::span<const std::string_view> cells, bool ascii) {
        return encode_record(cells, ascii, im->rules, o, w, b);
      });
  if (b->fault_row != 0 || b->changed || b->write_failed) return;
  if (done == Chunked::refused || b->rows != im->rows[i]) b->changed = true;
  else if (!flush_records(o, b->rows, w)) {
    b->write_failed = true;
    b->write_errno = errno;
  }
}

// The data file of size bytes (the head written) mapped for writing, or null
// when it cannot be mapped (the records then go in with pwrite): false when
// the disk has no room for it.  Pays in bench/peers' CSV import: threads that
// pwrite into one file all wait on its lock, while each writes its own pages
// of a shared mapping freely.  The blocks are allocated first, so that a full
// disk is an error here and never a fault on touching a page.
bool map_data_file(int fd, int64_t size, char** map) {
  *map = nullptr;
  const int error = ::posix_fallocate(fd, 0, off_t(size));
  if (error == ENOSPC || error == EFBIG || error == EIO) {
    errno = error;
    return false;
  }
  if (error != 0) return true;  // no allocation here: pwrite reports a full disk
  void* m = ::mmap(nullptr, size_t(size), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (m != MAP_FAILED) *map = static_cast<char*>(m);
  return true;
}

// The second pass, into out after the head: false when a write failed or a
// value does not fit (*why then says where).
bool second_pass(BlockImport* im, const CsvScan& scan, const CsvLayout& layout, FILE* out,
                 std::string* why) {
  if (std::fwrite(layout.head.data(), 1, layout.head.size(), out) != layout.head.size() ||
      std::fflush(out) != 0)
    return false;
  std::vector<ChunkRecords> made(im->chunks());
  std::vector<size_t> first_row(im->chunks() + 1);
  for (size_t i = 1; i <= im->chunks(); ++i) first_row[i] = first_row[i - 1] + im->rows[i - 1];
  const int64_t size = int64_t(layout.head.size()) +
                       int64_t(first_row[im->chunks()]) * layout.record_length;
  char* map = nullptr;
  if (first_row[im->chunks()] != 0 && !map_data_file(::fileno(out), size, &map)) return false;
  const bool done = in_threads(im->threads, im->chunks(), [&](size_t i, size_t wi) {
    const ChunkOut o{&layout.columns, size_t(layout.record_length), ::fileno(out), map,
                     int64_t(layout.head.size()) + int64_t(first_row[i]) * layout.record_length};
    encode_chunk(im, o, i, &im->workers[wi], &made[i]);
  });
  if (map) ::munmap(map, size_t(size));
  if (!done) {
    errno = ENOMEM;
    return false;
  }
  for (size_t i = 0; i < im->chunks(); ++i) {
    const ChunkRecords& b = made[i];
    if (b.fault_row != 0) {
      *why = csv_value_at(first_row[i] + b.fault_row - 1,
                          csv_column_named(scan.source_names, b.fault_column)) +
             b.fault;
      return false;
    }
    if (b.changed) {
      *why = "the CSV changed while it was read";
      return false;
    }
    if (b.write_failed) {
      errno = b.write_errno;
      return false;
    }
  }
  return true;
}

// Gives each worker the memory that it works in, from this thread, so that
// the threads allocate none (a thread that allocates gets memory pools of its
// own, whose address space outlives it): false when there is not enough.
bool prepare_workers(BlockImport* im, size_t fields) {
  try {
    for (Worker& w : im->workers) {
      w.reader.buffer.resize(PIECE + 1);
      w.cutter.slots.resize(fields + 16);
      w.cutter.slot = w.cutter.slots.data();
      w.cutter.room = w.cutter.slots.size();
      if (w.cutter.quotes) w.cutter.scratch.resize(PIECE + 1);
      w.out.resize(OUT_PIECE);
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

// The names, the chunks and the first pass: false when the record reader is
// to read the file.
bool scan_chunks(FILE* in, const TmkCsvOptions& options, bool quotes, BlockImport* im,
                 CsvScan* scan, ScanFaults* faults) {
  struct stat st {};
  im->fd = ::fileno(in);
  if (im->fd < 0 || ::fstat(im->fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  im->threads = size_t(tabstat_threads());
  im->workers.assign(im->threads, {});
  const Separator separator(options.dialect.separator);
  for (Worker& w : im->workers) {
    w.cutter.quotes = quotes;
    w.cutter.separator = separator;
  }
  im->rules.separator = separator;
  im->rules.decimal = options.dialect.decimal;
  im->rules.from_utf8 = options.from_utf8;
  im->rules.missing.texts = &options.missing_texts;
  im->rules.missing.first[uint8_t(' ')] = true;
  for (const std::string& text : options.missing_texts)
    if (!text.empty()) im->rules.missing.first[uint8_t(text[0])] = true;
  int64_t records = 0;
  if (!read_names(im->fd, st.st_size, quotes, &im->workers[0], &scan->source_names, &records))
    return false;
  csv_column_names(options.dialect, &scan->source_names);
  scan->seen.assign(scan->source_names.size(), {});
  bool quoted = false;
  if (!prepare_workers(im, scan->source_names.size()) ||
      !chunk_starts(im->fd, records, st.st_size, &im->workers, &im->starts, &quoted) ||
      (quoted && !quotes))
    return false;
  return first_pass(im, scan, faults);
}

// Writes the file at path (a scratch file of the caller's) in place, as
// tmk_replace_file writes its temporary file: "" or why not.  Pays in
// bench/peers' import: a file renamed over another is written to disk at
// once by some file systems (ext4), in the renaming process's time.
template <typename Write>
std::string write_in_place(const std::string& path, Write&& write) {
  FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) return "cannot create a file beside " + path + ": " + std::strerror(errno);
  errno = 0;
  bool ok = write(out);
  int error = errno;
  if (std::fclose(out) != 0 && ok) {
    ok = false;
    error = errno;
  }
  if (ok) return "";
  return "cannot write " + path + ": " + std::strerror(error);
}

}  // namespace

std::string tmk_import_csv_blocks(FILE* in, const TmkCsvOptions& options,
                                  const std::string& out_path, std::vector<TmkRenamed>* renamed,
                                  bool* taken, bool quotes, bool in_place,
                                  std::vector<std::string>* notes) {
  *taken = false;
  if (renamed) renamed->clear();
  if (notes) notes->clear();
  if (options.codes_all || !options.codes.empty()) return "";  // codes: the record reader
  BlockImport im;
  CsvScan scan;
  ScanFaults faults;
  if (!scan_chunks(in, options, quotes, &im, &scan, &faults)) return "";
  *taken = true;
  std::string why = scan_fault(scan, faults);
  if (!why.empty()) return why;
  CsvLayout layout;
  why = csv_lay_out(options, &scan, &layout);
  if (!why.empty()) return why;
  std::string value_why;
  const auto write = [&](FILE* out) { return second_pass(&im, scan, layout, out, &value_why); };
  why = in_place ? write_in_place(out_path, write) : tmk_replace_file(out_path, write);
  if (!value_why.empty()) return value_why;
  if (why.empty() && renamed) *renamed = layout.shortened;
  if (why.empty() && notes) *notes = csv_rounded_notes(scan, layout);
  return why;
}
