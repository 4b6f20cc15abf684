// edhost_bin.cpp - `edhost bin NAME [ARG ...] [--count N]`: the calculator's call of binfun.
//
// Builds the param block in a temporary arena file with the arguments as
// doubles (--count gives the block another argument count than the number of
// arguments), starts binfun from the directory that holds edhost, and prints
// what the calculator would show: the result (a whole number in full, any
// other with 17 significant digits), or, when binfun set the error flag, the
// text it left (nothing when it left none).  The exit status is binfun's.
#include "edhost/edhost_bin.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cmath>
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

int usage_error(const std::string& message) {
  std::fprintf(stderr, "edhost bin: %s\nusage: edhost bin NAME [ARG ...] [--count N]\n",
               message.c_str());
  return EDHOST_BAD_INPUT;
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


// Whole numbers below 10^17 in full (every digit of them is exact), every
// other value with 17 significant digits, which read back as the same
// double; a zero of either sign as 0.
void print_value(double value) {
  if (value == 0) value = 0;  // no -0
  if (value == std::trunc(value) && std::fabs(value) < 1e17)
    std::printf("%.0f\n", value);
  else
    std::printf("%.17g\n", value);
}

// BIN.f(10,0.5,3) as the calculator line would show the call.
std::string call_text(const BinRequest& request) {
  std::string text = "BIN." + request.name + "(";
  for (size_t i = 0; i < request.args.size(); i++) {
    char number[32];
    std::snprintf(number, sizeof number, "%s%.15g", i ? "," : "", request.args[i]);
    text += number;
  }
  return text + ")";
}

}  // namespace

ToolResult edhost_bin_call(const std::string& name, const std::vector<double>& args, int count,
                           BinOutcome* out) {
  std::string program = edhost_program_dir() + "/binfun";
  if (::access(program.c_str(), X_OK) != 0)
    return tool_failure(EDHOST_BAD_INPUT, "no module program binfun in " + edhost_program_dir());
  EdhostArena arena;
  ToolResult done =
      arena.create(hostsim_param_arena_bytes(static_cast<int>(args.size())), "edhost-bin");
  if (done.status != 0) return done;
  ParamState state;
  if (hostsim_param_block(args, count, name, &state) == 0)
    return tool_failure(EDHOST_BAD_INPUT, "the param block does not fit into the arena");
  if ((done = edhost_run_module(program, arena.path, state.block, &out->outcome)).status != 0)
    return done;
  if (out->outcome.exited) {
    out->error_flag = hostsim_param_error_flag(state);
    out->result = hostsim_param_result(state);
    out->text = hostsim_param_text(state);
  }
  return {};
}

bool edhost_bin_name_known(const std::string& name) {
  if (name == "f" || name == "F" || name == "G") return true;
  return !name.empty() && (name[0] == '?' || name[0] == 'X' || name[0] == 'x');
}

int edhost_bin(int argc, char** argv) {
  BinRequest request;
  std::string problem = parse(argc, argv, &request);
  if (!problem.empty()) return usage_error(problem);
  int count = request.count_given ? request.count : static_cast<int>(request.args.size());
  if (request.args.size() > 1000) return usage_error("too many arguments");

  BinOutcome call;
  const ToolResult called = edhost_bin_call(request.name, request.args, count, &call);
  if (called.status != 0) return usage_error(called.message);
  const ModuleOutcome& outcome = call.outcome;
  if (!outcome.exited) {
    std::fprintf(stderr, "edhost bin: binfun was killed by signal %d\n", outcome.status - 128);
    return outcome.status;
  }
  if (outcome.status > 1) {
    // binfun refused the block itself and said why on standard error.
  } else if (call.error_flag == -1) {
    // A failure without a text (the power error, a result that is no finite
    // number) would otherwise end with nothing said at all.
    if (!call.text.empty()) std::printf("%s\n", call.text.c_str());
    else std::fprintf(stderr, "edhost bin: %s could not be computed\n", call_text(request).c_str());
    if (!edhost_bin_name_known(request.name))
      std::fprintf(stderr, "edhost bin: %s\n", BIN_FUNCTIONS_TEXT);
  } else {
    print_value(call.result);
  }
  std::fflush(stdout);
  return outcome.status;
}
