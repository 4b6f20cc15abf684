// test_tmk_dialects.cpp - files as R writes them (write.csv, write.csv2,
// write.table with tabs, with semicolons and decimal commas, and by default)
// imported by "tmk import" as it finds their separator, decimal mark and row
// names, and exported again: the values R's own readers read from the same
// file.  Also the options that choose the dialect, the note that tells it
// and the hint of a file refused.
#include <gtest/gtest.h>

#include <charconv>
#include <string>
#include <vector>

#include "tests/support/test_support.h"
#include "tmk/csv/csv.h"

namespace {

RunResult tmk(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {bin_path("tmk")};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_program(argv);
}

// The table tmk exported against the one R wrote of what it read: cells
// compared as numbers where both are, else as texts; the names too, but for
// those of the columns named in skip_names (R's names for unnamed columns).
void expect_same_values(const std::string& expected, const std::string& actual,
                        const std::string& what, size_t skip_names = 0) {
  const auto e = parse(expected), a = parse(actual);
  ASSERT_EQ(a.size(), e.size()) << what;
  for (size_t r = 0; r < e.size(); ++r) {
    ASSERT_EQ(a[r].size(), e[r].size()) << what << ", row " << r;
    for (size_t c = r == 0 ? skip_names : 0; c < e[r].size(); ++c) {
      double x, y;
      if (as_number(e[r][c], &x) && as_number(a[r][c], &y))
        EXPECT_EQ(x, y) << what << ", row " << r << " column " << c;
      else EXPECT_EQ(a[r][c], e[r][c]) << what << ", row " << r << " column " << c;
    }
  }
}

// R writes one data frame in each dialect, reads each file back with the
// reader made for it, and writes what it read as a plain CSV (missing values
// empty, row names as the column row_names).
constexpr char R_SCRIPT[] = R"(
d <- data.frame(id = 1:6, x = c(1.5, -2.25, NA, 1e6, 0.001, 1/3),
                s = c("Ann", "Bo Li", "C; D, E", "tab\there", NA, "x|y"),
                n = c(10L, NA, 3L, 4L, 5L, -6L), b = c(TRUE, FALSE, NA, TRUE, TRUE, FALSE),
                f = factor(c("lo", "hi", "hi", NA, "lo", "mid")))
rownames(d) <- c("r1", "r2", "r 3", "r4", "r5", "r6")
write.csv(d, "csv.csv")
write.csv2(d, "csv2.csv")
write.table(d, "tab.txt", sep = "\t")
write.table(d, "semi.txt", sep = ";", dec = ",")
write.table(d, "blank.txt")
plain <- function(t, file, row_names) {
  if (row_names) t <- cbind(row_names = rownames(t), t)
  write.csv(t, file, row.names = FALSE, na = "")
}
plain(read.csv("csv.csv"), "ref_csv.csv", FALSE)
plain(read.csv2("csv2.csv"), "ref_csv2.csv", FALSE)
plain(read.table("tab.txt", sep = "\t", header = TRUE), "ref_tab.csv", TRUE)
plain(read.table("semi.txt", sep = ";", dec = ",", header = TRUE), "ref_semi.csv", TRUE)
plain(read.table("blank.txt", header = TRUE), "ref_blank.csv", TRUE)
)";

struct RFile {
  const char* file;
  const char* reference;
  const char* note;   // what the import says of the dialect ("" for nothing)
  size_t skip_names;  // write.csv's unnamed first column, which R calls X
};

TEST(TmkImportDialects, FilesWrittenByRReadBackAsRReadsThem) {
  NEED_PEER("R", "/usr/bin/env", "Rscript", "-e", "1");
  const std::string dir = make_temp_dir();
  write_file(dir + "/make.R", R_SCRIPT);
  const RunResult made = run_program({"/usr/bin/env", "Rscript", "make.R"}, dir);
  ASSERT_EQ(made.status, 0) << made.err;
  const std::vector<RFile> files = {
      {"csv.csv", "ref_csv.csv", "", 1},
      {"csv2.csv", "ref_csv2.csv", "columns separated by \";\", decimal mark \",\"", 1},
      {"tab.txt", "ref_tab.csv", "columns separated by tabs", 0},
      {"semi.txt", "ref_semi.csv", "columns separated by \";\", decimal mark \",\"", 0},
      {"blank.txt", "ref_blank.csv", "columns separated by blanks", 0},
  };
  for (const RFile& f : files) {
    for (const char* threads : {"1", "4"}) {
      const std::string out = dir + "/OUT" + threads + ".TMK";
      const RunResult imported =
          run_program({"/usr/bin/env", std::string("TABSTAT_THREADS=") + threads, bin_path("tmk"),
                       "import", dir + "/" + f.file, out});
      ASSERT_EQ(imported.status, 0) << f.file << ": " << imported.err;
      EXPECT_NE(imported.err.find(f.note), std::string::npos) << f.file << ": " << imported.err;
      if (f.skip_names == 0) {
        EXPECT_NE(imported.err.find("it is the variable row_names"), std::string::npos)
            << f.file << ": " << imported.err;
      }
      const RunResult exported = tmk({"export", out});
      ASSERT_EQ(exported.status, 0) << exported.err;
      expect_same_values(read_file(dir + "/" + f.reference), exported.out, f.file, f.skip_names);
    }
    EXPECT_TRUE(read_file(dir + "/OUT1.TMK") == read_file(dir + "/OUT4.TMK")) << f.file;
  }
}

TEST(TmkImportDialects, TheOptionsChooseTheSeparatorAndTheDecimalMark) {
  const std::string dir = make_temp_dir();
  write_file(dir + "/in.txt", "a:b\n1,5:2\n");
  RunResult r =
      tmk({"import", dir + "/in.txt", dir + "/OUT.TMK", "--delimiter", ":", "--decimal", ","});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");  // both were the user's
  r = tmk({"export", dir + "/OUT.TMK"});
  expect_same_values("a,b\n1.5,2\n", r.out, "--delimiter :");
  // a semicolon file read with commas, as asked: one column of texts
  write_file(dir + "/semi.csv", "a;b\n1;2\n");
  r = tmk({"import", dir + "/semi.csv", dir + "/SEMI.TMK", "--delimiter", ","});
  ASSERT_EQ(r.status, 0) << r.err;
  r = tmk({"export", dir + "/SEMI.TMK"});
  expect_same_values("a;b\n1;2\n", r.out, "--delimiter ,");
  for (const std::vector<std::string>& wrong : {std::vector<std::string>{"--delimiter", "ab"},
                                                {"--decimal", ";"},
                                                {"--delimiter", "\""},
                                                {"--decimal", ",", "--delimiter", ","}}) {
    std::vector<std::string> args = {"import", dir + "/semi.csv", dir + "/BAD.TMK"};
    args.insert(args.end(), wrong.begin(), wrong.end());
    r = tmk(args);
    EXPECT_EQ(r.status, 2) << wrong[1];
    EXPECT_NE(r.err.find(wrong[0]), std::string::npos) << r.err;
  }
  EXPECT_EQ(files_in(dir), (std::vector<std::string>{"OUT.TMK", "SEMI.TMK", "in.txt", "semi.csv"}));
}

// R numbers the rows "1", "2", ... by default: row names stay texts all the same.
TEST(TmkImportDialects, RowNamesAreTextsEvenWhenTheyAreNumbers) {
  const std::string dir = make_temp_dir();
  write_file(dir + "/in.txt", "\"v\"\n\"1\" 1.5\n\"2\" 2\n");
  RunResult r = tmk({"import", dir + "/in.txt", dir + "/OUT.TMK"});
  ASSERT_EQ(r.status, 0) << r.err;
  r = tmk({"info", dir + "/OUT.TMK"});
  EXPECT_NE(r.out.find("row_name (row_names, type S1): 2 values"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("v (type 8): 2 values"), std::string::npos) << r.out;
}

TEST(TmkImportDialects, ARefusedFilePointsToTheSeparatorItsNamesRowHolds) {
  const std::string dir = make_temp_dir();
  write_file(dir + "/in.csv", "\"a\";\"b\"\n\"1\";\"2\"\n");
  const RunResult r = tmk({"import", dir + "/in.csv", dir + "/OUT.TMK", "--delimiter", ","});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "tmk import: " + dir +
                       "/in.csv: bad CSV: line 1: text after a closing quote (the names row "
                       "holds \";\", a likely separator: --delimiter \";\")\n");
}

}  // namespace
