// bench_floor.cpp - the data of the TAB benchmark, and the floor it is measured against.
//
//   bench_floor gen N DIR    writes DIR/BIG.TMK (a data file of N observations)
//                            and DIR/BIG.csv (the same data as CSV)
//   bench_floor count FILE   counts the cells of A by B by S in BIG.TMK with
//                            large plain reads and prints the table
//
// Variables: A (type "2", 1..10), B (type "8", 1..5), S (type "S", one of
// N, S, E, W).  The classification is the one the benchmark gives TAB:
// A=0,1,...,10 (10 classes), B=0,1,...,5 (5 classes), S=/N,/S,/E,/W.  The
// floor classifies by the same limit rule, so it does the same work as the
// TAB pass without any of the module's machinery.
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int RECORD = 11;  // A at 0 (2 bytes), B at 2 (8 bytes), S at 10 (1 byte)
constexpr int HEADER = 64;
constexpr int DESCRIPTOR = 16;  // head 8 (position, length, type of 4), name 8
constexpr int DATA_OFFSET = HEADER + 3 * DESCRIPTOR;

void put16(uint8_t* p, int v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void put32(uint8_t* p, int32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
}

void descriptor(uint8_t* d, int position, int length, const char* type, const char* name) {
  put16(d, position);
  put16(d + 2, length);
  std::memcpy(d + 4, type, 4);
  std::memset(d + 8, ' ', 8);
  std::memcpy(d + 8, name, std::strlen(name));
}

int generate(long n, const std::string& dir) {
  std::FILE* tmk = std::fopen((dir + "/BIG.TMK").c_str(), "wb");
  std::FILE* csv = std::fopen((dir + "/BIG.csv").c_str(), "w");
  if (tmk == nullptr || csv == nullptr) {
    std::perror("bench_floor gen");
    return 1;
  }
  std::array<uint8_t, DATA_OFFSET> head{};
  std::memcpy(head.data(), "TAMIK 61B DATA", 14);
  put16(&head[16], RECORD);
  put16(&head[18], 3);
  put16(&head[20], 3);
  put32(&head[22], static_cast<int32_t>(n));
  put16(&head[26], 8);
  put16(&head[28], 8);
  put16(&head[30], 0);
  put16(&head[32], 0);
  put32(&head[34], HEADER);
  put32(&head[38], HEADER);
  put32(&head[42], DATA_OFFSET);
  descriptor(&head[HEADER], 0, 2, "2A  ", "A");
  descriptor(&head[HEADER + DESCRIPTOR], 2, 8, "8A  ", "B");
  descriptor(&head[HEADER + 2 * DESCRIPTOR], 10, 1, "SA  ", "S");
  std::fwrite(head.data(), 1, head.size(), tmk);
  std::fputs("A,B,S\n", csv);

  static const char regions[4] = {'N', 'S', 'E', 'W'};
  uint64_t state = 0x9E3779B97F4A7C15ull;
  std::vector<uint8_t> block;
  block.reserve(RECORD * 65536);
  for (long i = 0; i < n; ++i) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    const int a = 1 + static_cast<int>((state >> 33) % 10);
    const double b = 1 + static_cast<double>((state >> 45) % 5);
    const char s = regions[(state >> 55) % 4];
    uint8_t record[RECORD];
    put16(record, a);
    std::memcpy(record + 2, &b, 8);
    record[10] = static_cast<uint8_t>(s);
    block.insert(block.end(), record, record + RECORD);
    if (block.size() >= RECORD * 65536u) {
      std::fwrite(block.data(), 1, block.size(), tmk);
      block.clear();
    }
    std::fprintf(csv, "%d,%g,%c\n", a, b, s);
  }
  std::fwrite(block.data(), 1, block.size(), tmk);
  std::fclose(tmk);
  std::fclose(csv);
  return 0;
}

int numeric_class(const double* limits, int k, double x) {
  if (!(x >= limits[0] && x <= limits[k])) return -1;
  for (int s = 1; s <= k; ++s)
    if (x <= limits[s]) return s - 1;
  return -1;
}

int count(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) {
    std::perror("bench_floor count");
    return 1;
  }
  uint8_t head[HEADER];
  if (std::fread(head, 1, HEADER, f) != HEADER) return 1;
  int32_t n;
  std::memcpy(&n, head + 22, 4);
  std::fseek(f, DATA_OFFSET, SEEK_SET);
  const double a_limits[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  const double b_limits[] = {0, 1, 2, 3, 4, 5};
  std::vector<uint32_t> cells(10 * 5 * 4, 0);
  uint32_t missing = 0;
  std::vector<uint8_t> buffer(RECORD * 65536);
  int32_t left = n;
  while (left > 0) {
    const int32_t take = left < 65536 ? left : 65536;
    if (std::fread(buffer.data(), RECORD, static_cast<size_t>(take), f) != static_cast<size_t>(take))
      return 1;
    for (int32_t r = 0; r < take; ++r) {
      const uint8_t* rec = &buffer[static_cast<size_t>(r) * RECORD];
      const int16_t a = static_cast<int16_t>(rec[0] | rec[1] << 8);
      double b;
      std::memcpy(&b, rec + 2, 8);
      const int ca = a == 32767 ? -1 : numeric_class(a_limits, 10, a);
      const int cb = ca < 0 ? -1 : numeric_class(b_limits, 5, b);
      int cs = -1;
      switch (rec[10]) {
        case 'N': cs = 0; break;
        case 'S': cs = 1; break;
        case 'E': cs = 2; break;
        case 'W': cs = 3; break;
      }
      if (ca < 0 || cb < 0 || cs < 0) {
        ++missing;
        continue;
      }
      ++cells[static_cast<size_t>(ca * 20 + cb * 4 + cs)];
    }
    left -= take;
  }
  std::fclose(f);
  std::printf("N=%d N(missing)=%u\n", n, missing);
  for (int a = 0; a < 10; ++a) {
    for (int c = 0; c < 20; ++c) std::printf(" %u", cells[static_cast<size_t>(a * 20 + c)]);
    std::printf("\n");
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "gen") == 0) return generate(std::atol(argv[2]), argv[3]);
  if (argc == 3 && std::strcmp(argv[1], "count") == 0) return count(argv[2]);
  std::fprintf(stderr, "usage: bench_floor gen N DIR | bench_floor count FILE\n");
  return 2;
}
