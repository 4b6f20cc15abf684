// fuzz_support.h - what the fuzz entries share.
//
// Each input gets a fresh in-memory host: an arena in ordinary memory with a
// host block built by hostsim_build, so the module library works on it just
// as under edhost.  Input bytes become edit lines (cut at newlines, written
// into the field as they are, control column included), or a data file in a
// scratch directory made once per process; that directory also holds copies
// of the shared fixture files, so a TAB run has a data set of every kind.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "hostsim/hostsim.h"

// Work caps, so that huge counts in an input cost bounded time.
inline constexpr int FUZZ_MAX_LINES = 400;
inline constexpr long FUZZ_MAX_LOADS = 20000;

struct FuzzHost {
  std::vector<uint8_t> memory;
  HostState state;
  HostConfig config;
};

// The input cut into lines at '\n' (at most FUZZ_MAX_LINES lines, each cut to
// 255 bytes); a final '\n' makes no line of its own.
std::vector<std::string> fuzz_lines(const uint8_t* data, size_t size);
// A host configuration on those lines: width the longest line (101 to 255),
// data and matrix files from the scratch directory, run_mode 0, no keys.
HostConfig fuzz_config(const std::vector<std::string>& lines, int command_line);
// Builds the host in fresh memory and attaches it; the lines go into the edit
// field byte for byte (NUL and tab included).  false when it cannot be built.
bool fuzz_host_build(FuzzHost* host, const HostConfig& config,
                     const std::vector<std::string>& raw_lines);
// Builds as above, then runs start_module on the host block.
bool fuzz_host_start(FuzzHost* host, const HostConfig& config,
                     const std::vector<std::string>& raw_lines);
std::string fuzz_address(const FuzzHost& host);

// The scratch directory (with a trailing '/'), created on first use.
const std::string& fuzz_scratch_dir();
// Writes bytes to a file of that name in the scratch directory.
bool fuzz_write_scratch(const std::string& name, const uint8_t* data, size_t size);
