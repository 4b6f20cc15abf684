// test_support.h - what the tests share: an in-process host, running the real
// programs, and small file helpers.
#pragma once
#include <cctype>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "hostsim/hostsim.h"
#include "tmk/csv/csv.h"

// A host in this process: the arena is ordinary memory, built from the
// configuration; start() runs start_module with the host block's address, so
// the module library's globals then describe this host.
struct InProcessHost {
  std::vector<uint8_t> memory;
  HostState state;
  explicit InProcessHost(const HostConfig& config);  // builds and attaches
  void start();                                      // start_module(address)
  std::string address() const;                       // the block's address text
  // The readers attach this host's arena first, so several hosts may coexist.
  std::vector<std::string> edit_lines() const { return attach(), hostsim_edit_lines(state); }
  std::vector<std::string> screen_rows() const { return attach(), hostsim_screen_rows(state); }
  std::string transcript() const { return attach(), hostsim_transcript(state); }
  std::string host_message() const { return attach(), hostsim_host_message(state); }
  std::string active_data_name() const { return attach(), hostsim_active_data_name(state); }
  void attach() const;  // makes this host's memory the attached arena
};

// The name of a parameterised test case, so that ctest -R finds it: the
// letters and digits of text (each run of other characters one "_", at
// most 40 characters), then the case's index, which keeps it unique.
inline std::string param_test_name(const std::string& text, size_t index) {
  std::string name;
  for (char ch : text) {
    if (name.size() >= 40) break;
    if (std::isalnum(static_cast<unsigned char>(ch))) name += ch;
    else if (!name.empty() && name.back() != '_') name += '_';
  }
  if (!name.empty() && name.back() != '_') name += '_';
  return name + std::to_string(index);
}

// Convenience: a host whose edit field holds the lines, command on line n.
HostConfig field_config(const std::vector<std::string>& lines, int command_line);

// A started host for the data-set tests: the lines (the command on line 1),
// data files looked for in dir, the run mode and the active data name given,
// no interrupt check, and a transcript of every line shown.
std::unique_ptr<InProcessHost> start_data_host(const std::vector<std::string>& lines,
                                               const std::string& dir, int run_mode,
                                               const std::string& active);

struct RunResult {
  int status = -1;  // exit status, or 128 + signal
  std::string out;
  std::string err;
};
// Runs a program with standard input from /dev/null (never a terminal).
RunResult run_program(const std::vector<std::string>& argv, const std::string& cwd = "");
std::string bin_path(const std::string& program);     // build/bin/program
std::string fixture_path(const std::string& name);    // tests/fixtures/name
std::string example_path(const std::string& name);    // examples/name
std::string make_temp_dir();                          // a fresh directory, removed at exit
std::string read_file(const std::string& path);
std::vector<std::string> files_in(const std::string& dir);  // the names, sorted
void write_file(const std::string& path, const std::string& text);

// The peers the cross-checks compare with (R, PSPP, pandas, a browser, tmux):
// true when the probe command runs with status 0.  CI (CI=true in the
// environment) installs every peer (scripts/setup-deps tests), so there a
// missing one is a failure of the test; elsewhere the test skips
// (NEED_PEER) or leaves that comparison out.
bool peer_present(const std::string& what, const std::vector<std::string>& probe);
bool peer_found(const std::string& what, bool found);  // found otherwise
#define NEED_PEER(what, ...) \
  if (!peer_present(what, {__VA_ARGS__})) GTEST_SKIP() << what << " is not installed"

// A CSV text's records (a fault of the text fails the test); a text that is a
// number to its end, as from_chars reads it.
std::vector<CsvRecord> parse(const std::string& text);
bool as_number(const std::string& s, double* out);

// A tmk test in a folder of its own (dir), removed with all it holds at the
// test's end, as the files made may be large; tmk runs in that folder.
class TmkFolderTest : public ::testing::Test {
 protected:
  void SetUp() override { dir = make_temp_dir(); }
  void TearDown() override {
    if (!dir.empty()) run_program({"/bin/rm", "-rf", dir});
  }
  RunResult tmk(std::vector<std::string> args) const {
    args.insert(args.begin(), bin_path("tmk"));
    return run_program(args, dir);
  }
  bool exists(const std::string& name) const {
    return std::filesystem::exists(dir + "/" + name);
  }
  std::string dir;
};

// A table of import cases: the options, the status looked for, and a text that
// the refusal says (status other than 0) or that the export and info of the
// data file made hold.  `run` runs tmk in `dir` with the arguments `args_of`
// makes of a case (the data file is U); a refused case leaves no U.TMK, a made
// one is removed after it is read.
struct ImportCase {
  std::vector<std::string> options;
  int status;
  std::string said;
};
void expect_import_cases(const std::vector<ImportCase>& cases, const std::string& dir,
                         const std::function<RunResult(std::vector<std::string>)>& run,
                         const std::function<std::vector<std::string>(const ImportCase&)>& args_of);
