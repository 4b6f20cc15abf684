// edhost.cpp - the substitute host: runs a command module on an edit field kept in a text file.
//
//   edhost run FIELD LINE [options]   the command on line LINE of FIELD
//   edhost bin NAME [ARG ...]         one call of the calculator's BIN functions
//
// `run` loads FIELD, builds the host's memory in a temporary arena file, starts
// the module that the command's first word names (lower case, from the
// directory that holds edhost), waits, and saves the field back.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "edhost/edhost.h"
#include "edhost/edhost_bin.h"
#include "hostsim/hostsim.h"
#include "protocol/arena.h"

namespace {

constexpr int BAD_INPUT = 2;

int fail(const std::string& message) {
  std::fprintf(stderr, "edhost: %s\n", message.c_str());
  return BAD_INPUT;
}


std::string load_lines(const std::string& path, std::vector<std::string>* lines) {
  std::string text, error;
  if (!edhost_read_file(path, &text, &error)) return error;
  *lines = hostsim_split_field(text);
  return "";
}

// One line, as it goes to standard error: the coded text holds no newline.
std::string one_line(std::string text) {
  for (char& ch : text)
    if (ch == '\n' || ch == '\r') ch = ' ';
  return text;
}

void print_screen(const std::vector<std::string>& rows) {
  for (const std::string& row : rows) std::printf("%s\n", row.c_str());
  std::fflush(stdout);
}

// Saves what the module left: the field, changed shadows, the active data name.
std::string save_results(const EdhostOptions& o, const HostState& state,
                         const std::vector<std::string>& shadows_before) {
  std::string error;
  if (!edhost_replace_file(o.field_path, hostsim_join_field(hostsim_edit_lines(state)), &error))
    return error;
  if (!o.shadows_path.empty()) {
    std::string now = hostsim_join_field(hostsim_shadow_lines(state));
    if (now != hostsim_join_field(shadows_before) &&
        !edhost_replace_file(o.shadows_path, now, &error))
      return error;
  }
  if (!edhost_write_active_name(o.field_path, hostsim_active_data_name(state), &error))
    return error;
  return "";
}

int run(int argc, char** argv) {
  EdhostOptions o;
  std::string problem = edhost_parse_run(argc, argv, &o);
  if (!problem.empty()) return fail(problem + " (edhost --help shows the usage)");
  HostConfig& c = o.config;
  if (!(problem = load_lines(o.field_path, &c.lines)).empty()) return fail(problem);
  if (!o.shadows_path.empty() && !(problem = load_lines(o.shadows_path, &c.shadows)).empty())
    return fail(problem);
  if (!o.active_given) c.active_data = edhost_read_active_name(o.field_path);
  c.command_line = o.line;
  c.use_terminal = ::isatty(0) != 0;
  c.transcript = !o.transcript_path.empty();
  if (!(problem = hostsim_check(c)).empty()) return fail(o.field_path + ": " + problem);

  std::string command = c.lines.size() >= static_cast<size_t>(o.line) ? c.lines[o.line - 1] : "";
  std::string program;
  if (!(problem = edhost_module_program(command, &program)).empty())
    return fail("line " + std::to_string(o.line) + ": " + problem);

  EdhostArena arena;
  if (!(problem = arena.create(hostsim_arena_bytes(c), "edhost-arena")).empty()) return fail(problem);
  HostState state;
  if (!(problem = hostsim_build(c, &state)).empty()) return fail(problem);

  ModuleOutcome outcome;
  if (!edhost_run_module(program, arena.path, state.host_block, &outcome, &problem))
    return fail(problem);

  std::vector<std::string> screen = hostsim_screen_rows(state);
  print_screen(screen);
  if (!o.transcript_path.empty()) {
    std::string error;
    if (!edhost_replace_file(o.transcript_path, hostsim_transcript(state), &error))
      std::fprintf(stderr, "edhost: %s\n", error.c_str());
  }
  std::string message = hostsim_host_message(state);
  if (!message.empty()) std::fprintf(stderr, "%s\n", one_line(message).c_str());
  if (!outcome.exited) {
    std::fprintf(stderr, "edhost: the module %s was killed by signal %d; %s is left unchanged\n",
                 program.substr(program.rfind('/') + 1).c_str(), outcome.status - 128, o.field_path.c_str());
    return outcome.status;
  }
  if (!(problem = save_results(o, state, c.shadows)).empty()) return fail(problem);
  return outcome.status;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    edhost_usage(stdout);
    return 0;
  }
  if (argc >= 2 && std::strcmp(argv[1], "run") == 0) return run(argc - 1, argv + 1);
  if (argc >= 2 && std::strcmp(argv[1], "bin") == 0) return edhost_bin(argc - 1, argv + 1);
  if (argc >= 2) std::fprintf(stderr, "edhost: unknown command %s\n", argv[1]);
  edhost_usage(stderr);
  return BAD_INPUT;
}
