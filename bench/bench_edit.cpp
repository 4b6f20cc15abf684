// bench_edit.cpp - the interactive host on a pseudo-terminal of 80 x 25.
//
// usage: bench_edit [observations]   (default 10000000)
//
// 1. Activate to first table row: the demo field (examples/demo.field on the
//    example survey), F2 on its first TAB line, until the terminal has been
//    sent "TABLE PEOPLE1".
// 2. Keystroke to screen on a field of 10,000 lines: for every key of a mix
//    (cursor moves, pages, typing, line splits, undo, jumps to the ends), the
//    time from writing the key to the last byte of the terminal update it
//    causes.
// 3. A TAB run over a data file of that many observations: `edhost run` with
//    the screen on (the final screen to /dev/null), against the same command
//    activated in `edhost edit` (until the status row says it ended).
//
// Times are wall-clock; each run is repeated (three times, the long one seven),
// the median shown.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

std::string bin(const std::string& program) { return std::string(BIN_DIR) + "/" + program; }

void write_file(const std::string& path, const std::string& text) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr || std::fwrite(text.data(), 1, text.size(), f) != text.size()) {
    std::perror(path.c_str());
    std::exit(1);
  }
  std::fclose(f);
}

int run_quiet(const std::vector<std::string>& argv, const std::string& cwd) {
  pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(cwd.c_str()) != 0) ::_exit(127);
    int null_fd = ::open("/dev/null", O_RDWR);
    ::dup2(null_fd, 0);
    ::dup2(null_fd, 1);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

// A data file of n observations of one 1-byte variable A (1, 2, 3 in turn).
void make_data(const std::string& path, int32_t n) {
  std::vector<uint8_t> head(64 + 16, 0);
  auto put16 = [&](size_t at, int v) {
    head[at] = uint8_t(v);
    head[at + 1] = uint8_t(v >> 8);
  };
  auto put32 = [&](size_t at, int64_t v) {
    for (int k = 0; k < 4; ++k) head[at + k] = uint8_t(v >> (8 * k));
  };
  std::memcpy(head.data(), "TAMIK 61B DATA", 14);
  put16(16, 1);
  put16(18, 1);
  put16(20, 1);
  put32(22, n);
  put16(26, 8);
  put16(28, 8);
  put32(34, 64);
  put32(38, 64);
  put32(42, 64 + 16);
  put16(64, 0);
  put16(66, 1);
  std::memcpy(&head[68], "1A  A       ", 12);
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) {
    std::perror(path.c_str());
    std::exit(1);
  }
  std::fwrite(head.data(), 1, head.size(), f);
  std::vector<uint8_t> block(1 << 20);
  for (int32_t done = 0; done < n;) {
    int32_t count = std::min<int32_t>(static_cast<int32_t>(block.size()), n - done);
    for (int32_t k = 0; k < count; ++k) block[size_t(k)] = uint8_t(1 + (done + k) % 3);
    std::fwrite(block.data(), 1, size_t(count), f);
    done += count;
  }
  std::fclose(f);
}

// edhost edit on a pseudo-terminal.
struct Pty {
  pid_t pid = -1;
  int fd = -1;
  std::string seen;  // everything the terminal was sent

  void start(const std::vector<std::string>& argv, const std::string& cwd) {
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    pid = ::forkpty(&fd, nullptr, nullptr, &size);
    if (pid == 0) {
      if (::chdir(cwd.c_str()) != 0) ::_exit(127);
      ::setenv("TERM", "xterm-256color", 1);
      ::setenv("LANG", "C.UTF-8", 1);
      ::setenv("LC_ALL", "C.UTF-8", 1);
      std::vector<char*> args;
      for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      ::execv(args[0], args.data());
      ::_exit(127);
    }
  }
  // Reads what is there within timeout_ms; false when nothing came.
  bool read_some(int timeout_ms) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, timeout_ms) <= 0) return false;
    char buffer[65536];
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) return false;
    seen.append(buffer, size_t(n));
    return true;
  }
  // Waits until the terminal has been sent text after offset from; the time it came.
  Clock::time_point wait_for(const std::string& text, size_t from) {
    for (;;) {
      size_t start = from > text.size() ? from - text.size() : 0;
      if (seen.find(text, start) != std::string::npos) return Clock::now();
      if (!read_some(30000)) {
        std::fprintf(stderr, "bench_edit: the terminal never showed \"%s\"\n", text.c_str());
        std::exit(1);
      }
    }
  }
  void send(const std::string& keys) {
    if (::write(fd, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) std::exit(1);
  }
  // Sends a key; the time to the last byte of the update it causes (the
  // update ends when 20 ms pass without output).
  double key_latency(const std::string& key) {
    Clock::time_point t0 = Clock::now();
    send(key);
    Clock::time_point last = t0;
    if (!read_some(500)) return -1;  // a key that changed nothing on the screen
    last = Clock::now();
    while (read_some(20)) last = Clock::now();
    return seconds(t0, last);
  }
  void stop() {
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    ::close(fd);
  }
};

const std::string F2 = "\x1bOQ";
const std::string DOWN = "\x1bOB";
const std::string PAGE_DOWN = "\x1b[6~";
const std::string CTRL_Q = "\x11";

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void activate_to_first_row(const std::string& dir) {
  std::vector<double> times;
  for (int rep = 0; rep < 3; ++rep) {
    run_quiet({"/bin/cp", std::string(EXAMPLES_DIR) + "/demo.field", dir + "/demo.field"}, dir);
    Pty t;
    t.start({bin("edhost"), "edit", "demo.field", "--data-dir", dir}, dir);
    t.wait_for("INS", 0);
    for (int k = 0; k < 4; ++k) t.key_latency(DOWN);  // to the first TAB line
    size_t from = t.seen.size();
    Clock::time_point t0 = Clock::now();
    t.send(F2);
    times.push_back(seconds(t0, t.wait_for("TABLE PEOPLE1", from)));
    t.stop();
  }
  std::printf("activate to first table row (demo field): %.1f ms (median of 3)\n",
              1000 * median(times));
}

void keystroke_latency(const std::string& dir) {
  std::string text;
  for (int j = 1; j <= 10000; ++j) {
    char line[100];
    std::snprintf(line, sizeof line, " line %05d of a long field, with some text to shift", j);
    text += std::string(line) + "\n";
  }
  write_file(dir + "/long.field", text);
  Pty t;
  t.start({bin("edhost"), "edit", "long.field", "--lines", "20000"}, dir);
  t.wait_for("INS", 0);
  struct Mix {
    const char* what;
    std::string key;
    int count;
  };
  const Mix mix[] = {
      {"Down", DOWN, 300},         {"PgDn", PAGE_DOWN, 100},  {"typing", "x", 40},
      {"Enter", "\r", 50},         {"Backspace", "\x7f", 40}, {"Ctrl-Z undo", "\x1a", 50},
      {"Ctrl-B / Ctrl-T", "", 10},  // last line, first line in turn
  };
  std::printf("keystroke to screen, field of 10000 lines:\n");
  std::printf("  %-18s %6s %9s %9s\n", "key", "count", "median", "max");
  double worst = 0;
  for (const Mix& m : mix) {
    std::vector<double> v;
    for (int k = 0; k < m.count; ++k) {
      double s = t.key_latency(m.key.empty() ? (k % 2 != 0 ? "\x14" : "\x02") : m.key);
      if (s >= 0) v.push_back(s);
    }
    double mx = v.empty() ? 0 : *std::max_element(v.begin(), v.end());
    worst = std::max(worst, mx);
    std::printf("  %-18s %6zu %7.2f ms %7.2f ms\n", m.what, v.size(), 1000 * median(v), 1000 * mx);
  }
  std::printf("  slowest key: %.2f ms (one frame: 16 ms)\n", 1000 * worst);
  t.stop();
}

void long_run(const std::string& dir, int32_t n) {
  make_data(dir + "/BIG.TMK", n);
  const std::string field = " VARIABLES=A\n A=0,1,2,3\n TAB BIG,5\n";
  std::vector<double> run_times, edit_times;
  for (int rep = 0; rep < 7; ++rep) {  // the two in turn, so that both see the same load
    write_file(dir + "/big.field", field);
    Clock::time_point t0 = Clock::now();
    run_quiet({bin("edhost"), "run", "big.field", "3", "--data-dir", dir}, dir);
    run_times.push_back(seconds(t0, Clock::now()));

    write_file(dir + "/big.field", field);
    Pty t;
    t.start({bin("edhost"), "edit", "big.field", "--data-dir", dir}, dir);
    t.wait_for("INS", 0);
    for (int k = 0; k < 2; ++k) t.key_latency(DOWN);
    size_t from = t.seen.size();
    t0 = Clock::now();
    t.send(F2);
    edit_times.push_back(seconds(t0, t.wait_for("status 0", from)));
    t.stop();
  }
  double r = median(run_times), e = median(edit_times);
  std::printf("TAB over %d observations: edhost run %.3f s, edhost edit %.3f s, ratio %.2f\n", n, r,
              e, e / r);
}

}  // namespace

int main(int argc, char** argv) {
  int32_t n = argc > 1 ? static_cast<int32_t>(std::atol(argv[1])) : 10000000;
  char pattern[] = "/tmp/bench-edit-XXXXXX";
  std::string dir = ::mkdtemp(pattern);
  if (run_quiet({bin("tmk"), "import", std::string(EXAMPLES_DIR) + "/people.csv", "PEOPLE.TMK",
                 "--type", "SEX=S1", "--type", "REGION=S1", "--type", "AGE=1", "--type", "W=4"},
                dir) != 0) {
    std::fprintf(stderr, "bench_edit: tmk import failed\n");
    return 1;
  }
  activate_to_first_row(dir);
  keystroke_latency(dir);
  long_run(dir, n);
  run_quiet({"/bin/rm", "-rf", dir}, "/");
  return 0;
}
