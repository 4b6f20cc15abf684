// bench_floor.cpp - the data of the TAB benchmark, and the floor it is measured against.
//
//   bench_floor gen N DIR      writes DIR/BIG.TMK (a data file of N observations)
//                              and DIR/BIG.csv (the same data as CSV)
//   bench_floor count FILE RUN counts the cells of one benchmark run in BIG.TMK
//                              with large plain reads and prints them
//
//   bench_floor gen-wide N DIR writes DIR/WIDE.TMK, the data of the runs on
//                              other kinds of fields (below)
//
// BIG.TMK, variables (record of 17 bytes):
//   A  type "2" at 0,  1..10, missing (32767) in about 1 of 64 observations
//   B  type "8" at 2,  1..5
//   S  type "S" at 10, one character of N, S, E, W
//   G  type "1" at 11, 1..8
//   X  type "4" at 12, 0.00..99.99, missing (high byte 255) in about 1 of 128
//   W  type "1" at 16, 1..3
// The runs classify as the benchmark tells TAB: A=0,1,...,10 (10 classes),
// B=0,1,...,5 (5 classes), S=/N,/S,/E,/W (4 classes):
//   a    A               ab-weight  A by B, WEIGHT=W
//   ab   A by B          ab-ind     A by B, IND=G,1,4
//   abs  A by B by S     ab-cell    A by B, CELL=X (count, sum, sum of squares)
//                        ab-select  A by B, GL=G,1,2 WT=W,3 SELECT=GL+WT
//
// WIDE.TMK, variables (record of 29 bytes, so every field lies at an odd
// address in every other record; D and F also at odd offsets):
//   P  type "1" at 0,  1..4 (not classified)
//   D  type "8" at 1,  0.000..10.999 in steps of 0.001, missing in 1 of 64
//   F  type "4" at 9,  0.00..10.49 in steps of 0.01, missing in 1 of 128
//   C  type "1" at 13, 0..109, missing (255) in 1 of 64
//   H  type "2" at 14, 0..109
//   T  type "S" at 16, 6 characters: one of 22 names of 2 to 6 letters
//   U  type "S" at 22, 4 characters: YES, NO, or blanks in 1 of 256
//   E  type "2" at 26, missing in 6 of 10, 200..999 (out of range) in 3
//      of 10, else 0..10
//   Z  type "1" at 28, 0 (not classified)
// The runs on WIDE.TMK:
//   frac     H by D  H=0,10,...,100, D=0,1,...,10 (fractions)
//   float    F       F=0(0.5)10 (21 classes)
//   bytes    C by H  C=1(1)80, H=0(2)100 (80 and 51 classes)
//   strings  T by U  T=/ one class per name for 20 of the names, U=/YES,/NO
//   missing  E by D  E=0,1,...,10: most observations have no class
// The floor finds classes by the same limit rule (a plain scan of the
// limits, or a binary search where there are many), so it does the work of
// the TAB pass without any of the module's machinery: no messages, no
// data-set door, no case selection.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "data/data_file_format.h"

namespace {

constexpr int RECORD = 17;
constexpr int VARS = 6;
const DataFileHeader HEADER = data_file_usual_header(VARS, RECORD, 0);
constexpr int BLOCK = 65536;  // records per read

void descriptor(uint8_t* head, int var, int position, int length, const char* type,
                const char* name) {
  data_file_descriptor_encode({position, length, type, name}, HEADER,
                              head + data_file_descriptor_at(HEADER, var));
}

int generate(long n, const std::string& dir) {
  std::FILE* tmk = std::fopen((dir + "/BIG.TMK").c_str(), "wb");
  std::FILE* csv = std::fopen((dir + "/BIG.csv").c_str(), "w");
  if (tmk == nullptr || csv == nullptr) {
    std::perror("bench_floor gen");
    return 1;
  }
  DataFileHeader header = HEADER;
  header.obs_count = static_cast<int32_t>(n);
  std::vector<uint8_t> head(static_cast<size_t>(header.data_offset));
  data_file_header_encode(header, head.data());
  descriptor(head.data(), 0, 0, 2, "2A  ", "A");
  descriptor(head.data(), 1, 2, 8, "8A  ", "B");
  descriptor(head.data(), 2, 10, 1, "SA  ", "S");
  descriptor(head.data(), 3, 11, 1, "1A  ", "G");
  descriptor(head.data(), 4, 12, 4, "4A  ", "X");
  descriptor(head.data(), 5, 16, 1, "1A  ", "W");
  std::fwrite(head.data(), 1, head.size(), tmk);
  std::fputs("A,B,S,G,X,W\n", csv);

  static const char regions[4] = {'N', 'S', 'E', 'W'};
  uint64_t state = 0x9E3779B97F4A7C15ull;
  // splitmix64: two draws per observation, each field from its own bits
  const auto draw = [&state] {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  };
  const auto part = [](uint64_t r, int from, int range) {  // 16 bits scaled to 0..range-1
    return static_cast<int>((((r >> from) & 0xFFFF) * uint64_t(range)) >> 16);
  };
  std::vector<uint8_t> block;
  block.reserve(size_t(RECORD) * BLOCK);
  for (long i = 0; i < n; ++i) {
    const uint64_t r = draw(), q = draw();
    const bool a_missing = (r & 63) == 0;
    const int a = 1 + part(r, 6, 10);
    const double b = 1 + part(r, 22, 5);
    const char s = regions[part(r, 38, 4)];
    const int g = 1 + part(q, 0, 8);
    const bool x_missing = part(q, 16, 128) == 0;
    const int x100 = part(q, 32, 10000);
    const int w = 1 + part(q, 48, 3);
    const float x = static_cast<float>(x100 / 100.0);
    uint8_t record[RECORD];
    le_put16(record, a_missing ? DATA_FILE_MISSING_2 : a);
    std::memcpy(record + 2, &b, 8);
    record[10] = static_cast<uint8_t>(s);
    record[11] = static_cast<uint8_t>(g);
    std::memcpy(record + 12, &x, 4);
    if (x_missing) record[15] = 255;
    record[16] = static_cast<uint8_t>(w);
    block.insert(block.end(), record, record + RECORD);
    if (block.size() >= size_t(RECORD) * BLOCK) {
      std::fwrite(block.data(), 1, block.size(), tmk);
      block.clear();
    }
    char a_text[8] = "", x_text[16] = "";
    if (!a_missing) std::snprintf(a_text, sizeof a_text, "%d", a);
    if (!x_missing) std::snprintf(x_text, sizeof x_text, "%d.%02d", x100 / 100, x100 % 100);
    std::fprintf(csv, "%s,%g,%c,%d,%s,%d\n", a_text, b, s, g, x_text, w);
  }
  std::fwrite(block.data(), 1, block.size(), tmk);
  std::fclose(tmk);
  return std::fclose(csv) == 0 ? 0 : 1;
}


// The names of T: the first 20 have a class in the run strings.
constexpr const char* WIDE_NAMES[22] = {
    "AB",    "OSLO",  "ROMA",   "BERN",  "PARIS", "MADRID", "LISBOA", "WIEN",
    "PRAHA", "RIGA",  "KYIV",   "SOFIA", "TALLIN", "VADUZ", "DUBLIN", "MALTA",
    "BAKU",  "MINSK", "ATHENS", "TIRANA", "NOWHERE", "XY"};
constexpr int WIDE_RECORD = 29;
constexpr int WIDE_VARS = 9;
const DataFileHeader WIDE_HEADER = data_file_usual_header(WIDE_VARS, WIDE_RECORD, 0);

uint64_t splitmix(uint64_t* state) {
  uint64_t z = (*state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}
int part_of(uint64_t r, int from, int range) {  // 16 bits scaled to 0..range-1
  return static_cast<int>((((r >> from) & 0xFFFF) * uint64_t(range)) >> 16);
}

int generate_wide(long n, const std::string& dir) {
  std::FILE* tmk = std::fopen((dir + "/WIDE.TMK").c_str(), "wb");
  if (tmk == nullptr) {
    std::perror("bench_floor gen-wide");
    return 1;
  }
  DataFileHeader header = WIDE_HEADER;
  header.obs_count = static_cast<int32_t>(n);
  std::vector<uint8_t> head(static_cast<size_t>(header.data_offset));
  data_file_header_encode(header, head.data());
  static const struct {
    int position, length;
    const char *type, *name;
  } vars[WIDE_VARS] = {{0, 1, "1A  ", "P"},  {1, 8, "8A  ", "D"},  {9, 4, "4A  ", "F"},
                       {13, 1, "1A  ", "C"}, {14, 2, "2A  ", "H"}, {16, 6, "SA  ", "T"},
                       {22, 4, "SA  ", "U"}, {26, 2, "2A  ", "E"}, {28, 1, "1A  ", "Z"}};
  for (int v = 0; v < WIDE_VARS; ++v)
    data_file_descriptor_encode({vars[v].position, vars[v].length, vars[v].type, vars[v].name},
                                header, head.data() + data_file_descriptor_at(header, v));
  std::fwrite(head.data(), 1, head.size(), tmk);
  uint64_t state = 0x2545F4914F6CDD1Dull;
  std::vector<uint8_t> block;
  block.reserve(size_t(WIDE_RECORD) * BLOCK);
  for (long i = 0; i < n; ++i) {
    const uint64_t r = splitmix(&state), q = splitmix(&state);
    uint8_t record[WIDE_RECORD];
    std::memset(record, ' ', sizeof record);
    record[0] = static_cast<uint8_t>(1 + part_of(r, 0, 4));
    const double d = part_of(r, 16, 11000) / 1000.0;
    std::memcpy(record + 1, &d, 8);
    if (part_of(r, 32, 64) == 0) record[7] = record[8] = 255;
    const float f = static_cast<float>(part_of(r, 48, 1050) / 100.0);
    std::memcpy(record + 9, &f, 4);
    if (part_of(q, 0, 128) == 0) record[12] = 255;
    record[13] = part_of(q, 16, 64) == 0 ? 255 : static_cast<uint8_t>(part_of(q, 16, 110));
    le_put16(record + 14, part_of(q, 32, 110));
    const char* name = WIDE_NAMES[part_of(q, 48, 22)];
    std::memcpy(record + 16, name, std::strlen(name));
    const int u = static_cast<int>(r >> 8 & 255);
    if (u != 0) std::memcpy(record + 22, u & 1 ? "YES" : "NO", u & 1 ? 3 : 2);
    const int e = part_of(q, 4, 10);
    le_put16(record + 26, e < 6 ? DATA_FILE_MISSING_2 : e < 9 ? 200 + part_of(r, 2, 800) : part_of(r, 2, 11));
    record[28] = 0;
    block.insert(block.end(), record, record + WIDE_RECORD);
    if (block.size() >= size_t(WIDE_RECORD) * BLOCK) {
      std::fwrite(block.data(), 1, block.size(), tmk);
      block.clear();
    }
  }
  std::fwrite(block.data(), 1, block.size(), tmk);
  return std::fclose(tmk) == 0 ? 0 : 1;
}

int numeric_class(const double* limits, int k, double x) {
  if (!(x >= limits[0] && x <= limits[k])) return -1;
  for (int s = 1; s <= k; ++s)
    if (x <= limits[s]) return s - 1;
  return -1;
}

int string_class(uint8_t c) {
  switch (c) {
    case 'N': return 0;
    case 'S': return 1;
    case 'E': return 2;
    case 'W': return 3;
    default: return -1;
  }
}


// The class of x within many sorted limits: a binary search for the
// smallest s >= 1 with x <= limits[s].
int sorted_class(const double* limits, int k, double x) {
  if (!(x >= limits[0] && x <= limits[k])) return -1;
  const double* at = std::lower_bound(limits + 1, limits + k + 1, x);
  return static_cast<int>(at - limits) - 1;
}

std::vector<double> range_limits(double first, double step, int count) {
  std::vector<double> limits;
  for (int i = 0; i < count; ++i) limits.push_back(first + step * i);
  return limits;
}

double load_double(const uint8_t* p) {
  double d;
  std::memcpy(&d, p, 8);
  return d;
}

// The length of a text field without its trailing blanks.
int trimmed(const uint8_t* p, int length) {
  while (length > 0 && p[length - 1] == ' ') --length;
  return length;
}

// Opens a data file for counting: *n is its number of observations and the
// file stands at its first record.  Null (after saying why) when it cannot.
std::FILE* open_records(const std::string& path, long data_offset, int32_t* n) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) {
    std::perror("bench_floor count");
    return nullptr;
  }
  uint8_t head[DATA_FILE_HEADER_BYTES];
  if (std::fread(head, 1, sizeof head, f) != sizeof head ||
      std::fseek(f, data_offset, SEEK_SET) != 0) {
    std::fclose(f);
    return nullptr;
  }
  *n = le_get_i32(head + data_file_at::OBS_COUNT);
  return f;
}

// Counts the cells of a run on WIDE.TMK: cell(record) gives the cell of an
// observation, -1 for none.
template <typename Cell>
int count_wide(const std::string& path, int cells, Cell cell) {
  int32_t n = 0;
  std::FILE* f = open_records(path, WIDE_HEADER.data_offset, &n);
  if (f == nullptr) return 1;
  std::vector<uint32_t> counts(size_t(cells), 0);
  uint32_t total = 0, missing = 0;
  std::vector<uint8_t> buffer(size_t(WIDE_RECORD) * BLOCK);
  for (int32_t left = n; left > 0;) {
    const int32_t take = left < BLOCK ? left : BLOCK;
    if (std::fread(buffer.data(), WIDE_RECORD, size_t(take), f) != size_t(take)) return 1;
    for (int32_t r = 0; r < take; ++r) {
      ++total;
      const int m = cell(&buffer[size_t(r) * WIDE_RECORD]);
      if (m < 0)
        ++missing;
      else
        ++counts[size_t(m)];
    }
    left -= take;
  }
  std::fclose(f);
  std::printf("N=%u N(missing)=%u\n", total, missing);
  for (int c = 0; c < cells; ++c) std::printf(" %u", counts[size_t(c)]);
  std::printf("\n");
  return 0;
}

int count_wide_run(const std::string& path, const std::string& run) {
  static const double tens[] = {0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100};
  static const double ones[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  const auto d_class = [](const uint8_t* rec) {
    return rec[8] == 255 ? -1 : numeric_class(ones, 10, load_double(rec + 1));
  };
  if (run == "frac")
    return count_wide(path, 100, [&](const uint8_t* rec) {
      const int16_t h = le_get_i16(rec + 14);
      const int ch = h == DATA_FILE_MISSING_2 ? -1 : numeric_class(tens, 10, h);
      if (ch < 0) return -1;
      const int cd = d_class(rec);
      return cd < 0 ? -1 : ch * 10 + cd;
    });
  if (run == "float") {
    const std::vector<double> halves = range_limits(-0.5, 0.5, 22);
    return count_wide(path, 21, [&](const uint8_t* rec) {
      if (rec[12] == 255) return -1;
      float x;
      std::memcpy(&x, rec + 9, 4);
      return sorted_class(halves.data(), 21, x);
    });
  }
  if (run == "bytes") {
    const std::vector<double> units = range_limits(0, 1, 81), evens = range_limits(-2, 2, 52);
    return count_wide(path, 80 * 51, [&](const uint8_t* rec) {
      const int cc = rec[13] == 255 ? -1 : sorted_class(units.data(), 80, rec[13]);
      if (cc < 0) return -1;
      const int16_t h = le_get_i16(rec + 14);
      const int ch = h == DATA_FILE_MISSING_2 ? -1 : sorted_class(evens.data(), 51, h);
      return ch < 0 ? -1 : cc * 51 + ch;
    });
  }
  if (run == "strings")
    return count_wide(path, 40, [&](const uint8_t* rec) {
      const int lt = trimmed(rec + 16, 6);
      int ct = -1;
      for (int c = 0; c < 20 && ct < 0; ++c)
        if (std::strlen(WIDE_NAMES[c]) == size_t(lt) && std::memcmp(WIDE_NAMES[c], rec + 16, size_t(lt)) == 0)
          ct = c;
      if (ct < 0) return -1;
      const int lu = trimmed(rec + 22, 4);
      const int cu = lu == 3 && std::memcmp(rec + 22, "YES", 3) == 0 ? 0
                     : lu == 2 && std::memcmp(rec + 22, "NO", 2) == 0 ? 1 : -1;
      return cu < 0 ? -1 : ct * 2 + cu;
    });
  if (run == "missing")
    return count_wide(path, 100, [&](const uint8_t* rec) {
      const int16_t e = le_get_i16(rec + 26);
      const int ce = e == DATA_FILE_MISSING_2 ? -1 : numeric_class(ones, 10, e);
      if (ce < 0) return -1;
      const int cd = d_class(rec);
      return cd < 0 ? -1 : ce * 10 + cd;
    });
  return -1;
}

bool wide_run(const std::string& name) {
  return name == "frac" || name == "float" || name == "bytes" || name == "strings" ||
         name == "missing";
}

struct Run {
  int classifiers;  // 1: A, 2: A by B, 3: A by B by S
  bool weight, ind, cell, select;
};

bool parse_run(const std::string& name, Run* run) {
  *run = Run{2, false, false, false, false};
  if (name == "a") run->classifiers = 1;
  else if (name == "abs") run->classifiers = 3;
  else if (name == "ab-weight") run->weight = true;
  else if (name == "ab-ind") run->ind = true;
  else if (name == "ab-cell") run->cell = true;
  else if (name == "ab-select") run->select = true;
  else if (name != "ab") return false;
  return true;
}

int count(const std::string& path, const Run& run) {
  int32_t n = 0;
  std::FILE* f = open_records(path, HEADER.data_offset, &n);
  if (f == nullptr) return 1;
  static const double a_limits[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  static const double b_limits[] = {0, 1, 2, 3, 4, 5};
  const int cells = run.classifiers == 1 ? 10 : run.classifiers == 2 ? 50 : 200;
  std::vector<uint32_t> counts(size_t(cells), 0);
  std::vector<double> sums(size_t(cells), 0), squares(size_t(cells), 0);
  uint32_t total = 0, missing = 0;
  std::vector<uint8_t> buffer(size_t(RECORD) * BLOCK);
  int32_t left = n;
  while (left > 0) {
    const int32_t take = left < BLOCK ? left : BLOCK;
    if (std::fread(buffer.data(), RECORD, size_t(take), f) != size_t(take)) return 1;
    for (int32_t r = 0; r < take; ++r) {
      const uint8_t* rec = &buffer[size_t(r) * RECORD];
      if (run.ind && !(rec[11] >= 1 && rec[11] <= 4)) continue;
      if (run.select && !((rec[11] >= 1 && rec[11] <= 2) || rec[16] == 3)) continue;
      const double w = run.weight ? rec[16] : 1;
      total = run.weight ? uint32_t(std::trunc(total + w)) : total + 1;
      const int16_t a = le_get_i16(rec);
      int m = a == DATA_FILE_MISSING_2 ? -1 : numeric_class(a_limits, 10, a);
      if (m >= 0 && run.classifiers >= 2) {
        double b;
        std::memcpy(&b, rec + 2, 8);
        const int cb = numeric_class(b_limits, 5, b);
        m = cb < 0 ? -1 : m * 5 + cb;
      }
      if (m >= 0 && run.classifiers >= 3) {
        const int cs = string_class(rec[10]);
        m = cs < 0 ? -1 : m * 4 + cs;
      }
      if (m < 0) {
        ++missing;
        continue;
      }
      if (run.cell) {
        if (rec[15] == 255) continue;
        float x;
        std::memcpy(&x, rec + 12, 4);
        sums[size_t(m)] += x;
        squares[size_t(m)] += double(x) * x;
      }
      counts[size_t(m)] = run.weight ? uint32_t(std::trunc(counts[size_t(m)] + w))
                                     : counts[size_t(m)] + 1;
    }
    left -= take;
  }
  std::fclose(f);
  std::printf("N=%u N(missing)=%u\n", total, missing);
  for (int c = 0; c < cells; ++c) {
    std::printf(" %u", counts[size_t(c)]);
    if (run.cell) std::printf("/%.6g/%.6g", sums[size_t(c)], squares[size_t(c)]);
  }
  std::printf("\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Run run;
  if (argc == 4 && std::strcmp(argv[1], "gen") == 0) return generate(std::atol(argv[2]), argv[3]);
  if (argc == 4 && std::strcmp(argv[1], "gen-wide") == 0)
    return generate_wide(std::atol(argv[2]), argv[3]);
  if (argc == 4 && std::strcmp(argv[1], "count") == 0 && wide_run(argv[3]))
    return count_wide_run(argv[2], argv[3]);
  if (argc == 4 && std::strcmp(argv[1], "count") == 0 && parse_run(argv[3], &run))
    return count(argv[2], run);
  std::fprintf(stderr,
               "usage: bench_floor gen|gen-wide N DIR | bench_floor count FILE "
               "a|ab|abs|ab-weight|ab-ind|ab-cell|ab-select|frac|float|bytes|strings|missing\n");
  return 2;
}
