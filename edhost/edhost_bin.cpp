// edhost_bin.cpp - `edhost bin NAME [ARG ...] [--count N]`: the calculator's call of binfun.
//
// Builds the param block in a temporary arena file with the arguments as
// doubles (--count gives the block another argument count than the number of
// arguments), starts binfun from the directory that holds edhost, and prints
// what the calculator would show: the result as the shortest text that reads
// back as the same double, or, when binfun set the error flag, the text it
// left (nothing when it left none).  The exit status is binfun's.
#include "edhost/edhost_bin.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "edhost/edhost.h"
#include "hostsim/hostsim.h"
#include "protocol/arena.h"
#include "text/text.h"

namespace {

constexpr int BAD_INPUT = 2;

int usage_error(const std::string& message) {
  std::fprintf(stderr, "edhost bin: %s\nusage: edhost bin NAME [ARG ...] [--count N]\n",
               message.c_str());
  return BAD_INPUT;
}

// Any form strtod reads (also inf, nan and hexadecimal): the module's own
// argument checks are what is played.
bool parse_double(const char* text, double* value) {
  char* end = nullptr;
  errno = 0;
  *value = std::strtod(text, &end);
  return end != text && *end == '\0';
}

// A whole 16-bit number, as strtol reads one (white space and a sign first).
bool parse_count(const char* text, int* value) {
  int64_t v = 0;
  if (!text_whole_integer(text, INT16_MIN, INT16_MAX, Lead::white_space, true, &v)) return false;
  *value = static_cast<int>(v);
  return true;
}

struct BinRequest {
  std::string name;
  std::vector<double> args;
  int count = 0;
  bool count_given = false;  // otherwise the number of arguments
};

std::string parse(int argc, char** argv, BinRequest* request) {
  if (argc < 2) return "the function name is missing";
  request->name = argv[1];
  request->args.reserve(8);  // data() is then never null, also with no arguments
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "--count") == 0) {
      request->count_given = true;
      if (i + 1 >= argc || !parse_count(argv[i + 1], &request->count))
        return "--count needs a whole number from -32768 to 32767";
      ++i;
      continue;
    }
    double v = 0;
    if (!parse_double(argv[i], &v)) return std::string("not a number: ") + argv[i];
    request->args.push_back(v);
  }
  return "";
}


void print_value(double value) {
  char text[64];
  auto [end, ec] = std::to_chars(text, text + sizeof text, value);
  *end = '\0';
  std::printf("%s\n", ec == std::errc() ? text : "?");
}

}  // namespace

int edhost_bin(int argc, char** argv) {
  BinRequest request;
  std::string problem = parse(argc, argv, &request);
  if (!problem.empty()) return usage_error(problem);
  int count = request.count_given ? request.count : static_cast<int>(request.args.size());
  if (request.args.size() > 1000) return usage_error("too many arguments");

  std::string program = edhost_program_dir() + "/binfun";
  if (::access(program.c_str(), X_OK) != 0)
    return usage_error("there is no module program " + program);

  EdhostArena arena;
  problem = arena.create(hostsim_param_arena_bytes(static_cast<int>(request.args.size())), "edhost-bin");
  if (!problem.empty()) return usage_error(problem);
  ParamState state;
  if (hostsim_param_block(request.args, count, request.name, &state) == 0)
    return usage_error("the param block does not fit into the arena");

  ModuleOutcome outcome;
  if (!edhost_run_module(program, arena.path, state.block, &outcome, &problem))
    return usage_error(problem);
  if (!outcome.exited) {
    std::fprintf(stderr, "edhost bin: binfun was killed by signal %d\n", outcome.status - 128);
    return outcome.status;
  }
  if (outcome.status > 1) {
    // binfun refused the block itself and said why on standard error.
  } else if (hostsim_param_error_flag(state) == -1) {
    std::string text = hostsim_param_text(state);
    if (!text.empty()) std::printf("%s\n", text.c_str());
  } else {
    print_value(hostsim_param_result(state));
  }
  std::fflush(stdout);
  return outcome.status;
}
