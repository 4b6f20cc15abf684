// test_matrix_file.cpp - matrix files read as data sets: the header checks,
// skipped blocks, column labels, offsets of the rows, CASE as a number and as
// a text, and the fixture SALES.M of an independent writer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "data/data_layer.h"
#include "data/matrix_file_format.h"
#include "hostlink/hostlink.h"
#include "tests/support/test_support.h"

namespace {

// The header of a sound matrix file of rows by cols, labels width apart.
std::string sound_header(int64_t rows, int64_t cols, int64_t blocks = 0, int64_t width = 8) {
  // Sets the four numbers that the tests vary; the other words keep what MatrixFileHeader gives
  // them.
  MatrixFileHeader h;
  h.rows = rows;
  h.cols = cols;
  h.blocks = blocks;
  h.width = width;
  return matrix_file_header_encode(h);
}

// A matrix file: header words, skipped blocks, 8-byte labels and rows.
struct MatrixText {
  // The header is not worked out from the fields below. A test that changes the rows, the labels
  // or the blocks has to change the header to match, and the refusal tests use just this to make
  // the two disagree.
  std::string header = sound_header(3, 2);
  int blocks = 0;
  std::vector<std::string> labels = {"A", "B"};
  std::vector<std::string> row_labels = {"1990", "1991", "TOTAL"};
  std::vector<std::vector<double>> rows = {{1, 2}, {3, 4}, {5, 6}};

  // The file as it stands gives 128 bytes of header, 16 of labels and three rows of 8 + 2 * 8
  // bytes, 216 in all.
  std::string bytes() const {
    std::string out = header;
    out.resize(MATRIX_FILE_HEADER_BYTES, ' ');
    // Filled with "#" and not with blanks, so that labels or numbers read from a skipped block by
    // mistake would not match.
    out += std::string(size_t(MATRIX_FILE_HEADER_BYTES * blocks), '#');
    for (const auto& l : labels) out += (l + std::string(8, ' ')).substr(0, 8);
    // row_labels needs at least as many entries as rows, as it is indexed by the row number.
    for (size_t r = 0; r < rows.size(); ++r) {
      out += (row_labels[r] + std::string(8, ' ')).substr(0, 8);
      // The doubles go out as they lie in memory, 8 bytes each, with no conversion.
      for (double v : rows[r]) out.append(reinterpret_cast<const char*>(&v), 8);
    }
    return out;
  }
};

struct Matrix {
  std::string dir;
  std::unique_ptr<InProcessHost> host;
  DATA_SET ds{};
  int result = 0;

  Matrix() {
    dir = make_temp_dir();
    HostConfig c = field_config({" TAB X.M"}, 1);
    c.data_dir = dir;
    c.transcript = true;
    c.interrupt_check = false;
    // A name to watch: a matrix that opens leaves the active name empty, while a refused one must
    // leave PEOPLE in place.
    c.active_data = "PEOPLE";
    host = std::make_unique<InProcessHost>(c);
    host->start();
  }
  // The body runs before the members are destroyed, so the data set is closed while its host still
  // exists.
  ~Matrix() { close(); }
  int open(const std::string& file_name, const std::string& bytes, const char* name = nullptr) {
    // The file is put into the host's data directory, so matrix_open can find it by its bare name.
    write_file(dir + "/" + file_name, bytes);
    result = matrix_open(name != nullptr ? name : file_name.c_str(), &ds);
    return result;
  }
  void close() {
    // Only a data set that opened has something to give back. Setting result to 0 afterwards lets
    // close be called again, by the destructor for one, without freeing the block twice.
    if (result > 0) {
      std::free(ds.owned_block);
      matrix_close(&ds);
      result = 0;
    }
  }
  double number(int32_t obs, int var) {
    // A number no test expects: if the load wrote nothing, the comparison fails instead of passing
    // on a stray 0.
    double v = -12345;
    matrix_load(&ds, obs, var, &v);
    return v;
  }
  std::string text(int32_t obs, int var) {
    char buffer[256] = "unchanged";
    matrix_alpha_load(&ds, obs, var, buffer);
    return buffer;
  }
  std::string messages() const { return host->transcript(); }
};

TEST(MatrixOpen, DataSetOfRowsAndColumns) {
  Matrix m;
  MatrixText t;
  // Blanks in a label are dropped before it becomes a name: "X 1" turns into X1 and " Y" into Y,
  // each filled up to eight characters again.
  t.labels = {"X 1", " Y"};
  ASSERT_EQ(m.open("X.M", t.bytes()), 1) << m.messages();
  EXPECT_EQ(m.ds.kind, KIND_MATRIX_FILE);
  // Two columns and CASE, the row labels, which becomes variable 0. It is not among the active
  // variables checked below.
  EXPECT_EQ(m.ds.var_count, 3);
  EXPECT_EQ(m.ds.obs_count, 3);
  EXPECT_EQ(m.ds.first_obs, 1);
  EXPECT_EQ(m.ds.last_obs, 3);
  EXPECT_EQ(m.ds.type_length, 4);
  EXPECT_EQ(m.ds.matrix.label_offset, 128);
  // The labels start after the 128 bytes of the header and take 2 * 8, so the rows start at 144.
  EXPECT_EQ(m.ds.matrix.rows_offset, 144);
  EXPECT_STREQ(m.ds.var_names[0], "CASE    ");
  EXPECT_STREQ(m.ds.var_names[1], "X1      ");
  EXPECT_STREQ(m.ds.var_names[2], "Y       ");
  EXPECT_STREQ(m.ds.var_types[0], "SA--");
  EXPECT_STREQ(m.ds.var_types[1], "8A- ");
  EXPECT_EQ(m.ds.active_count, 2);
  EXPECT_EQ(m.ds.active_vars[0], 1);
  EXPECT_EQ(m.ds.active_vars[1], 2);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(m.ds.field_length[i], 8);
  EXPECT_EQ(m.ds.field_position, nullptr);
  EXPECT_EQ(m.number(2, 2), 4);  // the double at 144 + (1 * 3 + 2) * 8 = 184
  EXPECT_EQ(m.number(3, 1), 5);
  EXPECT_EQ(m.host->active_data_name(), "");
}

TEST(MatrixOpen, SkippedBlocksMoveTheLabelsAndRows) {
  for (int blocks : {1, 2, 5}) {
    Matrix m;
    MatrixText t;
    // Commas part the words here, where other headers have blanks; both forms are read. Two blocks
    // move the labels to 128 * 3 = 384.
    t.header = "MATRIX57K,3,2," + std::to_string(blocks) + ",8,8,0";
    t.blocks = blocks;
    ASSERT_EQ(m.open("X.M", t.bytes()), 1) << m.messages();
    EXPECT_EQ(m.ds.matrix.label_offset, 128 * (blocks + 1));
    EXPECT_STREQ(m.ds.var_names[2], "B       ");
    EXPECT_EQ(m.number(3, 2), 6);
  }
}

TEST(MatrixOpen, RowsStartAfterCols_x_WBytesOfLabels) {
  // W = 16: the label area is 32 bytes; labels are still read 8 apart.
  Matrix m;
  MatrixText t;
  t.header = sound_header(3, 2, 0, 16);
  // Two blank labels fill the 32 bytes that two columns take at W = 16, which puts the first row
  // at 128 + 32 = 160.
  t.labels = {"A", "B", "", ""};
  ASSERT_EQ(m.open("X.M", t.bytes()), 1) << m.messages();
  EXPECT_EQ(m.ds.matrix.rows_offset, 160);
  EXPECT_EQ(m.number(2, 1), 3);
  EXPECT_EQ(m.text(2, 0), "1991    ");
}

TEST(MatrixOpen, RefusedHeaders) {
  // The body stays that of a sound matrix of 3 rows and 2 columns, 216 bytes in all. Four rows
  // would need 128 + 16 + 4 * 24 = 240, and 40000000 blocks would put the labels past
  // 5,000,000,000, beyond 32 bits.
  struct Case {
    const char* what;
    std::string header;
    size_t cut = 0;  // bytes removed from the end of the file
  } cases[] = {
      {"wrong magic", "MATRIX56K 3 2 0 8 8 0"},
      {"label width 12", "MATRIX57K 3 2 0 12 8 0"},
      {"word 6 not 0", "MATRIX57K 3 2 0 8 8 1"},
      {"fewer than seven words", "MATRIX57K 3 2 0 8 8"},
      {"negative rows", "MATRIX57K -3 2 0 8 8 0"},
      {"negative columns", "MATRIX57K 3 -2 0 8 8 0"},
      {"negative blocks", "MATRIX57K 3 2 -1 8 8 0"},
      {"negative label bytes", "MATRIX57K 3 2 0 8 -8 0"},
      {"offsets beyond 32 bits", "MATRIX57K 3 2 40000000 8 8 0"},
      {"blocks past the end", "MATRIX57K 3 2 1 8 8 0"},
      {"more rows than the file holds", "MATRIX57K 4 2 0 8 8 0"},
      {"a huge row count", "MATRIX57K 99999999999999999999 2 0 8 8 0"},
      {"more columns than variables can be", "MATRIX57K 0 40000 0 8 0 0"},
      {"a cut last row", "MATRIX57K 3 2 0 8 8 0", 1},
  };
  for (const auto& c : cases) {
    Matrix m;
    MatrixText t;
    t.header = c.header;
    std::string bytes = t.bytes();
    bytes.resize(bytes.size() - c.cut);
    EXPECT_EQ(m.open("X.M", bytes), -1) << c.what;
    EXPECT_NE(m.messages().find(m.dir + "/X.M is not a (suitable) matrix file!"),
              std::string::npos)
        << c.what << "\n" << m.messages();
    EXPECT_NE(m.messages().find("Press any key!"), std::string::npos) << c.what;
    EXPECT_EQ(m.host->active_data_name(), "PEOPLE") << c.what;
  }
}

TEST(MatrixOpen, ShortFilesAndMissingFiles) {
  Matrix m;
  // A header that is itself in order but has 21 bytes where 128 are needed.
  EXPECT_EQ(m.open("X.M", "MATRIX57K 0 0 0 8 8 0"), -1);  // shorter than its header
  EXPECT_NE(m.messages().find("is not a (suitable) matrix file!"), std::string::npos);
  Matrix n;
  // Called directly, because open would first write the file that has to be missing. result stays
  // 0, so nothing is closed afterwards.
  EXPECT_EQ(matrix_open("NONE.M", &n.ds), -1);
  EXPECT_NE(n.messages().find("Matrix file " + n.dir + "/NONE.M not found!"), std::string::npos)
      << n.messages();
}

TEST(MatrixOpen, EmptyMatrixAndNoColumns) {
  Matrix m;
  MatrixText t;
  t.header = sound_header(0, 2);
  t.rows.clear();
  ASSERT_EQ(m.open("X.M", t.bytes()), 1);
  EXPECT_EQ(m.ds.obs_count, 0);
  EXPECT_EQ(m.ds.last_obs, 0);
  Matrix n;
  MatrixText u;
  u.header = sound_header(3, 0);
  u.labels.clear();
  // Rows without numbers are still rows: each is its 8-byte label alone, and CASE can be read from
  // it.
  u.rows = {{}, {}, {}};
  ASSERT_EQ(n.open("X.M", u.bytes()), 1) << n.messages();
  EXPECT_EQ(n.ds.var_count, 1);
  EXPECT_EQ(n.ds.active_count, 0);
  EXPECT_EQ(n.number(3, 0), 0);  // TOTAL
  EXPECT_EQ(n.text(2, 0), "1991    ");
}

TEST(MatrixOpen, PathWithAColonStandsAlone) {
  Matrix m;
  // A directory whose name ends in a colon, outside the host's data directory. The file is found
  // only if the name is used as given, without that directory in front.
  std::string other = make_temp_dir() + "/D:";
  ASSERT_EQ(std::system(("mkdir -p '" + other + "'").c_str()), 0);
  write_file(other + "/S.M", MatrixText{}.bytes());
  std::string name = other + "/S.M";
  ASSERT_EQ(matrix_open(name.c_str(), &m.ds), 1) << m.messages();
  // matrix_open was called without the helper, so the result is noted by hand; otherwise the
  // destructor would not close the data set.
  m.result = 1;
  EXPECT_EQ(m.number(1, 1), 1);
}

TEST(MatrixOpen, LastComponentMatchedWithoutRegardToCase) {
  Matrix m;
  write_file(m.dir + "/sales.m", MatrixText{}.bytes());
  ASSERT_EQ(matrix_open("SALES.M", &m.ds), 1) << m.messages();
  m.result = 1;
  EXPECT_EQ(m.number(2, 2), 4);
}

TEST(MatrixLoad, CaseAsNumberAndAsText) {
  Matrix m;
  MatrixText t;
  // As a number, " 12.5" is read past its leading blank and a label that is no number gives 0. As
  // a text, all eight bytes come back, blanks included.
  t.row_labels = {"1990", " 12.5", "TOTAL"};
  ASSERT_EQ(m.open("X.M", t.bytes()), 1);
  struct Case {
    int obs;
    double number;
    const char* text;
  } cases[] = {{1, 1990, "1990    "}, {2, 12.5, " 12.5   "}, {3, 0, "TOTAL   "}};
  for (const auto& c : cases) {
    EXPECT_EQ(m.number(c.obs, 0), c.number) << c.obs;
    EXPECT_EQ(m.text(c.obs, 0), c.text) << c.obs;
  }
}

TEST(MatrixLoad, OnlyCaseIsAText) {
  Matrix m;
  ASSERT_EQ(m.open("X.M", MatrixText{}.bytes()), 1);
  // A column asked for as a text is refused with a message, and the caller's buffer is not
  // touched.
  EXPECT_EQ(m.text(1, 1), "unchanged");
  EXPECT_NE(m.messages().find("Only CASE to be used as string variable!"), std::string::npos);
  EXPECT_NE(m.messages().find("Press any key!"), std::string::npos);
}

TEST(MatrixLoad, RowsBeyondSixteenBits) {
  // 40,000 rows of 10 columns: the label of row 1000 lies at R + 999 * 11 * 8.
  Matrix m;
  MatrixText t;
  // 40,000 is more than a signed 16-bit number holds, and at 88 bytes a row the file is some 3.5
  // million bytes long.
  const int rows = 40000, cols = 10;
  t.header = sound_header(rows, cols);
  t.labels.assign(cols, "C");
  t.rows.assign(rows, std::vector<double>(cols, 0));
  t.row_labels.clear();
  for (int r = 1; r <= rows; ++r) {
    t.row_labels.push_back(std::to_string(r));
    // Half the row number is exact in a double, so it can be compared for equality, and it differs
    // from row to row, so a wrong row would show.
    t.rows[r - 1][cols - 1] = r * 0.5;
  }
  ASSERT_EQ(m.open("X.M", t.bytes()), 1) << m.messages();
  EXPECT_EQ(m.ds.obs_count, rows);
  EXPECT_EQ(m.ds.matrix.rows_offset, 128 + 80);
  EXPECT_EQ(m.number(1000, 0), 1000);
  EXPECT_EQ(m.number(39999, 10), 39999 * 0.5);
  EXPECT_EQ(m.number(rows, 0), rows);
  // backwards again, and every row in turn across the windows of file bytes
  EXPECT_EQ(m.number(1, 10), 0.5);
  // CASE and column 10 are the first and last 8 bytes of a row, so a row lying across the edge of
  // a window is read at both ends.
  for (int r = 1; r <= rows; ++r) {
    ASSERT_EQ(m.number(r, 0), r);
    ASSERT_EQ(m.number(r, 10), r * 0.5);
  }
  EXPECT_EQ(m.text(1, 0), "1       ");
}

TEST(MatrixFixture, SalesFromAnIndependentWriter) {
  Matrix m;
  m.open("SALES.M", read_file(fixture_path("shared/SALES.M")));
  ASSERT_EQ(m.result, 1) << m.messages();
  // One skipped block: 128 * (1 + 1).
  EXPECT_EQ(m.ds.matrix.label_offset, 256);
  const char* names[] = {"CASE    ", "X1      ", "North   ", "South   "};
  for (int i = 0; i < 4; ++i) EXPECT_STREQ(m.ds.var_names[i], names[i]);
  // The first number is CASE, 0 for the row labelled TOTAL; the others in that row are sums of the
  // two above, such as 1.5 + 2.5 = 4.
  const double values[3][4] = {{1990, 1.5, 10, 20}, {1991, 2.5, 11, 21}, {0, 4, 21, 41}};
  for (int j = 1; j <= 3; ++j)
    for (int i = 0; i < 4; ++i) EXPECT_EQ(m.number(j, i), values[j - 1][i]) << j << "," << i;
  EXPECT_EQ(m.text(3, 0), "TOTAL   ");
}

}  // namespace
