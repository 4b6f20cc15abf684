// test_faults.cpp - the programs under faults: cut-off and spoilt data files
// through TAB and every tmk command that reads one, a long temporary path,
// fields and sources that are no regular files, a full file system, an
// interrupted import, and replaced files that keep their mode and owner.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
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

// A directory whose path is longer than the 255 characters that the data
// library takes for a name.
std::string long_dir() {
  std::string dir = make_temp_dir();
  while (dir.size() < 300) {
    dir += "/a_directory_with_a_long_name";
    std::filesystem::create_directory(dir);
  }
  return dir;
}

// The read-back runs however long the path: a file the data library cannot
// read (6000 variables) never replaces the old one, a sound one lands.
TEST(ImportReadBack, RunsWhateverThePathLength) {
  const std::string dir = long_dir();
  write_file(dir + "/small.csv", "A,B\n1,x\n");
  RunResult r = tmk({"import", dir + "/small.csv", dir + "/D.TMK"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string before = read_file(dir + "/D.TMK");
  std::string names, row;  // 6000 one-byte texts: a record the format holds, tables it does not
  for (int k = 0; k < 6000; ++k) {
    names += (k ? ",V" : "V") + std::to_string(k);
    row += k ? ",a" : "a";
  }
  write_file(dir + "/wide.csv", names + "\n" + row + "\n");
  r = tmk({"import", dir + "/wide.csv", dir + "/D.TMK"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("could not read the data file made"), std::string::npos) << r.err;
  EXPECT_EQ(read_file(dir + "/D.TMK"), before);
  EXPECT_EQ(files_in(dir), (std::vector<std::string>{"D.TMK", "small.csv", "wide.csv"}));
  const std::string near = make_temp_dir();
  ASSERT_EQ(tmk({"import", dir + "/small.csv", near + "/D.TMK"}).status, 0);
  EXPECT_EQ(read_file(near + "/D.TMK"), before);
}

// Runs a shell command line (for redirections and the environment).
RunResult shell(const std::string& command, const std::string& cwd = "") {
  return run_program({"/bin/sh", "-c", command}, cwd);
}

// A TAB command on line 3 that writes a table of the shared PEOPLE data.
const std::string TAB_FIELD = " VARIABLES=SEX\n SEX=/M,/F\n TAB PEOPLE,5\n";

// ---- Fields and sources that are no regular files -------------------------------

struct Streams : ::testing::Test {
  std::string dir = make_temp_dir();
  std::string fifo = dir + "/F.TMK";
  void SetUp() override { ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0); }
  void TearDown() override { std::filesystem::remove_all(dir); }
};

// Refused at once with status 2, before anything is read or written: a
// FIFO, a device, and /dev/stdin, which would be the file standard input
// comes from.
TEST_F(Streams, AFieldThatIsNoRegularFileIsRefused) {
  write_file(dir + "/x.txt", " TAB\n");
  for (const std::string& field : {fifo, std::string("/dev/null"), std::string("/dev/stdin")}) {
    RunResult r = shell("exec '" + bin_path("edhost") + "' run " + field + " 1 < x.txt", dir);
    EXPECT_EQ(r.status, 2) << field << ": " << r.err;
    EXPECT_NE(r.err.find(" is not a regular file"), std::string::npos) << r.err;
    EXPECT_EQ(read_file(dir + "/x.txt"), " TAB\n") << field;
  }
  std::filesystem::create_symlink("/dev/stdin", dir + "/link");
  RunResult r = shell("exec '" + bin_path("edhost") + "' run link 1 < x.txt", dir);
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_EQ(read_file(dir + "/x.txt"), " TAB\n");
}

// tmk refuses a FIFO, a device and "-" at once, with status 2, wherever it
// reads a file.
TEST_F(Streams, TmkRefusesThemAtOnce) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"import", fifo, dir + "/D.TMK"}, fifo + " is not a regular file"},
      {{"import", "/dev/zero", dir + "/D.TMK"}, "/dev/zero is not a regular file"},
      {{"import", "-", dir + "/D.TMK"}, "standard input (-) cannot be read"},
      {{"info", fifo}, fifo + " is not a regular file"},
      {{"export", fifo}, fifo + " is not a regular file"},
      {{"classes", fifo}, fifo + " is not a regular file"},
  };
  for (const Case& c : cases) {
    RunResult r = tmk(c.args);
    EXPECT_EQ(r.status, 2) << c.args[0] << " " << c.args[1] << ": " << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  EXPECT_FALSE(std::filesystem::exists(dir + "/D.TMK"));
}

// ---- A full file system -------------------------------------------------------------

// A small tmpfs of its own (the tests run as root in CI); without the right
// to mount one the test is skipped.
struct SmallFileSystem : ::testing::Test {
  std::string dir = make_temp_dir();
  std::string mount_point = dir + "/small";
  bool mounted = false;
  void SetUp() override {
    std::filesystem::create_directory(mount_point);
    mounted = ::mount("tmpfs", mount_point.c_str(), "tmpfs", 0, "size=256k") == 0;
    if (!mounted) GTEST_SKIP() << "cannot mount a small file system here";
  }
  void TearDown() override {
    if (mounted) ::umount2(mount_point.c_str(), MNT_DETACH);
    std::filesystem::remove_all(dir);
  }
  // Fills the file system up to its last byte.
  void fill() {
    write_file(mount_point + "/filler", std::string(1 << 20, 'x'));  // fails part way
  }
};

TEST_F(SmallFileSystem, AFullTmpdirIsToldNoBusError) {
  write_file(dir + "/field.txt", " TAB\n");
  try {
    fill();
  } catch (const std::exception&) {  // the file system is full now
  }
  RunResult r =
      shell("TMPDIR='" + mount_point + "' exec '" + bin_path("edhost") + "' run field.txt 1", dir);
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_NE(r.err.find("cannot make the arena file"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("No space left on device"), std::string::npos) << r.err;
  EXPECT_EQ(files_in(mount_point), std::vector<std::string>{"filler"});
  EXPECT_EQ(read_file(dir + "/field.txt"), " TAB\n");
}

TEST_F(SmallFileSystem, AnImportOntoAFullDiskSaysSoAndLeavesNothing) {
  std::string csv = "A,B\n";
  for (int k = 0; k < 40000; ++k) csv += std::to_string(k) + ",text" + std::to_string(k) + "\n";
  write_file(dir + "/in.csv", csv);
  RunResult r = tmk({"import", dir + "/in.csv", mount_point + "/D.TMK"});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("No space left on device"), std::string::npos) << r.err;
  EXPECT_TRUE(files_in(mount_point).empty());
}

TEST_F(SmallFileSystem, ResultsAndATranscriptOntoAFullDiskAreTold) {
  write_file(dir + "/field.txt", TAB_FIELD);
  try {
    fill();
  } catch (const std::exception&) {
  }
  for (const char* option : {"--output", "--transcript"}) {
    RunResult r = run_program({bin_path("edhost"), "run", "field.txt", "3", "--data-dir",
                               fixture_path("shared") + "/", option, mount_point + "/out.txt"},
                              dir);
    EXPECT_EQ(r.status, 4) << option << ": " << r.err;
    EXPECT_NE(r.err.find("No space left on device"), std::string::npos) << option << ": " << r.err;
    EXPECT_NE(read_file(dir + "/field.txt").find("TABLE PEOPLE1"), std::string::npos) << option;
    write_file(dir + "/field.txt", TAB_FIELD);
  }
}

// A --tables file of any kind onto a full disk: said, a status of its own
// (5), the field saved, and nothing left on the disk.
TEST_F(SmallFileSystem, TablesOntoAFullDiskAreToldWithAStatusOfTheirOwn) {
  write_file(dir + "/field.txt", TAB_FIELD);
  try {
    fill();
  } catch (const std::exception&) {
  }
  for (const char* kind : {"csv", "json", "xlsx", "html"}) {
    const std::string tables = mount_point + "/t." + kind;
    RunResult r = run_program({bin_path("edhost"), "run", "field.txt", "3", "--data-dir",
                               fixture_path("shared") + "/", "--tables", tables},
                              dir);
    EXPECT_EQ(r.status, 5) << kind << ": " << r.err;
    EXPECT_NE(r.err.find("edhost: the tables are lost: cannot save " + tables +
                         ": No space left on device"),
              std::string::npos)
        << kind << ": " << r.err;
    EXPECT_NE(read_file(dir + "/field.txt").find("TABLE PEOPLE1"), std::string::npos) << kind;
    EXPECT_EQ(files_in(mount_point), std::vector<std::string>{"filler"}) << kind;
    write_file(dir + "/field.txt", TAB_FIELD);
  }
}

// Another program's file onto a full disk: the message names the disk, not
// the source; an export onto it as well.
TEST_F(SmallFileSystem, AForeignImportAndAnExportOntoAFullDiskNameTheCause) {
  std::string csv = "A,B\n";
  for (int k = 0; k < 40000; ++k) csv += std::to_string(k) + ",text" + std::to_string(k) + "\n";
  write_file(dir + "/in.csv", csv);
  ASSERT_EQ(tmk({"import", dir + "/in.csv", dir + "/D.TMK"}).status, 0);
  for (const char* kind : {"sav", "dta"}) {
    const std::string source = dir + "/source." + kind;
    ASSERT_EQ(tmk({"export", dir + "/D.TMK", "--to", source}).status, 0) << kind;
    RunResult r = tmk({"import", source, mount_point + "/D.TMK"});
    EXPECT_EQ(r.status, 1) << kind << ": " << r.err;
    EXPECT_NE(r.err.find("cannot write " + mount_point + "/D.TMK: No space left on device"),
              std::string::npos)
        << kind << ": " << r.err;
    EXPECT_EQ(r.err.find("damaged"), std::string::npos) << kind << ": " << r.err;
    EXPECT_TRUE(files_in(mount_point).empty()) << kind;
    r = tmk({"export", dir + "/D.TMK", "--to", mount_point + "/out." + kind});
    EXPECT_NE(r.status, 0) << kind;
    EXPECT_NE(r.err.find("No space left on device"), std::string::npos) << kind << ": " << r.err;
    EXPECT_TRUE(files_in(mount_point).empty()) << kind;
  }
}

// ---- Results that were not written -------------------------------------------------

// Each lost result line is told on standard error, the run ends with status
// 4, and the field is saved all the same.
TEST(LostResults, AreToldWithAStatusOfTheirOwn) {
  struct Case {
    const char* what;
    std::string options;
    std::string message;
  } cases[] = {
      {"the output file", "--output /dev/full",
       "result lines could not be written to /dev/full: No space left on device"},
      {"the screen on standard output", "> /dev/full",
       "cannot write the screen to standard output: No space left on device"},
      {"the results on standard output", "--output - > /dev/full",
       "cannot write the results to standard output: No space left on device"},
  };
  for (const Case& c : cases) {
    const std::string dir = make_temp_dir();
    write_file(dir + "/field.txt", TAB_FIELD);
    RunResult r = shell("exec '" + bin_path("edhost") + "' run field.txt 3 --data-dir '" +
                            fixture_path("shared") + "/' " + c.options,
                        dir);
    EXPECT_EQ(r.status, 4) << c.what << ": " << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.what << ": " << r.err;
    EXPECT_NE(read_file(dir + "/field.txt").find("TABLE PEOPLE1"), std::string::npos) << c.what;
  }
}

// A device like /dev/full or /dev/null: as root one of the test's own (a
// run that replaced it must not replace the machine's), else the machine's
// (which a user cannot replace).
std::string device_like(const std::string& dir, const char* name, unsigned minor) {
  const std::string own = dir + "/" + name;
  if (::mknod(own.c_str(), S_IFCHR | 0666, ::makedev(1, minor)) == 0) return own;
  return std::string("/dev/") + name;
}

// A --tables file that is a device or a FIFO (or a link to one) is written
// into, never replaced by a file of its own; when it refuses the tables, the
// run says why and ends with status 5, the field saved.  A lost result line
// (status 4) comes first.
TEST(LostResults, TablesThatADeviceRefusesAreToldWithAStatusOfTheirOwn) {
  const std::string dir = make_temp_dir();
  const std::string full = device_like(dir, "full", 7), null = device_like(dir, "null", 3);
  std::filesystem::create_symlink(full, dir + "/full.csv");
  std::filesystem::create_symlink(null, dir + "/null.html");     // takes everything
  ASSERT_EQ(::mkfifo((dir + "/unread.json").c_str(), 0600), 0);  // no one reads it
  std::vector<std::pair<std::string, std::string>> cases = {
      {"full.csv", "cannot save full.csv: No space left on device"},
      {"unread.json", "cannot save unread.json: No such device or address"},
  };
  if (full != "/dev/full") {
    std::filesystem::create_hard_link(full, dir + "/full.xlsx");
    cases.emplace_back("full.xlsx", "cannot save full.xlsx: No space left on device");
  }
  for (const auto& [tables, message] : cases) {
    write_file(dir + "/field.txt", TAB_FIELD);
    RunResult r = run_program({bin_path("edhost"), "run", "field.txt", "3", "--data-dir",
                               fixture_path("shared") + "/", "--tables", tables},
                              dir);
    EXPECT_EQ(r.status, 5) << tables << ": " << r.err;
    EXPECT_NE(r.err.find("edhost: the tables are lost: " + message), std::string::npos)
        << tables << ": " << r.err;
    EXPECT_NE(read_file(dir + "/field.txt").find("TABLE PEOPLE1"), std::string::npos) << tables;
  }
  RunResult r = run_program({bin_path("edhost"), "run", "field.txt", "3", "--data-dir",
                             fixture_path("shared") + "/", "--tables", "null.html"},
                            dir);
  EXPECT_EQ(r.status, 0) << r.err;
  r = run_program({bin_path("edhost"), "run", "field.txt", "3", "--data-dir",
                   fixture_path("shared") + "/", "--tables", "full.csv", "--output", null},
                  dir);
  EXPECT_EQ(r.status, 5) << r.err;
  r = run_program({bin_path("edhost"), "run", "field.txt", "3", "--data-dir",
                   fixture_path("shared") + "/", "--tables", "full.csv", "--output", full},
                  dir);
  EXPECT_EQ(r.status, 4) << r.err;
  for (const std::string& device : {full, null})
    EXPECT_TRUE(std::filesystem::is_character_file(device)) << device;
  if (full != "/dev/full") {
    EXPECT_TRUE(std::filesystem::is_character_file(dir + "/full.xlsx"));
  }
  EXPECT_TRUE(std::filesystem::is_fifo(dir + "/unread.json"));
}

// A run whose standard output is a pipe that no one reads any more (the
// reader closed it before the screen came, SIGPIPE at its default action):
// the field is saved, the lost screen told, status 4, no arena left.
TEST(LostResults, AClosedPipeLosesNothingButTheScreen) {
  const std::string dir = make_temp_dir();
  std::filesystem::create_directory(dir + "/tmp");
  write_file(dir + "/field.txt", TAB_FIELD);
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  ::close(ends[0]);
  const std::string err = dir + "/err.txt";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::signal(SIGPIPE, SIG_DFL);
    ::dup2(ends[1], STDOUT_FILENO);
    const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(e, STDERR_FILENO);
    ::setenv("TMPDIR", (dir + "/tmp").c_str(), 1);
    if (::chdir(dir.c_str()) != 0) ::_exit(126);
    const std::string edhost = bin_path("edhost"), data = fixture_path("shared") + "/";
    ::execl(edhost.c_str(), edhost.c_str(), "run", "field.txt", "3", "--data-dir", data.c_str(),
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(ends[1]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 4) << status << ": " << read_file(err);
  EXPECT_NE(read_file(err).find("cannot write the screen to standard output: Broken pipe"),
            std::string::npos)
      << read_file(err);
  EXPECT_NE(read_file(dir + "/field.txt").find("TABLE PEOPLE1"), std::string::npos);
  EXPECT_TRUE(files_in(dir + "/tmp").empty());
}

// ---- Interrupted tools ---------------------------------------------------------------

pid_t start(const std::vector<std::string>& argv) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  return pid;
}

// Waits (at most a minute) until the directory holds a file whose name
// begins with prefix.
bool appears(const std::string& dir, const std::string& prefix) {
  for (int k = 0; k < 60000; ++k) {
    for (const std::string& name : files_in(dir))
      if (name.rfind(prefix, 0) == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

// How an import ended by a signal sent once its scratch file is there.
enum class Ended { by_signal, done_first, no_start };

// An import of a CSV of rows records on one thread (the slowest), sent
// signal_number as soon as its scratch file appears; status gets how it ended.
Ended import_signalled(const std::string& dir, int rows, int signal_number, int* status) {
  std::string csv = "A,B,C\n";
  for (int k = 0; k < rows; ++k) csv += std::to_string(k) + ",some text,2.5\n";
  write_file(dir + "/in.csv", csv);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setenv("TABSTAT_THREADS", "1", 1);
    const std::string tmk = bin_path("tmk"), in = dir + "/in.csv", out = dir + "/D.TMK";
    ::execl(tmk.c_str(), tmk.c_str(), "import", in.c_str(), out.c_str(),
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // the sign that it works: its scratch file (at most a minute's wait)
  for (int k = 0; k < 60000; ++k) {
    if (::waitpid(pid, status, WNOHANG) == pid) return Ended::done_first;
    for (const std::string& name : files_in(dir))
      if (name.rfind(".tmk-import-", 0) == 0) {
        ::kill(pid, signal_number);
        ::waitpid(pid, status, 0);
        return WIFEXITED(*status) ? Ended::done_first : Ended::by_signal;
      }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, status, 0);
  return Ended::no_start;
}

// The signal must land while the import works: an import done before it is
// tried again with four times the records (a few times at most), and the
// test fails if none is caught in its work.
TEST(Interrupted, AnImportEndedBySigtermLeavesNoFile) {
  for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
    Ended ended = Ended::done_first;
    int status = 0;
    for (int rows = 600000, tries = 0; ended == Ended::done_first && tries < 4; rows *= 4, ++tries) {
      const std::string dir = make_temp_dir();
      ended = import_signalled(dir, rows, signal_number, &status);
      if (ended == Ended::by_signal) {
        EXPECT_EQ(WTERMSIG(status), signal_number) << status;
        EXPECT_EQ(files_in(dir), std::vector<std::string>{"in.csv"}) << signal_number;
      }
      std::filesystem::remove_all(dir);
    }
    EXPECT_EQ(ended, Ended::by_signal) << "signal " << signal_number << ", status " << status;
  }
}

// A CSV long enough for an import or an export to be caught in its work.
void write_long_csv(const std::string& path) {
  std::string csv = "A,B,C\n";
  for (int k = 0; k < 600000; ++k) csv += std::to_string(k) + ",some text,2.5\n";
  write_file(path, csv);
}

// The names in the folder that begin with prefix.
std::vector<std::string> named(const std::string& dir, const std::string& prefix) {
  std::vector<std::string> out;
  for (const std::string& name : files_in(dir))
    if (name.rfind(prefix, 0) == 0) out.push_back(name);
  return out;
}

// Waits (at most a minute) until a file whose name begins with prefix and
// is not among before appears.
bool appears_anew(const std::string& dir, const std::string& prefix,
                  const std::vector<std::string>& before) {
  for (int k = 0; k < 60000; ++k) {
    for (const std::string& name : named(dir, prefix))
      if (std::find(before.begin(), before.end(), name) == before.end()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

// The scratch files of an import killed (kill -9 runs no handler) are
// removed by the next import into the folder, and said; never those of an
// import that is alive, which holds the folder's lock.
TEST(Interrupted, AKilledImportsScratchFilesGoWithTheNextImport) {
  const std::string dir = make_temp_dir();
  write_long_csv(dir + "/in.csv");
  write_file(dir + "/small.csv", "A\n1\n");
  const std::string scratch = ".tmk-import-";
  for (int k = 0; k < 3; ++k) {  // each import removes what the one before left
    const std::vector<std::string> before = named(dir, scratch);
    const pid_t pid = start({bin_path("tmk"), "import", dir + "/in.csv", dir + "/D.TMK"});
    ASSERT_TRUE(appears_anew(dir, scratch, before));
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  const std::vector<std::string> left = named(dir, scratch);
  ASSERT_FALSE(left.empty());
  for (const std::string& name : left) EXPECT_EQ(name.substr(0, 18), left[0].substr(0, 18));
  // while a writer is alive (it holds the folder's lock shared, as this
  // test does now), another cannot tell the dead from the living
  const int folder = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_EQ(::flock(folder, LOCK_SH), 0);
  RunResult r = tmk({"import", dir + "/small.csv", dir + "/S.TMK"});
  ASSERT_EQ(r.status, 0) << r.err;
  for (const std::string& name : left) EXPECT_TRUE(std::filesystem::exists(dir + "/" + name));
  ::close(folder);
  r = tmk({"import", dir + "/small.csv", dir + "/S.TMK"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("tmk import: note: removed " + std::to_string(left.size()) +
                       " scratch file"),
            std::string::npos)
      << r.err;
  EXPECT_TRUE(named(dir, scratch).empty());
  // an import alive beside another keeps its scratch file and lands
  const pid_t live = start({bin_path("tmk"), "import", dir + "/in.csv", dir + "/LIVE.TMK"});
  ASSERT_TRUE(appears_anew(dir, scratch, {}));
  RunResult beside = tmk({"import", dir + "/small.csv", dir + "/S.TMK"});
  EXPECT_EQ(beside.status, 0) << beside.err;
  EXPECT_EQ(beside.err, "");
  int status = 0;
  ::waitpid(live, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(files_in(dir), (std::vector<std::string>{"LIVE.TMK", "S.TMK", "in.csv", "small.csv"}));
  std::filesystem::remove_all(dir);
}

// The scratch files of an export to an SPSS, Stata or SAS file killed in its
// work (kill -9) are removed by the next export into the folder, and said.
TEST(Interrupted, AKilledExportsScratchFilesGoWithTheNextExport) {
  const std::string dir = make_temp_dir();
  write_long_csv(dir + "/in.csv");
  ASSERT_EQ(tmk({"import", dir + "/in.csv", dir + "/D.TMK"}).status, 0);
  const std::string scratch = ".tmk-export-";
  for (const char* to : {"out.sav", "out.dta", "out.xpt"}) {
    const pid_t pid = start({bin_path("tmk"), "export", dir + "/D.TMK", "--to", dir + "/" + to});
    ASSERT_TRUE(appears_anew(dir, scratch, named(dir, scratch))) << to;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  const std::vector<std::string> left = named(dir, scratch);
  ASSERT_FALSE(left.empty());
  RunResult r = tmk({"export", dir + "/D.TMK", "--to", dir + "/last.por"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("tmk export: note: removed " + std::to_string(left.size()) +
                       " scratch file"),
            std::string::npos)
      << r.err;
  EXPECT_TRUE(named(dir, scratch).empty());
  std::vector<std::string> kept = files_in(dir);
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(kept, (std::vector<std::string>{"D.TMK", "in.csv", "last.por"}));
  std::filesystem::remove_all(dir);
}

// An export to a new SQLite file ended by a signal leaves neither the file
// nor a journal (it is made as a scratch file, renamed when done).
TEST(Interrupted, AnExportToANewSqliteFileEndedBySigtermLeavesNothing) {
  const std::string dir = make_temp_dir();
  write_long_csv(dir + "/in.csv");
  ASSERT_EQ(tmk({"import", dir + "/in.csv", dir + "/D.TMK"}).status, 0);
  const pid_t pid = start({bin_path("tmk"), "export", dir + "/D.TMK", "--to",
                           "sqlite:" + dir + "/new.db", "--table", "t"});
  ASSERT_TRUE(appears(dir, ".tmk-export-"));
  ::kill(pid, SIGTERM);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (WIFSIGNALED(status)) {
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    EXPECT_EQ(files_in(dir), (std::vector<std::string>{"D.TMK", "in.csv"}));
  } else {  // done before the signal came: the file, and no journal
    EXPECT_EQ(files_in(dir), (std::vector<std::string>{"D.TMK", "in.csv", "new.db"}));
  }
  std::filesystem::remove_all(dir);
}

// edhost ended while its module runs: the module is ended too, the arena
// removed, the field left as it was.
// The arena and the --tables scratch file both live in TMPDIR.
TEST(Interrupted, EdhostEndedBySignalLeavesNoArena) {
  for (int signal_number : {SIGTERM, SIGHUP}) {
    const std::string dir = make_temp_dir();
    std::filesystem::create_directory(dir + "/tmp");
    std::filesystem::copy_file(bin_path("edhost"), dir + "/edhost");
    write_file(dir + "/slow", "#!/bin/sh\ntouch \"$0.started\"\nexec sleep 60\n");
    ::chmod((dir + "/slow").c_str(), 0755);
    write_file(dir + "/field.txt", " SLOW\n");
    const pid_t pid = start({"/bin/sh", "-c",
                             "cd '" + dir + "' && TMPDIR='" + dir +
                                 "/tmp' exec ./edhost run field.txt 1 --tables t.csv"});
    ASSERT_TRUE(appears(dir, "slow.started"));
    ASSERT_EQ(files_in(dir + "/tmp").size(), 2u);  // the arena, the tables' scratch file
    ::kill(pid, signal_number);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << status;
    EXPECT_TRUE(files_in(dir + "/tmp").empty());
    EXPECT_EQ(read_file(dir + "/field.txt"), " SLOW\n");
  }
}

// edhost ended while it writes a workbook of many tables: the workbook's
// scratch file goes with the arena and the tables' scratch file.  The module
// here hands over the same table 3000 times and ends.
TEST(Interrupted, EdhostEndedWhileItWritesAWorkbookLeavesNoScratchFile) {
  const std::string dir = make_temp_dir();
  std::filesystem::create_directory(dir + "/tmp");
  std::filesystem::copy_file(bin_path("edhost"), dir + "/edhost");
  std::filesystem::create_symlink(bin_path("tab"), dir + "/tab");
  write_file(dir + "/field.txt", TAB_FIELD);
  RunResult once = run_program({dir + "/edhost", "run", "field.txt", "3", "--data-dir",
                                fixture_path("shared") + "/", "--tables", "one.json"},
                               dir);
  ASSERT_EQ(once.status, 0) << once.err;
  const std::string json = read_file(dir + "/one.json");
  const std::string table = json.substr(json.find("\n{") + 1, json.find("}\n]") - json.find("\n{"));
  std::string tables;
  for (int k = 0; k < 3000; ++k) tables += table + "\n";
  write_file(dir + "/tables.jsonl", tables);
  write_file(dir + "/many", "#!/bin/sh\ncat \"${0%/many}/tables.jsonl\" >\"$TABSTAT_TABLES\"\n");
  ::chmod((dir + "/many").c_str(), 0755);
  write_file(dir + "/field.txt", " MANY\n");
  const pid_t pid = start({"/bin/sh", "-c",
                           "cd '" + dir + "' && TMPDIR='" + dir +
                               "/tmp' exec ./edhost run field.txt 1 --tables t.xlsx"});
  ASSERT_TRUE(appears(dir + "/tmp", "edhost-book-"));
  ::kill(pid, SIGTERM);
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  EXPECT_TRUE(files_in(dir + "/tmp").empty());
  EXPECT_FALSE(std::filesystem::exists(dir + "/t.xlsx"));
  EXPECT_EQ(read_file(dir + "/field.txt"), " MANY\n");
}

// ---- Bounded memory on hostile sizes ---------------------------------------------------

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define UNDER_A_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define UNDER_A_SANITIZER 1
#endif

// A program run with its address space limited to 64 MB: a file of 100 MB
// must be refused without reading it whole.  On two threads: each thread's
// stack and heap arena take megabytes of the space, so that on all cores
// whether one more thread fits (and what is left) would hang on the core
// count and the size of the program's libraries, not on what it reads.
RunResult limited(const std::string& command, const std::string& dir) {
  return shell("export TABSTAT_THREADS=2 && ulimit -v 65536 && exec " + command, dir);
}

TEST(HostileSizes, ALineOrCellBeyondTheLimitsIsRefusedInBoundedMemory) {
#ifdef UNDER_A_SANITIZER
  GTEST_SKIP() << "a sanitizer's shadow memory does not fit a limited address space";
#endif
  const std::string dir = make_temp_dir();
  const size_t huge = size_t{100} << 20;
  struct Case {
    const char* what;
    std::string (*csv)(size_t bytes);
    const char* message;
  } cases[] = {
      {"a header cell", [](size_t n) { return "A" + std::string(n, 'x') + "\n1\n"; },
       "bad CSV: line 1: a field is longer than 65536 bytes"},
      {"a quoted cell", [](size_t n) { return "A\n\"" + std::string(n, 'x') + "\"\n"; },
       "bad CSV: line 2: a field is longer than 65536 bytes"},
      {"a header of many names",
       [](size_t n) {
         std::string s;
         s.reserve(n + 4);
         while (s.size() < n) s += "ab,";
         return s + "c\n";
       },
       "bad CSV: line 1: a record has more than 32767 fields"},
      {"a record of long cells",
       [](size_t n) {
         std::string cell(60000, 'y'), s = "A";
         for (int k = 1; k < 2000; ++k) s += ",A" + std::to_string(k);
         s += "\n" + cell;
         while (s.size() < n) s += "," + cell;
         return s + "\n";
       },
       "bad CSV: line 2: a record is longer than 16777216 bytes"},
  };
  for (const Case& c : cases) {
    write_file(dir + "/in.csv", c.csv(huge));
    RunResult r = limited("'" + bin_path("tmk") + "' import in.csv D.TMK", dir);
    EXPECT_EQ(r.status, 1) << c.what << ": " << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.what << ": " << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir + "/D.TMK")) << c.what;
  }
  std::filesystem::remove(dir + "/in.csv");
  write_file(dir + "/field.txt", " TAB\n " + std::string(huge, 'x') + "\n");
  RunResult r = limited("'" + bin_path("edhost") + "' run field.txt 1", dir);
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_NE(r.err.find("field.txt: line 2 is longer than the edit width (more than 1024 bytes)"),
            std::string::npos)
      << r.err;
  std::filesystem::remove_all(dir);  // 100 MB
}

// ---- Runs on one field follow each other ------------------------------------------

// Two runs of TAB on one field at once, again and again: the second waits
// for the first, so both tables are in the field.
TEST(OneField, TwoRunsAtOnceBothLand) {
  const std::string dir = make_temp_dir();
  const std::string field = " VARIABLES=SEX\n SEX=/M,/F\n TAB PEOPLE,END+2\n TAB PEOPLE,END+2\n";
  for (int trial = 0; trial < 5; ++trial) {
    write_file(dir + "/field.txt", field);
    std::vector<pid_t> runs;
    for (const char* line : {"3", "4"})
      runs.push_back(start({bin_path("edhost"), "run", dir + "/field.txt", line, "--data-dir",
                            fixture_path("shared") + "/", "--screen-off"}));
    for (pid_t pid : runs) {
      int status = -1;
      ::waitpid(pid, &status, 0);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    const std::string saved = read_file(dir + "/field.txt");
    EXPECT_NE(saved.find("TABLE PEOPLE1"), std::string::npos) << saved;
    EXPECT_NE(saved.find("TABLE PEOPLE1", saved.find("TABLE PEOPLE1") + 1), std::string::npos)
        << "trial " << trial << ": one table lost\n"
        << saved;
  }
}

// A run that finds the field held waits for it, saying so, and runs on the
// field as the first run saved it.
TEST(OneField, ARunWaitsForTheOneBeforeAndTakesItsField) {
  const std::string dir = make_temp_dir();
  std::filesystem::copy_file(bin_path("edhost"), dir + "/edhost");
  std::filesystem::create_symlink(bin_path("tab"), dir + "/tab");
  write_file(dir + "/slow",
             "#!/bin/sh\ntouch \"$0.started\"\nwhile [ ! -e \"$0.go\" ]; do sleep 0.01; done\n");
  ::chmod((dir + "/slow").c_str(), 0755);
  write_file(dir + "/field.txt", " SLOW\n VARIABLES=SEX SEX=/M,/F\n TAB PEOPLE,5\n");
  const pid_t first = start({dir + "/edhost", "run", dir + "/field.txt", "1"});
  ASSERT_TRUE(appears(dir, "slow.started"));
  const pid_t second =
      start({"/bin/sh", "-c",
             "exec '" + dir + "/edhost' run '" + dir + "/field.txt' 3 --screen-off --data-dir '" +
                 fixture_path("shared") + "/' 2>'" + dir + "/second.err'"});
  for (int k = 0; k < 60000 && read_file(dir + "/second.err").find("waiting") == std::string::npos;
       ++k)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_NE(
      read_file(dir + "/second.err").find(dir + "/field.txt is in use by another run; waiting"),
      std::string::npos)
      << read_file(dir + "/second.err");
  write_file(dir + "/slow.go", "");
  int status = -1;
  ::waitpid(first, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  ::waitpid(second, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_NE(read_file(dir + "/field.txt").find("TABLE PEOPLE1"), std::string::npos)
      << read_file(dir + "/field.txt");
}

// --wait bounds the wait: when the time is up, status 2 and FIELD as it was.
TEST(OneField, TheWaitIsBounded) {
  const std::string dir = make_temp_dir();
  write_file(dir + "/field.txt", TAB_FIELD);
  const int held = ::open((dir + "/field.txt").c_str(), O_RDONLY);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);  // as a run holds it
  for (const char* seconds : {"0", "1"}) {
    RunResult r = run_program({bin_path("edhost"), "run", "field.txt", "3", "--data-dir",
                               fixture_path("shared") + "/", "--wait", seconds},
                              dir);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find("field.txt is in use by another run; waited " + std::string(seconds) +
                         " s for it"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("waiting") != std::string::npos, std::string(seconds) == "1") << r.err;
    EXPECT_EQ(read_file(dir + "/field.txt"), TAB_FIELD);
  }
  ::close(held);
}

// ---- Replaced files keep their mode and owner ------------------------------------

mode_t mode_of(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mode & 07777;
}

TEST(Replaced, AFileKeepsItsModeAndOwner) {
  const std::string dir = make_temp_dir();
  write_file(dir + "/in.csv", "A\n1\n");
  const auto own = [](const std::string& path) {
    ::chmod(path.c_str(), 0600);
    if (::geteuid() == 0) {
      EXPECT_EQ(::chown(path.c_str(), 1234, 1234), 0);
    }
  };
  const auto expect_kept = [](const std::string& path, const char* what) {
    EXPECT_EQ(mode_of(path), 0600u) << what;
    struct stat st {};
    ::stat(path.c_str(), &st);
    if (::geteuid() == 0) {
      EXPECT_EQ(st.st_uid, 1234u) << what;
    }
  };
  ASSERT_EQ(tmk({"import", dir + "/in.csv", dir + "/D.TMK"}).status, 0);
  own(dir + "/D.TMK");
  ASSERT_EQ(tmk({"import", dir + "/in.csv", dir + "/D.TMK"}).status, 0);
  expect_kept(dir + "/D.TMK", "a data file imported again");

  ASSERT_EQ(tmk({"export", dir + "/D.TMK", "--to", dir + "/out.dta"}).status, 0);
  own(dir + "/out.dta");
  ASSERT_EQ(tmk({"export", dir + "/D.TMK", "--to", dir + "/out.dta"}).status, 0);
  expect_kept(dir + "/out.dta", "an export written again");

  write_file(dir + "/field.txt", " TAB\n");
  own(dir + "/field.txt");
  RunResult r = run_program({bin_path("edhost"), "run", "field.txt", "1"}, dir);
  ASSERT_EQ(r.status, 3) << r.err;  // the usage report; the field is saved
  expect_kept(dir + "/field.txt", "a field saved");
}

}  // namespace
