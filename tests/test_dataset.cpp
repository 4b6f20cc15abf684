// test_dataset.cpp - the data-set door: the order of its tests (matrix name,
// definitions in the edit field, data file), the "DATA name IN file first
// last" form and observation numbers, loads, varfind, find_activated, close.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "data/dataset.h"
#include "tests/support/data_files.h"
#include "hostlink/hostlink.h"
#include "tests/support/test_support.h"

namespace {

// Opens data sets by name, loads their values, looks up variables and closes them again, against
// an in-process host serving a temporary directory. A test builds a Door, which writes the files
// and starts the host on the given edit-field lines; open_data then fills the record that number,
// varfind and find_activated work on. Errors are read back in two ways: tests that look at the
// transcript start the host in mode 0, those that look at host_message use mode 2.
const std::string CODED = "\xFE\xFE\xFE";

// A host whose data directory holds F.TMK (100 observations: N = 1..100,
// AGE, AGEGROUP, a text T and an inactive X) and the shared fixtures.
struct Door {
  std::string dir = make_temp_dir() + "/";
  std::unique_ptr<InProcessHost> host;
  DATA_SET ds{};
  bool open = false;

  explicit Door(const std::vector<std::string>& lines = {" TAB F,20"}, int mode = 2,
                const std::string& active = "") {
    std::string csv = "N,AGE,AGEGROUP,T\n";
    // AGE runs from 20 to 69 and AGEGROUP from 0 to 4. N equals the observation number, so a load
    // from the wrong record shows at once. The count of 100 also tells this file from ALLTYPES,
    // which has 6.
    for (int k = 1; k <= 100; ++k)
      csv += std::to_string(k) + "," + std::to_string(20 + k % 50) + "," + std::to_string(k % 5) +
             ",t" + std::to_string(k) + "\n";
    std::string why = tmk_write_csv(csv, {"AGE=1", "AGEGROUP=2", "T=S6"}, dir + "F.TMK");
    // gtest's ASSERT macros return from the function and cannot be used in a constructor, so a
    // failed write is only recorded and the setup goes on.
    EXPECT_EQ(why, "");
    std::filesystem::copy_file(fixture_path("shared/ALLTYPES.TMK"), dir + "ALLTYPES.TMK");
    std::filesystem::create_directory(dir + "X.MD");  // a directory whose name holds ".M"
    host = start_data_host(lines, dir, mode, active);
  }
  ~Door() {
    // The body runs before the members are destroyed, so the host still exists while the data set
    // is closed.
    if (open) data_close(&ds);
  }
  int open_data(const char* name) {
    int r = data_open(name, &ds);
    // Failures are negative, so after a failed open the destructor has nothing to close.
    open = r > 0;
    return r;
  }
  double number(int32_t obs, int var) {
    // A start value that no test expects, so a load that stores nothing cannot pass by chance.
    // Observations count from 1, variables from 0.
    double v = -12345;
    EXPECT_EQ(data_load(&ds, obs, var, &v), 1);
    return v;
  }
};

TEST(DataSetOpen, DataFileFillsTheRecord) {
  Door d;
  ASSERT_EQ(d.open_data("alltypes"), 1);  // names are taken in upper case
  EXPECT_EQ(d.ds.kind, KIND_DATA_FILE);
  EXPECT_EQ(d.ds.var_count, 8);
  EXPECT_EQ(d.ds.obs_count, 6);
  EXPECT_EQ(d.ds.first_obs, 1);
  EXPECT_EQ(d.ds.last_obs, 6);
  EXPECT_EQ(d.ds.type_length, 8);
  // The loop below indexes active_vars up to 6, so a wrong count has to stop the test here.
  ASSERT_EQ(d.ds.active_count, 7);  // HIDDEN is marked "-"
  for (int k = 0; k < 7; ++k) EXPECT_EQ(d.ds.active_vars[k], k);
  EXPECT_EQ(d.ds.var_names, d.ds.file.var_names);  // the file's own tables
  EXPECT_EQ(d.ds.field_position, d.ds.file.field_position);
  EXPECT_EQ(std::string(d.ds.var_names[1]), "BYTE    ");
  EXPECT_EQ(d.number(3, 1), 254);
  // A missing value is a successful load: number also checks that the return value is 1.
  EXPECT_EQ(d.number(4, 1), MISSING_VALUE);
  char text[256];
  EXPECT_EQ(data_alpha_load(&d.ds, 4, 5, text), 1);
  EXPECT_EQ(std::string(text), "  lead");
  EXPECT_EQ(d.host->active_data_name(), "ALLTYPES");
  // The answer is an index among all 8 variables, not a place in active_vars, which ends at 6; so
  // the inactive variable can be found too.
  EXPECT_EQ(find_activated(&d.ds, '-'), 7);
  EXPECT_EQ(find_activated(&d.ds, 'A'), 0);
  EXPECT_EQ(find_activated(&d.ds, 'Z'), -1);
}

TEST(DataSetOpen, StarOpensTheActiveDataName) {
  Door d({" TAB *,20"}, 2, "F");
  ASSERT_EQ(d.open_data("*"), 1);
  EXPECT_EQ(d.ds.obs_count, 100);
}

TEST(DataSetOpen, AFailedFileOpenIsMinusOne) {
  Door d;
  EXPECT_EQ(d.open_data("NONE"), -1);
  EXPECT_EQ(d.host->host_message(),
            CODED + "@1@FILE OPEN@Cannot open Tamik data file " + d.dir + "NONE.TMK!@");
  // As long as a data file's header but without its signature: the file exists, so the code is 2
  // and not the 1 of a file that cannot be opened.
  write_file(d.dir + "BAD.TMK", std::string(64, 'x'));
  EXPECT_EQ(d.open_data("BAD"), -1);
  EXPECT_NE(d.host->host_message().find("@2@FILE OPEN@"), std::string::npos);
}

TEST(DataSetOpen, ADotMNameIsAMatrixFileEvenWithADefinition) {
  // If definitions were searched first, this line would open F and the result would be 1. The ".M"
  // in the name decides before that, and there is no such matrix file.
  Door d({" TAB D.MAT,20", " DATA D.MAT IN F"}, 0);
  EXPECT_LT(d.open_data("d.mat"), 0);
  EXPECT_NE(d.host->transcript().find("D.MAT"), std::string::npos);
  EXPECT_EQ(d.host->transcript().find("Tamik data file"), std::string::npos);
}

TEST(DataSetOpen, DefinitionsAreSearchedTopDownByTheirExactForm) {
  struct Case {
    std::vector<std::string> lines;
    const char* name;
    int kind;
    // The count shows which source was opened: 100 is F.TMK itself, 6 is ALLTYPES through a
    // definition, 3 the list and 2 the table. With two definitions of F the upper one wins, giving
    // 6.
    int32_t obs;
  } cases[] = {
      {{" TAB F,20", " data F IN ALLTYPES"}, "F", KIND_DATA_FILE, 100},  // lower-case keyword
      {{" TAB F,20", " DATA FX IN ALLTYPES"}, "F", KIND_DATA_FILE, 100},  // another name
      {{" TAB F,20", " DATA f IN ALLTYPES"}, "F", KIND_DATA_FILE, 6},     // word 2 in upper case
      {{" TAB F,20", " DATA F IN ALLTYPES", " DATA F IN F"}, "f", KIND_DATA_FILE, 6},
      {{" TAB Q,20", " DATA q: 1 2 3"}, "Q", KIND_DATA_LIST, 3},
      {{" TAB Q,20", " DATA Q", " A B", " 1 2", " 3 4"}, "Q", KIND_EDIT_TABLE, 2},
      // ".M" in a directory of the path does not make a matrix file
      {{" TAB X.MD/../F,20", " DATA Z IN ALLTYPES"}, "x.md/../f", KIND_DATA_FILE, 100},
  };
  for (const Case& c : cases) {
    Door d(c.lines);
    ASSERT_EQ(d.open_data(c.name), 1) << c.lines[1] << d.host->transcript();
    EXPECT_EQ(d.ds.kind, c.kind) << c.lines[1];
    EXPECT_EQ(d.ds.obs_count, c.obs) << c.lines[1];
    EXPECT_EQ(d.ds.first_obs, 1);
    EXPECT_EQ(d.ds.last_obs, c.obs);
  }
}

TEST(DataSetOpen, InFormRanges) {
  struct Case {
    const char* line;
    // END stands for 100 here, so END-10 is 90. A first number below 1 becomes 1 (END-200 gives
    // -100, then 1), but one beyond the end stays, which leaves an empty range such as 150 to 100.
    // A last number above 100, or below the first as in "20 10", becomes 100.
    int32_t first, last;
  } cases[] = {
      {" DATA D IN F", 1, 100},        {" DATA D IN F END-99", 1, 100},
      {" DATA D IN F END-10", 90, 100}, {" DATA D IN F 20 10", 20, 100},
      {" DATA D IN F 0 500", 1, 100},  {" DATA D IN F 150", 150, 100},
      {" DATA D IN F END", 100, 100},  {" DATA D IN F 5 end-5", 5, 95},
      {" DATA,D,IN,F,-3,7", 1, 7},     {" DATA D IN F END+5", 105, 100},
      {" DATA D IN F END-200", 1, 100}, {" DATA D IN F 3 END", 3, 100},
  };
  for (const Case& c : cases) {
    Door d({" TAB D,20", c.line});
    ASSERT_EQ(d.open_data("D"), 1) << c.line;
    EXPECT_EQ(d.ds.kind, KIND_DATA_FILE);
    // The range narrows first_obs and last_obs only; the count remains that of the whole file.
    EXPECT_EQ(d.ds.obs_count, 100);
    EXPECT_EQ(d.ds.first_obs, c.first) << c.line;
    EXPECT_EQ(d.ds.last_obs, c.last) << c.line;
  }
}

TEST(DataSetOpen, InFormWithAMissingFileFails) {
  Door d({" TAB D,20", " DATA D IN NOFILE 1 2"});
  EXPECT_EQ(d.open_data("D"), -1);
  // The message names the file after IN, with its extension added, not the name D that was asked
  // for.
  EXPECT_NE(d.host->host_message().find("NOFILE.TMK"), std::string::npos);
}

TEST(ObservationNumber, Forms) {
  struct Case {
    const char* text;
    int32_t expected;
  } cases[] = {
      {"17", 17}, {"-4", -4}, {"+8", 8}, {"12x", 12}, {"x", 0}, {"", 0},
      {"END", 500}, {"end", 500}, {"ENDX", 500}, {"END+", 500}, {"END-10", 490},
      {"End+25", 525}, {"END-600", -100}, {"ENDING", 500},
  };
  // Digits are read up to the first other character, and text without a number gives 0. After END
  // only a signed number changes the result: END-10 is 500 - 10 = 490. Nothing is clamped here, so
  // END-600 gives -100; the limits are applied when the data set is opened.
  for (const Case& c : cases) EXPECT_EQ(observation_number(c.text, 500), c.expected) << c.text;
}

TEST(DataSetLoad, ObservationNumbersAbove16BitsReachTheFile) {
  Door d;
  std::string csv = "V\n";
  for (int k = 1; k <= 70000; ++k) csv += std::to_string(k) + "\n";
  ASSERT_EQ(tmk_write_csv(csv, {}, d.dir + "BIG.TMK"), "");
  ASSERT_EQ(d.open_data("BIG"), 1);
  EXPECT_EQ(d.ds.obs_count, 70000);
  // Cut to 16 bits, 65537 would become 1 and 70000 would become 4464, and the values loaded would
  // show it.
  EXPECT_EQ(d.number(65537, 0), 65537);
  EXPECT_EQ(d.number(70000, 0), 70000);
}

TEST(DataSetLoad, AlphaLoadOfAListIsRefused) {
  Door d({" TAB Q,20", " DATA Q: 1 2 3"}, 0);
  ASSERT_EQ(d.open_data("Q"), 1);
  EXPECT_EQ(d.number(2, 0), 2);
  char text[256] = "unchanged";
  EXPECT_EQ(data_alpha_load(&d.ds, 1, 0, text), -1);
  EXPECT_EQ(std::string(text), "unchanged");
  EXPECT_NE(d.host->transcript().find("data_alpha_load not in samples!"), std::string::npos);
  EXPECT_EQ(d.host->transcript().find("Press any key!"), std::string::npos);
}

TEST(VarFind, ByNameAndByNumber) {
  Door d({" TAB F,20"}, 0);
  ASSERT_EQ(d.open_data("F"), 1);
  struct Case {
    const char* name;
    int expected;
  } cases[] = {
      {"N", 0}, {"AGE", 1}, {"AGEGROUP", 2}, {"AGEGROUPX", 2}, {"T", 3},
      {"#1", 0}, {"#4", 3}, {"#03", 2},
  };
  // Names count up to 8 characters, so AGEGROUPX finds AGEGROUP. Numbers after "#" start at 1
  // while the result starts at 0: "#03" gives 2.
  for (const Case& c : cases) EXPECT_EQ(varfind(&d.ds, c.name), c.expected) << c.name;
  EXPECT_EQ(d.host->transcript().find("Illegal"), std::string::npos);
}

TEST(VarFind, IllegalNumbersAreReported) {
  for (const char* name : {"#0", "#5", "#", "#-1"}) {
    // A new host for each name, so that the transcript holds the report of this name alone. F has
    // four variables, which makes #5 the first number too high.
    Door d({" TAB F,20"}, 0);
    ASSERT_EQ(d.open_data("F"), 1);
    EXPECT_EQ(varfind(&d.ds, name), -1) << name;
    EXPECT_NE(d.host->transcript().find(std::string("Illegal var ") + name), std::string::npos);
    EXPECT_NE(d.host->transcript().find("Press any key!"), std::string::npos);
  }
}

TEST(VarFind, UnknownNamesAreCodedError3) {
  Door d;
  ASSERT_EQ(d.open_data("F"), 1);
  EXPECT_EQ(varfind(&d.ds, "AG"), -1);  // a prefix is not a name
  EXPECT_EQ(d.host->host_message(), CODED + "@3@VARFIND@Variable AG not found!@");
  EXPECT_EQ(varfind(&d.ds, "ABCDEFGHIJ"), -1);
  EXPECT_EQ(d.host->host_message(), CODED + "@3@VARFIND@Variable ABCDEFGH not found!@");
  EXPECT_EQ(varfind(&d.ds, "age"), -1);  // names are compared exactly
}

TEST(DataSetClose, ReopenAndClose) {
  Door d;
  ASSERT_EQ(d.open_data("F"), 1);
  EXPECT_EQ(data_reopen_for_update("F", &d.ds), 1);
  EXPECT_EQ(d.number(100, 0), 100);
  data_close(&d.ds);
  // Closed by hand above, so the flag is cleared to keep the destructor from closing it a second
  // time.
  d.open = false;
  EXPECT_EQ(d.ds.owned_block, nullptr);
  EXPECT_EQ(d.ds.file.stream, nullptr);

  Door list({" TAB Q,20", " DATA Q: 1 2 3"});
  ASSERT_EQ(list.open_data("Q"), 1);
  EXPECT_EQ(data_reopen_for_update("Q", &list.ds), 1);
}

TEST(DataSetOpen, EntryPointsPassTheirFlags) {
  Door d;
  // A record of its own, which Door's destructor does not know: each open below needs its own
  // data_close before the record is used again.
  DATA_SET ds{};
  ASSERT_EQ(data_open_options("ALLTYPES", &ds, 1, 1, 1), 1);
  ASSERT_NE(ds.file.text_lines, nullptr);
  EXPECT_EQ(std::string(ds.var_names[0]), "ID              ");
  data_close(&ds);
  ASSERT_EQ(data_open_read_only("ALLTYPES", &ds), 1);
  EXPECT_EQ(ds.file.text_lines, nullptr);
  EXPECT_EQ(std::string(ds.var_names[0]), "ID      ");
  data_close(&ds);
  ASSERT_EQ(data_set_open_file_update("ALLTYPES", &ds, 0, 0, 0), 1);
  EXPECT_EQ(ds.kind, KIND_DATA_FILE);
  data_close(&ds);
}

TEST(DataSetOpen, AllVariablesInactive) {
  Door d;
  std::string bytes = read_file(d.dir + "F.TMK");
  // The header takes 64 bytes and each descriptor 16, with the type string from byte 4. Its second
  // character is the activation mark, so the bytes changed are 69, 85, 101 and 117.
  for (int k = 0; k < 4; ++k) bytes[64 + 16 * k + 5] = '-';
  write_file(d.dir + "G.TMK", bytes);
  ASSERT_EQ(d.open_data("G"), 1);
  EXPECT_EQ(d.ds.active_count, 0);
}

}  // namespace
