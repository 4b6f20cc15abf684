// run_program.cpp - runs the real programs for end-to-end tests, and small file helpers.
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/test_support.h"

namespace {

// Reads both pipes until both are closed, so a child that fills one of them
// never blocks while we wait on the other.
void drain(int out_fd, int err_fd, RunResult* result) {
  pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  std::string* sinks[2] = {&result->out, &result->err};
  int open_count = 2;
  char buffer[65536];
  while (open_count > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      // poll ignores a negative descriptor and reports no events for it, so a closed pipe is
      // passed over while the other is still read. A hang-up also counts as an event: the read
      // then returns what is left, and finally 0.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
}

// Runs in the forked child and leaves only through execv or _exit. A plain exit would run the
// parent's exit handlers and static destructors in the child. Status 127 follows the shell's
// convention for a command that cannot be run.
[[noreturn]] void exec_child(const std::vector<std::string>& argv, const std::string& cwd,
                             int out_fd, int err_fd) {
  int null_fd = ::open("/dev/null", O_RDONLY);
  if (null_fd >= 0) ::dup2(null_fd, 0);
  ::dup2(out_fd, 1);
  ::dup2(err_fd, 2);
  // Comes after the dup2 calls, so that the message lands in the caller's result.err. A relative
  // argv[0] is therefore looked up from cwd, and execv does not search PATH.
  if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) {
    std::fprintf(stderr, "run_program: cannot enter %s: %s\n", cwd.c_str(), std::strerror(errno));
    ::_exit(127);
  }
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  ::execv(args[0], args.data());
  std::fprintf(stderr, "run_program: cannot run %s: %s\n", args[0], std::strerror(errno));
  ::_exit(127);
}

}  // namespace

RunResult run_program(const std::vector<std::string>& argv, const std::string& cwd) {
  RunResult result;
  if (argv.empty()) return result;
  int out_pipe[2], err_pipe[2];
  // With O_CLOEXEC the program keeps only the copies dup2 made as 1 and 2, so both pipes reach
  // their end once it, and whatever inherited those from it, is gone.
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) return result;
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) {
    ::close(out_pipe[0]);
    ::close(out_pipe[1]);
    return result;
  }
  // Empties the stdio buffers, so that the child does not start with a copy of output still
  // waiting to be written.
  std::fflush(nullptr);
  pid_t pid = ::fork();
  if (pid == 0) exec_child(argv, cwd, out_pipe[1], err_pipe[1]);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  if (pid < 0) {
    ::close(out_pipe[0]);
    ::close(err_pipe[0]);
    return result;
  }
  // The parent's write ends must be closed by now, or the reads would never see the end. Draining
  // comes before waitpid because a child blocked on a full pipe would never exit.
  drain(out_pipe[0], err_pipe[0], &result);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A signal is reported as the shell does it: a child killed by SIGKILL (9) gives 137.
  if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
  else if (WIFSIGNALED(status)) result.status = 128 + WTERMSIG(status);
  return result;
}

std::string bin_path(const std::string& program) { return std::string(BIN_DIR) + "/" + program; }
std::string fixture_path(const std::string& name) { return std::string(FIXTURES_DIR) + "/" + name; }
std::string example_path(const std::string& name) { return std::string(EXAMPLES_DIR) + "/" + name; }

// Only where CI is exactly "true" does a missing peer fail the test; elsewhere the caller just
// gets false and can decide what to do.
bool peer_found(const std::string& what, bool found) {
  const char* ci = std::getenv("CI");
  if (!found && ci != nullptr && std::string_view(ci) == "true")
    ADD_FAILURE() << what << " is missing; CI's set-up (scripts/setup-deps tests) installs it";
  return found;
}

// A probe that cannot be run ends with 127, so it counts as missing, like one that runs and fails.
bool peer_present(const std::string& what, const std::vector<std::string>& probe) {
  return peer_found(what, run_program(probe).status == 0);
}

namespace {
// The directories this test process made, removed when it ends (a process runs
// one test); TABSTAT_KEEP_TEST_DIRS=1 keeps them for a look after a failure.
// A child that a death test forks ends through exit() too: only the process
// that made the directories removes them.
struct TempDirs {
  std::vector<std::string> paths;
  // Taken when temp_dirs() is first called, which is when the first directory is made.
  pid_t owner = ::getpid();
  ~TempDirs() {
    const char* keep = std::getenv("TABSTAT_KEEP_TEST_DIRS");
    // Just the first character is looked at: "1" or "yes" keeps the directories, an empty value or
    // "0" does not.
    if (::getpid() != owner || (keep != nullptr && *keep != '\0' && *keep != '0')) return;
    for (const std::string& path : paths) {
      // The overload with an error code reports a failed removal there instead of throwing, which
      // inside a destructor would end the process.
      std::error_code ignored;
      std::filesystem::remove_all(path, ignored);
    }
  }
};

TempDirs& temp_dirs() {
  static TempDirs dirs;
  return dirs;
}
}  // namespace

std::string make_temp_dir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") +
                        "/tabstat-test-XXXXXX";
  // mkdtemp replaces the six X's in place, so it needs a writable, null-terminated copy.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (::mkdtemp(buffer.data()) == nullptr)
    throw std::runtime_error("cannot make a temporary directory under " + pattern);
  temp_dirs().paths.emplace_back(buffer.data());
  return buffer.data();
}

std::vector<std::string> files_in(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    names.push_back(e.path().filename().string());
  // Directory iteration has no fixed order; sorting lets tests compare the list directly.
  std::sort(names.begin(), names.end());
  return names;
}

// A file that cannot be opened gives "", the same as an empty one.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_file(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::vector<CsvRecord> parse(const std::string& text) {
  std::vector<CsvRecord> records;
  // A parse error marks the test as failed but does not stop it; the caller still gets whatever
  // records holds.
  EXPECT_EQ(csv_parse(text, &records), "");
  return records;
}

// The whole text must be a number: "1.5" passes, while "1.5x", " 1" and "+1" do not. *out may be
// changed even when the result is false, as with "1.5x", which stores 1.5.
bool as_number(const std::string& s, double* out) {
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), *out);
  return !s.empty() && ec == std::errc() && end == s.data() + s.size();
}

// Runs each case against the same data set U, which args_of must have the import create in dir. An
// expected failure must give its reason on stderr and leave no file; a success must show the text
// in what export and info print together.
void expect_import_cases(const std::vector<ImportCase>& cases, const std::string& dir,
                         const std::function<RunResult(std::vector<std::string>)>& run,
                         const std::function<std::vector<std::string>(const ImportCase&)>& args_of) {
  const std::string made = dir + "/U.TMK";
  for (const ImportCase& c : cases) {
    RunResult r = run(args_of(c));
    const std::string shown = ::testing::PrintToString(c.options);
    EXPECT_EQ(r.status, c.status) << shown << "\n" << r.err;
    if (c.status != 0) {
      EXPECT_NE(r.err.find(c.said), std::string::npos) << shown << "\n" << r.err;
      EXPECT_FALSE(std::filesystem::exists(made)) << shown;
      continue;
    }
    const std::string out = run({"export", "U"}).out + run({"info", "U"}).out;
    EXPECT_NE(out.find(c.said), std::string::npos) << shown << "\n" << out;
    // Removed so that the next case starts without the file, which the check for a failed import
    // relies on. If that does not work, ASSERT_EQ returns from the function and the remaining
    // cases are not run.
    ASSERT_EQ(::unlink(made.c_str()), 0) << shown;
  }
}
