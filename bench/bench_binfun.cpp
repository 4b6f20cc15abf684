// bench_binfun.cpp - what one BIN call costs the host: the whole process of binfun
// (start, map the arena, compute, end), against a program that does nothing.
//
//   build/bench/bench_binfun [RUNS [BINFUN]]   (1000 runs by default; BINFUN is
//                                              another binfun program to time)
//
// Each run spawns the program and waits for it, as the host does per call.
// Timed: /bin/true, binfun on BIN.f(10,0.5,3), on BIN.F(2000,0.5,1000)
// (the underflow region, summed outward from the mode) and on
// BIN.G(1e6,0.3,0.999) (found by walking from the mode); then the calls that
// were or are the slowest: those at huge N, near the mode and in the far tails.
// A call is run RUNS times, or for as many runs as fit into 3 seconds (at
// least one).  The module's own time is the time per run less /bin/true's.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "hostsim/hostsim.h"
#include "protocol/arena.h"

extern char** environ;

namespace {

std::string own_dir() {
  char buffer[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  std::string path(buffer, n > 0 ? static_cast<size_t>(n) : 0);
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

// Microseconds per spawned-and-waited run of argv.
double us_per_run(const std::vector<std::string>& argv, int runs) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  auto start = std::chrono::steady_clock::now();
  int done = 0;
  for (; done < runs; ++done) {
    if (done > 0 && std::chrono::steady_clock::now() - start > std::chrono::seconds(3)) break;
    pid_t pid = 0;
    if (posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) {
      std::fprintf(stderr, "bench_binfun: cannot start %s\n", args[0]);
      return -1;
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
  }
  std::chrono::duration<double, std::micro> took = std::chrono::steady_clock::now() - start;
  return took.count() / done;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = argc > 1 ? std::atoi(argv[1]) : 1000;
  if (runs <= 0) runs = 1000;
  std::string binfun = argc > 2 ? argv[2] : own_dir() + "/../bin/binfun";
  if (::access(binfun.c_str(), X_OK) != 0) {
    std::fprintf(stderr, "bench_binfun: no %s\n", binfun.c_str());
    return 2;
  }
  std::string arena_path = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") +
                           "/bench-binfun-" + std::to_string(::getpid());
  if (!arena_create_file(arena_path.c_str(), hostsim_param_arena_bytes(3) * 32)) {
    std::perror("bench_binfun: arena");
    return 2;
  }
  ::setenv(ARENA_ENV, arena_path.c_str(), 1);

  struct Call {
    const char* label;
    std::vector<double> args;
    const char* name;
  };
  const Call calls[] = {
      {"binfun BIN.f(10,0.5,3)", {10, 0.5, 3}, "f"},
      {"binfun BIN.F(2000,0.5,1000)", {2000, 0.5, 1000}, "F"},
      {"binfun BIN.G(1e6,0.3,0.999)", {1e6, 0.3, 0.999}, "G"},
      {"BIN.G(1e15,0.5,0.5)", {1e15, 0.5, 0.5}, "G"},
      {"BIN.G(9007199254740990,0.5,0.5)", {9007199254740990, 0.5, 0.5}, "G"},
      {"BIN.F(1e15,0.5,5e14)", {1e15, 0.5, 5e14}, "F"},
      {"BIN.F(1e12,0.5,499980000000)", {1e12, 0.5, 499980000000}, "F"},
      {"BIN.F(1e9,0.7,699420344)", {1e9, 0.7, 699420344}, "F"},
      {"BIN.f(1e15,0.5,5e14)", {1e15, 0.5, 5e14}, "f"},
      {"BIN.G(1e6,0.3,1e-10)", {1e6, 0.3, 1e-10}, "G"},
      {"BIN.G(1e19,1e-12,1e-300)", {1e19, 1e-12, 1e-300}, "G"},
      {"BIN.G(1e12,0.7,1-2^-53)", {1e12, 0.7, 1 - 0x1p-53}, "G"},
      {"BIN.G(2^53-2,0.99,0.025)", {9007199254740990, 0.99, 0.025}, "G"},
  };
  double floor = us_per_run({"/bin/true"}, runs);
  std::printf("%-34s %10.1f us per run (%d runs)\n", "/bin/true", floor, runs);
  for (const Call& c : calls) {
    ParamState state;
    uint32_t block = hostsim_param_block(c.args, 3, c.name, &state);
    double us = us_per_run({binfun, std::to_string(block)}, runs);
    std::printf("%-34s %10.1f us per run (%.2f x /bin/true, module %.1f us), result %.17g\n",
                c.label, us, us / floor, us - floor, hostsim_param_result(state));
  }
  arena_detach();
  ::unlink(arena_path.c_str());
  return 0;
}
