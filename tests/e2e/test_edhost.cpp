// test_edhost.cpp - edhost end to end: the real tab, stand-in modules, bad input, the sidecar.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/test_support.h"
#include "tests/support/data_files.h"

namespace {

const std::string USAGE_SCREEN = "\nUsage: TAB <data>,L\nPress any key!\n";

struct Edhost : ::testing::Test {
  std::string dir = make_temp_dir();
  std::string field = dir + "/field.txt";
  void TearDown() override { std::filesystem::remove_all(dir); }

  RunResult run(std::vector<std::string> args, const std::string& edhost = bin_path("edhost")) {
    args.insert(args.begin(), edhost);
    return run_program(args, dir);
  }
  bool exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }
};

// A copy of edhost in the test directory, with shell scripts as its modules:
// edhost starts modules from the directory that holds it.
struct EdhostScripts : Edhost {
  std::string edhost = dir + "/edhost";
  void SetUp() override {
    write_file(edhost, read_file(bin_path("edhost")));
    ::chmod(edhost.c_str(), 0755);
  }
  void module(const std::string& name, const std::string& body) {
    write_file(dir + "/" + name, "#!/bin/sh\n" + body + "\n");
    ::chmod((dir + "/" + name).c_str(), 0755);
  }
};

TEST_F(Edhost, BareTabShowsTheUsageAndSavesTheField) {
  write_file(field, " note   \n\n TAB  \n\n\n");
  RunResult r = run({"run", "field.txt", "3"});
  EXPECT_EQ(r.out, USAGE_SCREEN) << r.err;
  EXPECT_EQ(read_file(field), " note\n\n TAB\n");  // trailing blanks and blank lines dropped
  EXPECT_FALSE(exists(field + ".active"));
}

TEST_F(Edhost, CommandAfterMarkAndInLowerCase) {
  write_file(field, "Xjunk \xC3\xBE tab\n");  // the mark 254 in UTF-8
  EXPECT_EQ(run({"run", "field.txt", "1"}).out, USAGE_SCREEN);
  write_file(field, "Xjunk \xFE tab\n");  // and as a byte
  EXPECT_EQ(run({"run", "field.txt", "1", "--encoding", "bytes"}).out, USAGE_SCREEN);
}

TEST_F(Edhost, InterruptionEndsWithStatusOne) {
  write_file(field, " TAB\n");
  RunResult r = run({"run", "field.txt", "1", "--keys", " n"});
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_NE(r.out.find("Continue operation (Y/N)?"), std::string::npos) << r.out;
  EXPECT_EQ(read_file(field), " TAB\n");
}

TEST_F(Edhost, TranscriptHoldsEveryLineShown) {
  write_file(field, " TAB\n");
  // Three screen rows; the answered interruption prompt makes the rows scroll.
  RunResult r = run({"run", "field.txt", "1", "--rows", "1", "--keys", " y",
                     "--transcript", "shown.txt"});
  EXPECT_EQ(r.out, "Continue operation (Y/N)? Y\n\nPress any key!\n") << r.err;
  EXPECT_EQ(read_file(dir + "/shown.txt"),
            "\nUsage: TAB <data>,L\nContinue operation (Y/N)? Y\n\nPress any key!\n");
}

TEST_F(Edhost, CodedErrorGoesToStandardError) {
  write_file(field, " TAB NOSUCH,5\n");
  RunResult r = run({"run", "field.txt", "1", "--run-mode", "2"});
  EXPECT_EQ(r.err, "\xFE\xFE\xFE@1@FILE OPEN@Cannot open Tamik data file NOSUCH.TMK!@\n");
  EXPECT_EQ(r.out, "");  // nothing shown, no key awaited
  EXPECT_EQ(read_file(field), " TAB NOSUCH,5\n");
}

// A module's error report reaches the shell: its message on standard error
// and status 3, with the screen on or off; an interruption stays status 1.
TEST_F(Edhost, ErrorReportsReachTheShell) {
  ASSERT_EQ(tmk_write_csv("SEX,AGE\nM,25\nF,40\n", {}, dir + "/PEOPLE.TMK"), "");
  const std::string specs = " VARIABLES=SEX,AGE\n SEX=/M,/F AGE=0,30,99\n";
  struct Case {
    const char* what;
    std::string field;
    std::vector<std::string> options;
    int status;
    std::string err;
  } cases[] = {
      {"missing data file", " TAB SURVY,10\n", {}, 3, "tab: Cannot open Tamik data file SURVY.TMK!\n"},
      {"bad line reference", " TAB PEOPLE,ZZ\n" + specs, {}, 3, "tab: Line 'ZZ' not found!\n"},
      {"bad class specification", " TAB PEOPLE,10\n VARIABLES=SEX,AGE\n SEX=/M,/F AGE=30\n", {}, 3,
       "tab: Insufficient classification for AGE\n"},
      {"an interruption", " TAB PEOPLE,10\n" + specs, {"--keys", " n"}, 1, ""},
      {"coded error 1 in run mode 2", " TAB SURVY,10\n", {"--run-mode", "2"}, 3,
       "\xFE\xFE\xFE@1@FILE OPEN@Cannot open Tamik data file SURVY.TMK!@\n"},
      {"coded error 10 in run mode 2", " TAB PEOPLE,10\n IND=AGE>\n" + specs, {"--run-mode", "2"}, 3,
       "\xFE\xFE\xFE@10@CONDITIONS@Error in IND specification!@\n"},
  };
  for (const Case& k : cases) {
    for (bool screen_off : {false, true}) {
      std::string shown = std::string(k.what) + (screen_off ? " (screen off)" : "");
      write_file(field, k.field);
      std::vector<std::string> args = {"run", "field.txt", "1"};
      args.insert(args.end(), k.options.begin(), k.options.end());
      if (screen_off) args.push_back("--screen-off");
      RunResult r = run(args);
      EXPECT_EQ(r.status, k.status) << shown << ": " << r.err;
      EXPECT_EQ(r.err, k.err) << shown;
      if (screen_off) {
        EXPECT_EQ(r.out, "") << shown;
      }
    }
  }
}

// The field of a table of names, the TAB command on line 10 and the table from line 20.
const std::string kNamesField =
    " DATA P\n NAME  N\n Jos\xC3\xA9  1\n Ann   2\n Jos\xC3\xA9  2\n Ann   1\n\n"
    " VARIABLES=NAME,N\n NAME=/Jos\xC3\xA9,/Ann N=0,1,2\n TAB P,20\n";

std::string lines_from(const std::string& text, int first) {
  size_t at = 0;
  for (int j = 1; j < first && at != std::string::npos; ++j) {
    at = text.find('\n', at);
    if (at != std::string::npos) ++at;
  }
  return at == std::string::npos ? "" : text.substr(at);
}

TEST_F(Edhost, Utf8FieldIsLatin1ForTheModuleAndTheTableLinesUp) {
  write_file(field, kNamesField);
  RunResult r = run({"run", "field.txt", "10", "--screen-off"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(lines_from(read_file(field), 20),
            " TABLE P1 A,B,F   N=4\n"
            "A  NAME /Jos\xC3\xA9  /Ann\n"
            " N ****\n"
            " 1          1     1\n"
            "B2          1     1\n"
            " Chi_square=0.000 df=1 P=1.0000\n");
  EXPECT_EQ(read_file(field).substr(0, kNamesField.size()), kNamesField);
  // The output file gets the table in UTF-8 too, after what it held.
  write_file(dir + "/out.txt", "before \xC3\xA9\n");
  write_file(field, kNamesField);
  run({"run", "field.txt", "10", "--screen-off", "--output", "out.txt"});
  std::string out = read_file(dir + "/out.txt");
  EXPECT_EQ(out.rfind("before \xC3\xA9\nTABLE P1", 0), 0u) << out;
  EXPECT_NE(out.find("\n  NAME /Jos\xC3\xA9  /Ann\n"), std::string::npos) << out;
}

TEST_F(Edhost, ResultsCutAtTheEndOfTheFieldAreSaid) {
  write_file(field, kNamesField);
  RunResult r = run({"run", "field.txt", "10", "--screen-off", "--lines", "22"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("edhost: the results reached the last line of the field (22)"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(lines_from(read_file(field), 20),
            " TABLE P1 A,B,F   N=4\nA  NAME /Jos\xC3\xA9  /Ann\n N ****\n");
  write_file(field, kNamesField);
  EXPECT_EQ(run({"run", "field.txt", "10", "--screen-off", "--lines", "30"}).err, "");
}

TEST_F(Edhost, BytesEncodingHandsTheBytesOver) {
  const std::string latin1 = " A=/Jos\xE9\n TAB\n";  // not UTF-8: refused by default
  write_file(field, latin1);
  EXPECT_EQ(run({"run", "field.txt", "2"}).status, 2);
  RunResult r = run({"run", "field.txt", "2", "--encoding", "bytes", "--screen-off"});
  EXPECT_EQ(r.status, 3) << r.err;
  EXPECT_EQ(read_file(field), latin1);
  write_file(field, kNamesField);  // the UTF-8 bytes count one column each
  run({"run", "field.txt", "10", "--screen-off", "--encoding", "bytes"});
  EXPECT_NE(read_file(field).find("A  NAME /Jos\xC3\xA9   /Ann\n"), std::string::npos);
}

TEST_F(Edhost, TextWithoutALatin1FormIsRefusedNamingLineAndColumn) {
  struct Case { std::string text; const char* words; } cases[] = {
      {" TAB\n A\xC4\x81" "b\n", "line 2, column 3: the character U+0101 is not in Latin-1"},
      {" TAB\n \xC3\xA9\xE2\x82\xAC\n", "line 2, column 3: the character U+20AC is not in Latin-1"},
      {" TAB\n\n  \xE9t\xE9\n", "line 3, column 3: the byte 0xE9 is not UTF-8"},
      {" TAB \xC3\n", "line 1, column 6: the byte 0xC3 is not UTF-8"},
  };
  for (const Case& k : cases) {
    write_file(field, k.text);
    RunResult r = run({"run", "field.txt", "1"});
    EXPECT_EQ(r.status, 2) << k.words;
    EXPECT_NE(r.err.find(k.words), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(read_file(field), k.text);
  }
}

// CR LF line ends and a byte-order mark are read, and the field is saved the
// way it came; a file with LF line ends stays so.
TEST_F(Edhost, CrLfAndByteOrderMarkAreKept) {
  const std::string bom = "\xEF\xBB\xBF";
  struct Case { std::string text, saved; } cases[] = {
      {bom + " TAB X,10   \r\n\r\n\r\n", bom + " TAB X,10\r\n"},
      {" TAB X,10\r\n A\r\n", " TAB X,10\r\n A\r\n"},
      {bom + " TAB X,10\n A", bom + " TAB X,10\n A\n"},
      {" TAB X,10\n A\r\n", " TAB X,10\n A\n"},  // the first line end decides
  };
  for (const Case& k : cases) {
    write_file(field, k.text);
    RunResult r = run({"run", "field.txt", "1", "--screen-off"});
    EXPECT_EQ(r.err, "tab: Cannot open Tamik data file X.TMK!\n") << k.text;
    EXPECT_EQ(read_file(field), k.saved);
  }
  // A line reference reads the line without its CR, and the table comes back in CR LF.
  std::string crlf;
  for (char ch : kNamesField) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
  write_file(field, bom + crlf);
  RunResult r = run({"run", "field.txt", "10", "--screen-off"});
  EXPECT_EQ(r.status, 0) << r.err;
  std::string saved = read_file(field);
  EXPECT_EQ(saved.substr(0, bom.size() + crlf.size()), bom + crlf);
  EXPECT_NE(saved.find("\r\n Chi_square=0.000 df=1 P=1.0000\r\n"), std::string::npos) << saved;
  EXPECT_EQ(saved.find("\n\n"), std::string::npos);  // no bare LF
}

TEST_F(Edhost, ScreenOffShowsNothing) {
  write_file(field, " TAB\n");
  RunResult r = run({"run", "field.txt", "1", "--screen-off"});
  EXPECT_EQ(r.out, "");
}

TEST_F(Edhost, BadInputGivesStatusTwoAndLeavesTheField) {
  const std::string original = " keep   \n TAB  \n\n";
  struct Case { std::vector<std::string> args; const char* words; } cases[] = {
      {{"run", "field.txt", "2", "--bogus"}, "unknown option --bogus"},
      {{"run", "field.txt", "2", "--width"}, "needs a value"},
      {{"run", "field.txt", "2", "--width", "9x"}, "needs a number"},
      {{"run", "field.txt", "2", "--width", "300"}, "edit width"},
      {{"run", "field.txt", "2", "--width", "4"}, "longer than the edit width"},
      {{"run", "field.txt", "2", "--columns", "73"}, "window columns"},
      {{"run", "field.txt", "2", "--lines", "1"}, "edit lines"},
      {{"run", "field.txt", "0"}, "not a line number"},
      {{"run", "field.txt", "two"}, "not a line number"},
      {{"run", "field.txt", "201"}, "not a line of the field"},
      {{"run", "field.txt", "3"}, "holds no command"},
      {{"run", "field.txt"}, "needs a field file and a line number"},
      {{"run", "field.txt", "2", "extra"}, "too many arguments"},
      {{"run", "missing.txt", "2"}, "cannot read missing.txt"},
      {{"run", ".", "2"}, "not a regular file"},
      {{"run", "field.txt", "2", "--shadows", "none.txt"}, "cannot read none.txt"},
      {{"run", "field.txt", "2", "--transcript", "none/t.txt"}, "cannot write a file in"},
      {{"run", "field.txt", "2", "--transcript", "."}, "it is a directory"},
      {{"frobnicate"}, "unknown command"},
  };
  for (const Case& k : cases) {
    write_file(field, original);
    RunResult r = run(k.args);
    std::string shown = k.args.size() > 3 ? k.args[3] : k.args.back();
    EXPECT_EQ(r.status, 2) << shown;
    EXPECT_NE(r.err.find(k.words), std::string::npos) << shown << ": " << r.err;
    EXPECT_EQ(r.out, "") << shown;
    EXPECT_EQ(read_file(field), original) << shown;
  }
  // the active data name could not be kept after the run
  std::filesystem::create_directory(field + ".active");
  RunResult r = run({"run", "field.txt", "2"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("field.txt.active: it is a directory"), std::string::npos) << r.err;
}

TEST_F(Edhost, FieldWithTabOrNulIsRefused) {
  for (std::string text : {std::string(" A\tB\n TAB\n"), std::string(" A\0B\n TAB\n", 10)}) {
    write_file(field, text);
    RunResult r = run({"run", "field.txt", "2"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("line 1 holds a"), std::string::npos) << r.err;
    EXPECT_EQ(read_file(field), text);
  }
}

// Another control character (ESC, BEL, a CR inside a line, DEL, a C1
// control such as U+009B) would reach the terminal and the reports as it is:
// it is refused as a tab is, naming the line and the column, FIELD unchanged.
TEST_F(Edhost, FieldWithAnotherControlCharacterIsRefusedNamingLineAndColumn) {
  struct Case {
    std::string text;
    const char* words;
    const char* encoding;
  } cases[] = {
      {" TAB\n A\x1b[31mB\n", "line 2 holds a control character, ESC, 0x1B (column 3)", "utf-8"},
      {" TAB\x07\n", "line 1 holds a control character, BEL, 0x07 (column 5)", "utf-8"},
      {" TAB\n\n x\ry\n", "line 3 holds a control character, CR, 0x0D (column 3)", "utf-8"},
      {" TAB\n \x7f\n", "line 2 holds a control character, DEL, 0x7F (column 2)", "bytes"},
      {" TAB\n \x1b\n", "line 2 holds a control character, ESC, 0x1B (column 2)", "bytes"},
      {std::string(" TAB\n A\xc2\x9b") + "31m\n",
       "line 2, column 3: the character U+009B is a control character", "utf-8"},
      {" A\tB\n TAB\n", "line 1 holds a tab character (column 3)", "utf-8"},
  };
  for (const Case& k : cases) {
    write_file(field, k.text);
    RunResult r = run({"run", "field.txt", "1", "--encoding", k.encoding});
    EXPECT_EQ(r.status, 2) << k.words;
    EXPECT_NE(r.err.find(k.words), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(read_file(field), k.text);
  }
  // As bytes, the C1 range is the bytes of UTF-8 characters: taken.
  write_file(field, " TAB\n A\xc2\x9b\n");
  EXPECT_EQ(run({"run", "field.txt", "1", "--encoding", "bytes"}).status, 3);
}

// A control character that reaches a message by another way (a data set's
// variable name) is shown as its picture on standard error, never as a control.
TEST_F(Edhost, AControlCharacterInAMessageIsShownAsItsPicture) {
  ASSERT_EQ(tmk_write_csv("A\x1b[2JB,C\n1,2\n", {}, dir + "/ESC.TMK"), "");
  write_file(field, " VARIABLES=Z\n Z=1,2\n TAB ESC,5\n");
  RunResult r = run({"run", "field.txt", "3", "--screen-off"});
  EXPECT_EQ(r.status, 3) << r.err;
  EXPECT_NE(r.err.find("edhost: the variables of ESC are: A\xe2\x90\x9b[2JB C\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << r.err;
}

TEST_F(Edhost, MissingOrUnsafeModuleProgram) {
  for (std::string command : {" NOSUCHMODULE 1", " ../tab", " /bin/sh"}) {
    write_file(field, command + "\n");
    RunResult r = run({"run", "field.txt", "1"});
    EXPECT_EQ(r.status, 2) << command;
    EXPECT_TRUE(r.err.find("no module") != std::string::npos) << command << ": " << r.err;
    EXPECT_EQ(read_file(field), command + "\n");
  }
}

// After "Variable X not found!" edhost names the data set's variables, and
// the one that X finds only when case is not looked at; the module's own
// message stays as it is, also in its coded form.
TEST_F(Edhost, VariableNotFoundNamesTheDataSetsVariables) {
  ASSERT_EQ(tmk_write_csv("Species,Petal_L\nsetosa,1.4\nvirginica,6\n", {}, dir + "/IRIS.TMK"), "");
  const std::string names = "edhost: the variables of IRIS are: Species Petal_L\n";
  const std::string species =
      "edhost: Species differs from species only by case: names are compared exactly, case "
      "included\n";
  struct Case {
    const char* what;
    std::string field;
    std::vector<std::string> options;
    std::string err;
  } cases[] = {
      {"a classifier in the wrong case",
       " VARIABLES=species\n species=/setosa\n TAB IRIS,10\n",
       {},
       "tab: Variable species not found!\n" + names + species},
      {"coded, in run mode 2",
       " VARIABLES=species\n species=/setosa\n TAB IRIS,10\n",
       {"--run-mode", "2"},
       "\xFE\xFE\xFE@3@VARFIND@Variable species not found!@\n" + names + species},
      {"a name that no case mends",
       " VARIABLES=Sepal_L\n Sepal_L=0,5,9\n TAB IRIS,10\n",
       {},
       "tab: Variable Sepal_L not found!\n" + names},
      {"a weight, compared on 8 characters",
       " VARIABLES=Species WEIGHT=PETAL_LENGTH\n Species=/setosa\n TAB IRIS,10\n",
       {},
       "tab: Variable PETAL_LE not found!\n" + names},
      {"a table in the field",
       " DATA T\n Sex Age\n M 20\n\n VARIABLES=SEX\n SEX=/M\n TAB T,20\n",
       {},
       "tab: Variable SEX not found!\nedhost: the variables of T are: Sex Age\n"
       "edhost: Sex differs from SEX only by case: names are compared exactly, case included\n"},
  };
  for (const Case& k : cases) {
    write_file(field, k.field);
    int line = static_cast<int>(std::count(k.field.begin(), k.field.end(), '\n'));  // the last
    std::vector<std::string> args = {"run", "field.txt", std::to_string(line), "--screen-off"};
    args.insert(args.end(), k.options.begin(), k.options.end());
    RunResult r = run(args);
    EXPECT_EQ(r.status, 3) << k.what;
    EXPECT_EQ(r.err, k.err) << k.what;
    EXPECT_EQ(read_file(field), k.field) << k.what;
  }
}

// A command written from the control column on loses its first letter to
// the label: edhost says so instead of naming a module that is not there.
TEST_F(Edhost, CommandInTheControlColumnIsSaid) {
  ASSERT_EQ(tmk_write_csv("SEX\nM\nF\n", {}, dir + "/PEOPLE.TMK"), "");
  const std::string said =
      "edhost: line 3: the command starts in the control column; begin the line with a blank\n";
  struct Case {
    std::string command;
    int status;
    std::string err;
  } cases[] = {
      {"TAB PEOPLE,END+2", 2, said},
      {"TAB", 2, said},
      {"NOSUCH 1", 2, said},
      {"ATAB PEOPLE,END+2", 0, ""},  // the label A, then the command
      {"A TAB PEOPLE,END+2", 0, ""},
      {" NOSUCH 1", 2, "edhost: line 3: no module program nosuch in "},
  };
  for (const Case& k : cases) {
    const std::string text = " VARIABLES=SEX\n SEX=/M,/F\n" + k.command + "\n";
    write_file(field, text);
    RunResult r = run({"run", "field.txt", "3", "--screen-off"});
    EXPECT_EQ(r.status, k.status) << k.command << ": " << r.err;
    EXPECT_EQ(r.err.substr(0, k.err.size()), k.err) << k.command;
    if (k.status == 2) {
      EXPECT_EQ(read_file(field), text) << k.command;
    }
  }
}

// `--output -`: the result lines, and nothing else, on standard output (in
// UTF-8 like the field); the field gets its tables as always.
TEST_F(Edhost, OutputDashWritesTheResultLinesToStandardOutput) {
  write_file(field, kNamesField);
  RunResult r = run({"run", "field.txt", "10", "--output", "-"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            "TABLE P1 A,B,F   N=4\n"
            "  NAME /Jos\xC3\xA9  /Ann\n"
            "N ****\n"
            "1          1     1\n"
            "2          1     1\n"
            "Chi_square=0.000 df=1 P=1.0000\n"
            "\n");
  EXPECT_EQ(lines_from(read_file(field), 20).rfind(" TABLE P1 A,B,F   N=4\n", 0), 0u);
  // Two tables of one run, one after the other; no temporary file stays.
  write_file(field,
             " DATA P\n NAME  N\n A  1\n B  2\n\n VARIABLES=N RESULTS=T%\n N=0,1,2\n TAB P,20\n");
  const std::string temp = dir + "/tmp";
  std::filesystem::create_directory(temp);
  r = run_program({"/usr/bin/env", "TMPDIR=" + temp, bin_path("edhost"), "run", "field.txt", "8",
                   "--output=-", "--screen-off"},
                  dir);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(std::filesystem::is_empty(temp));
  EXPECT_EQ(r.out,
            "TABLE P1 A,B,F   N=2\nN *\n1   1\n2   1\n\n"
            "TABLE P2 C,D,%   N=2\nN *\n1    50.0\n2    50.0\n\n");
  // Results that cannot be written are not a success; the field has its tables.
  write_file(field, kNamesField);
  r = run_program({"/bin/sh", "-c", "exec \"$0\" run field.txt 10 --output - >/dev/full",
                   bin_path("edhost")},
                  dir);
  EXPECT_EQ(r.status, 4);
  EXPECT_EQ(r.err, "edhost: cannot write the results to standard output: No space left on device\n");
  EXPECT_EQ(lines_from(read_file(field), 20).rfind(" TABLE P1 A,B,F   N=4\n", 0), 0u);
  // A run that ends with an error writes no result line.
  write_file(field, " TAB NOSUCH,5\n");
  r = run({"run", "field.txt", "1", "--output", "-"});
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "tab: Cannot open Tamik data file NOSUCH.TMK!\n");
}

TEST_F(Edhost, ActiveDataNameIsKeptInTheSidecar) {
  write_file(field, " TAB\n");
  run({"run", "field.txt", "1", "--active-data", "PEOPLE"});
  EXPECT_EQ(read_file(field + ".active"), "PEOPLE\n");
  run({"run", "field.txt", "1"});  // read from the sidecar and kept
  EXPECT_EQ(read_file(field + ".active"), "PEOPLE\n");
  run({"run", "field.txt", "1", "--active-data", ""});
  EXPECT_FALSE(exists(field + ".active"));
}

TEST_F(Edhost, HelpListsEveryOption) {
  RunResult r = run({"--help"});
  EXPECT_EQ(r.status, 0);
  for (const char* option :
       {"--data-dir", "--output", "--run-mode", "--accuracy", "--width", "--lines", "--work-lines",
        "--result-width", "--active-data", "--keys", "--screen-off", "--no-interrupt-check",
        "--spec-max", "--spec-text", "--rows", "--columns", "--display-type", "--shadows",
        "--transcript"})
    EXPECT_NE(r.out.find(option), std::string::npos) << option;
}

TEST_F(EdhostScripts, ModuleGetsTheAddressAndTheArena) {
  module("probe", "echo \"$#:$1\" > args.txt; echo \"$EDHOST_ARENA\" > arena.txt; exit 3");
  write_file(field, " PROBE,x   \n");
  RunResult r = run({"run", "field.txt", "1"}, edhost);
  EXPECT_EQ(r.status, 3) << r.err;
  std::string args = read_file(dir + "/args.txt");
  ASSERT_GT(args.size(), 3u);
  EXPECT_EQ(args.substr(0, 2), "1:");
  EXPECT_GT(std::stoul(args.substr(2)), 0u);
  std::string arena = read_file(dir + "/arena.txt");
  ASSERT_FALSE(arena.empty());
  arena.pop_back();
  EXPECT_FALSE(exists(arena)) << "the arena file is removed after the run";
  EXPECT_EQ(read_file(field), " PROBE,x\n");  // saved after a module that ended by itself
  EXPECT_EQ(std::getenv("EDHOST_ARENA"), nullptr);
}

TEST_F(EdhostScripts, KilledModuleLeavesTheFieldAsItWas) {
  module("crash", "kill -KILL $$");
  write_file(field, " CRASH   \n\n\n");
  RunResult r = run({"run", "field.txt", "1", "--active-data", "D"}, edhost);
  EXPECT_EQ(r.status, 128 + 9);
  EXPECT_NE(r.err.find("signal 9"), std::string::npos) << r.err;
  EXPECT_EQ(read_file(field), " CRASH   \n\n\n");
  EXPECT_FALSE(exists(field + ".active"));
}

TEST_F(EdhostScripts, ShadowsAreWrittenBackOnlyWhenChanged) {
  module("quiet", "exit 0");
  write_file(field, " A=1\n QUIET\n");
  write_file(dir + "/shades.txt", " 77  \n");
  EXPECT_EQ(run({"run", "field.txt", "2", "--shadows", "shades.txt"}, edhost).status, 0);
  EXPECT_EQ(read_file(dir + "/shades.txt"), " 77  \n");  // unchanged: not rewritten
}

}  // namespace
