// test_fuzz_regressions.cpp - replays every input that ever crashed a fuzz
// target (fuzz/regressions/<target>/), and the seed corpora, through the same
// entries the fuzz targets call, here without libFuzzer.  Under the sanitizer
// build a fault that comes back fails the test.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "fuzz/fuzz_entries.h"

#ifndef FUZZ_DIR
#error "FUZZ_DIR must name the fuzz directory"
#endif

namespace fs = std::filesystem;

// The target's name, for the test's parameter line.
void PrintTo(const FuzzEntry& entry, std::ostream* os) { *os << entry.name; }

namespace {

std::vector<fs::path> inputs_in(const fs::path& dir) {
  std::vector<fs::path> files;
  if (!fs::is_directory(dir)) return files;
  for (const auto& entry : fs::directory_iterator(dir))
    if (entry.is_regular_file() && entry.path().filename().string()[0] != '.' &&
        entry.path().extension() != ".md")
      files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

std::string bytes_of(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int replay(const FuzzEntry& entry, const char* kind) {
  int count = 0;
  for (const fs::path& file : inputs_in(fs::path(FUZZ_DIR) / kind / entry.name)) {
    SCOPED_TRACE(file.string());
    const std::string bytes = bytes_of(file);
    EXPECT_EQ(entry.run(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), 0);
    ++count;
  }
  return count;
}

class FuzzReplay : public ::testing::TestWithParam<FuzzEntry> {};

TEST_P(FuzzReplay, RegressionsRunCleanly) { replay(GetParam(), "regressions"); }

TEST_P(FuzzReplay, SeedCorpusRunsCleanly) {
  // Every target has seeds; an empty corpus means the seeds went missing.
  EXPECT_GT(replay(GetParam(), "corpus"), 0) << "no seeds for " << GetParam().name;
}

TEST_P(FuzzReplay, EmptyAndTinyInputs) {
  const FuzzEntry& entry = GetParam();
  const uint8_t bytes[] = {'\n', '\n', 0, '=', '&', 0xFF};
  EXPECT_EQ(entry.run(bytes, 0), 0);
  for (size_t n = 1; n <= sizeof bytes; ++n) EXPECT_EQ(entry.run(bytes, n), 0);
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzReplay, ::testing::ValuesIn(FUZZ_ENTRIES),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
