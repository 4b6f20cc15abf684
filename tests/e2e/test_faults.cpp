// test_faults.cpp - the programs under faults: cut-off and spoilt data files
// through TAB and every tmk command that reads one.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "data/data_file_format.h"
#include "tests/support/test_support.h"

namespace {

RunResult tmk(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {bin_path("tmk")};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_program(argv);
}

// A data file of n observations of one double, made by tmk import.
std::string imported(const std::string& dir, int n) {
  std::string csv = "X\n";
  for (int k = 1; k <= n; ++k) csv += std::to_string(k % 7) + "\n";
  write_file(dir + "/in.csv", csv);
  RunResult r = tmk({"import", dir + "/in.csv", dir + "/GOOD.TMK"});
  EXPECT_EQ(r.status, 0) << r.err;
  return read_file(dir + "/GOOD.TMK");
}

struct Damage {
  const char* what;
  std::string (*spoil)(const std::string& good);
  const char* report;
};

void PrintTo(const Damage& d, std::ostream* os) { *os << d.what; }

const Damage DAMAGES[] = {
    {"cut_inside_the_records", [](const std::string& g) { return g.substr(0, g.size() - 100); },
     "is cut off: it holds 7900 bytes, its header needs 8000!"},
    {"cut_inside_the_descriptors", [](const std::string& g) { return g.substr(0, 70); },
     "is cut off: it holds 70 bytes, its header needs 8000!"},
    {"obs_count_grown_by_a_byte",
     [](const std::string& g) {
       std::string s = g;
       s[data_file_at::OBS_COUNT + 2] = 1;  // 65,536 more observations
       return s;
     },
     "is cut off: it holds 8000 bytes, its header needs 532288!"},
    {"record_length_beyond_the_records",
     [](const std::string& g) {
       std::string s = g;
       s[data_file_at::RECORD_LENGTH] = 9;
       return s;
     },
     "is cut off: it holds 8000 bytes, its header needs 8990!"},
};

class DamagedDataFile : public ::testing::TestWithParam<Damage> {};

// Every reader refuses the file with a message that names it and the
// bytes missing: tmk with status 2 and nothing on standard output, TAB with
// its error report (edhost's status 3) and no table in the field.
TEST_P(DamagedDataFile, EveryReaderRefusesIt) {
  const Damage& d = GetParam();
  const std::string dir = make_temp_dir();
  const std::string good = imported(dir, 990);  // 80 bytes ahead of 990 records of 8
  ASSERT_EQ(good.size(), 8000u);
  write_file(dir + "/BAD.TMK", d.spoil(good));
  const std::string named = dir + "/BAD.TMK " + d.report;
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"info", dir + "/BAD.TMK"},
        {"export", dir + "/BAD.TMK"},
        {"export", dir + "/BAD.TMK", "--to", dir + "/out.sav"},
        {"classes", dir + "/BAD.TMK"}}) {
    RunResult r = tmk(args);
    EXPECT_EQ(r.status, 2) << args[0] << ": " << r.err;
    EXPECT_NE(r.err.find(named), std::string::npos) << args[0] << ": " << r.err;
    EXPECT_EQ(r.out, "") << args[0];
  }
  EXPECT_FALSE(std::filesystem::exists(dir + "/out.sav"));

  const std::string field = dir + "/field.txt";
  write_file(field, " VARIABLES=X X=0(1)6\n TAB BAD,5\n");
  RunResult r = run_program({bin_path("edhost"), "run", field, "2", "--data-dir", dir + "/",
                             "--lines", "40", "--screen-off"});
  EXPECT_EQ(r.status, 3) << r.err;
  EXPECT_NE(r.err.find(named), std::string::npos) << r.err;
  EXPECT_EQ(read_file(field).find("TABLE"), std::string::npos) << read_file(field);
}

INSTANTIATE_TEST_SUITE_P(Faults, DamagedDataFile, ::testing::ValuesIn(DAMAGES),
                         [](const auto& param) { return std::string(param.param.what); });

}  // namespace
