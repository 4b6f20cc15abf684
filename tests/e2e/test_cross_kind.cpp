// test_cross_kind.cpp - one small data set held four ways (a data file made
// by tmk import, a table in the edit field, a list in the edit field and a
// matrix file made by tmk matrix), tabulated by one TAB specification
// through edhost and tab: the tables must be the same.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace {

// G and A of ten observations; A of observation 4 is missing.
const int kG[] = {1, 2, 3, 1, 2, 3, 1, 2, 1, 3};
const char* const kA[] = {"25", "40", "70", "", "35", "65", "20", "80", "45", "10"};
constexpr int kRows = 10;
constexpr int kResultLine = 40;

std::string cell(int k, const char* missing) { return *kA[k] ? kA[k] : missing; }

std::vector<std::string> table_lines() {
  std::vector<std::string> lines{" DATA KTB", " G A"};
  for (int k = 0; k < kRows; ++k) lines.push_back(" " + std::to_string(kG[k]) + " " + cell(k, "-"));
  lines.push_back("");
  return lines;
}

std::vector<std::string> list_lines() {
  std::vector<std::string> lines{" DATA KLS:(G,A)"};
  std::string line;
  for (int k = 0; k < kRows; ++k) {
    line += " " + std::to_string(kG[k]) + " " + cell(k, "-");
    if (k % 4 == 3) {  // several lines, one of them with a label before a ":"
      lines.push_back(k == 3 ? " more:" + line : line);
      line.clear();
    }
  }
  lines.push_back(line + " end");
  return lines;
}

std::string data_file_csv() {
  std::string csv = "G,A\n";
  for (int k = 0; k < kRows; ++k) csv += std::to_string(kG[k]) + "," + cell(k, "") + "\n";
  return csv;
}

std::string matrix_csv() {
  std::string csv = "obs,G,A\n";
  for (int k = 0; k < kRows; ++k)
    csv += std::to_string(k + 1) + "," + std::to_string(kG[k]) + "," + cell(k, "1e306") + "\n";
  return csv;
}

// The field: the specifications and the command, then the data lines.
std::vector<std::string> field(const std::string& name, const std::vector<std::string>& data) {
  std::vector<std::string> lines{
      " VARIABLES=G,A",
      " G=0,1(one),2(two),3(three)",
      " A=0,30(young),60(mid),99(old)",
      " RESULTS=CSUM,RSUM,C%,R%",
      " TAB " + name + "," + std::to_string(kResultLine),
      "",
  };
  lines.insert(lines.end(), data.begin(), data.end());
  return lines;
}

// Runs the command of line 5 and gives back the result lines, with the data
// name replaced by "<D>".
std::vector<std::string> tabulate(const std::string& dir, const std::string& name,
                                  const std::vector<std::string>& data) {
  std::string path = dir + "/" + name + ".field";
  std::string text;
  for (const auto& line : field(name, data)) text += line + "\n";
  write_file(path, text);
  RunResult r = run_program({bin_path("edhost"), "run", path, "5", "--data-dir", dir});
  EXPECT_EQ(r.status, 0) << name << "\n" << r.out << r.err;
  std::vector<std::string> results;
  std::string saved = read_file(path);
  size_t at = 0;
  for (int line = 1; at < saved.size(); ++line) {
    size_t end = saved.find('\n', at);
    if (end == std::string::npos) end = saved.size();
    std::string l = saved.substr(at, end - at);
    at = end + 1;
    if (line < kResultLine) continue;
    for (size_t p; (p = l.find(name)) != std::string::npos;) l.replace(p, name.size(), "<D>");
    results.push_back(l);
  }
  return results;
}

TEST(CrossKind, FourHoldersOneTable) {
  std::string dir = make_temp_dir();
  write_file(dir + "/k.csv", data_file_csv());
  write_file(dir + "/km.csv", matrix_csv());
  RunResult r = run_program({bin_path("tmk"), "import", "k.csv", "KDF.TMK"}, dir);
  ASSERT_EQ(r.status, 0) << r.err;
  r = run_program({bin_path("tmk"), "matrix", "km.csv", "K.M"}, dir);
  ASSERT_EQ(r.status, 0) << r.err;

  std::vector<std::string> from_file = tabulate(dir, "KDF", {});
  ASSERT_GT(from_file.size(), 10u) << "no tables from the data file";
  std::string all;
  for (const auto& l : from_file) all += l + "\n";
  EXPECT_NE(all.find("<D>1"), std::string::npos) << all;
  EXPECT_NE(all.find("N(missing)=1"), std::string::npos) << all;  // A of observation 4

  EXPECT_EQ(tabulate(dir, "KTB", table_lines()), from_file) << "edit-field table\n" << all;
  EXPECT_EQ(tabulate(dir, "KLS", list_lines()), from_file) << "edit-field list\n" << all;
  EXPECT_EQ(tabulate(dir, "K.M", {}), from_file) << "matrix file\n" << all;
}

}  // namespace
