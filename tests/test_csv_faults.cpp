// test_csv_faults.cpp - a fault of the CSV itself as the import tells it (a
// record of the wrong length, an unclosed quote, no row of names), through
// the record reader (tmk_import_csv_from) and the block reader
// (tmk_import_csv_blocks, which tells the same or leaves the file to the
// record reader), and no data file made.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/test_support.h"
#include "tmk/import/tmk_write.h"

namespace {

// The import of the file through the record reader: "" or the reason.
std::string import_by_records(const std::string& path, const std::string& out) {
  std::unique_ptr<FILE, int (*)(FILE*)> in(std::fopen(path.c_str(), "rb"), &std::fclose);
  return tmk_import_csv_from(
      [&] {
        std::rewind(in.get());
        return csv_reader([&](char* to, size_t n) { return std::fread(to, 1, n, in.get()); });
      },
      TmkCsvOptions{}, out, nullptr);
}

TEST(CsvFaults, AFaultOfTheCsvIsToldAndMakesNoFile) {
  const std::string dir = make_temp_dir();
  const struct {
    std::string csv, why;
  } cases[] = {
      {"A,B\n1,2\n3\n", "row 3 has 1 fields, the names row 2"},
      {"A,B\n1,\"2\n", "bad CSV: line 2: a quoted field is not closed"},
      {"", "bad CSV: there is no row of names"},
  };
  for (const auto& c : cases) {
    write_file(dir + "/in.csv", c.csv);
    EXPECT_EQ(import_by_records(dir + "/in.csv", dir + "/OUT.TMK"), c.why) << c.csv;
    for (bool quotes : {false, true}) {
      std::unique_ptr<FILE, int (*)(FILE*)> in(std::fopen((dir + "/in.csv").c_str(), "rb"),
                                               &std::fclose);
      bool taken = true;
      const std::string why = tmk_import_csv_blocks(in.get(), TmkCsvOptions{}, dir + "/OUT.TMK",
                                                    nullptr, &taken, quotes);
      EXPECT_TRUE(!taken || why == c.why) << c.csv << " quotes " << quotes << ": " << why;
    }
    EXPECT_EQ(files_in(dir), std::vector<std::string>{"in.csv"}) << c.csv;
  }
}

}  // namespace
