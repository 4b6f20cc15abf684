// bench_data_file_read.cpp - time per value of data_file_read_value for the
// consecutive fields of consecutive records (the TAB pass), against a plain
// sequential fread of the same file decoded by hand, and against reading the
// same bytes one fgetc at a time.
//
// usage: bench_data_file_read [observations]   (default 4000000)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "data/data_file_format.h"
#include "data/data_layer.h"
#include "hostsim/hostsim.h"
#include "protocol/arena.h"
#include "hostlink/hostlink.h"

namespace {

constexpr int VARS = 5;
// The sum of LENGTHS, 19 bytes. The fields start at 0, 1, 3, 7 and 15, and these offsets stand as
// plain numbers in make_file and floor_pass, so a change of layout must be made in all of these
// places.
constexpr int RECORD = 1 + 2 + 4 + 8 + 4;
const char* const TYPES[VARS] = {"1A  ", "2A  ", "4A  ", "8A  ", "SA  "};
const int LENGTHS[VARS] = {1, 2, 4, 8, 4};

// Writes a data file of n observations: a "1", "2", "4", "8" and "S" field.
void make_file(const std::string& path, int32_t n) {
  const DataFileHeader header = data_file_usual_header(VARS, RECORD, n);
  std::vector<uint8_t> head(size_t(header.data_offset), 0);
  data_file_header_encode(header, head.data());
  int position = 0;
  for (int v = 0; v < VARS; ++v) {
    // Two characters without a terminating zero, hence the explicit length 2 where the name is
    // passed on.
    const char name[] = {'V', char('0' + v)};
    data_file_descriptor_encode({position, LENGTHS[v], TYPES[v], {name, 2}}, header,
                                &head[size_t(data_file_descriptor_at(header, v))]);
    position += LENGTHS[v];
  }
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    std::perror(path.c_str());
    std::exit(1);
  }
  std::fwrite(head.data(), 1, head.size(), f);
  std::vector<uint8_t> block(size_t(RECORD) * 4096);
  for (int32_t done = 0; done < n;) {
    // The last block may be short: n = 10000 is written as 4096, 4096 and 1808 records.
    int32_t count = std::min<int32_t>(4096, n - done);
    for (int32_t k = 0; k < count; ++k) {
      uint8_t* r = &block[size_t(k) * RECORD];
      int32_t j = done + k;
      // The remainders here and in the next field stay below 255 and 32767, the codes for a
      // missing value in fields of one and two bytes, so every observation holds real numbers.
      r[0] = uint8_t(j % 200);
      le_put16(r + 1, j % 30000);
      float x = float(j % 1000) * 0.5f;
      std::memcpy(r + 3, &x, 4);
      double y = j * 0.25;
      std::memcpy(r + 7, &y, 8);
      std::snprintf(reinterpret_cast<char*>(r + 15), 5, "%4d", j % 1000);
    }
    std::fwrite(block.data(), 1, size_t(count) * RECORD, f);
    done += count;
  }
  std::fclose(f);
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The floor: large freads, fields decoded in place.
double floor_pass(const std::string& path, int32_t n, double* sum) {
  FILE* f = std::fopen(path.c_str(), "rb");
  // Skips the header of 64 bytes and five descriptors of 16, so the data start at 144. This has to
  // agree with the data_offset that make_file wrote.
  std::fseek(f, 64 + VARS * 16, SEEK_SET);
  std::vector<uint8_t> block(size_t(RECORD) * 4096);
  // The clock starts after the open, the seek and the allocation, so only reading and decoding are
  // timed.
  auto t0 = std::chrono::steady_clock::now();
  for (int32_t done = 0; done < n;) {
    int32_t count = std::min<int32_t>(4096, n - done);
    size_t got = std::fread(block.data(), 1, size_t(count) * RECORD, f);
    (void)got;
    for (int32_t k = 0; k < count; ++k) {
      const uint8_t* r = &block[size_t(k) * RECORD];
      int16_t s;
      float x;
      double y;
      // Copied rather than read through a cast pointer, since fields in a 19-byte record are not
      // aligned for their types.
      std::memcpy(&s, r + 1, 2);
      std::memcpy(&x, r + 3, 4);
      std::memcpy(&y, r + 7, 8);
      // The text field has no terminator in the record. The fifth byte supplies it, or strtod
      // could run on into the next record.
      char t[5] = {char(r[15]), char(r[16]), char(r[17]), char(r[18]), 0};
      *sum += r[0] + s + x + y + std::strtod(t, nullptr);
    }
    done += count;
  }
  double dt = seconds_since(t0);
  std::fclose(f);
  return dt;
}

// Byte-at-a-time stream reads, as the file module once did.
double fgetc_pass(const std::string& path, int32_t n, double* sum) {
  FILE* f = std::fopen(path.c_str(), "rb");
  std::fseek(f, 64 + VARS * 16, SEEK_SET);
  auto t0 = std::chrono::steady_clock::now();
  // Counted in 64 bits, because n * 19 no longer fits an int32_t above 113,025,455 observations.
  for (int64_t k = 0; k < int64_t(n) * RECORD; ++k) *sum += std::fgetc(f);
  double dt = seconds_since(t0);
  std::fclose(f);
  return dt;
}

// Reads through the module, which main must have started first. The file is named without
// directory or extension, and main's data_dir says where it lies. Observations count from 1,
// fields from 0.
double module_pass(int32_t n, double* sum) {
  DATA_FILE df{};
  if (data_file_open("BENCH", &df, 0, 0, 0, 0) < 0) {
    std::fprintf(stderr, "cannot open the bench file\n");
    std::exit(1);
  }
  // The counter runs on from pass to pass, so the seeks of this one are the difference.
  int64_t seeks = data_file_seek_count;
  auto t0 = std::chrono::steady_clock::now();
  for (int32_t obs = 1; obs <= n; ++obs)
    for (int v = 0; v < VARS; ++v) {
      double x;
      data_file_read_value(&df, obs, v, &x);
      *sum += x;
    }
  double dt = seconds_since(t0);
  std::printf("  (seeks during the pass: %lld)\n", (long long)(data_file_seek_count - seeks));
  data_file_close(&df);
  return dt;
}

}  // namespace

int main(int argc, char** argv) {
  const int32_t n = argc > 1 ? std::atoi(argv[1]) : 4000000;
  const std::string dir = "/tmp/bench_data_file_read";
  std::string mk = "mkdir -p " + dir;
  if (std::system(mk.c_str()) != 0) return 1;
  const std::string path = dir + "/BENCH.TMK";
  make_file(path, n);

  HostConfig config;
  config.lines = {""};
  config.data_dir = dir;
  config.run_mode = 2;
  config.interrupt_check = false;
  // Order matters from here: the arena is sized from config, formatted and attached before
  // hostsim_build, which is given no memory of its own, and the module starts last, on the
  // finished host block. The vector has to outlive the passes.
  std::vector<uint8_t> memory(hostsim_arena_bytes(config));
  arena_format(memory.data(), uint32_t(memory.size()));
  arena_attach_memory(memory.data(), uint32_t(memory.size()));
  HostState state;
  if (hostsim_build(config, &state).status != 0) return 1;
  start_module(std::to_string(state.host_block).c_str());

  double sum = 0;
  const double values = double(n) * VARS;
  std::printf("%d observations, %d fields of %d bytes each record, %.1f MB\n", n, VARS, RECORD,
              double(n) * RECORD / 1e6);
  floor_pass(path, n, &sum);  // warm the page cache
  // Each way keeps its best of three, which drops passes slowed by other load. They run in turn,
  // so a slow spell does not fall on one of them alone.
  double t_floor = 1e9, t_module = 1e9, t_fgetc = 1e9;
  for (int rep = 0; rep < 3; ++rep) {
    t_floor = std::min(t_floor, floor_pass(path, n, &sum));
    t_module = std::min(t_module, module_pass(n, &sum));
    t_fgetc = std::min(t_fgetc, fgetc_pass(path, n, &sum));
  }
  // Seconds to nanoseconds per value: with 4,000,000 observations there are 20,000,000 values, so
  // 0.2 s is 10 ns.
  std::printf("data_file_read_value : %6.2f ns per value (%.3f s)\n", t_module / values * 1e9,
              t_module);
  std::printf("sequential fread     : %6.2f ns per value (%.3f s)\n", t_floor / values * 1e9,
              t_floor);
  // This too is divided by values, not bytes: 19 bytes for 5 values make 3.8 calls of fgetc per
  // value.
  std::printf("fgetc per byte       : %6.2f ns per value (%.3f s)\n", t_fgetc / values * 1e9,
              t_fgetc);
  std::printf("ratio to the floor   : %.2f\n", t_module / t_floor);
  // Printing the sum keeps the compiler from dropping the decoding as unused.
  std::printf("(checksum %g)\n", sum);
  std::remove(path.c_str());
  return 0;
}
