// edhost_bin.h - `edhost bin NAME [ARG ...] [--count N]`: the calculator's call of binfun.
#pragma once
#include <string>
#include <vector>

#include "edhost/edhost.h"

// argv[0] is "bin"; returns the exit status for edhost.
int edhost_bin(int argc, char** argv);

// One start of binfun with a param block of the arguments (count: the block's
// argument count) in a temporary arena: what it left in the block.
struct BinOutcome {
  ModuleOutcome outcome;
  int error_flag = 0;  // -1: binfun refused the call or gave help (text)
  double result = 0;
  std::string text;
};
// A failure (EDHOST_BAD_INPUT) when binfun could not be started.
ToolResult edhost_bin_call(const std::string& name, const std::vector<double>& args, int count,
                           BinOutcome* out);

// Whether binfun knows the name after "BIN.": f, F, G, or a help request.
bool edhost_bin_name_known(const std::string& name);
// What the calculator offers, said after a name that binfun does not know.
inline constexpr const char* BIN_FUNCTIONS_TEXT =
    "the BIN functions are BIN.f(N,P,x), the probability of x; BIN.F(N,P,x), the "
    "distribution function; BIN.G(N,P,p), the inverse distribution function; BIN.? the help "
    "(names as written, case included)";
