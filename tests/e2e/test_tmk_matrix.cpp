// test_tmk_matrix.cpp - "tmk matrix CSV MATFILE" and "tmk info" on a matrix
// file, run as the real program.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace {

const char kSales[] =
    "year,X 1,North,South\n"
    "1990,1.5,10,20\n"
    "1991,2.5,11,21\n"
    "TOTAL,4,21,41\n";

RunResult tmk(const std::vector<std::string>& args, const std::string& cwd) {
  std::vector<std::string> argv{bin_path("tmk")};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_program(argv, cwd);
}

double double_at(const std::string& bytes, size_t offset) {
  double v = 0;
  std::memcpy(&v, bytes.data() + offset, 8);
  return v;
}

TEST(TmkMatrix, WritesTheLayoutTheReaderExpects) {
  std::string dir = make_temp_dir();
  write_file(dir + "/s.csv", kSales);
  RunResult r = tmk({"matrix", "s.csv", "S.M"}, dir);
  ASSERT_EQ(r.status, 0) << r.err;
  std::string bytes = read_file(dir + "/S.M");
  ASSERT_EQ(bytes.size(), 128u + 3 * 8 + 3 * 4 * 8);
  std::string header = "MATRIX57K 3 3 0 8 8 0";
  EXPECT_EQ(bytes.substr(0, 128), header + std::string(128 - header.size(), ' '));
  EXPECT_EQ(bytes.substr(128, 24), "X 1     North   South   ");
  EXPECT_EQ(bytes.substr(152, 8), "1990    ");
  EXPECT_EQ(double_at(bytes, 160), 1.5);
  EXPECT_EQ(bytes.substr(152 + 2 * 32, 8), "TOTAL   ");
  EXPECT_EQ(double_at(bytes, 152 + 2 * 32 + 24), 41);
}

TEST(TmkMatrix, InfoShowsWhatTheReaderSees) {
  std::string dir = make_temp_dir();
  write_file(dir + "/s.csv", kSales);
  ASSERT_EQ(tmk({"matrix", "s.csv", "S.M"}, dir).status, 0);
  for (const std::string& path : {dir + "/S.M", fixture_path("shared/SALES.M")}) {
    RunResult r = tmk({"info", path}, dir);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("rows: 3\ncolumns: 3\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("X1 "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("North"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("row labels: 1990 1991 TOTAL"), std::string::npos) << r.out;
  }
  EXPECT_NE(tmk({"info", fixture_path("shared/SALES.M")}, dir).out.find("skipped_blocks: 1"),
            std::string::npos);
}

// Labels are kept in Latin-1, one byte a character as the modules count
// them (a label of 8 characters fits whatever its UTF-8 bytes), and shown in
// UTF-8 again.
TEST(TmkMatrix, LabelsAreKeptInLatin1AndShownInUtf8) {
  std::string dir = make_temp_dir();
  write_file(dir + "/l.csv", "y,Größemaß\ndéjà,1\n");
  RunResult r = tmk({"matrix", "l.csv", "L.M"}, dir);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string bytes = read_file(dir + "/L.M");
  EXPECT_EQ(bytes.substr(128, 8),
            "Gr\xF6\xDF"
            "ema\xDF");
  EXPECT_EQ(bytes.substr(136, 8), "d\xE9j\xE0    ");
  RunResult info = tmk({"info", "L.M"}, dir);
  ASSERT_EQ(info.status, 0) << info.err;
  EXPECT_NE(info.out.find("row labels: déjà\n"), std::string::npos) << info.out;
}

TEST(TmkMatrix, RefusesBadCellsAndWritesNothing) {
  struct Case {
    const char* csv;
    const char* message;
  } cases[] = {
      {"y,A,B\n1,2,x\n", "row 2, column 3 (B): \"x\" is not a number"},
      {"y,A\n1,2\n2,\n", "row 3, column 2 (A): \"\" is not a number"},
      {"y,A\n1,2,3\n", "row 2 has 3 fields, the labels row 2"},
      {"y,LONGLABEL9\n1,2\n", "row 1, column 2: the label \"LONGLABEL9\" is longer than 8"},
      {"y,A\nROWLABEL9,2\n", "the row label \"ROWLABEL9\" is longer than 8"},
      {"y,A\n1,inf\n", "\"inf\" is not a number"},
      {"y,€\n1,2\n", "row 1, column 2: the label \"€\" has a character that is not Latin-1"},
      {"y,A\n日,2\n", "row 2, column 1: the label \"日\" has a character"},
      {"y,A\n1,\"2\n", "bad CSV"},
  };
  for (const auto& c : cases) {
    std::string dir = make_temp_dir();
    write_file(dir + "/b.csv", c.csv);
    RunResult r = tmk({"matrix", "b.csv", "B.M"}, dir);
    EXPECT_EQ(r.status, 1) << c.csv;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    RunResult ls = run_program({"/bin/ls", "-A", dir});
    EXPECT_EQ(ls.out, "b.csv\n") << "nothing written for " << c.csv;
  }
}

TEST(TmkMatrix, UsageAndUnreadableInput) {
  std::string dir = make_temp_dir();
  EXPECT_EQ(tmk({"matrix", "only.csv"}, dir).status, 2);
  RunResult r = tmk({"matrix", "none.csv", "X.M"}, dir);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("cannot read none.csv"), std::string::npos) << r.err;
  write_file(dir + "/m.csv", "CASE,A\nr1,1\n");
  ASSERT_EQ(tmk({"matrix", "m.csv", "M.M"}, dir).status, 0);
  r = tmk({"classes", "M.M"}, dir);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("M.M is a matrix file"), std::string::npos) << r.err;
  r = tmk({"matrix", ".", "X.M"}, dir);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("cannot read .: not a regular file"), std::string::npos) << r.err;
  write_file(dir + "/junk.M", "not a matrix, long enough to be read as a header");
  r = tmk({"info", "junk.M"}, dir);
  EXPECT_NE(r.status, 0);
  write_file(dir + "/cut.M", "MATRIX57K 5 5 0 8 8 0" + std::string(107, ' '));
  r = tmk({"info", "cut.M"}, dir);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("cut.M is not a (suitable) matrix file!"), std::string::npos) << r.err;
}

}  // namespace
