// test_edhost_edit.cpp - `edhost edit` in a real terminal: tmux runs it, the
// test types with send-keys and reads the screen with capture-pane, always
// waiting (with a bounded timeout) for what the screen must show.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/test_support.h"
#include "tests/support/data_files.h"

namespace {

constexpr auto WAIT_LIMIT = std::chrono::seconds(60);  // the screen's bound
constexpr auto POLL = std::chrono::milliseconds(10);   // between two looks at it

std::string find_tmux() {
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string candidate = dirs.substr(start, end - start) + "/tmux";
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return "";
}

// The row of the screen that holds the text ("" when none does).
std::string row_with(const std::string& screen, const std::string& text) {
  size_t at = screen.find(text);
  if (at == std::string::npos) return "";
  size_t start = screen.rfind('\n', at);
  start = start == std::string::npos ? 0 : start + 1;
  return screen.substr(start, screen.find('\n', at) - start);
}

// One tmux server of its own, with one window running edhost edit.
struct Terminal {
  std::string tmux = find_tmux();
  std::string dir = make_temp_dir();
  std::string socket = dir + "/tmux.socket";

  ~Terminal() {
    if (!tmux.empty()) run({"kill-server"});
  }
  RunResult run(std::vector<std::string> args) {
    args.insert(args.begin(), {tmux, "-u", "-S", socket, "-f", "/dev/null"});
    return run_program(args);
  }
  // Starts `edhost edit` with the arguments in dir (its process id goes to
  // dir/edhost.pid); the shell then prints the exit status and the terminal
  // modes that edhost must have given back, and stays.
  // locale: how the environment's locale is set (by default to C.UTF-8).
  // program: the edhost to run (by default the build's).
  void start(const std::string& arguments, int width = 80, int height = 25,
             const std::string& locale = "LANG=C.UTF-8 LC_ALL=C.UTF-8",
             const std::string& program = bin_path("edhost")) {
    std::string command = "cd '" + dir + "' && " + locale + " sh -c 'echo $$ >" +
                          " edhost.pid; exec " + program + " edit " + arguments +
                          "'; echo \"[exit $?]\"; stty -a | tr ' ;' '\\n\\n' |"
                          " grep -x -e -icanon -e icanon -e -echo -e echo | tr '\\n' ' ';"
                          " echo '[modes]'; exec cat >/dev/null";
    RunResult r = run({"new-session", "-d", "-x", std::to_string(width), "-y",
                       std::to_string(height), "-s", "t", "sh", "-c", command});
    ASSERT_EQ(r.status, 0) << r.err;
  }
  pid_t edhost_pid() {
    return static_cast<pid_t>(std::atoi(read_file(dir + "/edhost.pid").c_str()));
  }
  // After edhost ended: the line its terminal modes were written on.
  std::string modes_after_exit() { return row_with(wait_for("[modes]"), "[modes]"); }
  std::string screen() { return run({"capture-pane", "-p", "-t", "t"}).out; }
  void keys(const std::vector<std::string>& names) {
    std::vector<std::string> args = {"send-keys", "-t", "t"};
    args.insert(args.end(), names.begin(), names.end());
    run(args);
  }
  void type(const std::string& text) { run({"send-keys", "-t", "t", "-l", text}); }
  // Waits until the screen shows what the predicate wants; returns the screen.
  std::string wait_for(const std::function<bool(const std::string&)>& wanted,
                       const std::string& what) {
    auto until = std::chrono::steady_clock::now() + WAIT_LIMIT;
    std::string shown;
    while (std::chrono::steady_clock::now() < until) {
      shown = screen();
      if (wanted(shown)) return shown;
      std::this_thread::sleep_for(POLL);
    }
    ADD_FAILURE() << "the screen never showed " << what << "; it shows:\n" << shown;
    return shown;
  }
  std::string wait_for(const std::string& text) {
    return wait_for([&text](const std::string& s) { return s.find(text) != std::string::npos; },
                    "\"" + text + "\"");
  }
};

#define NEED_TMUX(t) \
  if (!peer_found("tmux", !(t).tmux.empty())) GTEST_SKIP() << "tmux is not installed"

const char* const CLUB[] = {
    " DATA CLUB",
    " G    A",
    " 1    25",
    " 2    40",
    " 3    70",
    " 1    20",
    " 2    80",
    " ",
    " VARIABLES=G,A",
    " G=0,1(one),2(two),3(three)",
    " A=0,50(young),99(old)",
    " TAB CLUB,13",
};

TEST(EdhostEdit, TypedDataTableAndCommandGetTheirTableUnderTheCommand) {
  Terminal t;
  NEED_TMUX(t);
  t.start("club.field");
  t.wait_for("new field");
  for (const char* line : CLUB) {
    t.type(line + 1);  // the cursor stands in the first text column
    t.keys({"Enter"});
  }
  t.keys({"Up", "F2"});
  std::string shown = t.wait_for("tab: status 0");
  EXPECT_NE(shown.find("TABLE CLUB1"), std::string::npos) << shown;
  t.keys({"x"});
  shown = t.wait_for("F2/^R Run");  // the key-help row is back
  std::string heading = row_with(shown, "TABLE CLUB1");
  EXPECT_EQ(heading.rfind("   13 ", 0), 0u) << shown;  // line 13: under the command
  t.keys({"C-s"});
  t.wait_for("saved");
  std::string saved = read_file(t.dir + "/club.field");
  EXPECT_NE(saved.find(" TAB CLUB,13\n"), std::string::npos) << saved;
  EXPECT_NE(saved.find("TABLE CLUB1"), std::string::npos) << saved;
  t.keys({"C-q"});
  t.wait_for("[exit 0]");
}

// --tables: the file holds the tables of every run of the session, each
// under its command, rewritten after each run.
TEST(EdhostEdit, TablesFileCollectsEveryRunOfTheSession) {
  Terminal t;
  NEED_TMUX(t);
  std::string field;
  for (const char* line : CLUB) field += std::string(line) + "\n";
  write_file(t.dir + "/club.field", field);
  t.start("club.field --tables club.json");
  t.wait_for("club.field");
  for (int i = 0; i < 11; ++i) t.keys({"Down"});
  for (int run = 0; run < 2; ++run) {
    t.keys({"F2"});
    // the run's own table (the second finds A and B taken) and its end
    const std::string heading = run == 0 ? "TABLE CLUB1 A,B" : "TABLE CLUB1 C,D";
    t.wait_for(
        [&heading](const std::string& s) {
          return s.find(heading) != std::string::npos &&
                 s.find("tab: status 0  - press a key") != std::string::npos;
        },
        heading + " and the run's end");
    const std::string json = read_file(t.dir + "/club.json");
    EXPECT_EQ(json.find("CLUB2"), std::string::npos) << json;
    size_t tables = 0;
    for (size_t at = 0; (at = json.find("{\"name\":\"CLUB1\"", at)) != std::string::npos; ++at)
      ++tables;
    EXPECT_EQ(tables, static_cast<size_t>(run + 1)) << json;
    EXPECT_NE(json.find(run == 0 ? "\"line_labels\":\"A,B\"" : "\"line_labels\":\"C,D\""),
              std::string::npos)
        << json;
    size_t commands = 0;
    for (size_t at = 0;
         (at = json.find("{\"line\": 12, \"command\": \"TAB CLUB,13\"", at)) != std::string::npos;
         ++at)
      ++commands;
    EXPECT_EQ(commands, static_cast<size_t>(run + 1)) << json;
    t.keys({"x"});
    t.wait_for("F2/^R Run");
  }
  t.keys({"C-q", "n"});
  t.wait_for("[exit 0]");
}

// F5 runs every TAB command of the field in turn; --tables then holds the
// tables of both under their commands, the failed one with its outcome.
TEST(EdhostEdit, RunAllKeyRunsEveryCommandInTurn) {
  Terminal t;
  NEED_TMUX(t);
  std::string field;
  for (int i = 0; i < 8; ++i) field += std::string(CLUB[i]) + "\n";  // the data
  field += " *..........\n VARIABLES=CYL CYL=0,4,8\n TAB CLUB,END+2\n *..........\n";
  for (int i = 8; i < 11; ++i) field += std::string(CLUB[i]) + "\n";  // the specifications
  field += " TAB CLUB,END+2\n *..........\n";
  write_file(t.dir + "/club.field", field);
  t.start("club.field --tables club.json", 100, 30);
  t.wait_for("club.field");
  t.keys({"F5"});
  t.wait_for("Press any key!");  // the first command's error report
  t.keys({"x"});
  t.wait_for(
      [](const std::string& screen) {
        return screen.find("tab: error report: Variable CYL not found!") != std::string::npos &&
               screen.find("- press a key") != std::string::npos;
      },
      "the first command's outcome");
  t.keys({"x"});
  t.wait_for("tab: status 0  - press a key");
  t.keys({"x"});
  const std::string shown = t.wait_for("2 TAB commands run, 1 failed; the first: line 11:");
  EXPECT_NE(shown.find("TABLE CLUB1 A,B"), std::string::npos) << shown;
  const std::string json = read_file(t.dir + "/club.json");
  EXPECT_NE(json.find("{\"line\": 11, \"command\": \"TAB CLUB,END+2\", \"status\": 3, "
                      "\"outcome\": \"error report: Variable CYL not found!\", \"tables\": []}"),
            std::string::npos)
      << json;
  EXPECT_NE(json.find("{\"line\": 16, \"command\": \"TAB CLUB,END+2\", \"status\": 0, "
                      "\"outcome\": \"status 0\", \"tables\": [0]}"),
            std::string::npos)
      << json;
  t.keys({"C-q", "n"});
  t.wait_for("[exit 0]");
}

// A data file long enough that the run is still going when the keys come;
// made once, in a directory of its own, for every test that needs it.
const std::string& long_data_dir() {
  static const std::string dir = [] {
    std::string d = make_temp_dir();
    std::string csv = "A\n";
    csv.reserve(4u << 20);
    for (int i = 0; i < 2000000; ++i) csv += (i % 2 != 0) ? "1\n" : "2\n";
    EXPECT_EQ(tmk_write_csv(csv, {"A=1"}, d + "/LONG.TMK"), "");
    return d;
  }();
  return dir;
}

const std::string LONG_FIELD = " VARIABLES=A\n A=0,1,2\n TAB LONG,5\n";

// The keys are typed with the activation, so they reach the module through
// the ring while the pass has millions of observations still to go.
TEST(EdhostEdit, LongRunInterruptedWithSpaceThenN) {
  Terminal t;
  NEED_TMUX(t);
  write_file(t.dir + "/long.field", LONG_FIELD);
  t.start("long.field --data-dir " + long_data_dir());
  t.wait_for("long.field");
  t.keys({"Down", "Down", "C-r", "Space"});
  t.wait_for("Continue operation (Y/N)?");  // the pane drops trailing blanks
  t.keys({"n"});
  std::string shown = t.wait_for("tab: status 1");
  t.keys({"x"});
  shown = t.wait_for("F2/^R Run");  // the key-help row is back
  EXPECT_NE(shown.find("TAB LONG,5"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("TABLE"), std::string::npos) << shown;
  t.keys({"C-q"});
  t.wait_for("[exit 0]");
  EXPECT_EQ(read_file(t.dir + "/long.field"), LONG_FIELD);
}

// A key other than the space switches the numbers off: the last
// observation's number is then never shown.
TEST(EdhostEdit, AKeySwitchesTheProgressNumbersOff) {
  Terminal t;
  NEED_TMUX(t);
  write_file(t.dir + "/long.field", LONG_FIELD);
  t.start("long.field --data-dir " + long_data_dir());
  t.wait_for("long.field");
  t.keys({"Down", "Down", "F2", "x"});
  std::string shown = t.wait_for("tab: status 0");
  EXPECT_NE(shown.find("TABLE LONG1"), std::string::npos) << shown;
  for (size_t end = shown.find('\n'); end != std::string::npos; end = shown.find('\n', end + 1))
    EXPECT_NE(shown.compare(end >= 8 ? end - 8 : 0, 8, " 2000000"), 0) << shown;
  t.keys({"x"});
  t.wait_for("Data LONG");  // the active data name, from the run
  t.keys({"C-q", "n"});
  t.wait_for("[exit 0]");
}

TEST(EdhostEdit, ErrorReportIsAnsweredWithAKey) {
  Terminal t;
  NEED_TMUX(t);
  write_file(t.dir + "/missing.field", " TAB NOSUCH,3\n");
  t.start("missing.field --data-dir .");
  t.wait_for("missing.field");
  t.keys({"F2"});
  std::string shown = t.wait_for("Press any key!");
  EXPECT_NE(shown.find("NOSUCH"), std::string::npos) << shown;
  t.keys({"k"});
  t.wait_for("tab: error report: Cannot open Tamik data file");
  t.keys({"k", "C-q"});
  t.wait_for("[exit 0]");
}

// The status row after an error report says what `edhost run` says and
// exits 3 for: "tab: error report: " and the module's message.
TEST(EdhostEdit, StatusRowAfterAnErrorReportIsTheRunsStatus) {
  Terminal t;
  NEED_TMUX(t);
  const std::string field =
      " DATA CARS\n MPG GEAR\n 21 4\n 18 3\n\n VARIABLES=CYL\n CYL=0,4,8\n"
      " TAB CARS,END+2\n";
  write_file(t.dir + "/cars.field", field);
  write_file(t.dir + "/copy.field", field);
  const RunResult run =
      run_program({bin_path("edhost"), "run", t.dir + "/copy.field", "8", "--screen-off"}, t.dir);
  EXPECT_EQ(run.status, 3);
  EXPECT_NE(run.err.find("tab: Variable CYL not found!"), std::string::npos) << run.err;
  t.start("cars.field", 100, 25);
  t.wait_for("cars.field");
  t.keys({"Down", "Down", "Down", "Down", "Down", "Down", "Down", "F2"});
  t.wait_for("Press any key!");
  t.keys({"k"});
  const std::string shown = t.wait_for("tab: error report: Variable CYL not found!");
  EXPECT_EQ(shown.find("status 0"), std::string::npos) << shown;
  t.keys({"k", "C-q"});
  t.wait_for("[exit 0]");
}

// After "Variable X not found!" the status row names the variable that
// differs only by case, and the data set's variables.
TEST(EdhostEdit, VariableNotFoundIsAnsweredOnTheStatusRow) {
  Terminal t;
  NEED_TMUX(t);
  ASSERT_EQ(tmk_write_csv("SEX,AGE\nM,25\nF,40\n", {}, t.dir + "/PEOPLE.TMK"), "");
  write_file(t.dir + "/case.field", " VARIABLES=sex\n sex=/M,/F\n TAB PEOPLE,END+2\n");
  t.start("case.field --data-dir .", 120, 40);
  t.wait_for("case.field");
  t.keys({"Down", "Down", "F2"});
  t.wait_for("Press any key!");
  t.keys({"k"});
  std::string shown = t.wait_for("tab: error report");
  EXPECT_NE(row_with(shown, "tab: error report")
                .find("Variable sex not found!; SEX, not sex: case counts; PEOPLE has SEX AGE"),
            std::string::npos)
      << shown;
  t.keys({"k", "C-q"});
  t.wait_for("[exit 0]");
}

TEST(EdhostEdit, CalculatorLineGetsItsValue) {
  Terminal t;
  NEED_TMUX(t);
  RunResult f = run_program({bin_path("edhost"), "bin", "F", "20", "0.3", "5"});
  ASSERT_EQ(f.status, 0);
  char expected[40];
  std::snprintf(expected, sizeof expected, "%.15g", 1 - std::strtod(f.out.c_str(), nullptr));
  t.start("calc.field");
  t.wait_for("new field");
  t.type("1-BIN.F(20,0.3,5)=");
  t.keys({"F2"});
  t.wait_for(std::string("1-BIN.F(20,0.3,5)=") + expected);
  // the cursor stands after the result: Enter opens the next line and
  // leaves the result where it is
  t.keys({"Enter"});
  std::string shown = t.wait_for("Line 2  Col 1");
  EXPECT_NE(row_with(shown, "1-BIN.F(20,0.3,5)=").find(std::string("=") + expected),
            std::string::npos)
      << shown;
  t.type("BIN.?=");
  t.keys({"C-r"});
  t.wait_for("Binomial distribution Bin(N,P)");
  t.keys({"k", "C-q", "n"});
  t.wait_for("[exit 0]");
}

TEST(EdhostEdit, SaveAndReopen) {
  Terminal t;
  NEED_TMUX(t);
  t.start("new.field");
  t.wait_for("new field");
  t.type("first line \xc3\xa9t\xc3\xa9");  // UTF-8 on the terminal
  t.keys({"Enter"});
  t.type("second");
  t.wait_for("modified");
  t.keys({"F10"});
  t.wait_for("saved");
  // Saved as edhost run saves a field: UTF-8.
  EXPECT_EQ(read_file(t.dir + "/new.field"), " first line \xc3\xa9t\xc3\xa9\n second\n");
  t.keys({"C-q"});
  t.wait_for("[exit 0]");
  Terminal again;  // a terminal of its own, on the same directory
  again.dir = t.dir;
  again.start("new.field");
  std::string shown = again.wait_for("second");
  EXPECT_NE(shown.find("first line \xc3\xa9t\xc3\xa9"), std::string::npos) << shown;
  again.type("\xe2\x82\xac");  // the euro sign is not Latin-1
  again.wait_for("U+20AC is not a Latin-1 character");
  again.keys({"Escape", "Escape"});
  again.wait_for("[exit 0]");
  EXPECT_EQ(read_file(t.dir + "/new.field"), " first line \xc3\xa9t\xc3\xa9\n second\n");
}

// Whatever the locale (LANG unset, as on a bare system, or a locale that
// is not UTF-8), the terminal's UTF-8 is read and shown as UTF-8: Señor is
// shown, saved and read back whole.
TEST(EdhostEdit, WorksInUtf8WhateverTheLocale) {
  for (const char* locale :
       {"env -u LANG -u LC_ALL -u LC_CTYPE -u LC_MESSAGES", "LC_ALL=C", "LANG=POSIX LC_ALL="}) {
    Terminal t;
    NEED_TMUX(t);
    write_file(t.dir + "/f.field", " Ni\xc3\xb1o\n");
    t.start("f.field", 80, 25, locale);
    t.wait_for(" Line 1 ");
    EXPECT_NE(t.screen().find("Ni\xc3\xb1o"), std::string::npos) << locale << "\n" << t.screen();
    t.keys({"Down"});
    t.type("Se\xc3\xb1or y m\xc3\xa1s");
    t.wait_for("Se\xc3\xb1or y m\xc3\xa1s");
    t.keys({"C-s"});
    t.wait_for("saved");
    EXPECT_EQ(read_file(t.dir + "/f.field"), " Ni\xc3\xb1o\n Se\xc3\xb1or y m\xc3\xa1s\n")
        << locale;
    t.keys({"C-q"});
    t.wait_for("[exit 0]");
  }
}

TEST(EdhostEdit, QuitWithUnsavedChangesAsksFirst) {
  Terminal t;
  NEED_TMUX(t);
  write_file(t.dir + "/f.field", " keep\n");
  t.start("f.field");
  t.wait_for("f.field");
  t.type("lost ");
  t.keys({"Escape", "Escape"});
  t.wait_for("Unsaved changes");
  t.keys({"a"});  // goes back
  t.wait_for([](const std::string& s) { return s.find("Unsaved") == std::string::npos; },
             "the question gone");
  t.keys({"C-q"});
  t.wait_for("Unsaved changes");
  t.keys({"n"});
  t.wait_for("[exit 0]");
  EXPECT_EQ(read_file(t.dir + "/f.field"), " keep\n");
}

// A field changed on disk since it was loaded is not saved over unasked.
TEST(EdhostEdit, AFieldChangedOnDiskIsNotSavedOverUnasked) {
  Terminal t;
  NEED_TMUX(t);
  write_file(t.dir + "/f.field", " keep\n");
  t.start("f.field");
  t.wait_for("f.field");
  t.type("mine ");
  t.wait_for("modified");
  write_file(t.dir + "/f.field", " theirs\n");  // a run, or another program
  t.keys({"F10"});
  t.wait_for("changed on disk since it was loaded");
  t.keys({"n"});
  t.wait_for("not saved, the edits are kept");
  EXPECT_EQ(read_file(t.dir + "/f.field"), " theirs\n");
  t.keys({"F10"});
  t.wait_for("changed on disk since it was loaded");
  t.keys({"y"});
  t.wait_for("saved");
  EXPECT_EQ(read_file(t.dir + "/f.field"), " mine keep\n");
  t.type("x");
  t.wait_for("modified");
  t.keys({"F10"});  // what it saved itself is no change on disk
  t.wait_for([](const std::string& s) { return s.find("modified") == std::string::npos; },
             "the field saved without a question");
  EXPECT_EQ(read_file(t.dir + "/f.field"), " mine xkeep\n");
  t.keys({"C-q"});
  t.wait_for("[exit 0]");
}

TEST(EdhostEdit, TooSmallTerminalSaysSoUntilResized) {
  Terminal t;
  NEED_TMUX(t);
  write_file(t.dir + "/f.field", " hello\n");
  t.start("f.field", 60, 20);
  t.wait_for("needs 80 x 25");
  t.run({"resize-window", "-t", "t", "-x", "80", "-y", "25"});
  t.wait_for("hello");
  t.keys({"C-q"});
  t.wait_for("[exit 0]");
}

// The screen's rows, from the top.
std::vector<std::string> screen_rows(const std::string& screen) {
  std::vector<std::string> rows;
  size_t start = 0;
  for (size_t end; (end = screen.find('\n', start)) != std::string::npos; start = end + 1)
    rows.push_back(screen.substr(start, end - start));
  if (start < screen.size()) rows.push_back(screen.substr(start));
  return rows;
}

// Whether row (from 1) of the screen begins with the text.
bool row_begins(const std::string& screen, size_t row, const std::string& text) {
  std::vector<std::string> rows = screen_rows(screen);
  return rows.size() >= row && rows[row - 1].rfind(text, 0) == 0;
}

std::function<bool(const std::string&)> at_row(size_t row, const std::string& text) {
  return [row, text](const std::string& s) { return row_begins(s, row, text); };
}

// Whether row (from 1) of the screen holds the text.
std::function<bool(const std::string&)> in_row(size_t row, const std::string& text) {
  return [row, text](const std::string& s) {
    std::vector<std::string> rows = screen_rows(s);
    return rows.size() >= row && rows[row - 1].find(text) != std::string::npos;
  };
}

// A field of 60 lines, line 3 long enough to pass column 80 of the terminal.
std::string sixty_lines() {
  std::string text;
  for (int k = 1; k <= 60; ++k)
    text += k == 3 ? " " + std::string(96, 'x') + "END\n" : " line " + std::to_string(k) + "\n";
  return text;
}

// The edit window and the status row fill the terminal, and follow it when
// it is resized: all rows but the last two show lines, every column text.
// edhost runs from a folder of a long name (a checkout at a long path), so
// that the message naming the module's folder is longer than the row: the
// row keeps file, line, column, mode and modified whole and cuts the message.
TEST(EdhostEdit, EditWindowAndStatusRowFillTheTerminalAndFollowAResize) {
  Terminal t;
  NEED_TMUX(t);
  const std::string programs = t.dir + "/" + std::string(150, 'p');
  std::filesystem::create_directory(programs);
  std::filesystem::copy_file(bin_path("edhost"), programs + "/edhost");
  write_file(t.dir + "/f.field", sixty_lines());
  t.start("f.field", 120, 40, "LANG=C.UTF-8 LC_ALL=C.UTF-8", programs + "/edhost");
  std::string shown = t.wait_for(at_row(40, " F2/^R Run"), "the help row on row 40");
  EXPECT_TRUE(row_begins(shown, 38, "   38  |line 38")) << shown;
  EXPECT_TRUE(row_begins(shown, 39, " f.field  Line 1  Col 1  INS")) << shown;
  EXPECT_EQ(row_with(shown, "END"), "    3  |" + std::string(96, 'x') + "END") << shown;
  // A message longer than the row leaves the status row whole.
  t.keys({"Down", "Down", "Down", "Down"});
  t.type("NOSUCH 1");
  t.keys({"Home", "F2"});
  shown = t.wait_for(in_row(39, "| line 5: "), "the message on the status row");
  const std::string status = screen_rows(shown).at(38);
  ASSERT_EQ(status, (" f.field  Line 5  Col 1  INS  modified  | line 5: no module program nosuch in " +
                     programs)
                        .substr(0, 117) +
                        "...")
      << shown;
  // Smaller, then larger than at the start.
  t.run({"resize-window", "-t", "t", "-x", "100", "-y", "30"});
  shown = t.wait_for(in_row(29, " f.field  Line 5"), "the status row on row 29");
  EXPECT_TRUE(row_begins(shown, 28, "   28  |line 28")) << shown;
  EXPECT_TRUE(row_begins(shown, 30, " F2/^R Run")) << shown;
  EXPECT_EQ(row_with(shown, "xxx"), "    3  |" + std::string(92, 'x')) << shown;
  t.run({"resize-window", "-t", "t", "-x", "130", "-y", "45"});
  shown = t.wait_for(in_row(44, " f.field  Line 5  Col 1  INS  modified"),
                     "the whole status row on row 44");
  EXPECT_TRUE(row_begins(shown, 43, "   43  |line 43")) << shown;
  t.keys({"C-q", "n"});
  t.wait_for("[exit 0]");
}

// A TAB run on a large terminal: the command in the upper half of the
// module's window, its table under it, the outcome on the terminal's
// status row; afterwards the table stands in the field, seen in full.
TEST(EdhostEdit, TableOnA120By40Terminal) {
  Terminal t;
  NEED_TMUX(t);
  std::string field = sixty_lines();
  for (const char* line : CLUB) field += std::string(line) + "\n";
  field.replace(field.find(" TAB CLUB,13\n"), 13, " TAB CLUB,END+2\n");
  write_file(t.dir + "/club.field", field);
  t.start("club.field", 120, 40);
  t.wait_for(at_row(40, " F2/^R Run"), "the help row on row 40");
  t.keys({"C-b"});  // the last line in use: the command
  t.wait_for("Line 72  Col");
  t.keys({"F2"});
  std::string shown = t.wait_for(at_row(39, " tab: status 0  - press a key"), "the outcome");
  EXPECT_TRUE(row_begins(shown, 11, "   72  |TAB CLUB,END+2")) << shown;
  EXPECT_NE(shown.find("TABLE CLUB1"), std::string::npos) << shown;
  t.keys({"x"});
  shown = t.wait_for(at_row(39, " club.field  Line 72"), "the status row");
  EXPECT_TRUE(row_begins(shown, 40, " F2/^R Run")) << shown;
  EXPECT_NE(row_with(shown, "TABLE CLUB1").rfind("   74  |TABLE CLUB1", 0), std::string::npos)
      << shown;
  t.keys({"C-q", "n"});
  t.wait_for("[exit 0]");
}

// The terminal resized while the module waits for an answer: the module's
// screen stays, the host's rows move to the new foot.
TEST(EdhostEdit, ResizeWhileAModuleRunsKeepsItsScreen) {
  Terminal t;
  NEED_TMUX(t);
  write_file(t.dir + "/long.field", LONG_FIELD);
  t.start("long.field --data-dir " + long_data_dir(), 120, 40);
  t.wait_for(at_row(40, " F2/^R Run"), "the help row on row 40");
  t.keys({"Down", "Down", "F2", "Space"});
  t.wait_for("Continue operation (Y/N)?");
  t.run({"resize-window", "-t", "t", "-x", "100", "-y", "30"});
  std::string shown = t.wait_for(at_row(30, " F2/^R Run"), "the help row on row 30");
  EXPECT_NE(shown.find("Continue operation (Y/N)?"), std::string::npos) << shown;
  EXPECT_NE(shown.find("TAB LONG,5"), std::string::npos) << shown;
  t.keys({"n"});
  t.wait_for(at_row(29, " tab: status 1  - press a key"), "the outcome on row 29");
  t.keys({"x", "C-q"});
  t.wait_for("[exit 0]");
}

// Killed by a signal, edhost gives the terminal back as it found it.
TEST(EdhostEdit, SignalRestoresTheTerminal) {
  Terminal t;
  NEED_TMUX(t);
  write_file(t.dir + "/f.field", " hello\n");
  t.start("f.field");
  t.wait_for("hello");
  ASSERT_EQ(::kill(t.edhost_pid(), SIGTERM), 0);
  t.wait_for("[exit 143]");
  EXPECT_EQ(t.modes_after_exit(), "icanon echo [modes]");
  EXPECT_EQ(read_file(t.dir + "/f.field"), " hello\n");
}

// The module dies while it waits for an answer: edhost says so and keeps
// the field as it was.
TEST(EdhostEdit, ModuleKilledLeavesTheFieldAsItWas) {
  Terminal t;
  NEED_TMUX(t);
  write_file(t.dir + "/long.field", LONG_FIELD);
  t.start("long.field --data-dir " + long_data_dir());
  t.wait_for("long.field");
  t.keys({"Down", "Down", "F2", "Space"});
  t.wait_for("Continue operation (Y/N)?");
  pid_t host = t.edhost_pid();
  std::string children =
      read_file("/proc/" + std::to_string(host) + "/task/" + std::to_string(host) + "/children");
  pid_t module = static_cast<pid_t>(std::atoi(children.c_str()));
  ASSERT_GT(module, 0) << children;
  ASSERT_EQ(::kill(module, SIGKILL), 0);
  t.wait_for("tab was killed by signal 9; the field is as before");
  t.keys({"x"});
  std::string shown = t.wait_for("F2/^R Run");  // the key-help row is back
  EXPECT_EQ(shown.find("modified"), std::string::npos) << shown;
  t.keys({"C-q"});
  t.wait_for("[exit 0]");
  EXPECT_EQ(t.modes_after_exit(), "icanon echo [modes]");
}

// A field that cannot be written stays in memory, and the status row says so.
TEST(EdhostEdit, SaveThatFailsKeepsTheEdits) {
  Terminal t;
  NEED_TMUX(t);
  t.start("no-such-dir/f.field");
  t.wait_for("new field");
  t.type("kept");
  t.keys({"C-s"});
  t.wait_for("not saved, the edits are kept: ");
  t.keys({"Left"});  // the message goes, the mark stays
  std::string shown = t.wait_for("modified");
  EXPECT_NE(shown.find("    1  |kept"), std::string::npos) << shown;
  t.keys({"C-q"});
  t.wait_for("Unsaved changes");
  t.keys({"n"});
  t.wait_for("[exit 0]");
}

// The notes that `edhost run` writes on standard error after a run, on the
// status row of edit: weights that are not whole numbers, a value wider than
// its mask (no --tables needed for either).
TEST(EdhostEdit, TheNotesOnTheTablesAreOnTheStatusRow) {
  const struct {
    const char* field;
    const char* note;
  } cases[] = {
      {" DATA D\n G W\n 1 0.4\n 1 0.7\n 2 1.5\n\n VARIABLES=G G=0,1,2 WEIGHT=W\n"
       " TAB D,END+2\n",
       "tab: status 0; TABLE D1: weights are not whole numbers; the counts are truncated as they"
       " are added (N=1, the weights sum to 2.6)"},
      {" DATA D\n G C\n 1 600000\n 1 500000\n 2 12\n\n VARIABLES=G G=0,1,2"
       " CELL=C,######,SUM\n TAB D,END+2\n",
       "tab: status 0; TABLE D1: the value 1100000 is wider than the mask ###### and runs into"
       " the column before it"},
  };
  for (const auto& c : cases) {
    Terminal t;
    NEED_TMUX(t);
    write_file(t.dir + "/f.field", c.field);
    t.start("f.field", 200, 30);
    t.wait_for(at_row(30, " F2/^R Run"), "the help row on row 30");
    t.keys({"C-b", "F2"});
    const std::string shown = t.wait_for(in_row(29, "- press a key"), "the outcome");
    ASSERT_NE(screen_rows(shown).at(28).find(c.note), std::string::npos) << shown;
    t.keys({"x", "C-q", "n"});
    t.wait_for("[exit 0]");
  }
}

TEST(EdhostEdit, OptionsOfRunOnlyAreRefused) {
  for (const char* option :
       {"--keys=yy", "--screen-off", "--transcript=t.txt", "--shadows=s", "--output=-"}) {
    RunResult r = run_program({bin_path("edhost"), "edit", "f.field", option});
    EXPECT_EQ(r.status, 2) << option;
    EXPECT_NE(r.err.find("is for run only"), std::string::npos) << option << ": " << r.err;
  }
}

TEST(EdhostEdit, RefusesStandardInputThatIsNoTerminal) {
  std::string dir = make_temp_dir();
  RunResult r = run_program({bin_path("edhost"), "edit", dir + "/f.field"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("needs a terminal"), std::string::npos) << r.err;
}

}  // namespace
